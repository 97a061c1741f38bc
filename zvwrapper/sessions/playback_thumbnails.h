#pragma once
// Pictures of a device's record files, saved by a ZVNet thumbnail task into a local folder:
// by day after a day search of the session's own (whose files get indexes of this session),
// or by the identifiers of an earlier day search from the device's record store. Deletes
// address the files this session's day searches reported.
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "device/record_info_table.h"
#include "sessions/base_instance.h"

#include <json/json.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zvwrapper {

class device_connection;

constexpr size_t kThumbnailDeleteItemSize = 120; // u32 size, i32 outcome at 4, the file at 72

class remote_playback_thumbnails : public base_instance {
public:
    remote_playback_thumbnails(wrapper_device *device, device_connection &connection,
                               record_info_table &records);
    ~remote_playback_thumbnails() override;

    // By day: 0, -1 or -3. By index: 0, -1, -3, -7 or -14.
    int start(const char *json, zv_search_callback callback, void *user, bool by_index);
    int stop() override;
    // 0, -1, -3, -7 or -14.
    int delete_playback_thumbnails(const char *json) override;

    static void on_day_records(const void *items, unsigned count, void *session);
    static void on_picture(const ThumbnailResult *result, void *session);
    static void on_delete_result(int command, const void *data, int length, void *session);

private:
    int start_by_day(const Json::Value &root);
    int start_by_index(const Json::Value &root);
    void read_picture_options(const Json::Value &root);
    ZVNetPlaybackThumbnailTask *start_pictures(const uint8_t *items, int count);
    void send(const Json::Value &value);
    // The index reported for a file that begins at that time; 0 when none was.
    int32_t index_of(const uint8_t *item);

    ZVNetConnection *net_;
    int search_request_ = 0;
    std::string directory_;
    int32_t picture_type_ = 5;
    bool reverse_ = false;
    ZVNetPlaybackThumbnailTask *thumbnails_ = nullptr; // under lock_: the day answer sets it
    zv_search_callback callback_ = nullptr;
    void *user_ = nullptr;
    // Written by the day answer and the by-index start, read by the picture and delete
    // reports and by the delete itself.
    std::mutex index_lock_;
    std::map<int64_t, int32_t> time_index_;
    std::map<int32_t, std::array<uint8_t, kRecordItemExSize>> item_index_;
    int32_t channel_ = 0;
    uint32_t delete_request_ = 0;
    record_info_table *records_;
};

} // namespace zvwrapper
