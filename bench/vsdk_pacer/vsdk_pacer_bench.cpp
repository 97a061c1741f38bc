// Archive pacer under load: 16 plays at 25 fps and 4 at 30 fps through the real
// exports and the scripted backend. Two feeds: the device delivers as fast as the
// pacer allows (the 1000-frame brake engages), or at the recording's own rate
// (the queue runs dry and resume requests follow).
//
// Counters: interval jitter (|release spacing - due spacing|, median and p99, ms),
// the lateness the timer accumulates (ms per second of play), CPU per play
// (percent of one core), frames, and the pause and resume requests.
// Against: BM_BareSleepLoop, the floor of timed release on this machine: 20 threads (16
// at 25 fps, 4 at 30) that sleep until each frame's due time on the steady clock and
// take the same jitter and CPU; the pacer runs print jitter_p99_over_bare and
// cpu_over_bare beside theirs.
// VSDK_PACER_BENCH_SECONDS sets the length of a run (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "scripted_backend.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct PlayStats {
    std::mutex lock; // guards the fields below; one play's callback runs on one thread
    clock_type::time_point first;
    bool started = false;
    uint64_t firstDue = 0;
    clock_type::time_point lastAt;
    uint64_t lastDue = 0;
    std::vector<double> jitterMs;
    double lateMs = 0; // wall time since the first frame minus due time since then, at the last frame
    uint64_t frames = 0;
};

