// A record download by time of 200 MB: a thread on loopback plays the device's side of
// main 131 (the reply, then media packs of 1080p-sized frames, a key frame of 150 KB
// every 25 frames and 30 KB frames between, 25 a second, then the end mark) as fast as
// the receiver takes them. BM_BareCopy is the floor: the same bytes received from a
// loopback socket and written to a file as they come. BM_Download runs the download
// task's worker into an MP4 file (0) and a private record file (1). Counters: MB/s of
// frame bytes and the rate as a share of the bare copy's.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/frame_assembler.h"
#include "proto/media_msg.h"
#include "session/connection.h"
#include "tasks/download_task.h"
#include "tasks/tasks.h"

namespace {

// Frame bytes with their 40-byte heads, without pack heads. One group is 150040 + 24 * 30040 =
// 871000 bytes and only whole groups are sent, so 230 groups go out, 200.33 MB.
constexpr uint64_t kTarget = 200ull * 1000 * 1000;
constexpr size_t kKeyPayload = 150000;
constexpr size_t kPayload = 30000;
constexpr int kGop = 25;
// 40 ms a frame, so a group of 25 spans exactly one second and the whole stream 230 seconds.
constexpr uint64_t kFrameUs = 40000;
constexpr uint64_t kStartUs = 1709634030ull * 1000000; // 2024-03-05 10:20:30 UTC

// The packs of one group of pictures, and where each frame's time field lies in them.
struct Gop {
    std::vector<uint8_t> bytes;
    // One offset into bytes per frame, in frame order; the sender writes the rising times there
    // without building the packs again.
    std::vector<size_t> time_at;
    uint64_t frame_bytes = 0;
};

// Built on the first call and shared read-only afterwards; a sender that has to change times works
// on a copy.
const Gop &gop() {
    static const Gop g = [] {
        Gop out;
        for (int i = 0; i < kGop; ++i) {
            const size_t payload = i == 0 ? kKeyPayload : kPayload;
            std::vector<uint8_t> f(40 + payload, 0xAB); // no start code inside the payload
            std::memcpy(f.data(), "ZVFm", 4);
            f[4] = i == 0 ? 'I' : 'P';
            f[5] = 1;
            // Frame numbers run from 1 to 25 and start again with each group, since only the time
            // fields are changed between sends.
            zvnet::wr32(f.data() + 8, uint32_t(i + 1));
            zvnet::wr32(f.data() + 12, uint32_t(payload));
            zvnet::wr16(f.data() + 32, 1920);
            zvnet::wr16(f.data() + 34, 1080);
            f[36] = 25;
            static const uint8_t nal[] = {0, 0, 0, 1, 0x65, 0x88};
            std::memcpy(f.data() + 40, nal, sizeof nal);
            out.frame_bytes += f.size();
            // Rounds up: a key frame of 150040 bytes makes 108 packs, 107 full ones and a last one
            // of 240 bytes.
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
                // The time field is 16 bytes into the frame and so always in its first pack. The
                // offset is taken before the pack is appended, when bytes.size() is still where
                // its head will start.
                if (p == 0)
                    out.time_at.push_back(out.bytes.size() + sizeof head + 16);
                out.bytes.insert(out.bytes.end(), head, head + sizeof head);
                out.bytes.insert(out.bytes.end(), f.begin() + long(p * 1400), f.begin() + long(p * 1400 + n));
            }
        }
        return out;
    }();
    return g;
}

// Accepts one link; with a request it answers it first. Then groups of pictures with
// rising times until 200 MB of frames went out, and the end mark.
struct Sender {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
    uint64_t sent = 0;

    // The socket is bound and listening before the constructor returns, so a client may connect at
    // once, even before the thread reaches accept. Port 0 lets the kernel choose, and getsockname
    // reads the choice back.
    explicit Sender(bool request) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t l = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &l);
        port = ntohs(a.sin_port);
        thread = std::thread([this, request] { run(request); });
    }
    void run(bool request) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        bool ok = true;
        if (request) {
            uint8_t head[16];
            ok = ::recv(fd, head, 16, MSG_WAITALL) == 16;
            // The payload length is at offset 8 of the head. It is read only after a full head
            // came; an empty payload skips the second recv, which would return 0 and look like a
            // closed link.
            std::vector<uint8_t> payload(ok ? zvnet::rd32(head + 8) : 0);
            ok = ok && (payload.empty() || ::recv(fd, payload.data(), payload.size(), MSG_WAITALL) > 0);
            zvnet::wr32(head + 8, 0); // same main, sub and sequence, result 0
            ok = ok && ::send(fd, head, 16, MSG_NOSIGNAL) == 16;
        }
        std::vector<uint8_t> g = gop().bytes;
        uint64_t t = kStartUs;
        while (ok && sent < kTarget) {
            for (size_t at : gop().time_at) {
                // Low byte first, eight bytes: a time of 0x0102 is stored as 02 01 and six zeros.
                for (int i = 0; i < 8; ++i)
                    g[at + size_t(i)] = uint8_t(t >> (8 * i));
                t += kFrameUs;
            }
            // The blocking send holds the thread until the receiver makes room, which sets the
            // pace. MSG_NOSIGNAL turns a closed peer into an error return in place of SIGPIPE, and
            // a short count ends the loop.
            ok = ::send(fd, g.data(), g.size(), MSG_NOSIGNAL) == ssize_t(g.size());
            sent += gop().frame_bytes;
        }
        const uint8_t end_mark[12] = {0, 3, 1, 0};
        if (ok)
            ::send(fd, end_mark, sizeof end_mark, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char c;
        // Keeps the link open until the client closes its side, so the tail of the stream is not
        // cut off by an early close.
        while (::recv(fd, &c, 1, 0) > 0) {
        }
        ::close(fd);
    }
    // The shutdown wakes a thread still waiting in accept. The join also waits for the client to
    // close its link, so that has to happen before a Sender is destroyed. The listener is closed
    // last, when the thread no longer uses it.
    ~Sender() {
        ::shutdown(listener, SHUT_RDWR);
        thread.join();
        ::close(listener);
    }
};

