#pragma once
// The base of every session: its device, the running flag its callbacks test, the
// session lock, the play instance, and the virtual operations the generic exports reach.
#include "ZVPlay.h"
#include "api/callback_scope.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvwrapper {

class wrapper_device;
class base_instance;

// Held while a group member uses its device pointer (to leave the device's map or to start
// its network side) and while a logout detaches the members: the device cannot go in
// between. Taken before any device's session-map lock, and never held while anything
// waits for a callback.
std::mutex &member_device_lock();
// A logout or a stop through the device ends a member's part outside the locks (its
// callbacks may call an export of the device meanwhile); while it is held so, its group
// waits before it frees it and it starts no network side. Hold and release under the
// member lock; a release wakes the waiters.
void hold_member(base_instance *member);
void release_member(base_instance *member);
bool member_held(const base_instance *member);
void wait_member_released(std::unique_lock<std::mutex> &members, const base_instance *member);

enum session_kind : int32_t {
    kind_convert_file_type = 0,
    kind_download_record = 1,
    kind_human_face_alarm_report = 2,
    kind_human_face_remote_param = 3,
    kind_local_playback = 4,
    kind_local_playback_thumbnails = 5,
    kind_preview = 6,
    kind_remote_playback = 7,
    kind_remote_playback_thumbnails = 8,
    kind_search_record = 9,
    kind_talk = 10,
    kind_upgrade = 11,
    kind_sync_playback = 12,
    kind_p2p_tunnel = 13,
    kind_http_client = 14,
    kind_import_export_param = 15,
};

// Frees a session once nothing of it runs: at once, or when the last of its callbacks
// still in progress on another thread returns (a stop on a thread the libraries do not
// wait from, ZVNet's I/O thread, comes back while one still runs). From here on no
// callback reaches it, so none runs after its stop returned. Every free of a session that
// was started goes through it.
void retire_session(base_instance *session);

// Owns a session while its start runs: a failed start stops and retires it.
struct session_release {
    void operator()(base_instance *session) const;
};
template <class S> using started_session = std::unique_ptr<S, session_release>;

class base_instance {
public:
    base_instance(wrapper_device *device, int32_t kind, const char *class_name, const char *device_name);
    // Each class's destructor runs its stop first (a no-op after a stop).
    virtual ~base_instance();
    base_instance(const base_instance &) = delete;
    base_instance &operator=(const base_instance &) = delete;

    // Clears the running flag first, stops the class's tasks and play instance, clears
    // the caller's callbacks; safe on a session never started, half started or stopped.
    virtual int stop() = 0;
    virtual void *get_decoded_frame() { return nullptr; }
    virtual int switch_stream_type(const char *json);
    virtual int seek_by_time(const char *date_time);
    virtual int set_play_mode(const char *json);
    virtual int seek_by_key_frame_index(uint32_t index);
    virtual int input_local_playback_time(int64_t milliseconds);
    virtual int send_human_face_param(const char *json, int length);
    virtual int start_sync_member() { return -1; }
    virtual int stop_sync_member() { return -1; }
    virtual bool is_sync_member() { return false; }
    virtual void leave_sync_group() {}
    virtual int add_session(base_instance *session);
    virtual int del_session(base_instance *session);
    virtual int mark_device_gone() { return -1; }
    virtual int delete_playback_thumbnails(const char *json);
    virtual int request_more_frame() { return -1; }
    virtual int send_record_data(const void *data, int length);
    // The session's callbacks in progress on threads other than the caller's (for a group,
    // its members' too): what its stop would wait for.
    virtual int callbacks_elsewhere() const;

    // Null for a session without a device, and for a group's member once its device logged
    // out: the member outlives the device, which may be destroyed under it.
    wrapper_device *device() const { return device_.load(std::memory_order_acquire); }
    void detach_device() { device_.store(nullptr, std::memory_order_release); }
    // Set when a synchronised group accepted the session: from then on the group frees it.
    bool group_owned() const { return group() != nullptr; }
    const base_instance *group() const { return group_.load(std::memory_order_acquire); }
    void set_group(const base_instance *group) { group_.store(group, std::memory_order_release); }
    int32_t kind() const { return kind_; }
    const std::string &class_name() const { return class_name_; }
    const std::string &device_name() const { return device_name_; }
    bool running() const { return running_.load(std::memory_order_acquire); }
    ZVPlayHandle play_handle() const { return play_.load(std::memory_order_acquire); }

protected:
    // Sessions without a device name themselves after what they reach (a P2P tunnel).
    void set_device_name(const std::string &name) { device_name_ = name; }
    // Frame paths read the flag without a lock while a stop clears it.
    std::atomic<bool> running_{false};
    std::mutex lock_;
    // A group member's player goes on a player thread (message 33) while exports read it.
    std::atomic<ZVPlayHandle> play_{nullptr};

private:
    friend class session_table;
    // Under the table's lock of the session: its callbacks in progress, and whether it is
    // out of the table and freed by the last of them.
    int passages_ = 0;
    bool retired_ = false;
    std::atomic<wrapper_device *> device_;
    std::atomic<const base_instance *> group_{nullptr};
    library_user in_use_;
    std::string device_name_;
    int32_t kind_;
    std::string class_name_;
};

// Every callback of a session comes in through one of these, first thing, with the user
// value the libraries handed back. It finds the session in the table of live sessions
// and holds it there until the callback returns, so a stop that could not wait for it
// (see retire_session) leaves it to this callback to free it; a session no longer in the
// table (a call of the libraries already under way when its stop returned) is not
// reached at all: as<S>() answers null. Meanwhile the thread counts as inside a callback
// of the session: its stop, its group's, or its device's logout or destroy, would wait
// for the very thread it runs on (or free the session under it), so those are refused
// there.
class session_callback_scope {
public:
    explicit session_callback_scope(const void *session);
    ~session_callback_scope();
    session_callback_scope(const session_callback_scope &) = delete;
    session_callback_scope &operator=(const session_callback_scope &) = delete;
    // The session the callback may use, or null: not live, or of another class.
    template <class S> S *as() const { return dynamic_cast<S *>(session_); }
    // Inside a callback of the session, or of a member of it when it is a group.
    static bool inside(const base_instance *session) {
        for (const base_instance *s : stack())
            if (s == session || (s && s->group() == session))
                return true;
        return false;
    }
    static bool inside_device(const wrapper_device *device) {
        for (const base_instance *s : stack())
            if (device && s && s->device() == device)
                return true;
        return false;
    }
    // Callbacks of the session in progress on threads other than this one.
    static int elsewhere(const base_instance *session);

private:
    static std::vector<const base_instance *> &stack() {
        thread_local std::vector<const base_instance *> sessions;
        return sessions;
    }
    base_instance *session_ = nullptr;
    caller_callback_scope any_;
};

// A call that waits for the callbacks of a session (its stop, a restart of its network
// side, a logout that stops it), made inside any callback of the library while one of
// the session's callbacks runs on another thread: that callback may be waiting for this
// one (two sessions whose callbacks stop each other), so the call is refused, with a log
// line, instead of waited for. True when refused.
bool wait_refused(const base_instance *session, const char *operation);

// A device's logout, destroy or login (which logs out first) from inside a callback of
// one of its sessions would free that session under it, and inside any callback it would
// wait for one of its sessions' callbacks running on another thread (see wait_refused);
// a destroy inside one of the device's own callbacks would free the device under them:
// true, with a log line, there.
bool device_call_refused(wrapper_device *device, const char *operation, bool frees_device = false);

} // namespace zvwrapper
