// The ZV backend's live and archive play over a scripted ZVNet: what it asks the
// library for, the frame conversion, the callbacks' registry checks, frames that lie
// about their length, and how a paused or over-full archive play holds the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using vsdk::zv::zvnetExports;
using vsdk_test::LogCapture;

// A frame as a device sends it: the 40-byte head (little-endian) and its payload.
struct HeadFields {
    // The kind picks the layout that makeFrame writes from byte 32 on: 'A' gives the sample rate,
    // channels and bits, while the other letters used here ('I', 'P', 'V') give width, height and
    // frame rate.
    char kind = 'P';
    uint8_t codec = 1;
    uint32_t number = 1;
    // Microseconds since 1970 in UTC. The conversion cuts them to whole seconds, so the default 0
    // reads as 1970-01-01 00:00:00.
    uint64_t timeUs = 0;
    uint16_t width = 1920;
    uint16_t height = 1080;
    uint8_t rate = 25;
    uint32_t sampleRate = 0; // audio, in place of width and height
    uint8_t channels = 0;    // audio, in place of the rate
    uint8_t bits = 0;
};

// Writes the low bytes of v in little-endian order, so 1920 (0x0780) in two bytes becomes 0x80,
// 0x07. It does not grow the vector: at + bytes must lie within its size. Tests also call it on a
// finished frame to overwrite the length at offset 12.
void put(std::vector<uint8_t> &b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The head starts zeroed, so bytes with no field, such as 6 and 7, stay 0. The length at offset 12
// matches the payload that follows, which makes the frame consistent until a test patches it.
std::vector<uint8_t> makeFrame(const HeadFields &f, size_t payload = 16) {
    std::vector<uint8_t> b(40 + payload, 0);
    std::memcpy(b.data(), "ZVFm", 4);
    b[4] = uint8_t(f.kind);
    b[5] = f.codec;
    put(b, 8, f.number, 4);
    put(b, 12, payload, 4);
    // The same time goes into both 8-byte slots, at 16 and at 24, so the expected date is the same
    // whichever slot a reader takes.
    put(b, 16, f.timeUs, 8);
    put(b, 24, f.timeUs, 8);
    if (f.kind == 'A') {
        put(b, 32, f.sampleRate, 4);
        b[36] = f.channels;
        b[37] = f.bits;
    } else {
        put(b, 32, f.width, 2);
        put(b, 34, f.height, 2);
        b[36] = f.rate;
    }
    // The payload counts up from 1 and wraps to 0 after 255. A first byte of 1 at the client
    // therefore shows that the payload was taken from offset 40 and not from within the head.
    for (size_t i = 0; i < payload; ++i)
        b[40 + i] = uint8_t(i + 1);
    return b;
}

// ------------------------------------------------------------------ conversion

struct Step {
    // The head and the speed step are the input of one conversion; the remaining members are what
    // the conversion must leave in the frame info and in the play's state.
    HeadFields head;
    // Powers of two on the frame rate: 1 doubles it, -1 halves it, and -4 divides it by 16.
    int speedStep;
    int32_t codecId, frameType, frameRate, width, height;
    // The play's running clock after this frame, not the head's time. It grows by one frame
    // interval per video frame, so a step's value depends on the steps before it.
    uint64_t timestampMs;
    // The rate kept for later heads that carry rate 0. It is the head's own rate before speed
    // scaling, or 25 when a video head has rate 0 and nothing was kept yet.
    uint32_t lastRateAfter;
};

// Each case is a run of frames through one play's state.
struct ConversionCase {
    const char *name;
    // Order matters: the kept rate and the clock flow from one step into the next, and both start
    // at 0 for each case.
    std::vector<Step> steps;
};

// GoogleTest looks this function up by argument type when it prints a parameter; without it a
// failing case would show as raw bytes and not by name.
void PrintTo(const ConversionCase &c, std::ostream *os) {
    *os << c.name;
}

class ZvFrameConversion : public ::testing::TestWithParam<ConversionCase> {};

// Runs the steps through one lastRate and one clock, as a play does with its own record, and
// checks the state after each frame as well as the fields. A slip in an early step therefore shows
// in the later timestamps too.
TEST_P(ZvFrameConversion, FillsTheFieldsOfTheHead) {
    uint32_t lastRate = 0;
    uint64_t clock = 0;
    size_t n = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE("frame " + std::to_string(++n));
        const std::vector<uint8_t> frame = makeFrame(s.head, 24);
        VSDK_FrameInfo info;
        ZvsdkInterface::fillFrameInfo(frame.data(), info, lastRate, clock, s.speedStep);
        // The info points into the frame's own buffer and holds no copy of the payload, so the
        // frame vector has to outlive the checks on it.
        EXPECT_EQ(info.data, frame.data() + 40);
        EXPECT_EQ(info.size, 24u);
        EXPECT_EQ(info.frameNumber, s.head.number);
        EXPECT_EQ(info.isAudio, s.head.kind == 'A');
        EXPECT_EQ(info.codecId, s.codecId);
        EXPECT_EQ(info.frameType, s.frameType);
        EXPECT_EQ(info.frameRate, s.frameRate);
        EXPECT_EQ(info.width, s.width);
        EXPECT_EQ(info.height, s.height);
        EXPECT_EQ(info.timestampMs, s.timestampMs);
        // The clock handed back and the timestamp in the info must agree, because the next frame's
        // interval is added to this clock.
        EXPECT_EQ(clock, s.timestampMs);
        EXPECT_EQ(lastRate, s.lastRateAfter);
        EXPECT_EQ(info.extraData, nullptr);
        EXPECT_EQ(info.extraDataSize, 0u);
        if (s.head.kind == 'A') {
            EXPECT_EQ(info.sampleRate, int32_t(s.head.sampleRate));
            EXPECT_EQ(info.channels, s.head.channels);
            EXPECT_EQ(info.bitsPerSample, s.head.bits);
        } else {
            EXPECT_EQ(info.sampleRate, 0);
            EXPECT_EQ(info.channels, 0);
        }
    }
}

// Size and time keep their defaults, 1920x1080 and 0, which is why the expected rows repeat that
// size for video frames.
HeadFields video(char kind, uint8_t codec, uint8_t rate, uint32_t number = 1) {
    HeadFields h;
    h.kind = kind;
    h.codec = codec;
    h.rate = rate;
    h.number = number;
    return h;
}

