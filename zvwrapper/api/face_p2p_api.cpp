// Abilities and rights, the face report and face parameter starts, and the P2P exports.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/human_face.h"
#include "sessions/p2p_tunnel.h"

#include <memory>

using namespace zvwrapper;

namespace {

wrapper_device *as_device(void *handle) {
    return static_cast<wrapper_device *>(handle);
}

// Starts a session of type S on the device named in the param. A null param, a null device and an
// exception during the start all give null, so the caller cannot tell them apart.
template <class S> void *start_face_session(const zv_human_face_start_param *param) {
    if (!param || !param->device)
        return nullptr;
    wrapper_device *device = as_device(param->device);
    return export_guard<void *>(nullptr, [&]() -> void * {
        return device->start_session<S>(std::forward_as_tuple(device->connection()), *param);
    });
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API int zv_has_ability(void *device, const char *json) {
    if (!device)
        return 0;
    // An exception answers 0, just as a null device does.
    return export_guard(0, [&] { return as_device(device)->has_ability(json); });
}

ZVSDKWRAPPER_API int zv_has_authority(void *device, const char *json) {
    if (!device)
        return 0;
    return export_guard(0, [&] { return as_device(device)->has_authority(json); });
}

// With a null param or device the kind check is skipped, and start_face_session then gives the
// null answer. The check reads the device, so both pointers must be tested before it.
ZVSDKWRAPPER_API void *zv_start_human_face_alarm_report(const zv_human_face_start_param *param) {
    // One face report session per device.
    if (param && param->device && as_device(param->device)->has_session_of_kind(kind_human_face_alarm_report))
        return nullptr;
    return start_face_session<human_face_alarm_report>(param);
}

ZVSDKWRAPPER_API void *zv_start_human_face_param(const zv_human_face_start_param *param) {
    return start_face_session<human_face_remote_param>(param);
}

ZVSDKWRAPPER_API void *zv_start_p2p_tunnel(const char *json, zv_status_callback callback, void *user) {
    return export_guard<void *>(nullptr, [&]() -> void * {
        // The unique_ptr owns the tunnel until start has answered 0. On any other answer, or if
        // start throws, the object is destroyed here. After release() the caller holds the only
        // pointer to it.
        auto session = std::make_unique<p2p_tunnel>();
        if (session->start(json, callback, user) != 0)
            return nullptr;
        return session.release();
    });
}

ZVSDKWRAPPER_API int zv_check_p2p_status(const char *json, zv_status_callback callback, void *user) {
    // A wrong JSON type and other exceptions get different codes. Codes returned by
    // check_p2p_status itself pass through unchanged.
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return check_p2p_status(json, callback, user); });
}

ZVSDKWRAPPER_API int zv_init_p2p_resource_manual(const char *json) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return init_p2p_resource(json); });
}

} // extern "C"
