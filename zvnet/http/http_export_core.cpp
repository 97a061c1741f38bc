/*
 * Offers the asynchronous HTTP client through a plain handle: one start call sends one GET or
 * POST, and the outcome reaches the caller's callback as JSON text. Starting parses the URL,
 * registers the handle, configures the client and queues the request; the completion later runs on
 * the I/O thread. Handle and completion share a small state block whose running flag decides
 * whether the callback is still called. Stopping unregisters the handle, clears that flag, stops
 * the client and frees the handle.
 */
#include "http/http_export_core.h"

#include "base/io_context_pool.h"
#include "base/log.h"
#include "http/http_client.h"

#include <json/json.h>
#include <uriparser/Uri.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_set>

// Callers fill this record in their own binary, so a moved field would be read from the wrong
// offset; the build breaks instead.
static_assert(sizeof(ZVNetHttpClientParam) == 96, "caller record layout");
static_assert(offsetof(ZVNetHttpClientParam, method) == 16, "caller record layout");
static_assert(offsetof(ZVNetHttpClientParam, callback) == 24, "caller record layout");
static_assert(offsetof(ZVNetHttpClientParam, order_device_id) == 80, "caller record layout");
static_assert(offsetof(ZVNetHttpClientParam, io_timeout) == 88, "caller record layout");

namespace {

// What a completion may touch: shared with the handle, so a completion queued when the
// handle is freed still finds live memory and sees running cleared.
struct export_state {
    // Atomic because the stopping thread clears it while a completion may be reading it on the I/O
    // thread.
    std::atomic<bool> running{false};
    ZVNetHttpClientCallback callback = nullptr;
    void *user = nullptr;
};

} // namespace

// Just one of the two clients is set, chosen by the request method; the other stays null.
struct CHttpClient {
    std::shared_ptr<export_state> state;
    std::shared_ptr<zv::http_get_client> get_client;
    std::shared_ptr<zv::http_post_client> post_client;
};

