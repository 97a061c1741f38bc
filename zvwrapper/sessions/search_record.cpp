/*
 * Searches a device's recordings through ZVNet, either for the days of a month that hold records
 * or for the records of one channel in a time span. The start call turns a JSON request into
 * ZVNet's parameter block, and the answer comes back through static callbacks that find the
 * session from the user pointer. Each day or record becomes one JSON text for the caller, and a
 * null text ends the list. Day answers also pass through the shared record table, which supplies
 * the index the caller sees. The callbacks depend on the running flag and the stored caller
 * callback, so both are set before ZVNet is called.
 */
#include "sessions/search_record.h"

#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"
#include "device/wrapper_device.h"
#include "sessions/preview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zvwrapper {

namespace {

// Byte offsets into the ZVNet parameter blocks. Each time takes 8 bytes, so an end offset is its
// begin plus 8: 116 and 124 for a month, 88 and 96 for a day.
constexpr size_t kMonthBegin = 116, kMonthEnd = 124;
constexpr size_t kDayBegin = 88, kDayEnd = 96;

// Copies exactly 8 bytes, so record_time must keep its packed order of a two-byte year followed by
// six single bytes.
void put_time(void *record, size_t at, const record_time &t) {
    std::memcpy(static_cast<uint8_t *>(record) + at, &t, 8);
}

// Goes through memcpy because items are walked at a stride the device sends, so a word may lie at
// an unaligned address.
uint32_t u32_at(const uint8_t *p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

} // namespace

// Codes above 2 fall back to 0, so an unsuitable text still gives a search rather than an error.
uint8_t search_stream_type(const std::string &text) {
    const uint8_t type = stream_type_code(text);
    return type <= 2 ? type : 0;
}

// The year is two bytes, low byte first: 0xE8 0x07 gives 0x07E8, which prints as 2024. The begin
// time starts at byte 4 and the end time at byte 12, so the caller must pass at least 19 readable
// bytes.
std::string item_time_text(const uint8_t *item) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d - %04d-%02d-%02d %02d:%02d:%02d",
                  item[4] | item[5] << 8, item[6], item[7], item[8], item[9], item[10],
                  item[12] | item[13] << 8, item[14], item[15], item[16], item[17], item[18]);
    return text;
}

// Clears the whole block first, so fields set by the caller, such as the smart search cells and
// the permission callback, must be written after this returns.
void fill_day_search(ZVNetQueryRecordFileByDayParam &p, const day_search_request &r, void *result_cb,
                     void *user) {
    std::memset(&p, 0, sizeof p);
    p.channel = r.channel;
    p.record_type = r.record_type;
    p.stream_type = int8_t(r.stream_type);
    put_time(&p, kDayBegin, r.begin);
    put_time(&p, kDayEnd, r.end);
    p.kind = r.kind;
    p.result_cb = result_cb;
    p.user = user;
    std::memcpy(reinterpret_cast<uint8_t *>(&p) + 140, &r.count, 4);
}

// Splits the text at blanks and appends each number to out. A false return may leave earlier
// numbers in out, so the caller must discard it then. A number too long for strtol comes back as
// the largest long and fails the limit test.
bool channel_numbers(const std::string &text, long limit, std::vector<int> &out) {
    size_t from = 0;
    for (;;) {
        const size_t blank = text.find(' ', from);
        const std::string piece =
            text.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        // Only numbers that have a bit: anything else would be set outside the mask.
        const long n = std::strtol(piece.c_str(), nullptr, 10);
        if (n < 0 || n >= limit)
            return false;
        out.push_back(int(n));
        if (blank == std::string::npos)
            return true;
        from = blank + 1;
    }
}

// Eight words of 32 bits, one bit per channel. Channel 37 goes to word 37 / 32 = 1, bit 37 % 32 =
// 5, so mask[1] gains 0x20. The limit passed on must stay within 256 or the write would leave the
// array. On false the mask is left all zero.
bool month_channel_mask(const std::string &text, uint32_t mask[8]) {
    if (text.empty() || text == "all") {
        for (int i = 0; i < 8; ++i)
            mask[i] = 0xFFFFFFFFu;
        return true;
    }
    std::memset(mask, 0, 8 * sizeof(uint32_t));
    std::vector<int> channels;
    if (!channel_numbers(text, kRecordChannels, channels))
        return false;
    for (int n : channels)
        mask[n / 32] |= 1u << (n % 32);
    return true;
}

// Keeps the connection's handle and a pointer to the record table without owning either, so both
// must outlive the search.
search_record::search_record(wrapper_device *device, device_connection &connection,
                             record_info_table &records)
    : base_instance(device, kind_search_record, "search_record", connection.name().c_str()),
      net_(connection.net_handle()), records_(&records) {}

// ZVNet holds this object as the user pointer of its callbacks, so a search under way is stopped
// before the members go.
search_record::~search_record() {
    stop();
}

