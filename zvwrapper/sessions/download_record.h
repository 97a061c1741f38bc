#pragma once
// A download of a device's recording into a local record file by a ZVNet download task: one
// record file named by the channel and "index" of a day search, or a time range of that
// channel. The task's status codes become {"status", "percent"}; the block forms let the
// caller see and veto each frame before it is written.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "device/record_info_table.h"
#include "sessions/base_instance.h"

#include <string>

namespace zvwrapper {

class device_connection;

// "status" text of a download status code.
const char *download_status_text(int code);

// The stored record a download names, as the store's lookup answered it.
struct download_source {
    bool extended = false;
    found_record plain{};
    found_record_ex ex{};
    int64_t expected_bytes = 0; // by time: the store's estimate for the range
};

class download_record : public base_instance {
public:
    download_record(wrapper_device *device, device_connection &connection);
    ~download_record() override;

    // 0, -1 or -3.
    int start(const download_source &source, const char *json, zv_status_callback status_cb,
              zv_download_frame_callback frame_cb, void *user, bool by_file);
    int stop() override;

    static void on_status(int code, int param, int file_index, void *session);
    static void on_json_status(const char *text, void *session);
    static int on_frame(const uint8_t *frame, int size, void *session);

private:
    ZVNetConnection *net_;
    ZVNetDownloadTask *task_ = nullptr;
    zv_status_callback status_cb_ = nullptr;
    zv_download_frame_callback frame_cb_ = nullptr;
    void *user_ = nullptr;
    int32_t channel_ = 0;
    // What the task reads while it runs.
    uint8_t item_[kRecordItemExSize] = {};
    char names_[512] = {};
    std::string password_;
};

} // namespace zvwrapper
