#pragma once
// The process-wide instance of one tunnel class: made on first use under the class's
// own lock, initialised once (a failed Init lasts for the process), destroyed at exit.
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace zvnet {

template <class T> class p2p_instance {
public:
    static T *get(bool init) {
        T *t = ptr().load(std::memory_order_acquire);
        if (t)
            return t;
        std::lock_guard<std::mutex> lock(guard());
        t = ptr().load(std::memory_order_relaxed);
        if (t)
            return t;
        t = new T;
        if (init)
            t->Init(nullptr);
        ptr().store(t, std::memory_order_release);
        std::atexit(&destroy);
        return t;
    }

private:
    static std::atomic<T *> &ptr() {
        static std::atomic<T *> p{nullptr};
        return p;
    }
    static std::mutex &guard() {
        static std::mutex m;
        return m;
    }
    static void destroy() { delete ptr().exchange(nullptr); }
};

} // namespace zvnet
