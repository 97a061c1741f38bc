// A live instance playing into an X11 window whose first drawing is slow to set up: the
// pictures after the first keep the picture clock's spacing, decoding goes on during the
// set-up and nothing is shown before it; a renderer with nothing to ready does not hold up
// decoding.
#include "core/library.h"
#include "instance/stream_play.h"

#include "platform/render/surface_faults.h"

#include "test_util.h"
#include "wait_until.h"
#include "x11_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvtest;
using namespace std::chrono_literals;
using testsupport::wait_until;
using Clock = std::chrono::steady_clock;

namespace {

struct Stamps {
    std::mutex mutex;
    std::vector<std::pair<double, uint32_t>> shown; // (ms, frame number), distinct pictures
    static int render(const void *picture, void *user, void *) {
        auto *s = static_cast<Stamps *>(user);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        const uint32_t number = get32(static_cast<const uint8_t *>(picture) + 8);
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->shown.empty() || s->shown.back().second != number)
            s->shown.emplace_back(ms, number);
        return 1; // and drawn into the window as usual
    }
    static int decode(const void *, void *, void *) { return 0; }
    std::vector<std::pair<double, uint32_t>> waitFor(size_t n) {
        wait_until(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return shown.size() >= n;
            },
            5s);
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
};

// Frame n of a 320x240 stream at 25 pictures a second, the first a key frame.
void feedFrame(CNetStreamPlay &play, uint32_t n) {
    std::vector<uint8_t> f = videoFrame(n == 1 ? 'I' : 'P', 1, {0, 0, 0, 1, 0x65, 0},
                                        VideoFormat{320, 240, 25, 0}, n, 1000000000ull + 40000ull * n);
    put64(f, 24, 40000ull * n);
    play.InputNetFrame(f.data(), frameSize(f));
}

// Plays into the window with the caller's decode and render callbacks (T::decode and
// T::render, T the callbacks' user) and a 200 ms cushion.
template <class T> bool startInto(CNetStreamPlay &play, XWindow &window, T &user) {
    ZVPlayManyCallbacks block{};
    block.user = &user;
    block.videoDecode = reinterpret_cast<void *>(&T::decode);
    block.render = reinterpret_cast<void *>(&T::render);
    play.RegisterManyCallbacks(&block);
    play.SetPlayWnd(window.handle());
    play.SetCushionRange(1, 200);
    return play.StartPlay() == 0;
}

class FirstPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xServer()) << "Xvfb could not be started";
        static bool initialised = false;
        if (!initialised) {
            zvplay::InitPlayLib(0, standInDir().c_str());
            initialised = true;
        }
        platform::surfaceFaults().clear();
    }
    void TearDown() override { platform::surfaceFaults().clear(); }
};

} // namespace

