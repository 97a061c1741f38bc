#include "vsdk/media/FFmpegStreamWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "vsdk/media/FFmpegFileConverter.h"
#include "vsdk/media/ffmpeg_process.h"
#include "vsdk/media/media_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

using vsdk::media::ffmpegErrorText;
using vsdk::media::mediaLog;

namespace {
constexpr double audioBytesPerSecond = 8000.0; // A-law, 8000 Hz, one channel
constexpr int32_t defaultFrameRate = 30;       // until a frame names its rate
constexpr int32_t highestFrameRate = 1000;     // above: no rate, not a rate
constexpr size_t audioHeaderSize = 8;
} // namespace

FFmpegStreamWriter::FFmpegStreamWriter() = default;

FFmpegStreamWriter::~FFmpegStreamWriter() {
    closeFiles();
    av_packet_free(&packet);
}

void FFmpegStreamWriter::fail(const std::string &why) {
    if (!failed_)
        mediaLog(why);
    failed_ = true;
}

bool FFmpegStreamWriter::open(vsdk::media::ExportProgressCallback progressReport, const std::string &base,
                              bool speed) {
    // A writer opened again without finish() drops the unfinished files' handles first.
    closeFiles();
    videoPts_ = 0;
    audioBytes_ = 0;
    factor = 0.0;
    rate = 0;
    rateStartPts = 0;
    rateFrames = 0;
    failed_ = false;
    cancelled_ = false;
    basePath.clear();
    progress = std::move(progressReport);
    changeSpeed = speed;

    const std::string videoFile = videoPath(base);
    int rc = avformat_alloc_output_context2(&context, nullptr, "mp4", videoFile.c_str());
    if (rc < 0 || !context) {
        mediaLog(ffmpegErrorText(rc));
        context = nullptr;
        return false;
    }
    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        // The file protocol by name: a base path is never taken for another protocol's URL.
        rc = avio_open(&context->pb, vsdk::media::ffmpegFileArgument(videoFile).c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            mediaLog(ffmpegErrorText(rc));
            avformat_free_context(context);
            context = nullptr;
            return false;
        }
    }
    if (!packet)
        packet = av_packet_alloc();
    basePath = base;
    audioFile = std::fopen(audioPath(base).c_str(), "wb");
    if (!audioFile)
        mediaLog("audio file not opened: " + std::string(std::strerror(errno)));
    opened = true;
    return true;
}

bool FFmpegStreamWriter::addVideoStream(const VSDK_FrameInfo &frame) {
    const auto codecId = static_cast<AVCodecID>(frame.codecId);
    if (!avcodec_find_decoder(codecId))
        mediaLog("codec not found(codecID = " + std::to_string(frame.codecId));
    AVStream *stream = avformat_new_stream(context, nullptr);
    if (!stream) {
        mediaLog("video stream doesn't created");
        return false;
    }
    stream->id = streamId;
    stream->time_base = AVRational{1, 90000};
    AVCodecParameters *par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codecId;
    par->width = frame.width;
    par->height = frame.height;
    par->format = AV_PIX_FMT_YUV420P;
    mediaLog(av_version_info());
    mediaLog(avformat_configuration());
    mediaLog("video");

    const int rc = avformat_write_header(context, nullptr);
    if (rc < 0) {
        // The muxer refused the stream (e.g. a codec MP4 cannot carry): drop it, so the
        // next key frame tries again with a fresh one.
        mediaLog("header not written: " + ffmpegErrorText(rc));
        avio_closep(&context->pb);
        avformat_free_context(context);
        context = nullptr;
        const std::string videoFile = videoPath(basePath);
        if (avformat_alloc_output_context2(&context, nullptr, "mp4", videoFile.c_str()) < 0 ||
            avio_open(&context->pb, vsdk::media::ffmpegFileArgument(videoFile).c_str(), AVIO_FLAG_WRITE) <
                0) {
            if (context)
                avformat_free_context(context);
            context = nullptr;
        }
        return false;
    }
    videoStream = stream;
    headerWritten = true;
    return true;
}

