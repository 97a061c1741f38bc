#include "sessions/base_instance.h"

#include "api/wrapper_log.h"

namespace zvwrapper {

base_instance::base_instance(wrapper_device *device, int32_t kind, const char *class_name, const char *device_name)
    : device_(device), device_name_(device_name ? device_name : ""), kind_(kind),
      class_name_(class_name ? class_name : "") {}

base_instance::~base_instance() = default;

std::mutex &member_device_lock() {
    static std::mutex lock;
    return lock;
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