TEST_F(FirstPicture, ASlowFirstSetUpDoesNotHurryTheNextPictures) {
    // The DirectDraw device of the window takes 200 ms to make. Three frames 40 ms apart
    // arrive at once, less than the cushion: they are shown 40 ms apart.
    std::string wrong;
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::surfaceFaults().deviceCreateDelayMs = 200;
        XWindow window(320, 240);
        Stamps stamps;
        CNetStreamPlay play;
        ASSERT_TRUE(startInto(play, window, stamps));
        for (uint32_t n = 1; n <= 3; ++n)
            feedFrame(play, n);
        const auto shown = stamps.waitFor(3);
        play.StopPlay();
        ASSERT_GE(shown.size(), 3u);
        wrong.clear();
        for (size_t i = 1; i < 3; ++i) {
            const double gap = shown[i].first - shown[i - 1].first;
            if (gap < 30 || gap > 55)
                wrong += "picture " + std::to_string(i + 1) + " came " + std::to_string(gap) +
                         " ms after the one before (want 40)\n";
        }
        if (wrong.empty())
            break;
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// The set-up waits on the display server (every stream starting at once keeps it busy):
// the next pictures are decoded meanwhile, and the first is shown once the renderer is ready.
TEST_F(FirstPicture, DecodingGoesOnWhileTheFirstSetUpWaits) {
    const int factor = timeFactor();
    const int delay = 400 * factor;
    platform::surfaceFaults().deviceCreateDelayMs = delay;
    struct Shown {
        std::atomic<double> firstMs{0};
        static int decode(const void *, void *, void *) { return 0; }
        static int render(const void *, void *user, void *) {
            auto *s = static_cast<Shown *>(user);
            if (s->firstMs == 0)
                s->firstMs =
                    std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
            return 1;
        }
    } shown;
    XWindow window(320, 240);
    CNetStreamPlay play;
    ASSERT_TRUE(startInto(play, window, shown));
    const double fedMs = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    for (uint32_t n = 1; n <= 3; ++n)
        feedFrame(play, n);
    // Within half the set-up (200 ms, scaled as delay is) two pictures wait (the most a
    // live instance keeps): one frame is left undecoded.
    wait_until([&] { return play.GetNetPlayBufNum() <= 1; }, 200ms);
    const int undecodedDuringSetUp = play.GetNetPlayBufNum();
    const bool shownDuringSetUp = shown.firstMs != 0;
    wait_until([&] { return shown.firstMs != 0; }, 800ms);
    play.StopPlay();
    EXPECT_EQ(undecodedDuringSetUp, 1) << "decoding waited for the renderer's set-up";
    EXPECT_FALSE(shownDuringSetUp);
    ASSERT_NE(shown.firstMs.load(), 0.0) << "the first picture was never shown";
    EXPECT_GE(shown.firstMs - fedMs, delay - 5) << "a picture was shown before the renderer was ready";
}

// With a picture callback the host has nothing to ready before a picture is due. The decode
// item asks it once per picture size, not for every picture (each ask takes the render
// lock, so a render step holding that lock used to hold up decoding too).
TEST_F(FirstPicture, AHostWithNothingToReadyDoesNotHoldUpDecoding) {
    struct Counts {
        std::atomic<int> decoded{0}, pictures{0};
        static int decode(const void *, void *, void *user) {
            ++static_cast<Counts *>(user)->decoded;
            return 0;
        }
        static void picture(const void *, void *user) { ++static_cast<Counts *>(user)->pictures; }
        bool waitFor(int n, std::chrono::milliseconds limit) {
            return wait_until([&] { return decoded >= n; }, limit);
        }
    } counts;
    XWindow window(320, 240);
    CNetStreamPlay play;
    ZVPlayManyCallbacks block{};
    block.user = &counts;
    block.videoDecode = reinterpret_cast<void *>(&Counts::decode);
    play.RegisterManyCallbacks(&block);
    play.SetPlayWnd(window.handle());
    ZVPlayPictureCallbackParam pictures{};
    pictures.callback = reinterpret_cast<void *>(&Counts::picture);
    pictures.user = &counts;
    play.RegisterPictureCallback(&pictures);
    ASSERT_EQ(play.StartPlay(), 0);
    feedFrame(play, 1);
    ASSERT_TRUE(counts.waitFor(1, 2s));
    // Its picture is past the ask once it reached the picture callback.
    ASSERT_TRUE(wait_until([&] { return counts.pictures >= 1; }, 2s));

    // A render step that holds the render lock meanwhile.
    std::atomic<bool> held{false}, release{false};
    std::thread step([&] {
        play.renderHost().withRenderer(
            [&](zvplay::CBaseRender &) {
                held = true;
                wait_until([&] { return release.load(); }, 5s);
                return 0;
            },
            -1);
    });
    EXPECT_TRUE(wait_until([&] { return held.load(); }, 2s)) << "the window has a renderer";
    for (uint32_t n = 2; n <= 4; ++n)
        feedFrame(play, n);
    // Two pictures wait at most, one more may be on its way to the held renderer.
    const bool decoded = counts.waitFor(3, 1s);
    release = true;
    step.join();
    play.StopPlay();
    EXPECT_TRUE(decoded) << counts.decoded << " frames decoded while the render lock was held";
}
