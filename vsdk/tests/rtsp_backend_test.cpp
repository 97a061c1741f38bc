// The RTSP backend against GStreamer's RTSP server on loopback: cloud-camera plays
// through the exports, two independent plays, the refused third, stalls, bad
// addresses, a server that goes away, the pace of B-frame streams. Delivered packets
// are judged by ffprobe of the same clips.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media_test_support.h"
#include "reentry_probe.h"
#include "session_fixture.h"
#include "test_support.h"
#include "test_time.h"
#include "vsdk/api/cloud_cameras.h"
#include "vsdk/rtsp/RtspSdkInterface.h"
#include "wait_until.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using mediatest::TempDir;
using Clock = std::chrono::steady_clock;

constexpr char kServer[] = "../../vsdk/tests/rtsp_clip_server.py";
constexpr char kToken[] = "tok3n-5ecret";

struct Seen {
    uint32_t size;
    bool key;
    uint64_t number;
    int32_t codec;
    int32_t width, height;
    uint32_t extraSize;
    std::vector<uint8_t> data;
    VSDK_DateTime date;
};

// Collects what a play delivers; also the user value a cloud camera is registered under.
struct Collector {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Seen> frames;
    Clock::time_point first, last;
    int ends = 0;          // end-of-stream records
    bool afterEnd = false; // a frame came after one

    static void callback(uint64_t, const VSDK_FrameInfo *f, void *user) {
        auto *self = static_cast<Collector *>(user);
        std::lock_guard<std::mutex> l(self->lock);
        if (f->frameType == VSDK_FRAME_STREAM_END) {
            EXPECT_EQ(f->data, nullptr);
            EXPECT_EQ(f->size, 0u);
            ++self->ends;
            self->changed.notify_all();
            return;
        }
        self->afterEnd = self->afterEnd || self->ends > 0;
        const auto now = Clock::now();
        if (self->frames.empty())
            self->first = now;
        self->last = now;
        self->frames.push_back({f->size, f->frameType == 1, f->frameNumber, f->codecId, f->width, f->height,
                                f->extraDataSize, std::vector<uint8_t>(f->data, f->data + f->size),
                                f->dateTime});
        self->changed.notify_all();
    }
    size_t count() {
        std::lock_guard<std::mutex> l(lock);
        return frames.size();
    }
    bool waitFor(size_t n, int ms) {
        std::unique_lock<std::mutex> l(lock);
        return testsupport::wait_until(
            changed, l, [&] { return frames.size() >= n; }, std::chrono::milliseconds(ms));
    }
    bool waitForEnd(int ms) {
        std::unique_lock<std::mutex> l(lock);
        return testsupport::wait_until(
            changed, l, [&] { return ends > 0; }, std::chrono::milliseconds(ms));
    }
    int endCount() {
        std::lock_guard<std::mutex> l(lock);
        EXPECT_FALSE(afterEnd) << "a frame came after the end";
        return ends;
    }
    // True when no frame came for `ms`.
    bool quietFor(int ms) {
        std::unique_lock<std::mutex> l(lock);
        const size_t n = frames.size();
        return !changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return frames.size() != n; });
    }
};

struct Probed {
    int size;
    bool key;
};

// ffprobe -show_packets of a file or RTSP address: size and key flag per video packet.
std::vector<Probed> ffprobePackets(const std::string &input) {
    std::vector<std::string> argv = {"timeout", "30", "ffprobe", "-v", "error"};
    if (input.rfind("rtsp:", 0) == 0)
        argv.insert(argv.end(), {"-rtsp_transport", "tcp"});
    argv.insert(argv.end(), {"-select_streams", "v", "-show_packets", "-show_entries", "packet=size,flags",
                             "-of", "json", input});
    const auto r = mediatest::run(argv);
    std::vector<Probed> out;
    if (!r.succeeded())
        return out;
    for (const auto &p : nlohmann::json::parse(r.output).value("packets", nlohmann::json::array()))
        out.push_back({std::stoi(p.value("size", "0")), p.value("flags", "").find('K') != std::string::npos});
    return out;
}

