/*
 * Reads packets from an opened FFmpeg input and splits them by stream. runPass moves compressed
 * video packets into packets supplied by the sink and queues them, while audio goes through
 * AlawAudioEncoder and is delivered on the pass's own thread. The encoder decodes, resamples to
 * 8000 Hz mono and encodes inside one reused buffer, so its output lasts only until the next
 * receive(). The sink controls the pace and the end: it can block for a pause or a full queue, and
 * the loop checks whether it is still running around each read.
 */
#include "Cloud/CloudMediaPass.h"

#include "vsdk/util/vsdk_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace Cloud {

namespace {

// Within any date a text can name, and far inside int.
constexpr int64_t secondsLimit = int64_t(1) << 30;

int64_t clampSeconds(int64_t value) {
    return value < -secondsLimit ? -secondsLimit : value > secondsLimit ? secondsLimit : value;
}

// Whole seconds of a time stamp in a time base, toward zero; 0 without a time.
int64_t wholeSeconds(int64_t pts, AVRational timeBase) {
    if (pts == AV_NOPTS_VALUE || timeBase.den <= 0 || timeBase.num <= 0)
        return 0;
    // A stamp of 225000 in a 1/90000 base is 2.5 s and gives 2; -135000 gives -1. av_rescale_rnd
    // copes with products beyond 64 bits.
    return clampSeconds(av_rescale_rnd(pts, timeBase.num, timeBase.den, AV_ROUND_ZERO));
}

// Milliseconds of a time stamp as the pacing reads it: 0 without a time.
int64_t milliseconds(int64_t pts, AVRational timeBase) {
    if (pts == AV_NOPTS_VALUE || timeBase.den <= 0 || timeBase.num <= 0)
        return 0;
    const double ms = static_cast<double>(pts) * av_q2d(timeBase) * 1000.0;
    constexpr double limit = 9.0e15; // well inside int64
    // Limited before the cast, since converting a double outside the int64_t range is undefined.
    return ms < -limit  ? static_cast<int64_t>(-limit)
           : ms > limit ? static_cast<int64_t>(limit)
                        : static_cast<int64_t>(ms);
}

int32_t durationMs(int64_t duration, AVRational timeBase) {
    if (duration <= 0 || timeBase.den <= 0 || timeBase.num <= 0)
        return 0;
    // A duration of 3600 in a 1/90000 base gives 3600 * 1000 / 90000 = 40 ms. The factor 1000 is
    // applied in 64 bits so that a large numerator cannot overflow int.
    const int64_t ms = av_rescale_rnd(duration, int64_t(timeBase.num) * 1000, timeBase.den, AV_ROUND_ZERO);
    // av_rescale_rnd answers INT64_MIN when the result does not fit, which counts as no duration
    // here.
    if (ms < 0)
        return 0;
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(ms);
}

// Frees the packet, with any reference it still holds, on every way out of the pass. The
// allocation can fail, so the pointer needs a check before use.
struct PacketHolder {
    AVPacket *packet = av_packet_alloc();
    ~PacketHolder() { av_packet_free(&packet); }
};

} // namespace

