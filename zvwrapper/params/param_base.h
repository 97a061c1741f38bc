#pragma once
// The base of every parameter page, the ZVNet request blocks the pages fill, the
// records a page keeps per device between calls, and the conversions between record
// fields and JSON values that every page shares.
#include "ZVNet.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvwrapper {

class wrapper_device;

// ---- ZVNet request blocks (they cross into ZVNet: layout fixed) ----
struct ZVNetChannelSelect {
    uint32_t size;
    uint32_t bits[8];
};
static_assert(sizeof(ZVNetChannelSelect) == 36, "ZVNetChannelSelect");

using param_record_callback = void (*)(const void *record, void *user);

struct ZVNetParamBlock {
    uint32_t type;
    uint8_t spare4[4];
    void *request;
    uint32_t request_size;
    uint8_t spare20[4];
    param_record_callback fixed_callback;
    uint32_t listsize;
    uint8_t spare36[4];
    param_record_callback list_callback;
    void *user;
    uint32_t timeout_ms;
    uint8_t spare60[4];
};
static_assert(sizeof(ZVNetParamBlock) == 64 && offsetof(ZVNetParamBlock, request) == 8 &&
                  offsetof(ZVNetParamBlock, request_size) == 16 &&
                  offsetof(ZVNetParamBlock, listsize) == 32 &&
                  offsetof(ZVNetParamBlock, list_callback) == 40 && offsetof(ZVNetParamBlock, user) == 48 &&
                  offsetof(ZVNetParamBlock, timeout_ms) == 56,
              "ZVNetParamBlock");

struct ZVNetSetParamBlock {
    uint32_t type;
    uint8_t spare4[4];
    const void *fixed;
    const void *list;
    uint32_t count;
    uint32_t timeout_ms;
};
static_assert(sizeof(ZVNetSetParamBlock) == 32 && offsetof(ZVNetSetParamBlock, list) == 16 &&
                  offsetof(ZVNetSetParamBlock, count) == 24 && offsetof(ZVNetSetParamBlock, timeout_ms) == 28,
              "ZVNetSetParamBlock");

void select_all_channels(ZVNetChannelSelect &block);
void select_one_channel(ZVNetChannelSelect &block, int n);

// ---- records kept between calls ----
// One contiguous array of equal-sized records, as ZVNet delivers and takes them.
class kept_records {
public:
    void reset(size_t record_size) {
        size_ = record_size;
        bytes_.clear();
    }
    void append(const void *record) {
        const auto *p = static_cast<const uint8_t *>(record);
        bytes_.insert(bytes_.end(), p, p + size_);
    }
    size_t count() const { return size_ ? bytes_.size() / size_ : 0; }
    size_t record_size() const { return size_; }
    uint8_t *at(size_t i) { return bytes_.data() + i * size_; }
    const uint8_t *at(size_t i) const { return bytes_.data() + i * size_; }
    const uint8_t *data() const { return bytes_.data(); }

private:
    size_t size_ = 0;
    std::vector<uint8_t> bytes_;
};

// What one page keeps for one device: up to two record lists and one number (the
// alarm-output count, or the extended-record flag).
struct page_state {
    kept_records lists[2];
    int32_t number = 0;
};

// ---- field access (little-endian records) ----
inline uint8_t rd_u8(const uint8_t *r, size_t at) {
    return r[at];
}
inline uint16_t rd_u16(const uint8_t *r, size_t at) {
    return uint16_t(r[at] | (r[at + 1] << 8));
}
inline int16_t rd_s16(const uint8_t *r, size_t at) {
    return int16_t(rd_u16(r, at));
}
inline uint32_t rd_u32(const uint8_t *r, size_t at) {
    uint32_t v;
    std::memcpy(&v, r + at, 4);
    return v;
}
inline void wr_u8(uint8_t *r, size_t at, uint64_t v) {
    r[at] = uint8_t(v);
}
inline void wr_u16(uint8_t *r, size_t at, uint64_t v) {
    r[at] = uint8_t(v);
    r[at + 1] = uint8_t(v >> 8);
}
inline void wr_u32(uint8_t *r, size_t at, uint64_t v) {
    const uint32_t w = uint32_t(v);
    std::memcpy(r + at, &w, 4);
}