// The NAL units of an Annex B access unit, without their start codes: the RTP
// path writes every start code in four bytes where the file may use three.
std::vector<std::vector<uint8_t>> nalUnits(const std::vector<uint8_t> &au) {
    std::vector<std::vector<uint8_t>> out;
    size_t i = 0, begin = std::string::npos;
    while (i + 3 <= au.size()) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (begin != std::string::npos) {
                size_t end = i;
                while (end > begin && au[end - 1] == 0)
                    --end;
                out.emplace_back(au.begin() + static_cast<long>(begin), au.begin() + static_cast<long>(end));
            }
            i += 3;
            begin = i;
        } else {
            ++i;
        }
    }
    if (begin != std::string::npos)
        out.emplace_back(au.begin() + static_cast<long>(begin), au.end());
    return out;
}

class RtspServers {
public:
    TempDir dir;
    std::unique_ptr<zvtest::FakeDevice> server, stalling;

    RtspServers() {
        mediatest::makeClip(dir / "a.h264", "h264", "320x240", 2, 10, 25);
        mediatest::makeClip(dir / "b.h265", "hevc", "320x240", 2, 10, 25);
        mediatest::makeClip(dir / "long.h264", "h264", "160x120", 12, 10, 25);
        server = std::make_unique<zvtest::FakeDevice>(
            std::vector<std::string>{"a=" + (dir / "a.h264") + ":h264", "b=" + (dir / "b.h265") + ":h265",
                                     "long=" + (dir / "long.h264") + ":h264", "tone=none:alaw"},
            kServer);
        stalling = std::make_unique<zvtest::FakeDevice>(
            std::vector<std::string>{"--stall-after", "10", "long=" + (dir / "long.h264") + ":h264"},
            kServer);
    }
    bool ok() const { return server->ok() && server->port() && stalling->ok() && stalling->port(); }
    std::string url(const std::string &path, bool stall = false) const {
        return "rtsp://127.0.0.1:" + std::to_string((stall ? stalling : server)->port()) + "/" + path +
               "?token=" + kToken;
    }
};

class RtspBackend : public vsdk_test::SessionTest {
protected:
    static std::unique_ptr<RtspServers> servers;
    static void SetUpTestSuite() { servers = std::make_unique<RtspServers>(); }
    static void TearDownTestSuite() { servers.reset(); }

    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(servers->ok()) << "the RTSP server did not start";
        RtspSdkInterface::install(); // in place of the scripted backends on 8 and 16
        cloudOn();
    }
    void TearDown() override {
        RtspRunner::stallLimitMs() = RtspRunner::kDefaultStallLimitMs;
        for (Collector *c : registered)
            vsdk::unregisterCloudCamera(c);
        SessionTest::TearDown();
    }
    static VSDK_LoginId loginRtsp(int type) {
        VSDK_LoginInfo info;
        info.sdkType = static_cast<uint32_t>(type);
        info.connectStr = "cloud-camera";
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code;
        return info.loginId;
    }
    // Plays the collector's cloud camera; the fake cloud hands out `url`.
    uint64_t play(VSDK_LoginId id, Collector &c, const std::string &url, VSDK_Result *r) {
        {
            std::lock_guard<std::mutex> l(vsdk_test::FakeCloud::script().lock);
            vsdk_test::FakeCloud::script().streamUrl = url;
        }
        vsdk::registerCloudCamera(&c, 5);
        registered.push_back(&c);
        VSDK_LivePlayInfo info;
        info.callback = &Collector::callback;
        info.userData = &c;
        return VSDK_liveVideoPlay(id, &info, r) ? info.playHandle : 0;
    }
    std::vector<Collector *> registered;
};

std::unique_ptr<RtspServers> RtspBackend::servers;

struct ClipCase {
    const char *path;
    const char *file;
    int sdkType;
    int32_t codec;
};

