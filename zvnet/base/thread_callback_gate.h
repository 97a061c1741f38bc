#pragma once
// A gate for callbacks that run on threads of their own (not the I/O threads): once
// closed, none starts, and the close waits for those in progress on other threads, so
// nothing calls back after the stop that closed it returned. Unlike the tasks' gate it
// holds no lock while a callback runs; a close from inside one does not wait for itself.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zvnet {

class thread_callback_gate {
public:
    // Runs f and answers true, or answers false once the gate is closed.
    template <class F> bool run(F &&f) {
        const std::thread::id self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> l(m_);
            if (closed_)
                return false;
            inside_.push_back(self);
        }
        struct leave {
            thread_callback_gate &g;
            std::thread::id self;
            ~leave() {
                std::lock_guard<std::mutex> l(g.m_);
                g.inside_.erase(std::find(g.inside_.begin(), g.inside_.end(), self));
                g.cv_.notify_all();
            }
        } left{*this, self};
        f();
        return true;
    }
    // wait false: only closes (for a thread such a callback may itself be waiting for).
    void close(bool wait) {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> l(m_);
        closed_ = true;
        if (wait)
            cv_.wait(l, [&] { return std::all_of(inside_.begin(), inside_.end(), [&](auto id) { return id == self; }); });
    }
    bool closed() {
        std::lock_guard<std::mutex> l(m_);
        return closed_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool closed_ = false;                 // guarded by m_
    std::vector<std::thread::id> inside_; // guarded by m_: threads inside a callback
};

} // namespace zvnet
