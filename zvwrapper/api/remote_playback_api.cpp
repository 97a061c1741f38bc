// Remote playback of a device's recordings and the synchronised group of playbacks.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/remote_playback.h"
#include "sessions/sync_playback.h"

#include <memory>

using namespace zvwrapper;

extern "C" {

ZVSDKWRAPPER_API void *zv_start_remote_playback(const zv_remote_playback_start_param *param) {
    if (!param || !param->device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        return static_cast<wrapper_device *>(param->device)
            ->start_session<remote_playback>(std::make_tuple(), *param);
    });
}

ZVSDKWRAPPER_API void *zv_start_sync_playback(const zv_sync_playback_start_param *param) {
    return export_guard<void *>(nullptr, [&]() -> void * {
        // A failed start leaves the members it accepted to the group, which frees them.
        started_session<sync_playback> session(new sync_playback());
        return session->start(param) == ZV_OK ? session.release() : nullptr;
    });
}

} // extern "C"
