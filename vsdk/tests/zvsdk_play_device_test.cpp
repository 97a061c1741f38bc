// Live and archive play of the ZV backend through the VSDK exports and the real
// ZVNet, against the Python fake ZV device streaming H.264 and H.265 clips that
// ffmpeg made; ffprobe reads back what the client's frame callback received.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "media_test_support.h"
#include "reentry_probe.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/play_records.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "wait_until.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;

constexpr char kDevice[] = "fake/zv_backend_device.py";
constexpr int kClipFrames = 25; // a key frame every 10

// What the client's frame callback received. A callback that comes after the
// stop (or logout) returned counts as late.
struct Sink {
    std::mutex lock;
    std::vector<VSDK_FrameInfo> frames; // data pointers cleared
    std::string payload;
    std::atomic<int> count{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0};

    static void callback(uint64_t, const VSDK_FrameInfo *frame, void *user) {
        auto *s = static_cast<Sink *>(user);
        if (s->stopped.load())
            ++s->late;
        VSDK_FrameInfo copy = *frame;
        copy.data = nullptr;
        std::lock_guard<std::mutex> l(s->lock);
        s->frames.push_back(copy);
        if (!frame->isAudio)
            s->payload.append(reinterpret_cast<const char *>(frame->data), frame->size);
        ++s->count;
    }
    bool waitFor(int n, std::chrono::milliseconds limit = 10s) {
        return mediatest::waitUntil([&] { return count.load() >= n; }, limit);
    }
    std::vector<VSDK_FrameInfo> list() {
        std::lock_guard<std::mutex> l(lock);
        return frames;
    }
    void write(const std::string &path) {
        std::lock_guard<std::mutex> l(lock);
        std::ofstream(path, std::ios::binary) << payload;
    }
};

std::vector<nlohmann::json> logEntries(const std::string &path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            out.push_back(j);
    }
    return out;
}

// Index in the device's log of the first message of a task with main/sub, or -1.
int messageAt(const std::vector<nlohmann::json> &log, const std::string &task, int main, int sub) {
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].value("task", "") == task && log[i].value("main", -1) == main &&
            log[i].value("sub", -1) == sub)
            return int(i);
    return -1;
}

std::vector<uint8_t> hexBytes(const std::string &hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

class ZvPlayDevice : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }
    // The clip of a codec, made by ffmpeg the first time a test of this program needs it.
    static std::string clip(const std::string &codec) {
        if (!clips)
            clips = new TempDir;
        const std::string path = (*clips) / ("clip." + codec);
        if (std::ifstream(path).good())
            return path;
        std::vector<std::string> args = {"-f",        "lavfi",
                                         "-i",        "testsrc=size=1920x1080:rate=25",
                                         "-frames:v", std::to_string(kClipFrames),
                                         "-pix_fmt",  "yuv420p"};
        if (codec == "hevc")
            args.insert(args.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                     "aud=1:bframes=0:keyint=10:log-level=error", "-f", "hevc"});
        else
            args.insert(args.end(), {"-g", "10", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0",
                                     "-x264-params", "aud=1", "-f", "h264"});
        args.push_back(path);
        mediatest::makeMedia(args);
        return path;
    }
    void SetUp() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
    }
    void TearDown() override {
        VSDK_cleanup(nullptr);
        device.reset();
        vsdk::resetSdkFamilyHooks();
    }

    // Starts the device with the stream options and logs in to it.
    VSDK_LoginId start(std::vector<std::string> args) {
        logPath = work / "device.jsonl";
        args.insert(args.end(), {"--log", logPath});
        device = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        EXPECT_TRUE(device->ok());
        if (!device->ok())
            return 0;
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = "admin";
        info.password = "secret";
        info.extraConnection = 1;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    static uint64_t live(VSDK_LoginId id, Sink &sink, uint8_t stream = 0) {
        VSDK_LivePlayInfo info;
        info.stream = stream;
        info.callback = &Sink::callback;
        info.userData = &sink;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_liveVideoPlay(id, &info, &r)) << r.code;
        return info.playHandle;
    }
    static uint64_t archive(VSDK_LoginId id, Sink &sink) {
        VSDK_ArchivePlayInfo info;
        info.callback = &Sink::callback;
        info.userData = &sink;
        info.start = {2024, 3, 5, 0, 7, 59, 59};
        info.end = {2024, 3, 5, 0, 9, 0, 0};
        VSDK_Result r;
        EXPECT_TRUE(VSDK_archiveVideoPlay(id, &info, &r)) << r.code;
        return info.playHandle;
    }
    static bool control(VSDK_LoginId id, uint64_t handle, int command) {
        return VSDK_archiveVideoPlayControl(id, handle, &command, nullptr);
    }
    std::vector<nlohmann::json> deviceLog() const { return logEntries(logPath); }

    static TempDir *clips;
    TempDir work;
    std::string logPath;
    std::unique_ptr<zvtest::FakeDevice> device;
};
TempDir *ZvPlayDevice::clips = nullptr;

