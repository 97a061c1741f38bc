#include "vsdk/rtsp/RtspRunner.h"
#include "vsdk/backend/callback_scope.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "vsdk/util/vsdk_log.h"

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VSDK_DateTime localNow(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    VSDK_DateTime t;
    t.year = static_cast<uint16_t>(local.tm_year + 1900);
    t.month = static_cast<uint8_t>(local.tm_mon + 1);
    t.day = static_cast<uint8_t>(local.tm_mday);
    t.reserved4 = static_cast<uint8_t>(local.tm_wday); // the day of the week, Sunday 0
    t.hour = static_cast<uint8_t>(local.tm_hour);
    t.minute = static_cast<uint8_t>(local.tm_min);
    t.second = static_cast<uint8_t>(local.tm_sec);
    return t;
}

} // namespace

std::atomic<int> &RtspRunner::stallLimitMs() {
    static std::atomic<int> limit{kDefaultStallLimitMs};
    return limit;
}

RtspRunner::~RtspRunner() {
    end();
}

void RtspRunner::begin(const std::string &url, VSDK_LivePlayInfoInternal *play) {
    end();
    url_ = url;
    play_ = play;
    {
        std::lock_guard<std::mutex> l(doneLock_);
        done_ = false;
    }
    running_.store(true);
    start(QThread::InheritPriority);
}

void RtspRunner::end() {
    running_.store(false);
    wait();
    {
        std::unique_lock<std::mutex> l(doneLock_);
        doneSignal_.wait(l, [this] { return done_; });
    }
    play_ = nullptr;
}

std::optional<int64_t> RtspPacer::decodeTime(const Stamps &stamps) const {
    if (stamps.decodeUs)
        return stamps.decodeUs;
    int64_t next = 0;
    if (lastUs_ && stamps.durationUs > 0 && !__builtin_add_overflow(*lastUs_, stamps.durationUs, &next))
        return next;
    if (stamps.presentUs)
        return lastUs_ ? std::max(*lastUs_, *stamps.presentUs) : *stamps.presentUs;
    return std::nullopt;
}

std::chrono::microseconds RtspPacer::wait(const Stamps &stamps, Clock::time_point now) {
    using std::chrono::microseconds;
    const std::optional<int64_t> decodeUs = decodeTime(stamps);
    if (!decodeUs)
        return microseconds(0);
    const bool back = lastUs_ && *decodeUs < *lastUs_;
    lastUs_ = decodeUs;
    if (!anchored_ || back) {
        anchored_ = true;
        anchorAt_ = now;
        anchorUs_ = *decodeUs;
        return microseconds(0);
    }
    // The stamps are the sender's: a step too large to add to a time point is a jump.
    int64_t stepUs = 0;
    const int64_t kDayUs = int64_t(86400) * 1000000;
    if (__builtin_sub_overflow(*decodeUs, anchorUs_, &stepUs) || stepUs > kDayUs)
        stepUs = kDayUs;
    const Clock::time_point due = anchorAt_ + microseconds(stepUs);
    if (due <= now)
        return microseconds(0);
    const auto ahead = std::chrono::duration_cast<microseconds>(due - now);
    if (ahead <= kMaxWait)
        return ahead;
    anchorAt_ = now + kMaxWait;
    anchorUs_ = *decodeUs;
    return kMaxWait;
}

void RtspRunner::touch() {
    lastActivityMs_.store(steadyMs(), std::memory_order_relaxed);
}

int RtspRunner::interruptCallback(void *opaque) {
    auto *self = static_cast<RtspRunner *>(opaque);
    if (!self->running_.load(std::memory_order_relaxed))
        return 1;
    return steadyMs() - self->lastActivityMs_.load(std::memory_order_relaxed) > stallLimitMs().load() ? 1 : 0;
}

void RtspRunner::deliver(const VSDK_FrameInfo &frame) {
    if (play_ && play_->callback) {
        // The stop joins this thread; one asked from the callback is refused.
        vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, play_->backend);
        play_->callback(play_->playHandle, &frame, play_->userData);
    }
}

void RtspRunner::run() {
    read();
    // Ended by itself, not by a stop: the client shows the stream lost. A stop that
    // comes now waits for this thread, so the callback still ends before it returns.
    if (running_.load()) {
        vsdk::vsdkLog("RtspRunner: the stream ended");
        VSDK_FrameInfo end;
        end.frameType = VSDK_FRAME_STREAM_END;
        deliver(end);
    }
    std::lock_guard<std::mutex> l(doneLock_);
    done_ = true;
    doneSignal_.notify_all();
}

