// The version-1 record searches: over the media port or the device HTTP API.
#include "ZVNet.h"
#include "api/guard.h"
#include "tasks/record_search.h"

using zvnet::export_guard;
using zvnet::export_guard_void;

extern "C" {

// Handle and parameter go to SearchByMonth unchecked, and an exception comes back as a null search
// handle. The cast on nullptr gives the guard its result type.
ZVNET_API ZVRecordSearchV1Handle *
ZVNetAsyncQueryRecordFileByMonthV1(ZVNetConnection *handle, const ZVNetQueryRecordFileByMonthParam *param) {
    return export_guard("ZVNetAsyncQueryRecordFileByMonthV1", static_cast<ZVRecordSearchV1Handle *>(nullptr),
                        [&] { return zvnet::ZVRecordSearchV1Handle::SearchByMonth(handle, param); });
}

ZVNET_API ZVRecordSearchV1Handle *
ZVNetAsyncQueryRecordFileByDayV1(ZVNetConnection *handle, const ZVNetQueryRecordFileByDayParam *param) {
    return export_guard("ZVNetAsyncQueryRecordFileByDayV1", static_cast<ZVRecordSearchV1Handle *>(nullptr),
                        [&] { return zvnet::ZVRecordSearchV1Handle::SearchByDay(handle, param); });
}

// The search handle is passed by value, so the caller's variable keeps its old value after the
// stop. That differs from ZVNetConnectionStop, which nulls the variable, so callers have to clear
// their own copy.
ZVNET_API void ZVNetAsyncQueryRecordFileStopV1(ZVNetConnection *handle, ZVRecordSearchV1Handle *search) {
    export_guard_void("ZVNetAsyncQueryRecordFileStopV1",
                      [&] { zvnet::ZVRecordSearchV1Handle::Stop(handle, search); });
}

} // extern "C"
