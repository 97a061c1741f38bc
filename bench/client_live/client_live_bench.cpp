// What a user of the client gets from live video, against the physical limit and
// against a real player, all in one run:
//
// N fake ZV devices (Python, one process each, on loopback) each stream a 1080p25
// H.264 clip that ffmpeg makes (testsrc2, a key frame every 2 s) on the wall clock, as
// a camera's encoder does, starting half a GOP in; the program logs in to each through
// VSDK and one FFmpegCamera per device plays it live into an OpenGLVideoStreamView.
//   BM_ClientLive/N          the views are in no window: the live road up to the
//                            picture handed to the view (login, intake, decode)
//   BM_ClientLiveOnScreen/N  the views are the tiles of a 1920x1080 window on an Xvfb
//                            of the program's own, drawn by Qt Quick with Mesa (the
//                            texture uploads, the shader, the X server's copy)
//   BM_ClientLiveIdle/16     16 tiles on screen, paused, for the window
//   BM_ClientLiveOneSilent/16  as BM_ClientLive, the first device taking the login and
//                            never answering it
//   BM_ClientLiveSwitch/16/M on screen, one recorder of 16 channels (one fake device):
//                            the action a tree double click makes on its view
//                            (DeviceController::connectView, the camera manager's set-up,
//                            then what the grid does: a view bound and live played per
//                            tile), then a layout switch 16 -> 4 -> 16 as the grid's
//                            buttons make it (the tiles made anew); M 1: each new link
//                            starts mid-GOP, so it waits up to 2 s for a key frame; M 0: it
//                            starts on one, which leaves the client's own time
// Baselines, measured in the same run, around each of our runs:
//   bare    a bare libavcodec decode of the same access units in this process, one
//           thread per stream, each paced at 25 fps, N at once (bench/common/bare_decode.h):
//           its decode threads' CPU per picture
//   mpv     (on screen) N mpv processes (--hwdec=no, OpenGL output under the same Xvfb and
//           Mesa) playing the same clip in windows the size of our tiles: the CPU of the
//           players and of Xvfb per picture mpv shows, over the same window, start-up
//           not counted
//
// Counters (over a window of CLIENT_LIVE_SECONDS, default 10, once every tile shows;
// CLIENT_LIVE_BASELINES=0 runs the client alone, for a profile):
//   cpu_us_per_picture  off screen: the program's CPU per decoded picture;
//                       on screen: the program's and Xvfb's CPU per drawn picture
//   bare_us_per_picture the bare decode's CPU per picture (before and after, mean)
//   over_bare           the ratio less one (targets: at most 0.05 off screen at 1 and 16)
//   dropped             per stream, pictures short of the 25 a second the device sends
//                       (less one for the ends of the window: a queue that grows or a
//                       device held back by a slow reader counts); on screen also the
//                       pictures a newer one replaced before they were drawn
//   mpv_us_per_picture  mpv's and Xvfb's CPU per picture mpv showed; mpv_dropped
//   over_mpv            cpu_us_per_picture over mpv_us_per_picture, less one (target <= 0)
//   rss_mb_per_tile     (RSS with the N tiles playing - RSS with none) / N, "none" being
//                       the tiles made and, on screen, their window drawn once empty;
//   rss_peak_mb_per_tile the same with the peak; rss_window_mb: the window's own, drawn
//                       empty; rss_growth_mb: RSS at the end of the window less at its
//                       first quarter (a 10-minute window: no growth). Memory an earlier
//                       run left with the allocator is used again, so take these from one
//                       run per process (--benchmark_filter)
//   first_drawn_ms      on screen, the slowest tile's time from its first key frame's
//                       arrival (its decoder starting, seen by a thread that looks every
//                       millisecond) to its first picture drawn (its frame swapped; target
//                       under 200); first_decoded_ms off screen, to its first picture
//                       decoded; the mean of the tiles beside each (_mean)
//   login_ms_max        the slowest VSDK_login call of a device that answers (each device's
//                       login runs beside the others': a silent one holds up only its own)
//   idle_cpu_percent    BM_ClientLiveIdle: the program's and Xvfb's CPU over the window,
//                       in percent of one core (target under 1)
//   click_first_ms, click_all_ms  BM_ClientLiveSwitch: from the connect to the first tile
//                       drawn, and to every tile drawn (a new link waits for its key frame)
//   to4_ms, to16_ms     from a layout switch to the first frame with every tile drawn
//                       (target under 300, with M 0); *_dropped the pictures replaced
//                       meanwhile
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include "DeviceController/DeviceController.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Video/FFmpegCamera.h"
#include "Video/FFmpegCameraManager.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "Video/OpenGLVideoStreamView.h"
#include "bench/client_live/mpv_player.h"
#include "bench/common/bare_decode.h"
#include "bench/common/process_stats.h"
#include "bench/common/quiet_camera_services.h"
#include "platform/debug_output.h"
#include "test_util.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/tests/family_services.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "x11_util.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kGop = 2 * kFps;
constexpr int kClipFrames = 5 * kGop;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr double kBareSeconds = 5;
constexpr int kH264 = 27; // AV_CODEC_ID_H264