// 8 kHz mono with 16 bits. Its codec is 1, the same number that gives codecId 27 on a video head,
// yet the audio rows expect 0: the kind is decided before the codec is looked at.
HeadFields audio() {
    HeadFields h;
    h.kind = 'A';
    h.codec = 1;
    h.number = 7;
    h.sampleRate = 8000;
    h.channels = 1;
    h.bits = 16;
    return h;
}

// Columns after the head: speed step, codecId, frameType, frameRate, width, height, clock, kept
// rate. The interval is 1000 divided by the scaled rate in whole milliseconds: 30 fps adds 33, so
// 40 becomes 73 and then 106; 15 fps adds 66 and 24 fps adds 41, giving 66, 107, 148. At step -1,
// 25 fps is 12.5, rounded to 13, and 1000 / 13 gives 76. At step -4, 1 fps rounds to 0, where the
// interval is 1000 and no division takes place. Audio adds nothing to the clock.
INSTANTIATE_TEST_SUITE_P(
    Heads, ZvFrameConversion,
    ::testing::Values(ConversionCase{"H265KeyThenPredicted",
                                     {{video('I', 8, 25), 0, 173, 1, 25, 1920, 1080, 40, 25},
                                      {video('P', 8, 25, 2), 0, 173, 3, 25, 1920, 1080, 80, 25}}},
                      ConversionCase{"RateZeroTakesTheLastRateThen25",
                                     {{video('I', 1, 0), 0, 27, 1, 25, 1920, 1080, 40, 25},
                                      {video('P', 2, 30), 0, 27, 3, 30, 1920, 1080, 73, 30},
                                      {video('P', 1, 0), 0, 27, 3, 30, 1920, 1080, 106, 30}}},
                      ConversionCase{"AudioCarriesTheLastVideoClock",
                                     {{video('I', 1, 25), 0, 27, 1, 25, 1920, 1080, 40, 25},
                                      {audio(), 0, 0, 0, 0, 0, 0, 40, 25},
                                      {video('P', 1, 25), 0, 27, 3, 25, 1920, 1080, 80, 25}}},
                      ConversionCase{"AudioFirstLeavesTheClockAtZero", {{audio(), 0, 0, 0, 0, 0, 0, 0, 0}}},
                      ConversionCase{"UnknownKindAndCodecStillDelivered",
                                     {{video('V', 5, 15), 0, 7, 0, 15, 1920, 1080, 66, 15},
                                      {video('P', 3, 24), 0, 0, 3, 24, 1920, 1080, 107, 24},
                                      {video('I', 6, 24), 0, 0, 1, 24, 1920, 1080, 148, 24},
                                      {video('I', 4, 24), 0, 7, 1, 24, 1920, 1080, 189, 24},
                                      {video('I', 7, 24), 0, 173, 1, 24, 1920, 1080, 230, 24}}},
                      // The archive's speed steps scale the rate and the interval, not the kept rate.
                      ConversionCase{"SpeedStepOneDoublesTheRate",
                                     {{video('I', 1, 25), 1, 27, 1, 50, 1920, 1080, 20, 25},
                                      {video('P', 1, 0), 1, 27, 3, 50, 1920, 1080, 40, 25}}},
                      ConversionCase{"SpeedStepMinusOneRoundsHalfUp",
                                     {{video('I', 1, 25), -1, 27, 1, 13, 1920, 1080, 76, 25}}},
                      ConversionCase{"SpeedStepMinusFourOfOneFpsGivesTheCoresOneSecond",
                                     {{video('I', 1, 1), -4, 27, 1, 0, 1920, 1080, 1000, 1}}}),
    [](const ::testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

TEST(ZvFrameDate, IsTheUtcCalendarTimeOfTheHeadsWholeSeconds) {
    struct Case {
        uint64_t timeUs;
        VSDK_DateTime expected;
    };
    // Fractions are cut off, not rounded: 999999 us is still second 0. The upper limit comes from
    // the 16-bit year: one second after the end of 65535 the year would no longer fit, so the
    // whole date is left zero instead of wrapping to a small year.
    const std::vector<Case> cases = {
        {0, {1970, 1, 1, 0, 0, 0, 0}},
        {999999, {1970, 1, 1, 0, 0, 0, 0}},
        {1709623815500000ULL, {2024, 3, 5, 0, 7, 30, 15}}, // 2024-03-05 07:30:15.5 UTC
        {951782400000000ULL, {2000, 2, 29, 0, 0, 0, 0}},   // a leap day
        {4102444799000000ULL, {2099, 12, 31, 0, 23, 59, 59}},
        {2005949145599000000ULL, {65535, 12, 31, 0, 23, 59, 59}}, // the last second the year holds
        {2005949145600000000ULL, {}},                             // beyond it: all zero
        {UINT64_MAX, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeUs);
        HeadFields h = video('I', 1, 25);
        h.timeUs = c.timeUs;
        const std::vector<uint8_t> frame = makeFrame(h);
        VSDK_FrameInfo info;
        uint32_t rate = 0;
        uint64_t clock = 0;
        ZvsdkInterface::fillFrameInfo(frame.data(), info, rate, clock, 0);
        // The bytes of the two structs are compared, so the value between day and hour, 0 in these
        // rows, is checked along with the rest. The streamed text is there because a failed memcmp
        // would not show the date.
        EXPECT_EQ(std::memcmp(&info.dateTime, &c.expected, sizeof c.expected), 0)
            << info.dateTime.year << "-" << int(info.dateTime.month) << "-" << int(info.dateTime.day) << " "
            << int(info.dateTime.hour) << ":" << int(info.dateTime.minute) << ":"
            << int(info.dateTime.second);
    }
}

// A frame fits when its size is at least 40 and the named length is at most size - 40: 100 bytes
// take a length of 60 but not 61. The length 0xFFFFFFFF guards the arithmetic, since adding 40 to
// it in 32 bits would wrap to 39 and seem to fit.
TEST(ZvFrameLength, FitsOnlyWhenTheHeadAndItsPayloadAreThere) {
    struct Case {
        int size;
        uint32_t length;
        bool fits;
    };
    for (const Case &c : std::vector<Case>{{0, 0, false},
                                           {-1, 0, false},
                                           {39, 0, false},
                                           {40, 0, true},
                                           {40, 1, false},
                                           {100, 60, true},
                                           {100, 61, false},
                                           {100, 0xFFFFFFFFu, false}}) {
        // The extra byte gives data() a real address for the sizes 0 and -1, so those rows test
        // the size check and not the null check, which has its own line below. max keeps -1 from
        // turning into a huge size_t.
        std::vector<uint8_t> frame(size_t(std::max(c.size, 0)) + 1, 0);
        // The length takes bytes 12 to 15, so a buffer of fewer than 16 bytes has no room for it.
        if (c.size >= 16)
            put(frame, 12, c.length, 4);
        EXPECT_EQ(ZvsdkInterface::frameFits(frame.data(), c.size), c.fits) << c.size << " " << c.length;
    }
    EXPECT_FALSE(ZvsdkInterface::frameFits(nullptr, 100));
}

TEST(ZvRecordType, MapsTheVsdkTypesOntoZvnetsAndTheRestOntoAll) {
    // Pairs of the client's type and the one ZVNet is asked for. The three known types are shifted
    // and not passed through (2 to 1, 3 to 2, 4 to 4); anything else, including negative values,
    // becomes -1.
    const std::vector<std::pair<int32_t, int32_t>> table = {{2, 1},  {3, 2},  {4, 4},  {0, -1},
                                                            {1, -1}, {5, -1}, {-7, -1}};
    for (const auto &row : table)
        EXPECT_EQ(ZvsdkInterface::archiveRecordType(row.first), row.second) << row.first;
}

// ------------------------------------------------------------------ the scripted library

char connectionByte, previewBytes[4], playBytes[4];

// State behind the exports that installScript puts in place: the parameters of the last start, a
// log of start and stop calls, the answers to give, and counters. The counters and the pause and
// resume answers are atomic because the pacer can call those exports while the test thread reads
// or changes them.
struct Script {
    std::mutex lock; // guards the lists below
    ZVNetPreviewParam preview{};
    ZVNetRecordPlayParamEx play{};
    std::vector<std::string> calls;
    // Counts granted starts only, since a refused one returns before the increment. The count also
    // picks the handle of the next preview.
    int previewsStarted = 0;
    int playsStarted = 0;
    // Answers.
    bool previewRefused = false;
    bool playRefused = false;
    std::atomic<int> pauseAnswer{-1}; // ZVNet's own: "no pause", counted as success
    std::atomic<int> resumeAnswer{-1};
    unsigned lastError = 0;
    // Run inside the record-play start, before it returns (a frame that beats the core's registration).
    std::function<void(const ZVNetRecordPlayParamEx &)> duringPlayStart;
    // Runs after the parameters are saved but before the start returns a handle or a refusal, so a
    // test can feed frames while the core does not know the play yet.
    std::function<void(const ZVNetPreviewParam &)> duringPreviewStart;
    // Calls that ask ZVNet to send again. A held device must lead to exactly one, and a resume of
    // a play that was not held to none.
    std::atomic<int> dataRequests{0};
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};

    void call(const std::string &what) {
        std::lock_guard<std::mutex> l(lock);
        calls.push_back(what);
    }
    std::vector<std::string> callList() {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
};
// The exports are lambdas without captures, so they reach the running test's state through this
// global. It must be set before an export is called and stay valid until the logout has made its
// last stop call.
Script *script = nullptr;

// Handles are addresses inside a small array, valid for i from 0 to 3. Nothing reads through them;
// the distance from the start of the array tells the stop call which play is meant.
ZVNetRecordPlayTask *playHandle(int i) {
    return reinterpret_cast<ZVNetRecordPlayTask *>(&playBytes[i]);
}

// Replaces the ZVNet functions this test's login and plays rely on. It must run before the login,
// which would otherwise go to the real library.
void installScript() {
    auto &e = zvnetExports();
    e.getLastError = [] { return script->lastError; };
    e.connectionStart = [](const ZVNetConnectionParam *p) -> ZVNetConnection * {
        // The status comes on the caller's own thread, before the start has even returned a
        // handle, so the login needs no device and has nothing to wait for.
        p->status_cb(101, p->user_data);
        return reinterpret_cast<ZVNetConnection *>(&connectionByte);
    };
    e.connectionStop = [](ZVNetConnection **h) { *h = nullptr; };
    e.getDevInfo = [](ZVNetConnection *, void *buffer, int size) {
        std::memset(buffer, 0, size_t(size));
        return 1;
    };
    e.queryParam = [](ZVNetConnection *, void *) { return 0; };
    e.queryParamEx = [](ZVNetConnection *, void *) { return 1; };
    e.startAlarmRequestInfo =
        [](ZVNetConnection *, const ZVNetAlarmRequestParam *) -> ZVNetAlarmRequestTask * { return nullptr; };
    // The order inside matters: parameters and call are recorded first, then the hook runs, then
    // the refusal is decided. A refused start thus still appears in the call list, which the
    // refusal test relies on.
    e.startPreview = [](ZVNetConnection *c, const ZVNetPreviewParam *p) -> ZVNetPreviewSubscriber * {
        EXPECT_EQ(c, reinterpret_cast<ZVNetConnection *>(&connectionByte));
        script->preview = *p;
        script->call("startPreview");
        if (script->duringPreviewStart)
            script->duringPreviewStart(*p);
        if (script->previewRefused)
            return nullptr;
        // Handles cycle through four slots, so the index in a later "stopPreview n" line is the
        // number of the start, counted from 0, as long as a test opens no more than four previews.
        return reinterpret_cast<ZVNetPreviewSubscriber *>(&previewBytes[script->previewsStarted++ % 4]);
    };
    e.stopPreview = [](ZVNetConnection *c, ZVNetPreviewSubscriber **h) {
        EXPECT_EQ(c, reinterpret_cast<ZVNetConnection *>(&connectionByte));
        // The index must be worked out before the handle is cleared in the next line. Clearing
        // goes through the pointer, so the caller's own copy becomes null.
        script->call("stopPreview " + std::to_string(reinterpret_cast<char *>(*h) - previewBytes));
        *h = nullptr;
    };
    e.startRecordPlayEx = [](ZVNetConnection *, const ZVNetRecordPlayParamEx *p) -> ZVNetRecordPlayTask * {
        script->play = *p;
        script->call("startRecordPlay");
        if (script->duringPlayStart)
            script->duringPlayStart(*p);
        if (script->playRefused)
            return nullptr;
        return playHandle(script->playsStarted++ % 4);
    };
    e.stopRecordPlay = [](ZVNetRecordPlayTask **h) {
        script->call("stopRecordPlay " + std::to_string(reinterpret_cast<char *>(*h) - playBytes));
        *h = nullptr;
    };
    e.reqRecordData = [](ZVNetRecordPlayTask *h) {
        // Data must be asked for on the play started last. With one start so far playsStarted is 1
        // and slot 0 is expected; after a restart it would be slot 1.
        EXPECT_EQ(h, playHandle((script->playsStarted - 1) % 4));
        ++script->dataRequests;
    };
    e.pauseRecordPlay = [](ZVNetRecordPlayTask *) {
        ++script->pauses;
        return script->pauseAnswer.load();
    };
    e.resumeRecordPlay = [](ZVNetRecordPlayTask *) {
        ++script->resumes;
        return script->resumeAnswer.load();
    };
}

// What the client's frame callback got: the fields and a copy of the payload.
struct ClientFrame {
    VSDK_FrameInfo info;
    // A copy made during the callback. The data pointer left in info refers to a buffer that
    // belongs to the caller and may be gone afterwards, so tests read the bytes from here.
    std::vector<uint8_t> payload;
    uint64_t handle = 0;
};

struct Client {
    std::mutex lock;
    std::vector<ClientFrame> frames;
    // Live frames arrive on the thread that feeds them, archive frames later from the pacer, hence
    // the lock. The payload is copied before the lock is taken, which keeps the locked part short.
    static void callback(uint64_t handle, const VSDK_FrameInfo *frame, void *user) {
        auto *c = static_cast<Client *>(user);
        ClientFrame f;
        f.info = *frame;
        f.payload.assign(frame->data, frame->data + frame->size);
        f.handle = handle;
        std::lock_guard<std::mutex> l(c->lock);
        c->frames.push_back(std::move(f));
    }
    size_t count() {
        std::lock_guard<std::mutex> l(lock);
        return frames.size();
    }
    std::vector<ClientFrame> list() {
        std::lock_guard<std::mutex> l(lock);
        return frames;
    }
    // Polls the count until it reaches n or the limit passes. It says nothing about surplus
    // frames, so tests that need an exact number check the count or the list as well.
    bool waitFor(size_t n, std::chrono::milliseconds limit = 3s) {
        return testsupport::wait_until([&] { return count() >= n; }, limit);
    }
};

template <class Pred> bool waitUntil(Pred pred, std::chrono::milliseconds limit = 3s) {
    return testsupport::wait_until(pred, limit);
}

class ZvPlay : public ::testing::Test {
protected:
    // Order matters: the exports read the script as soon as they are called, and the login calls
    // them, so the script comes first, the exports second and the login last.
    void SetUp() override {
        script = new Script;
        installScript();
        SdkIntegrator::timeouts()[SdkIntegrator::ZvLoginTimeout].store(2000);
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1";
        info.userName = "admin";
        info.password = "pw";
        VSDK_Result r;
        ASSERT_TRUE(backend.login(SdkIntegrator::prepareLoginInfo(info), &r)) << r.code;
    }
    // The logout comes first because its stop calls still write to the script. Only then are the
    // real exports put back and the script freed. Some tests have logged out already, so this call
    // must also cope with a backend that has no session.
    void TearDown() override {
        backend.logout(nullptr);
        vsdk::zv::resetZvNetExports();
        // The timeouts are shared by the whole process; without this the 2000 ms set for the
        // scripted login would carry over into later tests.
        SdkIntegrator::timeouts()[SdkIntegrator::ZvLoginTimeout].store(
            SdkIntegrator::timeoutDefault(SdkIntegrator::ZvLoginTimeout));
        delete script;
        script = nullptr;
    }

    // Returns 0 when the start is refused, so a test can check the handle alone and look into r
    // just for the codes.
    uint64_t startLive(uint16_t channel, uint8_t stream, VSDK_Result *r = nullptr) {
        VSDK_LivePlayInfo info;
        info.channel = channel;
        info.stream = stream;
        info.callback = &Client::callback;
        info.userData = &client;
        return backend.liveVideoPlay(&info, r) ? info.playHandle : 0;
    }
    // Channel 2 and the range from 07:30:15 to 08:15:59 are fixed here, and ZvArchiveAsk compares
    // the same values byte by byte. A change here needs one there.
    uint64_t startArchive(int32_t recordType = 0, uint8_t stream = 0, VSDK_Result *r = nullptr) {
        VSDK_ArchivePlayInfo info;
        info.channel = 2;
        info.stream = stream;
        info.callback = &Client::callback;
        info.userData = &client;
        info.start = {2024, 3, 5, 0, 7, 30, 15};
        info.end = {2024, 3, 5, 0, 8, 15, 59};
        info.recordType = recordType;
        return backend.archiveVideoPlay(&info, r) ? info.playHandle : 0;
    }
    // Commands as these tests use them: 1 pauses, 2 resumes, 3 halves the speed and 4 doubles it.
    // The command is passed by address.
    bool control(uint64_t handle, int command, VSDK_Result *r = nullptr) {
        return backend.archiveVideoPlayControl(handle, &command, r);
    }
    // The live and archive callbacks as ZVNet calls them, with what they were given.
    static int live(const std::vector<uint8_t> &f, void *user) {
        return ZvsdkInterface::liveVideoCallback(f.data(), int(f.size()), user);
    }
    // The answer steers the device: 1 lets it go on sending and 0 holds it or ends the stream. The
    // live callback has no such hold and answers 1 in these tests even for frames it drops.
    static int archive(const std::vector<uint8_t> &f, void *user) {
        return ZvsdkInterface::archiveVideoCallback(f.data(), int(f.size()), user);
    }
    // An archive handle is the address of the core's internal record, so this is valid just from
    // the start until the stop of the play; after that the record is freed.
    static VSDK_ArchivePlayInfoInternal *record(uint64_t handle) {
        return reinterpret_cast<VSDK_ArchivePlayInfoInternal *>(static_cast<uintptr_t>(handle));
    }

    // Members are destroyed in reverse order, so client goes before backend. The logout in
    // TearDown must therefore have ended the plays, or a late frame could reach a client that no
    // longer exists.
    ZvsdkInterface backend{vsdk_test::familyServices(vsdk::SdkFamily::Zv), false};
    Client client;
};

// ------------------------------------------------------------------ live

struct LiveAsk {
    uint16_t channel;
    uint8_t stream;
    int32_t zvChannel;
    uint8_t zvType;
};

void PrintTo(const LiveAsk &c, std::ostream *os) {
    *os << "channel " << c.channel << " stream " << int(c.stream);
}

class ZvLiveAsk : public ZvPlay, public ::testing::WithParamInterface<LiveAsk> {};

TEST_P(ZvLiveAsk, AsksForTheMainOrSubStreamWithAutoReconnect) {
    const LiveAsk c = GetParam();
    LogCapture log;
    const uint64_t handle = startLive(c.channel, c.stream);
    ASSERT_NE(handle, 0u);
    const ZVNetPreviewParam &p = script->preview;
    EXPECT_EQ(p.channel, c.zvChannel);
    EXPECT_EQ(p.type, c.zvType);
    EXPECT_EQ(p.content, 0);
    EXPECT_EQ(p.timepos, 0);
    EXPECT_EQ(p.protocol, 0);
    EXPECT_EQ(p.autoreconnect, 1);
    EXPECT_EQ(p.frame_cb, &ZvsdkInterface::liveVideoCallback);
    // The user data must be the handle itself, because the frame callback has nothing else from
    // which to find its play.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.user_data), handle);
    EXPECT_EQ(p.hwnd, nullptr);
    EXPECT_EQ(p.msg_id, 0u);
    EXPECT_EQ(p.status_cb, nullptr);
    EXPECT_TRUE(log.contains("#VSDK# doLiveVideoPlay chanel = " + std::to_string(c.channel)));
    EXPECT_TRUE(log.contains("ZvsdkInterface::doLiveVideoPlay sdkPlayHandle 0x"));
    EXPECT_TRUE(backend.liveVideoStop(handle, nullptr));
    EXPECT_TRUE(log.contains("ZvsdkInterface::doLiveVideoStop() playInfo: " + vsdk::toHexString(handle)));
    EXPECT_EQ(script->callList(), (std::vector<std::string>{"startPreview", "stopPreview 0"}));
}

// Stream 0 is the main stream and anything else, here 1, 2 and 255, is asked for as type 1. The
// last row shows that channel uint16_t(-1) is widened without a sign and arrives as 65535, not -1.
INSTANTIATE_TEST_SUITE_P(Streams, ZvLiveAsk,
                         ::testing::Values(LiveAsk{0, 0, 0, 0}, LiveAsk{3, 1, 3, 1}, LiveAsk{3, 2, 3, 1},
                                           LiveAsk{uint16_t(-1), 255, 65535, 1}));

TEST_F(ZvPlay, RefusedStartsReportZvnetsErrorAndRegisterNothing) {
    script->previewRefused = true;
    script->playRefused = true;
    script->lastError = 0xE1010052u;
    VSDK_Result r;
    EXPECT_EQ(startLive(1, 0, &r), 0u);
    EXPECT_EQ(r.code, VSDK_ERR_LIVE_OPEN);
    // Compared as unsigned because the error has its top bit set and would be negative in a signed
    // 32-bit value.
    EXPECT_EQ(uint32_t(r.subcode), 0xE1010052u);
    EXPECT_EQ(startArchive(0, 0, &r), 0u);
    EXPECT_EQ(r.code, VSDK_ERR_ARCHIVE_PLAY);
    EXPECT_EQ(uint32_t(r.subcode), 0xE1010052u);
    backend.logout(nullptr);
    // Nothing was left for the logout to stop.
    EXPECT_EQ(script->callList(), (std::vector<std::string>{"startPreview", "startRecordPlay"}));
}

TEST_F(ZvPlay, LiveFramesReachTheClientOnlyWhileThePlayIsRegistered) {
    // ZVNet may call before the core has registered the play: such frames are dropped.
    LogCapture early;
    // The user data is already the later handle at this point, so the callback meets a valid
    // record that is merely not registered. It has to look in the registry and cannot judge by the
    // pointer.
    script->duringPreviewStart = [](const ZVNetPreviewParam &p) {
        EXPECT_EQ(live(makeFrame(video('I', 8, 30, 10)), p.user_data), 1);
    };
    const uint64_t handle = startLive(0, 0);
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(early.contains("ZvsdkInterface::liveVideoCallback() invalid internalPlayInfo: " +
                               vsdk::toHexString(handle)));
    EXPECT_EQ(client.count(), 0u);
    void *user = script->preview.user_data;
    HeadFields h = video('I', 8, 30, 11);
    h.timeUs = 1709623815500000ULL;
    EXPECT_EQ(live(makeFrame(h, 100), user), 1);
    EXPECT_EQ(live(makeFrame(video('P', 8, 0, 12), 50), user), 1);
    // An empty call on a live play is answered with 1 and delivers nothing, unlike on an archive
    // play, where it marks the end of the range and gets 0.
    EXPECT_EQ(ZvsdkInterface::liveVideoCallback(nullptr, 0, user), 1);

    const std::vector<ClientFrame> got = client.list();
    // Four calls went in, but the early frame and the empty one do not count. The early one must
    // not move the clock either: the first delivered frame is at 33 ms (1000 / 30), where a
    // counted early frame would have made it 66.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].handle, handle);
    EXPECT_EQ(got[0].info.codecId, 173);
    EXPECT_EQ(got[0].info.frameType, 1);
    EXPECT_EQ(got[0].info.frameRate, 30);
    EXPECT_EQ(got[0].info.timestampMs, 33u);
    EXPECT_EQ(got[0].info.frameNumber, 11u);
    EXPECT_EQ(got[0].payload.size(), 100u);
    EXPECT_EQ(got[0].payload[0], 1);
    EXPECT_EQ(got[0].info.dateTime.year, 2024);
    EXPECT_EQ(got[0].info.dateTime.second, 15);
    EXPECT_EQ(got[1].info.frameRate, 30); // the play keeps its last rate
    EXPECT_EQ(got[1].info.timestampMs, 66u);

    LogCapture log;
    ASSERT_TRUE(backend.liveVideoStop(handle, nullptr));
    // ZVNet may still call between the core's unregistering and its own stop.
    // The record is freed by then, so a stand-in with the same handle plays it.
    VSDK_LivePlayInfoInternal gone;
    // The lookup goes by the handle stored in the record and not by the record's own address, so
    // copying the old handle is enough to replay a late call. The expected trace line names that
    // handle.
    gone.playHandle = handle;
    gone.backend = &backend;
    gone.callback = &Client::callback;
    gone.userData = &client;
    EXPECT_EQ(live(makeFrame(video('P', 8, 30, 13)), &gone), 1);
    EXPECT_EQ(client.count(), 2u);
    EXPECT_TRUE(log.contains("ZvsdkInterface::liveVideoCallback() invalid internalPlayInfo: " +
                             vsdk::toHexString(handle)));
}

// A frame shorter than its head, or whose head names more payload than came, is
// dropped with a trace line; ASan shows it is never read past (the buffers are exact).
TEST_F(ZvPlay, FramesThatLieAboutTheirLengthAreDroppedWithATraceLine) {
    const uint64_t liveHandle = startLive(0, 0);
    void *liveUser = script->preview.user_data;
    const uint64_t archiveHandle = startArchive();
    void *archiveUser = script->play.base.user_data;
    ASSERT_NE(liveHandle, 0u);
    ASSERT_NE(archiveHandle, 0u);
    struct Bad {
        size_t bytes;
        uint32_t length; // written when the head is there
        const char *line;
    };
    // The first three rows are shorter than a head, so the trace gives the size alone. In the
    // others the head is complete but names too much: 140 - 40 leaves 100 bytes, one less than
    // 101. Adding 40 to 4294967280 in 32 bits would wrap to 24 and look as if it fitted.
    for (const Bad &b : std::vector<Bad>{{0, 0, "size: 0"},
                                         {12, 0, "size: 12"},
                                         {39, 0, "size: 39"},
                                         {40, 1, "size: 40 payload length: 1"},
                                         {140, 101, "size: 140 payload length: 101"},
                                         {140, 0xFFFFFFF0u, "size: 140 payload length: 4294967280"}}) {
        SCOPED_TRACE(b.line);
        std::vector<uint8_t> frame(b.bytes);
        if (b.bytes >= 40) {
            frame = makeFrame(video('I', 1, 25), b.bytes - 40);
            put(frame, 12, b.length, 4);
        }
        // A vector may own more memory than its size, which would hide a read past the end. An
        // array of the exact size makes such a read visible; the empty row gets one byte so that
        // there is a real address.
        uint8_t *data = new uint8_t[b.bytes ? b.bytes : 1]; // exactly what came
        if (b.bytes)
            std::memcpy(data, frame.data(), b.bytes);
        LogCapture log;
        EXPECT_EQ(ZvsdkInterface::liveVideoCallback(data, int(b.bytes), liveUser), 1);
        // Dropped, and the stream goes on: 1, not a hold.
        EXPECT_EQ(ZvsdkInterface::archiveVideoCallback(data, int(b.bytes), archiveUser), 1);
        delete[] data;
        EXPECT_TRUE(
            log.contains(std::string("ZvsdkInterface::liveVideoCallback() frame dropped, ") + b.line));
        EXPECT_TRUE(
            log.contains(std::string("ZvsdkInterface::archiveVideoCallback() frame dropped, ") + b.line));
    }
    EXPECT_EQ(client.count(), 0u);
    EXPECT_EQ(record(archiveHandle)->pacer.queuedFrames(), 0u);
    // A frame with room to spare past its payload is taken.
    std::vector<uint8_t> padded = makeFrame(video('I', 1, 25), 20);
    // 20 payload bytes came but the head names 12, and 40 + 12 is within the 60 received. The
    // client must get the 12 named bytes and not the 8 spare ones.
    put(padded, 12, 12, 4);
    EXPECT_EQ(live(padded, liveUser), 1);
    ASSERT_EQ(client.count(), 1u);
    EXPECT_EQ(client.list()[0].payload.size(), 12u);
}

// ------------------------------------------------------------------ archive

struct ArchiveAsk {
    int32_t recordType;
    uint8_t stream;
    int32_t zvRecordType;
    uint8_t zvStream;
};

void PrintTo(const ArchiveAsk &c, std::ostream *os) {
    *os << "record type " << c.recordType << " stream " << int(c.stream);
}

class ZvArchiveAsk : public ZvPlay, public ::testing::WithParamInterface<ArchiveAsk> {};

TEST_P(ZvArchiveAsk, AsksForTheRangeWithTheMappedRecordType) {
    const ArchiveAsk c = GetParam();
    LogCapture log;
    const uint64_t handle = startArchive(c.recordType, c.stream);
    ASSERT_NE(handle, 0u);
    const ZVNetRecordPlayParamEx &p = script->play;
    EXPECT_EQ(p.base.channel, 2);
    EXPECT_EQ(p.base.record_type, c.zvRecordType);
    // The time as ZVNet takes it: the year in two little-endian bytes (0x07E8 is 2024), then
    // month, day, hour, minute, second and a zero byte.
    const uint8_t begin[8] = {0xE8, 0x07, 3, 5, 7, 30, 15, 0};
    const uint8_t end[8] = {0xE8, 0x07, 3, 5, 8, 15, 59, 0};
    EXPECT_EQ(std::memcmp(&p.base.begin, begin, 8), 0);
    EXPECT_EQ(std::memcmp(&p.base.end, end, 8), 0);
    EXPECT_EQ(p.base.frame_cb, &ZvsdkInterface::archiveVideoCallback);
    EXPECT_EQ(p.base.status_cb, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.base.user_data), handle);
    EXPECT_EQ(p.base.hwnd, nullptr);
    EXPECT_EQ(p.base.msg_id, 0u);
    const uint8_t options[4] = {c.zvStream, 0, 0, 0}; // stream, normal play, no markers
    EXPECT_EQ(std::memcmp(p.base.options, options, 4), 0);
    EXPECT_EQ(p.open_option, 0u);
    EXPECT_TRUE(log.contains("#VSDK# doArchiveVideoPlay chanel = 2"));
    EXPECT_TRUE(backend.archiveVideoStop(handle, nullptr));
    EXPECT_TRUE(log.contains("ZvsdkInterface::doArchiveVideoStop() playInfo: " + vsdk::toHexString(handle)));
    EXPECT_EQ(script->callList(), (std::vector<std::string>{"startRecordPlay", "stopRecordPlay 0"}));
}

// The types 0, 1 and 5 have no counterpart and ask for everything with -1. The stream follows the
// live rule: 0 stays 0, while 1 and 2 both become 1.
INSTANTIATE_TEST_SUITE_P(Types, ZvArchiveAsk,
                         ::testing::Values(ArchiveAsk{0, 0, -1, 0}, ArchiveAsk{1, 1, -1, 1},
                                           ArchiveAsk{5, 2, -1, 1}, ArchiveAsk{2, 0, 1, 0},
                                           ArchiveAsk{3, 0, 2, 0}, ArchiveAsk{4, 0, 4, 0}));

TEST_F(ZvPlay, ArchiveFramesGoThroughThePacerAndLateOnesAreRefused) {
    const uint64_t handle = startArchive();
    ASSERT_NE(handle, 0u);
    void *user = script->play.base.user_data;
    EXPECT_EQ(ZvsdkInterface::archiveVideoCallback(nullptr, 0, user), 0); // no data, end of range
    HeadFields h = video('I', 1, 25, 1);
    h.timeUs = 1709623815000000ULL;
    EXPECT_EQ(archive(makeFrame(h), user), 1);
    EXPECT_EQ(archive(makeFrame(audio()), user), 1);
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 2)), user), 1);
    // The archive callback just queues; the pacer hands the frames out when they are due, so the
    // test has to wait before it reads the list.
    ASSERT_TRUE(client.waitFor(3));
    const std::vector<ClientFrame> got = client.list();
    EXPECT_EQ(got[0].handle, handle);
    EXPECT_EQ(got[0].info.timestampMs, 40u);
    EXPECT_EQ(got[0].info.dueTime, 40u);
    EXPECT_EQ(got[0].info.dateTime.second, 15);
    EXPECT_TRUE(got[1].info.isAudio);
    // Sound takes the clock of the last picture, 40, and does not advance it, so the next picture
    // is at 80 and not at 120.
    EXPECT_EQ(got[1].info.timestampMs, 40u);
    EXPECT_EQ(got[2].info.timestampMs, 80u);
    EXPECT_EQ(got[2].info.frameRate, 25);

    // After the stop the record is gone; a stand-in stopped the same way plays it.
    LogCapture log;
    ASSERT_TRUE(backend.archiveVideoStop(handle, nullptr));
    VSDK_ArchivePlayInfoInternal stopped;
    stopped.playHandle = handle;
    stopped.backend = &backend;
    // Being absent from the registry is not enough for a refusal, since frames that come before
    // the registration are taken. This state tells a stopped play from one that is still starting.
    stopped.backendState.store(2); // what the stop leaves
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 3)), &stopped), 0);
    EXPECT_EQ(stopped.pacer.queuedFrames(), 0u);
    EXPECT_TRUE(log.contains("ZvsdkInterface::archiveVideoCallback() invalid internalPlayInfo: " +
                             vsdk::toHexString(reinterpret_cast<uintptr_t>(&stopped))));
    EXPECT_EQ(client.count(), 3u);
}

