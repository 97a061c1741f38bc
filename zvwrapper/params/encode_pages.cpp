/*
 * Converts the device's encoding records to JSON arrays and merges edited arrays back into them.
 * record_json and read_keys hold the field layout for the two directions; a base offset lets plain
 * and extended records share them, and the key set picks the optional fields. Query keeps the
 * records in the page state, and Set edits copies of them and sends whole lists, so a Query has to
 * come first. MobileEncode chooses between two record types by a device info bit, and AlarmEncode
 * handles two lists in step.
 */
#include "params/encode_pages.h"

#include "device/wrapper_device.h"

namespace zvwrapper {

namespace {

// The offset counts from the base given to record_json or read_keys, not always from the record
// start. The width is 1 or 2 bytes.
struct field {
    const char *key;
    size_t at;
    int width;
};

// Answered by every page.
constexpr field kCommon[] = {
    {"BitRateMode", 8, 1},    {"Bitrate", 9, 1},
    {"CustomBitrate", 10, 2}, {"BitrateType", 12, 1},
    {"VideoQuality", 13, 1},  {"AudioSwitch", 14, 1},
    {"Num", 15, 1},           {"IFrameInterval", 16, 1},
    {"Fps", 17, 1},           {"ResolutionsetIndex", 18, 1},
    {"HaveAudio", 19, 1},     {"VideoEncType", 118, 1},
    {"ProfileLevel", 119, 1}, {"UsedEncType", 120, 1},
};
// Both are answered, but a set takes back only "AMRSwitch".
constexpr field kMainOnly[] = {{"AMRSwitch", 121, 1}, {"SoleResolutionMode", 122, 1}};
constexpr field kVideoSwitch = {"VideoSwitch", 116, 1};
constexpr field kAudioEncType = {"AudioEncType", 117, 1};

// Read by a set, by page (M, S, B).
constexpr field kSetCommon[] = {
    {"BitRateMode", 8, 1},         {"CustomBitrate", 10, 2}, {"Bitrate", 9, 1},
    {"VideoQuality", 13, 1},       {"Fps", 17, 1},           {"AudioSwitch", 14, 1},
    {"ResolutionsetIndex", 18, 1}, {"BitrateType", 12, 1},   {"IFrameInterval", 16, 1},
    {"VideoEncType", 118, 1},      {"ProfileLevel", 119, 1}, {"UsedEncType", 120, 1},
};

// Same order as the lists array in record_json, which pairs them by index.
constexpr const char *kLists[] = {"BitrateRange", "FrameRateMin", "FrameRateMax", "ResolutionWidth",
                                  "ResolutionHight"};

// The range lists hold objects of the form {"item": 25}, not bare numbers.
Json::Value item(Json::UInt v) {
    Json::Value o(Json::objectValue);
    o["item"] = v;
    return o;
}

} // namespace

uint8_t EncodePage::tv_system() const {
    return device_->connection().device_info_copy()[167];
}

// Adds keys to out without clearing it, so the caller can put "ch" and its own keys in the same
// object. The base is 0 for a plain record and 20 for the extended one.
void EncodePage::record_json(const uint8_t *r, size_t base, encode_keys keys, Json::Value &out) {
    for (const field &f : kCommon)
        out[f.key] = f.width == 1 ? Json::UInt(rd_u8(r, base + f.at)) : Json::UInt(rd_u16(r, base + f.at));
    // Two flags share one byte: 2 gives "UseJPEG" 0 and "HideEncType" 1. Neither is read back by a
    // set.
    const uint8_t flags = rd_u8(r, base + 123);
    out["UseJPEG"] = Json::UInt(flags & 1);
    out["HideEncType"] = Json::UInt((flags >> 1) & 1);
    if (keys == encode_keys::main)
        for (const field &f : kMainOnly)
            out[f.key] = Json::UInt(rd_u8(r, base + f.at));
    if (keys != encode_keys::main)
        out[kVideoSwitch.key] = Json::UInt(rd_u8(r, base + kVideoSwitch.at));
    if (keys == encode_keys::mobile)
        out[kAudioEncType.key] = Json::UInt(rd_u8(r, base + kAudioEncType.at));
    Json::Value lists[5];
    for (auto &l : lists)
        l = Json::Value(Json::arrayValue);
    // Eight entries of 12 bytes fill offsets 20 to 115, right up to "VideoSwitch" at 116. Each
    // entry is spread over the five lists, so index k in all of them describes the same entry.
    // Unused entries are not skipped: the lists have 8 items each.
    for (size_t k = 0; k < 8; ++k) {
        const size_t e = base + 20 + 12 * k;
        lists[0].append(item(rd_u32(r, e + 8)));
        lists[1].append(item(rd_u8(r, e)));
        lists[2].append(item(rd_u8(r, e + 1)));
        lists[3].append(item(rd_u16(r, e + 4)));
        lists[4].append(item(rd_u16(r, e + 6)));
    }
    for (size_t i = 0; i < 5; ++i)
        out[kLists[i]] = std::move(lists[i]);
}

void EncodePage::read_keys(json_reader &in, const Json::Value &e, uint8_t *r, size_t base, encode_keys keys) {
    // Shorter than the answered table: "Num" and "HaveAudio" are shown but not taken back. Bad
    // values are noted in the reader, and the caller must check it before using the record.
    for (const field &f : kSetCommon)
        in.put_int(r, base + f.at, f.width, in.member(e, f.key));
    // M and B read "AudioEncType", S and B "VideoSwitch", M alone "AMRSwitch".
    if (keys != encode_keys::sub)
        in.put_int(r, base + kAudioEncType.at, 1, in.member(e, kAudioEncType.key));
    if (keys != encode_keys::main)
        in.put_int(r, base + kVideoSwitch.at, 1, in.member(e, kVideoSwitch.key));
    if (keys == encode_keys::main)
        in.put_int(r, base + 121, 1, in.member(e, "AMRSwitch"));
}

std::string EncodePage::Query(int flag) {
    kept_records &kept = state().lists[0];
    const std::string stop = stop_answer(query_list(type_, kEncodeRecordSize, flag, kept), flag == 0);
    if (!stop.empty())
        return stop;
    // Read once before the loop, so all channels of one answer carry the same value. The other
    // pages do not show it and skip the lookup.
    const uint8_t tv = keys_ == encode_keys::mobile ? tv_system() : 0;
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < kept.count(); ++i) {
        json_ = Json::Value(Json::objectValue);
        json_["ch"] = Json::Int(i);
        record_json(kept.at(i), 0, keys_, json_);
        if (keys_ == encode_keys::mobile)
            json_["TvSystem"] = Json::UInt(tv);
        array.append(json_);
    }
    return compact_json(array);
}

