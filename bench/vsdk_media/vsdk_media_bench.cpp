// The VSDK layer's media code on one 1080p H.264 clip made at start-up, each against the
// same work done without it:
//   packet decoder -> RGB24       vs  a bare libavcodec decode of the same units on one
//                                     thread in this process, each picture converted to
//                                     RGB24 by swscale: frames a second
//   export writer, through finish() (MP4 work file and the merge's ffmpeg process)
//                                 vs  ffmpeg -c copy of the same units from Matroska into
//                                     MP4: the CPU per frame of each as the slope between
//                                     one pass of the clip and ten (-stream_loop 9), so the
//                                     start-ups cancel; the export's fixed cost beside it
// Prints the ratios at the end (decoder target >= 0.95, writer >= 1.0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/bare_decode.h"
#include "bench/common/process_stats.h"
#include "platform/debug_output.h"
#include "vsdk/media/FFmpegStreamWriter.h"
#include "vsdk/media/VSDK_decoder.h"
#include "vsdk/media/ffmpeg_process.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Clip {
    fs::path dir;
    std::string path;
    std::string mkv; // the same units in Matroska, for ffmpeg's -stream_loop
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
};
Clip clip;
std::map<std::string, double> fps;   // frames a second of each benchmark's last run
std::map<std::string, double> cpuUs; // CPU microseconds per frame

bool makeClip() {
    char pattern[] = "/tmp/vsdk_media_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    clip.dir = pattern;
    clip.path = (clip.dir / "clip1080.h264").string();
    // Cameras send no B-frames; a key frame a second.
    const auto r =
        vsdk::media::runProgram({"ffmpeg", "-v",      "error",    "-y",
                                 "-f",     "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=30",
                                 "-t",     "4",       "-pix_fmt", "yuv420p",
                                 "-c:v",   "libx264", "-preset",  "veryfast",
                                 "-bf",    "0",       "-g",       "30",
                                 "-f",     "h264",    clip.path});
    if (!r.succeeded())
        return false;
    clip.mkv = (clip.dir / "clip1080.mkv").string();
    if (!vsdk::media::runProgram({"ffmpeg", "-v", "error", "-y", "-r", "30", "-f", "h264", "-i", clip.path,
                                  "-c", "copy", clip.mkv})
             .succeeded())
        return false;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, clip.path.c_str(), nullptr, nullptr) < 0)
        return false;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        clip.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        clip.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return !clip.packets.empty();
}

void finishRun(benchmark::State &state, const std::string &name, double seconds) {
    const double frames = double(clip.packets.size());
    state.SetItemsProcessed(int64_t(state.iterations() * clip.packets.size()));
    state.counters["frames_per_s"] =
        benchmark::Counter(frames * double(state.iterations()), benchmark::Counter::kIsRate);
    fps[name] = frames * double(state.iterations()) / seconds;
}

// Pictures the decoder delivered; the waiting thread sleeps until the last one.
struct Pictures {
    std::mutex mutex;
    std::condition_variable all;
    size_t count = 0;
};

void onRgb(const uint8_t *, int64_t, int32_t, int32_t, void *user) {
    auto *p = static_cast<Pictures *>(user);
    std::lock_guard<std::mutex> lock(p->mutex);
    if (++p->count == clip.packets.size())
        p->all.notify_one();
}

void BM_PacketDecoderRgb24(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        Pictures pictures;
        const auto start = Clock::now();
        VSDK_DecoderInfo info;
        info.frameCallback = &onRgb;
        info.userData = &pictures;
        const int id = VSDK_createDecoder(&info, nullptr);
        VSDK_initDecoder(id, 1920, 1080, 27, nullptr, 0);
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            VSDK_FrameInfo f;
            f.data = clip.packets[i].data();
            f.size = uint32_t(clip.packets[i].size());
            f.frameType = clip.keys[i] ? 1 : 3;
            VSDK_sendPacketDecoder(id, &f);
        }
        bool whole = false;
        {
            std::unique_lock<std::mutex> lock(pictures.mutex);
            whole = pictures.all.wait_for(lock, std::chrono::seconds(120),
                                          [&] { return pictures.count == clip.packets.size(); });
        }
        VSDK_closeDecoder(id);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (!whole)
            state.SkipWithError("pictures missing");
    }
    finishRun(state, "decoder", total);
}

