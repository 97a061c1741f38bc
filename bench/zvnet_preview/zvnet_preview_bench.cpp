// A live preview of 1080p-sized frames (a key frame of 150 KB every 25 frames, 30 KB
// frames between) sent as media packs by a thread on loopback, as fast as the receiver
// takes them. BM_BareReceive is the floor: RecvPackedMsg and FrameAssembler alone on
// the same sender. BM_PreviewSubscribers runs the preview task's worker with 1, 4 and
// 16 subscribers that only count. Counters: frames/s, allocations per frame between
// the 100th frame and the last hundred, and the rate as a share of the bare loop's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "bench/common/alloc_counter.h"
#include "net/frame_assembler.h"
#include "net/media_socket.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/preview_task.h"

namespace {

using benchtools::g_allocations;

// A multiple of kGop, since the sender sends whole groups: 3000 / 25 = 120 sends. Meter's marks
// are at frames 100 and 2900.
constexpr int kFrames = 3000;
constexpr size_t kKeyPayload = 150000;
constexpr size_t kPayload = 30000;
constexpr int kGop = 25;

// The packs of one group of pictures, made before the run.
std::vector<uint8_t> make_gop() {
    std::vector<uint8_t> out;
    for (int i = 0; i < kGop; ++i) {
        const size_t payload = i == 0 ? kKeyPayload : kPayload;
        // A 40-byte head, then a payload filled with the frame's index in the group; the head's
        // fields not set below keep that fill byte too.
        std::vector<uint8_t> f(40 + payload, uint8_t(i));
        std::memcpy(f.data(), "ZVFm", 4);
        f[4] = i == 0 ? 'I' : 'P';
        f[5] = 1;
        zvnet::wr32(f.data() + 8, uint32_t(i + 1));
        zvnet::wr32(f.data() + 12, uint32_t(payload));
        zvnet::wr16(f.data() + 32, 1920);
        zvnet::wr16(f.data() + 34, 1080);
        // Rounds up: 30040 bytes make 22 packs, 21 full ones and a last one of 640 bytes.
        const size_t packs = (f.size() + 1399) / 1400;
        for (size_t p = 0; p < packs; ++p) {
            const size_t n = std::min<size_t>(1400, f.size() - p * 1400);
            zvnet::MediaPackHead h;
            h.pack_num = uint16_t(packs);
            h.frame_no = uint32_t(i + 1);
            h.pack_no = uint16_t(p);
            h.pack_size = uint16_t(n);
            uint8_t head[zvnet::kPackHeadLen];
            h.Write(head);
            out.insert(out.end(), head, head + sizeof head);
            out.insert(out.end(), f.begin() + long(p * 1400), f.begin() + long(p * 1400 + n));
        }
    }
    return out;
}

// Accepts one link, answers its request and sends kFrames frames.
struct Sender {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;

    Sender() {
        // Made by the first Sender before its thread starts and before the caller takes its start
        // time; later ones reuse it. Being static, it is read in the thread without a capture.
        static const std::vector<uint8_t> gop = make_gop();
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t l = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &l);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            uint8_t head[16];
            if (::recv(fd, head, 16, MSG_WAITALL) == 16) {
                // The request's payload is read to the end before the reply, so none of it is left
                // in the socket. A length of 0 needs its own test, as a recv of no bytes returns
                // 0.
                std::vector<uint8_t> payload(zvnet::rd32(head + 8));
                if (payload.empty() || ::recv(fd, payload.data(), payload.size(), MSG_WAITALL) > 0) {
                    zvnet::wr32(head + 8, 0); // the reply: same main, sub and sequence, result 0
                    ::send(fd, head, 16, MSG_NOSIGNAL);
                    // Each send is one whole group and blocks while the receiver is behind. A
                    // short count means the link is gone and ends the stream.
                    for (int sent = 0; sent < kFrames; sent += kGop)
                        if (::send(fd, gop.data(), gop.size(), MSG_NOSIGNAL) != ssize_t(gop.size()))
                            break;
                }
            }
            ::shutdown(fd, SHUT_WR);
            char c;
            // Waits for the client to close, so the stream's tail is not lost to an early close.
            while (::recv(fd, &c, 1, 0) > 0) {
            }
            ::close(fd);
        });
    }
    // Shutdown frees a thread that is still in accept, as when the client never connected. Join
    // returns only once an accepted link was closed by the client, and the listener is closed
    // after that.
    ~Sender() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
};

// Counts frames between the 100th and the last hundred, with the allocations made meanwhile.
struct Meter {
    std::atomic<int> frames{0};
    long long alloc_start = 0, alloc_end = 0;
    // fetch_add gives the count before this frame, so n starts at 1 and each mark is met by
    // exactly one call. The first hundred frames are left out so that buffers made or grown at the
    // start don't count.
    void frame() {
        const int n = frames.fetch_add(1) + 1;
        if (n == 100)
            alloc_start = g_allocations.load();
        else if (n == kFrames - 100)
            alloc_end = g_allocations.load();
    }
    // Over 2800 frames: 5600 allocations between the marks give 2. It needs frame 2900 to have
    // been counted, since alloc_end is 0 until then.
    double allocations_per_frame() const { return double(alloc_end - alloc_start) / double(kFrames - 200); }
};