double FFmpegStreamWriter::timeBaseDen() const {
    return videoStream ? double(videoStream->time_base.den) : 90000.0;
}

bool FFmpegStreamWriter::writeFrame(const VSDK_FrameInfo &frame) {
    if (failed_)
        return false;
    if (frame.isAudio) {
        if (!audioFile || !frame.data || frame.size <= audioHeaderSize)
            return true;
        const size_t n = frame.size - audioHeaderSize;
        const size_t written = std::fwrite(frame.data + audioHeaderSize, 1, n, audioFile);
        audioBytes_ += written;
        if (written != n) {
            fail("audio frame not written: " + std::string(std::strerror(errno)));
            return false;
        }
        return true;
    }
    if (!opened || !context || !frame.data || frame.size == 0 || frame.size > uint32_t(INT32_MAX))
        return true;
    if (!videoStream) {
        if (frame.frameType != 1)
            return true;
        if (!addVideoStream(frame))
            return true;
    }
    return writeVideo(frame);
}

bool FFmpegStreamWriter::writeVideo(const VSDK_FrameInfo &frame) {
    if (frame.frameRate > 0 && frame.frameRate <= highestFrameRate && frame.frameRate != rate) {
        rate = frame.frameRate;
        rateStartPts = videoPts_;
        rateFrames = 0;
    }
    // The muxer may have changed the stream's time base while writing the header.
    const double ticksPerFrame = timeBaseDen() / double(rate > 0 ? rate : defaultFrameRate);
    ++rateFrames;
    const uint64_t next =
        rateStartPts + static_cast<uint64_t>(std::llround(double(rateFrames) * ticksPerFrame));
    av_packet_unref(packet);
    // The frame's bytes are written as they stand; the packet only borrows them.
    packet->data = const_cast<uint8_t *>(frame.data);
    packet->size = static_cast<int>(frame.size);
    packet->flags = frame.frameType == 1 ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = streamId;
    packet->pts = packet->dts = static_cast<int64_t>(videoPts_);
    packet->duration = static_cast<int64_t>(next - videoPts_);
    videoPts_ = next;
    int rc = av_interleaved_write_frame(context, packet);
    if (rc >= 0)
        rc = av_interleaved_write_frame(context, nullptr);
    packet->data = nullptr;
    packet->size = 0;
    // A failed write of the file's buffer shows only in its error field.
    if (rc >= 0 && context->pb && context->pb->error < 0)
        rc = context->pb->error;
    if (rc < 0) {
        fail("video frame not written: " + ffmpegErrorText(rc));
        return false;
    }
    return true;
}

double FFmpegStreamWriter::speedFactor() const {
    if (!videoStream || videoPts_ == 0)
        return factor;
    const double audioSeconds = double(audioBytes_) / audioBytesPerSecond;
    const double videoSeconds = double(videoPts_) / timeBaseDen();
    return audioSeconds / videoSeconds;
}

bool FFmpegStreamWriter::closeFiles() {
    bool whole = true;
    if (opened || context) {
        if (context) {
            if (headerWritten) {
                const int rc = av_write_trailer(context);
                if (rc < 0) {
                    mediaLog("trailer not written: " + ffmpegErrorText(rc));
                    whole = false;
                }
            }
            if (!(context->oformat->flags & AVFMT_NOFILE) && context->pb) {
                if (context->pb->error < 0)
                    whole = false;
                if (avio_closep(&context->pb) < 0)
                    whole = false;
            }
            avformat_free_context(context);
        }
        context = nullptr;
        videoStream = nullptr;
        headerWritten = false;
        opened = false;
    }
    if (audioFile) {
        const bool written = std::ferror(audioFile) == 0;
        if (std::fclose(audioFile) != 0 || !written) {
            mediaLog("audio file not closed: " + std::string(std::strerror(errno)));
            whole = false;
        }
        audioFile = nullptr;
    }
    return whole;
}