struct ClipCase {
    const char *name;
    const char *option;
    const char *extension; // of the clip
    int32_t codecId;
    const char *ffprobeCodec;
};

void PrintTo(const ClipCase &c, std::ostream *os) {
    *os << c.name;
}

class ZvPlayClip : public ZvPlayDevice, public ::testing::WithParamInterface<ClipCase> {
protected:
    // ffprobe must read the stream the client got as the source: codec, size, frames.
    void expectProbe(Sink &sink, int frames) {
        const std::string out =
            work / (std::string("received.") + (GetParam().codecId == 173 ? "hevc" : "h264"));
        sink.write(out);
        const nlohmann::json stream = mediatest::streamOf(mediatest::probe(out), "video");
        ASSERT_TRUE(stream.is_object()) << out;
        EXPECT_EQ(stream.value("codec_name", ""), GetParam().ffprobeCodec);
        EXPECT_EQ(stream.value("width", 0), 1920);
        EXPECT_EQ(stream.value("height", 0), 1080);
        EXPECT_EQ(mediatest::number(stream, "nb_read_frames"), frames);
        EXPECT_TRUE(mediatest::decodesClean(out));
    }
    // The fields every video frame of the clip carries, frame i of the play.
    void expectVideo(const VSDK_FrameInfo &f, int i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_FALSE(f.isAudio);
        EXPECT_EQ(f.frameNumber, uint64_t(i + 1));
        EXPECT_EQ(f.codecId, GetParam().codecId);
        EXPECT_EQ(f.frameType, i % kClipFrames % 10 == 0 ? 1 : 3);
        EXPECT_EQ(f.frameRate, 25);
        EXPECT_EQ(f.width, 1920);
        EXPECT_EQ(f.height, 1080);
        EXPECT_EQ(f.timestampMs, uint64_t(40 * (i + 1)));
        EXPECT_GT(f.size, 0u);
    }
    std::string clip() const { return ZvPlayDevice::clip(GetParam().extension); }
};

