// Decode, pacing and display, measured: each shown picture reaches a render callback of
// the many-callbacks block, which notes when it came; the decode callback of the same
// block stands in for a decoder, so the frames need no real video.
#include "core/settings.h"
#include "core/timer_queue.h"
#include "core/work_pool.h"
#include "instance/stream_play.h"
#include "render/display_picture.h"

#include "test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvtest;
using namespace std::chrono_literals;
using testsupport::wait_until;
using Clock = std::chrono::steady_clock;

static double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

namespace {

struct Shown {
    double ms;       // steady clock
    uint32_t number; // frame number
    int width;
};

// Declared before the player it watches: the player, which calls it, ends first.
struct Recorder {
    std::mutex mutex;
    std::vector<Shown> shown; // distinct pictures, in order
    int draws = 0;            // every render, redraws included
    Clock::time_point start = Clock::now();

    static int render(const void *picture, void *user, void *) {
        auto *r = static_cast<Recorder *>(user);
        const auto *p = static_cast<const uint8_t *>(picture);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - r->start).count();
        std::lock_guard<std::mutex> lock(r->mutex);
        ++r->draws;
        const uint32_t number = get32(p + 8);
        const int width = zvplay::pictureOf(p).width;
        if (r->shown.empty() || r->shown.back().number != number || width == 32)
            r->shown.push_back({ms, number, width});
        return 0; // shown by us
    }
    static int decode(const void *, void *, void *) { return 0; }
    static void picture(const void *, void *) {}

    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return shown.size();
    }
    std::vector<Shown> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
    bool waitFor(size_t n, std::chrono::milliseconds limit = 5s) {
        return wait_until([&] { return count() >= n; }, limit);
    }
    // Until the pacer has drawn n more times, the picture on screen again or another:
    // with a picture shown and the next put off it redraws every 40 ms.
    bool waitForDraws(int n) {
        int from;
        {
            std::lock_guard<std::mutex> lock(mutex);
            from = draws;
        }
        return wait_until(
            [&] {
                std::lock_guard<std::mutex> lock(mutex);
                return draws >= from + n;
            },
            5s);
    }
    void hook(CNetStreamPlay &play, bool pictureOutput = false) {
        ZVPlayManyCallbacks block{};
        block.user = this;
        block.videoDecode = reinterpret_cast<void *>(&Recorder::decode);
        block.render = reinterpret_cast<void *>(&Recorder::render);
        play.RegisterManyCallbacks(&block);
        if (pictureOutput) {
            // A picture callback counts as an output, so a live instance decodes.
            ZVPlayPictureCallbackParam param{reinterpret_cast<void *>(&Recorder::picture), this, nullptr, 0};
            play.RegisterPictureCallback(&param);
        }
    }
};

void push(CNetStreamPlay &play, char kind, uint32_t number, uint64_t clockUs) {
    std::vector<uint8_t> f = videoFrame(kind, 1, {0, 0, 0, 1, 0x65, 0}, VideoFormat{64, 48, 25, 0}, number,
                                        1000000000ull + clockUs);
    put64(f, 24, clockUs);
    play.InputNetFrame(f.data(), frameSize(f));
}

double gap(const std::vector<Shown> &s, size_t i) {
    return s[i].ms - s[i - 1].ms;
}

// What a timing check found wrong, or empty: "what: value (want w +- tol)".
struct Timing {
    std::string wrong;
    void near(const char *what, double value, double want, double tolerance) {
        if (value < want - tolerance || value > want + tolerance)
            wrong += std::string(what) + ": " + std::to_string(value) + " (want " + std::to_string(want) +
                     " +- " + std::to_string(tolerance) + ")\n";
    }
};

// A loaded machine can hold one picture back: a timing is measured up to three times
// and counts when one measurement meets it.
template <class F> std::string measured(F &&once) {
    std::string wrong;
    for (int attempt = 0; attempt < 3; ++attempt) {
        wrong = once();
        if (wrong.empty())
            break;
    }
    return wrong;
}

} // namespace

TEST(Pacing, EqualClocksAreShown40MsApartAndAJumpAfter40Ms) {
    EXPECT_EQ(measured([] {
                  Recorder rec;
                  CDecodePlay play;
                  rec.hook(play);
                  const uint64_t clocks[] = {1000000, 1000000, 1000000, 1040000, 3040000};
                  for (uint32_t i = 0; i < 5; ++i)
                      push(play, 'P', i + 1, clocks[i]);
                  play.StartPlay();
                  Timing t;
                  if (!rec.waitFor(5))
                      return std::string("not all five shown\n");
                  const auto s = rec.copy();
                  for (size_t i = 1; i < 5; ++i)
                      t.near(("gap " + std::to_string(i)).c_str(), gap(s, i), 40, 8);
                  play.StopPlay();
                  return t.wrong;
              }),
              "");
}

