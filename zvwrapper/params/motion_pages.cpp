/*
 * Turns the binary detection records of message types 516 and 723 into JSON and writes JSON edits
 * back into them. Query fills list 0 of the page state and QuerySub refreshes one record in it;
 * both answer through record_json. Set edits a copy of that list and sends it whole, so it returns
 * 0 until a query has kept records. The key tables drive both directions, which keeps an answered
 * key and its written offset in step. record_json also stores the alarm-output count that Set
 * later uses as a bound.
 */
#include "params/motion_pages.h"

#include "device/wrapper_device.h"

#include <algorithm>

namespace zvwrapper {

namespace {

struct field {
    const char *key;
    size_t at;
};

// The gap between offsets 11 and 16 is RecordChannel, a four-byte value at 12 that both directions
// handle apart from this table.
constexpr field kFrontBytes[] = {{"Sensitivity", 8},    {"ChnSwitch", 9},        {"SendEmail", 10},
                                 {"BuzzerMooTime", 11}, {"RecordDelayTime", 16}, {"Record", 17},
                                 {"ShowMessage", 18},   {"FullScreen", 19}};
constexpr field kOutBytes[] = {{"AlarmOut", 54}, {"AlarmOutTime", 55}};
// Covers bytes 272 to 279, directly behind the region area (72 + 200 = 272). Row order is free,
// since every row carries its own offset.
constexpr field kCommonTail[] = {
    {"FtpLink", 272},          {"PushSwitch", 273}, {"CloudNotify", 279}, {"WirelessAlarmSensor", 274},
    {"LlluminationRing", 275}, {"AudioAlert", 276}, {"AudioSelect", 277}, {"AlarmDurationTime", 278}};
constexpr size_t kRegionSettingAt = 20, kRegionSettingWidth = 32;
constexpr size_t kMbRowAt = 52, kMbColAt = 53;
constexpr size_t kOutManagerAt = 56;
constexpr int kOutManagerWidth = 16;
// One 200-byte area holds either form. As blocks it is a flat byte array; as rectangles it has
// four counts at 72, four 8-byte rectangles at 76 to 107 and four sensitivities at 108 to 111.
constexpr size_t kAreaAt = 72, kAreaWidth = 200;
// Eight 4-byte words end at 344, and three 32-byte rows end at 440, the full length of a motion
// record.
constexpr size_t kRecordChannelExAt = 312, kOutManagerExAt = 344;
// Exists only in the longer record: eight points of 4 bytes fill 440 to 471, up to the 472-byte
// size.
constexpr size_t kDetectAreaAt = 440, kDetectAreaCount = 8;

// A row with false is answered but left alone by Set. Offsets do not carry over between the two
// tails: 283 is sendToFTP here and LightLinkage in kPirTail.
constexpr DetectionPage::tail_key kMotionTail[] = {
    {"Pirflag", 280, false},       {"SensitivityExNight", 281, true}, {"onlySDexit", 282, false},
    {"sendToFTP", 283, true},      {"LightLinkage", 284, true},       {"LoudSpeaker", 285, true},
    {"Distance", 286, true},       {"PageBit", 287, false},           {"FtpVideoLink", 288, true},
    {"CloudPicUpload", 289, true}, {"CloudVideoUpload", 290, true},   {"FTPUpload", 291, true},
};
constexpr DetectionPage::tail_key kPirTail[] = {
    {"PIRFlag", 280, false},     {"LightLinkage", 283, true},   {"LoudSpeaker", 284, true},
    {"FtpVideoLink", 285, true}, {"CloudPicUpload", 286, true}, {"CloudVideoUpload", 287, true},
};

// These three values select the rectangle form when Set writes the area; with any other value Set
// writes it as blocks.
bool rectangle_form(uint8_t mb_row) {
    return mb_row == 200 || mb_row == 201 || mb_row == 202;
}

Json::Value byte_array(const uint8_t *p, size_t n) {
    Json::Value a(Json::arrayValue);
    for (size_t i = 0; i < n; ++i)
        a.append(Json::UInt(p[i]));
    return a;
}

} // namespace

// The page keeps only a pointer to the tail table, so the table must outlive it, as these
// namespace-scope arrays do. The last argument turns DetectArea on or off.
AlarmMotion::AlarmMotion()
    : DetectionPage(516, kMotionRecordSize, kMotionTail, sizeof kMotionTail / sizeof kMotionTail[0], false) {}
AlarmPIR::AlarmPIR()
    : DetectionPage(723, kPirRecordSize, kPirTail, sizeof kPirTail / sizeof kPirTail[0], true) {}

// Builds the object in the json_ member and starts it afresh each time, so callers must use or
// append it before converting the next record.
void DetectionPage::record_json(page_state &st, size_t i) {
    const uint8_t *r = st.lists[0].at(i);
    json_ = Json::Value(Json::objectValue);
    json_["ch"] = Json::Int(i);
    for (const field &f : kFrontBytes)
        json_[f.key] = Json::UInt(r[f.at]);
    for (const field &f : kOutBytes)
        json_[f.key] = Json::UInt(r[f.at]);
    for (const field &f : kCommonTail)
        json_[f.key] = Json::UInt(r[f.at]);
    for (size_t t = 0; t < tail_count_; ++t)
        json_[tail_[t].key] = Json::UInt(r[tail_[t].at]);
    json_["MbRow"] = Json::UInt(r[kMbRowAt]);
    json_["MbCol"] = Json::UInt(r[kMbColAt]);
    json_["RecordChannel"] = Json::UInt(rd_u32(r, 12));
    json_["RegionSetting"] = byte_array(r + kRegionSettingAt, kRegionSettingWidth);
    // Keeps the count for a later Set. Zero leaves AlarmOutManager out of the answer; a count of
    // 20 stays 20 in number, while the array is cut to 16 entries.
    st.number = device_->connection().device_info_copy()[169];
    if (st.number > 0)
        json_["AlarmOutManager"] =
            byte_array(r + kOutManagerAt, size_t(std::min(st.number, kOutManagerWidth)));
    // Both region forms are answered from the same bytes whatever MbRow says, so the reader of the
    // JSON has to pick the form by MbRow.
    json_["BlockRegion"] = byte_array(r + kAreaAt, kAreaWidth);
    Json::Value rect_region(Json::objectValue);
    rect_region["MotionNum"] = byte_array(r + kAreaAt, 4);
    Json::Value rects(Json::arrayValue);
    for (size_t m = 0; m < 4; ++m) {
        // Rectangles follow the four counts: for m = 2 the offset is 72 + 4 + 16 = 92, giving x at
        // 92, y at 94, w at 96 and h at 98, each read as signed.
        const size_t at = kAreaAt + 4 + 8 * m;
        Json::Value one(Json::objectValue);
        one["x"] = Json::Int(rd_s16(r, at));
        one["y"] = Json::Int(rd_s16(r, at + 2));
        one["w"] = Json::Int(rd_s16(r, at + 4));
        one["h"] = Json::Int(rd_s16(r, at + 6));
        rects.append(one);
    }
    rect_region["Rect"] = rects;
    rect_region["Sensitivities"] = byte_array(r + kAreaAt + 36, 4);
    json_["RectRegion"] = rect_region;
    Json::Value ex(Json::arrayValue);
    for (size_t w = 0; w < 8; ++w)
        ex.append(Json::UInt(rd_u32(r, kRecordChannelExAt + 4 * w)));
    json_["RecordChannel_EX"] = ex;
    Json::Value manager_ex(Json::arrayValue);
    for (size_t j = 0; j < 3; ++j)
        manager_ex.append(byte_array(r + kOutManagerExAt + 32 * j, 32));
    json_["AlarmOutManagerEx"] = manager_ex;
    // Needs the guard because a motion record ends at byte 440, where this field would begin.
    if (pir_) {
        Json::Value area(Json::arrayValue);
        for (size_t n = 0; n < kDetectAreaCount; ++n) {
            Json::Value point(Json::objectValue);
            point["x"] = Json::UInt(rd_u16(r, kDetectAreaAt + 4 * n));
            point["y"] = Json::UInt(rd_u16(r, kDetectAreaAt + 4 * n + 2));
            area.append(point);
        }
        json_["DetectArea"] = area;
    }
}

std::string DetectionPage::Query(int flag) {
    page_state &st = state();
    // A refusal becomes "no_right" only for the current settings (flag 0). On the default page it
    // does not stop the answer, which then holds whatever records were collected.
    const std::string stop = stop_answer(query_list(type(), size_, flag, st.lists[0]), flag == 0);
    if (!stop.empty())
        return stop;
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < st.lists[0].count(); ++i) {
        record_json(st, i);
        array.append(json_);
    }
    return compact_json(array);
}