int EncodePage::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    kept_records &kept = state().lists[0];
    if (kept.count() == 0)
        return 0; // nothing queried on this device: nothing to write
    // The kept records stay untouched until the whole array has been read; a non-object element or
    // a bad value just drops this copy.
    kept_records edited = kept;
    json_reader in;
    // Elements past the kept records have no record to update.
    for (Json::ArrayIndex i = 0; i < root.size() && i < edited.count(); ++i) {
        if (!root[i].isObject())
            return 0;
        read_keys(in, root[i], edited.at(i), 0, keys_);
        // Restores the size field from the constant, so the record goes out with the length this
        // code works with.
        wr_u32(edited.at(i), 0, kEncodeRecordSize);
    }
    if (!in.ok())
        return 0;
    // kept refers to the page state, so the next set starts from these values.
    kept = std::move(edited);
    const int result = set_list(type_, kept);
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

std::string MobileEncode::Query(int flag) {
    page_state &st = state();
    const auto info = device_->connection().device_info_copy();
    // Bit 0x10 of the word at 416 selects the extended record. The choice is stored because Set
    // has to write the same record type that this query read.
    st.number = (rd_u32(info.data(), 416) & 0x10) ? 1 : 0;
    // The plain record uses list 0 and the extended one list 1, so records of different sizes
    // never share a list.
    if (!st.number)
        return EncodePage::Query(flag);
    // The extended record is always read from the current page.
    kept_records &kept = st.lists[1];
    const std::string stop = stop_answer(query_list(704, kEncodeRecordExSize, 0, kept), true);
    if (!stop.empty())
        return stop;
    Json::Value array(Json::arrayValue);
    for (size_t i = 0; i < kept.count(); ++i) {
        const uint8_t *r = kept.at(i);
        json_ = Json::Value(Json::objectValue);
        json_["ch"] = Json::Int(i);
        // The shared layout starts 20 bytes in, after the size and rectangle fields. Its last
        // byte, the flags, lands at 20 + 123 = 143, before "areaSwitch" at 152.
        record_json(r, 20, encode_keys::mobile, json_);
        json_["TvSystem"] = Json::UInt(info[167]);
        json_["areaSwitch"] = Json::UInt(rd_u8(r, 152));
        // Sizes and rectangle are read as signed 16-bit numbers, so a stored 0xFFFF shows as -1.
        json_["res_w"] = Json::Int(rd_s16(r, 8));
        json_["res_h"] = Json::Int(rd_s16(r, 10));
        Json::Value rect(Json::objectValue);
        rect["x"] = Json::Int(rd_s16(r, 12));
        rect["y"] = Json::Int(rd_s16(r, 14));
        rect["w"] = Json::Int(rd_s16(r, 16));
        rect["h"] = Json::Int(rd_s16(r, 18));
        json_["rect"] = rect;
        array.append(json_);
    }
    return compact_json(array);
}

