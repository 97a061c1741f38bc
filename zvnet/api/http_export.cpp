#include "api/http_export.h"

#include "http/http_export_core.h"

extern "C" ZVNET_HTTP_API CHttpClient *ZVNetStartHttpClient(const ZVNetHttpClientParam *param) {
    try {
        return zvnet::start_http_client(param);
    } catch (...) {
        return nullptr;
    }
}

extern "C" ZVNET_HTTP_API void ZVNetStopHttpClient(CHttpClient **handle) {
    try {
        zvnet::stop_http_client(handle);
    } catch (...) {
    }
}
