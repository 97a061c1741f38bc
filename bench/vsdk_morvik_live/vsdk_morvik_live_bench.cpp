// The Morvik live road without the network: the access units of a 1080p H.264 clip
// that ffmpeg makes at start-up, held in memory, are handed as the library's packet
// headers to MorvikInterface::liveVideoCallback (registry lookup, live-map lock,
// frame conversion) and on to a client callback that reads every byte once; beside
// it the same packets go straight to such a callback. Both roads run in one program.
//
// Counters: ns per frame of each road, their ratio (target 1.1 or less) and the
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

namespace {

std::atomic<long long> g_allocations{0};

struct Clip {
    std::vector<std::string> units; // access units, Annex-B
    std::vector<int32_t> types;     // 1 key frame, 3 other
    bool ok = false;

    Clip() {
        char pattern[] = "/tmp/morvik_bench_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        if (!dir)
            return;
        const std::string path = std::string(dir) + "/clip.h264";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 50 "
                                    "-pix_fmt yuv420p -g 25 -c:v libx264 -preset ultrafast -bf 0 "
                                    "-x264-params aud=1 -f h264 " +
                                    path;
        if (std::system(command.c_str()) != 0)
            return;
        std::ifstream in(path, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        ::rmdir(dir);
        const std::string aud("\x00\x00\x00\x01\x09", 5);
        size_t at = data.find(aud);
        while (at != std::string::npos) {
            const size_t next = data.find(aud, at + 1);
            units.push_back(data.substr(at, next == std::string::npos ? std::string::npos : next - at));
            const bool key = units.back().find(std::string("\x00\x00\x00\x01\x65", 5)) != std::string::npos;
            types.push_back(key ? 1 : 3);
            at = next;
        }
        ok = !units.empty();
    }
};

Clip &clip() {
    static Clip c;
    return c;
}

std::vector<MORVIK_PacketInfo> packets() {
    std::vector<MORVIK_PacketInfo> out;
    const Clip &c = clip();
    for (size_t i = 0; i < c.units.size(); ++i) {
        MORVIK_PacketInfo p{};
        p.nPacketType = c.types[i];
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

// Reads every byte once, as a client that copies the frame would.
void onFrame(uint64_t, const VSDK_FrameInfo *frame, void *user) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < frame->size; ++i)
        sum += frame->data[i];
    *static_cast<uint64_t *>(user) += sum;
}

void BM_Direct(benchmark::State &state) {
    const std::vector<MORVIK_PacketInfo> list = packets();
    if (list.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    uint64_t sink = 0;
    size_t n = 0;
    for (auto _ : state) {
        const MORVIK_PacketInfo &p = list[n++ % list.size()];
        VSDK_FrameInfo frame;
        frame.data = p.pPacketBuffer;
        frame.size = p.dwPacketSize;
        onFrame(0, &frame, &sink);
    }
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
    MorvikInterface backend; // not logged in: only its live-map lock is used
    uint64_t sink = 0;
    auto context = std::make_shared<LiveCallbackContext>();
    context->callback = &onFrame;
    context->userData = &sink;
    context->backend = &backend;
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    size_t n = 0;
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        MorvikInterface::liveVideoCallback(1, &list[n++ % list.size()], id);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    CallbackContextRegistry::instance().remove(id);
    benchmark::DoNotOptimize(sink);
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Backend)->Unit(benchmark::kMicrosecond);

// Every allocation of the process goes through these. Sanitizer builds keep their
// own allocator (the counts then read 0).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELMORAN_BENCH_NO_MALLOC_HOOK
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORAN_BENCH_NO_MALLOC_HOOK
#endif
#ifndef VELMORAN_BENCH_NO_MALLOC_HOOK
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t count, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void free(void *p) {
    __libc_free(p);
}
}
#endif

BENCHMARK_MAIN();
