#pragma once
// A registry of periodic callbacks, polled every few milliseconds (5 by default).
// One polling thread serves the list while it holds timers and ends when it empties;
// JoinIdle (the library's clean-up) joins it once no timer is left, and the
// destructor stops and joins it before the list goes (so neither may run inside one
// of the registry's own callbacks).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

class CParaTimerImp {
public:
    struct Timer;
    using Callback = void (*)(int id, void *user, Timer *timer);
    struct Timer {
        int32_t id;
        uint32_t interval; // ms, at least kMinIntervalMs
        uint32_t lastRun;  // tick after the last callback
        Callback callback;
        void *user;
        bool deleted;
    };

    static constexpr uint32_t kMinIntervalMs = 10;
    static constexpr size_t kMaxTimers = 10000;

    CParaTimerImp() = default;
    ~CParaTimerImp();
    CParaTimerImp(const CParaTimerImp &) = delete;
    CParaTimerImp &operator=(const CParaTimerImp &) = delete;

    // The id, or -1: no polling thread, 10,000 timers already, a negative id, no
    // callback, or the id in use. Callbacks run on the polling thread with the
    // registry locked; one may add or delete timers itself, but must not wait for
    // another thread that does.
    int AddTimer(int id, uint32_t intervalMs, Callback callback, void *user);
    // Marks the first timer with the id; the next poll removes it.
    void DelTimer(int id);
    // When every timer is deleted: drops them and joins the polling thread; a later
    // AddTimer starts another. False (nothing changed) while a timer is left.
    bool JoinIdle();

    // The library's one registry.
    static CParaTimerImp &Instance();

private:
    // AddTimer and DelTimer with mutex_ held (a callback's calls, or after the lock).
    int AddTimerLocked(int id, uint32_t intervalMs, Callback callback, void *user);
    void DelTimerLocked(int id);
    // True on the polling thread inside a callback: mutex_ is held by this thread.
    bool InCallback() const { return callbackThread_.load() == std::this_thread::get_id(); }
    bool EnsurePoller();
    void Poll(uint64_t generation);

    // Guards timers_, running_, stop_, generation_ and poller_. The polling thread holds
    // it through every callback (the timers are the library's own, not a caller's), so
    // AddTimer and DelTimer from a callback go to their Locked forms without taking it;
    // EnsurePoller expects it held.
    std::mutex mutex_;
    std::condition_variable stopCv_;
    // The polling thread while it runs a callback, otherwise none; written under mutex_.
    std::atomic<std::thread::id> callbackThread_{};
    std::list<Timer> timers_;
    bool running_ = false; // a polling thread serves the list
    bool stop_ = false;
    uint64_t generation_ = 0; // a polling thread of another generation has been let go
    std::thread poller_;
};
