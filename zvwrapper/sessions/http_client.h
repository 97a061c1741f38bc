#pragma once
// Single requests handed to ZVNet: one HTTP or HTTPS request to a URL (no device needed),
// and the configuration import and export of a logged-in device, both run to their end
// inside their export.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "sessions/base_instance.h"

#include <memory>

namespace zvwrapper {

class device_connection;

constexpr size_t kImportRecordSize = 393256;
constexpr size_t kImportHeadSize = 40;
constexpr size_t kImportDataMax = kImportRecordSize - kImportHeadSize;

class zv_wrapper_http_client : public base_instance {
public:
    zv_wrapper_http_client();
    ~zv_wrapper_http_client() override;

    // 0, -1 or -3.
    int start(const char *json, zv_http_answer_callback callback, void *user);
    int stop() override;

    static void on_response(const ZVNetHttpClientResult *answer);

private:
    CHttpClient *client_ = nullptr;
    zv_http_answer_callback callback_ = nullptr;
    void *user_ = nullptr;
};

class import_param : public base_instance {
public:
    import_param(wrapper_device *device, device_connection &connection);
    ~import_param() override;

    // 0; -1 failed; -14 no data or too much; -18 refused for lack of rights.
    int start(const void *data, int32_t length);
    int stop() override { return ZV_OK; }

private:
    ZVNetConnection *net_;
    std::unique_ptr<uint8_t[]> record_; // what goes to the device, zeroed
};

class export_param : public base_instance {
public:
    export_param(wrapper_device *device, device_connection &connection);
    ~export_param() override;

    // 0, -1, or -18 refused for lack of rights; the data reach the callback before it returns.
    int start(zv_export_data_callback callback, void *user);
    int stop() override { return ZV_OK; }

    static void on_data(const void *data, unsigned int length, void *session);

private:
    ZVNetConnection *net_;
    zv_export_data_callback callback_ = nullptr;
    void *user_ = nullptr;
};

} // namespace zvwrapper
