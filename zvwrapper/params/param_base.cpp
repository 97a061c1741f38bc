/*
 * Holds what the parameter pages share: library calls that fetch and send record lists, and
 * helpers that move JSON values into record bytes. A query points collecting_ at the target list,
 * makes the library call, whose callback stores records there, and clears the pointer again. The
 * JSON helpers do not stop at a bad value; they mark the reader failed and return a neutral one,
 * so a page checks ok() once before it sends. The virtual operations defined here are the answers
 * for pages that do not support them.
 */
#include "params/param_base.h"

#include "api/library_calls.h"
#include "device/wrapper_device.h"

#include <limits>
#include <memory>

namespace zvwrapper {

void select_all_channels(ZVNetChannelSelect &block) {
    // The fill sets every channel bit but also overwrites size, so size has to be assigned
    // afterwards.
    std::memset(&block, 0xFF, sizeof block);
    block.size = sizeof block;
}

void select_one_channel(ZVNetChannelSelect &block, int n) {
    std::memset(&block, 0, sizeof block);
    block.size = sizeof block;
    // Channel 37 sets bit 5 of word 1. A number outside 0 to 255 leaves the selection empty
    // instead of writing past the words.
    if (n >= 0 && n < 256)
        block.bits[n / 32] = 1u << (n % 32);
}

// strnlen stops at the first zero byte or at the width, so a completely filled field without a
// terminator is read only to its end.
Json::Value text_value(const uint8_t *r, size_t at, size_t width) {
    const char *p = reinterpret_cast<const char *>(r + at);
    return Json::Value(p, p + strnlen(p, width));
}

// Null counts as 0, which is how missing keys become zeros. Booleans give 1 or 0, 2.0 reads as 2,
// and 2.5 or a string fails. A negative number is returned as its 64-bit two's complement.
uint64_t json_reader::integer(const Json::Value &v) {
    if (v.isNull())
        return 0;
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    // Catches values above the signed 64-bit maximum, which the asInt64 path below cannot
    // represent.
    if (v.isUInt64() && !v.isInt64())
        return v.asUInt64();
    if (v.isInt64()) {
        // isInt64 also holds for a double with no fraction.
        if (v.isDouble() && v.asDouble() != double(v.asInt64())) {
            fail();
            return 0;
        }
        return uint64_t(v.asInt64());
    }
    fail();
    return 0;
}

// Differs from integer() only in refusing negative numbers, so -1 fails instead of wrapping to a
// huge value.
uint64_t json_reader::unsigned_integer(const Json::Value &v) {
    if (v.isInt64() && v.asInt64() < 0 && !v.isBool()) {
        fail();
        return 0;
    }
    return integer(v);
}

// Null passes through as null without failing, so lookups can be chained through absent objects.
// The null value is static because the function returns a reference to it.
const Json::Value &json_reader::member(const Json::Value &object, const char *key) {
    static const Json::Value null_value;
    if (object.isObject())
        return object[key];
    if (!object.isNull())
        fail();
    return null_value;
}

// An index past the end gives null, not a failure, so fixed-count loops can read short arrays.
const Json::Value &json_reader::element(const Json::Value &array, Json::ArrayIndex k) {
    static const Json::Value null_value;
    if (array.isArray())
        return k < array.size() ? array[k] : null_value;
    if (!array.isNull())
        fail();
    return null_value;
}

Json::ArrayIndex json_reader::size_of(const Json::Value &array) {
    if (array.isArray())
        return array.size();
    if (!array.isNull())
        fail();
    return 0;
}

std::string json_reader::text(const Json::Value &v) {
    if (v.isString())
        return v.asString();
    if (!v.isNull())
        fail();
    return std::string();
}

// Any width other than 1 or 2 writes four bytes.
void json_reader::put_int(uint8_t *r, size_t at, int width, const Json::Value &v) {
    const uint64_t n = integer(v);
    switch (width) {
    case 1:
        wr_u8(r, at, n);
        break;
    case 2:
        wr_u16(r, at, n);
        break;
    default:
        wr_u32(r, at, n);
        break;
    }
}

void json_reader::put_uint(uint8_t *r, size_t at, int width, const Json::Value &v) {
    const uint64_t n = unsigned_integer(v);
    switch (width) {
    case 1:
        wr_u8(r, at, n);
        break;
    case 2:
        wr_u16(r, at, n);
        break;
    default:
        wr_u32(r, at, n);
        break;
    }
}

void json_reader::put_text(uint8_t *r, size_t at, size_t width, const Json::Value &v) {
    const std::string t = text(v);
    // Clearing first removes the rest of a longer old text: "abc" in a 40-byte field leaves 37
    // zeros. Longer text is cut at the width and then has no terminator.
    std::memset(r + at, 0, width);
    std::memcpy(r + at, t.data(), std::min(t.size(), width));
}

// Accepts only an array at the top level, so callers can index root directly; a single object is
// rejected.
bool parse_page_array(const std::string &text, Json::Value &root) {
    if (text == "null")
        return false;
    Json::Reader reader;
    if (!reader.parse(text, root, true))
        return false;
    return root.isArray();
}

// FastWriter puts the document on one line and ends it with a newline, which is part of the
// returned string.
std::string compact_json(const Json::Value &value) {
    Json::FastWriter writer;
    return writer.write(value);
}

std::string CParamBase::QueryWithData(const std::string &) {
    return "err";
}
std::string CParamBase::Query(int) {
    return "err";
}
std::string CParamBase::QueryChannelSettings() {
    return "err";
}
std::string CParamBase::QuerySub(int) {
    return "err";
}
std::string CParamBase::QueryRange(int) {
    return "err";
}
std::string CParamBase::QueryTemporary() {
    return "err";
}
int CParamBase::Set(const std::string &) {
    return 0;
}
int CParamBase::SetSub(int, const std::string &) {
    return 0;
}
int CParamBase::SetType800(const std::string &) {
    return 0;
}
int CParamBase::SetType801(const std::string &) {
    return 0;
}

// Fetches the state on first use and keeps it, so device_ must be set before any operation that
// needs it.
page_state &CParamBase::state() {
    if (!state_)
        state_ = device_->param_state(message_id_);
    return *state_;
}

// Static, because the library takes a plain function pointer; user carries the page object. The
// lock pairs with collect_into, so the target cannot change during an append.
void CParamBase::collect(const void *record, void *user) {
    auto *self = static_cast<CParamBase *>(user);
    std::lock_guard<std::mutex> lock(self->collect_lock_);
    if (record && self->collecting_)
        self->collecting_->append(record);
}

// Overwrites kept records in place instead of appending, so the count and channel positions stay
// valid.
void CParamBase::collect_sub(const void *record, void *user) {
    auto *self = static_cast<CParamBase *>(user);
    std::lock_guard<std::mutex> lock(self->collect_lock_);
    kept_records *kept = self->collecting_;
    if (!record || !kept)
        return;
    const auto *r = static_cast<const uint8_t *>(record);
    const uint32_t mask = rd_u32(r, 4);
    for (size_t i = 0; i < kept->count(); ++i)
        if (mask & (1u << (i % 32)))
            std::memcpy(kept->at(i), r, kept->record_size());
}

void CParamBase::collect_into(kept_records *kept) {
    std::lock_guard<std::mutex> lock(collect_lock_);
    collecting_ = kept;
}

// Flag 0 asks for the current settings and any other value for the defaults. The result goes back
// raw, for stop_answer to interpret.
int CParamBase::query_list(uint32_t type, uint32_t record_size, int flag, kept_records &kept) {
    kept.reset(record_size);
    ZVNetChannelSelect select;
    select_all_channels(select);
    ZVNetParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.type = type;
    block.request = &select;
    block.listsize = record_size;
    block.list_callback = &CParamBase::collect;
    block.user = this;
    collect_into(&kept);
    const int result = flag == 0 ? calls().ZVNetQueryParam(device_->net_handle(), &block)
                                 : calls().ZVNetQueryDefaultParam(device_->net_handle(), &block, 217);
    // With the pointer cleared, a callback that arrives later finds no target and drops its
    // record.
    collect_into(nullptr);
    return result;
}

int CParamBase::query_sub(uint32_t type, int n, kept_records &kept) {
    ZVNetChannelSelect select;
    select_one_channel(select, n);
    ZVNetParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.type = type;
    block.request = &select;
    // The size comes from the kept list, so that list must already have been set up by query_list.
    block.listsize = uint32_t(kept.record_size());
    block.list_callback = &CParamBase::collect_sub;
    block.user = this;
    collect_into(&kept);
    const int result = calls().ZVNetQueryParam(device_->net_handle(), &block);
    collect_into(nullptr);
    return result;
}

int CParamBase::set_list(uint32_t type, const kept_records &kept) {
    ZVNetSetParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.type = type;
    // An empty list is sent as a null pointer with count 0.
    block.list = kept.count() ? kept.data() : nullptr;
    block.count = uint32_t(kept.count());
    return calls().ZVNetSetParam(device_->net_handle(), &block);
}

// An empty string means the caller may go on to build its answer. An unmapped refusal also gives
// the empty string.
std::string CParamBase::stop_answer(int result, bool map_refusal) {
    if (result == zvnet_failed)
        return "err";
    if (result == zvnet_no_right && map_refusal)
        return "no_right";
    return std::string();
}

} // namespace zvwrapper
