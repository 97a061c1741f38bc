#pragma once
// Stand-ins for the event and semaphore objects of the original platform.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Stays signalled until reset; every waiter passes while it is set.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
    void set();
    void reset();
    bool isSet() const;
    // True when signalled within the time (kInfinite waits without limit).
    bool wait(uint32_t timeout_ms = kInfinite) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_; // guarded by mutex_
};

// Lets one waiter pass per set; a set with no waiter stays until the next wait.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initially_set = false) : set_(initially_set) {}
    void set();
    void reset();
    // True when signalled within the time (kInfinite waits without limit); the signal is used up.
    bool wait(uint32_t timeout_ms = kInfinite);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_; // guarded by mutex_
};

// Counting semaphore with a maximum count.
class Semaphore {
public:
    Semaphore(int32_t initial, int32_t maximum);
    // Adds count; false (nothing added) when that would pass the maximum or count <= 0.
    bool release(int32_t count = 1);
    // True when a unit was taken within the time.
    bool wait(uint32_t timeout_ms = kInfinite);
    int32_t count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int32_t count_; // guarded by mutex_
    int32_t maximum_;
};

} // namespace platform