TEST_F(RtspBackend, CloudCameraDeliversTheClipsPackets) {
    const ClipCase cases[] = {{"a", "a.h264", VSDK_SDK_RTSP, 27}, {"b", "b.h265", VSDK_SDK_THERMO, 173}};
    for (const ClipCase &k : cases) {
        SCOPED_TRACE(k.path);
        vsdk_test::LogCapture log;
        const VSDK_LoginId id = loginRtsp(k.sdkType);
        const std::string url = servers->url(k.path);
        // The server plays in real time and gives each client a pipeline of its own:
        // ffprobe's session runs beside the backend's.
        auto probedOverRtsp = std::async(std::launch::async, [&url] { return ffprobePackets(url); });
        const auto fromFile = ffprobePackets(servers->dir / k.file);
        ASSERT_EQ(fromFile.size(), 50u);
        const auto filePackets = mediatest::readPackets(servers->dir / k.file);
        ASSERT_EQ(filePackets.size(), fromFile.size());

        Collector c;
        VSDK_Result r;
        const uint64_t handle = play(id, c, url, &r);
        ASSERT_NE(handle, 0u) << r.code;
        EXPECT_TRUE(c.waitFor(fromFile.size(), 20000)) << c.count();
        // The end of the clip ends the frames, and the play says so once.
        EXPECT_TRUE(c.waitForEnd(5000));
        EXPECT_TRUE(c.quietFor(300));
        EXPECT_TRUE(VSDK_liveVideoStop(id, handle, &r)) << r.code;
        EXPECT_EQ(c.endCount(), 1);
        const auto overRtsp = probedOverRtsp.get();
        ASSERT_EQ(overRtsp.size(), fromFile.size());
        std::lock_guard<std::mutex> l(c.lock);
        ASSERT_EQ(c.frames.size(), fromFile.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            const Seen &s = c.frames[i];
            EXPECT_EQ(s.number, i);
            EXPECT_EQ(s.codec, k.codec);
            EXPECT_EQ(s.width, 320);
            EXPECT_EQ(s.height, 240);
            EXPECT_GT(s.extraSize, 0u);
            EXPECT_EQ(s.key, fromFile[i].key);
            EXPECT_EQ(static_cast<int>(s.size), overRtsp[i].size);
            if (!s.key) { // key frames carry parameter sets whose start codes RTP lengthens
                EXPECT_EQ(static_cast<int>(s.size), fromFile[i].size);
            }
            EXPECT_EQ(nalUnits(s.data), nalUnits(filePackets[i].data));
            // The frame's local date carries its day of the week, Sunday 0.
            std::tm day{};
            day.tm_year = s.date.year - 1900;
            day.tm_mon = s.date.month - 1;
            day.tm_mday = s.date.day;
            day.tm_hour = 12;
            day.tm_isdst = -1;
            ASSERT_NE(std::mktime(&day), -1);
            EXPECT_EQ(s.date.reserved4, day.tm_wday);
        }
        EXPECT_TRUE(log.contains("add frame = 49"));
        EXPECT_FALSE(log.contains(kToken));
        EXPECT_FALSE(log.contains(url));
        EXPECT_TRUE(VSDK_logout(id, &r));
    }
}

