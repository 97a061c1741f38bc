// ZVPlay's live road into windows: 16 live stream instances of one 720p25 H.264 clip made
// at start-up, fed in real time behind a 240-ms burst (a device's burst at connection),
// paced with a 200-ms cushion, decoded and drawn into 16 X11 windows (DirectDraw path), the
// 480x270 tiles of a 4x4 grid on an Xvfb of the program's own, for 10 s. The shown time of
// a picture is taken in the render callback, as the renderer is handed it.
// Against: the bare decode of bench/common (the same access units in this process with
// libavcodec, one thread per stream, each paced at 25 fps, 16 at once), measured before
// and after. Counters:
//   cpu_us_per_picture   ZVPlay's and Xvfb's CPU per shown picture; over_bare its ratio over
//                        the bare decode's CPU per picture, less one
//   missing              pictures never shown (target 0)
//   interval_p99_ms      the p99 of |(shown_i - shown_i-1) - (clock_i - clock_i-1)| over
//                        consecutive shown pictures of a stream (target under 10 ms)
//   delay_p50_ms, delay_spread_ms  once the cushion has settled (after the first 2 s), the
//                        display delay after a frame's arrival: its median, and p99 - p50
#include "core/library.h"
#include "instance/stream_play.h"

#include "bench/common/bare_decode.h"
#include "bench/common/process_stats.h"
#include "platform/debug_output.h"

#include "test_util.h"
#include "x11_util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStreams = 16;
constexpr int kFrames = 250;
constexpr int kPrefill = 6;
constexpr int kSettledFrames = 50; // the cushion has settled after 2 s
// The windows are the tiles of a 4x4 grid on the 1920x1080 screen, as a user sees 16
// streams: none covers another, so the X server draws each whole.
constexpr int kTileWidth = 1920 / 4;
constexpr int kTileHeight = 1080 / 4;

struct Clip {
    std::unique_ptr<zvtest::TempDir> dir;
    std::string path;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> units; // the bare decode's
} clip;

bool makeClip() {
    clip.dir = std::make_unique<zvtest::TempDir>();
    clip.path = clip.dir->path("clip720.h264");
    int status = 0;
    zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                    std::to_string(kFrames) +
                    " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 25 -f h264 " + clip.path,
                &status);
    if (status != 0)
        return false;
    const auto units = zvtest::accessUnits(clip.path);
    for (const auto &u : units)
        clip.units.emplace_back(u.begin(), u.end());
    for (size_t i = 0; i < units.size(); ++i) {
        std::vector<uint8_t> f = zvtest::videoFrame(i % 25 == 0 ? 'I' : 'P', 1, units[i],
                                                    zvtest::VideoFormat{1280, 720, 25, uint8_t(i)},
                                                    uint32_t(i + 1), 1700000000000000ull + 40000 * i);
        zvtest::put64(f, 24, 1000000 + 40000 * i);
        clip.frames.push_back(std::move(f));
    }
    return clip.frames.size() == size_t(kFrames);
}

struct Watch {
    std::mutex mutex;
    std::vector<std::pair<double, uint64_t>> shown; // (ms on the steady clock, picture clock)
    std::vector<uint32_t> numbers;                  // the frame number of each shown picture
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
            w->numbers.push_back(number);
        }
        return 1; // drawn by the renderer as usual
    }
};

double msOf(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

double bareUsPerPicture() {
    return benchtools::bareDecode(clip.units, 27 /* AV_CODEC_ID_H264 */, kStreams, 25, 5).usPerPicture();
}

void BM_SixteenLiveStreamsIntoWindows(benchmark::State &state) {
    for (auto _ : state) {
        const double bareBefore = bareUsPerPicture();
        std::vector<std::unique_ptr<zvtest::XWindow>> windows;
        std::vector<std::unique_ptr<CNetStreamPlay>> plays;
        std::vector<std::unique_ptr<Watch>> watches;
        for (int i = 0; i < kStreams; ++i) {
            windows.push_back(std::make_unique<zvtest::XWindow>(kTileWidth, kTileHeight, (i % 4) * kTileWidth,
                                                                (i / 4) * kTileHeight));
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
        const auto servers = benchtools::childrenNamed("Xvfb");
        const pid_t server = servers.empty() ? -1 : servers.front();
        const double x0 = server > 0 ? benchtools::pidCpuSeconds(server) : 0;
        const double before = benchtools::processCpuSeconds();
        const auto start = Clock::now();
        // The first 240 ms arrive at once, as a device's burst at connection does; the
        // rest in real time, so the cushion holds about that much.
        std::vector<double> arrival(kFrames);
        for (int f = 0; f < kFrames; ++f) {
            if (f >= kPrefill)
                std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (f - kPrefill)));
            arrival[size_t(f)] = msOf(Clock::now());
            for (auto &p : plays)
                p->InputNetFrame(clip.frames[size_t(f)].data(), int(clip.frames[size_t(f)].size() - 64));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const double cpu = benchtools::processCpuSeconds() - before +
                           (server > 0 ? benchtools::pidCpuSeconds(server) - x0 : 0);
        for (auto &p : plays)
            p->StopPlay();
        size_t pictures = 0;
        std::vector<double> intervals, delays;
        for (auto &w : watches) {
            std::lock_guard<std::mutex> lock(w->mutex);
            pictures += w->shown.size();
            for (size_t i = 1; i < w->shown.size(); ++i)
                intervals.push_back(std::fabs((w->shown[i].first - w->shown[i - 1].first) -
                                              double(w->shown[i].second - w->shown[i - 1].second) / 1000.0));
            for (size_t i = 0; i < w->shown.size(); ++i)
                if (w->numbers[i] > uint32_t(kSettledFrames) && w->numbers[i] <= uint32_t(kFrames))
                    delays.push_back(w->shown[i].first - arrival[w->numbers[i] - 1]);
        }
        const double usPerPicture = pictures ? cpu * 1e6 / double(pictures) : 0;
        const double bare = (bareBefore + bareUsPerPicture()) / 2;
        state.counters["cpu_us_per_picture"] = usPerPicture;
        state.counters["bare_us_per_picture"] = bare;
        state.counters["over_bare"] = bare > 0 ? usPerPicture / bare - 1 : 0;
        state.counters["missing"] = double(size_t(kStreams) * kFrames - pictures);
        state.counters["interval_p99_ms"] = percentile(intervals, 0.99);
        const double p50 = percentile(delays, 0.5);
        state.counters["delay_p50_ms"] = p50;
        state.counters["delay_spread_ms"] = percentile(delays, 0.99) - p50;
    }
}

BENCHMARK(BM_SixteenLiveStreamsIntoWindows)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
    zvplay::DeinitPlayLib();
    return 0;
}
