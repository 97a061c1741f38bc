// In one run, on one 720p25 H.264 clip made at start-up:
//   16 live stream instances fed in real time behind a 240-ms burst, paced with a 200-ms
//   cushion, drawn into 16 X11
//   windows (DirectDraw path)     vs  ffmpeg -threads 1 -i clip -pix_fmt bgra -f null -
// Reports CPU per shown picture against ffmpeg's CPU per frame (target <= 1.5), pictures
// missing (target 0) and the p99 lateness of display against the picture clock (target
// under 10 ms, a quarter of the frame interval).
#include "core/library.h"
#include "instance/stream_play.h"

#include "platform/debug_output.h"

#include "test_util.h"
#include "x11_util.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStreams = 16;
constexpr int kFrames = 100;
constexpr int kPrefill = 6;

struct Clip {
    std::unique_ptr<zvtest::TempDir> dir;
    std::string path;
    std::vector<std::vector<uint8_t>> frames;
} clip;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool makeClip() {
    clip.dir = std::make_unique<zvtest::TempDir>();
    clip.path = clip.dir->path("clip720.h264");
    int status = 0;
    zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(kFrames) +
                    " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 25 -f h264 " + clip.path,
                &status);
    if (status != 0)
        return false;
    const auto units = zvtest::accessUnits(clip.path);
    for (size_t i = 0; i < units.size(); ++i) {
        std::vector<uint8_t> f = zvtest::videoFrame(i % 25 == 0 ? 'I' : 'P', 1, units[i],
                                                    zvtest::VideoFormat{1280, 720, 25, uint8_t(i)}, uint32_t(i + 1),
                                                    1700000000000000ull + 40000 * i);
        zvtest::put64(f, 24, 1000000 + 40000 * i);
        clip.frames.push_back(std::move(f));
    }
    return clip.frames.size() == size_t(kFrames);
}

double ffmpegCpuPerFrame = 0;
double zvplayCpuPerPicture = 0;
int missing = -1;
double p99LatenessMs = -1;

struct Watch {
    std::mutex mutex;
    std::vector<std::pair<double, uint64_t>> shown; // (ms on the steady clock, picture clock)
    uint32_t lastNumber = 0;
    static int render(const void *picture, void *user, void *) {
        auto *w = static_cast<Watch *>(user);
        const auto *p = static_cast<const uint8_t *>(picture);
        uint32_t number;
        uint64_t clock;
        std::memcpy(&number, p + 8, 4);
        std::memcpy(&clock, p + 24, 8);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        std::lock_guard<std::mutex> lock(w->mutex);
        if (number != w->lastNumber) {
            w->lastNumber = number;
            w->shown.emplace_back(ms, clock);
        }
        return 1; // drawn by the renderer as usual
    }
};

void BM_FfmpegDecodeToBgra(benchmark::State &state) {
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        int status = 0;
        zvtest::run("ffmpeg -v error -threads 1 -i " + clip.path + " -pix_fmt bgra -f null -", &status);
        ffmpegCpuPerFrame = (cpuSeconds(RUSAGE_CHILDREN) - before) / kFrames;
        if (status != 0)
            state.SkipWithError("ffmpeg failed");
    }
    state.counters["cpu_ms_per_frame"] = ffmpegCpuPerFrame * 1000;
}

void BM_SixteenLiveStreamsIntoWindows(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<zvtest::XWindow>> windows;
        std::vector<std::unique_ptr<CNetStreamPlay>> plays;
        std::vector<std::unique_ptr<Watch>> watches;
        for (int i = 0; i < kStreams; ++i) {
            windows.push_back(std::make_unique<zvtest::XWindow>(1280, 720, (i % 4) * 160, (i / 4) * 90));
            plays.push_back(std::make_unique<CNetStreamPlay>());
            watches.push_back(std::make_unique<Watch>());
            ZVPlayManyCallbacks block{};
            block.user = watches.back().get();
            block.render = reinterpret_cast<void *>(&Watch::render);
            plays.back()->RegisterManyCallbacks(&block);
            plays.back()->SetPlayWnd(windows.back()->handle());
            plays.back()->SetCushionRange(1, 200);
            plays.back()->StartPlay();
        }
        const double before = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        // The first 240 ms arrive at once, as a device's burst at connection does; the
        // rest in real time, so the cushion holds about that much.
        for (int f = 0; f < kFrames; ++f) {
            if (f >= kPrefill)
                std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (f - kPrefill)));
            for (auto &p : plays)
                p->InputNetFrame(clip.frames[size_t(f)].data(), int(clip.frames[size_t(f)].size() - 64));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const double cpu = cpuSeconds(RUSAGE_SELF) - before;
        for (auto &p : plays)
            p->StopPlay();
        size_t pictures = 0;
        std::vector<double> lateness;
        for (auto &w : watches) {
            std::lock_guard<std::mutex> lock(w->mutex);
            pictures += w->shown.size();
            for (size_t i = 1; i < w->shown.size(); ++i)
                lateness.push_back((w->shown[i].first - w->shown[0].first) -
                                   double(w->shown[i].second - w->shown[0].second) / 1000.0);
        }
        missing = int(size_t(kStreams) * kFrames - pictures);
        zvplayCpuPerPicture = pictures ? cpu / double(pictures) : 0;
        std::sort(lateness.begin(), lateness.end());
        p99LatenessMs = lateness.empty() ? -1 : lateness[std::min(lateness.size() - 1, lateness.size() * 99 / 100)];
    }
    state.counters["cpu_ms_per_picture"] = zvplayCpuPerPicture * 1000;
    state.counters["missing"] = missing;
    state.counters["p99_late_ms"] = p99LatenessMs;
}

BENCHMARK(BM_FfmpegDecodeToBgra)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixteenLiveStreamsIntoWindows)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    platform::setDebugSink([](const std::string &) {}); // the renderers' log lines are not timed output
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!zvtest::xServer()) {
        std::fprintf(stderr, "Xvfb cannot be started\n");
        return 1;
    }
    zvplay::InitPlayLib(0, ZVPLAY_STANDIN_DIR);
    if (!makeClip()) {
        std::fprintf(stderr, "cannot make the 720p clip with ffmpeg\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = ffmpegCpuPerFrame > 0 ? zvplayCpuPerPicture / ffmpegCpuPerFrame : 0.0;
    std::printf("CPU per shown picture / ffmpeg's per frame: %.3f (target <= 1.5)\n", ratio);
    std::printf("pictures missing: %d (target 0); p99 lateness: %.1f ms (target < 10)\n", missing, p99LatenessMs);
    zvplay::DeinitPlayLib();
    return 0;
}
