// The playback thumbnail starts, the firmware upgrade, the HTTP client and the
// configuration import and export.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/http_client.h"
#include "sessions/playback_thumbnails.h"
#include "sessions/upgrade.h"

#include <memory>
#include <new>

using namespace zvwrapper;

namespace {

// Shared by both thumbnail exports, which differ only in by_index. The session belongs to the
// device, so the caller ends it with zv_stop_playback_thumbnails, which goes through the device's
// stop path.
void *start_thumbnails(void *device, const char *json, zv_search_callback callback, void *user,
                       bool by_index) {
    if (!device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        auto *d = static_cast<wrapper_device *>(device);
        return d->start_session<remote_playback_thumbnails>(
            std::forward_as_tuple(d->connection(), d->records()), json, callback, user, by_index);
    });
}

// A session that lives only for its export; null when there is no memory for it.
template <class S> std::unique_ptr<S> made_for_call(wrapper_device *d) {
    // Only a lack of memory becomes null here; any other exception from the constructor travels on
    // to the export's guard. The unique_ptr destroys the session when the export returns, so
    // nothing may keep a pointer to it after start.
    try {
        return std::unique_ptr<S>(new S(d, d->connection()));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API void *zv_start_playback_thumbnails(void *device, const char *json,
                                                    zv_search_callback callback, void *user) {
    return start_thumbnails(device, json, callback, user, false);
}

ZVSDKWRAPPER_API void *zv_start_playback_thumbnails_index(void *device, const char *json,
                                                          zv_search_callback callback, void *user) {
    return start_thumbnails(device, json, callback, user, true);
}

// The returned session is tied to the device and is ended through zv_stop_upgrade, not deleted by
// the caller.
ZVSDKWRAPPER_API void *zv_start_upgrade(void *device, const char *json, zv_upgrade_callback callback,
                                        void *user) {
    if (!device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        auto *d = static_cast<wrapper_device *>(device);
        return d->start_session<upgrade>(std::forward_as_tuple(d->connection()), json, callback, user);
    });
}

ZVSDKWRAPPER_API void *zv_start_http_client(const zv_http_client_start_param *param) {
    if (!param)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        // The session has no device, so this owner disposes of it if start fails or throws. After
        // release the caller holds it and must end it with zv_stop_http_client.
        started_session<zv_wrapper_http_client> s(new zv_wrapper_http_client());
        if (s->start(param->json, param->callback, param->user) != 0)
            return nullptr;
        return s.release();
    });
}

ZVSDKWRAPPER_API int zv_remote_import(const zv_remote_import_param *param) {
    if (!param || !param->device)
        return ZV_NULL_DEVICE;
    return export_guard(ZV_FAIL, [&] {
        auto *d = static_cast<wrapper_device *>(param->device);
        auto s = made_for_call<import_param>(d);
        // ZV_NULL_SESSION means here that there was no memory for the session; a missing device
        // has already been answered with ZV_NULL_DEVICE.
        if (!s)
            return ZV_NULL_SESSION;
        return s->start(param->data, param->length);
    });
}

// A null param or device counts as success here, while zv_remote_import answers ZV_NULL_DEVICE for
// the same input. Callers that treat both alike must check the device themselves.
ZVSDKWRAPPER_API int zv_remote_export(const zv_remote_export_param *param) {
    if (!param || !param->device)
        return ZV_OK; // nothing to do
    return export_guard(ZV_FAIL, [&] {
        auto *d = static_cast<wrapper_device *>(param->device);
        auto s = made_for_call<export_param>(d);
        if (!s)
            return ZV_NULL_SESSION;
        // The session is destroyed as soon as this returns, so the answer of start is the only
        // result that outlives the call.
        return s->start(param->callback, param->user);
    });
}

} // extern "C"
