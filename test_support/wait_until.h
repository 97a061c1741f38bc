#pragma once
// Waits of the tests: for a condition, never for a fixed time. Every limit grows with
// the slow-down of a sanitizer build (VELMORAN_TEST_TIME_FACTOR, 1 when unset); lower
// bounds on elapsed time stay as the tests write them.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport {

inline int time_factor() {
    const char *f = std::getenv("VELMORAN_TEST_TIME_FACTOR");
    const int n = f ? std::atoi(f) : 1;
    return n > 1 ? n : 1;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> d) {
    return d * time_factor();
}

// True as soon as pred() holds; false when it still does not once the (scaled) limit
// has passed. pred is tried at least once after the limit, so a condition that comes
// true just then is not reported as missed.
template <class Pred, class Rep, class Period>
bool wait_until(Pred pred, std::chrono::duration<Rep, Period> limit) {
    const auto end = std::chrono::steady_clock::now() + scaled(limit);
    // Short polls at first, so a quick condition costs little; then a few ms, so a
    // long wait beside a sanitizer's threads costs no CPU worth the name.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(5))
            pause *= 2;
    }
}

// The same over a condition variable that the code filling the state notifies: lock
// holds the mutex guarding what pred reads.
template <class Pred, class Rep, class Period>
bool wait_until(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, Pred pred,
                std::chrono::duration<Rep, Period> limit) {
    return cv.wait_for(lock, scaled(limit), pred);
}

// True when no thread of this process but the caller is runnable: each one sleeps in
// the kernel (a wait, a read, a poll, a timer), as workers do once they wait for what
// the test gives them next. Read from /proc, so it needs no hook in the code under test.
bool other_threads_idle();

// Waits until other_threads_idle() holds twice a moment apart: what "the workers wait
// by now" means, without guessing how long they take to get there.
inline bool wait_threads_idle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return wait_until(
        [] {
            if (!other_threads_idle())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return other_threads_idle();
        },
        limit);
}

} // namespace testsupport