TEST(Pacing, FileInstanceInMode16ShowsATwoSecondKeyFrameJumpAfterOneSecond) {
    EXPECT_EQ(measured([] {
                  Recorder rec;
                  CNetFilePlay play;
                  rec.hook(play, true);
                  play.StartPlay();
                  if (play.SetPlayMode(16, 1) != 0)
                      return std::string("mode 16 refused\n");
                  push(play, 'I', 1, 1000000);
                  push(play, 'I', 2, 1080000); // the mode change re-anchors here
                  push(play, 'I', 3, 3080000);
                  if (!rec.waitFor(3))
                      return std::string("not all three shown\n");
                  Timing t;
                  t.near("jump", gap(rec.copy(), 2), 1000, 20);
                  play.StopPlay();
                  return t.wrong;
              }),
              "");
}

TEST(Pacing, LiveCushionCatchesUpBy17Twentieths) {
    Recorder rec;
    CNetStreamPlay play;
    rec.hook(play, true);
    ASSERT_EQ(play.SetCushionRange(1, 200), 0);
    play.StopPlay();
    EXPECT_EQ(measured([] {
                  Recorder rec;
                  CNetStreamPlay play;
                  rec.hook(play, true);
                  play.SetCushionRange(1, 200);
                  // 360 ms queued beyond the first picture: 40 ms becomes 34, twice, then 38.
                  for (uint32_t i = 0; i < 10; ++i)
                      push(play, 'P', i + 1, 1000000 + 40000ull * i);
                  play.StartPlay();
                  if (!rec.waitFor(6))
                      return std::string("not six shown\n");
                  const auto s = rec.copy();
                  Timing t;
                  t.near("gaps 1 and 2", gap(s, 1) + gap(s, 2), 68, 8);
                  t.near("gaps 3 and 4", gap(s, 3) + gap(s, 4), 76, 8);
                  play.StopPlay();
                  return t.wrong;
              }),
              "");
}

TEST(Pacing, LiveWithoutCushionShowsAsSoonAsDecoded) {
    Recorder rec;
    CNetStreamPlay play;
    rec.hook(play, true);
    for (uint32_t i = 0; i < 10; ++i)
        push(play, 'P', i + 1, 1000000 + 40000ull * i);
    const auto begin = Clock::now();
    play.StartPlay();
    ASSERT_TRUE(rec.waitFor(10));
    EXPECT_LT(msSince(begin), 200 * timeFactor());
    play.StopPlay();
}

TEST(Pacing, SingleStepWhilePausedShowsExactlyOneMorePicture) {
    Recorder rec;
    CDecodePlay play;
    rec.hook(play);
    for (uint32_t i = 0; i < 20; ++i)
        push(play, 'P', i + 1, 1000000 + 40000ull * i);
    play.StartPlay();
    ASSERT_TRUE(rec.waitFor(3));
    play.SetPlayMode(3, 0);
    // A display under way as the pause came has drawn by the second draw after it.
    ASSERT_TRUE(rec.waitForDraws(2));
    const size_t paused = rec.count();
    // Three rounds of the pacer, each of which would show the next picture if it played.
    ASSERT_TRUE(rec.waitForDraws(3));
    EXPECT_EQ(rec.count(), paused);
    play.SetPlayMode(48, 0);
    ASSERT_TRUE(rec.waitFor(paused + 1));
    ASSERT_TRUE(rec.waitForDraws(3));
    EXPECT_EQ(rec.count(), paused + 1);
    EXPECT_EQ(play.GetPlayMode(), 3);
    play.StopPlay();
}

TEST(Pacing, KeyFramesOnlyModeDropsPFramesUnlessAsked) {
    for (int extra : {0, 1}) {
        Recorder rec;
        CNetFilePlay play;
        rec.hook(play, true);
        play.StartPlay();
        play.SetPlayMode(18, extra);
        uint32_t n = 1;
        for (int i = 0; i < 8; ++i, ++n)
            push(play, i % 4 == 0 ? 'I' : 'P', n, 1000000 + 320000ull * i);
        ASSERT_TRUE(rec.waitFor(extra ? 8 : 2)) << extra;
        // A dropped P frame would be shown in one of the next rounds, 40 ms apart.
        ASSERT_TRUE(rec.waitForDraws(3)) << extra;
        const auto s = rec.copy();
        EXPECT_EQ(s.size(), extra ? 8u : 2u) << extra;
        play.StopPlay();
    }
}

