// ZVPlay's conversion of a private record file to MP4 (ConvertFileStart, through its 100 %
// report and ConvertFileStop) on one 8-s 1080p25 H.264 stream made at start-up, against
// ffmpeg -i same.mp4 -c copy out.mp4 of the same access units: the CPU per frame of each,
// ffmpeg's as the slope between one pass and ten (-stream_loop 9) so its start-up
// cancels, ours the process's over the conversion. Prints the ratio at the end (ffmpeg's
// CPU per frame over ours, target >= 0.5) and our MB/s.
#include "instance/stream_play.h"

#include "bench/common/process_stats.h"
#include "platform/debug_output.h"

#include "private_record_file.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path dir;
std::string privatePath, mp4Path;
// H.264 payload bytes of one pass over the stream, without the 40-byte frame heads.
double streamBytes = 0;
int streamFrames = 0;
std::map<std::string, double> cpuUs; // CPU microseconds per frame
std::map<std::string, double> rates;

// Returns the command's exit status, or -1 if the shell did not exit normally. A command that runs
// past 300 seconds is ended by timeout, whose own status is then not zero, so callers see a
// failure.
int shell(const std::string &cmd) {
    const int rc = std::system(("timeout 300 " + cmd).c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Encodes the MP4 once, then rewraps its packets into the private file, so both converters are
// given the same encoded pictures.
bool makeFiles() {
    char pattern[] = "/tmp/zvplay_convert_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    dir = pattern;
    mp4Path = (dir / "same.mp4").string();
    privatePath = (dir / "same.zv").string();
    // 8 seconds at 25 frames a second make 200 frames, with a key frame each second. Without
    // B-frames the decoding order is also the display order, which lets the timestamps below be
    // counted up from the frame number.
    if (shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 8 -pix_fmt yuv420p -c:v "
              "libx264 "
              "-preset veryfast -bf 0 -g 25 -b:v 8M " +
              mp4Path) != 0)
        return false;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, mp4Path.c_str(), nullptr, nullptr) < 0)
        return false;
    // The same access units as Annex-B frames of a private record file.
    CZVPrivateRecordFile file;
    if (file.Open(privatePath.c_str(), 0, nullptr, true, nullptr, false) != 0)
        return false;
    // MP4 keeps H.264 units behind length fields and the parameter sets outside the packets; the
    // filter writes start codes and puts the parameter sets in front of key frames. It needs the
    // stream's parameters before av_bsf_init.
    const AVBitStreamFilter *bsf = av_bsf_get_by_name("h264_mp4toannexb");
    AVBSFContext *annexB = nullptr;
    av_bsf_alloc(bsf, &annexB);
    avcodec_parameters_copy(annexB->par_in, ctx->streams[0]->codecpar);
    av_bsf_init(annexB);
    AVPacket *pkt = av_packet_alloc();
    uint64_t n = 0;
    while (av_read_frame(ctx, pkt) >= 0) {
        // Sending takes over the packet's data and leaves pkt blank, so the same packet can
        // receive the filter's output.
        av_bsf_send_packet(annexB, pkt);
        while (av_bsf_receive_packet(annexB, pkt) == 0) {
            // One frame is a 40-byte head, zero where nothing is written, followed by the payload;
            // the length at offset 12 covers the payload alone.
            std::vector<uint8_t> f(40 + size_t(pkt->size), 0);
            std::memcpy(f.data(), "ZVFm", 4);
            f[4] = (pkt->flags & AV_PKT_FLAG_KEY) ? 'I' : 'P';
            f[5] = 1;
            recordfile::wr32(f.data() + 8, uint32_t(n));
            recordfile::wr32(f.data() + 12, uint32_t(pkt->size));
            // A step of 40000 is one frame at 25 a second in microseconds: frame 25 is 1000000
            // after frame 0. Both time fields advance together, the first from a fixed base.
            recordfile::wr64(f.data() + 16, 1700000000000000ull + n * 40000);
            recordfile::wr64(f.data() + 24, n * 40000);
            recordfile::wr16(f.data() + 32, 1920);
            recordfile::wr16(f.data() + 34, 1080);
            f[36] = 25;
            std::memcpy(f.data() + 40, pkt->data, size_t(pkt->size));
            uint32_t size = uint32_t(f.size());
            file.WriteFrame(f.data(), size, nullptr);
            streamBytes += double(pkt->size);
            ++n;
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    av_bsf_free(&annexB);
    avformat_close_input(&ctx);
    file.Close();
    streamFrames = int(n);
    // An empty stream counts as a failure, which keeps the later divisions by streamFrames away
    // from zero.
    return n > 0;
}

// Lets the benchmark sleep until the converter reports 100 percent; lower reports are ignored. The
// flag is set under the mutex and tested by the waiter, so a report that comes before the wait is
// not lost.
struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    static void progress(int percent, void *user) {
        auto *d = static_cast<Done *>(user);
        if (percent != 100)
            return;
        std::lock_guard<std::mutex> lock(d->mutex);
        d->done = true;
        d->cv.notify_all();
    }
};

