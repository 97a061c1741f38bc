/*
 * Converts the 1696-byte display records of message type 573 to JSON and applies JSON edits to
 * them. Query refills list 0 of the page state, QuerySub refreshes one record in it, and both
 * answer through record_json. Set works on a copy of that list and sends every record, so a query
 * has to come first. The offset tables are shared by reading and writing; a field's table decides
 * whether a missing key writes 0, leaves the byte alone, or is never written.
 */
#include "params/osd_page.h"

#include "device/wrapper_device.h"

namespace zvwrapper {

namespace {

// The width matters for kWords only; the byte tables are read and written one byte at a time.
struct field {
    const char *key;
    size_t at;
    int width;
};

constexpr field kWords[] = {{"ChnNamePos_X", 8, 2},      {"ChnNamePos_Y", 10, 2},
                            {"DateTimePos_X", 12, 2},    {"DateTimePos_Y", 14, 2},
                            {"ChnNamePosX2", 200, 2},    {"ChnNamePosY2", 202, 2},
                            {"WaterMaskPosX", 204, 2},   {"WaterMaskPosY", 206, 2},
                            {"MulitRowOsdPosX", 256, 4}, {"MulitRowOsdPosY", 260, 4}};
// Bytes a set writes (a missing key writes 0).
constexpr field kSetBytes[] = {{"ChnNameFlag", 56, 1},
                               {"PreviewTimeFlag", 57, 1},
                               {"FlickerCtrl", 59, 1},
                               {"DisplayRule", 60, 1},
                               {"Covert", 61, 1},
                               {"Transparent", 62, 1},
                               {"RecTimeFlag", 63, 1},
                               {"AHD_QESwitch", 64, 1},
                               {"ShowChnNameFlag2", 208, 1},
                               {"ShowMulitRowOsdFlag", 969, 1},
                               {"TypeAlignment", 970, 1},
                               {"FontSize", 972, 1},
                               {"WaterMark", 971, 1}};
// Bytes a set writes only when the element gives them.
constexpr field kOptionalBytes[] = {{"ShowLiveFpsFlag", 70, 1}, {"signalStrength", 71, 1}};
// Bytes only answered.
constexpr field kReadOnlyBytes[] = {{"NewNameFlag", 65, 1},
                                    {"ChnName2Enable", 66, 1},
                                    {"NewOsdLenEnable", 67, 1},
                                    {"NewChNameStrlen", 68, 1},
                                    {"ShowMulitRowOsdEnable", 968, 1}};
// The width is the whole field in bytes. A text that fills it has no terminating zero.
struct text_field {
    const char *key;
    size_t at;
    size_t width;
};
// Each text ends where another field starts: 16 + 40 = 56, 72 + 128 = 200 and 216 + 40 = 256.
// Widening one would overwrite its neighbour.
constexpr text_field kTexts[] = {{"ChnName", 16, 40}, {"NewChName", 72, 128}, {"ChnName2", 216, 40}};
struct rows {
    const char *key;
    size_t at;
    Json::ArrayIndex count;
};
// Eleven rows of 64 bytes run from 264 to 967, and nine from 976 to 1551, right up to the colours
// at 1552.
constexpr rows kRows[] = {{"MulitRowOsdContent", 264, 11}, {"MulitRowOsdContent2", 976, 9}};
constexpr size_t kRowWidth = 64;
// Byte 58 packs two modes: TimeMode in the low four bits and DateMode in the high four.
constexpr size_t kModesAt = 58, kColoursAt = 1552;

// 2 reports missing rights, 0 a failed call, and any other result counts as success and gives 1.
int set_answer(int result) {
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

} // namespace

// Leaves the object in json_, which the next call replaces, so Query appends it before converting
// another record.
void ChLive::record_json(const uint8_t *r, size_t i) {
    json_ = Json::Value(Json::objectValue);
    json_["ch"] = Json::Int(i);
    for (const field &f : kWords)
        json_[f.key] = f.width == 2 ? Json::UInt(rd_u16(r, f.at)) : Json::UInt(rd_u32(r, f.at));
    for (const field &f : kSetBytes)
        json_[f.key] = Json::UInt(r[f.at]);
    for (const field &f : kOptionalBytes)
        json_[f.key] = Json::UInt(r[f.at]);
    for (const field &f : kReadOnlyBytes)
        json_[f.key] = Json::UInt(r[f.at]);
    // For example, 0x21 is answered as TimeMode 1 and DateMode 2.
    json_["TimeMode"] = Json::UInt(r[kModesAt] & 0x0F);
    json_["DateMode"] = Json::UInt(r[kModesAt] >> 4);
    for (const text_field &t : kTexts)
        json_[t.key] = text_value(r, t.at, t.width);
    for (const rows &w : kRows) {
        Json::Value a(Json::arrayValue);
        // The row count is fixed, so empty rows appear as empty strings and an index in the array
        // is also the row number in the record.
        for (Json::ArrayIndex k = 0; k < w.count; ++k)
            a.append(text_value(r, w.at + kRowWidth * k, kRowWidth));
        json_[w.key] = a;
    }
    Json::Value colours(Json::arrayValue);
    // Four groups of four bytes, answered as nested arrays in record order.
    for (size_t c = 0; c < 4; ++c) {
        Json::Value one(Json::arrayValue);
        for (size_t b = 0; b < 4; ++b)
            one.append(Json::UInt(r[kColoursAt + 4 * c + b]));
        colours.append(one);
    }
    json_["ColorArr"] = colours;
}

std::string ChLive::Query(int flag) {
    kept_records &kept = state().lists[0];
    // This page maps a refusal on the default page too.
    const std::string stop = stop_answer(query_list(573, kOsdRecordSize, flag, kept), true);
    if (!stop.empty())
        return stop;
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < kept.count(); ++i) {
        record_json(kept.at(i), i);
        array.append(json_);
    }
    return compact_json(array);
}

std::string ChLive::QuerySub(int n) {
    kept_records &kept = state().lists[0];
    // Rejects channels that no query has kept, since the refresh and the conversion both work on
    // an existing record.
    if (n < 0 || size_t(n) >= kept.count())
        return "err";
    const std::string stop = stop_answer(query_sub(573, n, kept), true);
    if (!stop.empty())
        return stop;
    record_json(kept.at(size_t(n)), size_t(n));
    return compact_json(json_);
}

// Pairs elements with kept records by position and ignores "ch". Records beyond the end of the
// array are sent unchanged, and elements beyond the kept count are dropped.
int ChLive::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    page_state &st = state();
    if (st.lists[0].count() == 0)
        return 0;
    // Working on a separate list lets the early returns below abandon the edit without touching
    // the kept records.
    kept_records edited = st.lists[0];
    json_reader in;
    for (Json::ArrayIndex i = 0; i < root.size() && i < edited.count(); ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        uint8_t *r = edited.at(i);
        // A missing position is written as 0 and so moves the item; callers should send back the
        // full object they queried.
        for (const field &f : kWords)
            in.put_int(r, f.at, f.width, in.member(e, f.key));
        for (const field &f : kSetBytes)
            in.put_int(r, f.at, 1, in.member(e, f.key));
        for (const field &f : kOptionalBytes) {
            const Json::Value &v = in.member(e, f.key);
            // Null covers both an absent key and an explicit null, and in either case the device's
            // byte survives.
            if (!v.isNull())
                in.put_int(r, f.at, 1, v);
        }
        // Each mode is cut to four bits so that it cannot spill into the other: 18 (0x12) becomes
        // 2.
        const uint8_t time_mode = uint8_t(in.integer(in.member(e, "TimeMode")) & 0x0F);
        const uint8_t date_mode = uint8_t(in.integer(in.member(e, "DateMode")) & 0x0F);
        // Time mode 1 and date mode 2 give 1 | 0x20 = 0x21, the reverse of the split in
        // record_json. Both are rewritten together, so a missing mode becomes 0.
        r[kModesAt] = uint8_t(time_mode | (date_mode << 4));
        // A missing or null text empties its field.
        for (const text_field &t : kTexts)
            in.put_text(r, t.at, t.width, in.member(e, t.key));
        for (const rows &w : kRows) {
            const Json::Value &a = in.member(e, w.key);
            // Walks every row, so a short array clears the rows it does not reach.
            for (Json::ArrayIndex k = 0; k < w.count; ++k)
                in.put_text(r, w.at + kRowWidth * k, kRowWidth, in.element(a, k));
        }
        const Json::Value &colours = in.member(e, "ColorArr");
        for (Json::ArrayIndex c = 0; c < 4; ++c) {
            const Json::Value &one = in.element(colours, c);
            for (Json::ArrayIndex b = 0; b < 4; ++b)
                in.put_int(r, kColoursAt + 4 * c + b, 1, in.element(one, b));
        }
        // The first word holds the record's own size.
        wr_u32(r, 0, kOsdRecordSize);
    }
    // A value of the wrong type anywhere in the array cancels the set before anything is sent.
    if (!in.ok())
        return 0;
    st.lists[0] = std::move(edited);
    return set_answer(set_list(573, st.lists[0]));
}

} // namespace zvwrapper
