// The generic session exports: both stop groups, the playback stop, the decoded-frame
// hand-over and the operations every session kind answers with its own or the default.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"
#include "sessions/base_instance.h"

using namespace zvwrapper;

namespace {

base_instance *as_session(void *handle) {
    return static_cast<base_instance *>(handle);
}

// From inside the session's own callback (or a member's, for a group) a stop cannot wait
// for it; from inside any other callback it does not wait for one of the session's that
// runs on another thread: refused.
bool stop_refused(const base_instance *s) {
    if (session_callback_scope::inside(s)) {
        wrapper_log("[:] call <%s stop> error:refused inside its own callback\n", s->class_name().c_str());
        return true;
    }
    return wait_refused(s, (s->class_name() + " stop").c_str());
}

// Sessions of a device leave through the device's stop path, whatever their kind.
int stop_device_session(void *handle) {
    base_instance *s = as_session(handle);
    // Read once: a logout may detach the session between two reads.
    wrapper_device *device = s ? s->device() : nullptr;
    if (!device)
        return ZV_NULL_SESSION;
    if (stop_refused(s))
        return ZV_FAIL;
    return export_guard(0, [&] { return device->remove_session(s); });
}

// Sessions without a device are stopped and freed here; the stop's answer is passed on.
int stop_free_session(void *handle) {
    base_instance *s = as_session(handle);
    if (!s)
        return ZV_NULL_SESSION;
    if (stop_refused(s))
        return ZV_FAIL;
    return export_guard(ZV_FAIL, [&] {
        const int rc = s->stop();
        retire_session(s);
        return rc;
    });
}

template <class F> int on_session(void *handle, F &&op) {
    base_instance *s = as_session(handle);
    if (!s)
        return ZV_NULL_SESSION;
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return op(s); });
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API int zv_stop_preview(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_talk(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_search_record(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_download(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_playback_thumbnails(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_upgrade(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_human_face_alarm_report(void *session) {
    return stop_device_session(session);
}
ZVSDKWRAPPER_API int zv_stop_human_face_param(void *session) {
    return stop_device_session(session);
}

ZVSDKWRAPPER_API int zv_stop_convert_file(void *session) {
    return stop_free_session(session);
}
ZVSDKWRAPPER_API int zv_stop_local_playback_thumbnails(void *session) {
    return stop_free_session(session);
}
ZVSDKWRAPPER_API int zv_stop_p2p_tunnel(void *session) {
    return stop_free_session(session);
}
ZVSDKWRAPPER_API int zv_stop_http_client(void *session) {
    return stop_free_session(session);
}

ZVSDKWRAPPER_API int zv_stop_playback(void *session) {
    base_instance *s = as_session(session);
    if (!s)
        return ZV_NULL_SESSION;
    if (s->device())
        return stop_device_session(session);
    if (s->group_owned())
        return ZV_NULL_SESSION; // its synchronised group owns it
    return stop_free_session(session);
}

ZVSDKWRAPPER_API void *zv_get_decoded_frame(void *session, bool *valid) {
    bool ignored = true;
    bool &ok = valid ? *valid : ignored;
    ok = true;
    base_instance *s = as_session(session);
    // Read once: a logout may detach a group's member between two reads.
    wrapper_device *device = s ? s->device() : nullptr;
    if (!s || (device && !device->has_session(s))) {
        ok = false;
        return nullptr;
    }
    return export_guard<void *>(nullptr, [&] { return s->get_decoded_frame(); });
}

ZVSDKWRAPPER_API int zv_switch_stream_type(void *session, const char *json) {
    return on_session(session, [&](base_instance *s) { return s->switch_stream_type(json); });
}

ZVSDKWRAPPER_API int zv_seek_by_time(void *session, const char *date_time) {
    return on_session(session, [&](base_instance *s) { return s->seek_by_time(date_time); });
}

ZVSDKWRAPPER_API int zv_set_play_mode(void *session, const char *json) {
    return on_session(session, [&](base_instance *s) { return s->set_play_mode(json); });
}

ZVSDKWRAPPER_API int zv_seek_by_key_frame_index(void *session, uint32_t index) {
    return on_session(session, [&](base_instance *s) { return s->seek_by_key_frame_index(index); });
}

ZVSDKWRAPPER_API int zv_input_local_playback_time(void *session, int64_t milliseconds) {
    return on_session(session, [&](base_instance *s) { return s->input_local_playback_time(milliseconds); });
}

ZVSDKWRAPPER_API int zv_send_human_face_param(void *session, const char *json, int length) {
    return on_session(session, [&](base_instance *s) { return s->send_human_face_param(json, length); });
}

ZVSDKWRAPPER_API int zv_sync_playback_add_session(void *sync_session, void *playback_session) {
    if (!sync_session || !playback_session)
        return ZV_FAIL;
    return on_session(sync_session,
                      [&](base_instance *s) { return s->add_session(as_session(playback_session)); });
}

ZVSDKWRAPPER_API int zv_sync_playback_del_session(void *sync_session, void *playback_session) {
    if (!sync_session || !playback_session)
        return ZV_FAIL;
    return on_session(sync_session,
                      [&](base_instance *s) { return s->del_session(as_session(playback_session)); });
}

ZVSDKWRAPPER_API int zv_delete_playback_thumbnails(void *session, const char *json) {
    base_instance *s = as_session(session);
    if (!s || !s->device())
        return ZV_NULL_SESSION;
    return on_session(session, [&](base_instance *t) { return t->delete_playback_thumbnails(json); });
}

ZVSDKWRAPPER_API int zv_request_more_frame(void *session) {
    return on_session(session, [](base_instance *s) { return s->request_more_frame(); });
}

ZVSDKWRAPPER_API int zv_talk_send_record_data(const zv_talk_data_param *param) {
    if (!param || !param->session)
        return ZV_NULL_SESSION;
    return on_session(param->session,
                      [&](base_instance *s) { return s->send_record_data(param->data, param->length); });
}

} // extern "C"
