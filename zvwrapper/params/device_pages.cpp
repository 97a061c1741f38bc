/*
 * Builds fixed-size records for three settings pages and runs a log search whose reply comes
 * through a callback. The settings pages share one path: parse the text into an object, fill a
 * zeroed record at fixed offsets with its own size in the first four bytes, send it through
 * set_record and reduce the result to 0, 1 or 2. They need no earlier query, since a set starts
 * from zeros and not from a kept record. The log search fills a query, lets on_reply copy the
 * entries into the page object, then converts them to JSON.
 */
#include "params/device_pages.h"

#include "api/library_calls.h"
#include "device/wrapper_device.h"

#include <cstdio>

namespace zvwrapper {

namespace {

// Passes no length along, so the caller must have written the record's size into its first four
// bytes. The block is zeroed to leave its other members empty.
int set_record(wrapper_device *device, uint32_t type, const void *record) {
    ZVNetSetParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.type = type;
    block.fixed = record;
    return calls().ZVNetSetParam(device->net_handle(), &block);
}

// 1 done, 2 refused for lack of rights, 0 failed.
int set_answer(int result) {
    return result == zvnet_no_right ? 2 : result != zvnet_failed ? 1 : 0;
}

// Reads seconds to month from bytes 1 to 5 and the year from bytes 6 and 7. Nothing is
// range-checked, but even the largest values, "65535-255-255 255:255:255", take 25 characters and
// fit the buffer.
std::string log_time_text(const uint8_t *t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", rd_u16(t, 6), t[5], t[4], t[3], t[2],
                  t[1]);
    return text;
}

} // namespace

bool parse_page_object(const std::string &text, Json::Value &root) {
    if (text == "null")
        return false;
    Json::Reader reader;
    // The callers look up keys in the root, which jsoncpp does not allow on an array or a plain
    // value.
    return reader.parse(text, root, true) && root.isObject();
}

// ---- start-up wizard ----

std::string BootWizard::Query(int flag) {
    uint8_t record[kBootWizardSize] = {};
    wr_u32(record, 0, kBootWizardSize);
    ZVNetParamBlockEx block;
    std::memset(&block, 0, sizeof block);
    block.type = 720;
    block.fixed = record;
    block.fixed_size = kBootWizardSize;
    // Flag 0 asks for the current settings, any other flag for the defaults.
    const int result = flag == 0 ? calls().ZVNetQueryParamEx(device_->net_handle(), &block)
                                 : calls().ZVNetQueryDefaultParamEx(device_->net_handle(), &block, 217);
    if (result == zvnet_failed)
        return "err";
    // A refusal leaves the record zeroed: zeros are no answer.
    if (result == zvnet_no_right)
        return "no_right";
    json_ = Json::Value(Json::objectValue);
    // Low word first, high word four bytes on. The cast must come before the shift, as shifting a
    // 32-bit value by 32 is undefined. Low 1 and high 1 give 4294967297.
    json_["LanguageMask"] = Json::UInt64(rd_u32(record, 16) | uint64_t(rd_u32(record, 20)) << 32);
    json_["AreaMask"] = Json::UInt64(rd_u32(record, 24) | uint64_t(rd_u32(record, 28)) << 32);
    // The order is the layout: name i belongs to byte 32 + i. Set repeats the list and must keep
    // the same order.
    static const char *const bytes[] = {"selLanguage", "selArea",  "TimeMode",  "TimeDisplayMode",
                                        "DateMode",    "TimeZone", "Frequency", "NetworkTimeCheck"};
    for (size_t i = 0; i < 8; ++i)
        json_[bytes[i]] = int(record[32 + i]);
    const uint8_t *city = record + 56;
    // The name is shown only if it starts with a printable ASCII character and has a terminator
    // within its 128 bytes, which run to the end of the record. Otherwise the page gets an empty
    // string.
    const bool printable = city[0] >= 0x20 && city[0] <= 0x7E;
    json_["cityName"] =
        printable && std::memchr(city, 0, 128) ? text_value(record, 56, 128) : Json::Value("");
    Json::Value time;
    time["Year"] = int(rd_u16(record, 8));
    time["Month"] = int(record[10]);
    time["Day"] = int(record[11]);
    time["Hour"] = int(record[12]);
    time["Minute"] = int(record[13]);
    time["Second"] = int(record[14]);
    json_["time"] = time;
    return compact_json(json_);
}

