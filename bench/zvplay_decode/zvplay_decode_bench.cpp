// The rate of CHisi264Decoder (the HiSilicon stand-in, over libavcodec) on one 1080p25
// H.264 clip made at start-up, against a bare libavcodec decode of the same access units
// on one thread in this process (bench/common/bare_decode.h). Prints the frame-rate ratio
// at the end (target >= 0.95).
#include "core/runtime_table.h"
#include "decode/hisi_decoders.h"

#include "bench/common/bare_decode.h"
#include "platform/debug_output.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Clip {
    fs::path dir;
    std::string path;
    std::vector<std::vector<uint8_t>> frames; // frame header, access unit, 64 spare bytes
    std::vector<std::string> units;           // the access units alone, for the bare decode
};
Clip clip;
std::map<std::string, double> fps;

int shell(const std::string &cmd) {
    const int rc = std::system(("timeout 300 " + cmd).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

bool makeClip() {
    char pattern[] = "/tmp/zvplay_decode_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    clip.dir = pattern;
    clip.path = (clip.dir / "clip1080.h264").string();
    // Cameras send no B-frames; a key frame a second.
    if (shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 4 -pix_fmt yuv420p -c:v "
              "libx264 "
              "-preset veryfast -bf 0 -g 25 -f h264 " +
              clip.path) != 0)
        return false;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, clip.path.c_str(), nullptr, nullptr) < 0)
        return false;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        // The frame as the player holds it: the 40-byte header, the payload, 64 spare bytes.
        std::vector<uint8_t> f(40 + size_t(pkt->size) + 64, 0);
        std::memcpy(f.data(), "ZVFm", 4);
        f[4] = (pkt->flags & AV_PKT_FLAG_KEY) ? 'I' : 'P';
        f[5] = 1;
        const uint32_t n = uint32_t(pkt->size);
        std::memcpy(f.data() + 12, &n, 4);
        const uint16_t w = 1920, h = 1080;
        std::memcpy(f.data() + 32, &w, 2);
        std::memcpy(f.data() + 34, &h, 2);
        f[36] = 25;
        std::memcpy(f.data() + 40, pkt->data, n);
        clip.frames.push_back(std::move(f));
        clip.units.emplace_back(reinterpret_cast<const char *>(pkt->data), n);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return !clip.frames.empty();
}

void finish(benchmark::State &state, const std::string &name, double seconds) {
    const double frames = double(clip.frames.size()) * double(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    fps[name] = frames / seconds;
}

void BM_Hisi264Decoder(benchmark::State &state) {
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        CHisi264Decoder decoder;
        size_t pictures = 0;
        for (auto &f : clip.frames) {
            zvplay::DecodedPicture p;
            pictures += decoder.Decode(f.data(), p) == 0;
            benchmark::DoNotOptimize(p.y);
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
        if (pictures != clip.frames.size())
            state.SkipWithError("pictures missing");
    }
    finish(state, "hisi264", total);
}

// The bare decode of the same units on one thread in this process, as fast as it goes.
void BM_BareDecode(benchmark::State &state) {
    double pictures = 0, seconds = 0;
    for (auto _ : state) {
        const auto bare = benchtools::bareDecode(clip.units, AV_CODEC_ID_H264, 1, 0, 3);
        state.SetIterationTime(bare.wall_seconds);
        pictures += double(bare.pictures);
        seconds += bare.wall_seconds;
    }
    fps["bare"] = seconds > 0 ? pictures / seconds : 0;
    state.counters["frames_per_s"] = fps["bare"];
}

BENCHMARK(BM_Hisi264Decoder)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareDecode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    platform::setDebugSink([](const std::string &) {}); // the decoders' log lines are not timed output
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    zvplay::LoadDeviceLibraries(ZVPLAY_STANDIN_DIR);
    if (!zvplay::runtimeTable().h264) {
        std::fprintf(stderr, "the H.264 stand-in is missing from %s\n", ZVPLAY_STANDIN_DIR);
        return 1;
    }
    if (!makeClip()) {
        std::fprintf(stderr, "cannot make the 1080p clip with ffmpeg\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = fps.count("hisi264") && fps["bare"] > 0 ? fps["hisi264"] / fps["bare"] : 0.0;
    std::printf("CHisi264Decoder / bare libavcodec decode: %.3f (target >= 0.95)\n", ratio);
    std::error_code ec;
    fs::remove_all(clip.dir, ec);
    zvplay::FreeDeviceLibraries();
    return 0;
}
