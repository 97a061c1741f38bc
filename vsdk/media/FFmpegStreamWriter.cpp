#include "vsdk/media/FFmpegStreamWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
constexpr double videoFrameRate = 30.0;
constexpr size_t audioHeaderSize = 8;
} // namespace

FFmpegStreamWriter::FFmpegStreamWriter() = default;

FFmpegStreamWriter::~FFmpegStreamWriter() {
    progressThread.stop();
    closeFiles();
    av_packet_free(&packet);
}

bool FFmpegStreamWriter::open(vsdk::media::ExportProgressCallback progressReport, const std::string &base,
                              bool speed) {
    // A writer opened again without finish() drops the unfinished files' handles first.
    closeFiles();
    videoPts_ = 0;
    audioBytes_ = 0;
    factor = 0.0;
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
    // The muxer may have changed the stream's time base while writing the header.
    ptsStep = static_cast<int64_t>(timeBaseDen() / videoFrameRate);
    return true;
}

double FFmpegStreamWriter::timeBaseDen() const {
    return videoStream ? double(videoStream->time_base.den) : 90000.0;
}

void FFmpegStreamWriter::writeFrame(const VSDK_FrameInfo &frame) {
    if (frame.isAudio) {
        if (!audioFile || !frame.data || frame.size <= audioHeaderSize)
            return;
        const size_t n = frame.size - audioHeaderSize;
        const size_t written = std::fwrite(frame.data + audioHeaderSize, 1, n, audioFile);
        audioBytes_ += written;
        return;
    }
    if (!opened || !context || !frame.data || frame.size == 0 || frame.size > uint32_t(INT32_MAX))
        return;
    if (!videoStream) {
        if (frame.frameType != 1)
            return;
        if (!addVideoStream(frame))
            return;
    }
    av_packet_unref(packet);
    // The frame's bytes are written as they stand; the packet only borrows them.
    packet->data = const_cast<uint8_t *>(frame.data);
    packet->size = static_cast<int>(frame.size);
    packet->flags = frame.frameType == 1 ? AV_PKT_FLAG_KEY : 0;
    packet->stream_index = streamId;
    packet->pts = packet->dts = static_cast<int64_t>(videoPts_);
    packet->duration = ptsStep;
    videoPts_ += static_cast<uint64_t>(ptsStep);
    int rc = av_interleaved_write_frame(context, packet);
    if (rc < 0)
        mediaLog("video frame not written: " + ffmpegErrorText(rc));
    av_interleaved_write_frame(context, nullptr);
    packet->data = nullptr;
    packet->size = 0;
}

double FFmpegStreamWriter::speedFactor() const {
    if (!videoStream || videoPts_ == 0)
        return factor;
    const double audioSeconds = double(audioBytes_) / audioBytesPerSecond;
    const double videoSeconds = double(videoPts_) / timeBaseDen();
    return audioSeconds / videoSeconds;
}

void FFmpegStreamWriter::closeFiles() {
    if (opened || context) {
        if (context) {
            if (headerWritten) {
                const int rc = av_write_trailer(context);
                if (rc < 0)
                    mediaLog("trailer not written: " + ffmpegErrorText(rc));
            }
            if (!(context->oformat->flags & AVFMT_NOFILE))
                avio_closep(&context->pb);
            avformat_free_context(context);
        }
        context = nullptr;
        videoStream = nullptr;
        headerWritten = false;
        opened = false;
    }
    if (audioFile) {
        std::fclose(audioFile);
        audioFile = nullptr;
    }
}

std::vector<std::string> FFmpegStreamWriter::mergeArguments() const {
    using vsdk::media::ffmpegFileArgument;
    const std::string video = ffmpegFileArgument(videoPath(basePath));
    std::vector<std::string> args = {"-y",
                                     "-i",
                                     video,
                                     "-f",
                                     "alaw",
                                     "-ar",
                                     "8000",
                                     "-ac",
                                     "1",
                                     "-i",
                                     ffmpegFileArgument(audioPath(basePath)),
                                     "-y",
                                     "-i",
                                     video};
    // Without audio there is nothing to stretch to: a factor of 0 would squash every
    // frame onto one time stamp, so the video is then copied as it is.
    if (changeSpeed && factor > 0.0) {
        char filter[96];
        std::snprintf(filter, sizeof filter, "[0:v]setpts=PTS*(%f)", factor);
        args.insert(args.end(), {"-filter_complex", filter});
    } else {
        args.insert(args.end(), {"-c:v", "copy"});
    }
    args.push_back(ffmpegFileArgument(basePath));
    return args;
}

bool FFmpegStreamWriter::finish() {
    factor = speedFactor();
    closeFiles();
    if (basePath.empty())
        return false;

    std::vector<std::string> argv = mergeArguments();
    argv.insert(argv.begin(), vsdk::media::ffmpegProgram());

    const int64_t audioSeconds = static_cast<int64_t>(audioBytes_ / 8000);
    progressThread.start(audioSeconds, progress);
    const vsdk::media::ProcessOutcome outcome = vsdk::media::runProgram(argv);
    progressThread.stop();

    const bool merged = outcome.succeeded() && ::access(basePath.c_str(), F_OK) == 0;
    if (merged) {
        std::remove(videoPath(basePath).c_str());
        std::remove(audioPath(basePath).c_str());
    } else {
        mediaLog("Command ffmpeg failed (" + outcome.describe() + "), work files kept: " + outcome.errorTail);
    }
    mediaLog("Command ffmpeg  video_packets = " + std::to_string(videoPts_) +
             " audio_size = " + std::to_string(audioBytes_));
    mediaLog("Command ffmpeg  = " + vsdk::media::commandLineText(argv));
    return merged;
}
