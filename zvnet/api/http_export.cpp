/*
 * Exports the start and stop of an HTTP client with C linkage, running the core functions inside
 * the guard so that an exception during start becomes a null handle.
 */
#include "api/http_export.h"

#include "api/guard.h"
#include "http/http_export_core.h"

extern "C" ZVNET_API CHttpClient *ZVNetStartHttpClient(const ZVNetHttpClientParam *param) {
    return zvnet::export_guard("ZVNetStartHttpClient", static_cast<CHttpClient *>(nullptr),
                               [&] { return zvnet::start_http_client(param); });
}

extern "C" ZVNET_API void ZVNetStopHttpClient(CHttpClient **handle) {
    zvnet::export_guard_void("ZVNetStopHttpClient", [&] { zvnet::stop_http_client(handle); });
}
