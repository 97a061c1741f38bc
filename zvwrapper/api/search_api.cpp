// LAN device search and network change, through ZVNet's search service.
#include "ZVSDKWrapper.h"

#include "api/callback_scope.h"
#include "api/export_guard.h"
#include "api/library_calls.h"
#include "api/search_results.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace zvwrapper {

// What the caller holds as an opaque pointer between zv_start_search_device and
// zv_stop_search_device. It owns the context that search_result_to_json reads for each result, so
// the context must stay alive as long as the handle is running.
struct search_holder {
    ZVNetSearchDevice *handle = nullptr;
    search_context *context = nullptr;
    library_user in_use;
};

namespace {

// Compares whole texts, so "K04-1" gives 12 and is not taken for "K04", which gives 4. Case
// matters: both spellings are listed where both are accepted, and "b11" is not among them. An
// unlisted or empty text gives 0.
uint8_t oem_code(const std::string &text) {
    static const struct {
        const char *text;
        uint8_t code;
    } table[] = {{"R02", 2}, {"r02", 2}, {"M03", 3}, {"m03", 3}, {"K04", 4}, {"k04", 4},  {"T06", 6},
                 {"t06", 6}, {"H07", 7}, {"h07", 7}, {"S08", 8}, {"s08", 8}, {"B11", 11}, {"K04-1", 12}};
    for (const auto &e : table)
        if (text == e.text)
            return e.code;
    return 0;
}

// Copies the bytes instead of casting the pointer, because some fields are not aligned for their
// type: the 64-bit value at offset 156 is not on a multiple of 8. The bytes are taken in the
// host's order.
template <class T> T rd(const unsigned char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A text field used only when it begins with an ASCII letter or digit.
std::string checked_text(const unsigned char *record, size_t offset, size_t width) {
    const char *p = reinterpret_cast<const char *>(record + offset);
    const unsigned char first = record[offset];
    const bool ok =
        (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    // strnlen stops at the field's width, so a field filled to its last byte without a terminator
    // does not run into the next one.
    return ok ? std::string(p, strnlen(p, width)) : std::string();
}

// Uses the same numbers as network_mode_code. The fallback does not survive a round trip:
// "unknown" given back to modify_device is sent as 0, which is dhcp.
const char *network_mode_text(int32_t mode) {
    switch (mode) {
    case 0:
        return "dhcp";
    case 1:
        return "pppoe";
    case 2:
        return "static";
    default:
        return "unknown";
    }
}

struct search_request {
    uint8_t oem = 0;
    std::string start_ip, stop_ip;
    uint16_t timeout_ms = 0;
    // Both ends are needed. With only one of them given, the search runs as an ordinary one and
    // the single address is ignored.
    bool range() const { return !start_ip.empty() && !stop_ip.empty(); }
};

// False for a text that does not parse or holds values of the wrong types.
bool read_search_request(const char *json, search_request &out) {
    Json::Value root;
    if (!parse_json_text(json, root))
        return false;
    // A missing key reads as null, which converts to "" or 0, so every key is optional. An object
    // where a text is expected, or a negative timeout, throws and lands in the catch.
    try {
        out.oem = oem_code(root["oem type"].asString());
        out.start_ip = root["start ip"].asString();
        out.stop_ip = root["stop ip"].asString();
        // Only the low 16 bits are kept: 70000 becomes 4464.
        out.timeout_ms = uint16_t(root["recv timeout millisecond"].asUInt()); // ZVNet takes 16 bits
    } catch (const Json::Exception &) {
        return false;
    }
    return true;
}

// The field must hold four bytes that are already zero, since nothing is written for a refused
// text. A value that cannot become a string throws, and modify_device catches it.
void ipv4_field(unsigned char *field, const Json::Value &text) {
    uint8_t out[4] = {};
    if (parse_ipv4_text(text.asString().c_str(), out))
        std::memcpy(field, out, 4); // a refused text leaves 0.0.0.0
}

// Only the exact texts: "STATIC" is not "static" (the device would take it as DHCP).
uint8_t network_mode_code(const std::string &mode) {
    if (mode == "pppoe")
        return 1;
    if (mode == "static")
        return 2;
    return 0; // "dhcp", anything else or nothing
}

int search_device(const char *json, zv_search_callback callback, void *user) {
    search_request req;
    if (!read_search_request(json, req)) {
        wrapper_log("[:] call <searh_device> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    // The false flag marks the context as not owned by a handle, so search_result_to_json deletes
    // it after passing on the end marker. Once the search call below has been made, this function
    // must not touch the context again.
    auto *context = new search_context{callback, user, req.oem, false};
    if (!req.range()) {
        ZVNetSearchDevParam param;
        std::memset(&param, 0, sizeof param);
        param.callback = search_result_to_json;
        param.user = context;
        param.oem_type = req.oem;
        param.wait_ms = req.timeout_ms;
        calls().ZVNetSearchDev(&param);
        wrapper_log("[:] call <searh_device normal> result:success\n");
    } else {
        ZVNetSearchDevPoint2PointParam param;
        std::memset(&param, 0, sizeof param);
        param.callback = search_result_to_json;
        param.user = context;
        param.oem_type = req.oem;
        copy_text_field(param.first_addr, sizeof param.first_addr, req.start_ip);
        copy_text_field(param.last_addr, sizeof param.last_addr, req.stop_ip);
        param.wait_ms = req.timeout_ms;
        calls().ZVNetSearchDevPoint2Point(&param);
        wrapper_log("[:] call <searh_device udp_point_to_point> result:success\n");
    }
    return ZV_OK;
}

// Sets up the search that runs until zv_stop_search_device. The context carries the flag true, so
// an end marker leaves it alone and the stop frees it; deleting it in both places would be a
// double free.
void *start_search_device(const char *json, zv_search_callback callback, void *user) {
    search_request req;
    if (!read_search_request(json, req)) {
        wrapper_log("[:] call <searh_device> error:zv_parse_json_error\n");
        return nullptr;
    }
    auto holder = std::make_unique<search_holder>();
    auto context = std::make_unique<search_context>(search_context{callback, user, req.oem, true});
    ZVNetStartSearchDeviceParam param;
    std::memset(&param, 0, sizeof param);
    param.callback = search_result_to_json;
    param.user = context.get();
    param.oem_type = req.oem;
    // Both addresses are null unless both ends were given. Otherwise they point into req, which
    // lives until this function returns.
    param.first_addr = req.range() ? req.start_ip.c_str() : nullptr;
    param.last_addr = req.range() ? req.stop_ip.c_str() : nullptr;
    param.wait_ms = req.timeout_ms;
    holder->handle = calls().ZVNetStartSearchDevice(&param);
    // Nothing has been released yet, so both unique_ptrs free their objects on this path.
    if (!holder->handle)
        return nullptr;
    // The context passes to the holder only once there is a handle to stop. Neither release can
    // throw, so nothing is lost between the two lines.
    holder->context = context.release();
    return holder.release();
}

// Builds the whole record from the JSON text first and calls ZVNet last, so a value of the wrong
// type halfway through sends nothing to the device. A 0 from ZVNet becomes ZV_FAIL.
int modify_device(const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[:] call <modify_device> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    // Filled by the record's own offsets; ZVNet's type names some of them otherwise.
    unsigned char record[744] = {};
    // The record is copied over info byte for byte below. If the library's type changes size, the
    // build stops here instead of the copy running past one of the two.
    static_assert(sizeof(ZVNetNewDevInfoEx) == sizeof record, "modify record");
    try {
        copy_text_field(reinterpret_cast<char *>(record), 16, "12");
        copy_text_field(reinterpret_cast<char *>(record + 16), 64, root["user"].asString());
        copy_text_field(reinterpret_cast<char *>(record + 80), 64, root["password"].asString());
        ipv4_field(record + 144, root["original ip"]);
        ipv4_field(record + 148, root["change ip"]);
        ipv4_field(record + 152, root["netmask"]);
        ipv4_field(record + 156, root["gateway"]);
        ipv4_field(record + 160, root["dns1"]);
        ipv4_field(record + 164, root["dns2"]);
        copy_text_field(reinterpret_cast<char *>(record + 168), 40, root["mac addr"].asString());
        // The numbers go through locals of exact size, so the copies below write 8, 4 and 4 bytes
        // and fill offsets 208 to 223 without a gap. A number outside the type's range throws
        // before anything is copied.
        const uint64_t type = root["device type ull"].asUInt64();
        const int32_t media_port = root["media port"].asInt();
        const int32_t web_port = root["web port"].asInt();
        std::memcpy(record + 208, &type, 8);
        std::memcpy(record + 216, &media_port, 4);
        std::memcpy(record + 220, &web_port, 4);
        record[224] = network_mode_code(root["network mode"].asString());
        record[225] = 1;
        record[226] = 0;
        record[227] = root["point to point"].asBool() ? 1 : 0;
    } catch (const Json::Exception &) {
        wrapper_log("[:] call <modify_device> error:zv_parse_json_error\n");
        return ZV_PARSE_JSON_ERROR;
    }
    ZVNetNewDevInfoEx info;
    std::memcpy(&info, record, sizeof record);
    if (calls().ZVNetSetNewDevInfoEx(&info) != 0) {
        wrapper_log("[:] call <modify_device> result:success\n");
        return ZV_OK;
    }
    wrapper_log("[:] call <modify_device> result:fail\n");
    return ZV_FAIL;
}

} // namespace

// Makes the file-local table reachable from other sources, so there is one list of codes to
// maintain.
uint8_t oem_text_code(const std::string &text) {
    return oem_code(text);
}

// ZVNet calls this for each found device and with a null device at the end. The record is read by
// fixed byte offsets, turned into a JSON object and passed to the caller as text. Every path
// answers 1, also when building the text failed.
int search_result_to_json(const SearchDevRsp *device, void *user) {
    // Declared first so that it spans both places below where the caller's callback runs.
    const caller_callback_scope in;
    auto *context = static_cast<search_context *>(user);
    if (!context || !context->callback)
        return 1;
    if (!device) {
        // The caller gets a null text as its end marker. This comes before the delete because the
        // call still reads the context.
        context->callback(nullptr, context->user);
        if (!context->owned_by_handle)
            delete context;
        return 1;
    }
    try {
        const auto *r = reinterpret_cast<const unsigned char *>(device);
        Json::Value v(Json::objectValue);
        v["ip"] = checked_text(r, 0, 16);
        v["host name"] = checked_text(r, 16, 36);
        v["netmask"] = checked_text(r, 52, 16);
        v["gateway"] = checked_text(r, 68, 16);
        v["dns1"] = checked_text(r, 84, 16);
        v["dns2"] = checked_text(r, 100, 16);
        v["media port"] = rd<uint32_t>(r + 116);
        v["web port"] = rd<uint32_t>(r + 120);
        v["network mode"] = network_mode_text(rd<int32_t>(r + 124));
        v["device type"] = checked_text(r, 128, 28);
        v["device type ull"] = Json::UInt64(rd<uint64_t>(r + 156));
        v["device version"] = checked_text(r, 164, 36);
        v["device id"] = rd<uint32_t>(r + 200);
        v["device name"] = checked_text(r, 204, 36);
        v["mac addr"] = checked_text(r, 240, 36);
        v["channel number"] = rd<uint32_t>(r + 276);
        v["version"] = int(r[280]);
        // The cast to int8_t keeps the sign: a byte of 0xFF is reported as -1 here, while the
        // unsigned "version" above would show 255.
        v["net interface"] = int(int8_t(r[281]));
        v["p2p id"] = checked_text(r, 282, 38);
        v["manufacture"] = checked_text(r, 320, 32);
        v["rtsp port"] = int(rd<uint16_t>(r + 352));
        v["analogy channel number"] = int(int8_t(r[354]));
        const unsigned year = rd<uint16_t>(r + 356);
        const unsigned month = r[358], day = r[359], hour = r[360], minute = r[361], second = r[362];
        // A time out of range leaves the key out altogether, so a record with a zeroed date has no
        // "system time". The day is not matched to its month: 31 passes for February too.
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
            second <= 59) {
            // A 16-bit year has up to five digits, which makes at most 20 characters and the
            // terminator.
            char text[32];
            std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute,
                          second);
            v["system time"] = text;
        }
        v["is first login"] = int(int8_t(r[364]));
        // The code comes from the caller's request, not from the record: these three keys appear
        // only when the search asked for "B11".
        if (context->oem == 11) {
            v["input pin count"] = int(r[365]);
            v["output pin count"] = int(r[366]);
            v["support two way talk"] = int(int8_t(r[367]));
        }
        const std::string api_version = checked_text(r, 368, 16);
        // The version text decides for all three keys. When it is empty or starts with another
        // character than a letter or digit, the port and the flag are left out as well.
        if (!api_version.empty()) {
            v["http_api_version"] = api_version;
            v["https_port"] = rd<uint32_t>(r + 384);
            v["support_http_api_config_net"] = int(int8_t(r[388]));
        }
        v["sys_channel_num"] = rd<uint32_t>(r + 392);
        const std::string text = write_json(v);
        // The text belongs to this block and is gone after the call, so a caller that needs it
        // later must copy it. An exception from the callback ends in the catch below.
        context->callback(text.c_str(), context->user);
    } catch (...) {
        // Nothing thrown may go back into ZVNet's worker.
    }
    return 1;
}

} // namespace zvwrapper

using namespace zvwrapper;

extern "C" {

ZVSDKWRAPPER_API int zv_search_device(const char *json, zv_search_callback callback, void *user) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return search_device(json, callback, user); });
}

// A non-null result must be given to zv_stop_search_device exactly once, which frees everything
// behind it.
ZVSDKWRAPPER_API void *zv_start_search_device(const char *json, zv_search_callback callback, void *user) {
    return export_guard<void *>(nullptr, [&] { return start_search_device(json, callback, user); });
}

ZVSDKWRAPPER_API int zv_stop_search_device(void *search) {
    auto *holder = static_cast<search_holder *>(search);
    if (!holder)
        return ZV_OK;
    return export_guard(ZV_OK, [&] {
        if (holder->handle)
            calls().ZVNetStopSearchDevice(&holder->handle); // no result arrives once it returns
        holder->handle = nullptr;
        // The context may go only after the stop, because a result still on its way reads it. The
        // holder goes last, as the pointer to the context is stored in it.
        delete holder->context;
        delete holder;
        return ZV_OK;
    });
}

ZVSDKWRAPPER_API int zv_modify_device(const char *json) {
    return export_guard(ZV_PARSE_JSON_ERROR, ZV_FAIL, [&] { return modify_device(json); });
}

} // extern "C"