std::string DetectionPage::QuerySub(int n) {
    page_state &st = state();
    // Only records a query kept can be refreshed and answered.
    if (n < 0 || size_t(n) >= st.lists[0].count())
        return "err";
    // The refresh overwrites records inside the kept list, so the other channels stay available
    // for later sub-queries and for Set.
    const std::string stop = stop_answer(query_sub(type(), n, st.lists[0]), true);
    if (!stop.empty())
        return stop;
    record_json(st, size_t(n));
    return compact_json(json_);
}

// Returns 1 when sent, 2 when the device refuses for lack of rights, and 0 for bad input, no kept
// records or a failed send. Elements match records by position; the "ch" key is not read, and
// elements beyond the kept count are ignored.
int DetectionPage::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    page_state &st = state();
    if (st.lists[0].count() == 0)
        return 0;
    // Edits go into this separate list, so a bad element or value found halfway leaves the kept
    // records as they were.
    kept_records edited = st.lists[0];
    // Bounds the count to the field: 20 becomes 16, and a negative number becomes 0.
    const int outputs = std::min(std::max(st.number, 0), kOutManagerWidth);
    json_reader in;
    for (Json::ArrayIndex i = 0; i < root.size() && i < edited.count(); ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        uint8_t *r = edited.at(i);
        // A missing key comes back as null and is written as 0, so callers must send these keys
        // even when unchanged.
        for (const field &f : kFrontBytes)
            in.put_int(r, f.at, 1, in.member(e, f.key));
        in.put_int(r, 12, 4, in.member(e, "RecordChannel"));
        // Arrays longer than their fields: only what fits is written.
        const Json::Value &region = in.member(e, "RegionSetting");
        const Json::ArrayIndex region_n = std::min<Json::ArrayIndex>(in.size_of(region), kRegionSettingWidth);
        // put_uint rejects a negative number, where put_int would accept it.
        for (Json::ArrayIndex k = 0; k < region_n; ++k)
            in.put_uint(r, kRegionSettingAt + k, 1, region[k]);
        for (const field &f : kOutBytes)
            in.put_int(r, f.at, 1, in.member(e, f.key));
        const Json::Value &manager = in.member(e, "AlarmOutManager");
        // Runs over the output count, not the array length: outputs the array does not reach are
        // set to 0, and surplus elements are ignored.
        for (int k = 0; k < outputs; ++k)
            in.put_int(r, kOutManagerAt + size_t(k), 1, in.element(manager, Json::ArrayIndex(k)));
        // The device's own MbRow tells the form of its region area.
        if (rectangle_form(r[kMbRowAt])) {
            const Json::Value &rect_region = in.member(e, "RectRegion");
            const Json::Value &counts = in.member(rect_region, "MotionNum");
            const Json::Value &rects = in.member(rect_region, "Rect");
            const Json::Value &sens = in.member(rect_region, "Sensitivities");
            for (Json::ArrayIndex m = 0; m < 4; ++m) {
                in.put_int(r, kAreaAt + m, 1, in.element(counts, m));
                in.put_int(r, kAreaAt + 36 + m, 1, in.element(sens, m));
                // A missing rectangle gives null, whose members are null too, so its four values
                // become 0 without failing the set. A wrong type, such as a string, does fail it.
                const Json::Value &one = in.element(rects, m);
                const size_t at = kAreaAt + 4 + 8 * m;
                in.put_int(r, at, 2, in.member(one, "x"));
                in.put_int(r, at + 2, 2, in.member(one, "y"));
                in.put_int(r, at + 4, 2, in.member(one, "w"));
                in.put_int(r, at + 6, 2, in.member(one, "h"));
            }
        } else {
            const Json::Value &block = in.member(e, "BlockRegion");
            // A short or missing array leaves the remaining area bytes as the device sent them,
            // unlike the rectangle form, which zeroes what is missing.
            const Json::ArrayIndex block_n = std::min<Json::ArrayIndex>(in.size_of(block), kAreaWidth);
            for (Json::ArrayIndex k = 0; k < block_n; ++k)
                in.put_int(r, kAreaAt + k, 1, block[k]);
        }
        for (const field &f : kCommonTail)
            in.put_int(r, f.at, 1, in.member(e, f.key));
        for (size_t t = 0; t < tail_count_; ++t)
            if (tail_[t].written)
                in.put_int(r, tail_[t].at, 1, in.member(e, tail_[t].key));
        if (pir_) {
            const Json::Value &area = in.member(e, "DetectArea");
            // Points the array does not reach keep their old coordinates, while a given point
            // lacking x or y gets 0 there.
            const Json::ArrayIndex area_n = std::min<Json::ArrayIndex>(in.size_of(area), kDetectAreaCount);
            for (Json::ArrayIndex k = 0; k < area_n; ++k) {
                in.put_uint(r, kDetectAreaAt + 4 * k, 2, in.member(area[k], "x"));
                in.put_uint(r, kDetectAreaAt + 4 * k + 2, 2, in.member(area[k], "y"));
            }
        }
        const Json::Value &ex = in.member(e, "RecordChannel_EX");
        // The fixed count means that a missing or short array clears the remaining words.
        for (Json::ArrayIndex w = 0; w < 8; ++w)
            in.put_int(r, kRecordChannelExAt + 4 * w, 4, in.element(ex, w));
        const Json::Value &manager_ex = in.member(e, "AlarmOutManagerEx");
        for (Json::ArrayIndex j = 0; j < 3; ++j) {
            const Json::Value &line = in.element(manager_ex, j);
            for (Json::ArrayIndex c = 0; c < 32; ++c)
                in.put_uint(r, kOutManagerExAt + 32 * j + c, 1, in.element(line, c));
        }
        // The record starts with its own size, 440 or 472, and it is restated for each edited
        // record.
        wr_u32(r, 0, size_);
    }
    // One check covers the whole loop, since the reader remembers a failure from whichever value
    // caused it.
    if (!in.ok())
        return 0;
    // The move comes before the send because set_list reads the records from the kept list.
    st.lists[0] = std::move(edited);
    const int result = set_list(type(), st.lists[0]);
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

} // namespace zvwrapper
