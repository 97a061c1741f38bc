#include "core/timer_queue.h"

#include "core/settings.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace zvplay {
namespace {
std::atomic<PlayTimerQueue *> made{nullptr};
// Set on the worker: it holds the queue lock while it runs an entry.
thread_local bool onWorker = false;

double nowMsExact() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

PlayTimerQueue &PlayTimerQueue::instance() {
    static PlayTimerQueue queue;
    return queue;
}

PlayTimerQueue *PlayTimerQueue::existing() {
    return made.load();
}

uint64_t PlayTimerQueue::nowMs() {
    return uint64_t(nowMsExact());
}

PlayTimerQueue::PlayTimerQueue() : shared_(std::make_shared<Shared>()) {
    if (!queueWorker()) {
        shared_->running = false;
        shared_->stopped.set();
    }
    made = this;
}

PlayTimerQueue::~PlayTimerQueue() {
    made = nullptr;
    stop();
    const bool ended = shared_->stopped.wait(uint32_t(timings().workerStopWaitMs.load()));
    std::lock_guard<std::mutex> lock(restartMutex_);
    if (!worker_.joinable())
        return;
    if (ended && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    else
        worker_
            .detach(); // still inside a callback at exit (or exiting from one): the exit does not wait for it
}

bool PlayTimerQueue::queueWorker() {
    if (worker_.joinable())
        worker_.join(); // the last worker set stopped: it is ending or has ended
    try {
        worker_ = std::thread([shared = shared_] { work(shared); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void PlayTimerQueue::add(uint64_t dueMs, Callback callback, void *context) {
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        auto &e = shared_->entries;
        auto at = std::upper_bound(e.begin(), e.end(), dueMs,
                                   [](uint64_t due, const Entry &entry) { return due < entry.dueMs; });
        e.insert(at, Entry{dueMs, callback, context});
    }
    shared_->wake.set();
}

void PlayTimerQueue::runAndRemove(void *context) {
    std::lock_guard<std::mutex> lock(shared_->lock);
    auto &e = shared_->entries;
    for (auto it = e.begin(); it != e.end();) {
        if (it->context == context) {
            it->callback(it->context);
            it = e.erase(it);
        } else {
            ++it;
        }
    }
}

size_t PlayTimerQueue::pending() {
    std::lock_guard<std::mutex> lock(shared_->lock);
    return shared_->entries.size();
}

void PlayTimerQueue::stop() {
    if (onWorker) {
        shared_->running = false; // from an entry (an exit there): the loop ends after it
    } else {
        // Under the queue lock: once this returns, the worker runs no entry (it looks at
        // the flag under that lock), though it may still be on its way out.
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->running = false;
    }
    shared_->wake.set();
}

void PlayTimerQueue::restart() {
    std::lock_guard<std::mutex> lock(restartMutex_);
    if (shared_->running)
        return;
    if (!shared_->stopped.wait(uint32_t(timings().workerStopWaitMs.load())))
        return;
    shared_->stopped.reset();
    shared_->running = true;
    if (!queueWorker()) {
        shared_->running = false;
        shared_->stopped.set();
        return;
    }
    shared_->wake.set(); // entries queued while stopped are looked at at once
}

bool PlayTimerQueue::running() const {
    return shared_->running;
}

void PlayTimerQueue::work(std::shared_ptr<Shared> s) {
    onWorker = true;
    s->wake.wait();
    while (s->running) {
        int64_t left = -1; // -1: nothing queued
        {
            std::lock_guard<std::mutex> lock(s->lock);
            const double now = nowMsExact();
            while (s->running && !s->entries.empty()) {
                const Entry first = s->entries.front();
                left = int64_t(double(first.dueMs) - now);
                if (left >= 3)
                    break;
                first.callback(first.context);
                s->entries.erase(s->entries.begin());
                left = -1;
            }
        }
        s->wake.wait(left < 0 ? platform::kInfinite : uint32_t(left));
    }
    s->stopped.set();
}

} // namespace zvplay