// The first frames may come before the core has registered the play: holding the
// device then would stall the play for good, so they are taken.
TEST_F(ZvPlay, FramesBeforeTheCoreRegisteredThePlayAreTaken) {
    std::vector<int> answers;
    // Runs inside startArchive, so the reference to answers is valid. It feeds a frame while the
    // core is still waiting for the start to return.
    script->duringPlayStart = [&](const ZVNetRecordPlayParamEx &p) {
        answers.push_back(archive(makeFrame(video('I', 1, 25, 1)), p.base.user_data));
    };
    const uint64_t handle = startArchive();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(answers, std::vector<int>{1});
    // Answering 1 is not enough: the early frame must also stay in the pacer and reach the client
    // once the play is registered.
    ASSERT_TRUE(client.waitFor(1));
    EXPECT_EQ(client.list()[0].info.frameNumber, 1u);
}

// The core's due times scale the rate by the speed step, and so does the frame
// conversion: the client must see it scaled once.
TEST_F(ZvPlay, SpeedStepsScaleTheArchiveRateOnce) {
    struct Case {
        int command;
        int32_t rate;
        uint64_t intervalMs;
    };
    // Command 4 turns 25 fps into 50, an interval of 20 ms. Command 3 gives 12.5, rounded to 13,
    // and 1000 / 13 is 76 ms. If both the core and the conversion scaled the rate, command 4 would
    // show 100 fps.
    for (const Case &c : std::vector<Case>{{4, 50, 20}, {3, 13, 76}}) {
        SCOPED_TRACE(c.command);
        // A fresh client per case, so the wait for two frames starts from zero. The play must be
        // stopped at the end of the loop body, before this object goes out of scope.
        Client local;
        VSDK_ArchivePlayInfo info;
        info.callback = &Client::callback;
        info.userData = &local;
        ASSERT_TRUE(backend.archiveVideoPlay(&info, nullptr));
        void *user = script->play.base.user_data;
        ASSERT_TRUE(control(info.playHandle, c.command));
        // The backend declines both speed calls although the control command has just succeeded:
        // ZVNet is not asked to change speed, and the step takes effect through the rate and the
        // due times.
        EXPECT_FALSE(backend.archiveVideoSpeedUp(record(info.playHandle), nullptr));
        EXPECT_FALSE(backend.archiveVideoSlowDown(record(info.playHandle), nullptr));
        EXPECT_EQ(archive(makeFrame(video('I', 1, 25, 1)), user), 1);
        EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 2)), user), 1);
        ASSERT_TRUE(local.waitFor(2));
        const std::vector<ClientFrame> got = local.list();
        for (size_t i = 0; i < 2; ++i) {
            const VSDK_FrameInfo &f = got[i].info;
            EXPECT_EQ(f.frameRate, c.rate);
            EXPECT_EQ(f.timestampMs, c.intervalMs * (i + 1));
            EXPECT_EQ(f.dueTime, c.intervalMs * (i + 1));
        }
        // The kept rate stays unscaled. Were 50 kept after command 4, a following head with rate 0
        // would be scaled again, to 100.
        EXPECT_EQ(record(info.playHandle)->lastFrameRate, 25);
        ASSERT_TRUE(backend.archiveVideoStop(info.playHandle, nullptr));
    }
}

