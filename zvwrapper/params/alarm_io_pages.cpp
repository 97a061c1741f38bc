/*
 * Turns the device's binary alarm input records into JSON arrays and merges edited arrays back
 * into them, for two record layouts. Each page's Query fills list 0 of the page state and converts
 * it. Set edits a copy of that list, so it returns 0 until a Query has kept some records. The copy
 * replaces the list only once the JSON reader reports no error, and the whole list is then sent.
 * Both directions walk the same offset tables, so a key is read and written at the same byte.
 */
#include "params/alarm_io_pages.h"

#include "device/wrapper_device.h"

#include <algorithm>

namespace zvwrapper {

namespace {

struct field {
    const char *key;
    size_t at;
};

// One-byte values counted from the start of the record. Byte 39, "c2CloudNotify", stays out of the
// table because Set treats it differently when it is absent.
constexpr field kIoBytes[] = {
    {"AlarmOut", 9},     {"AlarmOutTime", 10}, {"BuzzerMooTime", 11},   {"Record", 36},
    {"FullScreen", 19},  {"IoAlarmSet", 8},    {"RecordDelayTime", 16}, {"SendEmail", 18},
    {"ShowMessage", 17}, {"AlarmIO", 37},      {"FtpLink", 38},         {"PushSwitch", 72},
    {"sendToFTP", 73},   {"FtpVideoLink", 74}, {"CloudPicUpload", 75},  {"CloudVideoUpload", 76},
    {"FTPUpload", 77},
};
// Bytes 20 to 35, ending right before "Record" at 36.
constexpr size_t kOutManagerAt = 20;
constexpr int kOutManagerWidth = 16;

// Block k of a 808 record, and its rows in the arrays after the blocks.
constexpr field kBlockBytes[] = {{"IoAlarmSet", 0},      {"AlarmOutTime", 1}, {"BuzzerMooTime", 2},
                                 {"RecordDelayTime", 3}, {"Record", 4},       {"LinkFlag", 5},
                                 {"AlarmOut", 136}};
// Blocks start at 8, 160 and 312; the third ends at 464, where the first row of kPtzRows begins.
constexpr size_t block_at(size_t k) {
    return 8 + 152 * k;
}
// One array of width bytes per block: the row of block k starts at at + width * k, counted from
// the record and not from the block.
struct row {
    const char *key;
    size_t at;
    size_t width;
};
// Three rows each, packed without gaps: 464 + 3 * 32 = 560, 560 + 3 * 256 = 1328, and the last
// array ends at 3632, the record size.
constexpr row kPtzRows[] = {{"AlarmLinkPtzEnable", 464, 32},
                            {"LinkagePtzPresetIndex", 560, 256},
                            {"LinkagePtzPatrolIndex", 1328, 256},
                            {"LinkagePtzPatternIndex", 2096, 256},
                            {"LinkagePtzMode", 2864, 256}};

Json::Value byte_array(const uint8_t *p, size_t n) {
    Json::Value a(Json::arrayValue);
    for (size_t i = 0; i < n; ++i)
        a.append(Json::UInt(p[i]));
    return a;
}

int set_answer(int result) {
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

} // namespace

// Worked out on each call from the connected device; both types share one layout and record size.
uint32_t AlarmIO::type() const {
    return device_->connection().device_type() == 4 ? 531 : 518;
}

std::string AlarmIO::Query(int flag) {
    page_state &st = state();
    kept_records &kept = st.lists[0];
    const std::string stop = stop_answer(query_list(type(), kAlarmIoRecordSize, flag, kept), flag == 0);
    if (!stop.empty())
        return stop;
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < kept.count(); ++i) {
        const uint8_t *r = kept.at(i);
        json_ = Json::Value(Json::objectValue);
        json_["ch"] = Json::Int(i);
        // Kept in the page state because Set needs it to know how many output bytes to take back.
        st.number = device_->connection().device_info_copy()[169];
        // The field holds 16 outputs, whatever the device claims.
        if (st.number > 1)
            json_["AlarmOutManager"] = byte_array(r + kOutManagerAt, std::min(st.number, kOutManagerWidth));
        // Eight 32-bit words in bytes 40 to 71, just ahead of "PushSwitch" at 72.
        Json::Value ex(Json::arrayValue);
        for (size_t w = 0; w < 8; ++w)
            ex.append(Json::UInt(rd_u32(r, 40 + 4 * w)));
        json_["RecordChannel_EX"] = ex;
        for (const field &f : kIoBytes)
            json_[f.key] = Json::UInt(rd_u8(r, f.at));
        json_["c2CloudNotify"] = Json::UInt(rd_u8(r, 39));
        json_["RecordChannel"] = Json::UInt(rd_u32(r, 12));
        json_["StructSize"] = Json::UInt(rd_u32(r, 0));
        array.append(json_);
    }
    return compact_json(array);
}

int AlarmIO::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    page_state &st = state();
    if (st.lists[0].count() == 0)
        return 0;
    // Working on a copy means that a return halfway through the array leaves the kept records as
    // they were.
    kept_records edited = st.lists[0];
    // Clamped to 0..16: a count of 20 gives 16, so the writes end at byte 35 and never reach
    // "Record".
    const int outputs = std::min(std::max(st.number, 0), kOutManagerWidth);
    json_reader in;
    // Elements match records by position; "ch" is not read. Surplus elements are ignored, and
    // records without an element are sent as kept.
    for (Json::ArrayIndex i = 0; i < root.size() && i < edited.count(); ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        uint8_t *r = edited.at(i);
        for (const field &f : kIoBytes)
            in.put_int(r, f.at, 1, in.member(e, f.key));
        in.put_int(r, 12, 4, in.member(e, "RecordChannel"));
        const Json::Value &cloud = in.member(e, "c2CloudNotify");
        // A null value keeps the byte from the last query.
        if (!cloud.isNull())
            in.put_int(r, 39, 1, cloud);
        const Json::Value &manager = in.member(e, "AlarmOutManager");
        for (int k = 0; k < outputs; ++k)
            in.put_int(r, kOutManagerAt + size_t(k), 1, in.element(manager, Json::ArrayIndex(k)));
        const Json::Value &ex = in.member(e, "RecordChannel_EX");
        for (Json::ArrayIndex w = 0; w < 8; ++w)
            in.put_int(r, 40 + 4 * w, 4, in.element(ex, w));
        // The size comes from the constant, whatever "StructSize" the page sent.
        wr_u32(r, 0, kAlarmIoRecordSize);
    }
    if (!in.ok())
        return 0;
    st.lists[0] = std::move(edited);
    return set_answer(set_list(type(), st.lists[0]));
}

