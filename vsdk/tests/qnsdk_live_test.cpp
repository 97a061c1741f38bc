// The Optrinet-family backend through the VSDK exports, the real OptrinetAPI and the
// family's Python fake device: live frames checked against ffprobe of the clip,
// shared plays stopped one by one, refused plays, motion alarms through the filter,
// temperature events from face-monitor records (whole, truncated and lying ones),
// a lost connection, and the export it does not do.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "OptrinetAPI.h"
#include "core/util/settings.h" // the scrambler key
#include "family_device_support.h"
#include "family_services.h"
#include "media_test_support.h"
#include "py_peer.h"
#include "reentry_probe.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/qnsdk/QnsdkInterface.h"

// Failure injection for OptrinetAPI's play calls: the test program's own
// definitions come before the library's. Each hands the call on to the library
// (so its state stays whole) and, when asked, reports failure instead.
namespace optrinetfail {

std::atomic<bool> failSet{false}, failDel{false}, failStop{false};
std::atomic<int> stops{0};
std::mutex lock;
OptrinetHandle lastPlay = 0; // guarded by lock, like the two below
OptrinetRealDataCallbackV2 lastCallback = nullptr;
void *lastUser = nullptr;

template <class Fn> Fn library(const char *name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void reset() {
    failSet = failDel = failStop = false;
    stops = 0;
    std::lock_guard<std::mutex> l(lock);
    lastPlay = 0;
    lastCallback = nullptr;
    lastUser = nullptr;
}

} // namespace optrinetfail

extern "C" {

uint8_t Optrinet_SetRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                        void *user) {
    static const auto real =
        optrinetfail::library<decltype(&Optrinet_SetRealDataCallBack_V2)>("Optrinet_SetRealDataCallBack_V2");
    const uint8_t ok = real(play, callback, user);
    {
        std::lock_guard<std::mutex> l(optrinetfail::lock);
        optrinetfail::lastPlay = play;
        optrinetfail::lastCallback = callback;
        optrinetfail::lastUser = user;
    }
    return optrinetfail::failSet ? 0 : ok;
}

uint8_t Optrinet_DelRealDataCallBack_V2(OptrinetHandle play, OptrinetRealDataCallbackV2 callback,
                                        void *user) {
    static const auto real =
        optrinetfail::library<decltype(&Optrinet_DelRealDataCallBack_V2)>("Optrinet_DelRealDataCallBack_V2");
    const uint8_t ok = real(play, callback, user);
    return optrinetfail::failDel ? 0 : ok;
}

uint8_t Optrinet_StopRealPlay(OptrinetHandle play) {
    static const auto real = optrinetfail::library<decltype(&Optrinet_StopRealPlay)>("Optrinet_StopRealPlay");
    const uint8_t ok = real(play);
    ++optrinetfail::stops;
    return optrinetfail::failStop ? 0 : ok;
}

} // extern "C"

