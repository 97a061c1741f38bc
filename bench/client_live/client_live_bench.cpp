// The client's live road end to end: N fake ZV devices (Python, one process each, on
// loopback) each stream one 1080p25 H.264 clip that ffmpeg makes (testsrc2, a key
// frame every 25 frames, the stream starting at one); the program logs in to each
// through VSDK, and one FFmpegCamera per device plays it live into an
// OpenGLVideoStreamView (no window: setFrame takes a reference to the decoder's
// picture, nothing draws it, so each picture is replaced by the next).
//
// Counters per run (N = 1, 16, 48; and 16 where the first device takes the login
// and never answers it):
//   cpu_us_per_frame  the program's CPU time per decoded picture over the window
//   ffmpeg_us_per_frame  ffmpeg -threads 1 -i clip -f null -, CPU per frame: the mean of
//                     a reading before the run and one after it
//   over_ffmpeg       the ratio less one (target: 0.10 or less)
//   lost              frames the client took in and lost: packets its decoders took
//                     in the window that gave no picture (target 0 for 48 streams on
//                     8 cores). Only real losses: a frame still queued or in the
//                     decoder at either end of the window is not counted.
//   behind_25fps      how far the pictures fall short of 25 per second per stream,
//                     less a frame per stream at each end of the window. This was the
//                     old "lost": it also counts frames the devices never sent (the
//                     fake device sleeps 1/fps after each frame, so it sends a little
//                     under 25 per second) and a queue that grows (backlog_end).
//   replaced          pictures a newer one replaced in the view before it was drawn
//                     (all but the last here: nothing draws); not lost frames
//   backlog_end       packets queued to the decoders at the end of the window
//   first_ms_max      the slowest tile's time from its login call to its first
//                     picture (target under 1000 at N = 48); first_ms_mean beside it
//   login_ms_max      the slowest tile's VSDK_login call alone: the logins run one at a
//                     time under VSDK's call lock, so the last waits for all the others
// CLIENT_LIVE_SECONDS sets the window (default 10 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "Video/FFmpegCamera.h"
#include "bench/common/bracketed_reading.h"
#include "bench/common/quiet_camera_services.h"
#include "Video/OpenGLVideoStreamView.h"
#include "platform/debug_output.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/media/ffmpeg_process.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kClipFrames = 250;

livebench::QuietServices services;

std::string clipPath;
benchtools::BracketedReading ffmpegUsPerFrame; // ffmpeg's CPU per frame (0 until read)

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The bare decode's CPU time per frame, several passes so start-up weighs little; 0 when
// ffmpeg fails.
double ffmpegDecodeUsPerFrame() {
    constexpr int passes = 4;
    const double before = childrenCpuSeconds();
    for (int i = 0; i < passes; ++i)
        if (!vsdk::media::runProgram({"ffmpeg", "-v", "error", "-threads", "1", "-i", clipPath, "-f", "null", "-"})
                 .succeeded())
            return 0;
    return (childrenCpuSeconds() - before) * 1e6 / (passes * kClipFrames);
}

bool prepare() {
    char pattern[] = "/tmp/client_live_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    clipPath = std::string(pattern) + "/clip.h264";
    const auto made = vsdk::media::runProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v",
         std::to_string(kClipFrames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
         "-g", "25", "-x264-params", "aud=1", "-f", "h264", clipPath});
    if (!made.succeeded())
        return false;
    ffmpegUsPerFrame.start(ffmpegDecodeUsPerFrame());
    return ffmpegUsPerFrame.last() > 0;
}

struct Tile {
    std::unique_ptr<zvtest::FakeDevice> device;
    std::unique_ptr<OpenGLVideoStreamView> view;
    std::unique_ptr<FFmpegCamera> camera;
    VSDK_LoginId login = 0;
    Clock::time_point asked;
    double loginMs = -1;
    std::atomic<bool> loggedIn{false};
    double firstMs = -1;
    bool silent = false;
};

quint64 decoded(Tile &tile) {
    return tile.camera ? tile.camera->videoDecoder().videoThread().decodedPictures() : 0;
}

quint64 undecoded(Tile &tile) {
    return tile.camera ? tile.camera->videoDecoder().videoThread().undecodedPackets() : 0;
}

// Waits with the Qt events served, as the GUI thread would: asleep in its event loop
// until an event comes (the views' frame signals), with done() looked at every
// checkEvery. Polling the loop every few milliseconds instead cost a third of the
// process's CPU time with one stream, a cost of this harness and not of the client.
template <class Done>
bool serveUntil(Done done, std::chrono::milliseconds limit, std::chrono::milliseconds checkEvery) {
    const auto end = Clock::now() + limit;
    if (done())
        return true;
    QEventLoop loop;
    bool met = false;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || Clock::now() > end)
            loop.quit();
    });
    check.start(int(checkEvery.count()));
    loop.exec();
    return met;
}