std::string AlarmNewIO::Query(int flag) {
    kept_records &kept = state().lists[0];
    const std::string stop = stop_answer(query_list(808, kAlarmNewIoRecordSize, flag, kept), flag == 0);
    if (!stop.empty())
        return stop;
    const size_t n = kept.count();
    Json::Value array(Json::arrayValue);
    // With 4 records, element 6 is record 6 % 4 = 2, block 6 / 4 = 1. Without records the loop
    // does not run, so nothing divides by zero.
    for (size_t b = 0; b < 3 * n; ++b) {
        const uint8_t *r = kept.at(b % n);
        const size_t k = b / n;
        const uint8_t *block = r + block_at(k);
        json_ = Json::Value(Json::objectValue);
        Json::Value manager(Json::arrayValue);
        // Three lines of 32 bytes fill block bytes 40 to 135, up to "AlarmOut" at 136.
        for (size_t j = 0; j < 3; ++j)
            manager.append(byte_array(block + 40 + 32 * j, 32));
        json_["AlarmOutManager"] = manager;
        json_["RecordChannel"] = byte_array(block + 8, 32);
        for (const row &w : kPtzRows)
            json_[w.key] = byte_array(r + w.at + w.width * k, w.width);
        for (const field &f : kBlockBytes)
            json_[f.key] = Json::UInt(block[f.at]);
        array.append(json_);
    }
    return compact_json(array);
}

int AlarmNewIO::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    page_state &st = state();
    const size_t n = st.lists[0].count();
    if (n == 0)
        return 0; // no records: no blocks to place the elements in
    kept_records edited = st.lists[0];
    json_reader in;
    // Same order as in Query. A short array is accepted: with 4 records, 5 elements update block 0
    // of all four and block 1 of the first.
    for (Json::ArrayIndex i = 0; i < root.size() && i < 3 * n; ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        uint8_t *r = edited.at(i % n);
        const size_t k = i / n;
        uint8_t *block = r + block_at(k);
        for (const field &f : kBlockBytes)
            in.put_uint(block, f.at, 1, in.member(e, f.key));
        const Json::Value &manager = in.member(e, "AlarmOutManager");
        for (Json::ArrayIndex j = 0; j < 3; ++j) {
            const Json::Value &line = in.element(manager, j);
            for (Json::ArrayIndex c = 0; c < 32; ++c)
                in.put_uint(block, 40 + 32 * j + c, 1, in.element(line, c));
        }
        const Json::Value &channels = in.member(e, "RecordChannel");
        for (Json::ArrayIndex c = 0; c < 32; ++c)
            in.put_uint(block, 8 + c, 1, in.element(channels, c));
        for (const row &w : kPtzRows) {
            const Json::Value &values = in.member(e, w.key);
            for (Json::ArrayIndex c = 0; c < w.width; ++c)
                in.put_uint(r, w.at + w.width * k + c, 1, in.element(values, c));
        }
        wr_u32(r, 0, kAlarmNewIoRecordSize);
    }
    // A single check covers the values of all elements, so one bad value stops the whole write.
    if (!in.ok())
        return 0;
    st.lists[0] = std::move(edited);
    return set_answer(set_list(808, st.lists[0]));
}

} // namespace zvwrapper