// ZVNet's pause and resume do nothing (-1 is its answer): the pause holds the device
// through the data callback's answer, and the resume asks for data again.
TEST_F(ZvPlay, PauseHoldsTheDeviceAndResumeAsksForDataAgain) {
    const uint64_t handle = startArchive();
    void *user = script->play.base.user_data;
    ASSERT_TRUE(control(handle, 1));
    EXPECT_EQ(script->pauses.load(), 1);
    // Frames in flight are kept, and each answer asks ZVNet to hold the device.
    EXPECT_EQ(archive(makeFrame(video('I', 1, 25, 1)), user), 0);
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 2)), user), 0);
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 3)), user), 0);
    // A hold does not lose what still arrives: the three frames wait in the pacer although each
    // was answered with 0.
    EXPECT_EQ(record(handle)->pacer.queuedFrames(), 3u);
    EXPECT_EQ(script->dataRequests.load(), 0);

    ASSERT_TRUE(control(handle, 2));
    // At least one and not exactly one, because the pacer may add resume calls of its own between
    // the command and this check. The number of data requests below is exact.
    EXPECT_GE(script->resumes.load(), 1);
    EXPECT_EQ(script->dataRequests.load(), 1);
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 4)), user), 1);
    ASSERT_TRUE(client.waitFor(4));
    // The drained pacer asks for a resume on every tick; only a held play asks for data.
    ASSERT_TRUE(waitUntil([&] { return script->resumes.load() >= 4; }));
    // Several resumes have gone by and the count is still 1: the first resume ended the hold, and
    // later ones must not ask the device again.
    EXPECT_EQ(script->dataRequests.load(), 1);
    std::vector<uint32_t> numbers;
    for (const ClientFrame &f : client.list())
        numbers.push_back(uint32_t(f.info.frameNumber));
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(ZvPlay, RefusedPauseReportsCode36AndThePlayGoesOn) {
    // 0 is ZVNet's refusal, whereas the default answer -1 counts as success.
    script->pauseAnswer = 0;
    script->lastError = 0xE1010051u;
    const uint64_t handle = startArchive();
    void *user = script->play.base.user_data;
    LogCapture log;
    VSDK_Result r;
    EXPECT_FALSE(control(handle, 1, &r));
    EXPECT_EQ(r.code, VSDK_ERR_ARCHIVE_CONTROL);
    EXPECT_EQ(uint32_t(r.subcode), 0xE1010051u);
    // The trace prints the error as a signed number: 0xE1010051 appears as -520028079.
    EXPECT_TRUE(log.contains("ZvsdkInterface::archiveVideoPause() ZVNetPauseRecordPlay() error: " +
                             std::to_string(int32_t(0xE1010051u))));
    // The answer 1 shows that the failed pause left no hold behind; with one left, the device
    // would stop although the client was told the pause had failed.
    EXPECT_EQ(archive(makeFrame(video('I', 1, 25, 1)), user), 1);
}

