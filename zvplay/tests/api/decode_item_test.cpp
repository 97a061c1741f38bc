// The decode item's end against a push: a frame pushed while the item is on its way out
// (here from the sound callback it runs after taking its last frame) is decoded without
// waiting for another push.
#include "ZVPlay.h"

#include "../test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using zvtest::TempDir;

namespace {

struct LateFrame {
    ZVPlayHandle h = nullptr;
    std::vector<uint8_t> video;
    std::mutex m;
    std::condition_variable cv;
    int sounds = 0, pictures = 0;
};

// The sound of the queue's only frame, played by the decode item after it took the frame:
// a key frame arrives just then.
int onSound(const void *, void *user) {
    auto *s = static_cast<LateFrame *>(user);
    bool first;
    {
        std::lock_guard<std::mutex> lock(s->m);
        first = ++s->sounds == 1;
    }
    if (first)
        ZVPlayInputNetFrame(s->h, s->video.data(), zvtest::frameSize(s->video));
    return 0; // played by us
}

void onShown(const void *, void *user) {
    auto *s = static_cast<LateFrame *>(user);
    {
        std::lock_guard<std::mutex> lock(s->m);
        ++s->pictures;
    }
    s->cv.notify_all();
}

} // namespace

TEST(ZVPlayDecodeItem, AFramePushedAsTheItemEndsIsDecodedWithoutAnotherPush) {
    ASSERT_EQ(ZVPlayInitPlayLib(4, 0, zvtest::standInDir().c_str()), 0);
    TempDir dir;
    int status = 0;
    zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -c:v libx264 -bf 0 "
                "-pix_fmt yuv420p -f h264 " +
                    dir.path("key.h264"),
                &status);
    ASSERT_EQ(status, 0);
    const auto units = zvtest::accessUnits(dir.path("key.h264"));
    ASSERT_EQ(units.size(), 1u);

    LateFrame s;
    s.video = zvtest::videoFrame('I', 1, units[0], {320, 240, 25, 0}, 1, 1700000000000000ull);
    s.h = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
    ASSERT_NE(s.h, nullptr);
    ZVPlayManyCallbacks many{};
    many.user = &s;
    many.audioPlay = onSound;
    ASSERT_EQ(ZVPlayRegisterManyCallbacks(s.h, &many), 0);
    ZVPlayPictureCallbackParam picture{};
    picture.callback = reinterpret_cast<void *>(&onShown);
    picture.user = &s;
    ASSERT_EQ(ZVPlayRegisterPictureCallback(s.h, &picture), 0);
    ASSERT_EQ(ZVPlayOpenSound(s.h), 0);
    ASSERT_EQ(ZVPlayStartPlay(s.h), 0);

    // 960 A-law bytes: the 1920 bytes of sound the first playback waits for.
    const std::vector<uint8_t> sound =
        zvtest::audioFrame(1, std::vector<uint8_t>(960, 0xD5), {8000, 1, 16, 960});
    ASSERT_EQ(ZVPlayInputNetFrame(s.h, sound.data(), zvtest::frameSize(sound)), 0);
    {
        std::unique_lock<std::mutex> lock(s.m);
        EXPECT_TRUE(s.cv.wait_for(lock, std::chrono::seconds(3 * zvtest::timeFactor()),
                                  [&] { return s.pictures > 0; }))
            << "the key frame waits for the next push (sounds played: " << s.sounds << ")";
        EXPECT_EQ(s.sounds, 1);
    }
    EXPECT_EQ(ZVPlayStopPlay(s.h), 0);
    EXPECT_EQ(ZVPlayDestroyPlayInstance(s.h), 0);
    ZVPlayDeinitPlayLib();
}
