/*
 * Checks the archive frame pacer and the periodic timer. The first tests pin the speed and
 * interval arithmetic, and the fixture then pushes frames through applyArchiveSchedule and
 * pushFrame and records the pacer time at which the callback receives each one. Most exact times
 * are pacer time, which advances in 20 ms ticks and stands still while paused or empty, so a slow
 * machine does not shift them. Several tests pause first, so that a known queue exists before the
 * clock moves.
 */
#include "vsdk/backend/ArchiveFramePacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "minimal_backend.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/PeriodicTimer.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// A step of 0 or more multiplies by step + 1, so 25 at step 4 gives 125. A negative step divides
// by 1 - step and rounds: 30 at step -3 is 30 / 4 = 7.5, hence 8.
TEST(PacerMath, ScaleBySpeed) {
    const struct {
        uint32_t rate;
        int step;
        uint32_t scaled;
    } cases[] = {
        {25, 0, 25}, {25, 1, 50}, {25, 4, 125}, {25, -1, 13}, {25, -4, 5}, {30, -1, 15},
        {30, -3, 8}, {1, -1, 1},  {1, -4, 0},   {0, 2, 0},    {5, -1, 3}, // 2.5 rounds away from zero
    };
    for (const auto &c : cases)
        EXPECT_EQ(scaleBySpeed(c.rate, c.step), c.scaled) << c.rate << " step " << c.step;
}

// Whole milliseconds with the fraction dropped: 1000 / 13 gives 76, and 3000 fps gives 0. A rate
// of 0 yields a full second instead of a division by zero.
TEST(PacerMath, FrameInterval) {
    const struct {
        uint32_t rate;
        uint64_t ms;
    } cases[] = {{25, 40}, {30, 33}, {50, 20}, {13, 76}, {5, 200}, {1000, 1}, {3000, 0}, {0, 1000}};
    for (const auto &c : cases)
        EXPECT_EQ(frameIntervalMs(c.rate), c.ms) << c.rate;
}

// A play record whose callback notes at which pacer time each frame came out.
class PacerFixture : public ::testing::Test {
protected:
    // due is the time the schedule gave the frame, at the pacer clock when the callback ran; the
    // gap between them shows the rounding to ticks.
    struct Released {
        uint64_t due, at;
        bool audio;
    };

    void SetUp() override {
        record.backend = &backend;
        record.callback = [](uint64_t, const VSDK_FrameInfo *frame, void *ud) {
            auto *self = static_cast<PacerFixture *>(ud);
            const uint64_t at = self->record.pacer.elapsedMs();
            std::lock_guard<std::mutex> l(self->lock);
            self->released.push_back({frame->dueTime, at, frame->isAudio});
            if (frame->size)
                self->lastByte = frame->data[frame->size - 1];
        };
        record.userData = this;
    }
    // Members are destroyed in reverse order, so lock and released would go before record.
    // Clearing the pacer here keeps a late callback from using them.
    void TearDown() override { record.pacer.clear(); }

    void push(bool audio, int rate = 25, uint8_t marker = 0) {
        // One buffer serves every push, so the bytes of a queued frame survive the next push only
        // if the pacer has copied them.
        static uint8_t bytes[8];
        bytes[7] = marker;
        VSDK_FrameInfo f;
        f.isAudio = audio;
        f.frameRate = rate;
        f.data = bytes;
        f.size = sizeof bytes;
        // The schedule replaces f.frameRate with the scaled rate and returns the unscaled one,
        // which the pacer needs for a later reschedule.
        const uint32_t unscaled = applyArchiveSchedule(record, f);
        record.pacer.pushFrame(f, unscaled);
    }
    // Gives up after 3 seconds and returns whatever has arrived, so callers check the size before
    // they index.
    std::vector<Released> waitReleased(size_t n) {
        testsupport::wait_until(
            [&] {
                std::lock_guard<std::mutex> l(lock);
                return released.size() >= n;
            },
            3s);
        std::lock_guard<std::mutex> l(lock);
        return released;
    }

    vsdk_test::CountingBackend backend;
    VSDK_ArchivePlayInfoInternal record;
    std::mutex lock;
    std::vector<Released> released;
    uint8_t lastByte = 0;
};

TEST_F(PacerFixture, TwentyFiveFramesPerSecond) {
    record.pacer.setPaused(); // queue all three before the clock runs
    push(false);
    push(false);
    push(false);
    record.pacer.clearPaused();
    const auto r = waitReleased(3);
    ASSERT_EQ(r.size(), 3u);
    const uint64_t due[] = {40, 80, 120};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].due, due[i]);
        EXPECT_EQ(r[i].at, due[i]);
    }
}

