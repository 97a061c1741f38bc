#include "Cloud/CloudPlaybackHLSThread.h"

#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace Cloud {

namespace {

// The playlist and its segments come from the cloud over HTTP(S); a playlist cannot
// send FFmpeg to local files or other protocols.
constexpr const char *allowedProtocols = "http,https,tls,tcp,crypto";

// Every open of the pass (playlist, segments, keys) goes through here instead of
// FFmpeg's own, which logs each address it opens: those carry the short token.
int openVerified(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
    AVDictionary *local = nullptr;
    AVDictionary **dict = options ? options : &local;
    av_dict_set(dict, "protocol_whitelist", allowedProtocols, 0);
    // The server's certificate is checked like the REST client's: against the
    // system's authorities, or the file SSL_CERT_FILE names.
    av_dict_set(dict, "tls_verify", "1", 0);
    const char *caFile = std::getenv("SSL_CERT_FILE");
    if (caFile && *caFile)
        av_dict_set(dict, "ca_file", caFile, 0);
    const int result = avio_open2(pb, url, flags, &s->interrupt_callback, dict);
    av_dict_free(&local);
    return result;
}

// A stop ends a blocked network read at once.
int interrupted(void *opaque) {
    return static_cast<const std::atomic<bool> *>(opaque)->load() ? 0 : 1;
}

// Set on a render thread while it runs an HLS pass.
thread_local bool onHlsPass = false;

struct HlsPassMark {
    HlsPassMark() { onHlsPass = true; }
    ~HlsPassMark() { onHlsPass = false; }
};

void forwardLine(void *avcl, int level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    av_log_default_callback(avcl, level, format, args);
    va_end(args);
}

void filteredLog(void *avcl, int level, const char *format, va_list args) {
    if (!onHlsPass) {
        av_log_default_callback(avcl, level, format, args);
        return;
    }
    if (level > av_log_get_level())
        return;
    char line[2048];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    forwardLine(avcl, level, "%s", withoutAddresses(line).c_str());
}

} // namespace

std::string withoutAddresses(std::string text) {
    const std::string mark = "<address>";
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        size_t begin = at;
        while (begin > 0) {
            const unsigned char c = static_cast<unsigned char>(text[begin - 1]);
            if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
                break;
            --begin;
        }
        size_t end = at + 3;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (std::isspace(c) || c == '\'' || c == '"' || c == ']' || c == ')' || c == '>')
                break;
            ++end;
        }
        text.replace(begin, end - begin, mark);
        at = begin + mark.size();
    }
    return text;
}

void installFfmpegLogFilter() {
    av_log_set_callback(filteredLog);
}

CloudPlaybackHLSThread::CloudPlaybackHLSThread(std::string startDateTime, uint64_t camera,
                                               const VSDK_CLOUD_PlayInfo &info,
                                               PlaylistProvider playlistProvider)
    : CloudPlaybackPipeline(info), currentDate(std::move(startDateTime)), cameraId(camera),
      provider(std::move(playlistProvider)) {}

CloudPlaybackHLSThread::~CloudPlaybackHLSThread() {
    stopAll();
}

void CloudPlaybackHLSThread::start(const std::string &dateTime) {
    stopAll(); // a play still running would leave its threads joinable
    VSDK_CLOUD_getVideoPlaybackExtRequest request;
    request.cameraId = cameraId;
    request.date = dateTime;
    VSDK_CLOUD_getVideoPlaybackExtResponse response;
    if (provider)
        provider(request, response);
    playlistUrl = response.playlistUrl;
    currentDate = response.date;
    addTask(playlistUrl, currentDate);
    beginPlay();
    renderThread = std::thread([this] { render(); });
    videoThread = std::thread([this] { video_thread(); });
}

void CloudPlaybackHLSThread::addTask(const std::string &url, const std::string &date) {
    CloudPlaybackPipeline::addTask({url, date});
    vsdk::vsdkLog("Task added: , date: " + date);
}

void CloudPlaybackHLSThread::seek(int hour, int minute, int second) {
    stopAll();
    const size_t t = currentDate.find('T');
    if (t == std::string::npos)
        return; // no play to find the day of: stays stopped
    start(currentDate.substr(0, t) + "T" + vsdk::zeroPad2(hour) + ":" + vsdk::zeroPad2(minute) + ":" +
          vsdk::zeroPad2(second));
}

void CloudPlaybackHLSThread::stopAll() {
    if (!haltPlay())
        return;
    joinThread(renderThread);
    joinThread(videoThread);
    vsdk::vsdkLog("CloudPlaybackThread[THREADS] all stopped");
}

int64_t CloudPlaybackHLSThread::pacingDelayMs(int64_t ptsMs, int64_t &lastMs) {
    int64_t gap = ptsMs - lastMs;
    if (gap < 0)
        gap = -gap;
    if (ptsMs > lastMs)
        lastMs = ptsMs;
    return gap < 40 ? 40 : gap > 100 ? 100 : gap;
}

void CloudPlaybackHLSThread::beforeVideoQueued(int64_t ptsMs) {
    sleepWhileRunning(std::chrono::milliseconds(pacingDelayMs(ptsMs, lastPtsMs)));
}

void CloudPlaybackHLSThread::retranslate_file(const std::string &source, const std::string &date) {
    vsdk::vsdkLog("CloudPlaybackThread::retranslate_file playlist date = " + date);
    const HlsPassMark mark; // FFmpeg's messages of this pass lose their addresses
    avformat_network_init();
    AVFormatContext *input = avformat_alloc_context();
    if (input) {
        input->io_open = openVerified;
        input->interrupt_callback.callback = interrupted;
        input->interrupt_callback.opaque = &running;
    }
    // avformat_open_input frees the context when it fails.
    if (!input || avformat_open_input(&input, source.c_str(), nullptr, nullptr) < 0) {
        vsdk::vsdkLog("CloudPlaybackHLSThread ffmpeg: Unable to open input file\n");
        avformat_network_deinit();
        return;
    }
    lastPtsMs = 0;
    PassOptions options;
    options.date = date;
    options.datesFollowPts = false; // the playlist starts at the requested time
    options.startSeconds = 0;
    options.name = "CloudPlaybackThreadHLS";
    const PassOutcome outcome = runPass(input, options, *this);
    avformat_close_input(&input);
    avformat_network_deinit();
    if (outcome == PassOutcome::Played)
        vsdk::vsdkLog("CloudPlaybackThreadHLS::retranslate_file end");
}

} // namespace Cloud
