/*
 * Delivers posted messages through a registry that maps numeric handles to receivers, each with
 * its own queue and thread. A post looks the handle up under the registry lock, then queues under
 * the receiver's lock, so a slow handler holds up neither. Unregistering takes the entry out of
 * the registry first and stops the thread afterwards. Shared ownership keeps a receiver alive for
 * a post that found it just before it was removed.
 */
#include "platform/window_message.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct Message {
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

class Receiver {
public:
    explicit Receiver(MessageHandler handler) : handler_(std::move(handler)) {
        thread_ = std::thread([this] { run(); });
    }
    void post(const Message &m) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A post can find the receiver just before it is unregistered; its message is then
            // dropped here, though PostMessageA still returns true.
            if (stopping_)
                return;
            queue_.push_back(m);
        }
        cv_.notify_one();
    }
    bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The predicate is checked before sleeping, so a message queued or a stop made before
            // the thread gets here is not missed.
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            // Copied out, because once the lock is released stop() may clear the queue while the
            // handler runs.
            Message m = queue_.front();
            queue_.pop_front();
            lock.unlock(); // the handler runs without our lock
            if (handler_) {
                try {
                    handler_(m.message, m.wparam, m.lparam);
                } catch (...) {
                    // A receiver's failure must not end delivery of later messages.
                }
            }
            lock.lock();
        }
    }

    MessageHandler handler_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> queue_; // guarded by mutex_
    bool stopping_ = false;     // guarded by mutex_
    std::thread thread_;
};

std::mutex registry_mutex;
std::map<uintptr_t, std::shared_ptr<Receiver>> registry; // guarded by registry_mutex
// Handles run 0x1000, 0x1010, 0x1020 and so on; they are lookup keys and are not dereferenced.
uintptr_t next_id = 0x1000;                              // guarded by registry_mutex

std::shared_ptr<Receiver> find(HWND window) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry.find(reinterpret_cast<uintptr_t>(window));
    return it == registry.end() ? nullptr : it->second;
}

} // namespace

HWND registerMessageReceiver(MessageHandler handler) {
    auto r = std::make_shared<Receiver>(std::move(handler));
    std::lock_guard<std::mutex> lock(registry_mutex);
    uintptr_t id = next_id;
    next_id += 0x10;
    registry.emplace(id, std::move(r));
    return reinterpret_cast<HWND>(id);
}

bool unregisterMessageReceiver(HWND window) {
    std::shared_ptr<Receiver> r;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto it = registry.find(reinterpret_cast<uintptr_t>(window));
        // The own-thread check comes before the entry is moved out, so a refusal leaves the
        // receiver registered and working.
        if (it == registry.end() || it->second->onOwnThread())
            return false;
        r = std::move(it->second);
        registry.erase(it);
    }
    // Called after the registry lock is released: the join waits for a running handler, which may
    // itself post or register. Only the caller that erased the entry gets here, so the thread is
    // joined once.
    r->stop();
    return true;
}

bool PostMessageA(HWND window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    std::shared_ptr<Receiver> r = find(window);
    if (!r)
        return false;
    r->post({message, wparam, lparam});
    return true;
}

} // namespace platform
