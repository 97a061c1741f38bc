// The zlvuzevi live road without the network: the access units of a 1080p H.264
// clip, with the library's 48-byte frame parameters, are handed to
// ZlvuzeviInterface::liveVideoCallback (registry lookup, live-map lock, frame
// conversion in place) and on to a client callback that reads every byte once;
// beside it the same frames go straight to such a callback, as the stand-in's own
// real-data callback would get them. Both roads run in one program.
//
// Counters: the time per frame of each road (over_direct: the backend road within 1.1 times the
// direct one) and the allocations per frame of the backend road (target 0).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/debug_output.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"

#include "bench/common/live_bench_support.h"
#include "vsdk/tests/family_services.h"

namespace {

struct Frame {
    const uint8_t *data;
    uint32_t size;
    std::array<uint8_t, ZLNET_FRAME_PARAM_SIZE> param{};
};

std::vector<Frame> frames() {
    std::vector<Frame> out;
    const livebench::Clip &c = livebench::clip();
    for (size_t i = 0; i < c.units.size(); ++i) {
        Frame f{reinterpret_cast<const uint8_t *>(c.units[i].data()),
                static_cast<uint32_t>(c.units[i].size()),
                {}};
        f.param[0] = 9;                 // H.264
        f.param[1] = c.keys[i] ? 0 : 1; // key or P frame
        f.param[2] = 25;
        const int32_t size[2] = {1920, 1080};
        std::memcpy(f.param.data() + 4, size, sizeof size);
        const uint32_t number = static_cast<uint32_t>(i);
        std::memcpy(f.param.data() + 40, &number, sizeof number);
        out.push_back(f);
    }
    return out;
}

void BM_Direct(benchmark::State &state) {
    const std::vector<Frame> list = frames();
    if (list.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    uint64_t sink = 0;
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Frame &f = list[n++ % list.size()];
        VSDK_FrameInfo frame;
        frame.data = f.data;
        frame.size = f.size;
        livebench::onFrame(0, &frame, &sink);
    }
    livebench::g_direct_ns = livebench::nsPerIteration(start, state.iterations());
    benchmark::DoNotOptimize(sink);
}

void BM_Backend(benchmark::State &state) {
    const std::vector<Frame> list = frames();
    if (list.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    platform::setDebugSink([](const std::string &) {});
    platform::setTraceSink([](const std::string &) {});
    // Not logged in: only its live-map lock is used.
    ZlvuzeviInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zlvuzevi));
    uint64_t sink = 0;
    auto context = std::make_shared<LiveCallbackContext>();
    context->callback = &livebench::onFrame;
    context->userData = &sink;
    context->backend = &backend;
    context->nativePlayHandle = 1;
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    size_t n = 0;
    long long allocations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Frame &f = list[n++ % list.size()];
        const long long before = livebench::g_allocations.load(std::memory_order_relaxed);
        ZlvuzeviInterface::liveVideoCallback(1, ZLNET_DATA_VIDEO, f.data, f.size, f.param.data(), id);
        allocations += livebench::g_allocations.load(std::memory_order_relaxed) - before;
    }
    const double ns = livebench::nsPerIteration(start, state.iterations());
    CallbackContextRegistry::instance().remove(id);
    if (livebench::g_direct_ns > 0)
        state.counters["over_direct"] = ns / livebench::g_direct_ns;
    benchmark::DoNotOptimize(sink);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Backend)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