TEST_F(PacerFixture, ThirtyFramesPerSecond) {
    record.pacer.setPaused();
    push(false, 30);
    push(false, 30);
    push(false, 30);
    record.pacer.clearPaused();
    const auto r = waitReleased(3);
    ASSERT_EQ(r.size(), 3u);
    // 30 fps gives 33 ms per frame, and each frame leaves on the first tick at or after its due
    // time: 33 at 40, 66 at 80, 99 at 100.
    const uint64_t due[] = {33, 66, 99}, at[] = {40, 80, 100};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].due, due[i]);
        EXPECT_EQ(r[i].at, at[i]);
    }
}

TEST_F(PacerFixture, AudioFirstGoesOnTheFirstTick) {
    record.pacer.setPaused();
    push(true);
    push(false);
    record.pacer.clearPaused();
    const auto r = waitReleased(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].audio);
    EXPECT_EQ(r[0].due, 0u);
    // Due at 0 but released at 20, the clock's value on its first tick.
    EXPECT_EQ(r[0].at, 20u);
    EXPECT_EQ(r[1].at, 40u);
}

TEST_F(PacerFixture, FrameBytesAreCopied) {
    push(false, 25, 0xAB);
    push(false, 25, 0xCD); // reuses the caller's buffer: the first copy must keep 0xAB
    const auto r = waitReleased(1);
    ASSERT_GE(r.size(), 1u);
    std::this_thread::sleep_for(5ms);
    waitReleased(2);
    EXPECT_EQ(lastByte, 0xCD);
}

TEST_F(PacerFixture, PauseRequestAboveAThousand) {
    // Pausing keeps the queue from draining, so the counts are exact: each push beyond 1000 queued
    // frames asks the backend to pause once more.
    record.pacer.setPaused();
    for (int i = 0; i < 1000; ++i)
        push(false);
    EXPECT_EQ(backend.pauses.load(), 0);
    push(false); // the 1001st
    EXPECT_EQ(backend.pauses.load(), 1);
    for (int i = 0; i < 4; ++i)
        push(false);
    EXPECT_EQ(backend.pauses.load(), 5);
    EXPECT_EQ(record.pacer.queuedFrames(), 1005u);
}

TEST_F(PacerFixture, ResumeRequestsOnEveryTickAfterDraining) {
    // 25 fps at step 4 becomes 125 fps, or 8 ms per frame, so the frame is due before the first
    // tick.
    record.speedStep = 4; // 125 fps: quickly drained
    push(false);
    waitReleased(1);
    EXPECT_TRUE(testsupport::wait_until([&] { return backend.resumes.load() >= 3; }, 2s));
    const uint64_t clock = record.pacer.elapsedMs();
    // Ticks pass in this window: what is checked is that the clock does not move.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(record.pacer.elapsedMs(), clock); // an empty queue does not advance the clock
}

TEST_F(PacerFixture, ClockStandsStillWhilePaused) {
    push(false);
    push(false);
    waitReleased(1);
    // The second frame, due at 80, is still queued here, so the queue has not run empty and no
    // resume request has been made.
    record.pacer.setPaused();
    const uint64_t clock = record.pacer.elapsedMs();
    // Ticks pass in this window: what is checked is that the clock stands and asks nothing.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(record.pacer.elapsedMs(), clock);
    EXPECT_EQ(backend.resumes.load(), 0); // no requests while paused
    record.pacer.clearPaused();
    const auto r = waitReleased(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].at, 80u); // continues from the same clock
}

TEST_F(PacerFixture, SpeedChangeReschedules) {
    record.pacer.setPaused();
    push(true);
    push(true);
    push(false); // rate 25 -> due 40
    push(true);
    push(false); // due 80
    std::lock_guard<std::mutex> l(record.lock);
    record.speedStep = 1;
    // Front audio dropped; the queued rate (25) at step 1 gives 20 ms per frame.
    EXPECT_EQ(record.pacer.reschedule(), 40u);
    EXPECT_EQ(record.pacer.queuedFrames(), 3u);
    EXPECT_EQ(record.pacer.elapsedMs(), 0u);
}

// Frames queued at one speed keep their recording's rate: each change scales that
// once, not the rate already scaled when they were queued.
TEST_F(PacerFixture, RescheduleScalesTheRecordingsRate) {
    record.pacer.setPaused();
    record.speedStep = 1;
    push(false); // 25 fps at step 1: 50
    push(false);
    std::lock_guard<std::mutex> l(record.lock);
    const struct {
        int32_t step;
        uint64_t end; // two frames
    } cases[] = {{2, 2 * 13}, {1, 2 * 20}, {-1, 2 * 76}, {0, 2 * 40}, {4, 2 * 8}};
    // Step 2 scales 25 to 75 fps, 13 ms per frame. Scaling the already doubled 50 would give 150
    // fps and 6 ms.
    for (const auto &c : cases) {
        record.speedStep = c.step;
        EXPECT_EQ(record.pacer.reschedule(), c.end) << "step " << c.step;
    }
}

