// The shared waits: a condition that comes true ends the wait at once, one that never
// does ends it at the limit, grown by the build's time factor.
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the shared wait helpers against real threads and the steady clock, with wide upper bounds
// so that a loaded machine does not fail them. The guard class swaps the environment variable that
// scales the limits and puts the former state back when it goes out of scope. The environment
// belongs to the whole process, so the guard is created only in tests that start no thread of
// their own.
class TimeFactor {
public:
    explicit TimeFactor(const char *value) {
        // The text is copied because a later setenv may invalidate the pointer getenv gave; had_
        // tells an unset variable from an empty one.
        if (const char *old = std::getenv("VELMORAN_TEST_TIME_FACTOR"))
            saved_ = old, had_ = true;
        if (value)
            ::setenv("VELMORAN_TEST_TIME_FACTOR", value, 1);
        else
            ::unsetenv("VELMORAN_TEST_TIME_FACTOR");
    }
    ~TimeFactor() {
        if (had_)
            ::setenv("VELMORAN_TEST_TIME_FACTOR", saved_.c_str(), 1);
        else
            ::unsetenv("VELMORAN_TEST_TIME_FACTOR");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST(TimeFactorTest, ReadsTheVariableAndNeverGoesBelowOne) {
    // atoi yields 0 for "", "0" and "x" and -3 for "-3", all raised to 1; with "8" a limit of 30ms
    // becomes 240ms.
    const struct {
        const char *value;
        int factor;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"-3", 1}, {"1", 1}, {"8", 8}, {"10", 10}, {"x", 1}};
    for (const auto &c : cases) {
        TimeFactor f(c.value);
        EXPECT_EQ(testsupport::time_factor(), c.factor) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(testsupport::scaled(30ms), 30ms * c.factor);
    }
}

TEST(WaitUntilTest, EndsAsSoonAsTheConditionHolds) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms); // the other side of the wait, not a wait itself
        flag = true;
    });
    const auto began = Clock::now();
    EXPECT_TRUE(testsupport::wait_until([&] { return flag.load(); }, 10s));
    EXPECT_LT(Clock::now() - began, testsupport::scaled(2s));
    setter.join();
}

TEST(WaitUntilTest, GivesUpAtTheScaledLimitAndTriesOnceMoreThere) {
    TimeFactor f("3");
    int calls = 0;
    const auto began = Clock::now();
    // The condition never holds and only counts its tries; the limit is 40ms * 3 = 120ms.
    EXPECT_FALSE(testsupport::wait_until([&] { return ++calls < 0; }, 40ms));
    const auto took = Clock::now() - began;
    EXPECT_GE(took, 120ms);
    EXPECT_LT(took, 120ms + 2s);
    EXPECT_GT(calls, 3);
    // A condition that comes true only after the limit is still seen by the last try.
    const auto end = Clock::now() + 120ms;
    EXPECT_TRUE(testsupport::wait_until([&] { return Clock::now() >= end; }, 40ms));
}

TEST(WaitUntilTest, OverAConditionVariableWakesOnTheNotify) {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::thread setter([&] {
        std::lock_guard<std::mutex> l(m);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> l(m);
    EXPECT_TRUE(testsupport::wait_until(
        cv, l, [&] { return ready; }, 10s));
    // A setter still queued for the mutex after a timed-out wait could not finish, and join()
    // would hang.
    l.unlock();
    setter.join();
    std::unique_lock<std::mutex> again(m);
    EXPECT_FALSE(testsupport::wait_until(
        cv, again, [] { return false; }, 10ms));
}

TEST(ThreadsIdleTest, ABusyThreadIsSeenAndOneThatWaitsIsNot) {
    std::atomic<bool> spin{true}, release{false};
    std::thread busy([&] {
        while (spin.load()) {
        }
    });
    EXPECT_FALSE(testsupport::wait_threads_idle(100ms));
    spin = false;
    busy.join();
    std::mutex m;
    std::condition_variable cv;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return release.load(); });
    });
    EXPECT_TRUE(testsupport::wait_threads_idle(10s));
    {
        // Set under the mutex, or the waiter could test the old value and then sleep through the
        // notify.
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    waiter.join();
}

} // namespace