namespace {

using optrinettest::Hex;
using optrinettest::PyPeer;

// What one play delivered; frame data is copied here, in the test, not in the backend.
struct Sink {
    std::mutex lock;
    std::vector<VSDK_FrameInfo> frames;
    std::string data;
    static void callback(uint64_t, const VSDK_FrameInfo *frame, void *user) {
        auto *self = static_cast<Sink *>(user);
        std::lock_guard<std::mutex> l(self->lock);
        self->frames.push_back(*frame);
        self->frames.back().data = nullptr;
        self->data.append(reinterpret_cast<const char *>(frame->data), frame->size);
    }
    size_t count() {
        std::lock_guard<std::mutex> l(lock);
        return frames.size();
    }
};

// Bounded: 3 s at most.
template <class Pred> bool waitFor(Pred pred) {
    return mediatest::waitUntil(pred, std::chrono::seconds(3));
}

// "size,flags" of every packet of a raw H.264 file, as ffprobe reads it.
std::vector<std::string> probePackets(const std::string &path) {
    const auto r = mediatest::run({"ffprobe", "-v", "error", "-f", "h264", "-show_packets", "-show_entries",
                                   "packet=size,flags", "-of", "csv=p=0", path});
    std::vector<std::string> out;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

std::atomic<uint32_t> alarmSeconds{1000};

class QnsdkLive : public ::testing::Test {
protected:
    void SetUp() override {
        vsdk::setAlarmClock([] { return alarmSeconds.load(); });
        optrinetfail::reset();
        VSDK_cleanup(nullptr);
        // Other suites put their scripted backend on type 4.
        QnsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Optrinet));
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_init(&r)) << r.code;
        ASSERT_TRUE(VSDK_registerAlarmCallback(&familytest::Alarms::alarm, &events, nullptr));
        ASSERT_TRUE(VSDK_registerDisconnectCallback(&familytest::Alarms::disconnect, &events, nullptr));
        ASSERT_TRUE(device.ok());
        device.Ok(std::string("key ") + kOptrinetScramblerKey);
        device.Ok("password " + Hex("pw"));
        VSDK_LoginInfo info;
        info.sdkType = VSDK_SDK_QNSDK;
        info.connectStr = "127.0.0.1:" + std::to_string(device.port());
        info.userName = "admin";
        info.password = "pw";
        ASSERT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        loginId = info.loginId;
    }
    void TearDown() override {
        if (loginId)
            VSDK_logout(loginId, nullptr);
        VSDK_unregisterAlarmCallback(&familytest::Alarms::alarm, &events, nullptr);
        VSDK_unregisterDisconnectCallback(&familytest::Alarms::disconnect, &events, nullptr);
        VSDK_cleanup(nullptr);
        vsdk::setAlarmClock({});
        optrinetfail::reset();
    }
    uint64_t play(Sink &sink, uint16_t channel, VSDK_Result *r) {
        VSDK_LivePlayInfo info;
        info.channel = channel;
        info.callback = &Sink::callback;
        info.userData = &sink;
        return VSDK_liveVideoPlay(loginId, &info, r) ? info.playHandle : 0;
    }
    // The clip through the newest play of the device; -> frames sent.
    size_t stream() {
        const auto words = device.Ok("stream 1413 1412 1 " + clip() + " 7 " + dir / "sent.bin");
        return words.empty() ? 0 : std::stoul(words[0]);
    }
    const std::string &clip() {
        if (clipPath.empty()) {
            clipPath = dir / "clip.h264";
            mediatest::makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "30",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "0", "-f",
                                  "h264", clipPath});
        }
        return clipPath;
    }
    size_t eventCount() {
        std::lock_guard<std::mutex> l(events.lock);
        return events.list.size();
    }

    mediatest::TempDir dir;
    std::string clipPath;
    PyPeer device{{}, "optrinet_device.py"};
    familytest::Alarms events;
    VSDK_LoginId loginId = 0;
};

TEST_F(QnsdkLive, PlayDeliversTheClipsFramesStampedAndUncopied) {
    Sink sink;
    VSDK_Result r{};
    ASSERT_NE(play(sink, 1, &r), 0u) << r.code;
    const size_t sent = stream();
    ASSERT_EQ(sent, 30u);
    ASSERT_TRUE(waitFor([&] { return sink.count() >= sent; }));
    std::lock_guard<std::mutex> l(sink.lock);
    ASSERT_EQ(sink.frames.size(), sent);
    EXPECT_EQ(sink.data, std::string(reinterpret_cast<const char *>(mediatest::readFile(clip()).data()),
                                     mediatest::readFile(clip()).size()))
        << "the frames joined are the clip";
    std::ofstream(dir / "got.h264", std::ios::binary) << sink.data;
    const std::vector<std::string> packets = probePackets(clip());
    ASSERT_EQ(packets.size(), sent);
    EXPECT_EQ(probePackets(dir / "got.h264"), packets) << "count, sizes and key flags";
    for (size_t i = 0; i < sink.frames.size(); ++i) {
        const VSDK_FrameInfo &f = sink.frames[i];
        SCOPED_TRACE(i);
        EXPECT_FALSE(f.isAudio);
        EXPECT_EQ(f.size, std::stoul(packets[i]));
        EXPECT_EQ(f.frameType, packets[i].find('K') != std::string::npos ? 1 : 3);
        EXPECT_EQ(f.codecId, 27);
        EXPECT_EQ(f.frameRate, 25);
        EXPECT_EQ(f.width, 320);
        EXPECT_EQ(f.height, 240);
        EXPECT_EQ(f.timestampMs, 40 * (i + 1)) << "the play's own clock, 1000 / 25 ms a frame";
        EXPECT_EQ(f.frameNumber, 40 * i) << "the device's time stamp";
        EXPECT_EQ(f.dateTime.year, 2026);
        EXPECT_EQ(f.dateTime.month, 1);
        EXPECT_EQ(f.dateTime.day, 2);
        EXPECT_EQ(f.dateTime.hour, 3);
        EXPECT_EQ(f.dateTime.minute, 4);
    }
}

