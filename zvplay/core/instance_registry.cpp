/*
 * Keeps the set of live play instances and runs one thread that polls the monitor layout, telling
 * the registered instances when the list of identifiers differs from the last known one. The
 * thread works on a shared state block through its own reference, so it can outlast the registry
 * object. stop() clears running and sets wake; the thread sets stopped as its last act, and
 * restart() waits for that before it starts a new thread.
 */
#include "core/instance_registry.h"

#include "core/settings.h"

#include <system_error>

namespace zvplay {
namespace {
std::atomic<PlayInstanceRegistry *> made{nullptr};
} // namespace

PlayInstanceRegistry &PlayInstanceRegistry::instance() {
    static PlayInstanceRegistry registry;
    return registry;
}

PlayInstanceRegistry *PlayInstanceRegistry::existing() {
    return made.load();
}

PlayInstanceRegistry::PlayInstanceRegistry() : shared_(std::make_shared<Shared>()) {
    // When no thread can be started the state is marked as stopped, so a later restart() passes
    // its wait and tries again.
    if (!queueWatcher()) {
        shared_->running = false;
        shared_->stopped.set();
    }
    made = this;
}

PlayInstanceRegistry::~PlayInstanceRegistry() {
    made = nullptr;
    stop();
    const bool ended = shared_->stopped.wait(uint32_t(timings().workerStopWaitMs.load()));
    std::lock_guard<std::mutex> lock(restartMutex_);
    if (!watcher_.joinable())
        return;
    if (ended && watcher_.get_id() != std::this_thread::get_id())
        watcher_.join();
    else
        watcher_
            .detach(); // still inside a round at exit (or exiting from one): the exit does not wait for it
}

bool PlayInstanceRegistry::queueWatcher() {
    if (watcher_.joinable())
        watcher_.join(); // the last watcher set stopped: it is ending or has ended
    try {
        watcher_ = std::thread([shared = shared_] { watch(shared); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

void PlayInstanceRegistry::add(CPlayInstance *play) {
    std::lock_guard<std::mutex> lock(shared_->lock);
    shared_->instances.insert(play);
}

void PlayInstanceRegistry::remove(CPlayInstance *play) {
    std::lock_guard<std::mutex> lock(shared_->lock);
    shared_->instances.erase(play);
}

bool PlayInstanceRegistry::contains(CPlayInstance *play) {
    std::lock_guard<std::mutex> lock(shared_->lock);
    return shared_->instances.count(play) != 0;
}

size_t PlayInstanceRegistry::size() {
    std::lock_guard<std::mutex> lock(shared_->lock);
    return shared_->instances.size();
}

void PlayInstanceRegistry::stop() {
    // The flag is cleared before the wake, so the woken watcher sees it and leaves its loop
    // instead of sleeping out its period, 2000 ms by default.
    shared_->running = false;
    shared_->wake.set();
}

void PlayInstanceRegistry::restart() {
    std::lock_guard<std::mutex> lock(restartMutex_);
    if (shared_->running)
        return;
    if (!shared_->stopped.wait(uint32_t(timings().workerStopWaitMs.load())))
        return; // the old watcher is still inside a round; the next initialisation tries again
    // stopped stays set until it is reset, so without this the next restart() would not wait for
    // the new watcher.
    shared_->stopped.reset();
    shared_->wake.reset();
    shared_->running = true;
    if (!queueWatcher()) {
        shared_->running = false;
        shared_->stopped.set();
    }
}

bool PlayInstanceRegistry::running() const {
    return shared_->running;
}

MonitorList PlayInstanceRegistry::monitorListOf(const platform::MonitorLayout &layout) {
    // A single device is replaced by a whole-screen entry that carries nothing of the device
    // itself, so swapping one lone monitor for another is not seen as a change.
    if (layout.devices.size() < 2) {
        platform::MonitorDevice whole;
        whole.right = layout.screenWidth;
        whole.bottom = layout.screenHeight;
        return {whole};
    }
    return layout.devices;
}

void PlayInstanceRegistry::watch(std::shared_ptr<Shared> s) {
    s->wake.wait(uint32_t(timings().monitorWatchMs.load()));
    while (s->running) {
        const MonitorList now = monitorListOf(platform::currentMonitorLayout());
        {
            std::lock_guard<std::mutex> lock(s->lock);
            if (!s->instances.empty()) {
                // The first round that finds an instance only records the list and notifies
                // nobody.
                if (s->monitors.empty()) {
                    s->monitors = now;
                } else {
                    // Identifiers only: a monitor that merely moved is the same monitor.
                    bool changed = now.size() != s->monitors.size();
                    for (size_t i = 0; !changed && i < now.size(); ++i)
                        changed = now[i].id != s->monitors[i].id;
                    if (changed) {
                        s->monitors = now;
                        // The registry lock is held through these calls, so remove() cannot return
                        // while its instance is being notified; a callback that called add() or
                        // remove() here would deadlock.
                        for (CPlayInstance *play : s->instances)
                            play->OnMonitorsChanged(s->monitors);
                    }
                }
            }
        }
        s->wake.wait(uint32_t(timings().monitorWatchMs.load()));
    }
    s->stopped.set();
}

} // namespace zvplay
