// A search's callbacks that stop it at the first call, from inside that call or from
// another thread while it runs, and count every call that comes after the stop returned
// (a stop from another thread that returns while the call is still running counts too).
#pragma once

#include "wait_until.h"
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zvtest {

struct stop_probe {
    enum class from { own_callback, other_thread };

    explicit stop_probe(from f) : from_(f) {}
    ~stop_probe() {
        if (stopper_.joinable())
            stopper_.join();
    }

    // The stop, once the search's handle is known; the first call waits for it.
    void arm(std::function<void()> stop) {
        std::lock_guard<std::mutex> l(m_);
        stop_ = std::move(stop);
        cv_.notify_all();
    }
    // True once the stop returned, within the time.
    bool wait_stopped(std::chrono::milliseconds t) {
        std::unique_lock<std::mutex> l(m_);
        return testsupport::wait_until(
            cv_, l, [&] { return stopped_; }, t);
    }
    int calls() {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    int late() {
        std::lock_guard<std::mutex> l(m_);
        return late_;
    }

    static void item(const void *, void *u, int) { static_cast<stop_probe *>(u)->call(); }
    static void short_item(const void *, void *u) { static_cast<stop_probe *>(u)->call(); }
    static void counted(const void *, unsigned, void *u) { static_cast<stop_probe *>(u)->call(); }

private:
    void call() {
        std::unique_lock<std::mutex> l(m_);
        ++calls_;
        in_call_ = true;
        struct leave {
            std::unique_lock<std::mutex> &l;
            bool &in_call;
            ~leave() {
                if (!l.owns_lock())
                    l.lock();
                in_call = false;
            }
        } left{l, in_call_};
        if (stopped_)
            ++late_;
        if (fired_)
            return;
        fired_ = true;
        if (!testsupport::wait_until(
                cv_, l, [&] { return bool(stop_); }, std::chrono::seconds(5)))
            return;
        std::function<void()> stop = stop_;
        if (from_ == from::own_callback) {
            l.unlock();
            stop();
            l.lock();
            stopped_ = true;
            cv_.notify_all();
            return;
        }
        stopper_ = std::thread([this, stop] {
            stop();
            std::lock_guard<std::mutex> g(m_);
            if (in_call_)
                ++late_;
            stopped_ = true;
            cv_.notify_all();
        });
        l.unlock();
        // Still in the callback while the stop begins on the other thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const from from_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> stop_; // guarded by m_
    bool fired_ = false;         // guarded by m_
    bool stopped_ = false;       // guarded by m_
    bool in_call_ = false;       // guarded by m_
    int calls_ = 0;              // guarded by m_
    int late_ = 0;               // guarded by m_
    std::thread stopper_;
};

} // namespace zvtest
