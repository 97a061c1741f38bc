// The tile decoder's rate on one 1080p H.264 clip (made at start-up, or VIDEO_BENCH_CLIP),
// each against a bare loop of the library doing the same work in this process:
//   VelmoranH264Decoder -> RGB pictures (painted view)  vs  libavcodec on one thread, each
//                                                           picture converted to RGB24 by
//                                                           swscale (bicubic)
//   VelmoranH264Decoder -> 4:2:0 planes (OpenGL view)   vs  libavcodec on one thread alone
//   OpenGLVideoStreamView::setFrame of 1080p planes    vs  memcpy of the same bytes
// Pictures a second (MB/s for the copies); the ratios are printed at the end (decoder
// targets >= 0.95, setFrame >= 0.7).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Video/MediaPacket.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VelmoranH264Decoder.h"
#include "Video/VideoStreamView.h"
#include "bench/common/bare_decode.h"
#include "bench/common/counter_collector.h"
#include "vsdk/media/ffmpeg_process.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Clip {
    fs::path dir;
    std::string path;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
};
Clip clip;
std::map<std::string, double> rates; // frames a second of each decode benchmark's last run

bool makeClip() {
    if (const char *given = std::getenv("VIDEO_BENCH_CLIP")) {
        clip.path = given;
    } else {
        char pattern[] = "/tmp/video_decode_bench_XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        clip.dir = pattern;
        clip.path = (clip.dir / "clip1080.h264").string();
        // Cameras send no B-frames; a key frame a second.
        const auto r =
            vsdk::media::runProgram({"ffmpeg", "-v",      "error",    "-y",
                                     "-f",     "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=30",
                                     "-t",     "4",       "-pix_fmt", "yuv420p",
                                     "-c:v",   "libx264", "-preset",  "veryfast",
                                     "-bf",    "0",       "-g",       "30",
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
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return !clip.packets.empty();
}

void finish(benchmark::State &state, const std::string &name, double seconds) {
    const double frames = double(clip.packets.size()) * double(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    rates[name] = frames / seconds;
}

// arg 0: a painted view (RGB pictures), arg 1: an OpenGL view (planes).
void BM_Decoder(benchmark::State &state) {
    const bool planes = state.range(0) != 0;
    VideoStreamView painted;
    OpenGLVideoStreamView gl;
    double total = 0;
    for (auto _ : state) {
        VelmoranH264Decoder decoder;
        std::atomic<size_t> pictures{0};
        // This thread sleeps in its event loop until the last picture (a loop polled
        // here would take a core beside the decoder's).
        QEventLoop loop;
        auto count = [&pictures, &loop] {
            if (pictures.fetch_add(1, std::memory_order_relaxed) + 1 == clip.packets.size())
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        };
        if (planes)
            QObject::connect(&decoder.videoThread(), &VideoThread::yuv420PFrameReady, &decoder.videoThread(),
                             count, Qt::DirectConnection);
        else
            QObject::connect(
                &decoder.videoThread(), &VideoThread::imageReady, &decoder.videoThread(),
                [count](const QImage &) { count(); }, Qt::DirectConnection);
        decoder.setVideoOutput(planes ? static_cast<IVideoStreamView *>(&gl) : &painted);
        const auto start = Clock::now();
        decoder.init(1920, 1080, AV_CODEC_ID_H264, nullptr, 0);
        for (size_t i = 0; i < clip.packets.size(); ++i) {
            MediaPacket p;
            p.data = QByteArray::fromRawData(reinterpret_cast<const char *>(clip.packets[i].data()),
                                             int(clip.packets[i].size()));
            p.frameType = clip.keys[i] ? 1 : 3;
            p.codecId = AV_CODEC_ID_H264;
            decoder.addPacket(p);
        }
        // The painted view takes its pictures on this thread, which lets the decoder
        // reuse them, as in the client.
        QTimer::singleShot(std::chrono::seconds(120), &loop, &QEventLoop::quit);
        loop.exec();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        decoder.setVideoOutput(nullptr);
        decoder.stop();
        QCoreApplication::processEvents();
        state.SetIterationTime(s);
        total += s;
        if (pictures.load() != clip.packets.size())
            state.SkipWithError("pictures missing");
    }
    finish(state, planes ? "decoder_planes" : "decoder_rgb", total);
}

// The bare decode of the same units, as fast as one thread takes them; arg 1 converts
// each picture to RGB24 as well.
void BM_BareDecode(benchmark::State &state) {
    std::vector<std::string> units;
    for (const auto &p : clip.packets)
        units.emplace_back(p.begin(), p.end());
    const bool rgb = state.range(0) != 0;
    double pictures = 0, seconds = 0;
    for (auto _ : state) {
        const auto bare =
            benchtools::bareDecode(units, AV_CODEC_ID_H264, 1, 0, 3, rgb ? AV_PIX_FMT_RGB24 : -1);
        state.SetIterationTime(bare.wall_seconds);
        pictures += double(bare.pictures);
        seconds += bare.wall_seconds;
    }
    state.counters["frames_per_s"] = seconds > 0 ? pictures / seconds : 0;
    rates[rgb ? "bare_rgb" : "bare_planes"] = seconds > 0 ? pictures / seconds : 0;
}

// 1080p planes as the decoder hands them: arg = luma line size (1920 packed, 2048 padded).
void BM_SetFrame(benchmark::State &state) {
    const int w = 1920, h = 1080, line = int(state.range(0));
    std::vector<uint8_t> y(size_t(line) * h, 16), u(size_t(line / 2) * (h / 2), 128), v(u.size(), 128);
    OpenGLVideoStreamView view;
    const double bytes = double(w) * h * 1.5;
    for (auto _ : state) {
        view.setFrame(y.data(), u.data(), v.data(), line, line / 2, line / 2, w, h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(double(state.iterations()) * bytes));
    state.counters["MB_per_s"] =
        benchmark::Counter(bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State &state) {
    const size_t luma = 1920 * 1080, chroma = luma / 4;
    std::vector<uint8_t> src(luma + 2 * chroma, 16), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), luma);
        std::memcpy(dst.data() + luma, src.data() + luma, chroma);
        std::memcpy(dst.data() + luma + chroma, src.data() + luma + chroma, chroma);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(double(state.iterations()) * double(src.size())));
    state.counters["MB_per_s"] = benchmark::Counter(double(src.size()) * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Decoder)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareDecode)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFrame)->Arg(1920)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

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
    // Keeps the MB/s of the plane copies for the ratios printed at the end.
    benchtools::CounterCollector reporter("MB_per_s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [](const std::string &a, const std::string &b) {
        return rates.count(a) && rates.count(b) && rates[b] > 0 ? rates[a] / rates[b] : 0.0;
    };
    const auto print = [](const char *what, double value, const char *target) {
        if (value > 0)
            std::printf("%s %.3f (target >= %s)\n", what, value, target);
        else
            std::printf("%s not run\n", what);
    };
    print("decoder -> RGB pictures / bare decode and RGB24 conversion:", ratio("decoder_rgb", "bare_rgb"),
          "0.95");
    print("decoder -> OpenGL planes / bare decode:                    ",
          ratio("decoder_planes", "bare_planes"), "0.95");
    print("setFrame packed / memcpy:", reporter.ratio("BM_SetFrame/1920", "BM_Memcpy"), "0.7");
    print("setFrame padded / memcpy:", reporter.ratio("BM_SetFrame/2048", "BM_Memcpy"), "0.7");
    if (!clip.dir.empty()) {
        std::error_code ec;
        fs::remove_all(clip.dir, ec);
    }
    return 0;
}