void BM_BareDecodeRgb24(benchmark::State &state) {
    std::vector<std::string> units;
    for (const auto &p : clip.packets)
        units.emplace_back(p.begin(), p.end());
    double pictures = 0, seconds = 0;
    for (auto _ : state) {
        const auto bare = benchtools::bareDecode(units, AV_CODEC_ID_H264, 1, 0, 3, AV_PIX_FMT_RGB24);
        state.SetIterationTime(bare.wall_seconds);
        pictures += double(bare.pictures);
        seconds += bare.wall_seconds;
    }
    fps["bare_decode"] = seconds > 0 ? pictures / seconds : 0;
    state.counters["frames_per_s"] = fps["bare_decode"];
}

void BM_FfmpegCopyMp4(benchmark::State &state) {
    for (auto _ : state) {
        const double s = benchtools::ffmpegSecondsPerFrame(
            {}, clip.mkv, {"-c", "copy", "-y", (clip.dir / "copy.mp4").string()}, int(clip.packets.size()));
        if (s <= 0)
            state.SkipWithError("ffmpeg failed");
        cpuUs["ffmpeg_copy"] = s * 1e6;
    }
    state.counters["cpu_us_per_frame"] = cpuUs["ffmpeg_copy"];
}

// CPU seconds of one whole export of the clip repeated loops times: the frames into the
// MP4 work file, and finish() with the merge (an ffmpeg process of its own, counted too).
double exportCpuSeconds(int loops, bool &ok) {
    const std::string base = (clip.dir / "export.mp4").string();
    FFmpegStreamWriter writer;
    const double cpu0 = benchtools::processCpuSeconds() + benchtools::childrenCpuSeconds();
    writer.open({}, base, false);
    for (int loop = 0; loop < loops; ++loop)
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            VSDK_FrameInfo f;
            f.data = clip.packets[i].data();
            f.size = uint32_t(clip.packets[i].size());
            f.codecId = 27;
            f.frameType = clip.keys[i] ? 1 : 3;
            f.width = 1920;
            f.height = 1080;
            writer.writeFrame(f);
        }
    ok = writer.finish() && ok;
    return benchtools::processCpuSeconds() + benchtools::childrenCpuSeconds() - cpu0;
}

// The writer's CPU per frame as the same slope as ffmpeg's (one pass and ten), and the
// fixed cost of an export (the merge's start-up above all) beside it.
void BM_StreamWriter(benchmark::State &state) {
    double perFrame = 0, fixed = 0;
    for (auto _ : state) {
        bool ok = true;
        const double once = exportCpuSeconds(1, ok);
        const double ten = exportCpuSeconds(10, ok);
        if (!ok)
            state.SkipWithError("merge failed");
        perFrame = (ten - once) / (9.0 * double(clip.packets.size()));
        fixed = once - perFrame * double(clip.packets.size());
    }
    cpuUs["writer"] = perFrame * 1e6;
    state.counters["cpu_us_per_frame"] = cpuUs["writer"];
    state.counters["export_fixed_ms"] = fixed * 1e3;
}

BENCHMARK(BM_PacketDecoderRgb24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareDecodeRgb24)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamWriter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCopyMp4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    platform::setDebugSink([](const std::string &) {}); // the layer's log lines are not timed output
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!makeClip()) {
        std::fprintf(stderr, "cannot make the 1080p clip with ffmpeg\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto ratio = [](const char *a, const char *b) {
        return fps.count(a) && fps.count(b) && fps[b] > 0 ? fps[a] / fps[b] : 0.0;
    };
    std::printf("decoder / bare decode and RGB24 conversion: %.3f (target >= 0.95)\n",
                ratio("decoder", "bare_decode"));
    const double writer =
        cpuUs.count("writer") && cpuUs["writer"] > 0 ? cpuUs["ffmpeg_copy"] / cpuUs["writer"] : 0;
    std::printf("export writer / ffmpeg -c copy, CPU per frame: %.3f (target >= 1.0)\n", writer);
    std::error_code ec;
    fs::remove_all(clip.dir, ec);
    return 0;
}
