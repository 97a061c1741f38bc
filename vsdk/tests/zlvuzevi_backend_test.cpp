// The zlvuzevi backend through the VSDK exports and the stand-in library, against
// the Python fake recorder (records laid out at the device's offsets, H.264 from
// ffmpeg).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "media_test_support.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;

const char kDevice[] = "../../platform/zlvuzevi/tests/zlvuzevi_fake_device.py";

struct Frames {
    std::mutex lock;
    std::vector<VSDK_FrameInfo> list;
    std::atomic<int> count{0};
    static void callback(uint64_t, const VSDK_FrameInfo *frame, void *user) {
        auto *self = static_cast<Frames *>(user);
        VSDK_FrameInfo copy = *frame;
        copy.data = nullptr;
        std::lock_guard<std::mutex> l(self->lock);
        self->list.push_back(copy);
        ++self->count;
    }
};

struct Alarms {
    std::mutex lock;
    std::vector<std::tuple<VSDK_LoginId, int, int, std::string>> list;
    std::atomic<int> disconnects{0};
    std::atomic<VSDK_LoginId> disconnectedId{~0ull};
    static void alarm(VSDK_LoginId id, int channel, int type, std::string text, void *user) {
        auto *self = static_cast<Alarms *>(user);
        std::lock_guard<std::mutex> l(self->lock);
        self->list.emplace_back(id, channel, type, text);
    }
    static void disconnect(VSDK_LoginId id, void *user) {
        auto *self = static_cast<Alarms *>(user);
        self->disconnectedId = id;
        ++self->disconnects;
    }
};

class ZlvuzeviDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ZlvuzeviInterface::install(); // other suites put scripted backends on type 6
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_init(&r)) << r.code;
        control = dir / "control";
        journal = dir / "journal";
        log = dir / "device.log";
        std::ofstream(control) << "journal " << journal << "\n";
        env = std::make_unique<vsdk_test::ScopedEnv>("VELMORAN_ZLVUZEVI_CONTROL", control.c_str());
    }
    void TearDown() override {
        VSDK_Result r{};
        VSDK_cleanup(&r);
        device.reset();
    }
    void start(std::vector<std::string> args) {
        args.insert(args.end(), {"--log", log});
        device = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        ASSERT_TRUE(device->ok());
    }
    void addControl(const std::string &line) { std::ofstream(control, std::ios::app) << line << "\n"; }
    VSDK_LoginId login(const std::string &user = "admin", const std::string &password = "secret") {
        VSDK_LoginInfo info;
        info.sdkType = VSDK_SDK_ZLVUZEVI;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = user;
        info.password = password;
        VSDK_Result r{};
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    std::shared_ptr<VSDK_LoginInfoInternal> internalInfo(int port, const std::string &password = "secret") {
        auto info = std::make_shared<VSDK_LoginInfoInternal>();
        info->host = "127.0.0.1";
        info->port = port;
        info->userName = "admin";
        info->password = password;
        return info;
    }
    static std::string clip() {
        static TempDir *clips = new TempDir; // one clip for the whole program
        const std::string path = (*clips) / "clip.h264";
        if (!std::ifstream(path).good())
            mediatest::makeMedia({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "25",
                                  "-pix_fmt", "yuv420p", "-g", "10", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-bf", "0", "-x264-params", "aud=1", "-f", "h264", path});
        return path;
    }
    std::string journalText() {
        std::ifstream in(journal);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir dir;
    std::string control, journal, log;
    std::unique_ptr<vsdk_test::ScopedEnv> env;
    std::unique_ptr<zvtest::FakeDevice> device;
};

// --------------------------------------------------------------------------- login

TEST_F(ZlvuzeviDevice, RecorderLoginTakesIpChannelsFromTheDigitalRecord) {
    start({"--device-type", "ZL_NVR", "--version", "V2.0.1", "--channels", "8", "--analog", "4", "--ip", "4",
           "--digital", "3"});
    vsdk_test::LogCapture capture;
    const VSDK_LoginId id = login();
    ASSERT_NE(id, 0u);
    DeviceInfo info;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
    EXPECT_EQ(info.versionText, "U.6.B.V2.0.1");
    EXPECT_EQ(info.kind, 1u);
    EXPECT_EQ(info.kindName, "DVR");
    EXPECT_EQ(info.channelCount, 8);
    EXPECT_EQ(info.analogChannelCount, 4u);
    EXPECT_EQ(info.ipChannelCount, 3); // the digital record's count, not the login's
    for (int cap : {1, 2, 3, 4, 6, 12, 13, 18, 19, 21, 22, 25})
        EXPECT_TRUE(VSDK_getSupported(id, cap)) << cap;
    for (int cap : {0, 5, 7, 8, 9, 10, 11, 14, 17, 20, 23, 24, 26, -1})
        EXPECT_FALSE(VSDK_getSupported(id, cap)) << cap;
    EXPECT_TRUE(VSDK_checkUserAccess(id, 3));
    EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    EXPECT_EQ(capture.all().find("secret"), std::string::npos);
    const std::string calls = journalText();
    EXPECT_EQ(calls.find("secret"), std::string::npos);
    for (const char *call : {"digital ", "messagecallback ", "listen ", "stoplisten ", "logout "})
        EXPECT_NE(calls.find(call), std::string::npos) << call;
    EXPECT_LT(calls.find("stoplisten "), calls.find("logout "));
    EXPECT_NE(calls.find("wait=10000"), std::string::npos); // the layer's login timeout
}

TEST_F(ZlvuzeviDevice, KindAndCountersFollowTheDeviceBlock) {
    struct Case {
        std::vector<std::string> args;
        uint32_t kind;
        std::string kindName;
        uint32_t analog;
        int32_t digital;
    } cases[] = {
        {{"--device-type", "ZL_IPC", "--channels", "1", "--analog", "1", "--ip", "0", "--digital", "2"},
         2, "IP Camera", 1, 2},
        {{"--device-type", "ZL_DVR", "--channels", "16", "--analog", "0", "--ip", "0", "--digital", "0"},
         1, "DVR", 16, 0},
    };
    for (const auto &c : cases) {
        start(c.args);
        const VSDK_LoginId id = login();
        DeviceInfo info;
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
        EXPECT_EQ(info.kind, c.kind) << c.kindName;
        EXPECT_EQ(info.kindName, c.kindName);
        EXPECT_EQ(info.analogChannelCount, c.analog) << c.kindName;
        EXPECT_EQ(info.ipChannelCount, c.digital) << c.kindName;
        EXPECT_FALSE(VSDK_getSupported(id, 18)) << c.kindName; // a camera, or no IP channels
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

TEST_F(ZlvuzeviDevice, PortZeroLogsInOn8000AndCapability18EndsWithTheLogin) {
    start({"--digital", "2"});
    addControl("port.8000 " + std::to_string(device->port()));
    auto info = internalInfo(0);
    ZlvuzeviInterface backend;
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r)) << r.code << " " << r.subcode;
    EXPECT_EQ(info->port, 8000);
    EXPECT_NE(journalText().find("login 127.0.0.1 8000 user=admin"), std::string::npos);
    EXPECT_TRUE(backend.getSupported(18, &r));
    EXPECT_TRUE(backend.hasSdkLoginId(static_cast<uint64_t>(backend.loginHandleValue())));
    EXPECT_TRUE(backend.logout(&r));
    EXPECT_FALSE(backend.getSupported(18, &r));
    EXPECT_FALSE(backend.hasSdkLoginId(0));
}

TEST_F(ZlvuzeviDevice, LoginFailuresEndInTheirCodes) {
    start({});
    struct Case {
        int32_t lastError;
        int32_t code;
    } cases[] = {{100, 17}, {101, 17}, {102, 18}, {107, 16}, {108, 16}, {103, 15}, {21, 15}};
    for (const auto &c : cases) {
        std::ofstream(control) << "journal " << journal << "\nfail.486 " << c.lastError << "\n";
        auto info = internalInfo(device->port());
        ZlvuzeviInterface backend;
        VSDK_Result r{};
        EXPECT_FALSE(backend.login(info, &r)) << c.lastError;
        EXPECT_EQ(r.code, c.code) << c.lastError;
        EXPECT_EQ(r.subcode, c.lastError);
        EXPECT_EQ(backend.loginHandleValue(), 0);
    }
    // The device's own refusal of a wrong password, through the exports.
    std::ofstream(control) << "journal " << journal << "\n";
    VSDK_LoginInfo info;
    info.sdkType = VSDK_SDK_ZLVUZEVI;
    info.connectStr = "127.0.0.1:" + std::to_string(device->port());
    info.userName = "admin";
    info.password = "wrong";
    VSDK_Result r{};
    EXPECT_FALSE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 17);
    EXPECT_EQ(r.subcode, 100);
}

TEST_F(ZlvuzeviDevice, LogoutWithoutLoginCallsNothingAndAFailedOneGives19) {
    start({});
    {
        ZlvuzeviInterface idle;
        VSDK_Result r{};
        EXPECT_TRUE(idle.logout(&r));
        EXPECT_EQ(r.code, 0);
    }
    EXPECT_EQ(journalText().find("logout"), std::string::npos);
    auto info = internalInfo(device->port());
    ZlvuzeviInterface backend;
    VSDK_Result r{};
    ASSERT_TRUE(backend.login(info, &r));
    addControl("fail.6 55");
    EXPECT_FALSE(backend.logout(&r));
    EXPECT_EQ(r.code, 19);
    EXPECT_EQ(r.subcode, 55);
    EXPECT_EQ(backend.loginHandleValue(), 0); // cleared anyway
}

TEST_F(ZlvuzeviDevice, AFailedAlarmListenStillLogsIn) {
    start({"--listen-error", "9"});
    const VSDK_LoginId id = login();
    EXPECT_NE(id, 0u);
    VSDK_Result r{};
    EXPECT_TRUE(VSDK_logout(id, &r));
}

// --------------------------------------------------------------------------- alarms

TEST_F(ZlvuzeviDevice, MotionMessagesRaiseFilteredAlarmsThenTheDisconnectArrives) {
    start({"--messages", "1:2,1:2,0:3,2:4,1:5", "--disconnect-ms", "200"});
    Alarms alarms;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerAlarmCallback(&Alarms::alarm, &alarms, &r));
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&Alarms::disconnect, &alarms, &r));
    const VSDK_LoginId id = login();
    ASSERT_TRUE(mediatest::waitUntil([&] { return alarms.disconnects.load() > 0; }, 10s));
    EXPECT_EQ(alarms.disconnectedId.load(), id);
    // Off the lists first: the alarm callback takes alarms.lock under the list's lock.
    VSDK_unregisterAlarmCallback(&Alarms::alarm, &alarms, &r);
    VSDK_unregisterDisconnectCallback(&Alarms::disconnect, &alarms, &r);
    std::lock_guard<std::mutex> l(alarms.lock);
    ASSERT_EQ(alarms.list.size(), 2u); // the repeat is filtered, states 0 and 2 are nothing
    const int channels[] = {2, 5};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::get<0>(alarms.list[i]), id);
        EXPECT_EQ(std::get<1>(alarms.list[i]), channels[i]);
        EXPECT_EQ(std::get<2>(alarms.list[i]), 8);
        EXPECT_EQ(std::get<3>(alarms.list[i]), "{\"source\" : \"CAM_MOTION_EVENT\", \"data\" : \"\"}");
        EXPECT_EQ(std::get<3>(alarms.list[i]).size(), 44u);
    }
}

