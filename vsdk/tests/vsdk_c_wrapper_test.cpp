// The plain-C wrapper over the scripted backend: record conversion, window plays
// drawn into a window sink, the C alarm adapter.
#include "vsdk/api/VSDK_C.h"

#include <atomic>
#include <condition_variable>

#include "media_test_support.h"
#include "platform/window_sink.h"
#include "session_fixture.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "wait_until.h"

using namespace vsdk_test;

namespace {

class CWrapper : public SessionTest {};

// Stands in for a window: it keeps the last picture and counts them all. The mutex guards every
// field, because drawing may happen on a thread other than the test's.
struct RecordingSink : platform::WindowSink {
    std::mutex mutex;
    std::condition_variable drawn;
    int pictures = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> last;
    void drawBitmap(const uint8_t *bgr, int w, int h) override {
        std::lock_guard<std::mutex> l(mutex);
        ++pictures;
        width = w;
        height = h;
        // Three bytes a pixel with no row padding, so 64 by 48 gives 9216 bytes. Copied so that
        // the test can look at it after the call.
        last.assign(bgr, bgr + size_t(w) * size_t(h) * 3);
        drawn.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock<std::mutex> l(mutex);
        return testsupport::wait_until(
            drawn, l, [&] { return pictures >= count; }, std::chrono::seconds(5));
    }
};

// The record goes in with a zero type and comes back with the scripted type 7. A null record is
// refused with code 5.
TEST_F(CWrapper, LoginReturnsTheDetectedType) {
    TestDevices::scriptLogin("10.0.0.5:34567", 7, VSDK_Result{});
    VSDK_C_LoginInfo info{};
    info.connectStr = "10.0.0.5:34567";
    info.userName = "admin";
    info.password = "pw";
    VSDK_Result r;
    ASSERT_TRUE(VSDK_C_login(&info, &r)) << r.code;
    EXPECT_NE(info.loginId, 0u);
    EXPECT_EQ(info.sdkType, 7u);
    EXPECT_TRUE(VSDK_C_logout(info.loginId, &r));
    EXPECT_FALSE(VSDK_C_login(nullptr, &r));
    EXPECT_EQ(r.code, 5);
}

// Both limits of the fixed-size record are crossed: 120 channels are cut to 100, so cam99 is the
// last one kept, and a name of 80 characters is cut to 63 and still ends in a terminator.
TEST_F(CWrapper, ChannelNamesAreCutAndCounted) {
    const VSDK_LoginId id = loginAs(7);
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i)
        names.push_back(i == 0 ? std::string(80, 'n') : "cam" + std::to_string(i));
    TestDevices::backendOf(id)->setChannelNames(names);
    auto info = std::make_unique<VSDK_C_ChannelsInfo>();
    VSDK_Result r;
    ASSERT_TRUE(VSDK_C_getChannelsInfo(id, info.get(), &r));
    EXPECT_EQ(info->count, 100);
    EXPECT_EQ(std::string(info->names[0]), std::string(63, 'n'));
    EXPECT_EQ(std::string(info->names[99]), "cam99");
}

// Compiled C callers depend on this layout, so a new field or changed padding has to show up here.
TEST_F(CWrapper, ArchiveEntriesAreTwelveBytes) {
    EXPECT_EQ(sizeof(VSDK_C_ArchiveEntry), 12u);
}

TEST_F(CWrapper, WindowPlayDrawsFromTheFirstKeyFrame) {
    mediatest::TempDir dir;
    const std::string clip = dir / "clip.es";
    mediatest::makeClip(clip, "h264", "64x48", 0.5);
    const auto packets = mediatest::readPackets(clip);
    ASSERT_GE(packets.size(), 5u);

    auto sink = std::make_shared<RecordingSink>();
    platform::WindowHandle window = platform::registerWindowSink(sink);
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *device = TestDevices::backendOf(id);
    VSDK_C_LivePlayInfo play{};
    play.window = window;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_C_liveVideoPlay(id, &play, &r)) << r.code;
    ASSERT_NE(play.playHandle, 0u);

    // The frame only points into the packet's bytes, so packets must outlive each delivery. The
    // types used here are 1 for a key frame and 3 for the others.
    auto frameOf = [](const mediatest::Packet &p, int type) {
        VSDK_FrameInfo f;
        f.data = p.data.data();
        f.size = uint32_t(p.data.size());
        f.codecId = 27;
        f.frameType = type;
        f.width = 64;
        f.height = 48;
        return f;
    };
    // P frames first: dropped, no decoder, nothing drawn.
    device->deliverLiveFrame(frameOf(packets[1], 3));
    // Carries a key frame's bytes and type, so only the audio flag tells it apart from the video
    // frame that may start the decoder.
    VSDK_FrameInfo audio = frameOf(packets[0], 1);
    audio.isAudio = true;
    device->deliverLiveFrame(audio);
    for (const auto &p : packets)
        device->deliverLiveFrame(frameOf(p, p.key ? 1 : 3));
    // Three pictures are enough; the test does not ask for one per packet.
    ASSERT_TRUE(sink->waitFor(3));
    {
        // Later pictures may still be arriving, so the fields are read under the lock.
        std::lock_guard<std::mutex> l(sink->mutex);
        EXPECT_EQ(sink->width, 64);
        EXPECT_EQ(sink->height, 48);
        EXPECT_EQ(sink->last.size(), 64u * 48u * 3u);
    }
    EXPECT_TRUE(VSDK_C_liveVideoStop(id, play.playHandle, &r));
    platform::unregisterWindowSink(window);
    EXPECT_FALSE(platform::drawToWindow(window, nullptr, 0, 0));

    // Without a window the caller's callback stays and no decoder is closed.
    static std::atomic<int> frames{0};
    VSDK_C_LivePlayInfo plain{};
    plain.callback = [](uint64_t, const VSDK_FrameInfo *, void *) { ++frames; };
    ASSERT_TRUE(VSDK_C_liveVideoPlay(id, &plain, &r));
    device->deliverLiveFrames(2);
    EXPECT_EQ(frames.load(), 2);
    EXPECT_TRUE(VSDK_C_liveVideoStop(id, plain.playHandle, &r));
}

std::mutex alarmsMutex;
std::vector<std::pair<std::string, void *>> alarmsSeen;
void cAlarm(VSDK_LoginId, int, int, const char *text, void *user) {
    std::lock_guard<std::mutex> l(alarmsMutex);
    // Building a string from a null pointer is undefined, so null is stored as an empty text.
    alarmsSeen.emplace_back(text ? text : "", user);
}

// The C adapter counts registrations: the same function and user pointer added twice must be
// removed twice, and a third removal fails, as does one before any registration. The C++ list
// tested in the callbacks file keeps such a pair once.
TEST_F(CWrapper, AlarmPairsRegisterTwiceAndLeaveOneAtATime) {
    VSDK_Result r;
    int tag = 0;
    EXPECT_FALSE(VSDK_C_unregisterAlarmCallback(cAlarm, &tag, &r));
    ASSERT_TRUE(VSDK_C_registerAlarmCallback(cAlarm, &tag, &r));
    ASSERT_TRUE(VSDK_C_registerAlarmCallback(cAlarm, &tag, &r));
    EXPECT_TRUE(VSDK_C_unregisterAlarmCallback(cAlarm, &tag, &r));
    EXPECT_TRUE(VSDK_C_unregisterAlarmCallback(cAlarm, &tag, &r));
    EXPECT_FALSE(VSDK_C_unregisterAlarmCallback(cAlarm, &tag, &r));
}

} // namespace
