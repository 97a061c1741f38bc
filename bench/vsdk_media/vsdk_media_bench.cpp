// Side by side on one 1080p H.264 clip made at start-up:
//   packet decoder -> RGB24     vs  ffmpeg -threads 1 -i clip -pix_fmt rgb24 -f null -
//   export writer (MP4 + merge) vs  ffmpeg -i clip -c copy out.mp4
// Prints the frame-rate ratios at the end (decoder target >= 0.9, writer >= 1.0).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/media/FFmpegStreamWriter.h"
#include "vsdk/media/VSDK_decoder.h"
#include "vsdk/media/ffmpeg_process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Clip {
    fs::path dir;
    std::string path;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
};
Clip clip;
std::map<std::string, double> fps; // frames a second of each benchmark's last run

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

void onRgb(const uint8_t *, int64_t, int32_t, int32_t, void *user) {
    static_cast<std::atomic<size_t> *>(user)->fetch_add(1, std::memory_order_relaxed);
}

void BM_PacketDecoderRgb24(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        std::atomic<size_t> pictures{0};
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
        const auto limit = start + std::chrono::seconds(120);
        while (pictures.load() < clip.packets.size() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        VSDK_closeDecoder(id);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (pictures.load() != clip.packets.size())
            state.SkipWithError("pictures missing");
    }
    finishRun(state, "decoder", total);
}

void runTimed(benchmark::State &state, const std::vector<std::string> &argv, const std::string &name) {
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto r = vsdk::media::runProgram(argv);
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (!r.succeeded())
            state.SkipWithError(r.describe().c_str());
    }
    finishRun(state, name, total);
}

void BM_FfmpegDecodeRgb24(benchmark::State &state) {
    runTimed(
        state,
        {"ffmpeg", "-v", "error", "-threads", "1", "-i", clip.path, "-pix_fmt", "rgb24", "-f", "null", "-"},
        "ffmpeg_decode");
}

void BM_FfmpegCopyMp4(benchmark::State &state) {
    runTimed(state,
             {"ffmpeg", "-v", "error", "-y", "-i", clip.path, "-c", "copy", (clip.dir / "copy.mp4").string()},
             "ffmpeg_copy");
}

// arg 0: the frames into the MP4 work file only; arg 1: the whole export with the merge.
void BM_StreamWriter(benchmark::State &state) {
    const bool withMerge = state.range(0) != 0;
    double total = 0;
    for (auto _ : state) {
        const std::string base = (clip.dir / "export.mp4").string();
        FFmpegStreamWriter writer;
        const auto start = Clock::now();
        writer.open({}, base, false);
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
        double s = 0;
        if (withMerge) {
            if (!writer.finish())
                state.SkipWithError("merge failed");
            s = std::chrono::duration<double>(Clock::now() - start).count();
        } else {
            s = std::chrono::duration<double>(Clock::now() - start).count();
            writer.finish(); // outside the timing
        }
        state.SetIterationTime(s);
        total += s;
    }
    finishRun(state, withMerge ? "writer_export" : "writer_frames", total);
}

BENCHMARK(BM_PacketDecoderRgb24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FfmpegDecodeRgb24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_StreamWriter)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FfmpegCopyMp4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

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
    std::printf("decoder / ffmpeg -threads 1 rgb24: %.3f (target >= 0.9)\n",
                ratio("decoder", "ffmpeg_decode"));
    std::printf("writer frames / ffmpeg -c copy:    %.3f (target >= 1.0)\n",
                ratio("writer_frames", "ffmpeg_copy"));
    std::printf("writer with merge / ffmpeg -c copy: %.3f\n", ratio("writer_export", "ffmpeg_copy"));
    std::error_code ec;
    fs::remove_all(clip.dir, ec);
    return 0;
}