int MobileEncode::Set(const std::string &data) {
    page_state &st = state();
    // Follows the choice made by the last Query and does not look at the device info again, so the
    // list edited is the one that was filled.
    if (!st.number)
        return EncodePage::Set(data);
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    kept_records &kept = st.lists[1];
    if (kept.count() == 0)
        return 0;
    kept_records edited = kept;
    json_reader in;
    for (Json::ArrayIndex i = 0; i < root.size() && i < edited.count(); ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        uint8_t *r = edited.at(i);
        // "res_w", "res_h" and "TvSystem" are only shown; their values in the array are ignored.
        read_keys(in, e, r, 20, encode_keys::mobile);
        in.put_int(r, 152, 1, in.member(e, "areaSwitch"));
        const Json::Value &rect = in.member(e, "rect");
        in.put_uint(r, 12, 2, in.member(rect, "x"));
        in.put_uint(r, 14, 2, in.member(rect, "y"));
        in.put_uint(r, 16, 2, in.member(rect, "w"));
        in.put_uint(r, 18, 2, in.member(rect, "h"));
        wr_u32(r, 0, kEncodeRecordExSize);
    }
    if (!in.ok())
        return 0;
    kept = std::move(edited);
    const int result = set_list(704, kept);
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

std::string AlarmEncode::Query(int flag) {
    page_state &st = state();
    kept_records &main_list = st.lists[0];
    kept_records &alarm_list = st.lists[1];
    // Set checks only the main list for records. Resetting it before the alarm query means that if
    // that query stops the page, no main records from an earlier one remain to be written.
    main_list.reset(kEncodeRecordSize);
    std::string stop = stop_answer(query_list(815, kEncodeRecordSize, flag, alarm_list), flag == 0);
    if (!stop.empty())
        return stop;
    stop = stop_answer(query_list(570, kEncodeRecordSize, flag, main_list), flag == 0);
    if (!stop.empty())
        return stop;
    Json::Value array(Json::arrayValue);
    // The main list decides how many elements there are; alarm records beyond it are not shown.
    for (size_t i = 0; i < main_list.count(); ++i) {
        json_ = Json::Value(Json::objectValue);
        json_["ch"] = Json::Int(i);
        record_json(main_list.at(i), 0, encode_keys::main, json_);
        // A channel the device gave no alarm record has no alarm stream to show.
        if (i < alarm_list.count()) {
            // The alarm record has the same layout and key set as the main one, nested under its
            // own key.
            Json::Value alarm(Json::objectValue);
            alarm["ch"] = Json::Int(i);
            record_json(alarm_list.at(i), 0, encode_keys::main, alarm);
            json_["AlarmStream"] = alarm;
        }
        array.append(json_);
    }
    return compact_json(array);
}

int AlarmEncode::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_array(data, root))
        return 0;
    page_state &st = state();
    if (st.lists[0].count() == 0)
        return 0;
    // Both lists are copied and later replaced together, so a bad value in either stream leaves
    // both as they were.
    kept_records main_list = st.lists[0];
    kept_records alarm_list = st.lists[1];
    json_reader in;
    for (Json::ArrayIndex i = 0; i < root.size() && i < main_list.count(); ++i) {
        const Json::Value &e = root[i];
        if (!e.isObject())
            return 0;
        read_keys(in, e, main_list.at(i), 0, encode_keys::main);
        wr_u32(main_list.at(i), 0, kEncodeRecordSize);
        const Json::Value &alarm = in.member(e, "AlarmStream");
        // Mirrors Query: a channel without an alarm record has nowhere to store an "AlarmStream",
        // so its values are not read.
        if (i < alarm_list.count()) {
            read_keys(in, alarm, alarm_list.at(i), 0, encode_keys::main);
            wr_u32(alarm_list.at(i), 0, kEncodeRecordSize);
        }
    }
    if (!in.ok())
        return 0;
    st.lists[0] = std::move(main_list);
    st.lists[1] = std::move(alarm_list);
    // The alarm list goes first, and a refusal or failure returns before the main list is sent.
    // The answer is 1 only when both writes went through.
    const int alarm_result = set_list(815, st.lists[1]);
    if (alarm_result == zvnet_no_right)
        return 2;
    if (alarm_result == zvnet_failed)
        return 0;
    const int main_result = set_list(570, st.lists[0]);
    // A refused main write is a refusal, not a success.
    return main_result == zvnet_no_right ? 2 : main_result != zvnet_failed ? 1 : 0;
}

} // namespace zvwrapper