TEST_F(ZlvuzeviDevice, ADisconnectOfAnUnknownHandleReachesTheClientWithLoginIdZero) {
    Alarms alarms;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_registerDisconnectCallback(&Alarms::disconnect, &alarms, &r));
    ZlvuzeviInterface::disconnectCallback(987654, 0);
    VSDK_unregisterDisconnectCallback(&Alarms::disconnect, &alarms, &r);
    EXPECT_EQ(alarms.disconnects.load(), 1);
    EXPECT_EQ(alarms.disconnectedId.load(), 0u);
}

// --------------------------------------------------------------------------- live

TEST_F(ZlvuzeviDevice, LivePlayDeliversTimedH264FramesUntilStopped) {
    start({"--clip", clip(), "--rate", "0", "--audio", "--audio-rate", "2"});
    const VSDK_LoginId id = login();
    Frames frames;
    VSDK_LivePlayInfo play;
    play.channel = 1;
    play.stream = 1;
    play.callback = &Frames::callback;
    play.userData = &frames;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_liveVideoPlay(id, &play, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil([&] { return frames.count.load() >= 8; }, 10s));
    ASSERT_TRUE(VSDK_liveVideoStop(id, play.playHandle, &r)) << r.code;
    const int after = frames.count.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(frames.count.load(), after);
    // Channel 1, sub stream as play type 3; the callback set with 18.
    EXPECT_TRUE(std::regex_search(journalText(), std::regex("realplay [0-9]+ 1 3\n")));
    EXPECT_TRUE(std::regex_search(journalText(), std::regex("realcallback [0-9]+ set 18\n")));
    std::lock_guard<std::mutex> l(frames.lock);
    uint64_t expected = 0;
    bool sawAudio = false, sawKey = false;
    for (const VSDK_FrameInfo &f : frames.list) {
        if (f.isAudio) {
            sawAudio = true;
            EXPECT_EQ(f.sampleRate, 16000);
            EXPECT_EQ(f.timestampMs, expected); // audio does not advance the clock
            continue;
        }
        expected += 40; // rate 0 counts as 25 frames a second
        EXPECT_EQ(f.timestampMs, expected);
        EXPECT_EQ(f.frameRate, 25);
        EXPECT_EQ(f.codecId, 27);
        EXPECT_EQ(f.width, 1920);
        EXPECT_EQ(f.height, 1080);
        EXPECT_GE(f.dateTime.year, 2024);
        sawKey = sawKey || f.frameType == 1;
        EXPECT_TRUE(f.frameType == 1 || f.frameType == 3);
    }
    EXPECT_TRUE(sawAudio);
    EXPECT_TRUE(sawKey);
}