// Finds the segment of the sample's magnitude, puts four bits of position below the segment number
// and flips bits with a mask that also carries the sign. For 1000 the value is 125, the segment 2
// and the position 15, so the code 0x2F becomes 0xFA with mask 0xD5.
uint8_t alawFromLinear(int16_t sample) {
    static const int segmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int value = sample >> 3; // 13 significant bits
    int mask;
    if (value >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Folds the negatives onto the same range as the positives: -1 becomes 0 and -4096 becomes
        // 4095, so one segment table serves both signs.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > segmentEnd[segment])
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    // Segments 0 and 1 have the same step and both shift by 1; from segment 2 on, the step doubles
    // each time.
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

VSDK_DateTime frameDateTime(const std::string &dateTime, int64_t addSeconds) {
    VSDK_DateTime out;
    std::tm tm{};
    const char *end = ::strptime(dateTime.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    if (!end)
        return out;
    // The seconds may leave 0..59 here, because mktime carries them over: 23:59:50 plus 15 becomes
    // 00:00:05 of the next day. The clamp keeps the sum within int.
    tm.tm_sec = static_cast<int>(tm.tm_sec + clampSeconds(addSeconds));
    // -1: the C library works out whether summer time applies to that date.
    tm.tm_isdst = -1;
    std::mktime(&tm); // normalises the fields; only they are read
    const int year = tm.tm_year + 1900;
    // Checked before the narrowing casts below; a date outside these ranges yields the untouched
    // record instead of wrapped fields. Second 60 is a leap second.
    if (year < 0 || year > 65535 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 ||
        tm.tm_sec > 60)
        return out;
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint8_t>(tm.tm_mon + 1);
    out.day = static_cast<uint8_t>(tm.tm_mday);
    out.hour = static_cast<uint8_t>(tm.tm_hour);
    out.minute = static_cast<uint8_t>(tm.tm_min);
    out.second = static_cast<uint8_t>(tm.tm_sec);
    return out;
}

// --- A-law audio -------------------------------------------------------------------

AlawAudioEncoder::~AlawAudioEncoder() {
    // These functions accept null pointers, so an encoder whose open() failed halfway or never ran
    // is released the same way.
    swr_free(&resampler);
    av_frame_free(&decoded);
    avcodec_free_context(&decoder);
}

// Call it once per encoder: the pointers are set without freeing earlier ones. After a failure the
// destructor releases whatever was allocated.
bool AlawAudioEncoder::open(const AVStream *stream) {
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return false;
    decoder = avcodec_alloc_context3(codec);
    decoded = av_frame_alloc();
    if (!decoder || !decoded)
        return false;
    // The stream's parameters (AAC's AudioSpecificConfig among them): without them a
    // decoder of audio in MP4 has nothing to start from.
    if (avcodec_parameters_to_context(decoder, stream->codecpar) < 0)
        return false;
    // Packets are sent with their stream's time stamps unscaled, so the decoder has to know that
    // base.
    decoder->pkt_timebase = stream->time_base;
    return avcodec_open2(decoder, codec, nullptr) >= 0;
}

int AlawAudioEncoder::send(const AVPacket *packet) {
    return decoder ? avcodec_send_packet(decoder, packet) : AVERROR(EINVAL);
}

bool AlawAudioEncoder::receive() {
    // Reset first, so that after a failure size() covers the header alone and no samples of an
    // earlier frame.
    samples = 0;
    if (!decoder || avcodec_receive_frame(decoder, decoded) < 0)
        return false;
    const bool ok = convert();
    // convert() has written its result to the buffer by now, so the decoded frame's data can go.
    av_frame_unref(decoded);
    return ok;
}

bool AlawAudioEncoder::prepareResampler() {
    const AVChannelLayout &layout = decoded->ch_layout;
    // Only a native layout has a mask to compare; the others count as 0 and are told apart by
    // their channel number alone.
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    if (resampler && decoded->format == inFormat && decoded->sample_rate == inRate && mask == inLayoutMask &&
        layout.nb_channels == inChannels)
        return true;
    // Freed before the checks, so a failure leaves no resampler and the next frame has to set one
    // up again. The input's description is stored only after swr_init succeeds.
    swr_free(&resampler);
    if (decoded->sample_rate <= 0 || layout.nb_channels <= 0 || decoded->format < 0)
        return false;
    AVChannelLayout in{};
    // A decoder may give only a channel count; FFmpeg's default layout for that count stands in,
    // such as stereo for 2.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, layout.nb_channels);
    else if (av_channel_layout_copy(&in, &layout) < 0)
        return false;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int made =
        swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16P, outputRate, &in,
                            static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(resampler) < 0) {
        swr_free(&resampler);
        return false;
    }
    inFormat = decoded->format;
    inRate = decoded->sample_rate;
    inLayoutMask = mask;
    inChannels = layout.nb_channels;
    return true;
}

bool AlawAudioEncoder::convert() {
    if (decoded->nb_samples <= 0 || !prepareResampler())
        return false;
    // An upper bound that includes samples the resampler still holds from earlier frames, so the
    // real count may be lower.
    const int room = swr_get_out_samples(resampler, decoded->nb_samples);
    if (room <= 0)
        return false;
    // The resampler writes 16-bit samples, so the room is two bytes each although the A-law result
    // needs only one. A room of 200 needs 8 + 400 = 408 bytes.
    const size_t need = headerSize + 2 * static_cast<size_t>(room);
    if (buffer.size() < need)
        buffer.resize(need); // grows to the largest frame once, then is reused
    std::memset(buffer.data(), 0, headerSize);
    uint8_t *out = buffer.data() + headerSize;
    const int made = swr_convert(resampler, &out, room, const_cast<const uint8_t **>(decoded->extended_data),
                                 decoded->nb_samples);
    if (made <= 0)
        return false;
    // In place: byte i takes sample i, read from bytes 2i and 2i + 1 before they are overwritten.
    for (int i = 0; i < made; ++i) {
        int16_t sample;
        std::memcpy(&sample, out + 2 * i, sizeof sample);
        out[i] = alawFromLinear(sample);
    }
    samples = static_cast<size_t>(made);
    return true;
}

// --- the pass ----------------------------------------------------------------------

PassOutcome runPass(AVFormatContext *input, const PassOptions &options, PassSink &sink) {
    if (avformat_find_stream_info(input, nullptr) < 0) {
        vsdk::vsdkLog("CloudPlaybackThread ffmpeg: Unable to find stream info\n");
        return PassOutcome::NoStreamInfo;
    }
    int video = -1;
    int audio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVMediaType type = input->streams[i]->codecpar->codec_type;
        // The first video stream is kept, while a later audio stream replaces an earlier one: for
        // video, audio, audio, video the pass uses streams 0 and 2.
        if (type == AVMEDIA_TYPE_VIDEO && video < 0)
            video = static_cast<int>(i);
        else if (type == AVMEDIA_TYPE_AUDIO)
            audio = static_cast<int>(i);
    }
    if (video < 0) {
        vsdk::vsdkLog("CloudPlaybackThread ffmpeg: video stream are not found\n");
        return PassOutcome::NoVideoStream;
    }
    AVStream *videoStream = input->streams[video];
    const AVCodecParameters *videoPar = videoStream->codecpar;

    std::unique_ptr<AlawAudioEncoder> encoder;
    if (audio >= 0) {
        encoder = std::make_unique<AlawAudioEncoder>();
        if (!encoder->open(input->streams[audio])) {
            vsdk::vsdkLog(std::string(options.name) + " audio decoder not available, video only");
            encoder.reset();
            // With audio at -1 the loop drops the audio packets, so the encoder is never used
            // while null.
            audio = -1;
        }
    }

    if (options.startSeconds > 0) {
        // Seconds divided by the time base give stream units: 10 s in a 1/90000 base is 900000. A
        // zero denominator gives position 0.
        const AVRational target = av_div_q(AVRational{options.startSeconds, 1}, videoStream->time_base);
        const int64_t position = target.den ? static_cast<int64_t>(target.num) / target.den : 0;
        char quotient[64];
        std::snprintf(quotient, sizeof quotient, "%f",
                      target.den ? static_cast<double>(target.num) / target.den : 0.0);
        vsdk::vsdkLog("CloudPlaybackThread ffmpeg: seek m_start_time = " +
                      std::to_string(options.startSeconds) + " av_div_q = " + quotient);
        av_seek_frame(input, video, position, AVSEEK_FLAG_FRAME);
    }

    // One copy of the codec extradata per pass, shared by the queued records.
    std::shared_ptr<const std::vector<uint8_t>> extraData;
    if (videoPar->extradata && videoPar->extradata_size > 0)
        extraData = std::make_shared<const std::vector<uint8_t>>(
            videoPar->extradata, videoPar->extradata + videoPar->extradata_size);

    PacketHolder read;
    if (!read.packet)
        return PassOutcome::Played;
    uint64_t videoCounter = 0;
    while (sink.isRunning()) {
        sink.waitWhilePaused();
        // The end of the input and a read error both come back negative and both finish the pass
        // as Played.
        if (av_read_frame(input, read.packet) < 0)
            break;
        // The read can block for long, so a stop may have arrived since the loop's own check.
        if (!sink.isRunning()) {
            av_packet_unref(read.packet);
            break;
        }
        const int index = read.packet->stream_index;
        if (index != video && index != audio) {
            av_packet_unref(read.packet);
            continue;
        }
        const AVStream *stream = input->streams[index];
        // Every packet is dated in its own stream's time base.
        const VSDK_DateTime date = frameDateTime(
            options.date, options.datesFollowPts ? wholeSeconds(read.packet->pts, stream->time_base) : 0);

        if (index == audio) {
            if (encoder->send(read.packet) < 0) {
                vsdk::vsdkLog(std::string(options.name) + " error: avcodec_send_packet()\n");
                av_packet_unref(read.packet);
                continue;
            }
            bool any = false;
            // One packet can yield no frame, one or several; they all carry the packet's date.
            while (encoder->receive()) {
                any = true;
                VSDK_FrameInfo record;
                // Points into the encoder's buffer, which the next receive() overwrites, so the
                // sink must be done with the bytes or have copied them when deliverAudio returns.
                record.data = encoder->data();
                record.size = encoder->size();
                record.isAudio = true;
                record.dateTime = date;
                // After a stop the decoder is still drained, but nothing more is delivered.
                if (sink.isRunning())
                    sink.deliverAudio(record);
            }
            if (!any)
                vsdk::vsdkLog(std::string(options.name) + " error: avcodec_receive_frame()\n");
            av_packet_unref(read.packet);
            continue;
        }

        // Numbers video packets only, from 0 in each pass.
        const uint64_t counter = videoCounter++;
        // The order matters: room in the queue first, then the pacing, then a packet from the
        // sink. A stop during the wait thus ends the pass before a packet is taken.
        if (!sink.waitForFrameRoom()) {
            av_packet_unref(read.packet);
            break;
        }
        sink.beforeVideoQueued(milliseconds(read.packet->pts, stream->time_base));
        AVPacket *owned = sink.takePacket();
        if (!owned) {
            av_packet_unref(read.packet);
            break;
        }
        // Moves the reference without copying the data and leaves read.packet blank for the next
        // read. From here the record's data pointer relies on owned.
        av_packet_move_ref(owned, read.packet);
        VSDK_FrameInfo record;
        record.data = owned->data;
        record.size = static_cast<uint32_t>(owned->size);
        record.isAudio = false;
        record.frameNumber = counter;
        record.codecId = static_cast<int32_t>(videoPar->codec_id);
        // Key frames are typed 1 and all other frames 3.
        record.frameType = (owned->flags & AV_PKT_FLAG_KEY) ? 1 : 3;
        record.width = videoPar->width;
        record.height = videoPar->height;
        if (extraData) {
            record.extraData = extraData->data();
            record.extraDataSize = static_cast<uint32_t>(extraData->size());
        }
        record.dateTime = date;
        // The record holds only raw pointers, so the packet and the shared extradata go along to
        // keep the bytes alive while it is queued, even after the pass has returned.
        sink.queueVideo(record, owned, durationMs(owned->duration, videoStream->time_base), extraData);
    }
    return PassOutcome::Played;
}

} // namespace Cloud
