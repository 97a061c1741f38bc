// 64 KB frames from the Python peer on loopback: MB/s reaching the packet callback
// through TPTCPClient and CTcpCliSocket (completion port, reassembly, deal thread),
// beside a bare blocking recv loop on the same peer in the same run (with the engine's
// receive buffer size); the session's dispatch to a media channel beside the engine
// path alone; the body scrambler beside memcpy of the same bytes. The ratios of each
// over its floor are printed at the end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/counter_collector.h"
#include "core/conn/tcp_cli_socket.h"
#include "core/crypto/scrambler.h"
#include "core/session/channels.h"
#include "core/session/device_dispatch.h"
#include "core/session/dvr_device.h"
#include "recording_connection.h"

namespace {

constexpr uint32_t kFrame = 65536;
constexpr uint32_t kFramesPerStream = 4096; // 256 MB a stream

// The peer process, started once for the run.
class StreamPeer {
public:
    // Starts the Python script with pipes on its stdin and stdout and waits for it to print its
    // port. On a failure port_ stays 0, which the benchmarks test before they connect.
    StreamPeer() {
        int pin[2], pout[2];
        if (pipe(pin) != 0 || pipe(pout) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // Ends the peer even if the benchmark dies without running the destructor.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(pin[0], 0);
            dup2(pout[1], 1);
            // Were the child to keep the write end of its own stdin, it would never see end of
            // file there when the parent closes in_.
            close(pin[1]);
            close(pout[0]);
            const std::string script = std::string(OPTRINET_BENCH_DIR) + "/stream_peer.py";
            execl(OPTRINET_BENCH_PYTHON, OPTRINET_BENCH_PYTHON, script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pin[0]);
        close(pout[1]);
        in_ = pin[1];
        std::string line;
        char c;
        // One byte is read at a time up to the newline. The 10 s limit applies to each wait for a
        // byte; end of file, as when the exec failed, ends the loop at once.
        pollfd p{pout[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 && read(pout[0], &c, 1) == 1)
            line += c;
        close(pout[0]);
        // "PORT 40123" gives 40123: the number starts after the five characters of the prefix.
        if (line.rfind("PORT ", 0) == 0)
            port_ = uint16_t(std::atoi(line.c_str() + 5));
    }
    // Closes the peer's stdin, then sends SIGTERM, and waits so that no zombie is left.
    ~StreamPeer() {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    uint16_t port_ = 0;
};

// The peer starts at the first call, from whichever benchmark runs first, and lives until the
// program exits.
StreamPeer &Peer() {
    static StreamPeer peer;
    return peer;
}

// The count as four bytes, lowest first: 4096 (0x1000) becomes 00 10 00 00.
std::string CountRequest(uint32_t n) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = char(n >> (8 * i));
    return b;
}

// The counter's name must stay the one main gives its reporter, as the closing ratios are taken
// from it. kIsRate divides the megabytes (1e6 bytes) by the measured time.
void SetRate(benchmark::State &state, uint64_t bytes) {
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// range(0): 0 the kernel's own receive buffer sizing, 1 the engine's 524,288 bytes.
void BM_BareBlockingRecvLoop(benchmark::State &state) {
    if (!Peer().port()) {
        state.SkipWithError("peer did not start");
        return;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t bytes = 0;
    // Each iteration opens its own connection, so connecting and the request are within the timed
    // part, as they are in the engine's benchmark.
    for (auto _ : state) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Set before connect, because TCP settles its window scaling in the handshake.
        if (state.range(0)) {
            const int size = 524288;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Peer().port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            state.SkipWithError("connect");
            close(fd);
            break;
        }
        const std::string req = CountRequest(kFramesPerStream);
        if (send(fd, req.data(), req.size(), 0) != 4) {
            state.SkipWithError("send");
            close(fd);
            break;
        }
        // 4096 frames of 65536 bytes are 268,435,456 bytes; the loop counts bytes only and does
        // not look for frame borders.
        uint64_t want = uint64_t(kFramesPerStream) * kFrame, got = 0;
        while (got < want) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += uint64_t(n);
        }
        bytes += got;
        close(fd);
    }
    SetRate(state, bytes);
}
// Arguments, iterations and real time all become part of the benchmark's name, which main looks up
// as text; a change here needs the same change there.
BENCHMARK(BM_BareBlockingRecvLoop)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Shared by the engine's callbacks and the benchmark that waits on cv; the mutex guards both
// counts. It has to outlive the socket that was given its address.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    uint64_t bytes = 0;
    uint32_t frames = 0;
    static int OnPacket(int, int, char *frame, int length, void *user) {
        auto *c = static_cast<Counter *>(user);
        // Reads the frame's last byte so that the data is touched; length must be at least 1.
        benchmark::DoNotOptimize(frame[length - 1]);
        std::lock_guard<std::mutex> l(c->m);
        c->bytes += uint64_t(length);
        if (++c->frames == kFramesPerStream)
            c->cv.notify_all();
        return 1;
    }
    static int OnEvent(int, int, int, int, void *user) {
        auto *c = static_cast<Counter *>(user);
        std::lock_guard<std::mutex> l(c->m);
        // The largest value satisfies the waiters' "at least kFramesPerStream" but fails their
        // later test for equality, so a lost connection wakes them at once and still counts as a
        // failure.
        c->frames = ~0u; // lost: end the wait
        c->cv.notify_all();
        return 1;
    }
};

// Times whole streams through the engine, from connecting to closing. The engine is started before
// the loop and stopped after it, also when an iteration breaks out.
void BM_EngineToPacketCallback(benchmark::State &state) {
    if (!Peer().port() || StartTPEngine() != 1) {
        state.SkipWithError("peer or engine did not start");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Declared before conn so that it is destroyed after it: the socket holds its address for
        // the callbacks.
        Counter counter;
        CTcpCliSocket conn;
        conn.SetCallbacks(&Counter::OnEvent, &Counter::OnPacket, nullptr, &counter);
        if (conn.ConnectNoBind("127.0.0.1", Peer().port(), 2000) != 1) {
            state.SkipWithError("connect");
            break;
        }
        const std::string req = CountRequest(kFramesPerStream);
        conn.Send(0, 0, req.data(), int(req.size()));
        std::unique_lock<std::mutex> l(counter.m);
        // The wait ends on the full count, on a lost connection or after 60 s; the equality test
        // below accepts only the first.
        counter.cv.wait_for(l, std::chrono::seconds(60), [&] { return counter.frames >= kFramesPerStream; });
        if (counter.frames != kFramesPerStream) {
            state.SkipWithError("stream lost or short");
            break;
        }
        bytes += counter.bytes;
        // Released before Close, so that a callback arriving while the connection closes can still
        // take the mutex.
        l.unlock();
        conn.Close();
    }
    SetRate(state, bytes);
    StopTPEngine();
}
BENCHMARK(BM_EngineToPacketCallback)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// One stream through conn to the counter; its seconds from the request to the last
// frame, or -1 when it was lost or short.
double TimedStream(CTcpCliSocket &conn, Counter &counter) {
    // Callbacks must be set on conn beforehand. Unlike the two benchmarks above, the time leaves
    // out connecting and closing.
    if (conn.ConnectNoBind("127.0.0.1", Peer().port(), 2000) != 1)
        return -1;
    const std::string req = CountRequest(kFramesPerStream);
    const auto start = std::chrono::steady_clock::now();
    conn.Send(0, 0, req.data(), int(req.size()));
    std::unique_lock<std::mutex> l(counter.m);
    counter.cv.wait_for(l, std::chrono::seconds(60), [&] { return counter.frames >= kFramesPerStream; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Judged before Close and under the lock, so an event raised by the closing itself cannot turn
    // a whole stream into a lost one.
    const bool whole = counter.frames == kFramesPerStream;
    l.unlock();
    conn.Close();
    return whole ? seconds : -1;
}

// Fits the media channel's callback signature to Counter, so both paths do the same work for each
// frame.
int32_t OnMediaData(CDvrChannel *, char *data, int32_t length, void *, void *user) {
    return Counter::OnPacket(0, 0, data, length, user);
}

// The same 64 KB frames (message 1412) on a session's connection: the session's
// packet callback routes them to a media channel filed on channel 0, whose callback
// counts them. Each iteration streams once on the engine path above and once through
// the dispatch, so dispatch_percent compares the two under the same load.
void BM_DispatchToMediaChannelBesideEngine(benchmark::State &state) {
    if (!Peer().port() || StartTPEngine() != 1) {
        state.SkipWithError("peer or engine did not start");
        return;
    }
    // The device gets a RecordingConnection of its own; the streams run over separate sockets that
    // only name the device as their callbacks' user. The reference taken here is given back by
    // device_DecRef after the loop.
    auto *device = new CDvrDevice(0, DeviceLoginInfo{}, std::make_unique<optrinettest::RecordingConnection>(),
                                  "127.0.0.1", "", Peer().port(), "admin", "pw", nullptr, nullptr, 0);
    const auto engineStream = [] {
        Counter plain;
        CTcpCliSocket conn;
        conn.SetCallbacks(&Counter::OnEvent, &Counter::OnPacket, nullptr, &plain);
        return TimedStream(conn, plain);
    };
    // Files a new media channel for each stream. The order matters: the channel is filed before
    // any frame can arrive, the socket is closed inside TimedStream before the channel is, and our
    // reference goes last. If filing fails, seconds stays -1 and the run is reported as lost.
    const auto dispatchStream = [device] {
        Counter routed;
        ShortOpenInfo info;
        info.callback = &OnMediaData;
        info.user = &routed;
        auto *media = new CDvrMediaChannel(device, kChannelMedia, info);
        double seconds = -1;
        if (device->FileChannel(media)) {
            CTcpCliSocket conn;
            conn.SetCallbacks(&OnDeviceSocketEvent, &DispatchDeviceMessage, nullptr, device);
            seconds = TimedStream(conn, routed);
            device->CloseChannel(media);
        }
        media->channel_DecRef();
        return seconds;
    };
    double engineTime = 0, dispatchTime = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        // Turn about, so neither path always meets a peer just warmed by the other.
        double te = -1, td = -1;
        if (engineFirst)
            te = engineStream(), td = dispatchStream();
        else
            td = dispatchStream(), te = engineStream();
        engineFirst = !engineFirst;
        // One failed stream drops the pair, so both sums always cover the same number of streams.
        if (te <= 0 || td <= 0) {
            state.SkipWithError("a stream was lost or short");
            break;
        }
        engineTime += te, dispatchTime += td;
    }
    device->device_DecRef();
    StopTPEngine();
    if (engineTime <= 0 || dispatchTime <= 0)
        return;
    // Megabytes over one path, not both: 12 iterations of 268.4 MB make about 3221 MB.
    const double mb = double(state.iterations()) * kFramesPerStream * kFrame / 1e6;
    state.counters["engine_MB/s"] = mb / engineTime;
    state.counters["dispatch_MB/s"] = mb / dispatchTime;
    // Both paths carry the same bytes, so the ratio of rates is the inverse ratio of times: 1.0 s
    // for the engine and 1.25 s for the dispatch give 80.
    state.counters["dispatch_percent"] = 100.0 * engineTime / dispatchTime;
}
BENCHMARK(BM_DispatchToMediaChannelBesideEngine)
    ->Iterations(12)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Characters run from the space (32) to 'y' (121) and start over, so no zero byte occurs before
// the string's end. That matters to ScramblePayload, which is passed a pointer and no length.
std::string Text(size_t n) {
    std::string t(n, '\0');
    for (size_t i = 0; i < n; ++i)
        t[i] = char(' ' + i % 90);
    return t;
}

void BM_ScramblePayload(benchmark::State &state) {
    std::string text = Text(size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScramblePayload(&text[0]));
        // Makes the compiler treat the buffer as read, so the writes to it cannot be dropped.
        benchmark::ClobberMemory();
    }
    SetRate(state, uint64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_ScramblePayload)->Arg(1024)->Arg(65536);

// The floor for the scrambler: the same text and sizes, copied into a buffer allocated before the
// timing.
void BM_Memcpy(benchmark::State &state) {
    const std::string text = Text(size_t(state.range(0)));
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], text.data(), text.size());
        benchmark::ClobberMemory();
    }
    SetRate(state, uint64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(65536);

} // namespace

// Runs the benchmarks through a reporter that keeps their MB/s, then prints each path's ratio to
// its floor. A pair without a positive ratio, for instance one left out by a filter, prints "not
// run".
int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchtools::CounterCollector reporter("MB/s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto print = [](const char *what, double ratio) {
        if (ratio > 0)
            std::printf("%s %.3f\n", what, ratio);
        else
            std::printf("%s not run\n", what);
    };
    // The floor is the variant with argument 1, whose receive buffer is the engine's size, so the
    // ratio does not reflect a difference in buffers.
    print("engine to packet callback / bare blocking recv loop, MB/s:",
          reporter.ratio("BM_EngineToPacketCallback/iterations:4/real_time",
                         "BM_BareBlockingRecvLoop/1/iterations:4/real_time"));
    // These sizes must match the Arg values both benchmarks are registered with.
    for (const char *size : {"1024", "65536"})
        print((std::string("scramble / memcpy of ") + size + " bytes, MB/s:").c_str(),
              reporter.ratio(std::string("BM_ScramblePayload/") + size, std::string("BM_Memcpy/") + size));
    return 0;
}