void runLive(benchmark::State &state, int count, bool firstSilent) {
    const int seconds = std::max(2, std::atoi(std::getenv("CLIENT_LIVE_SECONDS") ? std::getenv("CLIENT_LIVE_SECONDS")
                                                                                  : "10"));
    for (auto _ : state) {
        std::vector<std::unique_ptr<Tile>> tiles;
        for (int i = 0; i < count; ++i) {
            auto tile = std::make_unique<Tile>();
            tile->silent = firstSilent && i == 0;
            std::vector<std::string> args{"--channels", "1",      "--analog", "1",      "--clip", clipPath,
                                          "--frames",   "1000000", "--fps",   std::to_string(kFps)};
            if (tile->silent)
                args.push_back("--stall-login");
            tile->device = std::make_unique<zvtest::FakeDevice>(args, "fake/zv_backend_device.py");
            if (!tile->device->ok()) {
                state.SkipWithError("a fake device did not start");
                return;
            }
            tile->view = std::make_unique<OpenGLVideoStreamView>();
            tile->camera = std::make_unique<FFmpegCamera>(&services);
            tile->camera->setChannel(0);
            tile->camera->setPosition(i);
            tile->camera->setVideoOutput(tile->view.get());
            tiles.push_back(std::move(tile));
        }
        // Every tile connects at once, each from a thread of its own.
        std::vector<std::thread> connects;
        for (auto &t : tiles) {
            Tile *tile = t.get();
            tile->asked = Clock::now();
            connects.emplace_back([tile] {
                VSDK_LoginInfo info;
                info.sdkType = 7;
                info.connectStr = "127.0.0.1:" + std::to_string(tile->device->port());
                info.userName = "admin";
                info.password = "secret";
                if (!VSDK_login(&info, nullptr))
                    return;
                tile->loginMs = std::chrono::duration<double, std::milli>(Clock::now() - tile->asked).count();
                tile->login = info.loginId;
                tile->camera->setLoginId(info.loginId);
                tile->camera->startThread();
                Command play;
                play.commandId = 2;
                play.arguments = {true};
                tile->camera->addCommand(play);
                tile->loggedIn = true;
            });
        }
        const auto allFirst = [&] {
            bool all = true;
            for (auto &t : tiles) {
                if (t->silent)
                    continue;
                if (t->firstMs < 0 && decoded(*t) > 0)
                    t->firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t->asked).count();
                all = all && t->firstMs >= 0;
            }
            return all;
        };
        const bool started = serveUntil(allFirst, std::chrono::seconds(60), std::chrono::milliseconds(5));

        std::vector<quint64> from, lostFrom, replacedFrom;
        for (auto &t : tiles) {
            from.push_back(decoded(*t));
            lostFrom.push_back(undecoded(*t));
            replacedFrom.push_back(t->view->replacedPictures());
        }
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        serveUntil([&] { return Clock::now() - t0 >= std::chrono::seconds(seconds); }, std::chrono::seconds(seconds + 1),
                   std::chrono::milliseconds(50));
        const double window = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = processCpuSeconds() - cpu0;
        quint64 pictures = 0, lost = 0, replaced = 0;
        int playing = 0, backlog = 0;
        for (size_t i = 0; i < tiles.size(); ++i) {
            pictures += decoded(*tiles[i]) - from[i];
            lost += undecoded(*tiles[i]) - lostFrom[i];
            replaced += tiles[i]->view->replacedPictures() - replacedFrom[i];
            backlog += tiles[i]->camera->videoDecoder().videoThread().queuedPackets();
            playing += tiles[i]->silent ? 0 : 1;
        }

        double firstMax = 0, firstSum = 0;
        for (auto &t : tiles) {
            if (t->silent)
                continue;
            firstMax = std::max(firstMax, t->firstMs);
            firstSum += t->firstMs;
        }
        const double expected = window * kFps * playing;
        const double cpuPerFrame = pictures ? cpu * 1e6 / double(pictures) : 0;
        state.counters["cpu_us_per_frame"] = cpuPerFrame;
        state.counters["lost"] = double(lost);
        // A frame of jitter per stream at each end of the window is not behind.
        state.counters["behind_25fps"] = std::max(0.0, expected - double(pictures) - 2.0 * playing);
        state.counters["replaced"] = double(replaced);
        state.counters["backlog_end"] = backlog;
        state.counters["first_ms_max"] = started ? firstMax : -1;
        state.counters["first_ms_mean"] = playing ? firstSum / playing : 0;

        for (auto &t : tiles) {
            Command stop;
            stop.commandId = 1;
            if (t->loggedIn)
                t->camera->addCommand(stop);
        }
        // The silent device's login gives up by itself; the others end as the client's do.
        tiles.front()->device.reset();
        for (auto &c : connects)
            c.join();
        double loginMax = 0;
        for (auto &t : tiles)
            if (!t->silent)
                loginMax = std::max(loginMax, t->loginMs);
        state.counters["login_ms_max"] = loginMax;
        for (auto &t : tiles) {
            t->camera.reset();
            if (t->login)
                VSDK_logout(t->login, nullptr);
        }
        tiles.clear();
        // ffmpeg again once the tiles are gone: the ratio is over the mean of this and the
        // reading before the run (the last run's, or the start's), as a virtual machine's
        // speed drifts from run to run.
        const double ffmpegUs = ffmpegUsPerFrame.around(ffmpegDecodeUsPerFrame());
        state.counters["ffmpeg_us_per_frame"] = ffmpegUs;
        state.counters["over_ffmpeg"] = cpuPerFrame / ffmpegUs - 1.0;
    }
}

void BM_ClientLive(benchmark::State &state) {
    runLive(state, int(state.range(0)), false);
}
void BM_ClientLiveOneSilent(benchmark::State &state) {
    runLive(state, int(state.range(0)), true);
}

BENCHMARK(BM_ClientLive)->Arg(1)->Arg(16)->Arg(48)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientLiveOneSilent)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}); // not timed output
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    platform::setDebugSink([](const std::string &) {});
    platform::setTraceSink([](const std::string &) {});
    if (!prepare()) {
        std::fprintf(stderr, "cannot make or decode the 1080p clip\n");
        return 1;
    }
    ZvsdkInterface::install();
    if (!VSDK_init(nullptr)) {
        std::fprintf(stderr, "VSDK_init failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VSDK_cleanup(nullptr);
    std::error_code ec;
    fs::remove_all(fs::path(clipPath).parent_path(), ec);
    return 0;
}