TEST_P(ZvPlayClip, LiveDeliversEveryFrameOfTheStream) {
    // The first frame waits a little, so the core has registered the play (frames
    // before that are dropped by design). ZVNet hands a frame out once the next
    // head is in: the device sends one frame more than the clip.
    const VSDK_LoginId id = start({GetParam().option, clip(), "--frames", std::to_string(kClipFrames + 1),
                                   "--fps", "200", "--lead-ms", "150"});
    ASSERT_NE(id, 0u);
    Sink sink;
    const uint64_t handle = live(id, sink);
    ASSERT_TRUE(sink.waitFor(kClipFrames));
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(VSDK_liveVideoStop(id, handle, nullptr));

    const std::vector<VSDK_FrameInfo> got = sink.list();
    ASSERT_EQ(got.size(), size_t(kClipFrames));
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    for (int i = 0; i < kClipFrames; ++i) {
        expectVideo(got[size_t(i)], i);
        // The head's time is the device's clock (UTC) as it sent the frame.
        const VSDK_DateTime &d = got[size_t(i)].dateTime;
        const int64_t seconds = calendarToEpochSeconds(d.year, d.month, d.day, d.hour, d.minute, d.second);
        EXPECT_LT(std::llabs(seconds - int64_t(now)), 120)
            << d.year << "-" << int(d.month) << "-" << int(d.day);
    }
    expectProbe(sink, kClipFrames);

    // The main stream of channel 0, on the preview's own link.
    const std::vector<nlohmann::json> log = deviceLog();
    const int open = messageAt(log, "preview", 71, 0);
    ASSERT_GE(open, 0);
    const std::vector<uint8_t> payload = hexBytes(log[size_t(open)].value("payload", ""));
    ASSERT_GE(payload.size(), 8u);
    EXPECT_EQ(payload[0] | payload[1] << 8, 0); // channel
    EXPECT_EQ(payload[4], 0);                   // main stream
}

TEST_P(ZvPlayClip, ArchiveDeliversEveryFrameOfTheRangeAtItsPace) {
    // Two rounds of the clip: 2 s of recording from 07:59:59 over the hour.
    const int frames = 2 * kClipFrames;
    const VSDK_LoginId id = start({GetParam().option, clip(), "--frames", std::to_string(frames)});
    ASSERT_NE(id, 0u);
    Sink sink;
    const auto began = std::chrono::steady_clock::now();
    const uint64_t handle = archive(id, sink);
    ASSERT_TRUE(sink.waitFor(frames));
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr));
    // Paced at 25 fps, not as fast as the device sent them.
    EXPECT_GE(took, 1900ms);

    const std::vector<VSDK_FrameInfo> got = sink.list();
    ASSERT_EQ(got.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        expectVideo(got[size_t(i)], i);
        EXPECT_EQ(got[size_t(i)].dueTime, uint64_t(40 * (i + 1)));
        const VSDK_DateTime &d = got[size_t(i)].dateTime;
        const bool first = i < kClipFrames; // 40 ms apart from 07:59:59
        EXPECT_EQ(d.year, 2024);
        EXPECT_EQ(d.month, 3);
        EXPECT_EQ(d.day, 5);
        EXPECT_EQ(d.hour, first ? 7 : 8);
        EXPECT_EQ(d.minute, first ? 59 : 0);
        EXPECT_EQ(d.second, first ? 59 : 0);
    }
    expectProbe(sink, frames);

    // The range of the play with all record types, on the main stream.
    const std::vector<nlohmann::json> log = deviceLog();
    const int open = messageAt(log, "playback", 121, 0);
    ASSERT_GE(open, 0);
    const std::vector<uint8_t> p = hexBytes(log[size_t(open)].value("payload", ""));
    ASSERT_EQ(p.size(), 68u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 8, p.begin() + 12),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 12, p.begin() + 28),
              (std::vector<uint8_t>{0xE8, 0x07, 3, 5, 7, 59, 59, 0, 0xE8, 0x07, 3, 5, 9, 0, 0, 0}));
    EXPECT_EQ(p[28], 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ZvPlayClip,
                         ::testing::Values(ClipCase{"H264", "--clip", "h264", 27, "h264"},
                                           ClipCase{"H265", "--clip265", "hevc", 173, "hevc"}),
                         [](const ::testing::TestParamInfo<ClipCase> &info) {
                             return std::string(info.param.name);
                         });