livebench::QuietServices services;

struct Media {
    std::string dir;
    std::string clip;    // Annex B, what the devices send
    std::string mpvClip; // the same units in Matroska at 25 fps, long enough for a window
    std::vector<std::string> units;
} media;

// CLIENT_LIVE_BASELINES=0 leaves the bare decode and mpv out, for profiling the client.
bool baselines() {
    const char *s = std::getenv("CLIENT_LIVE_BASELINES");
    return !s || std::atoi(s) != 0;
}

int windowSeconds() {
    const char *s = std::getenv("CLIENT_LIVE_SECONDS");
    return std::max(2, s ? std::atoi(s) : 10);
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool prepare() {
    char pattern[] = "/tmp/client_live_bench_XXXXXX";
    if (!::mkdtemp(pattern))
        return false;
    media.dir = pattern;
    media.clip = media.dir + "/clip.h264";
    const std::string one = media.dir + "/one.mkv";
    media.mpvClip = media.dir + "/clip.mkv";
    if (benchtools::programCpuSeconds({"ffmpeg",       "-v",
                                       "error",        "-y",
                                       "-f",           "lavfi",
                                       "-i",           "testsrc2=size=1920x1080:rate=25",
                                       "-frames:v",    std::to_string(kClipFrames),
                                       "-pix_fmt",     "yuv420p",
                                       "-c:v",         "libx264",
                                       "-preset",      "veryfast",
                                       "-bf",          "0",
                                       "-g",           std::to_string(kGop),
                                       "-x264-params", "aud=1",
                                       "-f",           "h264",
                                       media.clip}) < 0 ||
        benchtools::programCpuSeconds({"ffmpeg", "-v", "error", "-y", "-r", "25", "-f", "h264", "-i",
                                       media.clip, "-c", "copy", one}) < 0)
        return false;
    // mpv plays a file as long as a window and its start, so it never loops within one
    // (made only when the baselines run: a 10-minute window would make a large one).
    const int copies = (windowSeconds() + 30) / (kClipFrames / kFps) + 1;
    {
        std::FILE *list = std::fopen((media.dir + "/list.txt").c_str(), "w");
        if (!list)
            return false;
        for (int i = 0; i < copies; ++i)
            std::fprintf(list, "file '%s'\n", one.c_str());
        std::fclose(list);
    }
    if (baselines() &&
        benchtools::programCpuSeconds({"ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                                       media.dir + "/list.txt", "-c", "copy", media.mpvClip}) < 0)
        return false;
    for (const auto &u : zvtest::accessUnits(media.clip))
        media.units.emplace_back(u.begin(), u.end());
    return media.units.size() == size_t(kClipFrames);
}

// The grid of a window of n tiles, as the client's layouts: 1, 2x2, 4x4, 8x6.
struct Grid {
    int columns = 1, rows = 1;
    int width() const { return kScreenWidth / columns; }
    int height() const { return kScreenHeight / rows; }
    static Grid of(int n) {
        if (n <= 1)
            return {1, 1};
        if (n <= 4)
            return {2, 2};
        if (n <= 16)
            return {4, 4};
        return {8, 6};
    }
};

struct Tile {
    std::unique_ptr<zvtest::FakeDevice> device;
    OpenGLVideoStreamView *view = nullptr; // owned by the window's item tree, or by the tile
    std::unique_ptr<OpenGLVideoStreamView> ownView;
    std::unique_ptr<FFmpegCamera> camera;
    VSDK_LoginId login = 0;
    Clock::time_point asked;
    double loginMs = -1;
    std::atomic<bool> loggedIn{false};
    // Its first key frame arrived (its decoder started) and its first picture was
    // decoded, as the watcher thread saw them; drawn, as the render thread saw it.
    std::atomic<long long> keyAtNs{0};
    std::atomic<long long> decodedAtNs{0};
    std::atomic<long long> drawnAtNs{0};
    double firstMs = -1;
    bool silent = false;

    quint64 decoded() const { return camera ? camera->videoDecoder().videoThread().decodedPictures() : 0; }
    int backlog() const { return camera ? camera->videoDecoder().videoThread().queuedPackets() : 0; }
};

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Waits with the Qt events served, as the GUI thread would: asleep in its event loop
// until an event comes, with done() looked at every checkEvery. Polling the loop every
// few milliseconds instead cost a third of the process's CPU time with one stream, a
// cost of this harness and not of the client.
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

void serveFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    serveUntil([&] { return Clock::now() >= end; }, span + std::chrono::seconds(1),
               std::chrono::milliseconds(50));
}

double bareUsPerPicture(int streams) {
    if (!baselines())
        return 0;
    return benchtools::bareDecode(media.units, kH264, streams, kFps, kBareSeconds).usPerPicture();
}

enum class Mode { OffScreen, OnScreen, Idle };

// One run's tiles and, on screen, their window.
class LiveRun {
public:
    LiveRun(int count, bool firstSilent, Mode mode) : mode(mode), grid(Grid::of(count)) {
        if (mode != Mode::OffScreen) {
            window = std::make_unique<QQuickWindow>();
            window->setColor(Qt::black);
            window->resize(kScreenWidth, kScreenHeight);
            window->setPosition(0, 0);
        }
        for (int i = 0; i < count; ++i) {
            auto tile = std::make_unique<Tile>();
            tile->silent = firstSilent && i == 0;
            std::vector<std::string> args{"--channels",
                                          "1",
                                          "--analog",
                                          "1",
                                          "--clip",
                                          media.clip,
                                          "--frames",
                                          "100000000",
                                          "--fps",
                                          std::to_string(kFps),
                                          "--clock",
                                          "--offset",
                                          std::to_string(kGop / 2)};
            if (tile->silent)
                args.push_back("--stall-login");
            tile->device = std::make_unique<zvtest::FakeDevice>(args, "fake/zv_backend_device.py");
            if (!tile->device->ok()) {
                failed = "a fake device did not start";
                return;
            }
            if (window) {
                tile->view = new OpenGLVideoStreamView(window->contentItem());
                tile->view->setPosition(
                    QPointF((i % grid.columns) * grid.width(), (i / grid.columns) * grid.height()));
                tile->view->setSize(QSizeF(grid.width(), grid.height()));
            } else {
                tile->ownView = std::make_unique<OpenGLVideoStreamView>();
                tile->view = tile->ownView.get();
            }
            tile->camera = std::make_unique<FFmpegCamera>(&services);
            tile->camera->setChannel(0);
            tile->camera->setPosition(i);
            tile->camera->setVideoOutput(tile->view);
            tiles.push_back(std::move(tile));
        }
        if (window) {
            // The render thread notes each tile's first drawn picture as its frame is swapped.
            QObject::connect(
                window.get(), &QQuickWindow::frameSwapped, window.get(),
                [this] {
                    swaps.fetch_add(1, std::memory_order_relaxed);
                    const long long now = nowNs();
                    for (auto &t : tiles)
                        if (t->drawnAtNs.load(std::memory_order_relaxed) == 0 && t->view->drawnPictures() > 0)
                            t->drawnAtNs.store(now, std::memory_order_relaxed);
                },
                Qt::DirectConnection);
            window->show();
        }
    }

    ~LiveRun() {
        stopWatching();
        for (auto &t : tiles) {
            Command stop;
            stop.commandId = 1;
            if (t->loggedIn)
                t->camera->addCommand(stop);
        }
        // The silent device's login gives up by itself once its device is gone.
        if (!tiles.empty())
            tiles.front()->device.reset();
        for (auto &c : connects)
            c.join();
        if (window)
            QObject::disconnect(window.get(), &QQuickWindow::frameSwapped, nullptr, nullptr);
        for (auto &t : tiles) {
            t->camera.reset();
            if (t->login)
                VSDK_logout(t->login, nullptr);
            if (window)
                delete t->view;
        }
        tiles.clear();
        window.reset();
    }

    // Every tile connects at once, each from a thread of its own.
    void connectAll() {
        startWatching();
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
                tile->loginMs = msSince(tile->asked);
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
    }

    // Until every playing tile shows (or has decoded) a picture.
    bool waitFirstPictures() {
        const auto all = [&] {
            bool done = true;
            for (auto &t : tiles) {
                if (t->silent)
                    continue;
                const long long key = t->keyAtNs.load();
                const long long at = window ? t->drawnAtNs.load() : t->decodedAtNs.load();
                if (t->firstMs < 0 && key && at)
                    t->firstMs = double(std::max(0LL, at - key)) / 1e6;
                done = done && t->firstMs >= 0;
            }
            return done;
        };
        const bool met = serveUntil(all, std::chrono::seconds(60), std::chrono::milliseconds(2));
        stopWatching();
        return met;
    }

    void pauseAll() {
        for (auto &t : tiles) {
            Command pause;
            pause.commandId = 0;
            pause.arguments = {true};
            t->camera->addCommand(pause);
        }
    }

    // A thread of its own looks at every tile each millisecond for its decoder's start and
    // its first picture: the GUI thread is busiest while tiles start, and a late look
    // there would move the arrival later and flatter the time to the first picture.
    void startWatching() {
        watching = true;
        watcher = std::thread([this] {
            while (watching.load()) {
                bool all = true;
                for (auto &t : tiles) {
                    if (t->silent)
                        continue;
                    if (!t->keyAtNs.load() && t->camera->videoDecoder().isInitialised())
                        t->keyAtNs = nowNs();
                    if (t->keyAtNs.load() && !t->decodedAtNs.load() && t->decoded() > 0)
                        t->decodedAtNs = nowNs();
                    all = all && t->decodedAtNs.load();
                }
                if (all)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    void stopWatching() {
        watching = false;
        if (watcher.joinable())
            watcher.join();
    }

    int playing() const {
        int n = 0;
        for (auto &t : tiles)
            n += t->silent ? 0 : 1;
        return n;
    }

    Mode mode;
    Grid grid;
    std::string failed;
    std::unique_ptr<QQuickWindow> window;
    std::vector<std::unique_ptr<Tile>> tiles;
    std::vector<std::thread> connects;
    std::thread watcher;
    std::atomic<bool> watching{false};
    std::atomic<long long> swaps{0}; // frames the window swapped (render thread)
};

pid_t xServerPid() {
    const auto pids = benchtools::childrenNamed("Xvfb");
    return pids.empty() ? -1 : pids.front();
}

double xServerCpu() {
    const pid_t x = xServerPid();
    return x > 0 ? benchtools::pidCpuSeconds(x) : 0;
}

// mpv's CPU per picture shown, its players' and the X server's, beside a run on screen.
struct MpvReading {
    double usPerPicture = 0;
    double dropped = 0;
};

MpvReading mpvReading(int count, int seconds) {
    const Grid grid = Grid::of(count);
    std::vector<std::unique_ptr<benchtools::MpvPlayer>> players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<benchtools::MpvPlayer>(
            media.mpvClip, media.dir + "/mpv" + std::to_string(i) + ".sock", grid.width(), grid.height(),
            (i % grid.columns) * grid.width(), (i / grid.columns) * grid.height()));
    const auto started = [&] {
        for (auto &p : players)
            if (p->property("estimated-frame-number") < 1)
                return false;
        return true;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!started() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!started())
        return {};
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the players settle
    const auto counts = [&](std::vector<double> &shown, std::vector<double> &dropped, double &cpu) {
        cpu = xServerCpu();
        for (auto &p : players) {
            shown.push_back(p->property("estimated-frame-number"));
            dropped.push_back(p->property("frame-drop-count") + p->property("decoder-frame-drop-count"));
            cpu += benchtools::pidCpuSeconds(p->pid());
        }
    };
    std::vector<double> shown0, dropped0, shown1, dropped1;
    double cpu0 = 0, cpu1 = 0;
    counts(shown0, dropped0, cpu0);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    counts(shown1, dropped1, cpu1);
    double shown = 0, dropped = 0;
    for (size_t i = 0; i < players.size(); ++i) {
        dropped += dropped1[i] - dropped0[i];
        shown += (shown1[i] - shown0[i]) - (dropped1[i] - dropped0[i]);
    }
    MpvReading r;
    r.usPerPicture = shown > 0 ? (cpu1 - cpu0) * 1e6 / shown : 0;
    r.dropped = dropped;
    return r;
}

void runLive(benchmark::State &state, int count, bool firstSilent, Mode mode) {
    const int seconds = windowSeconds();
    for (auto _ : state) {
        const double bareBefore = mode == Mode::Idle ? 0 : bareUsPerPicture(count);
        malloc_trim(0);
        const long rssBefore = benchtools::rssKb();
        auto live = std::make_unique<LiveRun>(count, firstSilent, mode);
        LiveRun &run = *live;
        if (!run.failed.empty()) {
            state.SkipWithError(run.failed.c_str());
            return;
        }
        // The window drawn once with its tiles empty: what it holds is not a stream's.
        if (run.window)
            serveUntil([&] { return run.swaps.load() > 0; }, std::chrono::seconds(30),
                       std::chrono::milliseconds(5));
        malloc_trim(0);
        const long rss0 = benchtools::rssKb();
        benchtools::resetRssPeak();
        run.connectAll();
        const bool started = run.waitFirstPictures();
        if (mode == Mode::Idle) {
            run.pauseAll();
            serveFor(std::chrono::seconds(2));
        } else {
            serveFor(std::chrono::milliseconds(500)); // a drawn tile's next pictures are on their way
        }

        std::vector<quint64> decoded0, replaced0, drawn0;
        for (auto &t : run.tiles) {
            decoded0.push_back(t->decoded());
            replaced0.push_back(t->view->replacedPictures());
            drawn0.push_back(t->view->drawnPictures());
        }
        const long long swaps0 = run.swaps.load();
        const double cpu0 = benchtools::processCpuSeconds();
        const double x0 = mode == Mode::OffScreen ? 0 : xServerCpu();
        const auto t0 = Clock::now();
        serveFor(std::chrono::milliseconds(seconds * 250));
        const long rssQuarter = benchtools::rssKb();
        serveFor(std::chrono::milliseconds(seconds * 750));
        const double window = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu =
            benchtools::processCpuSeconds() - cpu0 + (mode == Mode::OffScreen ? 0 : xServerCpu() - x0);
        const long rss1 = benchtools::rssKb();
        const double swapped = double(run.swaps.load() - swaps0);
        const long rssPeak = benchtools::rssPeakKb();

        if (mode == Mode::Idle) {
            state.counters["idle_cpu_percent"] = cpu / window * 100;
            state.counters["swaps_per_s"] = swapped / window;
            continue;
        }
        const double due = std::round(window * kFps);
        double pictures = 0, drawn = 0, replaced = 0, dropped = 0;
        int backlog = 0;
        for (size_t i = 0; i < run.tiles.size(); ++i) {
            const Tile &t = *run.tiles[i];
            const double d = double(t.decoded() - decoded0[i]);
            pictures += d;
            drawn += double(t.view->drawnPictures() - drawn0[i]);
            replaced += double(t.view->replacedPictures() - replaced0[i]);
            backlog += t.backlog();
            if (!t.silent)
                dropped += std::max(0.0, due - d - 1);
        }
        double firstMax = 0, firstSum = 0, loginMax = 0;
        for (auto &t : run.tiles) {
            if (t->silent)
                continue;
            firstMax = std::max(firstMax, t->firstMs);
            firstSum += t->firstMs;
            if (t->loggedIn)
                loginMax = std::max(loginMax, t->loginMs);
        }
        const int playing = run.playing();
        const double shown = mode == Mode::OnScreen ? drawn : pictures;
        const double cpuPerPicture = shown > 0 ? cpu * 1e6 / shown : 0;
        if (mode == Mode::OnScreen)
            dropped += replaced;

        live.reset();
        state.counters["cpu_us_per_picture"] = cpuPerPicture;
        state.counters["dropped"] = dropped;
        state.counters["backlog_end"] = backlog;
        const std::string first = mode == Mode::OnScreen ? "first_drawn_ms" : "first_decoded_ms";
        state.counters[first] = started ? firstMax : -1;
        state.counters[first + "_mean"] = playing ? firstSum / playing : 0;
        state.counters["rss_mb_per_tile"] = double(rss1 - rss0) / 1024.0 / count;
        state.counters["rss_peak_mb_per_tile"] = double(rssPeak - rss0) / 1024.0 / count;
        state.counters["rss_growth_mb"] = double(rss1 - rssQuarter) / 1024.0;
        state.counters["login_ms_max"] = loginMax;
        if (mode == Mode::OnScreen) {
            state.counters["rss_window_mb"] = double(rss0 - rssBefore) / 1024.0;
            state.counters["replaced"] = replaced;
            state.counters["swaps_per_s"] = swapped / window;
        }
        const double bare = (bareBefore + bareUsPerPicture(count)) / 2;
        state.counters["bare_us_per_picture"] = bare;
        state.counters["over_bare"] = bare > 0 ? cpuPerPicture / bare - 1.0 : 0;
        if (mode == Mode::OnScreen && baselines()) {
            const MpvReading mpv = mpvReading(count, seconds);
            state.counters["mpv_us_per_picture"] = mpv.usPerPicture;
            state.counters["mpv_dropped"] = mpv.dropped;
            state.counters["over_mpv"] = mpv.usPerPicture > 0 ? cpuPerPicture / mpv.usPerPicture - 1.0 : 0;
        }
    }
}

// The grid of the switch benchmark: its views, made anew at each layout as the grid's
// tiles are, bound to the manager's cameras.
class SwitchGrid {
public:
    SwitchGrid(QQuickWindow &window, FFmpegCameraManager &manager) : window(window), manager(manager) {
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                const long long now = nowNs();
                std::lock_guard<std::mutex> lock(mutex);
                for (auto &t : tiles)
                    if (t.drawnAtNs == 0 && t.view->drawnPictures() > 0)
                        t.drawnAtNs = now;
            },
            Qt::DirectConnection);
    }
    ~SwitchGrid() {
        QObject::disconnect(&window, &QQuickWindow::frameSwapped, nullptr, nullptr);
        layout(0, false);
    }
    // The tiles of a layout of n, each bound and played live (the sub-stream above 4).
    void layout(int n, bool play) {
        std::vector<OpenGLVideoStreamView *> old;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = n; i < int(tiles.size()); ++i)
                manager.stopLive(i);
            for (size_t i = 0; i < tiles.size(); ++i) {
                manager.setVideoOutput(int(i), nullptr);
                old.push_back(tiles[i].view);
            }
            tiles.clear();
            const Grid grid = Grid::of(n);
            for (int i = 0; i < n; ++i) {
                auto *view = new OpenGLVideoStreamView(window.contentItem());
                view->setPosition(
                    QPointF((i % grid.columns) * grid.width(), (i / grid.columns) * grid.height()));
                view->setSize(QSizeF(grid.width(), grid.height()));
                tiles.push_back({view, 0});
            }
        }
        for (auto *v : old)
            delete v;
        if (!play)
            return;
        for (int i = 0; i < n; ++i) {
            manager.setVideoOutput(i, tiles[size_t(i)].view);
            manager.playLive(i, n <= 4);
        }
    }
    // The first and the last tile's first drawn picture, in ns; 0 until every tile drew.
    std::pair<long long, long long> drawn() {
        std::lock_guard<std::mutex> lock(mutex);
        long long first = 0, last = 0;
        for (auto &t : tiles) {
            if (t.drawnAtNs == 0)
                return {0, 0};
            first = first ? std::min(first, t.drawnAtNs) : t.drawnAtNs;
            last = std::max(last, t.drawnAtNs);
        }
        return {first, last};
    }
    double replaced() {
        std::lock_guard<std::mutex> lock(mutex);
        double n = 0;
        for (auto &t : tiles)
            n += double(t.view->replacedPictures());
        return n;
    }

private:
    struct SwitchTile {
        OpenGLVideoStreamView *view;
        long long drawnAtNs;
    };
    QQuickWindow &window;
    FFmpegCameraManager &manager;
    std::mutex mutex; // guards tiles between the GUI and the render thread
    std::vector<SwitchTile> tiles;
};

void BM_ClientLiveSwitch(benchmark::State &state) {
    const int count = int(state.range(0));
    const int offset = state.range(1) ? kGop / 2 : 0;
    for (auto _ : state) {
        zvtest::FakeDevice device({"--channels", std::to_string(count), "--analog", std::to_string(count),
                                   "--clip", media.clip, "--clip-all", "--frames", "100000000", "--fps",
                                   std::to_string(kFps), "--clock", "--offset", std::to_string(offset)},
                                  "fake/zv_backend_device.py");
        if (!device.ok()) {
            state.SkipWithError("the fake device did not start");
            return;
        }
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(kScreenWidth, kScreenHeight);
        window.setPosition(0, 0);
        window.show();
        FFmpegCameraManager *manager = FFmpegCameraManagerWindowsList::instance()->getManager(0);
        manager->setCameraServices(&services);
        DeviceController controller(*FFmpegCameraManagerWindowsList::instance());
        DeviceTree::View view;
        for (int i = 0; i < count; ++i) {
            auto *tile = new DeviceTree::ViewChannel();
            DeviceTree::Device d;
            d.setAddress(QStringLiteral("127.0.0.1"));
            d.setMediaPort(device.port());
            d.setLogin(QStringLiteral("admin"));
            d.setPassword(QStringLiteral("secret"));
            d.setUdid(DeviceTree::UDID::Enum(7));
            d.setConnectionType(DeviceTree::ConnectionType::Enum(1));
            tile->setDevice(d);
            tile->setChannelID(i);
            view.appendChild(tile);
        }
        SwitchGrid grid(window, *manager);
        bool initialised = false;
        const auto connection = QObject::connect(manager, &FFmpegCameraManager::initFinished, manager,
                                                 [&] { initialised = true; });
        const auto allDrawn = [&] { return grid.drawn().second != 0; };
        // The double click: the view's set-up, then the grid binds and plays each tile.
        const long long clicked = nowNs();
        controller.connectView(view, 0);
        serveUntil([&] { return initialised; }, std::chrono::seconds(30), std::chrono::milliseconds(2));
        QObject::disconnect(connection);
        grid.layout(count, true);
        const bool shown = serveUntil(allDrawn, std::chrono::seconds(30), std::chrono::milliseconds(2));
        const auto [first, last] = grid.drawn();
        state.counters["click_first_ms"] = shown ? double(first - clicked) / 1e6 : -1;
        state.counters["click_all_ms"] = shown ? double(last - clicked) / 1e6 : -1;
        serveFor(std::chrono::seconds(2));
        // The layout switches, as the grid's buttons make them.
        for (const int n : {4, count}) {
            const std::string name = "to" + std::to_string(n);
            const long long asked = nowNs();
            grid.layout(n, true);
            const bool drawn = serveUntil(allDrawn, std::chrono::seconds(30), std::chrono::milliseconds(2));
            state.counters[name + "_ms"] = drawn ? double(grid.drawn().second - asked) / 1e6 : -1;
            state.counters[name + "_dropped"] = grid.replaced();
            serveFor(std::chrono::seconds(2));
        }
        grid.layout(0, false);
        manager->clean();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_ClientLive(benchmark::State &state) {
    runLive(state, int(state.range(0)), false, Mode::OffScreen);
}
void BM_ClientLiveOnScreen(benchmark::State &state) {
    runLive(state, int(state.range(0)), false, Mode::OnScreen);
}
void BM_ClientLiveIdle(benchmark::State &state) {
    runLive(state, int(state.range(0)), false, Mode::Idle);
}
void BM_ClientLiveOneSilent(benchmark::State &state) {
    runLive(state, int(state.range(0)), true, Mode::OffScreen);
}

BENCHMARK(BM_ClientLive)->Arg(1)->Arg(16)->Arg(48)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientLiveOnScreen)
    ->Arg(1)
    ->Arg(16)
    ->Arg(48)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientLiveIdle)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientLiveOneSilent)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ClientLiveSwitch)
    ->Args({16, 1})
    ->Args({16, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    setenv("ZVNET_TEST_DIR", CLIENT_LIVE_TEST_DIR, 0);
    setenv("VELMORAN_PYTHON", CLIENT_LIVE_PYTHON, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!zvtest::xServer()) {
        std::fprintf(stderr, "Xvfb cannot be started\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}); // not timed output
    QGuiApplication app(argc, argv);
    platform::setDebugSink([](const std::string &) {});
    platform::setTraceSink([](const std::string &) {});
    if (!prepare()) {
        std::fprintf(stderr, "cannot make the 1080p clip with ffmpeg\n");
        return 1;
    }
    ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
    if (!VSDK_init(nullptr)) {
        std::fprintf(stderr, "VSDK_init failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VSDK_cleanup(nullptr);
    std::error_code ec;
    fs::remove_all(media.dir, ec);
    return 0;
}
