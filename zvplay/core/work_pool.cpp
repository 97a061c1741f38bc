/*
 * Runs queued items on threads that are started on demand and kept until the pool is destroyed.
 * queue() wakes an idle worker or starts another, and run() takes tasks in order and calls them
 * without the mutex, so an item may queue further work.
 */
#include "core/work_pool.h"

#include <system_error>

namespace zvplay {

WorkPool &WorkPool::instance() {
    static WorkPool pool;
    return pool;
}

WorkPool::~WorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
}

bool WorkPool::queue(Item item, void *context) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || !item)
        return false;
    if (refuse_ > 0) {
        --refuse_;
        return false;
    }
    tasks_.push_back({item, context});
    // A notified worker counts as idle until it wakes, so idle_ is compared with all waiting
    // tasks: 1 idle worker and 2 tasks start a new thread.
    if (idle_ >= tasks_.size()) {
        wake_.notify_one();
        return true;
    }
    try {
        threads_.emplace_back([this] { run(); });
    } catch (const std::system_error &) {
        if (threads_.empty()) {
            tasks_.pop_back();
            return false;
        }
        // Busy workers take it when they are done.
    }
    return true;
}

void WorkPool::refuseNext(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = n;
}

size_t WorkPool::workers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void WorkPool::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idle_;
        // Only an empty queue ends a worker, so tasks queued before stopping still run.
        if (tasks_.empty())
            return; // stopping
        const Task task = tasks_.front();
        tasks_.pop_front();
        lock.unlock();
        task.item(task.context);
        lock.lock();
    }
}

} // namespace zvplay
