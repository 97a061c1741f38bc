// The media socket's synchronous receive of 1080p-sized frames from the fake device on
// loopback, on this thread: sealed (AES-256-GCM open) and the same frames in clear, and
// media packs through the frame assembler. Counters: MB/s, and the receiving thread's CPU
// per byte (the fake device is Python: the wall-clock rate is partly its own).
// Against: a bare in-process OpenSSL AES-256-GCM open of a frame's size
// (bench/common/bare_gcm.h): printed at the end, sealed_efficiency = (clear cost + bare
// open cost) / sealed cost per byte (1 when sealing costs nothing beyond the cipher).
// The scramble codec beside memcpy of the same bytes. openssl speed's AES-256-GCM rate is
// printed beside them, in no ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bare_gcm.h"
#include "bench/common/openssl_speed.h"
#include "net/frame_assembler.h"
#include "net/media_socket.h"
#include "net_fake_device.h"
#include "proto/media_cipher.h"
#include "proto/scramble.h"
#include "srp6/login_block.h"

#include <time.h>

using namespace zvnet;

namespace {

constexpr uint32_t kFramePayload = 262144; // a 1080p H.264 key frame, roughly
constexpr int kFrames = 3000;
// Room for a few frames in flight, as a live stream wants.
constexpr int kRecvBuf = 4 << 20;

struct Conn : media_login_source {
    media_login_info info{"admin", "secret", 4};
    bool read_media_login(media_login_info &out) const override {
        out = info;
        return true;
    }
};

std::vector<uint8_t> Head(uint16_t main, uint32_t size) {
    std::vector<uint8_t> b(16);
    MediaMsgHead h;
    h.main = main;
    h.size = size;
    h.seq = 1;
    h.Write(b.data());
    return b;
}

std::vector<uint8_t> U32s(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out(v.size() * 4);
    size_t i = 0;
    for (uint32_t x : v)
        wr32(out.data() + 4 * i++, x);
    return out;
}

// CPU nanoseconds per byte of this thread's receive, sealed (1) and clear (0).
double g_recv_ns[2] = {0, 0};

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Throughput in decimal MB/s, the unit openssl speed prints.
void SetRate(benchmark::State &state, size_t bytes) {
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// A logged-in task link to a fake device sealing with AES-256-GCM.
struct Device {
    Conn conn;
    std::unique_ptr<zvtest::FakeDevice> dev;
    std::unique_ptr<ZVSyncSocketWrapper> w;
    std::unique_ptr<MediaMsgBuffer> reply = std::make_unique<MediaMsgBuffer>();
    bool Open(int srp) {
        dev = std::make_unique<zvtest::FakeDevice>(
            std::vector<std::string>{"--srp", std::to_string(srp), "--wire", "0"});
        if (!dev->ok())
            return false;
        conn.info.protect_mode = srp;
        w = std::make_unique<ZVSyncSocketWrapper>(srp ? &conn : nullptr, "bench");
        if (!w->Socket("127.0.0.1", dev->port(), "127.0.0.1", 1) || !w->Connect_(3000) ||
            !w->SetRecvTimeout(10000) || !w->SetRecvBufSize(kRecvBuf))
            return false;
        if (!srp) {
            const std::string block = BuildLoginBlock(0, 0, 0, "admin", "secret", false);
            const auto *p = reinterpret_cast<const uint8_t *>(block.data());
            return w->Request(p, p + 16, *reply) && reply->header().ack == 0;
        }
        auto h = Head(1200, 0);
        return w->Request(h.data(), nullptr, *reply) && reply->header().ack == 0;
    }
};

// range(0): 1 = encrypted frames, 0 = the same frames in clear (receive cost alone).
void BM_SealedRecvGcm(benchmark::State &state) {
    Device d;
    if (!d.Open(4)) {
        state.SkipWithError("fake device");
        return;
    }
    auto h = Head(1302, 20);
    auto args = U32s({uint32_t(state.max_iterations), kFramePayload, uint32_t(state.range(0)), 0, 8});
    if (!d.w->Request(h.data(), args.data(), *d.reply)) {
        state.SkipWithError("request");
        return;
    }
    FrameAssembler a;
    size_t bytes = 0;
    const double cpu0 = ThreadCpu();
    for (auto _ : state) {
        uint32_t len = 0;
        if (!d.w->RecvFrame(a, nullptr, &len)) {
            state.SkipWithError("frame");
            break;
        }
        bytes += a.frame_length();
    }
    const double ns = bytes ? (ThreadCpu() - cpu0) * 1e9 / double(bytes) : 0;
    g_recv_ns[state.range(0) ? 1 : 0] = ns;
    state.counters["cpu_ns_per_byte"] = ns;
    SetRate(state, bytes);
}
BENCHMARK(BM_SealedRecvGcm)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_PackRecvReassembly(benchmark::State &state) {
    Device d;
    if (!d.Open(0)) {
        state.SkipWithError("fake device");
        return;
    }
    auto h = Head(1301, 16);
    auto args = U32s({uint32_t(state.max_iterations), kFramePayload, 0, 8});
    if (!d.w->Request(h.data(), args.data(), *d.reply)) {
        state.SkipWithError("request");
        return;
    }
    FrameAssembler a;
    auto pack = std::make_unique<MediaPackRecord>();
    size_t bytes = 0;
    for (auto _ : state) {
        int done = 0;
        while (!done) {
            if (!d.w->RecvPackedMsg(*pack)) {
                state.SkipWithError("pack");
                return;
            }
            done = a.AddPacket(*pack);
        }
        bytes += a.frame_length();
    }
    SetRate(state, bytes);
}
BENCHMARK(BM_PackRecvReassembly)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ScrambleEncode(benchmark::State &state) {
    std::vector<uint8_t> v(size_t(state.range(0)), 0x5A);
    for (auto _ : state) {
        MediaScrambleEncode(v.data(), v.size());
        benchmark::ClobberMemory();
    }
    SetRate(state, size_t(state.iterations()) * size_t(state.range(0)));
}
BENCHMARK(BM_ScrambleEncode)->Arg(1400)->Arg(65536)->Arg(1 << 20);

void BM_ScrambleDecode(benchmark::State &state) {
    std::vector<uint8_t> v(size_t(state.range(0)), 0x5A);
    for (auto _ : state) {
        MediaScrambleDecode(v.data(), v.size());
        benchmark::ClobberMemory();
    }
    SetRate(state, size_t(state.iterations()) * size_t(state.range(0)));
}
BENCHMARK(BM_ScrambleDecode)->Arg(1400)->Arg(65536)->Arg(1 << 20);

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(state.range(0)), 1), b(size_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    SetRate(state, size_t(state.iterations()) * size_t(state.range(0)));
}
BENCHMARK(BM_Memcpy)->Arg(1400)->Arg(65536)->Arg(1 << 20);

} // namespace

int main(int argc, char **argv) {
    setenv("ZVNET_TEST_DIR", ZVNET_BENCH_TEST_DIR, 0);
    setenv("VELMORAN_PYTHON", ZVNET_BENCH_PYTHON, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("openssl speed -evp aes-256-gcm (16 KiB)", benchtools::OpensslGcmSpeed());
    const double open_before = benchtools::bareGcmOpenNsPerByte(kFramePayload);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double open = (open_before + benchtools::bareGcmOpenNsPerByte(kFramePayload)) / 2;
    std::printf("bare AES-256-GCM open: %.3f ns per byte\n", open);
    if (g_recv_ns[1] > 0 && g_recv_ns[0] > 0)
        std::printf("sealed_efficiency (clear + bare open) / sealed: %.3f (target >= 0.90)\n",
                    (g_recv_ns[0] + open) / g_recv_ns[1]);
    return 0;
}
