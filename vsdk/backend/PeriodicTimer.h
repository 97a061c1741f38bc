#pragma once
// A thread that calls one callback every period (or once). stop() returns only after
// a callback in progress has returned (it joins the thread); the next period is
// measured from the end of the callback.
//
// The callback runs without any lock of the timer's, and isRunning reads an atomic:
// a callback may call into code that takes locks held by the timer's other users
// (a data thread feeding the pacer, the integrator), and none of them ever waits for
// a callback in progress except through stop().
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
    bool isRunning() const { return running.load(); }

private:
    void run();
    void stopLocked(); // caller holds controlMutex

    const int repeat;
    const Callback callback;
    void *const context;

    std::mutex controlMutex; // serialises start and stop; guards thread
    std::thread thread;
    // The running thread's id, so a call from inside the callback is recognised
    // without taking controlMutex (which a stop on another thread may hold).
    std::atomic<std::thread::id> runningThread{};

    std::mutex waitMutex; // guards period and changes of running; never held in the callback
    std::condition_variable condition;
    std::atomic<bool> running{false}; // written under waitMutex, read anywhere
    int period = 0;
};