// Two plays of one channel share the device's stream; each stops on its own.
TEST_F(QnsdkLive, TwoPlaysOfAChannelStopOneByOne) {
    Sink a, b;
    VSDK_Result r{};
    const uint64_t first = play(a, 1, &r), second = play(b, 1, &r);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    ASSERT_EQ(stream(), 30u);
    ASSERT_TRUE(waitFor([&] { return a.count() == 30 && b.count() == 30; }));

    ASSERT_TRUE(VSDK_liveVideoStop(loginId, first, &r)) << r.code;
    EXPECT_EQ(r.code, VSDK_SUCCESS);
    EXPECT_FALSE(VSDK_liveVideoStop(loginId, first, &r));
    EXPECT_EQ(r.code, VSDK_ERR_INVALID_HANDLE);
    ASSERT_EQ(stream(), 30u);
    ASSERT_TRUE(waitFor([&] { return b.count() == 60; })) << "the other play goes on";
    EXPECT_EQ(a.count(), 30u);
    {
        std::lock_guard<std::mutex> l(b.lock);
        EXPECT_EQ(b.frames.back().timestampMs, 60u * 40);
    }
    ASSERT_TRUE(VSDK_liveVideoStop(loginId, second, &r)) << r.code;
    const std::string stopText = optrinettest::Unhex(device.Ok("last 1410").at(4));
    EXPECT_NE(stopText.find("\"Stop\""), std::string::npos) << "the last stop ends the device's stream";
}

TEST_F(QnsdkLive, RefusedPlaysGiveCode26) {
    // (An unanswered start ends after the library's 15 s wait: too long for a test.)
    for (const char *answer : {"102", "121"}) {
        SCOPED_TRACE(answer);
        device.Ok(std::string("monitorret ") + answer);
        Sink sink;
        VSDK_Result r{};
        EXPECT_EQ(play(sink, 1, &r), 0u);
        EXPECT_EQ(r.code, VSDK_ERR_LIVE_OPEN);
    }
    device.Ok("monitorret 100");
    Sink sink;
    VSDK_Result r{};
    EXPECT_NE(play(sink, 1, &r), 0u) << "the device plays again: " << r.code;
}