void RtspRunner::read() {
    using vsdk::vsdkLog;
    avformat_network_init(); // formats register themselves
    AVDictionary *options = nullptr;
    if (av_dict_set(&options, "rtsp_transport", "tcp", 0) < 0) {
        vsdkLog("rtsp_transport failed");
        av_dict_free(&options);
        return;
    }
    // Probing counts no activity, so it must end well inside the stall limit or a
    // healthy stream is cut off while FFmpeg still analyses it (five seconds by default).
    av_dict_set_int(&options, "analyzeduration", static_cast<int64_t>(stallLimitMs().load()) * 500, 0);
    touch();
    AVFormatContext *input = nullptr;
    bool opened = false;
    for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) {
        input = avformat_alloc_context();
        if (!input)
            break;
        input->interrupt_callback.callback = &RtspRunner::interruptCallback;
        input->interrupt_callback.opaque = this;
        AVDictionary *attemptOptions = nullptr;
        av_dict_copy(&attemptOptions, options, 0);
        // The address can carry a token: it stays out of every log line.
        opened = avformat_open_input(&input, url_.c_str(), nullptr, &attemptOptions) == 0;
        av_dict_free(&attemptOptions);
        if (!opened) {
            input = nullptr; // freed by the failed open
            vsdkLog("avformat_open_input failed");
        }
    }
    av_dict_free(&options);
    if (!opened)
        return;
    touch(); // the open may have taken most of the stall limit
    if (avformat_find_stream_info(input, nullptr) < 0) {
        vsdkLog("avformat_find_stream_info failed");
        avformat_close_input(&input);
        return;
    }
    int video = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = static_cast<int>(i);
    AVPacket *packet = av_packet_alloc();
    if (!packet || !avcodec_find_decoder(AV_CODEC_ID_H264)) {
        vsdkLog(packet ? "avcodec_find_decoder failed" : "av_packet_alloc failed");
        av_packet_free(&packet);
        avformat_close_input(&input);
        return;
    }
    // The stream's extradata, copied once per run and handed to every frame.
    std::vector<uint8_t> extraData;
    AVStream *stream = video >= 0 ? input->streams[video] : nullptr;
    if (stream && stream->codecpar->extradata && stream->codecpar->extradata_size > 0)
        extraData.assign(stream->codecpar->extradata,
                         stream->codecpar->extradata + stream->codecpar->extradata_size);
    touch();
    // No av_read_play: opening an RTSP input has sent PLAY already, and a second
    // PLAY restarts the range (frames delivered twice) while data is streaming.
    uint64_t delivered = 0;
    RtspPacer pacer;
    const AVRational timeBase = stream ? stream->time_base : AVRational{0, 1};
    const bool timed = timeBase.num > 0 && timeBase.den > 0;
    const auto micros = [&](int64_t t) { return av_rescale_q(t, timeBase, AVRational{1, 1000000}); };
    while (av_read_frame(input, packet) >= 0) {
        touch();
        if (packet->stream_index != video || !stream) {
            av_packet_unref(packet);
            continue;
        }
        VSDK_FrameInfo frame;
        frame.data = packet->data;
        frame.size = static_cast<uint32_t>(packet->size);
        frame.isAudio = false;
        frame.frameNumber = delivered;
        frame.codecId = static_cast<int32_t>(stream->codecpar->codec_id);
        frame.frameType = (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 3;
        frame.width = stream->codecpar->width;
        frame.height = stream->codecpar->height;
        frame.extraData = extraData.empty() ? nullptr : extraData.data();
        frame.extraDataSize = static_cast<uint32_t>(extraData.size());
        const std::time_t now = std::time(nullptr);
        frame.timestampMs = static_cast<uint64_t>(now);
        frame.dateTime = localNow(now);
        vsdkLog("add frame = " + std::to_string(delivered));
        RtspPacer::Stamps stamps;
        if (timed) {
            if (packet->dts != AV_NOPTS_VALUE)
                stamps.decodeUs = micros(packet->dts);
            if (packet->pts != AV_NOPTS_VALUE)
                stamps.presentUs = micros(packet->pts);
            if (packet->duration > 0)
                stamps.durationUs = micros(packet->duration);
        }
        const auto wait = pacer.wait(stamps, RtspPacer::Clock::now());
        if (wait.count() > 0)
            std::this_thread::sleep_for(wait);
        deliver(frame);
        ++delivered;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_read_pause(input);
    avformat_close_input(&input);
}