void onFrame(uint64_t, const VSDK_FrameInfo *frame, void *userData) {
    auto *s = static_cast<PlayStats *>(userData);
    if (frame->isAudio)
        return;
    const auto now = clock_type::now();
    std::lock_guard<std::mutex> l(s->lock);
    ++s->frames;
    if (!s->started) {
        s->started = true;
        s->first = now;
        s->firstDue = frame->dueTime;
    } else {
        const double spacing = std::chrono::duration<double, std::milli>(now - s->lastAt).count();
        const double due = static_cast<double>(frame->dueTime - s->lastDue);
        s->jitterMs.push_back(std::abs(spacing - due));
        s->lateMs = std::chrono::duration<double, std::milli>(now - s->first).count() -
                    static_cast<double>(frame->dueTime - s->firstDue);
    }
    s->lastAt = now;
    s->lastDue = frame->dueTime;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double g_bare_jitter_p99 = 0, g_bare_cpu_pct = 0;

void BM_BareSleepLoop(benchmark::State &state) {
    const char *env = std::getenv("VSDK_PACER_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 5;
    for (auto _ : state) {
        std::vector<std::unique_ptr<PlayStats>> stats;
        std::vector<std::thread> threads;
        const double cpuStart = cpuSeconds();
        const auto wallStart = clock_type::now();
        for (int i = 0; i < 20; ++i) {
            stats.push_back(std::make_unique<PlayStats>());
            const int rate = i < 16 ? 25 : 30;
            threads.emplace_back([rate, seconds, s = stats.back().get()] {
                const auto start = clock_type::now();
                VSDK_FrameInfo frame;
                for (uint64_t n = 0; n < uint64_t(seconds * rate); ++n) {
                    frame.dueTime = n * 1000 / uint64_t(rate);
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(frame.dueTime));
                    onFrame(0, &frame, s);
                }
            });
        }
        for (auto &t : threads)
            t.join();
        const double wall = std::chrono::duration<double>(clock_type::now() - wallStart).count();
        std::vector<double> jitter;
        for (auto &s : stats)
            jitter.insert(jitter.end(), s->jitterMs.begin(), s->jitterMs.end());
        g_bare_jitter_p99 = percentile(jitter, 0.99);
        g_bare_cpu_pct = 100.0 * (cpuSeconds() - cpuStart) / wall / 20.0;
        state.counters["jitter_median_ms"] = percentile(jitter, 0.5);
        state.counters["jitter_p99_ms"] = g_bare_jitter_p99;
        state.counters["cpu_per_play_pct"] = g_bare_cpu_pct;
    }
}

void runPlays(benchmark::State &state, bool realTimeFeed) {
    const char *env = std::getenv("VSDK_PACER_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 5;
    platform::setDebugSink([](const std::string &) {}); // keep the report readable
    platform::setTraceSink([](const std::string &) {});
    // As the VSDK tests set up: family hooks that succeed without the device libraries,
    // so every login reaches the scripted backend.
    VSDK_cleanup(nullptr);
    vsdk::resetSdkFamilyHooks();
    vsdk_test::TestDevices::install();
    VSDK_init(nullptr);

    struct Play {
        int rate;
        VSDK_LoginId login = 0;
        uint64_t handle = 0;
        vsdk_test::ScriptedBackend *backend = nullptr;
        PlayStats stats;
    };
    std::vector<std::unique_ptr<Play>> plays;
    for (int i = 0; i < 20; ++i) {
        auto p = std::make_unique<Play>();
        p->rate = i < 16 ? 25 : 30;
        plays.push_back(std::move(p));
    }

    bool failed = false;
    for (auto _ : state) {
        const double cpuStart = cpuSeconds();
        const auto wallStart = clock_type::now();
        for (size_t i = 0; i < plays.size() && !failed; ++i) {
            Play &p = *plays[i];
            // One session per play, as a grid of cameras of separate devices has.
            const std::string device = "10.1.0." + std::to_string(i + 1) + ":34567";
            vsdk_test::TestDevices::scriptLogin(device, 7, VSDK_Result{});
            VSDK_LoginInfo login;
            login.sdkType = 7;
            login.connectStr = device;
            login.userName = "admin";
            login.password = "pw";
            VSDK_Result result;
            if (!VSDK_login(&login, &result) ||
                !(p.backend = vsdk_test::TestDevices::backendOf(login.loginId))) {
                state.SkipWithError(("login " + std::to_string(result.code)).c_str());
                failed = true;
                break;
            }
            p.login = login.loginId;
            vsdk_test::ArchiveFeed feed;
            feed.frames = 1 << 30;
            feed.frameRate = p.rate;
            feed.frameSize = 4096;
            feed.audioEvery = 5;
            feed.burstPause = realTimeFeed ? 1000 / p.rate : 0;
            p.backend->setArchiveFeed(feed);
            VSDK_ArchivePlayInfo info;
            info.callback = onFrame;
            info.userData = &p.stats;
            VSDK_archiveVideoPlay(p.login, &info, nullptr);
            p.handle = info.playHandle;
        }
        if (failed)
            break;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(clock_type::now() - wallStart).count();
        const double cpu = cpuSeconds() - cpuStart;

        std::vector<double> jitter, jitter25, jitter30;
        double late = 0;
        double frames = 0, pauses = 0, resumes = 0;
        for (auto &p : plays) {
            pauses += p->backend->pauseRequests();
            resumes += p->backend->resumeRequests();
            VSDK_archiveVideoStop(p->login, p->handle, nullptr);
            VSDK_logout(p->login, nullptr);
            std::lock_guard<std::mutex> l(p->stats.lock);
            jitter.insert(jitter.end(), p->stats.jitterMs.begin(), p->stats.jitterMs.end());
            auto &byRate = p->rate == 25 ? jitter25 : jitter30;
            byRate.insert(byRate.end(), p->stats.jitterMs.begin(), p->stats.jitterMs.end());
            late = std::max(late, p->stats.lateMs);
            frames += static_cast<double>(p->stats.frames);
        }
        state.counters["jitter_median_ms"] = percentile(jitter, 0.5);
        state.counters["jitter_p99_ms"] = percentile(jitter, 0.99);
        // 30 fps frames (33 ms apart) meet 20 ms ticks: up to one tick of spacing error by design.
        state.counters["jitter_p99_25fps_ms"] = percentile(jitter25, 0.99);
        state.counters["jitter_p99_30fps_ms"] = percentile(jitter30, 0.99);
        state.counters["late_ms_per_s"] = late / seconds;
        state.counters["cpu_per_play_pct"] = 100.0 * cpu / wall / static_cast<double>(plays.size());
        if (g_bare_jitter_p99 > 0)
            state.counters["jitter_p99_over_bare"] = percentile(jitter, 0.99) / g_bare_jitter_p99;
        if (g_bare_cpu_pct > 0)
            state.counters["cpu_over_bare"] = state.counters["cpu_per_play_pct"] / g_bare_cpu_pct;
        state.counters["frames"] = frames;
        state.counters["pause_requests"] = pauses;
        state.counters["resume_requests"] = resumes;
    }
    VSDK_cleanup(nullptr);
    vsdk_test::TestDevices::uninstall();
    platform::setDebugSink({});
    platform::setTraceSink({});
}

void BM_PacerFastFeed(benchmark::State &state) {
    runPlays(state, false);
}
void BM_PacerRealTimeFeed(benchmark::State &state) {
    runPlays(state, true);
}

} // namespace

BENCHMARK(BM_BareSleepLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacerFastFeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacerRealTimeFeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
