#include "platform/work_items.h"

#include "platform/debug_output.h"

#include <cstdlib>
#include <system_error>

namespace platform {

WorkItemPool::~WorkItemPool() {
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(workers_);
    }
    for (Worker &w : all)
        if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id())
            w.thread.join();
        else if (w.thread.joinable())
            w.thread.detach(); // the pool dies inside one of its own items: it cannot wait for itself
}

void WorkItemPool::reapFinished(std::unique_lock<std::mutex> &lock) {
    std::list<Worker> finished;
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->done)
            finished.splice(finished.end(), workers_, it);
        it = next;
    }
    lock.unlock();
    for (Worker &w : finished)
        if (w.thread.joinable())
            w.thread.join(); // done: returns at once
    lock.lock();
}

bool WorkItemPool::queue(std::function<void()> item) {
    if (!item)
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    reapFinished(lock);
    workers_.emplace_back();
    auto self = std::prev(workers_.end());
    try {
        self->thread = std::thread([this, self, item = std::move(item)]() mutable {
            try {
                item();
            } catch (...) {
                debugOutput("work item ended by an exception\n");
            }
            item = nullptr; // what the item held goes before it counts as done
            std::lock_guard<std::mutex> l(mutex_);
            self->done = true;
            cv_.notify_all();
        });
    } catch (const std::system_error &) {
        workers_.erase(self);
        return false;
    }
    if (exiting_)
        self->thread.detach(); // the exit already let go of the pool's threads: see releaseAtExit
    return true;
}

bool WorkItemPool::waitAll(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool all = cv_.wait_for(lock, timeout, [this] {
        for (const Worker &w : workers_)
            if (!w.done)
                return false;
        return true;
    });
    reapFinished(lock);
    return all;
}

size_t WorkItemPool::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Worker &w : workers_)
        n += w.done ? 0 : 1;
    return n;
}

void WorkItemPool::releaseAtExit() {
    std::unique_lock<std::mutex> lock(mutex_);
    exiting_ = true;
    reapFinished(lock);
    // Detached on purpose: the exit must not wait for items nobody stopped, and a
    // thread that ends after this point is not left unjoined. Their entries stay, so
    // done flags still reach running() and waitAll().
    for (Worker &w : workers_)
        if (w.thread.joinable())
            w.thread.detach();
}

void WorkItemPool::releaseProcessPoolAtExit() {
    longWorkItems().releaseAtExit();
}

WorkItemPool &longWorkItems() {
    // Never destroyed: at exit its threads end with the process, as a system pool's do,
    // instead of the exit waiting for items that nobody stopped.
    static WorkItemPool &pool = []() -> WorkItemPool & {
        WorkItemPool *p = new WorkItemPool;
        std::atexit(WorkItemPool::releaseProcessPoolAtExit);
        std::at_quick_exit(WorkItemPool::releaseProcessPoolAtExit);
        return *p;
    }();
    return pool;
}

bool QueueLongWorkItem(std::function<void()> item) {
    return longWorkItems().queue(std::move(item));
}

} // namespace platform
