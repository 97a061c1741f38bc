#pragma once
// The player's long-running work items: each queued item starts at once on an idle
// worker or on a new one, so an item that waits never holds up another. Workers are
// kept for later items and joined when the pool ends at process exit.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zvplay {

class WorkPool {
public:
    using Item = void (*)(void *context);
    static WorkPool &instance();
    ~WorkPool();

    // False when no worker could run the item.
    bool queue(Item item, void *context);
    size_t workers();
    // Failure injection for tests: the next n items are refused.
    void refuseNext(int n);

private:
    WorkPool() = default;
    void run();
    struct Task {
        Item item;
        void *context;
    };
    std::mutex mutex_; // guards everything below
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
    int refuse_ = 0;
};

} // namespace zvplay
