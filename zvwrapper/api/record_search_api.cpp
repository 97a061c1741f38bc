// The record searches by month and by day of a logged-in device.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "device/wrapper_device.h"
#include "sessions/search_record.h"

using namespace zvwrapper;

extern "C" {

// The caller's callback fills the first of two callback slots and the second stays null; the day
// search below does the reverse. The position is what tells the two searches apart, so swapping
// the arguments would still compile.
ZVSDKWRAPPER_API void *zv_search_record_by_month(void *device, const char *json, zv_search_callback callback,
                                                 void *user) {
    if (!device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        auto *d = static_cast<wrapper_device *>(device);
        // The tuple holds only references, so it must be used up within this one expression and
        // never stored.
        return d->start_session<search_record>(std::forward_as_tuple(d->connection(), d->records()), json,
                                               callback, nullptr, user, false);
    });
}

ZVSDKWRAPPER_API void *zv_search_record_by_day(void *device, const char *json, zv_search_callback callback,
                                               void *user) {
    if (!device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        auto *d = static_cast<wrapper_device *>(device);
        // Here the last argument follows what the device supports, where the month search passes a
        // fixed false.
        return d->start_session<search_record>(std::forward_as_tuple(d->connection(), d->records()), json,
                                               nullptr, callback, user, d->supports_new_record_detail());
    });
}

} // extern "C"
