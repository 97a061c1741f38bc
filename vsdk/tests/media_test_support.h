#pragma once
// Helpers of the media tests: inputs made by Debian's ffmpeg, outputs judged by
// ffprobe and ffmpeg. Every program runs from an argument vector.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vsdk/media/ffmpeg_process.h"
#include "wait_until.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace mediatest {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/vsdk_media_XXXXXX";
        const char *made = ::mkdtemp(pattern);
        if (made)
            path = made;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline vsdk::media::ProcessOutcome run(const std::vector<std::string> &argv) {
    vsdk::media::RunOptions options;
    options.captureOutput = true;
    return vsdk::media::runProgram(argv, options);
}

// ffmpeg -v error -y <args...>; fails the test when ffmpeg does.
inline void makeMedia(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
    const auto r = run(args);
    ASSERT_TRUE(r.succeeded()) << vsdk::media::commandLineText(args) << "\n" << r.errorTail;
}

// A test pattern as an elementary stream without B-frames, so every packet gives
// one picture at once.
inline void makeClip(const std::string &out, const std::string &codec, const std::string &size,
                     double seconds, int gop = 10, int rate = 30) {
    std::vector<std::string> args = {"-f",       "lavfi",
                                     "-i",       "testsrc=size=" + size + ":rate=" + std::to_string(rate),
                                     "-t",       std::to_string(seconds),
                                     "-pix_fmt", "yuv420p",
                                     "-g",       std::to_string(gop)};
    if (codec == "hevc")
        args.insert(args.end(),
                    {"-c:v", "libx265", "-x265-params", "bframes=0:log-level=error", "-f", "hevc"});
    else
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-f", "h264"});
    args.push_back(out);
    makeMedia(args);
}

// seconds of A-law, 8000 Hz, one channel.
inline void makeAlaw(const std::string &out, double seconds) {
    makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", std::to_string(seconds),
               "-f", "alaw", "-ar", "8000", "-ac", "1", out});
}

struct Packet {
    std::vector<uint8_t> data;
    bool key = false;
};

// The access units of an elementary stream or container, as FFmpeg's demuxer splits them.
inline std::vector<Packet> readPackets(const std::string &path) {
    std::vector<Packet> out;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(ctx, nullptr);
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        if (ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            out.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                           (pkt->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return out;
}

inline std::vector<uint8_t> readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ffprobe's view of a file: streams (with counted frames) and format.
inline nlohmann::json probe(const std::string &path) {
    const auto r = run({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                        "json", "file:" + path});
    if (!r.succeeded())
        return nlohmann::json();
    return nlohmann::json::parse(r.output, nullptr, false);
}

// The first stream of the type; null when there is none.
inline nlohmann::json streamOf(const nlohmann::json &info, const std::string &type) {
    if (!info.is_object() || !info.contains("streams"))
        return nlohmann::json();
    for (const auto &s : info["streams"])
        if (s.value("codec_type", "") == type)
            return s;
    return nlohmann::json();
}

inline double number(const nlohmann::json &j, const std::string &key) {
    if (!j.is_object() || !j.contains(key))
        return -1;
    if (j[key].is_string())
        return std::stod(j[key].get<std::string>());
    return j[key].get<double>();
}

// The whole file decodes with ffmpeg without a single error line.
inline ::testing::AssertionResult decodesClean(const std::string &path) {
    const auto r = run({"ffmpeg", "-v", "error", "-i", "file:" + path, "-f", "null", "-"});
    if (!r.succeeded() || !r.errorTail.empty())
        return ::testing::AssertionFailure() << path << ": " << r.describe() << " " << r.errorTail;
    return ::testing::AssertionSuccess();
}

// ffmpeg's MD5 of every decoded picture in the given pixel format (extra output options before it).
inline std::vector<std::string> framemd5(const std::string &path, const std::string &pixfmt,
                                         std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-threads", "1", "-i", "file:" + path};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-pix_fmt", pixfmt, "-f", "framemd5", "-"});
    const auto r = run(args);
    std::vector<std::string> out;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        out.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    return out;
}

inline std::string md5(const uint8_t *data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, size, digest, &n, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        s += hex[digest[i] >> 4];
        s += hex[digest[i] & 15];
    }
    return s;
}

// Polls until pred() holds or the time is up.
template <class Pred> bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return testsupport::wait_until(pred, limit);
}

// run() while another thread calls cancel() as soon as `path` exists: what run
// answered, and how long it took.
template <class Run, class Cancel>
std::pair<bool, std::chrono::steady_clock::duration> runCancelledOnce(const std::string &path, Run run,
                                                                      Cancel cancel) {
    std::thread canceller([&] {
        waitUntil([&] { return std::filesystem::exists(path); });
        cancel();
    });
    const auto began = std::chrono::steady_clock::now();
    const bool answer = run();
    canceller.join();
    return {answer, std::chrono::steady_clock::now() - began};
}

// Points the writer and converter at another ffmpeg program for one scope.
struct ProgramGuard {
    explicit ProgramGuard(const std::string &program) { vsdk::media::setFfmpegProgram(program); }
    ~ProgramGuard() { vsdk::media::setFfmpegProgram("ffmpeg"); }
};

// A stand-in ffmpeg: a Python script with the given body (sys.argv is ffmpeg's argument list).
inline std::string writeFakeFfmpeg(const TempDir &dir, const std::string &name, const std::string &body) {
    const char *python = std::getenv("VELMORAN_PYTHON");
    const std::string path = dir / name;
    std::ofstream out(path);
    out << "#!" << (python ? python : "/usr/bin/python3") << "\nimport sys\n" << body << "\n";
    out.close();
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// An ffmpeg that starts its output and then hangs: for stops and cancels mid-run.
inline std::string writeStuckFfmpeg(const TempDir &dir) {
    return writeFakeFfmpeg(dir, "stuck-ffmpeg",
                           "import time\nopen(sys.argv[-1][5:], 'wb').write(b'half')\ntime.sleep(60)");
}

} // namespace mediatest
