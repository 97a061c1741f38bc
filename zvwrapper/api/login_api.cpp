// Login exports: login and logout of the connection, its reset, the login response and
// device numbers, and the asynchronous JSON parameter requests.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/base_instance.h"

#include <cstring>

using namespace zvwrapper;

namespace {
// The unnamed namespace gives this source file its own copy, so it does not clash at link time
// with the function of the same name in the live exports.
wrapper_device *as_device(void *handle) {
    return static_cast<wrapper_device *>(handle);
}
} // namespace

extern "C" {

ZVSDKWRAPPER_API int zv_device_login(void *device, const char *json, zv_status_callback status_cb,
                                     zv_alarm_callback alarm_cb, void *user) {
    // Has to come before device_call_refused, which is handed the cast pointer. A null device
    // therefore answers ZV_NULL_DEVICE and not ZV_FAIL.
    if (!device)
        return ZV_NULL_DEVICE;
    if (device_call_refused(as_device(device), "zv_device_login"))
        return ZV_FAIL;
    zv_login_param block;
    // Zeroing first gives any field not assigned below a defined value instead of stack contents.
    // The block lives on this stack frame, so its address is valid only until the call returns.
    std::memset(&block, 0, sizeof block);
    block.device = device;
    block.json = json;
    block.status_cb = status_cb;
    block.alarm_cb = alarm_cb;
    block.user = user;
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return as_device(device)->login(block); });
}

// The caller's block goes to login as it stands, so fields that zv_device_login would leave at
// zero can be set here.
ZVSDKWRAPPER_API int zv_device_login_ex(const zv_login_param *param) {
    if (!param || !param->device)
        return ZV_NULL_DEVICE;
    if (device_call_refused(as_device(param->device), "zv_device_login_ex"))
        return ZV_FAIL;
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL,
                        [&] { return as_device(param->device)->login(*param); });
}

ZVSDKWRAPPER_API int zv_reset_connection(void *device) {
    if (!device)
        return ZV_NULL_DEVICE;
    // The guard's fallback is ZV_OK as well, so a null device is the one case that gets a
    // different answer.
    return export_guard(ZV_OK, [&] {
        as_device(device)->connection().reset();
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_get_login_rsp(void *device, char *buf, int len) {
    if (!device)
        return ZV_NULL_DEVICE;
    // Nothing is written through a null buffer or into no room.
    if (!buf || len <= 0)
        return ZV_BUFFER_TOO_SMALL;
    return export_guard(ZV_FAIL, [&] {
        // The local string makes the size test and the copy below work on the same text.
        const std::string text = as_device(device)->connection().login_response_json();
        // len has to leave room for the terminating zero: a text of 10 characters is refused with
        // len 10 and accepted with len 11. A refusal leaves the buffer as it was.
        if (text.size() >= size_t(len))
            return ZV_BUFFER_TOO_SMALL;
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return ZV_OK;
    });
}

// A missing device answers -1 here and in the two channel counts, not ZV_NULL_DEVICE.
ZVSDKWRAPPER_API int zv_get_device_type(void *device) {
    return device ? int(as_device(device)->connection().device_type()) : -1;
}

ZVSDKWRAPPER_API int zv_get_channel_number(void *device) {
    return device ? as_device(device)->connection().channel_count() : -1;
}

ZVSDKWRAPPER_API int zv_get_analogy_channel_number(void *device) {
    return device ? as_device(device)->connection().analogue_channel_count() : -1;
}

// Query and set share start_async_json and differ in the last argument, false here and true for
// the set. A null device or a failure caught by the guard answers 0.
ZVSDKWRAPPER_API int zv_start_async_query_json(void *device, const zv_async_json_param *param) {
    if (!device)
        return 0;
    return export_guard(0, [&] { return as_device(device)->connection().start_async_json(param, false); });
}

ZVSDKWRAPPER_API int zv_start_async_set_json(void *device, const zv_async_json_param *param) {
    if (!device)
        return 0;
    return export_guard(0, [&] { return as_device(device)->connection().start_async_json(param, true); });
}

ZVSDKWRAPPER_API int zv_stop_async_json(void *device, int request_id) {
    // 0 is what the two start exports answer on failure, so handing such a result straight to this
    // call ends here and does not reach the connection.
    if (!device || request_id == 0)
        return ZV_NULL_SESSION;
    return export_guard(ZV_FAIL, [&] { return as_device(device)->connection().stop_async_json(request_id); });
}

} // extern "C"