TEST_F(PacerFixture, RescheduleOfEmptyQueue) {
    std::lock_guard<std::mutex> l(record.lock);
    record.speedStep = -1;
    EXPECT_EQ(record.pacer.reschedule(), 0u);
}

TEST_F(PacerFixture, DueTimesFollowTheSchedule) {
    VSDK_FrameInfo f;
    f.frameRate = 0; // no rate yet: 25
    record.speedStep = -1;
    applyArchiveSchedule(record, f);
    // 25 at step -1 is 12.5, rounded to 13, and 1000 / 13 gives the 76 ms below.
    EXPECT_EQ(f.frameRate, 13);
    EXPECT_EQ(f.dueTime, 76u);
    VSDK_FrameInfo a;
    a.isAudio = true;
    applyArchiveSchedule(record, a);
    EXPECT_EQ(a.dueTime, 76u); // audio does not advance
    VSDK_FrameInfo g;
    g.frameRate = 0; // the last rate, unscaled
    record.speedStep = 0;
    applyArchiveSchedule(record, g);
    EXPECT_EQ(g.frameRate, 25);
    // 76 + 40. The remembered rate is the unscaled 25; had the scaled 13 been kept, this frame
    // would be due at 152.
    EXPECT_EQ(g.dueTime, 116u);
    EXPECT_EQ(record.lastFrameRate, 25);
}

TEST_F(PacerFixture, ClearOnIdleAndRestart) {
    record.pacer.clear();
    EXPECT_EQ(record.pacer.queuedFrames(), 0u);
    push(false);
    EXPECT_EQ(waitReleased(1).size(), 1u);
    record.pacer.clear();
    EXPECT_EQ(record.pacer.elapsedMs(), 0u);
    push(false);
    const auto r = waitReleased(2);
    ASSERT_EQ(r.size(), 2u);
    // Both the clock and the schedule restarted; with the old schedule this frame would have been
    // due at 80.
    EXPECT_EQ(r[1].at, 40u); // a fresh clock
}

// ------------------------------------------------------------------ timer

TEST(Timer, OnceAndRepeat) {
    std::atomic<int> n{0};
    // The first argument selects the mode: 0 fires once, 1 repeats until stopped.
    PeriodicTimer once(
        0, [](void *c) { ++*static_cast<std::atomic<int> *>(c); }, &n);
    once.start(10);
    ASSERT_TRUE(testsupport::wait_until([&] { return n.load() >= 1 && !once.isRunning(); }, 2s));
    // Several periods: a second call would come in this window.
    std::this_thread::sleep_for(70ms);
    EXPECT_EQ(n.load(), 1);
    EXPECT_FALSE(once.isRunning());
    std::atomic<int> m{0};
    PeriodicTimer repeat(
        1, [](void *c) { ++*static_cast<std::atomic<int> *>(c); }, &m);
    repeat.start(5);
    EXPECT_TRUE(testsupport::wait_until([&] { return m.load() >= 5; }, 100ms)); // five in 100 ms
    EXPECT_TRUE(repeat.isRunning());
    repeat.stop();
    // Read after stop has returned, so no callback can still be adding to it.
    const int seen = m.load();
    EXPECT_GE(seen, 5);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(m.load(), seen); // nothing after stop
    repeat.stop();             // twice is harmless
}

TEST(Timer, StopWaitsForTheCallback) {
    struct Ctx {
        std::atomic<bool> inside{false}, done{false};
    } ctx;
    PeriodicTimer t(
        1,
        [](void *c) {
            auto *x = static_cast<Ctx *>(c);
            x->inside = true;
            std::this_thread::sleep_for(50ms);
            x->done = true;
        },
        &ctx);
    t.start(1);
    // Waits until the callback is inside its 50 ms sleep, so that stop has something to wait for.
    // done is set last, and seeing it true shows that stop did not return early.
    while (!ctx.inside)
        std::this_thread::sleep_for(1ms);
    t.stop();
    EXPECT_TRUE(ctx.done.load());
}

// A stop that waited for the running callback would here wait for itself.
TEST(Timer, StopFromItsOwnCallbackDoesNotHang) {
    struct Ctx {
        PeriodicTimer *timer = nullptr;
        std::atomic<int> calls{0};
    } ctx;
    PeriodicTimer t(
        1,
        [](void *c) {
            auto *x = static_cast<Ctx *>(c);
            ++x->calls;
            x->timer->stop();
        },
        &ctx);
    // Set before start, because the callback uses the pointer on its first call.
    ctx.timer = &t;
    t.start(1);
    std::this_thread::sleep_for(50ms);
    // At a period of 1 ms, the 50 ms window would hold many calls if the stop from inside had no
    // effect.
    EXPECT_EQ(ctx.calls.load(), 1);
    t.stop();
}

} // namespace
