// 16 live previews of a 1080p30 H.264 clip (made by ffmpeg) from the Python fake ZV device,
// one stream per channel, decoded to the picture callback. BM_WrapperPreviews takes them
// through zv_start_preview; BM_BareSubscribers opens the same 16 streams on the same
// logged-in connection with ZVNet subscribers whose frame callback pushes into ZVPlay
// instances of their own. Counters: pictures a second, process CPU time per picture, the
// wrapper's CPU time as a share of the bare path's (the bare one runs first), and the
// process's allocations (every malloc and aligned allocation) per frame on each path: equal counts mean the
// wrapper's frame path allocates nothing of its own.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "device/wrapper_device.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/alloc_counter.h"

using benchtools::g_allocations;

namespace {

constexpr int kStreams = 16;
constexpr int kSeconds = 6;
std::string g_clip;
pid_t g_fake = -1;
uint16_t g_port = 0;
void *g_device = nullptr;
// Seconds of CPU per picture, with 0 meaning not measured yet. The first measure() that sees
// pictures fills it and later ones divide by it.
double g_bare_cpu_per_picture = 0;

// Counts the CPU time of all threads in this process, so decoder and network threads are included.
// The fake device is a separate process and its cost stays out.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Makes the clip, forks the Python device with its standard output on a pipe, and waits for the
// line that names its port. Returns false if no port was read.
bool start_fake() {
    g_clip = "/tmp/zvwrapper_preview_bench_1080p30.h264";
    if (std::system(
            ("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=30 "
             "-frames:v 60 -g 30 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 "
             "-x264-params aud=1 -f h264 " +
             g_clip)
                .c_str()) != 0)
        return false;
    int out[2];
    if (pipe(out) != 0)
        return false;
    g_fake = fork();
    if (g_fake == 0) {
        // Set before execl, which keeps it: the fake gets SIGTERM even if the benchmark dies
        // before main can kill it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], 1);
        const std::string script = std::string(ZVNET_FAKE_DIR) + "/zv_fake_device.py";
        execl("/usr/bin/python3", "python3", script.c_str(), "--clip", g_clip.c_str(), "--clip-all",
              "--frames", "100000", "--fps", "30", "--rate", "30", nullptr);
        // _exit skips the exit handlers and stdio buffers the child inherited from the benchmark.
        _exit(127);
    }
    // With the parent's write end closed, a child that exits early, or a failed fork, shows up as
    // end of file in the loop below instead of a wait for the full 15 s.
    close(out[1]);
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        char c[64];
        // The 100 ms limit lets the loop recheck its deadline while the child is silent. A line
        // that arrives in pieces is joined until its newline.
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, size_t(n));
        }
    }
    close(out[0]);
    // "PORT 40123\n" gives 40123, as atoi starts after the five-character prefix and stops at the
    // newline. With another first line g_port stays 0.
    if (line.rfind("PORT ", 0) == 0)
        g_port = uint16_t(std::atoi(line.c_str() + 5));
    return g_port != 0;
}

// Atomic because the login callback may set it from another thread while login() polls it.
std::atomic<bool> g_logged_in{false};
void on_login(const char *json, void *) {
    if (std::strstr(json, "\"success\""))
        g_logged_in = true;
}

// Shared by both benchmarks: once g_device exists, a later call reports the login state without
// starting a second fake.
bool login() {
    if (g_device)
        return g_logged_in;
    // Replaced before zv_sdk_wrapper_init, so a wrapper call through this table loads from
    // ZVPLAY_STANDIN_DIR whatever directory it passes.
    zvwrapper::calls().ZVPlayInitPlayLib = [](int mode, int reserved, const char *) {
        return ::ZVPlayInitPlayLib(mode, reserved, ZVPLAY_STANDIN_DIR);
    };
    zv_sdk_wrapper_init(nullptr);
    if (!start_fake())
        return false;
    g_device = zv_create_device();
    const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(g_port) +
                             R"(, "user": "admin", "password": "secret", "protocol": "media"})";
    zv_device_login(g_device, json.c_str(), &on_login, nullptr, nullptr);
    // Waits at most 200 x 50 ms = 10 s for on_login.
    for (int i = 0; i < 200 && !g_logged_in; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return g_logged_in;
}

// One instance is shared by all 16 streams, whose callbacks may run at the same time, hence the
// atomics.
struct counter {
    std::atomic<long long> pictures{0};
    std::atomic<long long> frames{0};
    static void on_picture(const void *, void *user) { ++static_cast<counter *>(user)->pictures; }
    static int on_frame(const void *, int, void *user) {
        ++static_cast<counter *>(user)->frames;
        return 1;
    }
};

// Runs kSeconds after a second of warm-up; pictures a second and CPU per picture.
template <class Measure> void measure(benchmark::State &state, counter &c, Measure &&frames_news) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Totals are read before and after the window and subtracted, so start-up work and warm-up
    // frames don't count.
    const long long p0 = c.pictures, f0 = c.frames;
    const long long n0 = frames_news();
    const double cpu0 = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const double cpu = cpu_seconds() - cpu0;
    const long long pictures = c.pictures - p0, frames = c.frames - f0;
    const long long news = frames_news() - n0;
    state.counters["pictures/s"] = double(pictures) / kSeconds;
    // For example, 1.44 s of CPU over 2880 pictures (16 streams x 30 fps x 6 s) is 500 us a
    // picture.
    state.counters["cpu_us/picture"] = pictures ? cpu * 1e6 / double(pictures) : 0;
    state.counters["allocs/frame"] = frames ? double(news) / double(frames) : 0;
    // The first run with pictures becomes the baseline and reports no ratio. Against a 500 us
    // baseline, a later 525 us reports 1.05.
    if (g_bare_cpu_per_picture == 0)
        g_bare_cpu_per_picture = pictures ? cpu / double(pictures) : 0;
    else if (pictures)
        state.counters["cpu_vs_bare"] = (cpu / double(pictures)) / g_bare_cpu_per_picture;
}