int BootWizard::Set(const std::string &data) {
    Json::Value root;
    // A missing "cityName" is null and not a string, so it ends the set here, before asString is
    // called on it.
    if (!parse_page_object(data, root) || !root["cityName"].isString())
        return 0;
    uint8_t record[kBootWizardSize] = {};
    wr_u32(record, 0, kBootWizardSize);
    json_reader r;
    const uint64_t languages = r.unsigned_integer(root["LanguageMask"]);
    const uint64_t areas = r.unsigned_integer(root["AreaMask"]);
    // Splits each mask the way Query joins it: low word, then high word.
    wr_u32(record, 16, languages);
    wr_u32(record, 20, languages >> 32);
    wr_u32(record, 24, areas);
    wr_u32(record, 28, areas >> 32);
    static const char *const bytes[] = {"selLanguage", "selArea",  "TimeMode",  "TimeDisplayMode",
                                        "DateMode",    "TimeZone", "Frequency", "NetworkTimeCheck"};
    for (size_t i = 0; i < 8; ++i)
        r.put_int(record, 32 + i, 1, root[bytes[i]]);
    const std::string city = root["cityName"].asString();
    // A name of 128 bytes or more is left out, not cut. At most 127 bytes are copied into the
    // zeroed field, so the terminator that Query looks for is there.
    if (city.size() < 128)
        std::memcpy(record + 56, city.data(), city.size());
    const Json::Value &time = r.member(root, "time");
    r.put_int(record, 8, 2, r.member(time, "Year"));
    // Bytes 10 to 14 in this order, matching the reads in Query.
    static const char *const parts[] = {"Month", "Day", "Hour", "Minute", "Second"};
    for (size_t i = 0; i < 5; ++i)
        r.put_int(record, 10 + i, 1, r.member(time, parts[i]));
    if (!r.ok())
        return 0;
    return set_answer(set_record(device_, 720, record));
}

// ---- default restore ----

int Defaultparam::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_object(data, root))
        return 0;
    // Flag i goes to byte 4 + i, right after the size field, so the order of the names is the
    // layout.
    static const char *const flags[] = {"DisplaySet_flag", "RecordSet_flag",      "NetworkSet_flag",
                                        "AlarmSet_flag",   "DeviceSet_flag",      "SystemSet_flag",
                                        "AdvanceSet_flag", "IntelligentSet_flag", "Pairing_flag"};
    // Filled locally first, so a bad value returns without touching record_.
    uint8_t record[kDefaultRestoreSize] = {};
    json_reader r;
    for (size_t i = 0; i < 9; ++i)
        r.put_int(record, 4 + i, 1, root[flags[i]]);
    if (!r.ok())
        return 0;
    wr_u32(record, 0, kDefaultRestoreSize);
    std::memcpy(record_, record, sizeof record_);
    return set_answer(set_record(device_, 521, record_));
}

// ---- Dropbox ----

int DropBoxParam::Set(const std::string &data) {
    Json::Value root;
    if (!parse_page_object(data, root) || !root["token"].isString())
        return 0;
    // Clears what an earlier set left, so that a shorter token is followed by zeros.
    std::memset(record_, 0, sizeof record_);
    const std::string token = root["token"].asString();
    // Takes at most 256 bytes, so a 300-byte token loses its last 44.
    std::memcpy(record_ + 8, token.data(), std::min<size_t>(token.size(), 256));
    wr_u32(record_, 0, kDropboxSize);
    // Held in a local so that the token bytes are cleared whatever the device answers.
    const int result = set_record(device_, 828, record_);
    // The token leaves nothing behind in the page.
    std::memset(record_ + 8, 0, 256);
    return set_answer(result);
}

// ---- device log ----

void Devlog::on_reply(const void *data, unsigned length, void *user) {
    // The pointer is the page object that QueryWithData passed as user_data.
    auto *self = static_cast<Devlog *>(user);
    if (!data || !length || !self)
        return;
    const auto *p = static_cast<const uint8_t *>(data);
    // Set even when the reply is too short for its head, so the caller can tell an empty reply
    // from none. A later reply replaces an earlier one; entries are not added up.
    self->kept_ = true;
    self->count_ = 0;
    self->entry_size_ = 0;
    self->entries_.clear();
    if (length < 8)
        return; // no head: nothing to read
    const uint32_t count = rd_u32(p, 0);
    const uint32_t size = rd_u32(p, 4);
    // Only the whole entries the reply holds; an entry size of 0 holds none.
    const uint64_t present = size ? (uint64_t(length) - 8) / size : 0;
    // The count in the head is capped by what arrived. For a length of 208, entries of 64 bytes
    // and a count of 5, (208 - 8) / 64 gives 3 entries, so the copy below stays inside the reply.
    const uint64_t kept = std::min<uint64_t>(count, present);
    self->count_ = int32_t(kept);
    self->entry_size_ = int32_t(size);
    self->entries_.assign(p + 8, p + 8 + kept * size);
}