TEST_F(ZlvuzeviDevice, LiveRefusalsEndInTheirCodes) {
    start({});
    const VSDK_LoginId id = login();
    struct Case {
        std::string fail;
        int32_t code;
    } cases[] = {{"fail.88 12", 26}, {"fail.81 13", 28}};
    for (const auto &c : cases) {
        std::ofstream(control) << "journal " << journal << "\n" << c.fail << "\n";
        Frames frames;
        VSDK_LivePlayInfo play;
        play.callback = &Frames::callback;
        play.userData = &frames;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_liveVideoPlay(id, &play, &r)) << c.fail;
        EXPECT_EQ(r.code, c.code) << c.fail;
        EXPECT_EQ(r.subcode, std::stoi(c.fail.substr(c.fail.find(' ') + 1)));
    }
    // The refused callback stopped its real play again.
    EXPECT_NE(journalText().find("stopreal "), std::string::npos);
}

TEST_F(ZlvuzeviDevice, FramesOfAStoppedPlayAreDroppedWithTheirLogLine) {
    vsdk_test::LogCapture capture;
    uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
    const uint8_t data[4] = {0, 0, 0, 1};
    ZlvuzeviInterface::liveVideoCallback(5, ZLNET_DATA_VIDEO, data, 4, param, 0x7fffff00);
    EXPECT_TRUE(capture.contains("ZlvuzeviInterface::liveVideoCallback() invalid internalPlayInfo: "));
}

// --------------------------------------------------------------------------- conversion

