#include "core/timer_queue.h"

#include "core/settings.h"

#include "platform/work_items.h"

#include <algorithm>
#include <chrono>

namespace zvplay {
namespace {
std::atomic<PlayTimerQueue *> made{nullptr};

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
    platform::longWorkItems(); // outlives the queue, whose destructor waits for the worker
    if (!queueWorker()) {
        shared_->running = false;
        shared_->stopped.set();
    }
    made = this;
}

PlayTimerQueue::~PlayTimerQueue() {
    made = nullptr;
    stop();
    shared_->stopped.wait(uint32_t(timings().workerStopWaitMs.load()));
}

bool PlayTimerQueue::queueWorker() {
    std::shared_ptr<Shared> shared = shared_;
    return platform::QueueLongWorkItem([shared] { work(shared); });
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
    shared_->running = false;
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
    s->wake.wait();
    while (s->running) {
        int64_t left = -1; // -1: nothing queued
        {
            std::lock_guard<std::mutex> lock(s->lock);
            const double now = nowMsExact();
            while (!s->entries.empty()) {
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
