// Downloads of a device's record files, named by the channel and "index" of a day search.
#include "ZVSDKWrapper.h"

#include "api/export_guard.h"
#include "api/text_helpers.h"
#include "device/wrapper_device.h"
#include "sessions/download_record.h"

using namespace zvwrapper;

namespace {

// The four exports end here. The item is looked up in the device's record table by channel and
// index, copied into source and handed to a new download_record session. Null means that no
// session was started, whatever the reason.
void *start_download(void *device, const char *json, zv_status_callback status_cb,
                     zv_download_frame_callback frame_cb, void *user, bool by_file) {
    if (!device)
        return nullptr;
    return export_guard<void *>(nullptr, [&]() -> void * {
        auto *d = static_cast<wrapper_device *>(device);
        Json::Value root;
        // A missing "channel" is refused, while a missing "index" reads as 0 below and so names
        // the entry with index 0. A root that is not an object throws and gives null through
        // export_guard.
        if (!parse_json_text(json, root) || root["channel"].isNull())
            return nullptr;
        const int channel = int(root["channel"].asUInt());
        const uint32_t index = root["index"].asUInt();
        record_info_table &store = d->records();
        download_source source;
        // The plain table is asked first and the extended one only after a miss, so an index
        // present in both is served from the plain table. The flag set below tells later code
        // which of the two copies is filled.
        if (!store.find_item(channel, index, source.plain)) {
            if (!store.find_item_ex(channel, index, source.ex))
                return nullptr;
            source.extended = true;
        }
        if (!by_file) {
            record_time begin{}, end{};
            read_record_time(root["begin time"].asString(), begin);
            read_record_time(root["end time"].asString(), end);
            // Only the found copy changes, never the store.
            int32_t &stream = source.extended ? source.ex.stream_type : source.plain.stream_type;
            // Both item forms take the optional "type" as four bytes at offset 20, so one pointer
            // serves either. Without the key the bytes from the search stay.
            uint8_t *item = source.extended ? source.ex.item : source.plain.item;
            if (!root["streamtype"].isNull())
                stream = root["streamtype"].asInt();
            if (!root["type"].isNull()) {
                const uint32_t type = root["type"].asUInt();
                std::memcpy(item + 20, &type, 4);
            }
            // Set for downloads by time only, from the same table that the item came from. The
            // by-file path leaves the field as download_source built it.
            source.expected_bytes = source.extended ? store.range_bytes_ex(channel, begin, end)
                                                    : store.range_bytes(channel, begin, end);
        }
        // The tuple holds references, not copies, and a temporary in it ends with this statement,
        // so start_session has to use it before returning.
        return d->start_session<download_record>(std::forward_as_tuple(d->connection()), source, json,
                                                 status_cb, frame_cb, user, by_file);
    });
}

} // namespace

extern "C" {

ZVSDKWRAPPER_API void *zv_start_download_by_file(void *device, const char *json, zv_status_callback callback,
                                                 void *user) {
    return start_download(device, json, callback, nullptr, user, true);
}

ZVSDKWRAPPER_API void *zv_start_download_by_time(void *device, const char *json, zv_status_callback callback,
                                                 void *user) {
    return start_download(device, json, callback, nullptr, user, false);
}

ZVSDKWRAPPER_API void *zv_start_download_by_file_v1(const zv_download_start_param *param) {
    if (!param)
        return nullptr;
    // Only param itself is checked here. A null param->device is caught in start_download, with
    // the same null answer.
    return start_download(param->device, param->json, param->status_cb, param->frame_cb, param->user, true);
}

ZVSDKWRAPPER_API void *zv_start_download_by_time_v1(const zv_download_start_param *param) {
    if (!param)
        return nullptr;
    return start_download(param->device, param->json, param->status_cb, param->frame_cb, param->user, false);
}

} // extern "C"