namespace zvnet {
namespace {

// Live handles: a stale or foreign pointer handed to stop is ignored.
std::mutex g_handles_mutex;
std::unordered_set<CHttpClient *> g_handles;

// Copies a half-open text range; an absent URI part, with null pointers, becomes an empty string.
std::string range(const UriTextRangeA &r) {
    return r.first && r.afterLast && r.first <= r.afterLast ? std::string(r.first, r.afterLast)
                                                            : std::string();
}

// A failed request gives the error's name and http_code 0, for example "read_timeout". A 404 gives
// "fail" with http_code 404 and a blank body, and a 200 without a body gives "unknown error" with
// http_code 200.
std::string result_json(const boost::system::error_code &result, const zv::http_response &response) {
    Json::Value root(Json::objectValue);
    if (result) {
        root["status"] = result.message();
        root["http_code"] = Json::UInt(0);
        root["http_body"] = "";
    } else if (response.result_int() == 200) {
        root["status"] = response.body().empty() ? "unknown error" : "success";
        root["http_code"] = Json::UInt(200);
        root["http_body"] = response.body();
        auto token = response.find("X-csrftoken");
        auto cookie = response.find(zv::beast_http::field::set_cookie);
        // The two are useful only as a pair for a later session request, so neither is reported
        // unless both have a value.
        if (token != response.end() && cookie != response.end() && !token->value().empty() &&
            !cookie->value().empty()) {
            root["token"] = std::string(token->value());
            root["cookie"] = std::string(cookie->value());
        }
    } else {
        root["status"] = "fail";
        root["http_code"] = Json::UInt(response.result_int());
        root["http_body"] = "";
    }
    Json::StreamWriterBuilder writer; // the default styled layout: tabs and line breaks
    return Json::writeString(writer, root);
}

template <class Client>
bool start_request(CHttpClient *h, std::shared_ptr<Client> &slot, const char *url,
                   const ZVNetHttpClientParam &p, const http_url &u, std::string body) {
    try {
        slot = std::make_shared<Client>(url);
    } catch (const std::exception &) {
        return false;
    }
    // Set before the request is queued, since a completion that finds it false is dropped
    // silently.
    h->state->running = true;
    zv::http_request_settings settings;
    settings.host = u.host;
    settings.port = u.port;
    settings.log_address = u.host;
    // A session needs both cookie and token; it then takes precedence and the login is not handed
    // to the client.
    const bool session = p.cookie && p.csrf_token;
    if (!session && p.user_name && p.password) {
        settings.user = p.user_name;
        settings.password = p.password;
    }
    // Waits until the I/O thread has taken the settings. The session fields below are written from
    // this thread, which is allowed only before post_async puts a request under way.
    slot->set_request_in_loop(settings);
    if (session) {
        slot->cookie = p.cookie;
        slot->csrf_token = p.csrf_token;
    }
    slot->burn_token = p.burn_token ? p.burn_token : "";
    slot->order_device_id = p.order_device_id;

    zv::http_post_param req;
    req.target = u.target;
    req.body = std::move(body);
    req.https = u.tls ? 1 : 0;
    // Zero or a negative value means 15 seconds; passing 0 on would select the client's own
    // connect default of 5.
    req.connect_timeout = p.connect_timeout > 0 ? static_cast<uint32_t>(p.connect_timeout) : 15;
    req.io_timeout = p.io_timeout > 0 ? static_cast<uint32_t>(p.io_timeout) : 15;
    // The completion holds the state weakly, so it does nothing once the state is gone; a
    // successful lock() keeps it alive through the callback.
    std::weak_ptr<export_state> weak = h->state;
    slot->post_async(std::move(req), [weak](boost::system::error_code result, boost::system::error_code,
                                            const zv::http_response &response) {
        auto st = weak.lock();
        if (!st || !st->running || !st->callback)
            return;
        const std::string json = result_json(result, response);
        // The JSON pointer refers to a local string, so the callback must copy the text if it
        // needs it after returning.
        ZVNetHttpClientResult r{json.c_str(), st->user};
        st->callback(&r);
    });
    return true;
}

} // namespace

// Splits a URL into connection data, request target and loggable text. On false, out may be partly
// filled and must not be used.
bool parse_http_url(const char *url, http_url &out) {
    UriUriA uri;
    const char *error = nullptr;
    if (uriParseSingleUriA(&uri, url, &error) != URI_SUCCESS)
        return false;
    struct guard {
        UriUriA *u;
        ~guard() { uriFreeUriMembersA(u); }
    } g{&uri};

    // A URL without a scheme yields an empty string here and so counts as TLS, with default port
    // 443.
    out.tls = range(uri.scheme) != "http";
    out.host = range(uri.hostText);
    const std::string port = range(uri.portText);
    if (!port.empty()) {
        // The length limit keeps std::stoi from overflowing; 99999 passes it and is refused by the
        // range check.
        if (port.size() > 5)
            return false;
        out.port = std::stoi(port); // digits only, by the URI grammar
        if (out.port > 65535)
            return false;
    } else {
        out.port = out.tls ? 443 : 80;
    }

    // The path as written, segment by segment (uriparser points empty parts at a shared
    // constant, so positions in the URL text cannot be trusted for them).
    std::string path;
    for (const UriPathSegmentA *seg = uri.pathHead; seg; seg = seg->next)
        path += "/" + range(seg->text);
    if (path.empty())
        path = "/"; // an empty request target would not be valid HTTP
    const std::string query = range(uri.query);
    out.target = query.empty() ? path : path + "?" + query;

    // Credentials written into the URL stay out of the log.
    out.log_text = url;
    const size_t scheme_end = out.log_text.find("://");
    if (scheme_end != std::string::npos) {
        const size_t auth = scheme_end + 3;
        const size_t auth_end = out.log_text.find_first_of("/?#", auth);
        const size_t at =
            out.log_text.rfind('@', auth_end == std::string::npos ? std::string::npos : auth_end);
        if (at != std::string::npos && at >= auth && (auth_end == std::string::npos || at < auth_end))
            out.log_text.erase(auth, at + 1 - auth);
    }
    return true;
}

CHttpClient *start_http_client(const ZVNetHttpClientParam *param) {
    if (!param || !param->url || !param->callback)
        return nullptr;
    http_url u;
    if (!parse_http_url(param->url, u))
        return nullptr;
    if (!zvnet::io_context_pool::instance().running())
        return nullptr; // nothing would ever run the request

    auto h = std::make_unique<CHttpClient>();
    h->state = std::make_shared<export_state>();
    h->state->callback = param->callback;
    h->state->user = param->user;
    // Method 1 is POST; every other value sends a GET, and post_data is then ignored.
    const bool post = param->method == 1;
    const std::string body = post && param->post_data ? param->post_data : "";

    CHttpClient *raw = h.get();
    {
        std::lock_guard<std::mutex> lock(g_handles_mutex);
        g_handles.insert(raw);
    }
    const bool ok = post ? start_request(raw, raw->post_client, u.log_text.c_str(), *param, u, body)
                         : start_request(raw, raw->get_client, u.log_text.c_str(), *param, u, body);
    if (!ok) {
        std::lock_guard<std::mutex> lock(g_handles_mutex);
        // Unregistered before the unique_ptr frees the handle, so the set never keeps a dangling
        // address.
        g_handles.erase(raw);
        return nullptr;
    }
    return h.release();
}

void stop_http_client(CHttpClient **handle) {
    if (!handle || !*handle)
        return;
    CHttpClient *h = *handle;
    {
        std::lock_guard<std::mutex> lock(g_handles_mutex);
        // The pointer is only compared, not dereferenced, until erase succeeds; of two concurrent
        // stops, one alone gets past this point.
        if (!g_handles.erase(h))
            return; // not ours, or already stopped
    }
    // Must precede the client's stop, which completes a pending request with app_stopped; with the
    // flag cleared, that completion doesn't reach the user's callback.
    h->state->running = false;
    if (h->get_client) {
        zvnet::LogPrint(zvnet::log_info, zvnet::log_cat_http_cli,
                        "===[ip:null, this:%p]: stop http client, msg:%s\n", static_cast<void *>(h),
                        "CHttpClient");
        h->get_client->stop("CHttpClient");
    }
    if (h->post_client) {
        zvnet::LogPrint(zvnet::log_info, zvnet::log_cat_http_cli,
                        "===[ip:null, this:%p]: stop http client, msg:%s\n", static_cast<void *>(h),
                        "CHttpClient");
        h->post_client->stop("CHttpClient");
    }
    delete h;
    *handle = nullptr;
}

} // namespace zvnet
