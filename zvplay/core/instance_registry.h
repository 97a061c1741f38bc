#pragma once
// PlayInstanceRegistry: the live stream instances, and the monitor watcher that tells them
// when the set of monitors changes. One for the process, made on first use; its watcher is
// a thread the registry owns.
#include "instance/play_instance.h"

#include "platform/sync.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zvplay {

class PlayInstanceRegistry {
public:
    static PlayInstanceRegistry &instance();
    // The registry when it was made already, else null (nothing is made).
    static PlayInstanceRegistry *existing();

    void add(CPlayInstance *play);
    void remove(CPlayInstance *play);
    bool contains(CPlayInstance *play);
    size_t size();

    // Deinitialisation: the watcher is told to end, without waiting for it.
    void stop();
    // A later initialisation: a stopped watcher is waited for and queued again.
    void restart();
    bool running() const;

    // The monitor list the watcher builds from the layout (one entry for fewer than two devices).
    static MonitorList monitorListOf(const platform::MonitorLayout &layout);

    ~PlayInstanceRegistry();

private:
    PlayInstanceRegistry();
    struct Shared {
        std::atomic<bool> running{true};
        platform::AutoResetEvent wake;
        platform::ManualResetEvent stopped;
        // The registry lock: guards instances and monitors. Taken under no lock of an
        // instance; the watcher takes each instance's host lock under it.
        std::mutex lock;
        std::set<CPlayInstance *> instances;
        MonitorList monitors; // the last known list
    };
    static void watch(std::shared_ptr<Shared> shared);
    bool queueWatcher();

    // The watcher holds its own reference, so the state outlives whichever ends last.
    std::shared_ptr<Shared> shared_;
    std::mutex restartMutex_; // one restart at a time; guards watcher_
    std::thread watcher_;
};

} // namespace zvplay
