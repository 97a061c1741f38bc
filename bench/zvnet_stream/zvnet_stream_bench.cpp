// A live stream client receiving 1080p-sized frames from a sender thread on loopback:
// the sender seals its frames before the run and only writes during it, so the figure
// is the client's receive, open and delivery rate; openssl speed's AES-256-GCM rate on
// 16 KiB blocks is printed beside it, and each run's rate over it as x_openssl. openssl
// speed runs again after each run and the ratio is over the mean of that reading and the
// one before the run (the last run's, or the start's; openssl_mbps): on a virtual machine
// its rate moved by a third between runs a minute apart while the receive's own time did
// not, so one reading at the start made the ratio the machine's noise.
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
#include "proto/media_cipher.h"
#include "stream/client_wrapper.h"
#include "bench/common/bracketed_reading.h"
#include "bench/common/openssl_speed.h"

namespace {

constexpr uint32_t kFramePayload = 262144; // a 1080p H.264 key frame, roughly
constexpr int kFrames = 3000;
const uint8_t kKey[32] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                          0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                          0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
// openssl speed's readings, in MB/s (0 when it gave none).
benchtools::BracketedReading g_openssl_mbps;
constexpr char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// One message: 16-byte head, JSON head, sealed JSON body, media sealed whole or clear.
std::vector<uint8_t> message(const std::string &head, const std::string &body, const std::vector<uint8_t> &media,
                             bool seal_media) {
    std::vector<uint8_t> out(16 + head.size() + body.size() + 28 + media.size() + 28);
    std::memcpy(out.data(), "MPTg", 4);
    uint8_t *h = out.data() + 16;
    std::memcpy(h, head.data(), head.size());
    uint8_t *b = h + head.size();
    std::memcpy(b, body.data(), body.size());
    const size_t bs = zvnet::Aes256GcmEncrypt(kKey, 32, b, body.size(), b, body.size() + 28, {{h, head.size()}});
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
    std::vector<uint8_t> frame;
    int count = 0;

    Sender(bool seal, int frames) : count(frames) {
        std::vector<uint8_t> media(40 + kFramePayload, 0x5A);
        std::memcpy(media.data(), "ZVFm", 4);
        media[4] = 'I';
        put32(media, 12, kFramePayload);
        const std::string len = std::to_string(seal ? media.size() + 28 : 0);
        frame = message("{\"msg_type\":8}", "{\"encrypt_length\":" + len + "}", media, seal);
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
        const auto answer10 = message("{\"msg_type\":10}", "{\"check_id\":\"c\",\"session_id\":\"s\"}", {}, false);
        const auto answer1 = message("{\"msg_type\":1}", "{\"result\":200}", {}, false);
        if (read_frame(fd) && ::send(fd, answer10.data(), answer10.size(), 0) > 0 && read_frame(fd) &&
            ::send(fd, answer1.data(), answer1.size(), 0) > 0) {
            std::thread drain([fd] {
                while (read_frame(fd)) {
                }
            });
            for (int i = 0; i < count; ++i)
                if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
                    break;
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
    // The I/O thread's CPU time at the first and the last frame, and the bytes before.
    long long total = 0;
    double cpu_first = 0, cpu_last = 0;
    long long bytes_first = 0;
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
            if (n == 1) {
                c->cpu_first = thread_cpu();
                c->bytes_first = c->bytes.load();
            } else if (n == c->total) {
                c->cpu_last = thread_cpu();
            }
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
};

// range(0): 1 = sealed frames, 0 = the same frames in clear (receive cost alone).
void BM_LiveStreamReceive(benchmark::State &state) {
    zvnet::io_context_pool::instance().start();
    Sender sender(state.range(0) != 0, int(state.max_iterations));
    Counter counter;
    counter.total = int64_t(state.max_iterations);
    const std::string doc = "{\"ip\":\"127.0.0.1\",\"media port\":" + std::to_string(sender.port) +
                            ",\"id\":\"bench\",\"key\":\"" + kKeyHex + "\",\"channel\":0,\"auto connect\":false}";
    zv::zv_live_client_wrapper w;
    zv::stream_start_info info;
    info.document = doc.c_str();
    info.data_cb = &Counter::on_data;
    info.user = &counter;
    if (w.start_stream(info) != 0) {
        state.SkipWithError("start");
        return;
    }
    long long expected = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++expected;
        if ((expected % kWaitBatch == 0 || expected == int64_t(state.max_iterations)) &&
            !counter.wait_for_frames(expected)) {
            state.SkipWithError("frame");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    w.stop("bench end");
    const double openssl_mbps = g_openssl_mbps.around(benchtools::OpensslGcmMbps());
    state.counters["openssl_mbps"] = openssl_mbps;
    if (openssl_mbps > 0 && seconds > 0)
        state.counters["x_openssl"] = double(counter.bytes.load()) / 1e6 / seconds / openssl_mbps;
    // openssl speed divides by its CPU time: the same ratio over the I/O thread's CPU
    // time holds up on a loaded machine, where the wall-clock one does not.
    const double cpu = counter.cpu_last - counter.cpu_first;
    if (openssl_mbps > 0 && cpu > 0)
        state.counters["x_openssl_cpu"] =
            double(counter.bytes.load() - counter.bytes_first) / 1e6 / cpu / openssl_mbps;
    state.SetBytesProcessed(counter.bytes.load());
    state.counters["MB/s"] =
        benchmark::Counter(double(counter.bytes.load()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveStreamReceive)->Arg(1)->Arg(0)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    g_openssl_mbps.start(benchtools::OpensslGcmMbps());
    benchmark::AddCustomContext("openssl speed -evp aes-256-gcm (16 KiB)",
                                benchtools::MbpsText(g_openssl_mbps.last()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zvnet::io_context_pool::instance().stop();
    return 0;
}