void FFmpegStreamWriter::removeWorkFiles(const std::string &base) {
    std::remove(videoPath(base).c_str());
    std::remove(audioPath(base).c_str());
}

void FFmpegStreamWriter::abandon() {
    closeFiles();
    if (basePath.empty())
        return;
    removeWorkFiles(basePath);
    mediaLog("export abandoned, work files removed: " + basePath);
    basePath.clear();
}

std::vector<std::string> FFmpegStreamWriter::mergeArguments() const {
    return mergeArguments(basePath);
}

std::vector<std::string> FFmpegStreamWriter::mergeArguments(const std::string &base) const {
    using vsdk::media::ffmpegFileArgument;
    const std::string video = ffmpegFileArgument(videoPath(base));
    std::vector<std::string> args = vsdk::media::FfmpegProgress::arguments();
    args.insert(args.end(), {"-y", "-i", video, "-f", "alaw", "-ar", "8000", "-ac", "1", "-i",
                             ffmpegFileArgument(audioPath(base)), "-y", "-i", video});
    // Without audio there is nothing to stretch to: a factor of 0 would squash every
    // frame onto one time stamp, so the video is then copied as it is.
    if (changeSpeed && factor > 0.0) {
        char filter[96];
        std::snprintf(filter, sizeof filter, "[0:v]setpts=PTS*(%f)", factor);
        args.insert(args.end(), {"-filter_complex", filter});
    } else {
        args.insert(args.end(), {"-c:v", "copy"});
    }
    args.push_back(ffmpegFileArgument(base));
    return args;
}

bool FFmpegStreamWriter::finish() {
    factor = speedFactor();
    const double videoSeconds = videoStream ? double(videoPts_) / timeBaseDen() : 0.0;
    const double totalSeconds = std::max(double(audioBytes_) / audioBytesPerSecond, videoSeconds);
    const bool whole = closeFiles() && !failed_;
    if (basePath.empty())
        return false;
    // Finished either way: a later abandon or finish touches nothing.
    const std::string base = std::move(basePath);
    basePath.clear();
    if (!whole || cancelled_) {
        // A work file that could not be written is no recording; nothing of it is kept.
        mediaLog(std::string(cancelled_ ? "export cancelled" : "work files not written") +
                 ", removed: " + base);
        removeWorkFiles(base);
        return false;
    }

    std::vector<std::string> argv = mergeArguments(base);
    argv.insert(argv.begin(), vsdk::media::ffmpegProgram());

    vsdk::media::FfmpegProgress meter(totalSeconds, progress);
    vsdk::media::RunOptions options;
    options.outputLine = [&meter](const std::string &line) { meter.line(line); };
    options.cancel = &cancelled_;
    const vsdk::media::ProcessOutcome outcome = vsdk::media::runProgram(argv, options);

    // ffmpeg may end well though it could not write its output (a full disk): only a
    // result it wrote whole and that reads back counts.
    const bool merged = outcome.succeeded() && !vsdk::media::ffmpegOutputFailed(outcome) &&
                        FFmpegFileConverter::isReadableMedia(base);
    if (merged) {
        removeWorkFiles(base);
    } else {
        // What a failed or killed run left is no export. The work files stay only
        // when ffmpeg never ran: then they are all there is of the recording.
        if (outcome.started)
            std::remove(base.c_str());
        const bool keep = !outcome.started;
        if (!keep)
            removeWorkFiles(base);
        const std::string why = outcome.succeeded() ? "result not written whole" : outcome.describe();
        mediaLog("Command ffmpeg failed (" + why + "), work files " + (keep ? "kept: " : "removed: ") +
                 outcome.errorTail);
    }
    mediaLog("Command ffmpeg  video_packets = " + std::to_string(videoPts_) +
             " audio_size = " + std::to_string(audioBytes_));
    mediaLog("Command ffmpeg  = " + vsdk::media::commandLineText(argv));
    return merged;
}