TEST(Pacing, ModesBeforeStartAndAfterStop) {
    Recorder rec;
    CNetStreamPlay play;
    rec.hook(play, true);
    play.SetPlayMode(5, 0);
    EXPECT_EQ(play.GetPlayMode(), 1); // not playing: unchanged
    play.StartPlay();
    push(play, 'P', 1, 1000000);
    ASSERT_TRUE(rec.waitFor(1));
    play.SetPlayMode(5, 0);
    EXPECT_EQ(play.GetPlayMode(), 5);
    // A restart empties the queues and keeps the mode.
    push(play, 'P', 2, 1040000);
    play.SetPlayMode(2, 0);
    EXPECT_EQ(play.GetPlayMode(), 5);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    push(play, 'P', 1, 2000000);
    ASSERT_TRUE(rec.waitFor(1));
    push(play, 'P', 2, 2040000);
    ASSERT_TRUE(rec.waitFor(2));
    EXPECT_EQ(play.GetCurPlayedTime(), int64_t(1000000000ull + 2040000));
    play.StopPlay();
    EXPECT_EQ(play.GetCurPlayedTime(), 0);
    EXPECT_EQ(play.GetPlayMode(), 1);
}

TEST(Pacing, BlankModeDrawsTheBlackPictureEvery30MsAndIgnoresInput) {
    Recorder rec;
    CNetStreamPlay play;
    rec.hook(play, true);
    play.SetPlayMode(49, 0);
    EXPECT_EQ(play.GetPlayMode(), 49);
    play.StartPlay();
    push(play, 'P', 1, 1000000);
    EXPECT_EQ(play.GetNetPlayBufNum(), 0);
    ASSERT_TRUE(rec.waitFor(8));
    // The black pictures keep coming: the gaps of some run of eight meet the period.
    std::string wrong = measured([&] {
        const size_t from = rec.count();
        if (!rec.waitFor(from + 8))
            return std::string("the black pictures stopped\n");
        const auto s = rec.copy();
        Timing t;
        for (size_t i = from + 1; i < from + 8; ++i) {
            if (s[i].width != 32)
                t.wrong += "a picture that is not the black one\n";
            t.near(("gap " + std::to_string(i - from)).c_str(), gap(s, i), 30, 8);
        }
        return t.wrong;
    });
    EXPECT_EQ(wrong, "");
    // Any other mode leaves it: a restart in normal play.
    play.SetPlayMode(1, 0);
    const auto begin = Clock::now();
    play.StopPlay();
    EXPECT_LT(msSince(begin), 500);
}

TEST(Pacing, StopWaitsForTheWorkAndTheInstanceStartsAgain) {
    Recorder rec;
    CDecodePlay play;
    rec.hook(play);
    for (int round = 0; round < 3; ++round) {
        const size_t before = rec.count();
        play.StartPlay();
        for (uint32_t i = 0; i < 5; ++i)
            push(play, 'P', i + 1, 1000000 + 40000ull * i);
        ASSERT_TRUE(rec.waitFor(before + 2)) << round;
        const auto begin = Clock::now();
        play.StopPlay();
        EXPECT_LT(msSince(begin), 500);
        const size_t after = rec.count();
        // Longer than a picture's 40 ms: the window is the check.
        std::this_thread::sleep_for(60ms);
        EXPECT_EQ(rec.count(), after) << "nothing is shown after the stop";
    }
}

TEST(Pacing, DisplayedStatisticsCountPicturesOfTheLastSecond) {
    Recorder rec;
    CDecodePlay play;
    rec.hook(play);
    for (uint32_t i = 0; i < 40; ++i)
        push(play, i % 10 == 0 ? 'V' : 'P', i + 1, 1000000 + 40000ull * i);
    play.StartPlay();
    ASSERT_TRUE(rec.waitFor(35, 3s));
    ZVPlayFrameInfo info{};
    ASSERT_EQ(play.GetFrameInfo(&info), 0);
    EXPECT_NEAR(info.frameRate, 25, 2);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.codec, 1);
    EXPECT_EQ(info.smartKeyFrame, 1);
    EXPECT_EQ(play.GetFrameRate(), info.frameRate);
    EXPECT_EQ(play.GetNetFrameInfo(&info), 0);
    EXPECT_EQ(info.width, 0);
    play.StopPlay();
}

// A display item the pool refuses leaves the display mark set: the stop must still end.
TEST(Pacing, StopEndsWhenThePoolRefusesTheLastDisplayItem) {
    Recorder rec;
    CDecodePlay play;
    rec.hook(play);
    // Clocks a second apart: the pacer keeps a redraw in the timer queue between pictures.
    for (uint32_t i = 0; i < 4; ++i)
        push(play, 'P', i + 1, 1000000 + uint64_t(i) * 1000000);
    play.StartPlay();
    ASSERT_TRUE(rec.waitFor(1));
    ASSERT_TRUE(wait_until([] { return zvplay::PlayTimerQueue::instance().pending() > 0; }, 5s));
    zvplay::WorkPool::instance().refuseNext(1000);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        play.StopPlay();
        stopped = true;
    });
    wait_until([&] { return stopped.load(); }, 5s);
    zvplay::WorkPool::instance().refuseNext(0);
    if (!stopped) {
        std::fprintf(stderr, "StopPlay still polls after 5 s\n");
        std::_Exit(1);
    }
    stopper.join();
}
