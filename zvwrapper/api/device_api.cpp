// Device exports: the object's life, its logout, remote tests, simple commands and the
// message callback.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"

#include <cstring>
#include <new>

using namespace zvwrapper;

namespace {
// The cast back from void * holds only for a pointer that zv_create_device handed out, because a
// static_cast checks nothing at run time. Null stays null.
wrapper_device *as_device(void *handle) {
    return static_cast<wrapper_device *>(handle);
}
} // namespace

extern "C" {

ZVSDKWRAPPER_API void *zv_create_device(void) {
    return export_guard<void *>(nullptr, [] { return static_cast<void *>(new wrapper_device()); });
}

ZVSDKWRAPPER_API int zv_destroy_device(void *device) {
    // The check runs before anything is freed. A refusal returns ZV_FAIL with the object not
    // deleted, so the caller still owns the handle and has to destroy it later.
    if (device_call_refused(as_device(device), "zv_destroy_device", true))
        return ZV_FAIL;
    return export_guard(0, [&] {
        delete as_device(device);
        return 0;
    });
}

ZVSDKWRAPPER_API int zv_device_logout(void *device) {
    if (!device)
        return ZV_NULL_DEVICE;
    if (device_call_refused(as_device(device), "zv_device_logout"))
        return ZV_FAIL;
    return export_guard(0, [&] { return as_device(device)->logout(); });
}

ZVSDKWRAPPER_API int zv_remote_test(void *device, int kind, const char *json, zv_report_callback callback,
                                    void *user) {
    if (!device)
        return ZV_NULL_DEVICE;
    // Two failure codes: a JSON value of the wrong type answers ZV_PARSE_JSON_ERROR like an
    // unreadable text does, and any other exception answers ZV_FAIL.
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] {
        Json::Value request;
        if (!parse_json_text(json, request))
            return ZV_PARSE_JSON_ERROR; // the earlier callback stays
        return as_device(device)->remote_test(kind, request, callback, user);
    });
}

ZVSDKWRAPPER_API int zv_send_simple_command(void *device, const zv_simple_command_param *param) {
    if (!device)
        return ZV_NULL_DEVICE;
    return export_guard(ZV_OK, [&] {
        ZVNetConnection *net = as_device(device)->net_handle();
        // Without a connection or a param nothing is sent, yet the answer is still ZV_OK, so ZV_OK
        // does not prove that a command went out.
        if (net && param) {
            // A fresh record: bytes 20-23 of the caller's block are not read.
            unsigned char record[24] = {};
            // Record layout: command in bytes 0-3, sub_code in 4-7, value in 8-15 and value2 in
            // 16-19. Bytes 20-23 keep the zeros of the initialiser.
            std::memcpy(record, &param->command, 4);
            std::memcpy(record + 4, &param->sub_code, 4);
            std::memcpy(record + 8, &param->value, 8);
            std::memcpy(record + 16, &param->value2, 4);
            calls().ZVNetSimpleCmd(net, record);
        }
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_cms_register_callback(void *device, const zv_cms_callback_param *param) {
    if (!device)
        return ZV_NULL_SESSION;
    // A null param passes null for both callback and user, which replaces the pair instead of
    // leaving half of it.
    as_device(device)->set_message_callback(param ? param->callback : nullptr, param ? param->user : nullptr);
    return ZV_OK;
}

} // extern "C"
