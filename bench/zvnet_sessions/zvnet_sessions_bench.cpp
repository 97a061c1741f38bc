// 100 media-port sessions against the fake device on 127.0.0.2: time from start to
// logged in (median, p99; the device's side of SRP-6a is Python, so these are the
// fake's figures as much as ours), and the request round trip of a sealed session
// against the raw round trip of a plain blocking socket to the same device, the floor
// of a request: printed at the end as their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/conn_media.h"
#include "net/media_socket.h"
#include "net_fake_device.h"
#include "srp6/login_block.h"

using namespace zvnet;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kHost = "127.0.0.2";
constexpr int kSessions = 100;

// Turns one session's callbacks into a single result: the milliseconds from start to login, or -1
// when status code 3 comes first. The exchange on fired lets the first callback alone set the
// promise, since a second set_value would throw; a code 3 after the login is therefore ignored.
struct Owner : conn_media_owner {
    Clock::time_point start;
    std::promise<double> done;
    std::atomic<bool> fired{false};
    void on_media_status(unsigned code, const boost::system::error_code &, const char *) override {
        if (code == 3 && !fired.exchange(true))
            done.set_value(-1);
    }
    void on_media_login(const uint8_t *, uint32_t, int) override {
        if (!fired.exchange(true))
            done.set_value(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    void on_device_report(uint16_t, const uint8_t *, uint32_t) override {}
    int login_state() const override { return 1; }
    bool stopped() const override { return false; }
};

// One I/O thread for all the sessions of a run. The member order matters: the guard must exist
// before the thread calls run(), which would otherwise return at once for lack of work. The
// destructor joins before io is destroyed, and stop() ends run() even if handlers are still
// queued.
struct Io {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
        boost::asio::make_work_guard(io)};
    std::thread t{[this] { io.run(); }};
    ~Io() {
        guard.reset();
        io.stop();
        t.join();
    }
};

// The start time is taken before the post, so a session's figure includes its wait in the I/O
// thread's queue. The handler holds its own shared_ptr, which keeps the connection alive until
// start has run.
std::shared_ptr<conn_media> StartSession(Io &io, Owner &o, uint16_t port) {
    auto c = conn_media::create(&o, io.io);
    media_conn_desc d;
    d.ip = kHost;
    d.port = port;
    d.user = "admin";
    d.password = "secret";
    o.start = Clock::now();
    boost::asio::post(io.io, [c, d] { c->start(d); });
    return c;
}

// Posts the stop to the I/O thread, where start ran too, so neither overlaps another handler of
// that thread.
void StopSession(Io &io, const std::shared_ptr<conn_media> &c) {
    std::promise<void> p;
    auto f = p.get_future();
    boost::asio::post(io.io, [c, &p] {
        c->stop();
        p.set_value();
    });
    f.wait_for(std::chrono::seconds(5));
}

void BM_LoginHundredSessions(benchmark::State &state) {
    zvtest::FakeDevice dev({"--srp", "4", "--host", kHost});
    if (!dev.ok()) {
        state.SkipWithError("fake device");
        return;
    }
    // Pools the results of all iterations: three iterations of 100 sessions give up to 300 values.
    std::vector<double> all;
    for (auto _ : state) {
        Io io;
        std::vector<std::unique_ptr<Owner>> owners;
        std::vector<std::shared_ptr<conn_media>> conns;
        for (int i = 0; i < kSessions; ++i) {
            owners.push_back(std::make_unique<Owner>());
            conns.push_back(StartSession(io, *owners.back(), dev.port()));
        }
        // Waiting in start order does not distort the times, as each was measured in its callback,
        // and a promise already set keeps its value for a later get_future. A session that stays
        // silent for 30 seconds adds no value; a failed one adds -1.
        for (auto &o : owners) {
            auto f = o->done.get_future();
            if (f.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
                all.push_back(f.get());
        }
        for (auto &c : conns)
            StopSession(io, c);
    }
    // Sorting brings any -1 to the front, so the one look at all.front() below tells whether a
    // session failed. The percentiles are left out in that case, while logged_in is still
    // reported.
    std::sort(all.begin(), all.end());
    const bool ok = all.size() >= size_t(kSessions) && all.front() >= 0;
    state.counters["logged_in"] =
        double(std::count_if(all.begin(), all.end(), [](double v) { return v >= 0; }));
    if (ok) {
        state.counters["median_ms"] = all[all.size() / 2];
        // With 300 values the median is at index 150 and the p99 at index 297; the min keeps the
        // index inside the vector.
        state.counters["p99_ms"] = all[std::min(all.size() - 1, size_t(all.size() * 0.99))];
    }
}
BENCHMARK(BM_LoginHundredSessions)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Microseconds per round trip of each, for the ratio printed at the end.
double g_session_us = 0, g_raw_us = 0;

// Gives 0 for zero iterations, which main takes as not measured. Two seconds over 10000 iterations
// give 200 microseconds.
double UsPerIteration(std::chrono::steady_clock::time_point since, int64_t iterations) {
    return iterations
               ? std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count() /
                     double(iterations)
               : 0;
}

void BM_SessionRequestRoundTrip(benchmark::State &state) {
    zvtest::FakeDevice dev({"--srp", "4", "--host", kHost});
    Io io;
    Owner o;
    auto c = StartSession(io, o, dev.port());
    auto f = o.done.get_future();
    // The order of the tests counts: get() would block on a future that is not ready, and it can
    // be called just once.
    if (!dev.ok() || f.wait_for(std::chrono::seconds(10)) != std::future_status::ready || f.get() < 0) {
        state.SkipWithError("login");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::promise<uint32_t> p;
        auto r = p.get_future();
        // The promise can only be moved, so the handler owns it and is mutable to pass it on. The
        // round trip thus includes the hop to the I/O thread and the wake-up of this one, which
        // the raw round trip does not have.
        boost::asio::post(io.io, [c, p = std::move(p)]() mutable {
            c->send_request(std::move(p), 1200, 0, std::string(64, 'r'), conn_media::request_kind::waited,
                            5000, nullptr);
        });
        if (r.wait_for(std::chrono::seconds(5)) != std::future_status::ready || r.get() != 1) {
            state.SkipWithError("request");
            break;
        }
    }
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the figure, so main prints the last one.
    g_session_us = UsPerIteration(start, state.iterations());
    StopSession(io, c);
}
BENCHMARK(BM_SessionRequestRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawRoundTrip(benchmark::State &state) {
    zvtest::FakeDevice dev({"--srp", "0", "--wire", "0", "--host", kHost});
    ZVSyncSocketWrapper w(nullptr, "raw");
    auto reply = std::make_unique<MediaMsgBuffer>();
    const std::string block = BuildLoginBlock(0, 0, 0, "admin", "secret", false);
    const auto *lb = reinterpret_cast<const uint8_t *>(block.data());
    if (!dev.ok() || !w.Socket(kHost, dev.port(), kHost, 1) || !w.Connect_(3000) || !w.SetRecvTimeout(5000) ||
        !w.Request(lb, lb + 16, *reply) || reply->header().ack != 0) {
        state.SkipWithError("login");
        return;
    }
    // The same message type and the same 64 body bytes as the sealed session's request, so the
    // ratio compares the two paths and not two payloads. The head is written once, outside the
    // timed loop.
    uint8_t head[16];
    MediaMsgHead h;
    h.main = 1200;
    h.size = 64;
    h.Write(head);
    const std::string body(64, 'r');
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!w.SendMsg(head, reinterpret_cast<const uint8_t *>(body.data()), false) || !w.RecvMsg(*reply)) {
            state.SkipWithError("request");
            break;
        }
    }
    g_raw_us = UsPerIteration(start, state.iterations());
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // The final 0 keeps a value already set in the environment. Both are set before the benchmarks
    // run, as those start the fake device.
    setenv("ZVNET_TEST_DIR", ZVNET_BENCH_TEST_DIR, 0);
    setenv("VELMORAN_PYTHON", ZVNET_BENCH_PYTHON, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Either figure stays 0 if its benchmark was filtered out or failed to log in, and then no
    // ratio is printed. 90 against 60 microseconds would print 1.500.
    if (g_session_us > 0 && g_raw_us > 0)
        std::printf("sealed session round trip / plain socket round trip: %.3f\n", g_session_us / g_raw_us);
    return 0;
}
