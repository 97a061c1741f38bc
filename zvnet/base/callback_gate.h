#pragma once
// Every call of a caller's callback passes a gate; once it is closed none starts, and the
// close waits for those in progress on other threads, so nothing calls back after the
// stop that closed it returned. No lock is held while a callback runs: a callback may
// call any export, including one that waits for a thread that is closing this gate.
// A close from inside one of the gate's own callbacks does not wait for itself (nor for a
// callback on another thread that is closing it too), and one on an I/O thread waits for
// nobody: a callback elsewhere may be waiting for that very thread. From there, only no
// new callback starts.
// The way through is one compare-and-swap in and one out, with no allocation.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zvnet {

class callback_gate {
public:
    callback_gate() = default;
    callback_gate(const callback_gate &) = delete;
    callback_gate &operator=(const callback_gate &) = delete;

    // Runs f and answers true, or answers false once the gate is closed.
    template <class F> bool pass(F &&f) {
        if (!enter())
            return false;
        const passage here(*this);
        f();
        return true;
    }
    void close();
    bool closed() const { return (state_.load() & kClosed) != 0; }

private:
    static constexpr uint32_t kClosed = 0x80000000u;

    // The callbacks a thread is inside, innermost first: a close finds its own among them.
    struct passage {
        explicit passage(callback_gate &g) : gate(g), outer(t_inside) { t_inside = this; }
        ~passage() {
            t_inside = outer;
            gate.leave();
        }
        passage(const passage &) = delete;
        passage &operator=(const passage &) = delete;
        callback_gate &gate;
        const passage *const outer;
    };
    static inline thread_local const passage *t_inside = nullptr;

    bool enter() {
        uint32_t s = state_.load();
        do {
            if (s & kClosed)
                return false;
        } while (!state_.compare_exchange_weak(s, s + 1));
        return true;
    }
    void leave() {
        uint32_t s = state_.load();
        while (!(s & kClosed))
            if (state_.compare_exchange_weak(s, s - 1))
                return;
        leave_closed();
    }
    // The last touch of the gate by a leaving callback is under m_, which a waiting
    // close takes before it returns: the gate may be freed once the close returned.
    void leave_closed();

    std::atomic<uint32_t> state_{0}; // kClosed and the count of callbacks in progress
    std::mutex m_;
    std::condition_variable cv_;
    uint32_t parked_ = 0; // guarded by m_: callbacks of the threads waiting in close
};

} // namespace zvnet