int search_record::start(const char *json, zv_search_callback month_cb, zv_search_callback day_cb, void *user,
                         bool new_detail) {
    stop();
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <search_record start> error:zv_parse_json_error\n", device_name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // Every typed read first: one the JSON library refuses sends nothing.
    const uint8_t stream_type = search_stream_type(root["stream type"].asString());
    const uint32_t record_type = root["record type"].asUInt();
    const uint32_t count = root["count"].asUInt();
    // The month callback alone picks the kind of search: when it is given, the day callback is
    // ignored.
    const bool month = month_cb != nullptr;
    const char *what = month ? "search_record_month" : "search_record_day";
    auto fail = [&] {
        wrapper_log("[%s ch:%d] call <%s start> result:fail\n", device_name().c_str(), int(channel_), what);
        return ZV_FAIL;
    };

    auto &lib = calls();
    if (month) {
        const std::string time = root["time"].asString();
        // A missing "channel" reads as empty text, which the mask builder takes as every channel.
        const std::string channels = root["channel"].asString();
        short year = 0;
        signed char mon = 0;
        // A month outside 1-12 has no last day; a channel outside the mask no bit.
        if (std::sscanf(time.c_str(), "%hd-%hhd", &year, &mon) != 2 || mon < 1 || mon > 12)
            return fail();
        ZVNetQueryRecordFileByMonthParam p;
        std::memset(&p, 0, sizeof p);
        if (!month_channel_mask(channels, p.channel_mask))
            return fail();
        std::memcpy(reinterpret_cast<uint8_t *>(&p) + 32, &record_type, 4);
        p.stream_type = int8_t(stream_type);
        // For "2024-02" the span runs from 2024-02-01 00:00:00 to the last day of that month at
        // 23:59:59.
        put_time(&p, kMonthBegin, record_time{uint16_t(year), uint8_t(mon), 1, 0, 0, 0, 0});
        put_time(&p, kMonthEnd,
                 record_time{uint16_t(year), uint8_t(mon), uint8_t(days_in_month(year, mon)), 23, 59, 59, 0});
        p.user = this;
        p.list_cb = &search_record::on_month_records;
        p.permission_cb = &search_record::on_no_right;
        stream_type_ = stream_type;
        month_cb_ = month_cb;
        day_cb_ = nullptr;
        user_ = user;
        running_ = true; // before ZVNet: its answer may come at once
        search_ = lib.ZVNetAsyncQueryRecordFileByMonthV1(net_, &p);
    } else {
        const uint32_t channel = root["channel"].asUInt();
        const bool smart = root["enable_smart_search"].asBool();
        const Json::Value &region = root["smart_region"];
        std::vector<uint32_t> cells;
        // At most 18 cells are taken and further ones are ignored. They are read into a local list
        // here so that a refused value throws before any state changes for the new search.
        if (region.isArray())
            for (Json::ArrayIndex i = 0; i < region.size() && i < 18; ++i)
                cells.push_back(region[i].asUInt());
        record_time begin{}, end{};
        // Set ahead of the time checks so that the failure log names the requested channel.
        channel_ = int32_t(channel);
        // A bad time returns before the record table is touched, so the channel's earlier answer
        // survives a malformed request.
        if (!read_record_time(root["begin time"].asString(), begin) ||
            !read_record_time(root["end time"].asString(), end))
            return fail();
        // The kind and the callback must change together, since each callback reads its own item
        // layout. With new_detail false and count 0 the kind is 3 with the plain callback; a count
        // of 20 makes it 4 with the extended one.
        const bool extended = new_detail || count != 0;
        ZVNetQueryRecordFileByDayParam p;
        fill_day_search(
            p, day_search_request{channel, record_type, stream_type, begin, end, count, extended ? 4 : 3},
            extended ? reinterpret_cast<void *>(&search_record::on_day_records_ex)
                     : reinterpret_cast<void *>(&search_record::on_day_records),
            this);
        p.smart_search = smart && !region.isNull() ? 1 : 0;
        for (size_t i = 0; i < cells.size(); ++i)
            p.smart_region[i] = cells[i];
        p.permission_cb = &search_record::on_no_right;
        // The channel's earlier answer goes now, whatever this one brings.
        std::vector<uint32_t> none;
        // Both forms are emptied because an earlier search may have filled either one.
        records_->store_items(channel_, stream_type, nullptr, 0, none);
        records_->store_items_ex(channel_, stream_type, nullptr, 0, none);
        stream_type_ = stream_type;
        month_cb_ = nullptr;
        day_cb_ = day_cb;
        user_ = user;
        running_ = true;
        search_ = lib.ZVNetAsyncQueryRecordFileByDayV1(net_, &p);
    }
    // A null handle means ZVNet refused the search, so the flag set early is taken back.
    running_ = search_ != nullptr;
    wrapper_log("[%s ch:%d] call <%s start> result:%s\n", device_name().c_str(), int(channel_), what,
                running() ? "success" : "fail");
    return running() ? ZV_OK : ZV_FAIL;
}