// Stops from another thread while frames arrive: once a stop returns, the client's
// callback is never called again.
TEST_F(ZvPlayDevice, StopsWhileFramesArriveEndTheCallbacks) {
    const VSDK_LoginId id = start({"--frames", "100000", "--fps", "1000", "--rate", "250"});
    ASSERT_NE(id, 0u);
    Sink liveSink, archiveSink;
    const uint64_t liveHandle = live(id, liveSink);
    const uint64_t archiveHandle = archive(id, archiveSink);
    ASSERT_TRUE(liveSink.waitFor(50));
    ASSERT_TRUE(archiveSink.waitFor(50));
    std::thread stopper([&] {
        EXPECT_TRUE(VSDK_liveVideoStop(id, liveHandle, nullptr));
        liveSink.stopped.store(true);
        EXPECT_TRUE(VSDK_archiveVideoStop(id, archiveHandle, nullptr));
        archiveSink.stopped.store(true);
    });
    stopper.join();
    const int liveCount = liveSink.count.load();
    const int archiveCount = archiveSink.count.load();
    // A window for a frame after the stops: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(liveSink.late.load(), 0);
    EXPECT_EQ(archiveSink.late.load(), 0);
    EXPECT_EQ(liveSink.count.load(), liveCount);
    EXPECT_EQ(archiveSink.count.load(), archiveCount);
    EXPECT_FALSE(VSDK_liveVideoStop(id, liveHandle, nullptr));
    EXPECT_FALSE(VSDK_archiveVideoStop(id, archiveHandle, nullptr));
    EXPECT_TRUE(VSDK_logout(id, nullptr));
}

TEST_F(ZvPlayDevice, LogoutWithPlaysOpenStopsThemFirst) {
    const VSDK_LoginId id = start({"--frames", "100000", "--fps", "1000", "--rate", "250"});
    ASSERT_NE(id, 0u);
    Sink mainSink, subSink, archiveSink;
    const uint64_t mainHandle = live(id, mainSink, 0);
    live(id, subSink, 1);
    archive(id, archiveSink);
    ASSERT_TRUE(mainSink.waitFor(20));
    ASSERT_TRUE(subSink.waitFor(20));
    ASSERT_TRUE(archiveSink.waitFor(20));
    std::thread out([&] {
        EXPECT_TRUE(VSDK_logout(id, nullptr));
        for (Sink *s : {&mainSink, &subSink, &archiveSink})
            s->stopped.store(true);
    });
    out.join();
    // A window for a frame after the logout: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    for (Sink *s : {&mainSink, &subSink, &archiveSink})
        EXPECT_EQ(s->late.load(), 0);
    VSDK_Result r;
    EXPECT_FALSE(VSDK_liveVideoStop(id, mainHandle, &r));
    EXPECT_EQ(r.code, VSDK_ERR_INVALID_LOGIN_ID);
    // The sub stream went to the device on a link of its own.
    const std::vector<nlohmann::json> log = deviceLog();
    int subStreams = 0;
    for (const auto &e : log)
        if (e.value("task", "") == "preview" && e.value("main", -1) == 71)
            subStreams += hexBytes(e.value("payload", "")).at(4) == 1;
    EXPECT_EQ(subStreams, 1);
}

// Pause holds the device (ZVNet's own pause does nothing) and resume asks it for
// data again; no frame is lost on the way.
TEST_F(ZvPlayDevice, PauseHoldsTheDeviceAndResumeGoesOn) {
    const int frames = 60;
    const VSDK_LoginId id = start({"--frames", std::to_string(frames), "--fps", "50", "--rate", "250"});
    ASSERT_NE(id, 0u);
    Sink sink;
    const uint64_t handle = archive(id, sink);
    ASSERT_TRUE(sink.waitFor(10));
    ASSERT_TRUE(control(id, handle, 1));
    const auto *record = reinterpret_cast<VSDK_ArchivePlayInfoInternal *>(static_cast<uintptr_t>(handle));
    ASSERT_TRUE(mediatest::waitUntil([&] { return messageAt(deviceLog(), "playback", 122, 122) >= 0; }, 5s));
    // Held: nothing reaches the client and nothing more comes from the device. What the
    // device sent before the hold has landed once the threads wait; the window after is
    // the check.
    ASSERT_TRUE(testsupport::wait_threads_idle());
    const int delivered = sink.count.load();
    const uint64_t queued = const_cast<VSDK_ArchivePlayInfoInternal *>(record)->pacer.queuedFrames();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink.count.load(), delivered);
    EXPECT_EQ(const_cast<VSDK_ArchivePlayInfoInternal *>(record)->pacer.queuedFrames(), queued);
    EXPECT_LT(delivered + int(queued), frames);

    ASSERT_TRUE(control(id, handle, 2));
    ASSERT_TRUE(sink.waitFor(frames));
    const std::vector<nlohmann::json> log = deviceLog();
    const int hold = messageAt(log, "playback", 122, 122);
    int request = -1;
    for (size_t i = size_t(hold) + 1; i < log.size() && request < 0; ++i)
        if (log[i].value("main", -1) == 122 && log[i].value("sub", -1) == 121)
            request = int(i);
    EXPECT_GT(request, hold) << "the resume asks for data";
    const std::vector<VSDK_FrameInfo> got = sink.list();
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(got[size_t(i)].frameNumber, uint64_t(i + 1));
    EXPECT_EQ(sink.late.load(), 0);
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr));
}