TEST_F(RtspBackend, TwoPlaysStopIndependentlyAndAThirdIsRefused) {
    const VSDK_LoginId id = loginRtsp(VSDK_SDK_RTSP);
    Collector first, second, third, again;
    VSDK_Result r;
    const uint64_t h1 = play(id, first, servers->url("long"), &r);
    ASSERT_NE(h1, 0u) << r.code;
    const uint64_t h2 = play(id, second, servers->url("long"), &r);
    ASSERT_NE(h2, 0u) << r.code;
    ASSERT_TRUE(first.waitFor(5, 10000));
    ASSERT_TRUE(second.waitFor(5, 10000));

    EXPECT_EQ(play(id, third, servers->url("a"), &r), 0u);
    EXPECT_EQ(r.code, 26);

    // Stopping the first leaves the second playing.
    EXPECT_TRUE(VSDK_liveVideoStop(id, h1, &r)) << r.code;
    const size_t firstStopped = first.count();
    const size_t secondAtStop = second.count();
    EXPECT_TRUE(second.waitFor(secondAtStop + 10, 5000)) << "the other play froze";
    EXPECT_EQ(first.count(), firstStopped);
    EXPECT_EQ(first.endCount(), 0) << "a stop is no end of the stream";

    // The freed runner takes a new play with its own address.
    const uint64_t h3 = play(id, again, servers->url("a"), &r);
    ASSERT_NE(h3, 0u) << r.code;
    EXPECT_TRUE(again.waitFor(5, 10000));
    EXPECT_TRUE(VSDK_liveVideoStop(id, h2, &r));
    EXPECT_TRUE(VSDK_liveVideoStop(id, h3, &r));
    EXPECT_FALSE(VSDK_liveVideoStop(id, h3, &r));
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(VSDK_logout(id, &r));
}

// Stop, logout and clean-up from inside the play's own frame callback, on the
// runner's thread that a stop joins: each returns, done or refused with its code.
TEST_F(RtspBackend, CallsFromInsideAFrameCallbackReturn) {
    const VSDK_LoginId id = loginRtsp(VSDK_SDK_RTSP);
    vsdk_test::LogCapture log;
    reentry::Probe probe;
    probe.kind = reentry::Kind::liveFrame;
    probe.loginId = id;
    {
        std::lock_guard<std::mutex> l(vsdk_test::FakeCloud::script().lock);
        vsdk_test::FakeCloud::script().streamUrl = servers->url("long");
    }
    vsdk::registerCloudCamera(&probe, 5);
    VSDK_LivePlayInfo info;
    info.callback = &reentry::Probe::frame;
    info.userData = &probe;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_liveVideoPlay(id, &info, &r)) << r.code;
    probe.handle = info.playHandle;
    probe.armed = true;
    reentry::judge(probe, log, VSDK_ERR_LIVE_CLOSE);
    if (SdkIntegrator::instance().hasSession(id)) {
        EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    }
    vsdk::unregisterCloudCamera(&probe);
}

TEST_F(RtspBackend, LogoutWithPlaysRunningEndsThem) {
    const VSDK_LoginId id = loginRtsp(VSDK_SDK_RTSP);
    Collector a, b;
    VSDK_Result r;
    ASSERT_NE(play(id, a, servers->url("long"), &r), 0u);
    ASSERT_NE(play(id, b, servers->url("long"), &r), 0u);
    ASSERT_TRUE(a.waitFor(3, 10000));
    ASSERT_TRUE(b.waitFor(3, 10000));
    EXPECT_TRUE(VSDK_logout(id, &r));
    EXPECT_TRUE(a.quietFor(300));
    EXPECT_TRUE(b.quietFor(100));
    EXPECT_EQ(a.endCount() + b.endCount(), 0);
}

// The runner on its own: a play record of the test's, read to the end of the run.
struct RunnerPlay {
    Collector frames;
    VSDK_LivePlayInfoInternal play;
    RtspRunner runner;
    RunnerPlay() {
        play.playHandle = 0x1234;
        play.callback = &Collector::callback;
        play.userData = &frames;
    }
    bool finishesWithin(int ms) {
        return testsupport::wait_until([&] { return runner.isFinished(); }, std::chrono::milliseconds(ms));
    }
};

TEST_F(RtspBackend, StalledStreamEndsItsRunner) {
    RtspRunner::stallLimitMs() = 1500;
    RunnerPlay p;
    p.runner.begin(servers->url("long", true), &p.play);
    // The parser holds the tenth access unit until the next one begins.
    ASSERT_TRUE(p.frames.waitFor(9, 10000));
    // Silent for longer than the stall limit (1.5 s here): the read gives up.
    EXPECT_TRUE(p.finishesWithin(5000));
    const size_t delivered = p.frames.count();
    EXPECT_GE(delivered, 9u);
    EXPECT_LE(delivered, 10u);
    p.runner.end();
    EXPECT_EQ(p.frames.endCount(), 1);
}