// A refused resume makes the core restart the play: the earlier ZVNet play ends
// first and the new one starts where the client is.
TEST_F(ZvPlay, RefusedResumeRestartsThePlayWhereTheClientIs) {
    const uint64_t handle = startArchive();
    void *user = script->play.base.user_data;
    HeadFields h = video('I', 1, 25, 1);
    // This is 185 seconds after the start of the range at 07:30:15. The restart has to begin at
    // the time of this delivered frame, as the begin bytes below show, and not at the original
    // start.
    h.timeUs = 1709624000000000ULL; // 2024-03-05 07:33:20
    EXPECT_EQ(archive(makeFrame(h), user), 1);
    ASSERT_TRUE(client.waitFor(1));
    ASSERT_TRUE(control(handle, 1));
    script->resumeAnswer = 0;
    LogCapture log;
    EXPECT_TRUE(control(handle, 2));
    EXPECT_TRUE(log.contains("ZvsdkInterface::archiveVideoResume() ZVNetResumeRecordPlay() error: "));
    // The stop comes between the two starts, so there are never two ZVNet plays for one handle.
    // The client's handle and the user data stay the same across the restart; just the ZVNet task
    // behind them changes.
    EXPECT_EQ(script->callList(),
              (std::vector<std::string>{"startRecordPlay", "stopRecordPlay 0", "startRecordPlay"}));
    const uint8_t begin[8] = {0xE8, 0x07, 3, 5, 7, 33, 20, 0};
    EXPECT_EQ(std::memcmp(&script->play.base.begin, begin, 8), 0);
    // The new play is not held.
    EXPECT_EQ(archive(makeFrame(video('P', 1, 25, 2)), user), 1);
    ASSERT_TRUE(backend.archiveVideoStop(handle, nullptr));
    // Slot 1 is the task of the second start, so the record must have taken over the new ZVNet
    // handle.
    EXPECT_EQ(script->callList().back(), "stopRecordPlay 1");
}