// More than 1000 frames in the pacer: the device is held, and asked again once the
// queue has drained (made fast here, so it drains at once). The pacer is full after
// about 1.3 s; the device sends for 4 s, so a client slowed on a busy machine still
// holds it before its last frame (with 2.5 s, once, the hold came after the end).
TEST_F(ZvPlayDevice, AFullPacerHoldsTheDeviceAndItResumes) {
    const int frames = 4000;
    const VSDK_LoginId id = start({"--frames", std::to_string(frames), "--fps", "1000", "--rate", "250"});
    ASSERT_NE(id, 0u);
    Sink sink;
    const uint64_t handle = archive(id, sink);
    ASSERT_TRUE(mediatest::waitUntil([&] { return messageAt(deviceLog(), "playback", 122, 122) >= 0; }, 10s));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(control(id, handle, 4));
    ASSERT_TRUE(sink.waitFor(frames, 15s));
    ASSERT_TRUE(mediatest::waitUntil(
        [&] {
            for (const auto &e : deviceLog())
                if (e.value("range_end", false))
                    return true;
            return false;
        },
        5s));
    const std::vector<nlohmann::json> log = deviceLog();
    const int hold = messageAt(log, "playback", 122, 122);
    int request = -1, end = -1;
    for (size_t i = size_t(hold) + 1; i < log.size(); ++i) {
        if (request < 0 && log[i].value("main", -1) == 122 && log[i].value("sub", -1) == 121)
            request = int(i);
        if (log[i].value("range_end", false))
            end = int(i);
    }
    // The device was still sending when it was held: the end came after the resume.
    EXPECT_GT(request, hold);
    EXPECT_GT(end, request);
    const std::vector<VSDK_FrameInfo> got = sink.list();
    ASSERT_EQ(got.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(got[size_t(i)].frameNumber, uint64_t(i + 1));
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr));
}

// Stop, logout and clean-up from inside a callback of the play, the export or the
// session: each returns, done or refused with its code, and the session is not lost.
// (The ZV backend reports no disconnect to the client: the connection reconnects.)
struct ZvReentryRow {
    const char *name;
    reentry::Kind kind;
    int stage; // of an export: the stage whose report fires
    std::vector<std::string> args;
};

void PrintTo(const ZvReentryRow &row, std::ostream *os) {
    *os << row.name;
}

const ZvReentryRow zvReentryRows[] = {
    {"live_frame", reentry::Kind::liveFrame, 0, {"--frames", "100000", "--fps", "200", "--rate", "250"}},
    {"archive_frame",
     reentry::Kind::archiveFrame,
     0,
     {"--frames", "100000", "--fps", "200", "--rate", "250"}},
    // Paced, so the download still runs when its first report comes.
    {"export_downloading", reentry::Kind::exportProgress, 0, {"--dl-max-seconds", "2", "--dl-fps", "25"}},
    {"export_converting", reentry::Kind::exportProgress, 1, {"--dl-max-seconds", "1"}},
    {"alarm", reentry::Kind::alarm, 0, {"--kind", "4", "--channels", "4", "--dev-flags", "4"}},
};

