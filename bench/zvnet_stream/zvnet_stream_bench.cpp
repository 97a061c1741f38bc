// A live stream client (zv_live_client_wrapper) receiving 1080p-sized frames from a
// sender thread on loopback that seals its frames before the run and only writes during
// it, so what is timed is the client's receive, open and delivery.
//   BM_SealedEfficiency  clear and sealed frames interleaved in one stream: the client's
//                        I/O thread's CPU per byte for each kind (its thread clock read at
//                        each frame's delivery), and an in-process OpenSSL AES-256-GCM open
//                        of the same size in a bare loop. sealed_efficiency = (clear cost +
//                        bare open cost) / sealed cost, per byte (target at least 0.90): 1
//                        when sealing costs the client nothing beyond the cipher itself.
//   BM_LiveStreamReceive all sealed (1) or all clear (0): MB/s of frame bytes, and the I/O
//                        thread's CPU per byte.
// openssl speed's AES-256-GCM rate on 16 KiB blocks is printed beside them (its CPU rate,
// a reading of the machine), not in any ratio.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/io_context_pool.h"
#include "bench/common/bare_gcm.h"
#include "bench/common/openssl_speed.h"
#include "proto/media_cipher.h"
#include "stream/client_wrapper.h"

namespace {

constexpr uint32_t kFramePayload = 262144; // a 1080p H.264 key frame, roughly
constexpr int kFrames = 3000;
const uint8_t kKey[32] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                          0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                          0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// One message: 16-byte head, JSON head, sealed JSON body, media sealed whole or clear.
std::vector<uint8_t> message(const std::string &head, const std::string &body,
                             const std::vector<uint8_t> &media, bool seal_media) {
    std::vector<uint8_t> out(16 + head.size() + body.size() + 28 + media.size() + 28);
    std::memcpy(out.data(), "MPTg", 4);
    uint8_t *h = out.data() + 16;
    std::memcpy(h, head.data(), head.size());
    uint8_t *b = h + head.size();
    std::memcpy(b, body.data(), body.size());
    const size_t bs =
        zvnet::Aes256GcmEncrypt(kKey, 32, b, body.size(), b, body.size() + 28, {{h, head.size()}});
    uint8_t *m = b + bs;
    size_t ms = media.size();
    std::memcpy(m, media.data(), media.size());
    if (seal_media && !media.empty())
        ms = zvnet::Aes256GcmEncrypt(kKey, 32, m, media.size(), m, media.size() + 28, {{h, head.size()}});
    put32(out, 4, uint32_t(head.size()));
    put32(out, 8, uint32_t(bs));
    put32(out, 12, uint32_t(head.size() + bs + ms));
    out.resize(16 + head.size() + bs + ms);
    return out;
}

bool read_frame(int fd) {
    uint8_t head[16];
    if (::recv(fd, head, 16, MSG_WAITALL) != 16)
        return false;
    uint32_t total;
    std::memcpy(&total, head + 12, 4);
    std::vector<uint8_t> rest(total);
    return total == 0 || ::recv(fd, rest.data(), total, MSG_WAITALL) == ssize_t(total);
}

// Accepts one client, opens its stream and writes the prepared frame `count` times.
struct Sender {
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::vector<std::vector<uint8_t>> frames; // sent in turn
    int count = 0;

    // The kinds of frame the sender sends in turn: true sealed, false clear.
    Sender(std::vector<bool> sealed, int total) : count(total) {
        std::vector<uint8_t> media(40 + kFramePayload, 0x5A);
        std::memcpy(media.data(), "ZVFm", 4);
        media[4] = 'I';
        put32(media, 12, kFramePayload);
        for (bool seal : sealed) {
            const std::string len = std::to_string(seal ? media.size() + 28 : 0);
            frames.push_back(message("{\"msg_type\":8}", "{\"encrypt_length\":" + len + "}", media, seal));
        }
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t l = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &l);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { run(); });
    }
    ~Sender() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
    void run() {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        const auto answer10 =
            message("{\"msg_type\":10}", "{\"check_id\":\"c\",\"session_id\":\"s\"}", {}, false);
        const auto answer1 = message("{\"msg_type\":1}", "{\"result\":200}", {}, false);
        if (read_frame(fd) && ::send(fd, answer10.data(), answer10.size(), 0) > 0 && read_frame(fd) &&
            ::send(fd, answer1.data(), answer1.size(), 0) > 0) {
            std::thread drain([fd] {
                while (read_frame(fd)) {
                }
            });
            for (int i = 0; i < count; ++i) {
                const auto &frame = frames[size_t(i) % frames.size()];
                if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
                    break;
            }
            ::shutdown(fd, SHUT_WR);
            drain.join();
        }
        ::close(fd);
    }
};

// The main thread waits for frames in batches: a wake-up per frame would put a futex
// call and a cross-CPU wake (a VM exit on a virtual machine) on the client's I/O
// thread for every frame, a cost of this harness and not of the client.
constexpr long long kWaitBatch = 64;