// Over 1000 queued frames the pacer pauses the play: the device is held, and asked
// for data again once the queue has drained.
TEST_F(ZvPlay, AFullPacerHoldsTheDeviceUntilItHasDrained) {
    const uint64_t handle = startArchive();
    void *user = script->play.base.user_data;
    // 255 fps: the pacer releases a few frames a tick while the queue fills.
    const std::vector<uint8_t> frame = makeFrame(video('P', 1, 255), 8);
    std::vector<int> answers;
    for (int i = 0; i < 1100; ++i)
        answers.push_back(archive(frame, user));
    const auto firstHold = std::find(answers.begin(), answers.end(), 0);
    ASSERT_NE(firstHold, answers.end());
    // An index of 1000 means that 1000 frames were answered with 1 before the first hold. It can
    // be higher, because the pacer releases some frames while the loop is still filling the queue.
    EXPECT_GE(firstHold - answers.begin(), 1000);
    EXPECT_EQ(std::count(firstHold, answers.end(), 1), 0) << "held until the resume";
    EXPECT_GE(script->pauses.load(), 1);
    EXPECT_EQ(script->dataRequests.load(), 0);
    // Four steps faster the interval rounds to 0: the queue drains on the next tick.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(control(handle, 4));
    // All 1100 frames arrive, including those answered with 0: the hold asks the device to wait
    // but drops nothing that was already sent.
    ASSERT_TRUE(client.waitFor(1100, 5s));
    ASSERT_TRUE(waitUntil([&] { return script->dataRequests.load() == 1; }));
    EXPECT_EQ(archive(frame, user), 1);
}

TEST_F(ZvPlay, LogoutStopsEveryPlayOfTheBackend) {
    const uint64_t live1 = startLive(0, 0);
    const uint64_t live2 = startLive(1, 1);
    const uint64_t archive1 = startArchive();
    ASSERT_NE(live1 * live2 * archive1, 0u);
    EXPECT_TRUE(backend.logout(nullptr));
    // The order in which a logout stops its plays is not part of what is tested, so the list is
    // sorted before the comparison. Each of the three starts must have its one matching stop.
    auto calls = script->callList();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"startPreview", "startPreview", "startRecordPlay",
                                               "stopPreview 0", "stopPreview 1", "stopRecordPlay 0"}));
}

} // namespace
