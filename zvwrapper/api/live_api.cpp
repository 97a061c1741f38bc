// Live exports: the preview and talk starts, PTZ and the device snapshot.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/preview.h"
#include "sessions/ptz_commands.h"
#include "sessions/talk.h"

using namespace zvwrapper;

namespace {
// The cast is unchecked: handle has to be the address of a wrapper_device that went out through
// the C interface as void *. Callers test for null first, because they follow the result at once.
wrapper_device *as_device(void *handle) {
    return static_cast<wrapper_device *>(handle);
}

// Shared path of the int exports that act on a connection. The null test answers ZV_NULL_DEVICE
// before anything is followed, and connection() is called inside the guard along with the command.
// On success the command's own return code goes back unchanged.
template <class F> int on_device(void *device, F &&command) {
    if (!device)
        return ZV_NULL_DEVICE;
    // A value the JSON library cannot read as the type asked answers like a parse error.
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL,
                        [&] { return command(as_device(device)->connection()); });
}
// The device and the channel forms are one operation: the JSON's "channel" decides.
void *start_talk(void *device, const char *json, zv_status_callback callback, void *user,
                 zv_frame_filter filter) {
    if (!device)
        return nullptr;
    // The result type is spelled out because nullptr alone would deduce std::nullptr_t, which
    // cannot hold the session pointer the lambda returns.
    return export_guard<void *>(nullptr, [&]() -> void * {
        return as_device(device)->start_session<talk>(std::make_tuple(), json, callback, user, filter);
    });
}
} // namespace

extern "C" {

// Passes no frame filter; the forms that take a zv_talk_start_param can carry one in audio_filter.
ZVSDKWRAPPER_API void *zv_start_talk_to_device(void *device, const char *json, zv_status_callback callback,
                                               void *user) {
    return start_talk(device, json, callback, user, nullptr);
}

ZVSDKWRAPPER_API void *zv_start_talk_to_channel(void *device, const char *json, zv_status_callback callback,
                                                void *user) {
    return start_talk(device, json, callback, user, nullptr);
}

// A null param and a null device inside it both give nullptr, the second through the test in
// start_talk.
ZVSDKWRAPPER_API void *zv_start_talk_to_device_v1(const zv_talk_start_param *param) {
    if (!param)
        return nullptr;
    return start_talk(param->device, param->json, param->callback, param->user, param->audio_filter);
}

ZVSDKWRAPPER_API void *zv_start_talk_to_channel_v1(const zv_talk_start_param *param) {
    return zv_start_talk_to_device_v1(param);
}

ZVSDKWRAPPER_API void *zv_start_preview(const zv_preview_start_param *param) {
    // The order of the two tests matters: param->device may be read only once param is known not
    // to be null.
    if (!param || !param->device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        return as_device(param->device)->start_session<preview>(std::make_tuple(), *param);
    });
}

ZVSDKWRAPPER_API int zv_ptz_control(void *device, const char *json) {
    return on_device(device, [&](device_connection &c) { return ptz_control(c, json); });
}

ZVSDKWRAPPER_API int zv_new_ptz_control(void *device, const char *json) {
    return on_device(device, [&](device_connection &c) { return new_ptz_control(c, json); });
}

ZVSDKWRAPPER_API int zv_capture_picture_from_device(void *device, const char *json) {
    return on_device(device, [&](device_connection &c) { return capture_picture_from_device(c, json); });
}

} // extern "C"
