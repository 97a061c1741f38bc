// The Morvik live road without the network: the access units of a 1080p H.264 clip
// that ffmpeg makes at start-up, held in memory, are handed as the library's packet
// headers to MorvikInterface::liveVideoCallback (registry lookup, live-map lock,
// frame conversion) and on to a client callback that reads every byte once; beside
// it the same packets go straight to such a callback. Both roads run in one program.
//
// Counters: ns per frame of each road, their ratio (over_direct, target 1.1 or less) and the
// allocations per frame of the backend road (target 0), counted by a malloc hook.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/debug_output.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/morvik/MorvikInterface.h"

#include "bench/common/live_bench_support.h"
#include "vsdk/tests/family_services.h"

namespace {

using livebench::clip;
using livebench::Clip;
using livebench::g_allocations;
using livebench::onFrame;

std::vector<MORVIK_PacketInfo> packets() {
    std::vector<MORVIK_PacketInfo> out;
    const Clip &c = clip();
    for (size_t i = 0; i < c.units.size(); ++i) {
        MORVIK_PacketInfo p{};
        p.nPacketType = c.keys[i] ? 1 : 3;
        p.pPacketBuffer = reinterpret_cast<const uint8_t *>(c.units[i].data());
        p.dwPacketSize = static_cast<uint32_t>(c.units[i].size());
        p.nEncodeType = 2;
        p.dwFrameNum = static_cast<uint32_t>(i);
        p.dwFrameRate = 25;
        p.uWidth = 1920;
        p.uHeight = 1080;
        out.push_back(p);
    }
    return out;
}

void BM_Direct(benchmark::State &state) {
    const std::vector<MORVIK_PacketInfo> list = packets();
    if (list.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    uint64_t sink = 0;
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const MORVIK_PacketInfo &p = list[n++ % list.size()];
        VSDK_FrameInfo frame;
        frame.data = p.pPacketBuffer;
        frame.size = p.dwPacketSize;
        onFrame(0, &frame, &sink);
    }
    livebench::g_direct_ns = livebench::nsPerIteration(start, state.iterations());
    benchmark::DoNotOptimize(sink);
}

void BM_Backend(benchmark::State &state) {
    const std::vector<MORVIK_PacketInfo> list = packets();
    if (list.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    platform::setDebugSink([](const std::string &) {});
    platform::setTraceSink([](const std::string &) {});
    // Not logged in: only its live-map lock is used.
    MorvikInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Morvik));
    uint64_t sink = 0;
    auto context = std::make_shared<LiveCallbackContext>();
    context->callback = &onFrame;
    context->userData = &sink;
    context->backend = &backend;
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    size_t n = 0;
    long long allocations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        MorvikInterface::liveVideoCallback(1, &list[n++ % list.size()], id);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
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
