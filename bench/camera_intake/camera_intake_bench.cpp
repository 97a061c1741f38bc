// The camera's frame intake, the client's hot path: 1080p H.264 frames (made at
// start-up, or CAMERA_BENCH_CLIP) handed to FFmpegCamera::frameCallback as the VSDK
// layer's receive threads do, one thread per camera, beside a memcpy of the same
// frames into a buffer of each thread's own. The frames carry a codec id without a
// decoder: each decoder is started by the first key frame and its video thread takes
// the packets off its queue and frees them unread, so the intake (state lock, packet
// copy, queue, wake-up) is what is timed, not the decoding. Prints ns per frame of
// both and their ratio (target: the intake within 2x the copy).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Video/FFmpegCamera.h"
#include "bench/common/counter_collector.h"
#include "bench/common/quiet_camera_services.h"
#include "vsdk/media/ffmpeg_process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int cameraCount = 16;

struct Clip {
    fs::path dir;
    std::string path;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
    size_t largest = 0;
};
Clip clip;
std::vector<VSDK_FrameInfo> frames;

livebench::QuietServices services;
std::vector<std::unique_ptr<FFmpegCamera>> cameras;

bool makeClip() {
    if (const char *given = std::getenv("CAMERA_BENCH_CLIP")) {
        clip.path = given;
    } else {
        char pattern[] = "/tmp/camera_intake_bench_XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        clip.dir = pattern;
        clip.path = (clip.dir / "clip1080.h264").string();
        const auto r =
            vsdk::media::runProgram({"ffmpeg", "-v",      "error",    "-y",
                                     "-f",     "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=25",
                                     "-t",     "4",       "-pix_fmt", "yuv420p",
                                     "-c:v",   "libx264", "-preset",  "veryfast",
                                     "-bf",    "0",       "-g",       "25",
                                     "-f",     "h264",    clip.path});
        if (!r.succeeded())
            return false;
    }
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, clip.path.c_str(), nullptr, nullptr) < 0)
        return false;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        clip.packets.emplace_back(pkt->data, pkt->data + pkt->size);
        clip.keys.push_back((pkt->flags & AV_PKT_FLAG_KEY) != 0);
        clip.largest = std::max(clip.largest, size_t(pkt->size));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        VSDK_FrameInfo f;
        f.data = clip.packets[i].data();
        f.size = uint32_t(clip.packets[i].size());
        f.codecId = 0; // no decoder: queued, not decoded
        f.frameType = clip.keys[i] ? 1 : 3;
        f.frameRate = 25;
        f.width = 1920;
        f.height = 1080;
        f.frameNumber = i;
        frames.push_back(f);
    }
    return !frames.empty() && clip.keys[0];
}

// A video thread that fell behind is waited for, in the timed loop: what the camera
// cannot pass on is its cost too. Bounded, so the queue never grows without end.
void keepUp(FFmpegCamera &camera) {
    VideoThread &video = camera.videoDecoder().videoThread();
    if (video.queuedPackets() < 512)
        return;
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (video.queuedPackets() > 64 && Clock::now() < limit)
        std::this_thread::yield();
}

void BM_CameraIntake(benchmark::State &state) {
    FFmpegCamera &camera = *cameras[size_t(state.thread_index())];
    size_t next = 0;
    uint64_t fed = 0;
    for (auto _ : state) {
        FFmpegCamera::frameCallback(1, &frames[next], &camera);
        if (++next == frames.size())
            next = 0;
        if ((++fed & 31) == 0)
            keepUp(camera);
    }
    state.SetItemsProcessed(int64_t(fed));
}

void BM_Memcpy(benchmark::State &state) {
    std::vector<uint8_t> target(clip.largest);
    size_t next = 0;
    uint64_t copied = 0;
    for (auto _ : state) {
        std::memcpy(target.data(), frames[next].data, frames[next].size);
        benchmark::ClobberMemory();
        if (++next == frames.size())
            next = 0;
        ++copied;
    }
    state.SetItemsProcessed(int64_t(copied));
}

BENCHMARK(BM_CameraIntake)->Threads(1)->Threads(cameraCount)->UseRealTime()->MinTime(1);
BENCHMARK(BM_Memcpy)->Threads(1)->Threads(cameraCount)->UseRealTime()->MinTime(1);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}); // not timed output
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!makeClip()) {
        std::fprintf(stderr, "cannot make or read the 1080p clip\n");
        return 1;
    }
    for (int i = 0; i < cameraCount; ++i) {
        cameras.push_back(std::make_unique<FFmpegCamera>(&services));
        cameras.back()->setPosition(i);
        FFmpegCamera::frameCallback(1, &frames[0], cameras.back().get()); // starts its decoder
    }
    // Frames a second of each run, all threads together.
    benchtools::CounterCollector reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    cameras.clear();

    const auto perFrame = [&reporter](const std::string &name, int threads) {
        const double rate = reporter.value(name);
        return rate <= 0 ? 0.0 : 1e9 * threads / rate;
    };
    for (int threads : {1, cameraCount}) {
        const std::string suffix = "/min_time:1.000/real_time/threads:" + std::to_string(threads);
        const double intake = perFrame("BM_CameraIntake" + suffix, threads);
        const double copy = perFrame("BM_Memcpy" + suffix, threads);
        if (intake > 0 && copy > 0)
            std::printf(
                "%2d camera(s): intake %.0f ns/frame, memcpy %.0f ns/frame, ratio %.2f (target <= 2)\n",
                threads, intake, copy, intake / copy);
        else
            std::printf("%2d camera(s): not run\n", threads);
    }
    if (!clip.dir.empty()) {
        std::error_code ec;
        fs::remove_all(clip.dir, ec);
    }
    return 0;
}
