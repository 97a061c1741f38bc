// CPU time per packet of the RTSP runner (open, read, deliver to the frame callback),
// against a bare libavformat loop in this process doing the same work (open the same URL
// over TCP, probe the stream, av_read_frame until as many packets): both read the same
// 1080p25 clip from the same local GStreamer RTSP server in the same run, process CPU
// over the read. Prints the ratio at the end (target: the runner within 1.1 times).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "vsdk/rtsp/RtspRunner.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Passed to posix_spawnp so that the child runs with this process's environment.
extern char **environ;

namespace {

// The clip made in Server lasts 4 s at 25 fps, so one read of 100 packets covers it once.
constexpr int kFrames = 100;     // 4 s at 25 frames a second
double runnerUs = 0, bareUs = 0; // CPU per packet of each

// Adds user and system time, so 1 s 250000 us of user and 0 s 500000 us of system time give 1.75.
double cpuSeconds(const rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts a child with its stdout on a pipe and returns its pid, or -1 on failure. Once the pipe
// exists, a non-null out receives the read end even if the spawn failed, and the caller must close
// it.
pid_t spawn(const std::vector<std::string> &args, int *out) {
    // These pointers borrow the strings in args, which outlive the spawn call; the list must end
    // in a null pointer.
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int p[2];
    if (pipe(p) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    posix_spawn_file_actions_addclose(&fa, p[0]);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its write end, or a reader would never see end of file after the
    // child exits.
    close(p[1]);
    if (out)
        *out = p[0];
    else
        close(p[0]);
    return pid;
}

// Owns the temporary directory, the clip and the server process. An empty url marks a setup that
// did not finish, which both benchmarks test before they read.
struct Server {
    char dir[32] = "/tmp/vsdk_rtsp_bench_XXXXXX";
    std::string clip, url;
    pid_t pid = -1;
    Server() {
        if (!mkdtemp(dir))
            return;
        clip = std::string(dir) + "/hd.h264";
        const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 4 "
                                 "-pix_fmt yuv420p -g 25 -c:v libx264 -bf 0 -preset veryfast -f h264 " +
                                 clip;
        if (std::system(make.c_str()) != 0)
            return;
        int out = -1;
        pid = spawn({"/usr/bin/python3", RTSP_CLIP_SERVER, "hd=" + clip + ":h264"}, &out);
        // Blocks until the server prints its first line. "PORT 8554" would pass the prefix test
        // and yield 8554 from offset 5.
        char line[64] = {};
        FILE *f = fdopen(out, "r");
        if (f && std::fgets(line, sizeof line, f) && std::string(line).rfind("PORT ", 0) == 0)
            url = "rtsp://127.0.0.1:" + std::to_string(std::atoi(line + 5)) + "/hd";
        if (f)
            std::fclose(f);
    }
    ~Server() {
        // The check matters because kill with pid -1 would signal every process this user may
        // signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::system(("rm -rf " + std::string(dir)).c_str());
    }
};

// Built on first use, which is the url check ahead of the timed loops, so encoding stays out of
// the measurement; destroyed at program exit.
Server &server() {
    static Server s;
    return s;
}

// Atomic because the count may be raised on a different thread from the one polling it; relaxed
// order suffices, as no other data depends on it.
std::atomic<int> delivered{0};
void onFrame(uint64_t, const VSDK_FrameInfo *, void *) {
    delivered.fetch_add(1, std::memory_order_relaxed);
}

void BM_RtspRunner(benchmark::State &state) {
    if (server().url.empty()) {
        state.SkipWithError("no RTSP server");
        return;
    }
    double cpu = 0;
    int packets = 0;
    for (auto _ : state) {
        VSDK_LivePlayInfoInternal play;
        play.callback = &onFrame;
        delivered = 0;
        RtspRunner runner;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        runner.begin(server().url, &play);
        // Bounds the wait, so a stalled stream ends the iteration with fewer packets instead of
        // hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (delivered.load() < kFrames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Stopping comes before both readings, so teardown is charged to the runner and frames
        // arriving after the last poll are counted along with their CPU time.
        runner.end();
        getrusage(RUSAGE_SELF, &after);
        cpu += cpuSeconds(after) - cpuSeconds(before);
        packets += delivered.load();
    }
    // For example, 0.05 s over 200 packets gives 250 us; no packets gives 0 instead of a division
    // by zero.
    runnerUs = packets ? cpu * 1e6 / packets : 0;
    state.counters["packets"] = packets;
    state.counters["cpu_us_per_packet"] = runnerUs;
}

// The same read with libavformat alone, no thread or callback of ours.
void BM_BareRead(benchmark::State &state) {
    if (server().url.empty()) {
        state.SkipWithError("no RTSP server");
        return;
    }
    double cpu = 0;
    int packets = 0;
    for (auto _ : state) {
        rusage before{}, after{};
        // RUSAGE_SELF leaves out the server, which is a separate process.
        getrusage(RUSAGE_SELF, &before);
        AVDictionary *options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        AVFormatContext *context = nullptr;
        if (avformat_open_input(&context, server().url.c_str(), nullptr, &options) < 0 ||
            avformat_find_stream_info(context, nullptr) < 0) {
            // Options still holds any entries the open did not consume, and the context is null if
            // the open itself failed, which the close call accepts.
            av_dict_free(&options);
            avformat_close_input(&context);
            state.SkipWithError("libavformat cannot read the stream");
            return;
        }
        av_dict_free(&options);
        AVPacket *packet = av_packet_alloc();
        int n = 0;
        while (n < kFrames && av_read_frame(context, packet) >= 0) {
            ++n;
            // Releases the packet's data before the same AVPacket is filled again.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
        getrusage(RUSAGE_SELF, &after);
        cpu += cpuSeconds(after) - cpuSeconds(before);
        packets += n;
    }
    bareUs = packets ? cpu * 1e6 / packets : 0;
    state.counters["packets"] = packets;
    state.counters["cpu_us_per_packet"] = bareUs;
}

BENCHMARK(BM_RtspRunner)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRead)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    avformat_network_init();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays 0 when the bare read was filtered out or failed, and then no ratio is printed.
    if (bareUs > 0)
        std::printf("RTSP runner / bare libavformat read, CPU per packet: %.3f (target <= 1.1)\n",
                    runnerUs / bareUs);
    return 0;
}
