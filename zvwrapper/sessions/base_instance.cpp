#include "sessions/base_instance.h"

#include "api/wrapper_log.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <set>
#include <unordered_set>

namespace zvwrapper {

// The live sessions by address, in stripes so that callbacks of different sessions
// seldom meet on a lock. A lock is held only for a lookup and a count, never across a
// callback or a free.
class session_table {
public:
    static session_table &instance() {
        static session_table *table = new session_table; // outlives every session, even at exit
        return *table;
    }
    std::mutex &lock_of(const void *session) { return stripe_of(session).m; }
    void add(base_instance *s) {
        stripe &st = stripe_of(s);
        std::lock_guard<std::mutex> l(st.m);
        st.live.insert(s);
    }
    // Out of the table; true when the caller frees it now (no callback of it runs).
    bool retire(base_instance *s) {
        stripe &st = stripe_of(s);
        std::lock_guard<std::mutex> l(st.m);
        if (s->retired_)
            return false;
        st.live.erase(s);
        s->retired_ = true;
        return s->passages_ == 0;
    }
    // Out of the table at its destruction, when nothing retired it (a session never started).
    void forget(base_instance *s) {
        stripe &st = stripe_of(s);
        std::lock_guard<std::mutex> l(st.m);
        if (!s->retired_)
            st.live.erase(s);
    }
    base_instance *pin(const void *user) {
        if (!user)
            return nullptr;
        stripe &st = stripe_of(user);
        std::lock_guard<std::mutex> l(st.m);
        auto it = st.live.find(static_cast<const base_instance *>(user));
        if (it == st.live.end())
            return nullptr;
        base_instance *s = const_cast<base_instance *>(*it);
        ++s->passages_;
        return s;
    }
    // True when the caller frees it now: retired, and this was its last callback.
    bool unpin(base_instance *s) {
        std::lock_guard<std::mutex> l(lock_of(s));
        return --s->passages_ == 0 && s->retired_;
    }
    int passages(const base_instance *s) {
        std::lock_guard<std::mutex> l(lock_of(s));
        return s->passages_;
    }

private:
    struct stripe {
        std::mutex m;
        std::unordered_set<const base_instance *> live;
    };
    static constexpr size_t kStripes = 64;
    stripe &stripe_of(const void *p) { return stripes_[(reinterpret_cast<uintptr_t>(p) >> 6) % kStripes]; }
    std::array<stripe, kStripes> stripes_;
};

base_instance::base_instance(wrapper_device *device, int32_t kind, const char *class_name,
                             const char *device_name)
    : device_(device), device_name_(device_name ? device_name : ""), kind_(kind),
      class_name_(class_name ? class_name : "") {
    session_table::instance().add(this);
}

base_instance::~base_instance() {
    session_table::instance().forget(this);
}

void retire_session(base_instance *session) {
    if (session && session_table::instance().retire(session))
        delete session;
}

void session_release::operator()(base_instance *session) const {
    if (!session)
        return;
    try {
        session->stop();
    } catch (...) {
        // the destructor's stop runs again once it is freed
    }
    retire_session(session);
}

session_callback_scope::session_callback_scope(const void *session)
    : session_(session_table::instance().pin(session)) {
    if (session_)
        stack().push_back(session_);
}

session_callback_scope::~session_callback_scope() {
    if (!session_)
        return;
    stack().pop_back();
    // A stop that could not wait for this callback left the session to it.
    if (session_table::instance().unpin(session_))
        delete session_;
}

int session_callback_scope::elsewhere(const base_instance *session) {
    int own = 0;
    for (const base_instance *s : stack())
        own += s == session ? 1 : 0;
    return session_table::instance().passages(session) - own;
}

int base_instance::callbacks_elsewhere() const {
    return session_callback_scope::elsewhere(this);
}

bool wait_refused(const base_instance *session, const char *operation) {
    if (!session || !caller_callback_scope::active() || session->callbacks_elsewhere() <= 0)
        return false;
    wrapper_log("[%s] call <%s> error:refused inside a callback, a callback of the session runs elsewhere\n",
                session->device_name().c_str(), operation);
    return true;
}

std::mutex &member_device_lock() {
    static std::mutex lock;
    return lock;
}

namespace {
// Process-wide, not the device's: the device may be destroyed once its logout released
// the members, while a group still waits here.
std::multiset<const base_instance *> &held_members() {
    static std::multiset<const base_instance *> held;
    return held;
}
std::condition_variable &member_released() {
    static std::condition_variable cv;
    return cv;
}
} // namespace

void hold_member(base_instance *member) {
    held_members().insert(member);
}

void release_member(base_instance *member) {
    auto &held = held_members();
    auto it = held.find(member);
    if (it != held.end())
        held.erase(it);
    member_released().notify_all();
}

bool member_held(const base_instance *member) {
    return held_members().count(member) != 0;
}

void wait_member_released(std::unique_lock<std::mutex> &members, const base_instance *member) {
    member_released().wait(members, [&] { return !member_held(member); });
}

// The defaults answer -1: the session kind does not support the operation.
int base_instance::switch_stream_type(const char *) {
    return -1;
}
int base_instance::seek_by_time(const char *) {
    return -1;
}
int base_instance::set_play_mode(const char *) {
    return -1;
}
int base_instance::seek_by_key_frame_index(uint32_t) {
    return -1;
}
int base_instance::input_local_playback_time(int64_t) {
    return -1;
}
int base_instance::send_human_face_param(const char *, int) {
    return -1;
}
int base_instance::add_session(base_instance *) {
    return -1;
}
int base_instance::del_session(base_instance *) {
    return -1;
}
int base_instance::delete_playback_thumbnails(const char *) {
    return -1;
}
int base_instance::send_record_data(const void *, int) {
    return -1;
}

} // namespace zvwrapper