TEST_F(RtspBackend, BadAddressGivesFiveFailedOpens) {
    vsdk_test::LogCapture log;
    RunnerPlay p;
    const std::string url = std::string("rtsp://127.0.0.1:1/none?token=") + kToken;
    p.runner.begin(url, &p.play);
    ASSERT_TRUE(p.finishesWithin(10000));
    p.runner.end();
    int fails = 0;
    for (const auto &line : log.lines())
        fails += line.find("avformat_open_input failed") != std::string::npos;
    EXPECT_EQ(fails, RtspRunner::kOpenAttempts);
    EXPECT_EQ(p.frames.count(), 0u);
    EXPECT_EQ(p.frames.endCount(), 1) << "a play that never opened ends too";
    EXPECT_FALSE(log.contains(kToken));
}

TEST_F(RtspBackend, StreamWithoutVideoIsReadButDeliversNothing) {
    vsdk_test::LogCapture log;
    RtspRunner::stallLimitMs() = 1500;
    RunnerPlay p;
    p.runner.begin(servers->url("tone"), &p.play);
    // About a second of tone, then silence until the stall limit ends the read.
    EXPECT_TRUE(p.finishesWithin(10000));
    p.runner.end();
    EXPECT_EQ(p.frames.count(), 0u);
    EXPECT_EQ(p.frames.endCount(), 1);
    EXPECT_FALSE(log.contains("avformat_open_input failed"));
    EXPECT_FALSE(log.contains("avformat_find_stream_info failed"));
}

// The server goes while a play runs: the play tells its end once, through its own
// callback, long before the stall limit, and its stop still works.
TEST_F(RtspBackend, AServerThatGoesAwayEndsThePlayOnce) {
    auto own = std::make_unique<zvtest::FakeDevice>(
        std::vector<std::string>{"long=" + (servers->dir / "long.h264") + ":h264"}, kServer);
    ASSERT_TRUE(own->ok() && own->port());
    const std::string url =
        "rtsp://127.0.0.1:" + std::to_string(own->port()) + "/long?token=" + std::string(kToken);
    const VSDK_LoginId id = loginRtsp(VSDK_SDK_RTSP);
    Collector c;
    VSDK_Result r;
    const uint64_t handle = play(id, c, url, &r);
    ASSERT_NE(handle, 0u) << r.code;
    ASSERT_TRUE(c.waitFor(5, 10000));
    EXPECT_EQ(c.endCount(), 0);
    const auto gone = Clock::now();
    own.reset();
    ASSERT_TRUE(c.waitForEnd(4000));
    EXPECT_LT(Clock::now() - gone, std::chrono::milliseconds(RtspRunner::kDefaultStallLimitMs));
    EXPECT_TRUE(c.quietFor(300));
    EXPECT_TRUE(VSDK_liveVideoStop(id, handle, &r)) << r.code;
    EXPECT_EQ(c.endCount(), 1);
    EXPECT_TRUE(VSDK_logout(id, &r));
}

