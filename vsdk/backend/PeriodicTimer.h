#pragma once
// A thread that calls one callback every period (or once). The callback runs with
// the timer's mutex held, so stop() returns only after a callback in progress has
// returned; the next period is measured from the end of the callback.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class PeriodicTimer {
public:
    using Callback = void (*)(void *context);

    PeriodicTimer(int repeat, Callback callback, void *context);
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer &) = delete;
    PeriodicTimer &operator=(const PeriodicTimer &) = delete;

    // Stops a running thread, then starts a new one with this period.
    void start(int periodMs);
    // Clears running, wakes the thread and joins it. Called from the timer's own
    // thread (inside the callback) it only clears running; the thread is joined
    // by the next start, stop or the destructor on another thread.
    void stop();
    bool isRunning();

private:
    void run();

    const int repeat;
    const Callback callback;
    void *const context;

    std::mutex controlMutex; // serialises start and stop; guards thread
    std::thread thread;
    // The running thread's id, so a call from inside the callback is recognised
    // without taking controlMutex (which a stop on another thread may hold).
    std::atomic<std::thread::id> runningThread{};

    std::mutex mutex; // guards running and period; held while the callback runs
    std::condition_variable condition;
    bool running = false;
    int period = 0;
};
