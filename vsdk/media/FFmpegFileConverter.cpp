/*
 * Converts a media file by running the ffmpeg program on it. The constructor opens the source once
 * to learn its duration and video codec; the command line and the progress total are built from
 * these. run() then starts ffmpeg, passes its output lines to a progress meter and judges the
 * result, and that verdict decides which of the two files is deleted.
 */
#include "vsdk/media/FFmpegFileConverter.h"

#include <sys/stat.h>

#include "vsdk/media/ffmpeg_process.h"
#include "vsdk/media/media_log.h"

extern "C" {
#include <libavformat/avformat.h>
}

using vsdk::media::ffmpegFileArgument;
using vsdk::media::mediaLog;

namespace {

constexpr int32_t h264CodecId = 27;
constexpr int32_t hevcCodecId = 173;

// Closes the input on every return path; the pointer is still null after a failed open, which
// avformat_close_input accepts.
struct InputGuard {
    AVFormatContext *ctx = nullptr;
    ~InputGuard() { avformat_close_input(&ctx); }
};

// Compares device and inode, so a link or another spelling of the path still counts as the same
// file. If either file cannot be examined, such as an output not yet created, the path texts
// decide.
bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

FFmpegFileConverter::FFmpegFileConverter(std::string source, std::string target, int32_t fmt,
                                         vsdk::media::ExportProgressCallback progressReport, uint8_t flag)
    : targetPath(std::move(target)), sourcePath(std::move(source)), format(fmt),
      progress(std::move(progressReport)), reencode(flag) {
    probe();
}

FFmpegFileConverter::~FFmpegFileConverter() = default;

// A source that cannot be opened or read is not reported here: duration stays 0 and the codec
// keeps its default of 27.
void FFmpegFileConverter::probe() {
    InputGuard in;
    if (avformat_open_input(&in.ctx, ffmpegFileArgument(sourcePath).c_str(), nullptr, nullptr) < 0)
        return;
    if (avformat_find_stream_info(in.ctx, nullptr) < 0)
        return;
    // FFmpeg counts this in microseconds and marks an unknown duration with a special value,
    // stored here as 0.
    duration_ = in.ctx->duration == AV_NOPTS_VALUE ? 0 : in.ctx->duration;
    for (unsigned i = 0; i < in.ctx->nb_streams; ++i) {
        if (in.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            videoCodec_ = in.ctx->streams[i]->codecpar->codec_id;
            break;
        }
    }
}

std::string FFmpegFileConverter::formatExtension(int32_t fmt) {
    switch (fmt) {
    case 1:
        return "h264";
    case 2:
        return "avi";
    case 3:
        return "mp4";
    case 4:
        return "mov";
    default:
        return "";
    }
}

// A dot counts only inside the file name: with "mp4", "/a.b/clip" becomes "/a.b/clip.mp4", not
// "/a.mp4". Only the last extension goes, so "clip.tar.gz" becomes "clip.tar.mp4".
std::string FFmpegFileConverter::replaceExtension(const std::string &path, const std::string &extension) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    const std::string stem = (dot != std::string::npos && dot >= nameStart) ? path.substr(0, dot) : path;
    return stem + "." + extension;
}

std::string FFmpegFileConverter::outputPath() const {
    return replaceExtension(targetPath, formatExtension(format));
}

std::vector<std::string> FFmpegFileConverter::arguments() const {
    std::string videoCodec = "copy";
    // Re-encoding keeps HEVC as HEVC; any other codec, or a failed probe, ends up as H.264.
    if (reencode)
        videoCodec = videoCodec_ == hevcCodecId ? "hevc" : "h264";
    return {"-y",   "-i",       ffmpegFileArgument(sourcePath),  "-acodec", "aac",
            "-c:v", videoCodec, ffmpegFileArgument(outputPath())};
}

int64_t FFmpegFileConverter::progressTotalSeconds() const {
    // Whole seconds, rounded down: 5500000 gives 5.
    if (duration_ > 0)
        return duration_ / 1000000;
    // Unknown duration: estimate from the work file's size (the output does not
    // exist yet while ffmpeg has not started).
    struct stat st {};
    if (::stat(sourcePath.c_str(), &st) != 0)
        return 0;
    // Counts 1000 bytes as one second, so a file of 2000000 bytes gives 2000.
    return static_cast<int64_t>(st.st_size) / 1000;
}

bool FFmpegFileConverter::isReadableMedia(const std::string &path) {
    InputGuard in;
    if (avformat_open_input(&in.ctx, ffmpegFileArgument(path).c_str(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(in.ctx, nullptr) < 0)
        return false;
    return in.ctx->nb_streams > 0;
}

bool FFmpegFileConverter::run() {
    std::vector<std::string> argv = vsdk::media::FfmpegProgress::arguments();
    const std::vector<std::string> conversion = arguments();
    argv.insert(argv.end(), conversion.begin(), conversion.end());
    // Inserted last but at the front, giving the order program, progress options, conversion
    // arguments.
    argv.insert(argv.begin(), vsdk::media::ffmpegProgram());
    const std::string output = outputPath();
    // If the output is the source itself, the run counts as failed and neither deletion below
    // happens.
    const bool ontoSource = sameFile(output, sourcePath);

    // A known duration keeps its fraction here, 5.5 rather than 5.
    const double totalSeconds = duration_ > 0 ? double(duration_) / 1e6 : double(progressTotalSeconds());
    vsdk::media::FfmpegProgress meter(totalSeconds, progress);
    vsdk::media::RunOptions options;
    // The callback holds meter by reference, so meter must outlive runProgram.
    options.outputLine = [&meter](const std::string &line) { meter.line(line); };
    options.cancel = &cancelled_;
    vsdk::media::ProcessOutcome outcome;
    outcome.cancelled = true; // stopped before it began
    if (!cancelled_)
        outcome = vsdk::media::runProgram(argv, options);

    // The source goes only for a finished output that reads back; a partial file from
    // a failed or killed run does not count, and does not stay to look like one.
    // ffmpeg may end well though it could not write its output (a full disk).
    const bool converted = outcome.succeeded() && !vsdk::media::ffmpegOutputFailed(outcome) && !ontoSource &&
                           isReadableMedia(output);
    if (converted) {
        std::remove(sourcePath.c_str());
    } else {
        // If ffmpeg never started, a file at the output path is not its work and is left alone.
        if (outcome.started && !ontoSource)
            std::remove(output.c_str());
        const std::string why = outcome.succeeded() ? "output not written whole" : outcome.describe();
        mediaLog("Command ffmpeg failed (" + why + "), source kept: " + outcome.errorTail);
    }
    mediaLog("Command ffmpeg = " + vsdk::media::commandLineText(argv));
    return converted;
}
