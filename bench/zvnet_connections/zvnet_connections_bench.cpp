// 200 connection handles started at once through the exports, each to the fake
// device on its own loopback address (127.0.0.2 ..): time until every one reports
// logged in, the process CPU time spent meanwhile, and the threads in use. The floor
// beside it, BM_PlainConnects: 200 plain TCP connections to the same addresses opened at
// once (non-blocking connects, one poll) and closed, its wall time and CPU; the logins
// print over_plain_cpu, their CPU over it (the login's SRP-6a and session set-up
// against the bare socket work).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZVNet.h"
#include "net_fake_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConnections = 200;

// One tally is shared by the callbacks of all handles of an iteration through user_data, so it has
// to outlive them: the handles are stopped before it leaves scope.
struct tally {
    std::mutex m;
    std::condition_variable cv;
    int logged_in = 0;
    static void on_status(int code, void *user) {
        auto *t = static_cast<tally *>(user);
        if (code != 101)
            return;
        // The waiter tests logged_in under the same mutex, so a login between its test and its
        // sleep can't be missed.
        std::lock_guard<std::mutex> l(t->m);
        ++t->logged_in;
        t->cv.notify_all();
    }
};

// User plus system time of all threads of this process; child processes are not in it. With 1.25 s
// user and 0.5 s system the whole seconds give 1, the microseconds 0.75, together 1.75.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Linux keeps one entry per thread in /proc/self/task; "." and ".." are skipped. If the folder
// can't be opened the result is 0.
int thread_count() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// CPU seconds of the last BM_PlainConnects iteration. It stays 0 when that benchmark was filtered
// out or skipped, and the logins then leave out over_plain_cpu.
double g_plain_cpu = 0;

void BM_PlainConnects(benchmark::State &state) {
    zvtest::FakeDevice dev({std::to_string(kConnections)}, "multi_fake.py");
    if (!dev.ok()) {
        state.SkipWithError("fake devices did not start");
        return;
    }
    double cpu = 0;
    int connected = 0;
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        std::vector<pollfd> fds;
        for (int i = 0; i < kConnections; ++i) {
            // Non-blocking, so connect returns before the handshake ends and all 200 are under way
            // together.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(dev.port());
            a.sin_addr.s_addr = htonl(0x7f000002u + uint32_t(i));
            ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fds.push_back({fd, POLLOUT, 0});
        }
        connected = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (connected < kConnections && Clock::now() < deadline) {
            ::poll(fds.data(), fds.size(), 100);
            // Counted afresh on each pass: poll reports a writable socket again every time, so
            // adding to the old count would take the same socket twice.
            connected = 0;
            for (auto &p : fds)
                connected += (p.revents & POLLOUT) != 0 || p.fd < 0;
        }
        // The wall time stops before the sockets are closed, while the CPU figure below includes
        // the closing.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        for (auto &p : fds)
            ::close(p.fd);
        cpu = cpu_seconds() - cpu0;
    }
    g_plain_cpu = cpu;
    state.counters["connected"] = connected;
    state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_PlainConnects)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartTwoHundredConnections(benchmark::State &state) {
    zvtest::FakeDevice dev({std::to_string(kConnections)}, "multi_fake.py");
    if (!dev.ok()) {
        state.SkipWithError("fake devices did not start");
        return;
    }
    // The parameters carry bare pointers into these strings, so they are made once and outlive
    // every handle.
    std::vector<std::string> addresses;
    for (int i = 0; i < kConnections; ++i)
        addresses.push_back("127.0.0." + std::to_string(2 + i));
    // Taken after ZVNetInit and the fake device's start, so threads those made are not in
    // threads_added.
    const int threads_before = thread_count();
    int threads_during = 0, all_in = 0;
    double cpu = 0;
    for (auto _ : state) {
        tally t;
        std::vector<ZVNetConnection *> handles;
        const double cpu0 = cpu_seconds();
        const auto t0 = Clock::now();
        for (int i = 0; i < kConnections; ++i) {
            ZVNetConnectionParamV1 p{};
            p.base.address = addresses[size_t(i)].c_str();
            p.base.port = dev.port();
            p.base.user = "admin";
            p.base.password = "secret";
            p.base.user_data = &t;
            p.base.status_cb = &tally::on_status;
            p.protocol = 1;
            p.has_real_protocol = 1;
            handles.push_back(ZVNetConnectionStartV1(&p));
        }
        {
            // The predicate is tested before sleeping, so logins that are all in already end the
            // wait at once. The inner scope frees the mutex before the stops, so a late callback
            // can still take it.
            std::unique_lock<std::mutex> l(t.m);
            t.cv.wait_for(l, std::chrono::seconds(30), [&] { return t.logged_in >= kConnections; });
            all_in = t.logged_in;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        cpu = cpu_seconds() - cpu0;
        // Has to come before the stops, while the handles still hold their threads.
        threads_during = thread_count();
        for (auto *&h : handles)
            ZVNetConnectionStop(&h);
    }
    state.counters["logged_in"] = all_in;
    state.counters["cpu_s"] = cpu;
    // Both figures are from a last iteration: 0.6 s for the logins over 0.02 s for the plain
    // connects gives 30.
    if (g_plain_cpu > 0)
        state.counters["over_plain_cpu"] = cpu / g_plain_cpu;
    state.counters["threads_added"] = threads_during - threads_before;
    if (all_in < kConnections)
        state.SkipWithError("not every connection logged in within 30 s");
}
BENCHMARK(BM_StartTwoHundredConnections)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The folder replaces a value from the environment; the Python path below gives way to one.
    setenv("ZVNET_TEST_DIR", ZVNET_BENCH_DIR, 1);
    setenv("VELMORAN_PYTHON", ZVNET_BENCH_PYTHON, 0);
    if (ZVNetInit() != 1)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