// An x264 and an x265 clip with the encoders' defaults (B-frames, SEI), served from
// MP4 so their packets carry the file's reordered time stamps: each plays at real
// time, both at once, every packet delivered.
TEST_F(RtspBackend, AStreamWithBFramesPlaysAtRealTime) {
    constexpr int kSeconds = 6, kRate = 25;
    struct Clip {
        const char *name, *encoder;
        int32_t codec;
    } clips[] = {{"x264.mp4", "libx264", 27}, {"x265.mp4", "libx265", 173}};
    TempDir dir;
    std::vector<std::string> mounts;
    for (const Clip &k : clips) {
        std::vector<std::string> args = {"-f",       "lavfi",
                                         "-i",       "testsrc=size=320x240:rate=" + std::to_string(kRate),
                                         "-t",       std::to_string(kSeconds),
                                         "-pix_fmt", "yuv420p",
                                         "-c:v",     k.encoder};
        if (std::string(k.encoder) == "libx265")
            args.insert(args.end(), {"-x265-params", "log-level=error", "-tag:v", "hvc1"});
        args.push_back(dir / k.name);
        mediatest::makeMedia(args);
        // The clip holds B-pictures, or the case shows nothing.
        const auto types = mediatest::run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                           "frame=pict_type", "-of", "csv=p=0", dir / k.name});
        ASSERT_NE(types.output.find('B'), std::string::npos) << k.name;
        mounts.push_back(std::string(k.name) + "=" + (dir / k.name) + (k.codec == 173 ? ":h265" : ":h264"));
    }
    zvtest::FakeDevice server(mounts, kServer);
    ASSERT_TRUE(server.ok() && server.port());
    const VSDK_LoginId id = loginRtsp(VSDK_SDK_RTSP);
    Collector seen[2];
    uint64_t handles[2] = {};
    VSDK_Result r;
    for (int i = 0; i < 2; ++i) {
        handles[i] =
            play(id, seen[i], "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/" + clips[i].name, &r);
        ASSERT_NE(handles[i], 0u) << r.code;
    }
    const size_t frames = kSeconds * kRate;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(clips[i].name);
        EXPECT_TRUE(seen[i].waitForEnd(kSeconds * 3000));
        EXPECT_TRUE(VSDK_liveVideoStop(id, handles[i], &r)) << r.code;
        std::lock_guard<std::mutex> l(seen[i].lock);
        ASSERT_EQ(seen[i].frames.size(), frames);
        EXPECT_EQ(seen[i].frames.front().codec, clips[i].codec);
        // The server sends in real time; paced by presentation time it took twice that.
        const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(seen[i].last - seen[i].first);
        EXPECT_LT(span.count(), kSeconds * 1000 + 700 * vsdk_test::timeFactor());
    }
    EXPECT_TRUE(VSDK_logout(id, &r));
}

// The pacer against packets that reach it at given times: each is read when it has
// arrived and the one before is delivered, and waits what the pacer says.
struct PacedPacket {
    std::optional<int64_t> decodeMs, presentMs;
    int64_t durationMs;
    int64_t arrivalMs;
};

std::vector<int64_t> deliveryTimes(const std::vector<PacedPacket> &packets) {
    RtspPacer pacer;
    const RtspPacer::Clock::time_point zero{};
    std::vector<int64_t> out;
    int64_t free = 0; // when the one before was delivered
    for (const PacedPacket &p : packets) {
        const int64_t read = std::max(free, p.arrivalMs);
        RtspPacer::Stamps stamps;
        if (p.decodeMs)
            stamps.decodeUs = *p.decodeMs * 1000;
        if (p.presentMs)
            stamps.presentUs = *p.presentMs * 1000;
        stamps.durationUs = p.durationMs * 1000;
        const auto wait = pacer.wait(stamps, zero + std::chrono::milliseconds(read));
        EXPECT_GE(wait.count(), 0);
        EXPECT_LE(wait, RtspPacer::kMaxWait);
        free = read + std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
        out.push_back(free);
    }
    return out;
}

// 25 frames a second in decode order with reordered B-frames, as FFmpeg reads them
// over RTSP: no decode stamp for the first three packets (or none at all),
// presentation stamps that jump back and forth, a duration or none.
std::vector<PacedPacket> bFrameStream(int count, bool withDecodeStamps, int64_t durationMs, int64_t everyMs) {
    static const int order[] = {0, 3, 1, 2}; // presentation index within each group of four
    std::vector<PacedPacket> out;
    for (int i = 0; i < count; ++i) {
        PacedPacket p;
        p.presentMs = int64_t(i / 4 * 4 + order[i % 4]) * 40 + 80;
        if (withDecodeStamps && i >= 3)
            p.decodeMs = int64_t(i) * 40;
        p.durationMs = durationMs;
        p.arrivalMs = everyMs * i;
        if (i == 0)
            p.presentMs.reset();
        out.push_back(p);
    }
    return out;
}

