/*
 * Blocks threads on a flag or a counter, using a mutex and a condition variable. Waits go through
 * one helper that sleeps until a predicate over the guarded state holds, so a signal given before
 * the wait still counts and a spurious wake-up does not. The manual event leaves its flag set; the
 * automatic event and the semaphore consume what they waited for before they let go of the mutex.
 */
#include "platform/sync.h"

#include <chrono>

namespace platform {

namespace {
template <class Pred>
bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, uint32_t timeout_ms,
             Pred pred) {
    // As a plain number kInfinite would end the wait after about 49.7 days.
    if (timeout_ms == kInfinite) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
}
} // namespace

void ManualResetEvent::set() {
    // Notified under the lock: a waiter that returns and destroys the event cannot meet
    // a notify still under way.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool ManualResetEvent::wait(uint32_t timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return waitFor(cv_, lock, timeout_ms, [this] { return set_; });
}

void AutoResetEvent::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool AutoResetEvent::wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitFor(cv_, lock, timeout_ms, [this] { return set_; }))
        return false;
    // Cleared under the same lock that saw it set, so two waiters cannot pass on one set.
    set_ = false;
    return true;
}

// Out-of-range arguments are clamped: (7, 5) starts at 5 of 5, (-1, 0) at 0 of 1.
Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : count_(initial < 0 ? 0 : initial), maximum_(maximum < 1 ? 1 : maximum) {
    if (count_ > maximum_)
        count_ = maximum_;
}

bool Semaphore::release(int32_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compared by subtraction, which cannot overflow: with 3 of 5 taken up, 2 more fit and 3
        // are refused whole.
        if (count <= 0 || count > maximum_ - count_)
            return false;
        count_ += count;
    }
    // One release may add several units, so all waiters wake; those that find none left sleep
    // again.
    cv_.notify_all();
    return true;
}

bool Semaphore::wait(uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!waitFor(cv_, lock, timeout_ms, [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

int32_t Semaphore::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

} // namespace platform