// Frames per second of the bare loop, the divisor of share_of_bare; 0 as long as BM_BareReceive
// has not finished.
double g_bare_rate = 0;

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

void BM_BareReceive(benchmark::State &state) {
    double frames = 0, allocs = 0, seconds = 0;
    for (auto _ : state) {
        // Declared first and so destroyed last: its destructor waits for the link to close, which
        // the socket object below must have done by then.
        Sender sender;
        const auto t0 = steady::now();
        Meter meter;
        zvnet::ZVSyncSocketWrapper s(nullptr, "bench");
        // The receive buffer is sized between creating the socket and connecting, in time for the
        // window scale agreed in the TCP handshake.
        if (!s.Socket("127.0.0.1", sender.port, "bench", 1) || !s.SetRecvBufSize(0x40000) ||
            !s.Connect_(2000)) {
            state.SkipWithError("connect");
            return;
        }
        zvnet::MediaMsgHead h;
        h.main = 71;
        h.seq = 1;
        uint8_t head[16];
        h.Write(head);
        auto reply = std::make_unique<zvnet::MediaMsgBuffer>();
        if (!s.Request(head, nullptr, *reply)) {
            state.SkipWithError("request");
            return;
        }
        // This record, like the reply and the assembler, is made once before the loop, so its own
        // allocation falls before the counted window.
        auto pack = std::make_unique<zvnet::MediaPackRecord>();
        zvnet::FrameAssembler a;
        // Runs until a receive fails, which the sender's shutdown after its last group brings
        // about. A frame is counted only when AddPacket returns 1; other results just fetch the
        // next pack.
        while (s.RecvPackedMsg(*pack))
            if (a.AddPacket(*pack) == 1) {
                benchmark::DoNotOptimize(a.frame()[40]);
                meter.frame();
            }
        seconds += seconds_since(t0);
        frames += meter.frames.load();
        allocs += meter.allocations_per_frame();
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Each iteration adds its own per-frame average, so dividing by the iterations gives their
    // mean.
    state.counters["allocs/frame"] = allocs / double(state.iterations());
    g_bare_rate = frames / seconds;
}

// Only the first subscriber has a meter, so a frame counts once however many subscribers get it;
// the others touch the frame and return.
struct Subscriber {
    Meter *meter;
    static int on_frame(const uint8_t *f, int, void *user) {
        benchmark::DoNotOptimize(f[40]);
        auto *s = static_cast<Subscriber *>(user);
        if (s->meter)
            s->meter->frame();
        return 1;
    }
};

void BM_PreviewSubscribers(benchmark::State &state) {
    const int n = int(state.range(0));
    double frames = 0, allocs = 0, seconds = 0;
    for (auto _ : state) {
        Sender sender;
        const auto t0 = steady::now();
        Meter meter;
        auto conn = zvnet::make_connection();
        zvnet::conn_desc d;
        d.ip = "127.0.0.1";
        d.port = sender.port;
        d.protocol = "media";
        d.log_dev = "[bench]";
        // Sized once and never grown, because user_data holds the addresses of its elements and a
        // reallocation would move them.
        std::vector<Subscriber> subs(static_cast<size_t>(n));
        std::vector<ZVNetPreviewSubscriber *> handles;
        for (int i = 0; i < n; ++i) {
            subs[size_t(i)].meter = i == 0 ? &meter : nullptr;
            ZVNetPreviewParamV1 p{};
            p.base.frame_cb = &Subscriber::on_frame;
            p.base.user_data = &subs[size_t(i)];
            handles.push_back(ZVNetPreviewTask::Subscribe(conn, p));
        }
        conn->SetLoginState(1, d); // every subscriber is there when the stream opens
        // The last frame waits for a next head that never comes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits for 2999 frames, looking every 200 microseconds. After 30 s it goes on with what
        // has come, and the shortfall shows as a lower frames/s.
        while (meter.frames.load() < kFrames - 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        seconds += seconds_since(t0);
        frames += meter.frames.load();
        allocs += meter.allocations_per_frame();
        state.PauseTiming();
        // Every handle is given up while subs and meter still exist, since the callbacks point
        // into both. The benchmark's clock is paused meanwhile, and seconds was taken before.
        for (auto *h : handles)
            ZVNetPreviewTask::Unsubscribe(conn.get(), h);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = allocs / double(state.iterations());
    // The rate of the stream as one subscriber sees it, not of all deliveries: with 16 subscribers
    // a share of 0.9 still means 0.9 of the bare loop's frames per second.
    if (g_bare_rate > 0)
        state.counters["share_of_bare"] = frames / seconds / g_bare_rate;
}

} // namespace

// Registered ahead of the subscribers' runs, which divide by the rate it leaves behind.
BENCHMARK(BM_BareReceive)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewSubscribers)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