// The family exports nothing: an export is refused as not supported and writes nothing
// into its folder.
TEST_F(QnsdkLive, AnExportIsRefusedAndWritesNothing) {
    const std::string folder = dir / "exports";
    std::filesystem::create_directory(folder);
    VSDK_ExportInfo info;
    info.directory = folder;
    info.format = 3;
    info.start = {2024, 5, 6, 0, 1, 0, 0};
    info.end = {2024, 5, 6, 0, 2, 0, 0};
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_archiveVideoStartExport(loginId, &info, &r));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(info.exportHandle, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A play left running ends with the logout, before the device's login.
TEST_F(QnsdkLive, LogoutStopsARunningPlay) {
    Sink sink;
    VSDK_Result r{};
    ASSERT_NE(play(sink, 1, &r), 0u);
    ASSERT_TRUE(VSDK_logout(loginId, &r)) << r.code;
    loginId = 0;
    const std::string stopText = optrinettest::Unhex(device.Ok("last 1410").at(4));
    EXPECT_NE(stopText.find("\"Stop\""), std::string::npos) << stopText;
}

TEST_F(QnsdkLive, MotionAlarmsPassTheFilterOncePerWindow) {
    const std::string motion = "{\"source\" : \"CAM_MOTION_EVENT\", \"data\" : \"\"}";
    device.Ok("alarm 2 VideoMotion Start");
    device.Ok("alarm 2 VideoMotion Stop");  // within 10 s: filtered
    device.Ok("alarm 5 VideoLoss Start");   // not passed on
    device.Ok("alarm 3 VideoMotion Start"); // another key
    ASSERT_TRUE(waitFor([&] { return eventCount() >= 2; }));
    alarmSeconds += 11;
    device.Ok("alarm 2 VideoMotion Stop"); // a new window, whatever its state
    ASSERT_TRUE(waitFor([&] { return eventCount() >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> l(events.lock);
    using Event = std::tuple<VSDK_LoginId, int, int, std::string>;
    const std::vector<Event> expected = {Event{loginId, 2, 8, motion}, Event{loginId, 3, 8, motion},
                                         Event{loginId, 2, 8, motion}};
    EXPECT_EQ(events.list, expected);
}

TEST_F(QnsdkLive, TemperatureEventsComeFromWholeRecordsOnly) {
    struct Case {
        const char *what;
        double set, body;
        int mask;
        std::string name;
        int attribute, comparison;
        const char *head; // header sizes in place of the parts' own, or ""
        int type;         // 0: nothing raised
        std::string text;
    } cases[] = {
        {"below", 37.3, 36.6, 1, "Alice", 3072, 256, "", 10,
         R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":"Alice","temperature":"36.60","wore_mask":true}})"},
        {"equal", 37.3, 37.3, 0, "Bob", 3072, 256, "", 10,
         R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":"Bob","temperature":"37.30","wore_mask":false}})"},
        {"above", 37.5, 37.51, 2, "Eve", 3072, 256, "", 11,
         R"({"source":"STD_HIGH_TEMPERATURE_EVENT","data":{"name":"Eve","temperature":"37.51","wore_mask":true}})"},
        {"name fills its field", 37.3, 36.6, 0, std::string(64, 'N'), 3072, 300, "", 10,
         R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":")" + std::string(64, 'N') +
             R"(","temperature":"36.60","wore_mask":false}})"},
        {"no attribute part", 37.3, 36.6, 1, "Alice", 0, 256, "", 0, ""},
        {"no comparison part", 37.3, 36.6, 1, "Alice", 3072, 0, "", 0, ""},
        {"attribute part cut before the temperatures", 37.3, 36.6, 1, "Alice", 2000, 256, "", 0, ""},
        {"comparison part cut before the name", 37.3, 36.6, 1, "Alice", 3072, 100, "", 0, ""},
        {"header claims more than comes", 37.3, 36.6, 1, "Alice", 1000, 256, " 3072 256", 0, ""},
        {"header beyond any record", 37.3, 36.6, 1, "Alice", 3072, 256, " 4294967040 256", 0, ""},
    };
    const std::string sentinel =
        R"({"source":"STD_TEMPERATURE_EVENT","data":{"name":"next","temperature":"36.00","wore_mask":false}})";
    size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.Ok("tempface 0 " + std::to_string(c.set) + " " + std::to_string(c.body) + " 36.0 " +
                  std::to_string(c.mask) + " " + Hex(c.name) + " " + std::to_string(c.attribute) + " " +
                  std::to_string(c.comparison) + " 1000" + c.head);
        // A whole record after each shows the one before was handled.
        device.Ok("tempface 0 37.0 36.0 36.0 0 " + Hex("next") + " 3072 256 1000");
        const size_t expected = seen + (c.type ? 2 : 1);
        ASSERT_TRUE(waitFor([&] { return eventCount() >= expected; }));
        std::lock_guard<std::mutex> l(events.lock);
        ASSERT_EQ(events.list.size(), expected);
        if (c.type) {
            EXPECT_EQ(events.list[seen], std::make_tuple(loginId, 0, c.type, c.text));
        }
        EXPECT_EQ(events.list.back(), std::make_tuple(loginId, 0, 10, sentinel));
        seen = expected;
    }
}

