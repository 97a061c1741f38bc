#pragma once
// What the library-wide teardown looks at: whether this thread is inside a callback to
// the caller, and whether anything still runs on ZVNet or ZVPlay.
#include <atomic>

namespace zvwrapper {

// Marks this thread as inside a callback to the caller while one runs, whatever its kind
// (a session's, a device's, a search's, the log's).
class caller_callback_scope {
public:
    caller_callback_scope() { ++depth(); }
    ~caller_callback_scope() { --depth(); }
    caller_callback_scope(const caller_callback_scope &) = delete;
    caller_callback_scope &operator=(const caller_callback_scope &) = delete;
    static bool active() { return depth() > 0; }

private:
    static int &depth() {
        thread_local int d = 0;
        return d;
    }
};

// One of what holds ZVNet's or ZVPlay's resources until its own stop: a session, a
// logged-in connection, a LAN search. The libraries are not released under them.
class library_user {
public:
    library_user() { count().fetch_add(1, std::memory_order_relaxed); }
    ~library_user() { count().fetch_sub(1, std::memory_order_relaxed); }
    library_user(const library_user &) = delete;
    library_user &operator=(const library_user &) = delete;
    static int live() { return count().load(std::memory_order_relaxed); }

private:
    static std::atomic<int> &count() {
        static std::atomic<int> n{0};
        return n;
    }
};

} // namespace zvwrapper
