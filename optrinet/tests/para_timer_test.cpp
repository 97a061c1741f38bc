#include "core/util/para_timer.h"
#include "core/util/qdtools.h"
#include "core/util/settings.h"
#include "test_time.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Record {
    std::mutex m;
    std::vector<Clock::time_point> runs;
    std::vector<uint32_t> intervals;
    std::chrono::milliseconds work{0};
};

void OnTimer(int, void *user, CParaTimerImp::Timer *timer) {
    auto *r = static_cast<Record *>(user);
    {
        std::lock_guard<std::mutex> lock(r->m);
        r->runs.push_back(Clock::now());
        r->intervals.push_back(timer->interval);
    }
    std::this_thread::sleep_for(r->work);
}

size_t Runs(Record &r) {
    std::lock_guard<std::mutex> lock(r.m);
    return r.runs.size();
}

class ParaTimer : public ::testing::Test {
protected:
    void TearDown() override { OptrinetSettings().Reset(); }
};

TEST_F(ParaTimer, RefusalsAndTheMinimumInterval) {
    CParaTimerImp timers;
    Record r;
    EXPECT_EQ(timers.AddTimer(-1, 100, OnTimer, &r), -1);
    EXPECT_EQ(timers.AddTimer(1, 100, nullptr, &r), -1);
    EXPECT_EQ(timers.AddTimer(1, 3, OnTimer, &r), 1);
    EXPECT_EQ(timers.AddTimer(1, 100, OnTimer, &r), -1); // the id is in the list
    testsupport::wait_until([&] { return Runs(r) >= 1; }, 500ms);
    std::lock_guard<std::mutex> lock(r.m);
    ASSERT_FALSE(r.intervals.empty());
    EXPECT_EQ(r.intervals[0], 10u); // raised to 10 ms
}

TEST_F(ParaTimer, PeriodIsTheIntervalPlusTheCallbacksOwnTime) {
    CParaTimerImp timers;
    Record r;
    r.work = 20ms;
    ASSERT_EQ(timers.AddTimer(7, 60, OnTimer, &r), 7);
    testsupport::wait_until([&] { return Runs(r) >= 5; }, 1s);
    timers.DelTimer(7);
    std::lock_guard<std::mutex> lock(r.m);
    ASSERT_GE(r.runs.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(r.runs[i] - r.runs[i - 1]).count();
        EXPECT_GE(gap, 78) << i;                            // 60 + 20, and never twice per interval
        EXPECT_LE(gap, 80 + optrinettest::Scaled(60)) << i; // the poll's slack, slower in a slow build
    }
}

TEST_F(ParaTimer, DeletedTimerStopsAndItsIdIsFreeAfterTheNextPoll) {
    CParaTimerImp timers;
    Record r;
    ASSERT_EQ(timers.AddTimer(3, 10, OnTimer, &r), 3);
    testsupport::wait_until([&] { return Runs(r) >= 2; }, 500ms);
    timers.DelTimer(99); // unknown: nothing changes
    timers.DelTimer(3);
    std::this_thread::sleep_for(40ms);
    const size_t after = Runs(r);
    // Six intervals: what is checked is that no run comes in them.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(Runs(r), after);
    EXPECT_EQ(timers.AddTimer(3, 10, OnTimer, &r), 3); // the poll removed it
    testsupport::wait_until([&] { return Runs(r) > after; }, 500ms);
    EXPECT_GT(Runs(r), after); // a new poller serves the list again
}

TEST_F(ParaTimer, TimersKeepRunningAcrossTheTickWrap) {
    OptrinetSettings().tickOffsetMs = 0;
    OptrinetSettings().tickOffsetMs = 0xFFFFFFFFu - GetTick() - 60; // wraps in about 60 ms
    CParaTimerImp timers;
    Record r;
    ASSERT_EQ(timers.AddTimer(1, 20, OnTimer, &r), 1);
    // Bounded waits rather than one fixed sleep: a loaded machine may start the poller late.
    testsupport::wait_until([] { return GetTick() < 1000u; }, 3s);
    ASSERT_LT(GetTick(), 1000u); // the tick did wrap
    const size_t atWrap = Runs(r);
    testsupport::wait_until([&] { return Runs(r) >= atWrap + 3; }, 3s);
    EXPECT_GE(Runs(r), atWrap + 3) << "the timer keeps running after the wrap";
}

TEST_F(ParaTimer, TenThousandTimersAtMost) {
    CParaTimerImp timers;
    Record r;
    for (int id = 0; id < 10000; ++id)
        ASSERT_EQ(timers.AddTimer(id, 600000, OnTimer, &r), id);
    EXPECT_EQ(timers.AddTimer(10000, 600000, OnTimer, &r), -1);
}

// A timer that, on its first run, hands over to another and deletes itself, from its
// own callback on the polling thread.
struct Handover {
    CParaTimerImp *timers = nullptr;
    Record next;
    std::atomic<int> runs{0};
    std::atomic<int> added{0};
    std::atomic<bool> refused{false}; // a second timer of its own id was refused
};

void OnHandover(int id, void *user, CParaTimerImp::Timer *) {
    auto *h = static_cast<Handover *>(user);
    if (h->runs++ > 0)
        return;
    h->added = h->timers->AddTimer(id + 1, 10, OnTimer, &h->next);
    h->refused = h->timers->AddTimer(id, 10, OnHandover, h) == -1;
    h->timers->DelTimer(id);
}

TEST_F(ParaTimer, ACallbackAddsAndDeletesTimersItself) {
    CParaTimerImp timers;
    Handover h;
    h.timers = &timers;
    ASSERT_EQ(timers.AddTimer(40, 10, OnHandover, &h), 40);
    ASSERT_TRUE(testsupport::wait_until([&] { return Runs(h.next) >= 3; }, 2s))
        << "the timer added from the callback runs";
    EXPECT_EQ(h.added.load(), 41);
    EXPECT_TRUE(h.refused.load()) << "its own id is still in the list";
    EXPECT_EQ(h.runs.load(), 1) << "the timer that deleted itself ran once";
    // The thread that runs callbacks is no longer in one: a call from here takes the lock.
    timers.DelTimer(41);
    EXPECT_EQ(timers.AddTimer(40, 10, OnTimer, &h.next), 40);
}

TEST_F(ParaTimer, DestructionWaitsForACallbackInProgress) {
    Record r;
    r.work = 50ms;
    {
        CParaTimerImp timers;
        ASSERT_EQ(timers.AddTimer(1, 10, OnTimer, &r), 1);
        ASSERT_EQ(timers.AddTimer(2, 10, OnTimer, &r), 2);
        testsupport::wait_until([&] { return Runs(r) >= 1; }, 200ms);
    } // the poller is inside a callback here; the list goes only after it
    const size_t n = Runs(r);
    // Eight intervals: what is checked is that no run comes after the destruction.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(Runs(r), n);
}

} // namespace