TEST_F(QnsdkLive, LostConnectionReachesTheDisconnectCallbackAndRefusesPlays) {
    device.Ok("drop");
    ASSERT_TRUE(waitFor([&] { return events.disconnects.load() > 0; }));
    EXPECT_EQ(events.disconnectedId.load(), loginId);
    // The login stays until the client ends it; a play on the lost device is refused.
    Sink sink;
    VSDK_Result r{};
    EXPECT_EQ(play(sink, 1, &r), 0u);
    EXPECT_EQ(r.code, VSDK_ERR_LIVE_OPEN);
}

// What the library answers when it fails a play's calls: the code of the call that
// failed, the play stopped all the same, and its handle gone.
TEST_F(QnsdkLive, FailedPlayCallsGiveTheirCodes) {
    struct Case {
        const char *what;
        bool set, del, stop; // which call fails
        int playCode;        // 0: the play starts
        int stopCode;
        int stops; // calls of the library's stop
    } cases[] = {
        // First: the device has seen no other stop.
        {"data callback not installed", true, false, false, VSDK_ERR_LIVE_CALLBACK, 0, 1},
        {"data callback not removed", false, true, false, 0, VSDK_ERR_LIVE_CALLBACK_REMOVE, 1},
        {"stop refused", false, false, true, 0, VSDK_ERR_LIVE_CLOSE, 1},
        {"removal and stop refused", false, true, true, 0, VSDK_ERR_LIVE_CLOSE, 1},
        {"nothing refused", false, false, false, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        optrinetfail::reset();
        optrinetfail::failSet = c.set;
        Sink sink;
        VSDK_Result r{};
        const uint64_t handle = play(sink, 1, &r);
        if (c.playCode) {
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(r.code, c.playCode);
            EXPECT_EQ(optrinetfail::stops.load(), c.stops) << "the play that got no callback is stopped";
            const std::string stopText = optrinettest::Unhex(device.Ok("last 1410").at(4));
            EXPECT_NE(stopText.find("\"Stop\""), std::string::npos) << "the device's stream ended";
            continue;
        }
        ASSERT_NE(handle, 0u) << r.code;
        optrinetfail::failDel = c.del;
        optrinetfail::failStop = c.stop;
        EXPECT_EQ(VSDK_liveVideoStop(loginId, handle, &r), c.stopCode == 0);
        EXPECT_EQ(r.code, c.stopCode);
        EXPECT_EQ(optrinetfail::stops.load(), c.stops) << "the stop is asked for in every case";
        optrinetfail::reset();
        EXPECT_FALSE(VSDK_liveVideoStop(loginId, handle, &r)) << "the failed stop still ends the play";
        EXPECT_EQ(r.code, VSDK_ERR_INVALID_HANDLE);
    }
}

// Frames the library hands over for another play handle, or for a play that was
// stopped, are dropped with their log lines.
TEST_F(QnsdkLive, FramesOfAnotherPlayHandleAreDropped) {
    vsdk_test::LogCapture log;
    Sink sink;
    VSDK_Result r{};
    const uint64_t handle = play(sink, 1, &r);
    ASSERT_NE(handle, 0u) << r.code;
    OptrinetHandle native = 0;
    OptrinetRealDataCallbackV2 callback = nullptr;
    void *user = nullptr;
    {
        std::lock_guard<std::mutex> l(optrinetfail::lock);
        native = optrinetfail::lastPlay;
        callback = optrinetfail::lastCallback;
        user = optrinetfail::lastUser;
    }
    ASSERT_NE(callback, nullptr);
    // An 88-byte video frame record: type 1, data, length, 2026-01-02 03:04:05, 25 fps, 320x240, H.264.
    static const unsigned char payload[] = {0, 0, 0, 1, 0x65, 0x88};
    unsigned char frame[88] = {};
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(frame + at, &v, 4); };
    put32(0, 1);
    const void *data = payload;
    std::memcpy(frame + 8, &data, sizeof data);
    put32(16, int32_t(sizeof payload));
    const uint16_t year = 2026;
    std::memcpy(frame + 20, &year, 2);
    for (const auto &[at, v] :
         {std::pair<size_t, int32_t>{24, 1}, {28, 2}, {32, 3}, {36, 4}, {40, 5}, {56, 25}})
        put32(at, v);
    const uint16_t size[2] = {320, 240};
    std::memcpy(frame + 60, size, 4);
    put32(64, 2);

    const OptrinetHandle other = native + 1;
    callback(other, frame, user);
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_TRUE(
        log.contains("QnsdkInterface::liveVideoCallback() invalid lRealHandle: " + std::to_string(other)));
    callback(native, frame, user);
    ASSERT_EQ(sink.count(), 1u) << "the play's own handle delivers";
    {
        std::lock_guard<std::mutex> l(sink.lock);
        EXPECT_EQ(sink.data, std::string(reinterpret_cast<const char *>(payload), sizeof payload));
        EXPECT_EQ(sink.frames[0].codecId, 27);
        EXPECT_EQ(sink.frames[0].width, 320);
    }
    ASSERT_TRUE(VSDK_liveVideoStop(loginId, handle, &r)) << r.code;
    callback(native, frame, user);
    EXPECT_EQ(sink.count(), 1u) << "a stopped play gets nothing";
    EXPECT_TRUE(log.contains("QnsdkInterface::liveVideoCallback() invalid internalPlayInfo: "));
}

