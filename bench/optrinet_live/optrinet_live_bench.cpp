// 1080p H.264 (ffmpeg's test picture) from the fake device on loopback, cut into its
// frames behind the frame header and sent in blocks of 1 to 4096 bytes: MB/s of the
// stream reaching the V2 frame callback of a live play, beside a bare socket reader
// that claims the same stream from the same device in the same run. Counters:
// bare_MB/s, v2_MB/s and v2_percent (the target is at least 80). Rates are taken from
// the first to the last byte (bare) or frame (V2), so the device's own preparation of
// the stream is not counted; the Python device sets the pace of both, so the rates show
// that the road keeps up, and its cost shows in the CPU: bare_cpu_us_per_MB and
// v2_cpu_us_per_MB, this process's CPU over each stream (connection to close), and
// v2_cpu_over_bare, their ratio less one. allocs_per_frame: the process's allocations
// (bench/common/alloc_counter.h) from the first to the last V2 frame, per frame; the
// target is 0, as OptrinetFrameInfo points into the parser's buffer.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "py_peer.h"
#include "streams/real_play.h"

#include "../common/live_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 250;

std::string Temp(const std::string &name) {
    return "/tmp/optrinet_live_bench_" + std::to_string(getpid()) + name;
}

// The device and one logged-in session, made once for the run.
struct Rig {
    optrinettest::PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
    std::string clip = Temp(".h264"), sent = Temp(".sent");
    bool ready = false;
    Rig() {
        setenv("OPTRINET_TEST_DIR", OPTRINET_BENCH_TEST_DIR, 0);
        if (!device.ok() ||
            std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -vf "
                         "noise=alls=20:allf=t+u -frames:v " +
                         std::to_string(kFrames) +
                         " -c:v libx264 -preset ultrafast -b:v 20M -g 25 -bf 0 -f h264 '" + clip + "'")
                            .c_str()) != 0)
            return;
        OptrinetSettings().Reset();
        if (Optrinet_Init(nullptr, nullptr, 0) != 1)
            return;
        device.Cmd("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Cmd("password " + optrinettest::Hex("pw"));
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        ready = handle != 0;
    }
    ~Rig() {
        if (handle)
            Optrinet_Logout(handle);
        Optrinet_Cleanup();
        std::remove(clip.c_str());
        std::remove(sent.c_str());
    }
    // The device sends the clip on the newest claim of 1413: frames, bytes, blocks.
    bool Stream(int seed, uint64_t *onWire) {
        const std::vector<std::string> w = optrinettest::Words(
            device.Cmd("stream 1413 1412 1 " + clip + " " + std::to_string(seed) + " " + sent, 60000));
        if (w.size() != 4 || w[0] != "OK")
            return false;
        *onWire = std::stoull(w[2]) + 20 * std::stoull(w[3]); // each block behind its 20-byte header
        return true;
    }
};

