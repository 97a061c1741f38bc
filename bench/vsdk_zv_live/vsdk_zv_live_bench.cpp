// One live stream of 1080p-sized frames (a 150 KB key frame every 25 frames, 30 KB
// frames between) from the Python fake ZV device on loopback, which sends them as
// fast as the link takes them. The direct road takes it straight from
// ZVNetStartPreview on a connection of its own; the VSDK road takes it through
// VSDK_liveVideoPlay and the ZV backend to the client's callback. Both run in the
// same program against the same device, one stream of each per iteration.
//
// Counters per road: frames/s between the 100th frame and the last hundred, the
// process's CPU time per frame and allocations per frame over the same window
// (every allocation of the process, aligned ones too: bench/common/alloc_counter.h); the
// VSDK road's rate as a share of the direct one (target 0.95 or more) and its
// allocations per frame above the direct road's (the backend's own; target 0); the
// VSDK road's CPU per frame over the direct road's, less one (cpu_over_direct).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>

#include "ZVNet.h"
#include "bench/common/alloc_counter.h"
#include "platform/debug_output.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/tests/family_services.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using benchtools::g_allocations; // every allocation of the process, ZVNet's and the backend's too

constexpr int kFrames = 6000; // per link
using steady = std::chrono::steady_clock;

// Counts frames and the allocations between the 100th and the last hundred.
struct Meter {
    std::atomic<int> frames{0};
    long long allocStart = 0, allocEnd = 0;
    steady::time_point t0, t1;
    timespec cpu0{}, cpu1{};
    void frame() {
        const int n = frames.fetch_add(1, std::memory_order_relaxed) + 1;
        if (n == 100) {
            allocStart = g_allocations.load();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
            t0 = steady::now();
        } else if (n == kFrames - 100) {
            allocEnd = g_allocations.load();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
            t1 = steady::now();
        }
    }
    double cpuSeconds() const {
        return double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
    }
    // The last frame waits for a next head that never comes.
    bool wait() const {
        const auto end = steady::now() + std::chrono::seconds(60);
        while (frames.load() < kFrames - 100 && steady::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        return frames.load() >= kFrames - 100;
    }
    double seconds() const { return std::chrono::duration<double>(t1 - t0).count(); }
    double measured() const { return double(kFrames - 200); }
};

// The device, and a VSDK login and a bare ZVNet connection to it, for the whole run.
struct Bench {
    std::unique_ptr<zvtest::FakeDevice> device;
    VSDK_LoginId loginId = 0;
    ZVNetConnection *direct = nullptr;
    std::mutex lock;
    std::condition_variable cv;
    int status = -1; // guarded by lock
    bool ok = false;

    static void onStatus(int s, void *user) {
        auto *b = static_cast<Bench *>(user);
        std::lock_guard<std::mutex> l(b->lock);
        if (s == 101 || b->status != 101)
            b->status = s;
        b->cv.notify_all();
    }