// A text field read up to its first zero byte, never beyond its width.
Json::Value text_value(const uint8_t *r, size_t at, size_t width);

// Reads page JSON values into record fields. A value of the wrong kind (a text, an
// object or a fraction where a number is read; a negative number where the field is
// unsigned) marks the whole edit failed, so the page writes nothing.
class json_reader {
public:
    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    // null or absent 0, false 0, true 1, integral numbers as their low 64 bits.
    uint64_t integer(const Json::Value &v);
    uint64_t unsigned_integer(const Json::Value &v);
    // An object member; a value that is neither an object nor null fails.
    const Json::Value &member(const Json::Value &object, const char *key);
    // Element k of an array value (null past its end); neither array nor null fails.
    const Json::Value &element(const Json::Value &array, Json::ArrayIndex k);
    // Elements an array holds (0 for null).
    Json::ArrayIndex size_of(const Json::Value &array);
    // A text (null or absent: empty).
    std::string text(const Json::Value &v);

    void put_int(uint8_t *r, size_t at, int width, const Json::Value &v);
    void put_uint(uint8_t *r, size_t at, int width, const Json::Value &v);
    // Zero-fills the field, then copies at most width bytes of the text.
    void put_text(uint8_t *r, size_t at, size_t width, const Json::Value &v);

private:
    bool ok_ = true;
};

// The parsed root array of a set text; false for "null", text that does not parse
// (classic reader, comments collected) or a root that is not an array.
bool parse_page_array(const std::string &text, Json::Value &root);

// The compact form with its line feed.
std::string compact_json(const Json::Value &value);

// ZVNet's answers to a parameter request.
enum : int { zvnet_failed = 0, zvnet_done = 1, zvnet_no_right = 2 };

class CParamBase {
public:
    explicit CParamBase(int message_id) : message_id_(message_id) {}
    virtual ~CParamBase() = default;
    CParamBase(const CParamBase &) = delete;
    CParamBase &operator=(const CParamBase &) = delete;

    virtual std::string QueryWithData(const std::string &data);
    virtual std::string Query(int flag);
    virtual std::string QueryChannelSettings();
    virtual std::string QuerySub(int n);
    virtual std::string QueryRange(int n);
    virtual std::string QueryTemporary();
    // A set kind that a page does not implement fails: it never reached the device.
    virtual int Set(const std::string &data);
    virtual int SetSub(int n, const std::string &data);
    virtual int SetType800(const std::string &data);
    virtual int SetType801(const std::string &data);

    int message_id() const { return message_id_; }
    // Held by the dispatch around the device write and the operation.
    std::mutex &lock() { return lock_; }
    void set_device(wrapper_device *device) {
        device_ = device;
        state_.reset();
    }

protected:
    // The records this page keeps for the current device.
    page_state &state();

    // Queries every channel of type into kept (emptied first), current page (flag 0,
    // ZVNetQueryParam) or default page (flag 1, ZVNetQueryDefaultParam with 217).
    int query_list(uint32_t type, uint32_t record_size, int flag, kept_records &kept);
    // Channel n alone; the reply overwrites the kept records whose bit it carries.
    int query_sub(uint32_t type, int n, kept_records &kept);
    // Sends all kept records as type.
    int set_list(uint32_t type, const kept_records &kept);

    // "no_right" or "err" when a query result ends the page, "" when it goes on. A
    // refusal maps to "no_right" only where it is mapped (current page, sub-pages).
    static std::string stop_answer(int result, bool map_refusal);

    wrapper_device *device_ = nullptr;
    Json::Value json_; // the working object of one record conversion

private:
    void collect_into(kept_records *kept);
    static void collect(const void *record, void *user);
    static void collect_sub(const void *record, void *user);

    const int message_id_;
    std::mutex lock_;
    // The device's state, held for one operation: a login of the device meanwhile
    // drops it from the device, not from under this page.
    std::shared_ptr<page_state> state_;
    // The list a ZVNet query fills, set only while the call runs: a reply delivered on
    // ZVNet's thread after the call gave up finds none.
    std::mutex collect_lock_;
    kept_records *collecting_ = nullptr; // guarded by collect_lock_
};

} // namespace zvwrapper