Rig &TheRig() {
    static Rig rig;
    return rig;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A plain connection that claims the stream as a sub-connection does, and reads all.
double BareSeconds(Rig &rig, int seed, uint64_t *bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(rig.device.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    uint8_t claim[20] = {0xFF};
    claim[14] = 1413 & 0xFF;
    claim[15] = 1413 >> 8;
    std::vector<char> buffer(1 << 20);
    uint32_t replyLength = 0;
    if (send(fd, claim, sizeof claim, 0) != 20 || recv(fd, buffer.data(), 20, MSG_WAITALL) != 20) {
        close(fd);
        return -1;
    }
    std::memcpy(&replyLength, buffer.data() + 16, 4);
    if (replyLength &&
        recv(fd, buffer.data(), std::min<size_t>(replyLength, buffer.size()), MSG_WAITALL) <= 0) {
        close(fd);
        return -1;
    }
    std::atomic<uint64_t> expected{0};
    std::atomic<bool> failed{false};
    std::thread command([&] {
        uint64_t n = 0;
        if (rig.Stream(seed, &n))
            expected = n;
        else
            failed = true;
    });
    uint64_t got = 0;
    Clock::time_point first{}, last{};
    // The total is known once the device's command has answered: until then a quiet
    // socket is polled, not waited on.
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (!failed && (expected == 0 || got < expected) && Clock::now() < giveUp) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (got == 0)
            first = Clock::now();
        got += uint64_t(n);
        last = Clock::now();
    }
    command.join();
    close(fd);
    *bytes = got;
    return got && got == expected ? std::chrono::duration<double>(last - first).count() : -1;
}

struct FrameCount {
    std::mutex lock;
    std::condition_variable done;
    int frames = 0;
    uint64_t bytes = 0;
    Clock::time_point first{}, last{};
    long long allocationsAtFirst = 0, allocationsAtLast = 0;
    static int32_t OnFrame(int64_t, const void *frame, void *user) {
        auto *c = static_cast<FrameCount *>(user);
        const auto *f = static_cast<const OptrinetFrameInfo *>(frame);
        benchmark::DoNotOptimize(f->data[f->length - 1]);
        const Clock::time_point now = Clock::now();
        const long long allocations = livebench::g_allocations.load(std::memory_order_relaxed);
        std::lock_guard<std::mutex> l(c->lock);
        if (c->frames++ == 0)
            c->first = now, c->allocationsAtFirst = allocations;
        c->last = now, c->allocationsAtLast = allocations;
        c->bytes += f->length;
        if (c->frames == kFrames)
            c->done.notify_all();
        return 0;
    }
};

double V2Seconds(Rig &rig, int seed, uint64_t *onWire, long long *allocations) {
    const int32_t info[4] = {1, 0, 0, 0};
    const OptrinetHandle play = Optrinet_RealPlay(rig.handle, info);
    if (play <= 0)
        return -1;
    FrameCount count;
    Optrinet_SetRealDataCallBack_V2(play, &FrameCount::OnFrame, &count);
    const bool streamed = rig.Stream(seed, onWire);
    bool all = false;
    {
        std::unique_lock<std::mutex> l(count.lock);
        all = streamed &&
              count.done.wait_for(l, std::chrono::seconds(60), [&] { return count.frames >= kFrames; });
    }
    Optrinet_StopRealPlay(play);
    *allocations = count.allocationsAtLast - count.allocationsAtFirst;
    return all ? std::chrono::duration<double>(count.last - count.first).count() : -1;
}

void BM_LiveV2BesideBareReader(benchmark::State &state) {
    Rig &rig = TheRig();
    if (!rig.ready) {
        state.SkipWithError("device, clip or login not ready");
        return;
    }
    double bareTime = 0, v2Time = 0, bareCpu = 0, v2Cpu = 0;
    uint64_t bareBytes = 0, v2Bytes = 0;
    long long allocations = 0;
    int seed = 1;
    for (auto _ : state) {
        uint64_t b = 0, v = 0;
        long long a = 0;
        const double c0 = ProcessCpuSeconds();
        const double tb = BareSeconds(rig, seed, &b);
        const double c1 = ProcessCpuSeconds();
        const double tv = V2Seconds(rig, seed, &v, &a);
        bareCpu += c1 - c0;
        v2Cpu += ProcessCpuSeconds() - c1;
        ++seed;
        if (tb <= 0 || tv <= 0) {
            state.SkipWithError("a stream was lost or short");
            return;
        }
        bareTime += tb, bareBytes += b;
        v2Time += tv, v2Bytes += v, allocations += a;
    }
    const double bare = double(bareBytes) / 1e6 / bareTime, v2 = double(v2Bytes) / 1e6 / v2Time;
    state.counters["bare_MB/s"] = bare;
    state.counters["v2_MB/s"] = v2;
    state.counters["v2_percent"] = 100.0 * v2 / bare;
    const double bareCpuPerMB = bareCpu * 1e6 / (double(bareBytes) / 1e6);
    const double v2CpuPerMB = v2Cpu * 1e6 / (double(v2Bytes) / 1e6);
    state.counters["bare_cpu_us_per_MB"] = bareCpuPerMB;
    state.counters["v2_cpu_us_per_MB"] = v2CpuPerMB;
    state.counters["v2_cpu_over_bare"] = bareCpuPerMB > 0 ? v2CpuPerMB / bareCpuPerMB - 1 : 0;
    // Between the first and the last frame of each stream: kFrames - 1 frames.
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations()) / (kFrames - 1);
    state.counters["stream_MB"] = double(v2Bytes) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_LiveV2BesideBareReader)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
