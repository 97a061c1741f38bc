#include "vsdk/backend/PeriodicTimer.h"

#include <chrono>
#include <cstdlib>

#include "vsdk/util/vsdk_log.h"

PeriodicTimer::PeriodicTimer(int repeat, Callback callback, void *context)
    : repeat(repeat), callback(callback), context(context) {}

PeriodicTimer::~PeriodicTimer() {
    if (runningThread.load() == std::this_thread::get_id()) {
        // Destroyed from its own callback, which its users must not do: the thread
        // would go on running in a destroyed object.
        vsdk::vsdkLog("PeriodicTimer destroyed from its own callback");
        std::abort();
    }
    stop();
}

void PeriodicTimer::start(int periodMs) {
    if (runningThread.load() == std::this_thread::get_id())
        return; // a callback may not restart its own timer
    std::lock_guard<std::mutex> control(controlMutex);
    stopLocked();
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        period = periodMs;
        running = true;
    }
    thread = std::thread(&PeriodicTimer::run, this);
}

void PeriodicTimer::stop() {
    if (runningThread.load() == std::this_thread::get_id()) {
        std::lock_guard<std::mutex> lock(waitMutex);
        running = false; // inside the callback: the loop ends when it returns
        return;
    }
    std::lock_guard<std::mutex> control(controlMutex);
    stopLocked();
}

void PeriodicTimer::stopLocked() {
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        if (running) {
            running = false;
            condition.notify_all();
        }
    }
    // Returns after a callback in progress: the thread leaves its loop only then.
    if (thread.joinable())
        thread.join();
}

void PeriodicTimer::run() {
    using clock = std::chrono::steady_clock;
    runningThread = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(waitMutex);
    while (running) {
        const auto now = clock::now();
        const auto wanted = std::chrono::milliseconds(period < 0 ? 0 : period);
        const auto deadline =
            (clock::time_point::max() - now > wanted) ? now + wanted : clock::time_point::max();
        // Waits in slices of at most ten days; early wake-ups wait again.
        while (running && clock::now() < deadline) {
            const auto slice = std::chrono::hours(24 * 10);
            const auto until = (deadline - clock::now() > slice) ? clock::now() + slice : deadline;
            condition.wait_until(lock, until);
        }
        if (!running)
            break;
        lock.unlock();
        callback(context);
        lock.lock();
        if (!repeat) {
            running = false;
            break;
        }
    }
    runningThread = std::thread::id();
}
