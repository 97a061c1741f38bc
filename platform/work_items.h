#pragma once
// Stand-in for long-running thread-pool work items: each item runs on a thread of
// its own. The pool owns those threads and joins them: finished ones when the next
// item is queued, all of them in waitAll() and in its destructor. The process-wide
// pool is never destroyed; at exit it joins its finished threads and lets go of the
// running ones.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace platform {

class WorkItemPool;
WorkItemPool &longWorkItems();

class WorkItemPool {
public:
    WorkItemPool() = default;
    ~WorkItemPool();
    WorkItemPool(const WorkItemPool &) = delete;
    WorkItemPool &operator=(const WorkItemPool &) = delete;

    // Runs the item on a new thread; false when no thread could be made.
    bool queue(std::function<void()> item);

    // Waits until every queued item has finished, up to the time; true when all did.
    bool waitAll(std::chrono::milliseconds timeout);

    size_t running() const;

private:
    struct Worker {
        std::thread thread;
        bool done = false;
    };
    void reapFinished(std::unique_lock<std::mutex> &lock);
    void releaseAtExit();
    static void releaseProcessPoolAtExit();
    friend WorkItemPool &longWorkItems();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::list<Worker> workers_; // guarded by mutex_
    bool exiting_ = false;      // guarded by mutex_; set once the process exits
};

// The process-wide pool the libraries queue their long work items on. It is never
// destroyed: items still running at exit end with the process.
WorkItemPool &longWorkItems();

// QueueUserWorkItem's shape: false when the item could not be queued.
bool QueueLongWorkItem(std::function<void()> item);

} // namespace platform