int search_record::stop() {
    if (!running() && !search_)
        return ZV_OK;
    // Cleared before ZVNet is told to stop, so a callback arriving meanwhile returns at its
    // running test.
    running_ = false;
    if (net_ && search_)
        calls().ZVNetAsyncQueryRecordFileStopV1(net_, search_);
    // Worked out before the callbacks are cleared, because the log line below still needs to know
    // which search this was.
    const bool month = month_cb_ != nullptr;
    net_ = nullptr;
    search_ = nullptr;
    month_cb_ = nullptr;
    day_cb_ = nullptr;
    user_ = nullptr;
    stream_type_ = 0;
    wrapper_log("[%s ch:%d] call <%s stop> result:success\n", device_name().c_str(), int(channel_),
                month ? "search_record_month" : "search_record_day");
    return ZV_OK;
}

// The text lives only until the callback returns, so a receiver that wants to keep it must copy
// it.
void search_record::send(zv_search_callback cb, const Json::Value &value) {
    const std::string text = write_json(value);
    cb(text.c_str(), user_);
}

void search_record::on_month_records(const void *days, unsigned count, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<search_record>();
    if (!s || !s->running() || !s->month_cb_)
        return;
    if (days && count) {
        const uint8_t *p = static_cast<const uint8_t *>(days);
        // The first item's size word serves as the step for the whole list, which lets a device
        // send longer items than this code reads.
        const uint32_t stride = u32_at(p, 0);
        // A first size word below 4 gives nothing to walk.
        for (unsigned i = 0; stride >= 4 && i < count && s->running(); ++i) {
            // Zero-filled so that a short item never exposes a neighbour's bytes: with a stride of
            // 4 to 7 the day reads as 0.
            uint8_t day[12] = {};
            std::memcpy(day, p + size_t(i) * stride, std::min<size_t>(stride, sizeof day));
            Json::Value v;
            v["day"] = int(day[7]);
            s->send(s->month_cb_, v);
        }
    }
    s->month_cb_(nullptr, s->user_);
}

// Stores the answer first, then reports each item under the id the table gave it. An empty answer,
// or one the table does not accept, still sends the closing null.
void search_record::day_answer(const void *items, unsigned count, bool extended) {
    std::vector<uint32_t> ids;
    // Clamped because the table takes a signed count, and a value above INT32_MAX would otherwise
    // turn negative.
    const int n = count > unsigned(INT32_MAX) ? INT32_MAX : int(count);
    const bool stored = items && count &&
                        (extended ? records_->store_items_ex(channel_, stream_type_, items, n, ids)
                                  : records_->store_items(channel_, stream_type_, items, n, ids));
    if (stored) {
        const uint8_t *p = static_cast<const uint8_t *>(items);
        const size_t form = extended ? kRecordItemExSize : kRecordItemSize;
        const uint32_t stride = u32_at(p, 0);
        // ids is empty when the first size word made the answer empty.
        for (size_t i = 0; i < ids.size() && running(); ++i) {
            // Read at the received stride, a short item zero-filled as the store keeps it.
            uint8_t item[kRecordItemExSize] = {};
            // Bytes beyond the known form are skipped but still counted in the step: with a stride
            // of 60, item 2 starts at byte 120.
            std::memcpy(item, p + i * stride, std::min<size_t>(stride, form));
            Json::Value v;
            v["index"] = Json::UInt(ids[i]);
            v["time"] = item_time_text(item);
            v["size"] = Json::UInt(u32_at(item, 24));
            v["type"] = Json::UInt(u32_at(item, 20));
            if (extended) {
                // Read as signed, so 0xFFFFFFFF reaches the caller as -1.
                v["record id"] = int32_t(u32_at(item, 28));
                v["disk event id"] = int32_t(u32_at(item, 32));
                v["dst flag"] = int(item[38]);
            }
            send(day_cb_, v);
        }
    }
    day_cb_(nullptr, user_);
}

void search_record::on_day_records(const void *items, unsigned count, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<search_record>();
    if (s && s->running() && s->day_cb_)
        s->day_answer(items, count, false);
}

void search_record::on_day_records_ex(const void *items, unsigned count, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<search_record>();
    if (s && s->running() && s->day_cb_)
        s->day_answer(items, count, true);
}

// Sends one status text through whichever callback the search was started with; no closing null
// follows it.
void search_record::on_no_right(const void *, void *session) {
    const session_callback_scope in(session);
    auto *s = in.as<search_record>();
    if (!s || !s->running())
        return;
    Json::Value v;
    v["status"] = "no authority";
    if (s->day_cb_)
        s->send(s->day_cb_, v);
    if (s->month_cb_)
        s->send(s->month_cb_, v);
}

} // namespace zvwrapper
