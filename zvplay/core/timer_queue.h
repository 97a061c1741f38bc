#pragma once
// PlayTimerQueue: the process-wide queue of delayed display work. Entries are kept sorted
// by due time (after every entry due at the same time or earlier); one worker thread the
// queue owns runs each entry that is due within 3 ms, under the queue lock. Callbacks are
// short: they queue work and take no instance lock.
#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zvplay {

class PlayTimerQueue {
public:
    using Callback = void (*)(void *context);

    static PlayTimerQueue &instance();
    static PlayTimerQueue *existing();

    // Milliseconds on the counter clock.
    static uint64_t nowMs();

    void add(uint64_t dueMs, Callback callback, void *context);
    // Runs every entry of this context at once and removes it (StopPlay).
    void runAndRemove(void *context);
    size_t pending();

    void stop();
    void restart();
    bool running() const;

    ~PlayTimerQueue();

private:
    PlayTimerQueue();
    struct Entry {
        uint64_t dueMs;
        Callback callback;
        void *context;
    };
    struct Shared {
        std::atomic<bool> running{true};
        platform::AutoResetEvent wake;
        platform::ManualResetEvent stopped;
        std::mutex lock;            // the queue lock: guards entries
        std::vector<Entry> entries; // sorted by dueMs
    };
    static void work(std::shared_ptr<Shared> shared);
    bool queueWorker();

    std::shared_ptr<Shared> shared_;
    std::mutex restartMutex_; // one restart at a time; guards worker_
    std::thread worker_;
};

} // namespace zvplay
