#pragma once
// A thread its owner stops and joins. A stop that comes from the thread itself (a
// callback on it closed what the thread serves) cannot join: the thread goes to the
// library's late joins, which join it once it has ended and, at the latest, at the
// library's clean-up. No thread of the library is ever detached.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class LateJoins {
public:
    // The library's one list.
    static LateJoins &Instance();
    ~LateJoins();

    // Takes a thread that stopped itself; ended is set by the thread as its last step.
    // Threads taken earlier that have ended are joined here.
    void Keep(std::thread thread, std::shared_ptr<std::atomic<bool>> ended);
    // Joins every kept thread but the caller's own (that one stays for the next call).
    void JoinAll();
    size_t Count();

private:
    struct Kept {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Takes out the kept threads that match, never the caller's own.
    template <typename Match> std::vector<Kept> Take(Match match);

    std::mutex lock_; // guards kept_
    std::vector<Kept> kept_;
};

// True on a thread an OwnedThread started: one whose callbacks a close, a logout or
// a clean-up on another thread may be waiting for.
bool OnOwnedThread();
void MarkOwnedThread();

class OwnedThread {
public:
    OwnedThread() = default;
    ~OwnedThread() { Join(); }
    OwnedThread(const OwnedThread &) = delete;
    OwnedThread &operator=(const OwnedThread &) = delete;

    // False when a thread already runs or none could be made.
    template <typename F> bool Start(F body) {
        std::lock_guard<std::mutex> l(lock_);
        if (thread_.joinable())
            return false;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        try {
            thread_ = std::thread([body = std::move(body), ended]() mutable {
                MarkOwnedThread();
                body();
                ended->store(true);
            });
        } catch (const std::system_error &) {
            return false;
        }
        ended_ = std::move(ended);
        return true;
    }
    // Waits for the thread to end; called on the thread itself, hands it to the late
    // joins instead. The caller has told the thread to stop.
    void Join();
    bool Started() {
        std::lock_guard<std::mutex> l(lock_);
        return thread_.joinable();
    }

private:
    std::mutex lock_; // guards thread_ and ended_
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> ended_;
};
