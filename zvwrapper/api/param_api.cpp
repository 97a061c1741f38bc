// Parameter exports: a request finds its page by message id and runs the operation its
// type selects, under the page's lock.
#include "ZVSDKWrapper.h"

#include "api/callback_scope.h"
#include "api/export_guard.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/wrapper_device.h"
#include "params/param_registry.h"

#include <cstring>

using namespace zvwrapper;

namespace {

// A page is one object for every device, held through a whole request to the device.
// Inside a callback (ZVNet's I/O thread among them) a page busy on another thread is not
// waited for: that thread's request may be waiting for this very thread.
bool take_page(std::unique_lock<std::mutex> &page, void *device, const char *operation, int message) {
    // The caller passes a lock that is not yet held. True means it now holds the page's mutex,
    // false means it does not and the page must not be touched. Outside a callback this waits as
    // long as needed.
    if (!caller_callback_scope::active()) {
        page.lock();
        return true;
    }
    if (page.try_lock())
        return true;
    wrapper_log("[%s] call <%s> error:page %d busy, refused inside a callback\n",
                static_cast<wrapper_device *>(device)->connection().name().c_str(), operation, message);
    return false;
}

// Unlisted types answer "err", the same text query_param turns into ZV_FAIL. For example 254 goes
// to QuerySub and 300 to QueryRange, while 255 to 299 match nothing. data is used by type 900
// alone.
std::string run_query(CParamBase &page, int type, const std::string &data) {
    if (type == 1000)
        return page.Query(0);
    if (type == 900)
        return page.QueryWithData(data);
    if (type == 1200)
        return page.Query(1);
    if (type == 1100)
        return page.QueryTemporary();
    if (type == 1300)
        return page.QueryChannelSettings();
    if (type >= 300 && type <= 554)
        return page.QueryRange(type);
    if (type >= 0 && type <= 254)
        return page.QuerySub(type);
    return "err";
}

// The setters answer a number that set_param translates. The 0 for an unlisted type ends as
// ZV_FAIL there.
int run_set(CParamBase &page, int type, const std::string &data) {
    if (type == 2000)
        return page.Set(data);
    if (type == 800)
        return page.SetType800(data);
    if (type == 801)
        return page.SetType801(data);
    if (type >= 0 && type <= 254)
        return page.SetSub(type, data);
    return 0;
}

int query_param(void *device, const char *request, char *buf, int len) {
    param_registry &registry = param_registry::instance();
    // Called on every request and ahead of find(), which needs the pages to be registered.
    registry.build();
    if (!device)
        return ZV_NULL_DEVICE;
    Json::Value root;
    if (!parse_json_text(request, root))
        return ZV_PARSE_JSON_ERROR;
    // A missing member reads as 0 or as empty text, so a request without "type" runs as type 0,
    // that is QuerySub(0). A text where a number is expected throws and is answered by the
    // export's guard.
    const int message = root["message"].asInt();
    const int type = root["type"].asInt();
    const std::string data = root["data"].asString();
    CParamBase *page = registry.find(message);
    if (!page)
        return ZV_UNKNOWN_MESSAGE_ID;
    std::string answer;
    {
        // Created unlocked because take_page chooses between waiting and trying. The inner block
        // releases the page before the answer is judged and copied, so other requests do not wait
        // for that.
        std::unique_lock<std::mutex> lock(page->lock(), std::defer_lock);
        if (!take_page(lock, device, "query_param", message))
            return ZV_FAIL;
        // The page is shared by all devices, so its device is set and cleared while the lock is
        // held; otherwise two requests could run against each other's device.
        page->set_device(static_cast<wrapper_device *>(device));
        answer = run_query(*page, type, data);
        page->set_device(nullptr);
    }
    // "err" and "no_right" are markers, tested before the buffer, so a failed query reports its
    // own code even when the caller gave no room.
    if (answer == "err")
        return ZV_FAIL;
    if (answer == "no_right")
        return ZV_NO_RIGHT;
    // An empty answer shares the code for too little room. One byte is kept for the terminating
    // zero: 99 characters need a len of at least 100.
    if (answer.empty() || !buf || len <= 0 || answer.size() >= size_t(len))
        return ZV_BUFFER_TOO_SMALL;
    std::memcpy(buf, answer.data(), answer.size());
    buf[answer.size()] = '\0';
    return ZV_OK;
}

int set_param(void *device, const char *request, const char *data) {
    param_registry &registry = param_registry::instance();
    registry.build();
    if (!device)
        return ZV_NULL_DEVICE;
    Json::Value root;
    if (!parse_json_text(request, root))
        return ZV_PARSE_JSON_ERROR;
    // Only "message" and "type" are read from the request; the value to set comes in the separate
    // data argument.
    const int message = root["message"].asInt();
    const int type = root["type"].asInt();
    CParamBase *page = registry.find(message);
    if (!page)
        return ZV_UNKNOWN_MESSAGE_ID;
    // Tested before run_set, whose std::string parameter must not be built from a null pointer.
    if (!data)
        return ZV_FAIL;
    int result;
    {
        std::unique_lock<std::mutex> lock(page->lock(), std::defer_lock);
        if (!take_page(lock, device, "set_param", message))
            return ZV_FAIL;
        page->set_device(static_cast<wrapper_device *>(device));
        result = run_set(*page, type, data);
        page->set_device(nullptr);
    }
    // 1 is success and 2 a missing right; any other number, the 0 of an unlisted type included, is
    // a plain failure.
    return result == 1 ? ZV_OK : result == 2 ? ZV_NO_RIGHT : ZV_FAIL;
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API int zv_query_param(void *device, const char *request, char *buf, int len) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return query_param(device, request, buf, len); });
}

ZVSDKWRAPPER_API int zv_set_param(void *device, const char *request, const char *data) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return set_param(device, request, data); });
}

} // extern "C"
