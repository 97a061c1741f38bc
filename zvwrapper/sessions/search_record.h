#pragma once
// The record searches of a logged-in device: by month the days with recordings, by day the
// record files of one channel, one JSON text each, then an end marker. A day search also
// fills the channel's record store, whose identifiers its answer gives as "index".
#include "ZVNet.h"
#include "ZVSDKWrapper.h"
#include "device/record_info_table.h"
#include "sessions/base_instance.h"

#include <json/json.h>

#include <string>
#include <vector>

namespace zvwrapper {

class device_connection;

// The numbers of a channel list cut at single blanks (an empty piece reads as 0); false when
// one lies outside 0 to limit - 1.
bool channel_numbers(const std::string &text, long limit, std::vector<int> &out);
// The month mask of a "channel" text: empty or "all" for every channel, else numbers cut at
// single blanks; false when a number lies outside 0-255.
bool month_channel_mask(const std::string &text, uint32_t mask[8]);

// "main stream" 0, "sub stream" 1, "mobile stream" 2, anything else 0.
uint8_t search_stream_type(const std::string &text);
// An item's begin and end as "%04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d".
std::string item_time_text(const uint8_t *item);

// What a day search asks for; kind 3 answers 28-byte items, kind 4 48-byte ones.
struct day_search_request {
    uint32_t channel;
    uint32_t record_type;
    uint8_t stream_type;
    record_time begin, end;
    uint32_t count; // non-zero selects the counted request
    int32_t kind;
};
// Zeroes and fills the day search record; the smart search and the refusal entry stay 0.
void fill_day_search(ZVNetQueryRecordFileByDayParam &p, const day_search_request &r, void *result_cb,
                     void *user);

class search_record : public base_instance {
public:
    search_record(wrapper_device *device, device_connection &connection, record_info_table &records);
    ~search_record() override;

    // One of the callbacks is set. 0, -1 or -3.
    int start(const char *json, zv_search_callback month_cb, zv_search_callback day_cb, void *user,
              bool new_detail);
    int stop() override;

    static void on_month_records(const void *days, unsigned count, void *session);
    static void on_day_records(const void *items, unsigned count, void *session);
    static void on_day_records_ex(const void *items, unsigned count, void *session);
    static void on_no_right(const void *info, void *session);

private:
    void day_answer(const void *items, unsigned count, bool extended);
    void send(zv_search_callback cb, const Json::Value &value);

    ZVNetConnection *net_;
    ZVRecordSearchV1Handle *search_ = nullptr;
    zv_search_callback month_cb_ = nullptr;
    zv_search_callback day_cb_ = nullptr;
    void *user_ = nullptr;
    int32_t channel_ = 0;
    int32_t stream_type_ = 0;
    record_info_table *records_;
};

} // namespace zvwrapper
