/*
 * Carries single requests to ZVNet and turns its results into the wrapper's codes. The HTTP client
 * keeps a handle from start to stop and receives its answer in on_response, with lock_ guarding
 * the handle and the handover to the caller. The import builds one record in memory and sends it;
 * the export has its data passed on by on_data while start is still waiting. ZVNet is given the
 * session's address and hands it back with a callback.
 */
#include "sessions/http_client.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"

#include <json/json.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace zvwrapper {

zv_wrapper_http_client::zv_wrapper_http_client()
    : base_instance(nullptr, kind_http_client, "zv_wrapper_http_client", "") {}

zv_wrapper_http_client::~zv_wrapper_http_client() {
    stop();
}

int zv_wrapper_http_client::start(const char *json, zv_http_answer_callback callback, void *user) {
    // Ends an earlier request first, before callback_ and user_ are replaced.
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[:] call <zv_wrapper_http_client start> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    const std::string url = root["url"].asString();
    // Exactly "get" is sent as 0; another text, or none, is sent as 1.
    const bool get = root["http_method"].asString() == "get";
    const bool body = root.isMember("post_data");
    const std::string post = body ? root["post_data"].asString() : std::string();
    callback_ = callback;
    user_ = user;
    ZVNetHttpClientParam p;
    std::memset(&p, 0, sizeof p);
    p.url = url.c_str(); // ZVNet copies the URL and the body before it returns
    // An empty "post_data" is still a body; null is passed when the key is absent.
    p.post_data = body ? post.c_str() : nullptr;
    p.method = get ? 0 : 1;
    p.callback = &zv_wrapper_http_client::on_response;
    p.user = this;
    running_ = true; // before ZVNet: its answer may come at once
    // lock_ is not held here: on_response takes it, and an answer given on this thread would block
    // on it.
    CHttpClient *client = url.empty() ? nullptr : calls().ZVNetStartHttpClient(&p);
    {
        std::lock_guard<std::mutex> l(lock_);
        client_ = client;
        running_ = client != nullptr;
    }
    wrapper_log("[:] call <zv_wrapper_http_client start> result:%s\n", client ? "success" : "fail");
    return client ? ZV_OK : ZV_FAIL;
}

int zv_wrapper_http_client::stop() {
    CHttpClient *client;
    {
        // An answer being handed to the caller finishes before the flag goes.
        std::lock_guard<std::mutex> l(lock_);
        if (!running() && !client_)
            return ZV_OK;
        running_ = false;
        // Taken out under the lock but stopped after it is released, since a ZVNet stop that waits
        // for its worker would hang on an answer waiting for lock_.
        client = std::exchange(client_, nullptr);
    }
    if (client)
        calls().ZVNetStopHttpClient(&client);
    callback_ = nullptr;
    user_ = nullptr;
    wrapper_log("[:] call <zv_wrapper_http_client stop> result:success\n");
    return ZV_OK;
}

void zv_wrapper_http_client::on_response(const ZVNetHttpClientResult *answer) {
    if (!answer || !answer->user)
        return;
    const session_callback_scope in(answer->user);
    auto *s = in.as<zv_wrapper_http_client>();
    if (!s)
        return;
    // The flag is checked under the lock, because stop() may have cleared it since the answer came
    // in.
    std::lock_guard<std::mutex> l(s->lock_);
    if (s->running() && s->callback_ && answer->json)
        s->callback_(answer->json, s->user_);
}

import_param::import_param(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_import_export_param, "import_param", connection.name().c_str()),
      net_(connection.net_handle()), record_(new uint8_t[kImportRecordSize]()) {}

import_param::~import_param() = default;

int import_param::start(const void *data, int32_t length) {
    const uint32_t size = kImportRecordSize;
    std::memcpy(record_.get(), &size, 4);
    // More than the record holds, or a negative length, would read outside the caller's data.
    if (!data || length < 0 || size_t(length) > kImportDataMax)
        return ZV_BAD_ARGUMENT;
    // Record layout: its own size at byte 0, the data length at 4, the data from 40 on. That
    // leaves 393256 - 40 = 393216 bytes for the data.
    std::memcpy(record_.get() + kImportHeadSize, data, size_t(length));
    const uint32_t n = uint32_t(length);
    std::memcpy(record_.get() + 4, &n, 4);
    const int rc =
        calls().ZVNetRemoteParamImportNew(net_, reinterpret_cast<const ZVNetImportParam *>(record_.get()));
    // ZVNet's 2 is the device's refusal for lack of rights, not a success.
    return rc == 2 ? ZV_NO_RIGHT : rc != 0 ? ZV_OK : ZV_FAIL;
}

export_param::export_param(wrapper_device *device, device_connection &connection)
    : base_instance(device, kind_import_export_param, "export", connection.name().c_str()),
      net_(connection.net_handle()) {}

export_param::~export_param() = default;

int export_param::start(zv_export_data_callback callback, void *user) {
    // Set before the call, because the data arrive during it.
    callback_ = callback;
    user_ = user;
    ZVNetExportBackupParam p;
    std::memset(&p, 0, sizeof p);
    p.user_data = this;
    p.data_cb = &export_param::on_data;
    const int rc = calls().ZVNetExportBackupNew(net_, &p);
    // As for the import: 2 is the device's refusal for lack of rights, and no data came.
    return rc == 2 ? ZV_NO_RIGHT : rc != 0 ? ZV_OK : ZV_FAIL;
}

void export_param::on_data(const void *data, unsigned int length, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<export_param>();
    // start sets no running flag in this class, so the callback pointer alone decides.
    if (s && s->callback_)
        s->callback_(data, int(length), s->user_);
}

} // namespace zvwrapper