std::string Devlog::QueryWithData(const std::string &data) {
    Json::Value root;
    Json::Reader reader;
    // A null root passes as well, since jsoncpp lets it be indexed by key like an empty object.
    if (!reader.parse(data, root, true) || !(root.isObject() || root.isNull()))
        return "err";
    json_reader r;
    uint8_t query[kLogQuerySize] = {};
    static const char *const span[] = {"second", "minute", "hour", "day", "month"};
    // Two times of 8 bytes each. "second1" to "month1" go to bytes 1 to 5 and "year1" to 6; the
    // second set starts 8 bytes later. This is the layout log_time_text reads.
    for (int k = 0; k < 2; ++k) {
        const std::string n = std::to_string(k + 1);
        for (size_t i = 0; i < 5; ++i)
            wr_u8(query, size_t(k) * 8 + 1 + i, r.unsigned_integer(root[span[i] + n]));
        wr_u16(query, size_t(k) * 8 + 6, r.unsigned_integer(root["year" + n]));
    }
    r.put_int(query, 16, 4, root["MainType"]);
    r.put_int(query, 20, 2, root["SubType"]);
    if (!r.ok())
        return "err";
    std::memcpy(query_, query, sizeof query_);
    // The old reply must be dropped before the call, because on_reply fills these members and they
    // are read as soon as the call returns.
    count_ = 0;
    entry_size_ = 0;
    kept_ = false;
    entries_.clear();

    ZVNetQueryLogParam param;
    std::memset(&param, 0, sizeof param);
    param.query = query_;
    param.user_data = this;
    param.result_cb = &Devlog::on_reply;
    if (!calls().ZVNetQueryLog(device_->net_handle(), &param))
        return "err";
    // No usable reply came, which is answered differently from a reply without entries.
    if (!kept_)
        return "suc";

    // result_ outlives the call; without this the new entries would be appended to those of the
    // last search.
    if (result_.isObject())
        result_.clear();
    for (int32_t i = 0; i < count_; ++i) {
        // A zeroed copy of fixed size keeps all the offsets below in bounds for any entry size: a
        // 40-byte entry leaves bytes 40 to 63 zero, and a longer one is cut at 64.
        uint8_t e[kLogEntryRead] = {};
        std::memcpy(e, entries_.data() + size_t(i) * size_t(entry_size_),
                    std::min<size_t>(size_t(entry_size_), kLogEntryRead));
        // The limit shrinks with the offset: text at 48 may take 16 bytes.
        auto text = [&e](size_t at) { return text_value(e, at, kLogEntryRead - at); };
        auto time = [&e](size_t at) { return Json::Value(log_time_text(e + at)); };
        Json::Value entry;
        entry["time"] = log_time_text(e);
        entry["Operation"] = int(rd_u16(e, 12));
        entry["MainType"] = int(e[9]);
        entry["Level"] = int(e[8]);
        Json::Value info(Json::objectValue);
        // Byte 9 decides how the bytes from 16 on are laid out. A value without a case still
        // yields an entry, with only "MaxSize" in its info.
        switch (e[9]) {
        case 0:
            info["UserName"] = text(16);
            info["TimeSrc"] = time(28);
            info["TimeDst"] = time(36);
            info["IPaddr"] = text(44);
            break;
        case 1:
            info["UserName"] = text(16);
            info["IPaddr"] = text(32);
            break;
        case 2:
            info["ChnID"] = Json::UInt(rd_u32(e, 16));
            info["Record"] = int(e[20]);
            break;
        case 3:
            info["UserName"] = text(16);
            info["DstUser"] = text(28);
            info["IPaddr"] = text(40);
            break;
        case 4:
            info["UserName"] = text(16);
            info["StartTime"] = time(32);
            info["EndTime"] = time(40);
            info["IPaddr"] = text(48);
            break;
        case 5:
            info["UserName"] = text(16);
            info["HddID"] = Json::UInt(rd_u32(e, 28));
            info["SeriorNo"] = text(32);
            // Read as signed, so a byte of 0xFF shows as -1.
            info["Result"] = int(int8_t(e[47]));
            info["IPaddr"] = text(48);
            break;
        case 6:
            info["UserName"] = text(16);
            info["Record"] = int(e[32]);
            info["IPaddr"] = text(48);
            break;
        default:
            break;
        }
        // Added for all types, from the offset where the cases with a "UserName" find it.
        info["MaxSize"] = text(16);
        entry["LogInfo"] = info;
        result_["logArr"].append(entry);
    }
    return compact_json(result_);
}

} // namespace zvwrapper