// Stop, logout and clean-up from inside a live frame, an alarm and a disconnect
// callback: each returns, done or refused with its code, and the session is not lost.
class QnsdkReentry : public QnsdkLive, public ::testing::WithParamInterface<reentry::Kind> {};

TEST_P(QnsdkReentry, CallsFromInsideACallbackReturn) {
    vsdk_test::LogCapture log;
    reentry::Probe probe;
    probe.kind = GetParam();
    probe.loginId = loginId;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerAlarmCallback(&reentry::Probe::alarmCallback, &probe, &r));
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&reentry::Probe::disconnectCallback, &probe, &r));
    switch (probe.kind) {
    case reentry::Kind::liveFrame: {
        VSDK_LivePlayInfo info;
        info.channel = 1;
        info.callback = &reentry::Probe::frame;
        info.userData = &probe;
        ASSERT_TRUE(VSDK_liveVideoPlay(loginId, &info, &r)) << r.code;
        probe.handle = info.playHandle;
        probe.armed = true;
        stream();
        break;
    }
    case reentry::Kind::alarm:
        probe.armed = true;
        device.Ok("alarm 2 VideoMotion Start");
        break;
    default:
        probe.armed = true;
        device.Ok("drop");
        break;
    }
    reentry::judge(probe, log, VSDK_ERR_LIVE_CLOSE);
    VSDK_unregisterAlarmCallback(&reentry::Probe::alarmCallback, &probe, nullptr);
    VSDK_unregisterDisconnectCallback(&reentry::Probe::disconnectCallback, &probe, nullptr);
    // Calls refused inside leave the play running into the probe: the logout from here
    // ends it before the probe goes.
    if (SdkIntegrator::instance().hasSession(loginId)) {
        EXPECT_TRUE(VSDK_logout(loginId, &r)) << r.code;
    }
    loginId = 0;
}

INSTANTIATE_TEST_SUITE_P(Kinds, QnsdkReentry,
                         ::testing::Values(reentry::Kind::liveFrame, reentry::Kind::alarm,
                                           reentry::Kind::disconnect));

} // namespace