TEST(RtspRunnerPacing, DecodeTimeNeverBehindRealTime) {
    struct Case {
        const char *what;
        std::vector<PacedPacket> packets;
        int64_t lastAtLeastMs, lastAtMostMs; // the last delivery
    };
    std::vector<Case> cases;
    // Arriving in real time, with or without FFmpeg's decode stamps and durations:
    // delivered as they come.
    cases.push_back({"real time", bFrameStream(250, true, 40, 40), 249 * 40, 249 * 40});
    cases.push_back({"real time, no decode stamps", bFrameStream(250, false, 40, 40), 249 * 40, 249 * 40});
    cases.push_back({"real time, presentation only", bFrameStream(250, false, 0, 40), 249 * 40, 249 * 40});
    // All at once: spread out to the stream's own pace (with presentation stamps
    // alone the reordering's steps past the wait cap make it a little quicker).
    cases.push_back({"burst", bFrameStream(250, true, 40, 0), 245 * 40, 249 * 40});
    cases.push_back({"burst, no decode stamps", bFrameStream(250, false, 40, 0), 245 * 40, 249 * 40});
    cases.push_back({"burst, presentation only", bFrameStream(250, false, 0, 0), 200 * 40, 249 * 40});
    // A second's stall, then what piled up in one burst: it catches up at once.
    {
        auto packets = bFrameStream(100, true, 40, 40);
        for (size_t i = 50; i < 75; ++i)
            packets[i].arrivalMs = 75 * 40;
        cases.push_back({"stall then burst", packets, 99 * 40, 99 * 40});
    }
    // A stream that starts again from 0 half-way, all in one burst: no wait at the
    // step, the second half paced again.
    {
        std::vector<PacedPacket> packets;
        for (int i = 0; i < 100; ++i)
            packets.push_back({int64_t(i % 50) * 40, std::nullopt, 40, 0});
        cases.push_back({"restart", packets, 97 * 40, 98 * 40});
    }
    // Five seconds forward between two packets: one capped wait, then on as before.
    {
        std::vector<PacedPacket> packets;
        for (int i = 0; i < 20; ++i)
            packets.push_back({int64_t(i) * 40 + (i >= 10 ? 5000 : 0), std::nullopt, 40, 0});
        cases.push_back({"jump", packets, 18 * 40 + 100, 18 * 40 + 100});
    }
    // No stamps at all: nothing to pace by.
    cases.push_back({"no stamps", std::vector<PacedPacket>(50, PacedPacket{{}, {}, 0, 0}), 0, 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto times = deliveryTimes(c.packets);
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_GE(times[i], c.packets[i].arrivalMs);
        EXPECT_GE(times.back(), c.lastAtLeastMs);
        EXPECT_LE(times.back(), c.lastAtMostMs);
    }
}

TEST(RtspSdkInterfaceSlots, LoginAlwaysSucceedsAndOnlyLiveVideoIsSupported) {
    RtspSdkInterface backend;
    VSDK_Result r{};
    EXPECT_TRUE(backend.login(nullptr, &r));
    EXPECT_EQ(r.code, 0);
    for (int capability = 0; capability < 40; ++capability)
        EXPECT_EQ(backend.getSupported(capability, &r), capability == 1) << capability;
    EXPECT_FALSE(backend.checkUserAccess(1, &r));
    VSDK_ArchivePlayInfo archive;
    EXPECT_FALSE(backend.archiveVideoPlay(&archive, &r));
    EXPECT_EQ(r.code, 3);
    // An export is refused before it makes any file.
    TempDir folder;
    VSDK_ExportInfo exportInfo;
    exportInfo.directory = folder.path.string();
    exportInfo.format = 3;
    r = VSDK_Result{};
    EXPECT_FALSE(backend.addArchiveVideoExportInfo(&exportInfo, &r));
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
    EXPECT_TRUE(backend.logout(&r));
    RtspRunner runner;
    EXPECT_STREQ(runner.metaObject()->className(), "RtspRunner");
}

} // namespace