TEST(ZlvuzeviConversion, VideoRateCodecAndFrameTypeTables) {
    struct Case {
        uint8_t rate;
        int step;
        int32_t frameRate;
        uint64_t advance;
    } rates[] = {{0, 0, 25, 40}, {0, 1, 50, 20}, {0, -1, 13, 76}, {30, 0, 30, 33}};
    for (const auto &c : rates) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[2] = c.rate;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 100;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, c.step);
        EXPECT_EQ(frame.frameRate, c.frameRate) << int(c.rate) << " " << c.step;
        EXPECT_EQ(clock, 100 + c.advance) << int(c.rate) << " " << c.step;
        EXPECT_EQ(frame.timestampMs, clock);
        EXPECT_EQ(lastRate, c.rate ? c.rate : 25u); // before speed scaling
    }
    const std::pair<uint8_t, int32_t> codecs[] = {{5, 7}, {7, 27}, {8, 27}, {9, 27}, {10, 27},
                                                  {12, 27}, {11, 173}, {6, 0}, {0, 0}};
    for (const auto &c : codecs) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[0] = c.first;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 0;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
        EXPECT_EQ(frame.codecId, c.second) << int(c.first);
    }
    const std::pair<uint8_t, int32_t> types[] = {{0, 1}, {1, 3}, {2, 2}, {3, 6}, {4, 0}};
    for (const auto &t : types) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[1] = t.first;
        VSDK_FrameInfo frame;
        uint32_t lastRate = 0;
        uint64_t clock = 0;
        ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
        EXPECT_EQ(frame.frameType, t.second) << int(t.first);
    }
    // A frame without a rate keeps the play's last one.
    uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
    const int32_t when[6] = {2026, 12, 15, 23, 59, 58};
    std::memcpy(param + 12, when, sizeof when);
    const uint32_t counter = 77;
    std::memcpy(param + 40, &counter, 4);
    VSDK_FrameInfo frame;
    uint32_t lastRate = 10;
    uint64_t clock = 0;
    ZlvuzeviInterface::convertVideo(param, frame, lastRate, clock, 0);
    EXPECT_EQ(frame.frameRate, 10);
    EXPECT_EQ(clock, 100u);
    EXPECT_EQ(frame.frameNumber, 77u);
    EXPECT_EQ(frame.dateTime.year, 2026);
    EXPECT_EQ(frame.dateTime.hour, 23);
    EXPECT_EQ(frame.dateTime.second, 58);
}

TEST(ZlvuzeviConversion, AudioSampleRatesAndFields) {
    const std::pair<uint8_t, int32_t> rates[] = {{0, 8000}, {1, 11025}, {2, 16000}, {3, 22050},
                                                 {4, 32000}, {5, 44100}, {6, 48000}, {7, 0}};
    for (const auto &c : rates) {
        uint8_t param[ZLNET_FRAME_PARAM_SIZE] = {};
        param[1] = 1;
        param[2] = c.first;
        param[3] = 16;
        const uint32_t counter = 9;
        std::memcpy(param + 36, &counter, 4);
        VSDK_FrameInfo frame;
        ZlvuzeviInterface::convertAudio(param, frame, 480);
        EXPECT_TRUE(frame.isAudio);
        EXPECT_EQ(frame.sampleRate, c.second) << int(c.first);
        EXPECT_EQ(frame.timestampMs, 480u);
        EXPECT_EQ(frame.bitsPerSample, 16); // the byte at 3
        EXPECT_EQ(frame.channels, 1);       // the byte at 1
        EXPECT_EQ(frame.frameNumber, 9u);
    }
}

TEST(ZlvuzeviRecords, LoginInputAndListenParameterLayout) {
    VSDK_LoginInfoInternal info;
    info.host = std::string(300, 'h');
    info.userName = std::string(70, 'u');
    info.password = "pw";
    const auto in = ZlvuzeviInterface::loginInput(info, 8000);
    EXPECT_EQ(in[24], 'h');
    EXPECT_EQ(in[24 + 254], 'h');
    EXPECT_EQ(in[24 + 255], 0); // at most 255 characters, terminated
    int32_t port;
    std::memcpy(&port, &in[280], 4);
    EXPECT_EQ(port, 8000);
    EXPECT_EQ(in[288 + 62], 'u');
    EXPECT_EQ(in[288 + 63], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(&in[352]), "pw");
    const auto p = ZlvuzeviInterface::listenParam();
    const std::pair<size_t, int32_t> set[] = {{4, 2}, {8, 3}, {12, 1}, {68, 2}, {72, 3}, {76, 1}};
    size_t nonZero = 0;
    for (uint8_t b : p)
        nonZero += b != 0;
    EXPECT_EQ(nonZero, 6u);
    for (const auto &s : set) {
        int32_t v;
        std::memcpy(&v, &p[s.first], 4);
        EXPECT_EQ(v, s.second) << s.first;
    }
}

} // namespace
