#include "sessions/base_instance.h"

#include "api/wrapper_log.h"

#include <condition_variable>
#include <set>

namespace zvwrapper {

base_instance::base_instance(wrapper_device *device, int32_t kind, const char *class_name, const char *device_name)
    : device_(device), device_name_(device_name ? device_name : ""), kind_(kind),
      class_name_(class_name ? class_name : "") {}

base_instance::~base_instance() = default;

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

void hold_member(base_instance *member) { held_members().insert(member); }

void release_member(base_instance *member) {
    auto &held = held_members();
    auto it = held.find(member);
    if (it != held.end())
        held.erase(it);
    member_released().notify_all();
}

bool member_held(const base_instance *member) { return held_members().count(member) != 0; }

void wait_member_released(std::unique_lock<std::mutex> &members, const base_instance *member) {
    member_released().wait(members, [&] { return !member_held(member); });
}

// The defaults answer -1: the session kind does not support the operation.
int base_instance::switch_stream_type(const char *) { return -1; }
int base_instance::seek_by_time(const char *) { return -1; }
int base_instance::set_play_mode(const char *) { return -1; }
int base_instance::seek_by_key_frame_index(uint32_t) { return -1; }
int base_instance::input_local_playback_time(int64_t) { return -1; }
int base_instance::send_human_face_param(const char *, int) { return -1; }
int base_instance::add_session(base_instance *) { return -1; }
int base_instance::del_session(base_instance *) { return -1; }
int base_instance::delete_playback_thumbnails(const char *) { return -1; }
int base_instance::send_record_data(const void *, int) { return -1; }

bool device_call_refused(const wrapper_device *device, const char *operation) {
    if (!session_callback_scope::inside_device(device))
        return false;
    wrapper_log("[:] call <%s> error:refused inside a callback of its session\n", operation);
    return true;
}

} // namespace zvwrapper