using steady = std::chrono::steady_clock;
double seconds_since(steady::time_point t) {
    return std::chrono::duration<double>(steady::now() - t).count();
}

// Uses TMPDIR when it is set and not empty, else /tmp; the process id keeps parallel runs apart,
// as in /tmp/zvnet_download_bench_1234.mp4.
std::string temp_file(const char *ext) {
    const char *d = std::getenv("TMPDIR");
    return std::string(d && *d ? d : "/tmp") + "/zvnet_download_bench_" + std::to_string(::getpid()) + "." +
           ext;
}

// Bytes per second from BM_BareCopy. It stays 0 if that did not run, and share_of_bare is then not
// printed.
double g_bare_rate = 0;

void BM_BareCopy(benchmark::State &state) {
    double bytes = 0, seconds = 0;
    std::vector<uint8_t> buf(1 << 20);
    const std::string path = temp_file("raw");
    for (auto _ : state) {
        Sender sender(false);
        const auto t0 = steady::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, because TCP agrees its window scale in the handshake.
        const int rcv = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(sender.port);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            state.SkipWithError("connect");
            return;
        }
        FILE *out = std::fopen(path.c_str(), "wb");
        uint64_t got = 0;
        // Ends with 0 when the sender shuts down its side. Pack heads and the end mark are written
        // too, but the rate counts frame bytes only, as in BM_Download.
        for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0; got += uint64_t(n))
            std::fwrite(buf.data(), 1, size_t(n), out);
        // Inside the timed span, so the bytes still in stdio's buffer are paid for as well.
        std::fclose(out);
        ::close(fd);
        seconds += seconds_since(t0);
        bytes += double(sender.sent);
        std::remove(path.c_str());
    }
    state.counters["MB/s"] = bytes / seconds / 1e6;
    g_bare_rate = bytes / seconds;
}

// Passes the end of a download from the callback to the waiting benchmark. Only 290 and 294 end
// the wait, other codes are dropped, and 0 means no end yet.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    int code = 0;
    static void cb(int code, int, int, void *u) {
        auto *d = static_cast<Done *>(u);
        if (code != 290 && code != 294)
            return;
        std::lock_guard<std::mutex> l(d->m);
        d->code = code;
        d->cv.notify_all();
    }
};

void BM_Download(benchmark::State &state) {
    // The file's extension is all that differs between the two arguments.
    const std::string path = temp_file(state.range(0) == 0 ? "mp4" : "bin");
    zvnet::install_download_task();
    double bytes = 0, seconds = 0;
    for (auto _ : state) {
        Sender sender(true);
        auto conn = zvnet::make_connection();
        zvnet::conn_desc d;
        d.ip = "127.0.0.1";
        d.port = sender.port;
        d.protocol = "media";
        d.log_dev = "[bench]";
        // No login runs here: the connection is given state 1 and the sender's address directly,
        // so the time holds the download alone.
        conn->SetLoginState(1, d);
        Done done;
        ZVNetDownloadByTimeParam p{};
        // Begins at the clock time of the first frame, 10:20:30, and ends years after the last, so
        // the whole stream lies in the asked span.
        p.begin = {2024, 3, 5, 10, 20, 30, 0};
        p.end = {2037, 1, 1, 0, 0, 0, 0};
        std::snprintf(p.file_name, sizeof p.file_name, "%s", path.c_str());
        p.value1 = 1;
        p.progress_cb = &Done::cb;
        p.user_data = &done;
        const auto t0 = steady::now();
        auto task = std::make_shared<ZVNetDownloadTask>(conn);
        if (!task->StartByTime(&p)) {
            state.SkipWithError("start");
            return;
        }
        {
            std::unique_lock<std::mutex> l(done.m);
            // After 120 s without an end the code is still 0, which the test below reports like
            // any code other than 290.
            done.cv.wait_for(l, std::chrono::seconds(120), [&] { return done.code != 0; });
        }
        seconds += seconds_since(t0);
        bytes += double(sender.sent);
        if (done.code != 290)
            state.SkipWithError("the download did not end with 290");
        state.PauseTiming();
        // The callback writes to done and the sender's thread waits for the link to close, so the
        // task is stopped and released before either goes out of scope. The pause keeps this out
        // of the benchmark's own time.
        task->Stop();
        task.reset();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.counters["MB/s"] = bytes / seconds / 1e6;
    if (g_bare_rate > 0)
        state.counters["share_of_bare"] = bytes / seconds / g_bare_rate;
}

} // namespace

// Benchmarks run in the order they are registered, so the floor comes first and its rate is ready
// for BM_Download.
BENCHMARK(BM_BareCopy)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