class ZvReentry : public ZvPlayDevice, public ::testing::WithParamInterface<ZvReentryRow> {};

TEST_P(ZvReentry, CallsFromInsideACallbackReturn) {
    const ZvReentryRow &row = GetParam();
    std::vector<std::string> args = row.args;
    const std::string reports = work / "reports.json";
    if (row.kind == reentry::Kind::exportProgress)
        args.insert(args.end(), {"--clip", clip("h264"), "--dl-tail", "0"});
    if (row.kind == reentry::Kind::alarm) {
        std::ofstream(reports)
            << R"({"device": [{"type": 191, "layout": "616", "channel": 1, "status": 1}]})";
        args.insert(args.end(), {"--reports", reports, "--alarm-frames", "0"});
    }
    vsdk_test::LogCapture log;
    reentry::Probe probe;
    probe.kind = row.kind;
    probe.stage = row.stage;
    VSDK_Result r;
    if (row.kind == reentry::Kind::alarm) {
        ASSERT_TRUE(VSDK_registerAlarmCallback(&reentry::Probe::alarmCallback, &probe, &r));
        probe.armed = true;
    }
    const VSDK_LoginId id = start(args);
    ASSERT_NE(id, 0u);
    probe.loginId = id;
    if (row.kind == reentry::Kind::liveFrame) {
        VSDK_LivePlayInfo info;
        info.callback = &reentry::Probe::frame;
        info.userData = &probe;
        ASSERT_TRUE(VSDK_liveVideoPlay(id, &info, &r)) << r.code;
        probe.handle = info.playHandle;
        probe.armed = true;
    } else if (row.kind == reentry::Kind::archiveFrame) {
        VSDK_ArchivePlayInfo info;
        info.callback = &reentry::Probe::frame;
        info.userData = &probe;
        info.start = {2024, 3, 5, 0, 7, 59, 59};
        info.end = {2024, 3, 5, 0, 9, 0, 0};
        ASSERT_TRUE(VSDK_archiveVideoPlay(id, &info, &r)) << r.code;
        probe.handle = info.playHandle;
        probe.armed = true;
    } else if (row.kind == reentry::Kind::exportProgress) {
        reentry::Probe::exportProbe() = &probe;
        probe.armed = true; // reports before the handle is known are passed over
        VSDK_ExportInfo info;
        info.channel = 0;
        info.start = {2024, 3, 5, 0, 23, 59, 58};
        info.end = {2024, 3, 6, 0, 0, 0, 1};
        info.recordType = 3;
        info.callback = &reentry::Probe::progress;
        info.directory = work.path.string();
        info.format = 3;
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        probe.handle = info.exportHandle;
    } else {
        // The device reports once the login has read the user page; pushed until one lands.
        for (int i = 0; i < 50 && !probe.done; ++i) {
            ASSERT_EQ(::kill(device->pid(), SIGUSR1), 0);
            mediatest::waitUntil([&] { return probe.done.load(); }, 200ms);
        }
    }
    reentry::judge(probe, log,
                   row.kind == reentry::Kind::liveFrame      ? VSDK_ERR_LIVE_CLOSE
                   : row.kind == reentry::Kind::archiveFrame ? VSDK_ERR_ARCHIVE_STOP
                                                             : VSDK_ERR_EXPORT);
    if (SdkIntegrator::instance().hasSession(id)) {
        EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    }
    VSDK_unregisterAlarmCallback(&reentry::Probe::alarmCallback, &probe, nullptr);
    reentry::Probe::exportProbe() = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZvReentry, ::testing::ValuesIn(zvReentryRows),
                         [](const ::testing::TestParamInfo<ZvReentryRow> &info) { return info.param.name; });

} // namespace