    Bench() {
        // The first frame waits, so the play is registered before frames come.
        device = std::make_unique<zvtest::FakeDevice>(
            std::vector<std::string>{"--bulk", std::to_string(kFrames), "--lead-ms", "100"},
            "fake/zv_backend_device.py");
        if (!device->ok())
            return;
        platform::setDebugSink([](const std::string &) {});
        platform::setTraceSink([](const std::string &) {});
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        if (!VSDK_init(nullptr))
            return;
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = "admin";
        info.password = "secret";
        info.extraConnection = 1;
        if (!VSDK_login(&info, nullptr))
            return;
        loginId = info.loginId;

        ZVNetConnectionParam p;
        std::memset(&p, 0, sizeof p);
        p.address = "127.0.0.1";
        p.port = device->port();
        p.user = "admin";
        p.password = "secret";
        p.user_data = this;
        p.auto_reconnect = 1;
        p.status_cb = &Bench::onStatus;
        direct = ZVNetConnectionStart(&p);
        std::unique_lock<std::mutex> l(lock);
        ok = direct && cv.wait_for(l, std::chrono::seconds(10), [&] { return status == 101; });
    }
    ~Bench() {
        if (direct)
            ZVNetConnectionStop(&direct);
        VSDK_cleanup(nullptr);
    }
    static Bench &get() {
        static Bench b;
        return b;
    }
};

int onPreviewFrame(const uint8_t *f, int, void *user) {
    benchmark::DoNotOptimize(f[40]);
    static_cast<Meter *>(user)->frame();
    return 1;
}

void onClientFrame(uint64_t, const VSDK_FrameInfo *frame, void *user) {
    benchmark::DoNotOptimize(frame->data[0]);
    static_cast<Meter *>(user)->frame();
}

bool runDirect(Bench &b, Meter &meter) {
    ZVNetPreviewParam p;
    std::memset(&p, 0, sizeof p);
    p.autoreconnect = 1;
    p.frame_cb = &onPreviewFrame;
    p.user_data = &meter;
    ZVNetPreviewSubscriber *preview = ZVNetStartPreview(b.direct, &p);
    const bool done = preview && meter.wait();
    if (preview)
        ZVNetStopPreview(b.direct, &preview);
    return done;
}

bool runVsdk(Bench &b, Meter &meter) {
    VSDK_LivePlayInfo info;
    info.callback = &onClientFrame;
    info.userData = &meter;
    const bool started = VSDK_liveVideoPlay(b.loginId, &info, nullptr);
    const bool done = started && meter.wait();
    if (started)
        VSDK_liveVideoStop(b.loginId, info.playHandle, nullptr);
    return done;
}

struct Totals {
    double frames = 0, seconds = 0, allocs = 0, cpu = 0;
    void add(const Meter &m) {
        frames += m.measured();
        seconds += m.seconds();
        allocs += double(m.allocEnd - m.allocStart);
        cpu += m.cpuSeconds();
    }
};

// Each iteration plays one stream straight from ZVNet and one through the VSDK
// road, one after the other, so both see the same machine.
void BM_LiveRoads(benchmark::State &state) {
    Bench &b = Bench::get();
    if (!b.ok || b.loginId == 0) {
        state.SkipWithError("no device or login");
        return;
    }
    Totals direct, vsdk;
    bool directFirst = true;
    for (auto _ : state) {
        Meter d, v;
        // Which road goes first alternates, so neither always meets a cold or warm device.
        const bool ok = directFirst ? runDirect(b, d) && runVsdk(b, v) : runVsdk(b, v) && runDirect(b, d);
        directFirst = !directFirst;
        if (!ok) {
            state.SkipWithError("the stream stalled");
            return;
        }
        direct.add(d);
        vsdk.add(v);
    }
    state.counters["direct_frames/s"] = direct.frames / direct.seconds;
    state.counters["vsdk_frames/s"] = vsdk.frames / vsdk.seconds;
    state.counters["share_of_direct"] = (vsdk.frames / vsdk.seconds) / (direct.frames / direct.seconds);
    state.counters["direct_allocs/frame"] = direct.allocs / direct.frames;
    state.counters["vsdk_allocs/frame"] = vsdk.allocs / vsdk.frames;
    state.counters["backend_allocs/frame"] = (vsdk.allocs - direct.allocs) / vsdk.frames;
    // The process's CPU time per frame on each road: the backend's own cost shows here
    // even when the device sets the pace.
    state.counters["direct_cpu_us/frame"] = direct.cpu / direct.frames * 1e6;
    state.counters["vsdk_cpu_us/frame"] = vsdk.cpu / vsdk.frames * 1e6;
    state.counters["cpu_over_direct"] =
        direct.cpu > 0 ? (vsdk.cpu / vsdk.frames) / (direct.cpu / direct.frames) - 1 : 0;
}

} // namespace

BENCHMARK(BM_LiveRoads)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // The fake device's folder and Python, wherever the program is started from.
    setenv("ZVNET_TEST_DIR", VSDK_ZV_BENCH_TEST_DIR, 0);
    setenv("VELMORAN_PYTHON", VSDK_ZV_BENCH_PYTHON, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
