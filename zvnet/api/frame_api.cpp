// Library start and stop, last error and the start-up settings exports.
#include "ZVNet.h"

#include "api/guard.h"
#include "base/frame.h"
#include "base/ini_file.h"
#include "base/last_error.h"

using namespace zvnet;

extern "C" {

// The path is worked out inside the guarded body, so an exception there also ends as 0, the same
// as one from frame_init.
ZVNET_API int ZVNetInit(void) {
    return export_guard("ZVNetInit", 0, [] { return frame_init(default_ini_path()); });
}

// An exception is reported as -1 here, unlike in ZVNetInit, where it gives 0.
ZVNET_API int ZVNetRelease(void) {
    return export_guard("ZVNetRelease", -1, [] { return frame_release(); });
}

// Reads the value directly, without the guard the other exports here use.
ZVNET_API unsigned int ZVNetGetLastError(void) {
    return zvnet_last_error();
}

ZVNET_API void ZVNetInitLog(const ZVNetLogConfig *config) {
    export_guard_void("ZVNetInitLog", [&] { frame_init_log(config); });
}

ZVNET_API int ZVNetInitP2P(int p2p_type) {
    return export_guard("ZVNetInitP2P", -1, [&] { return frame_init_p2p(p2p_type); });
}

ZVNET_API void ZVNetInitP2PServerInfo(const ZVNetP2PServerInfo *info) {
    export_guard_void("ZVNetInitP2PServerInfo", [&] { frame_init_p2p_server_info(info); });
}

ZVNET_API int ZVNetEnableTutkManyConnection(int enable) {
    return export_guard("ZVNetEnableTutkManyConnection", 0,
                        [&] { return frame_enable_tutk_many_connection(enable); });
}

// Both pointers are passed on unchecked, so handling a null query or result is up to
// frame_check_p2p_online.
ZVNET_API int ZVNetCheckP2POnlineStatus(const ZVNetP2POnlineQuery *query, ZVNetP2POnlineResult *result) {
    return export_guard("ZVNetCheckP2POnlineStatus", -1,
                        [&] { return frame_check_p2p_online(query, result); });
}

} // extern "C"
