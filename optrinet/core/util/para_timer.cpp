#include "core/util/para_timer.h"

#include <chrono>

#include <pthread.h>

#include "core/util/qdtools.h"
#include "core/util/settings.h"

CParaTimerImp::~CParaTimerImp() {
    std::thread poller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        poller.swap(poller_);
    }
    stopCv_.notify_all();
    // The poller may be inside a callback: the list stays until it has gone.
    if (poller.joinable())
        poller.join();
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.clear();
}

CParaTimerImp &CParaTimerImp::Instance() {
    static CParaTimerImp registry;
    return registry;
}

bool CParaTimerImp::EnsurePoller() {
    if (running_)
        return true;
    if (stop_)
        return false;
    // A thread that found the list empty has left the lock for good.
    if (poller_.joinable())
        poller_.join();
    try {
        const uint64_t generation = generation_;
        poller_ = std::thread([this, generation] { Poll(generation); });
    } catch (...) {
        return false;
    }
    running_ = true;
    return true;
}

int CParaTimerImp::AddTimer(int id, uint32_t intervalMs, Callback callback, void *user) {
    if (InCallback())
        return AddTimerLocked(id, intervalMs, callback, user);
    std::lock_guard<std::mutex> lock(mutex_);
    return AddTimerLocked(id, intervalMs, callback, user);
}

int CParaTimerImp::AddTimerLocked(int id, uint32_t intervalMs, Callback callback, void *user) {
    if (!EnsurePoller())
        return -1;
    if (timers_.size() >= kMaxTimers || id < 0 || !callback)
        return -1;
    for (const Timer &t : timers_) {
        if (t.id == id) // a deleted one keeps its id until the poll removes it
            return -1;
    }
    timers_.push_back(Timer{id, intervalMs < kMinIntervalMs ? kMinIntervalMs : intervalMs, GetTick(),
                            callback, user, false});
    return id;
}

void CParaTimerImp::DelTimer(int id) {
    if (InCallback())
        return DelTimerLocked(id);
    std::lock_guard<std::mutex> lock(mutex_);
    DelTimerLocked(id);
}

void CParaTimerImp::DelTimerLocked(int id) {
    for (Timer &t : timers_) {
        if (t.id == id) {
            t.deleted = true;
            return;
        }
    }
}

bool CParaTimerImp::JoinIdle() {
    std::thread poller;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Timer &t : timers_)
            if (!t.deleted)
                return false;
        timers_.clear();
        // The thread of this generation leaves at its next look; a new timer gets a
        // thread of the next.
        ++generation_;
        running_ = false;
        poller.swap(poller_);
    }
    stopCv_.notify_all();
    if (poller.joinable())
        poller.join();
    return true;
}

void CParaTimerImp::Poll(uint64_t generation) {
    pthread_setname_np(pthread_self(), "optrinet-timer");
    std::unique_lock<std::mutex> lock(mutex_);
    const auto leave = [&] { return stop_ || generation_ != generation; };
    while (!leave()) {
        const uint32_t now = GetTick();
        for (auto it = timers_.begin(); it != timers_.end() && !leave();) {
            if (it->deleted) {
                it = timers_.erase(it);
                continue;
            }
            if (TickSince(it->lastRun, now) >= it->interval) {
                callbackThread_.store(std::this_thread::get_id());
                it->callback(it->id, it->user, &*it);
                callbackThread_.store(std::thread::id());
                it->lastRun = GetTick();
            }
            ++it; // timers added by a callback stay valid: list nodes do not move
        }
        if (timers_.empty() || leave())
            break;
        const uint32_t pollMs = OptrinetSettings().timerPollMs.load();
        stopCv_.wait_for(lock, std::chrono::milliseconds(pollMs), leave);
    }
    if (generation_ == generation)
        running_ = false;
}
