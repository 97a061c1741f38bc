// LAN device search and the modify command.
#include "ZVNet.h"

#include "api/guard.h"
#include "search/modify.h"
#include "search/search_device.h"
#include "search/search_old.h"

using namespace zvnet;

extern "C" {

// Null is turned away before the guard, because the lambda dereferences param to hand the search
// code a reference; a null record does nothing.
ZVNET_API void ZVNetSearchDev(const ZVNetSearchDevParam *param) {
    if (!param)
        return;
    export_guard_void("ZVNetSearchDev", [&] { search::search_dev(*param); });
}

ZVNET_API void ZVNetSearchDevPoint2Point(const ZVNetSearchDevPoint2PointParam *param) {
    if (!param)
        return;
    export_guard_void("ZVNetSearchDevPoint2Point", [&] { search::search_dev_point_to_point(*param); });
}

ZVNET_API ZVNetSearchDevice *ZVNetStartSearchDevice(const ZVNetStartSearchDeviceParam *param) {
    if (!param)
        return nullptr;
    return export_guard("ZVNetStartSearchDevice", static_cast<ZVNetSearchDevice *>(nullptr),
                        [&] { return search::start_search_device(*param); });
}

// Takes the address of the caller's pointer and, unlike its neighbours, passes it on with no null
// check, so stop_search_device has to deal with a null handle itself.
ZVNET_API void ZVNetStopSearchDevice(ZVNetSearchDevice **handle) {
    export_guard_void("ZVNetStopSearchDevice", [&] { search::stop_search_device(handle); });
}

// A null record answers 0, the same value the guard call is given, so a caller can't tell the two
// cases apart.
ZVNET_API int ZVNetSetNewDevInfoEx(const ZVNetNewDevInfoEx *info) {
    if (!info)
        return 0;
    return export_guard("ZVNetSetNewDevInfoEx", 0, [&] { return search::set_new_dev_info_ex(*info); });
}

ZVNET_API int ZVNetSetNewDevInfo(const ZVNetNewDevInfo *info) {
    if (!info)
        return 0;
    return export_guard("ZVNetSetNewDevInfo", 0, [&] { return search::set_new_dev_info(*info); });
}

} // extern "C"