void BM_BareSubscribers(benchmark::State &state) {
    if (!login()) {
        state.SkipWithError("no login");
        return;
    }
    ZVNetConnection *net = static_cast<zvwrapper::wrapper_device *>(g_device)->net_handle();
    for (auto _ : state) {
        counter c;
        // The callback gets a single user pointer, so this ties the play handle to the shared
        // counter.
        struct stream {
            ZVPlayHandle play;
            counter *c;
            ZVNetPreviewSubscriber *sub;
            static int on_frame(const uint8_t *f, int size, void *user) {
                auto *s = static_cast<stream *>(user);
                ++s->c->frames;
                ZVPlayInputNetFrame(s->play, f, size);
                return 1;
            }
        };
        // Sized once and never grown: each element's address is handed out as user_data, and a
        // reallocation would leave those pointers dangling.
        std::vector<stream> streams(kStreams);
        for (int i = 0; i < kStreams; ++i) {
            stream &s = streams[size_t(i)];
            s.c = &c;
            s.play = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
            ZVPlayWndParam wnd{};
            ZVPlaySetPlayWndEx(s.play, nullptr, &wnd);
            ZVPlaySetCushionRange(s.play, 1, 200);
            ZVPlayPictureCallbackParam pic{reinterpret_cast<void *>(&counter::on_picture), &c, nullptr, 0};
            ZVPlayRegisterPictureCallback(s.play, &pic);
            // Started before the subscription, since on_frame pushes into this instance as soon as
            // frames arrive.
            ZVPlayStartPlay(s.play);
            ZVNetPreviewParamV1 p{};
            p.base.channel = i;
            p.base.frame_cb = &stream::on_frame;
            p.base.user_data = &s;
            s.sub = ZVNetStartPreviewV1(net, &p);
        }
        measure(state, c, [] { return g_allocations.load(); });
        for (auto &s : streams) {
            // The subscription ends before its play instance is stopped and destroyed, because
            // on_frame uses that handle.
            ZVNetStopPreview(net, &s.sub);
            ZVPlayStopPlay(s.play);
            ZVPlayDestroyPlayInstance(s.play);
        }
    }
}

void BM_WrapperPreviews(benchmark::State &state) {
    if (!login()) {
        state.SkipWithError("no login");
        return;
    }
    for (auto _ : state) {
        counter c;
        std::vector<void *> sessions;
        for (int i = 0; i < kStreams; ++i) {
            const std::string json = R"({"channel": )" + std::to_string(i) + "}";
            zv_preview_start_param b{};
            b.device = g_device;
            b.json = json.c_str();
            b.picture_cb = &counter::on_picture;
            // Here only to count frames, the divisor of allocs/frame; the bare path counts them in
            // its own on_frame.
            b.frame_filter = &counter::on_frame;
            b.user = &c;
            sessions.push_back(zv_start_preview(&b));
        }
        measure(state, c, [] { return g_allocations.load(); });
        for (void *s : sessions)
            zv_stop_preview(s);
    }
}

} // namespace

// Registration order is run order: the bare path must come first to set the baseline that
// cpu_vs_bare divides by.
BENCHMARK(BM_BareSubscribers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrapperPreviews)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_device)
        zv_destroy_device(g_device);
    zv_sdk_wrapper_uninit();
    // The check matters because g_fake is -1 if no fake was forked, and kill(-1, ...) would signal
    // every process this user may signal.
    if (g_fake > 0) {
        kill(g_fake, SIGTERM);
        waitpid(g_fake, nullptr, 0);
    }
    benchmark::Shutdown();
    return 0;
}