struct Counter {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<long long> frames{0};
    std::atomic<long long> bytes{0};
    std::atomic<long long> wanted{std::numeric_limits<long long>::max()};
    // Set before the stream starts: the kinds the sender sends in turn.
    std::vector<bool> sealed;
    // The I/O thread's CPU time and bytes per kind (0 clear, 1 sealed) after the warm-up:
    // each frame is charged the thread's time since the delivery before it, when both
    // came on the same thread. Written by the delivering thread only, read after the stop.
    double cpu[2] = {0, 0};
    long long charged[2] = {0, 0};
    double last_cpu = 0;
    std::thread::id last_thread;
    static double thread_cpu() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    static bool on_data(const uint8_t *f, int len, void *user) {
        auto *c = static_cast<Counter *>(user);
        long long n = c->frames.load();
        if (f && len > 0) {
            c->bytes += len;
            n = ++c->frames;
            const double now = thread_cpu();
            const auto self = std::this_thread::get_id();
            constexpr long long warm_up = 100;
            if (n > warm_up && self == c->last_thread) {
                const int kind = c->sealed[size_t(n - 1) % c->sealed.size()] ? 1 : 0;
                c->cpu[kind] += now - c->last_cpu;
                c->charged[kind] += len;
            }
            c->last_cpu = now;
            c->last_thread = self;
        }
        if (n >= c->wanted.load()) {
            std::lock_guard<std::mutex> l(c->m);
            c->cv.notify_one();
        }
        return true;
    }
    bool wait_for_frames(long long target) {
        std::unique_lock<std::mutex> l(m);
        wanted = target;
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return frames.load() >= target; });
    }
    // Nanoseconds of the I/O thread per byte of a kind; 0 when none was charged.
    double ns_per_byte(int kind) const { return charged[kind] ? cpu[kind] * 1e9 / double(charged[kind]) : 0; }
};

// The stream of frames of the kinds given, in turn, through the client; false on a failure.
bool receive(benchmark::State &state, std::vector<bool> kinds, Counter &counter, double &seconds) {
    zvnet::io_context_pool::instance().start();
    Sender sender(kinds, int(state.max_iterations));
    counter.sealed = kinds;
    const std::string doc = "{\"ip\":\"127.0.0.1\",\"media port\":" + std::to_string(sender.port) +
                            ",\"id\":\"bench\",\"key\":\"" + kKeyHex +
                            "\",\"channel\":0,\"auto connect\":false}";
    zv::zv_live_client_wrapper w;
    zv::stream_start_info info;
    info.document = doc.c_str();
    info.data_cb = &Counter::on_data;
    info.user = &counter;
    if (w.start_stream(info) != 0) {
        state.SkipWithError("start");
        return false;
    }
    long long expected = 0;
    bool ok = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++expected;
        if (ok && (expected % kWaitBatch == 0 || expected == int64_t(state.max_iterations)) &&
            !counter.wait_for_frames(expected)) {
            state.SkipWithError("frame");
            ok = false;
        }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    w.stop("bench end");
    state.SetBytesProcessed(counter.bytes.load());
    state.counters["MB/s"] =
        benchmark::Counter(double(counter.bytes.load()) / 1e6, benchmark::Counter::kIsRate);
    return ok;
}

void BM_SealedEfficiency(benchmark::State &state) {
    Counter counter;
    double seconds = 0;
    // The bare open before and after the stream, as the machine's speed drifts.
    const double open_before = benchtools::bareGcmOpenNsPerByte(40 + kFramePayload);
    if (!receive(state, {true, false}, counter, seconds))
        return;
    const double open = (open_before + benchtools::bareGcmOpenNsPerByte(40 + kFramePayload)) / 2;
    const double clear = counter.ns_per_byte(0), sealed = counter.ns_per_byte(1);
    state.counters["clear_ns_per_byte"] = clear;
    state.counters["sealed_ns_per_byte"] = sealed;
    state.counters["bare_open_ns_per_byte"] = open;
    state.counters["sealed_efficiency"] = sealed > 0 ? (clear + open) / sealed : 0;
}
BENCHMARK(BM_SealedEfficiency)->Iterations(2 * kFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);

// range(0): 1 = sealed frames, 0 = the same frames in clear (receive cost alone).
void BM_LiveStreamReceive(benchmark::State &state) {
    Counter counter;
    double seconds = 0;
    const bool sealed = state.range(0) != 0;
    if (receive(state, {sealed}, counter, seconds))
        state.counters["io_ns_per_byte"] = counter.ns_per_byte(sealed ? 1 : 0);
}
BENCHMARK(BM_LiveStreamReceive)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("openssl speed -evp aes-256-gcm (16 KiB)", benchtools::OpensslGcmSpeed());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zvnet::io_context_pool::instance().stop();
    return 0;
}