// The counter is divided by the library's measured time, the entry in rates by the seconds passed
// in; main prints the latter after the run.
void finish(benchmark::State &state, const std::string &name, double seconds) {
    const double bytes = streamBytes * double(state.iterations());
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    rates[name] = bytes / 1e6 / seconds;
}

void BM_ConvertFileStart(benchmark::State &state) {
    double total = 0, cpu = 0;
    const std::string target = (dir / "out_zv.mp4").string();
    for (auto _ : state) {
        CLocalFilePlay play;
        Done done;
        // CPU time is read for the whole process, so work done on the converter's own threads is
        // counted as well. Constructing the player falls outside both measurements.
        const double cpu0 = benchtools::processCpuSeconds();
        const auto start = Clock::now();
        if (play.ConvertFileStart(privatePath.c_str(), target.c_str(), &done, &Done::progress) != 0) {
            state.SkipWithError("conversion refused");
            break;
        }
        {
            std::unique_lock<std::mutex> lock(done.mutex);
            done.cv.wait_for(lock, std::chrono::seconds(120), [&] { return done.done; });
        }
        play.ConvertFileStop(); // the target is finished here
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        cpu += benchtools::processCpuSeconds() - cpu0;
        state.SetIterationTime(s);
        total += s;
    }
    finish(state, "convert", total);
    // CPU seconds to microseconds per frame: 0.2 s over 10 conversions of 200 frames is 100. A
    // repeated run of the benchmark overwrites the entry.
    cpuUs["convert"] = cpu * 1e6 / (double(state.iterations()) * streamFrames);
    state.counters["cpu_us_per_frame"] = cpuUs["convert"];
}

void BM_FfmpegCopy(benchmark::State &state) {
    const std::string target = (dir / "out_ff.mp4").string();
    for (auto _ : state) {
        // -y lets ffmpeg overwrite the target of an earlier pass without asking.
        const double perFrame =
            benchtools::ffmpegSecondsPerFrame({}, mp4Path, {"-c", "copy", "-y", target}, streamFrames);
        if (perFrame <= 0)
            state.SkipWithError("ffmpeg failed");
        cpuUs["ffmpeg"] = perFrame * 1e6;
    }
    state.counters["cpu_us_per_frame"] = cpuUs["ffmpeg"];
}
// Manual time makes the library use the seconds given to SetIterationTime, which leave out the
// set-up of each iteration.
BENCHMARK(BM_ConvertFileStart)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FfmpegCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // Drops the debug text handed to the sink, so it does not mix with the results.
    platform::setDebugSink([](const std::string &) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!makeFiles()) {
        std::fprintf(stderr, "cannot make the 1080p files with ffmpeg\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Higher is better for the converter: 50 microseconds for ffmpeg against 80 here gives 0.625.
    // It is 0 when either benchmark did not run, as a missing map entry reads as 0.
    const double ratio =
        cpuUs.count("convert") && cpuUs["convert"] > 0 ? cpuUs["ffmpeg"] / cpuUs["convert"] : 0.0;
    std::printf("ConvertFileStart / ffmpeg -c copy, CPU per frame: %.3f (target >= 0.5); %.0f MB/s\n", ratio,
                rates["convert"]);
    // With an error_code the removal reports a failure there instead of throwing, so leftover
    // files do not change the exit status.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
