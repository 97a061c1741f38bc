/*
 * Turns a JSON command into one ZVNet PTZ or capture request. The PTZ calls parse the text, pick a
 * command code from the type and operation, fill a zeroed block and pass it to send_ptz, which
 * maps ZVNet's answer to this library's results. In them a refused channel, an unknown operation
 * and a missing login all end in the same parameter error, whereas the capture call reports a
 * missing login on its own. Nothing but constant lookup tables lives on between calls.
 */
#include "sessions/ptz_commands.h"

#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "api/wrapper_log.h"
#include "device/device_connection.h"

#include <cstring>
#include <map>
#include <string>

namespace zvwrapper {

namespace {

// The 44-byte block of a PTZ request: the channel, then words by command family.
struct ptz_block {
    uint8_t bytes[44] = {};
    // The position is a byte offset, not a word index, and must be 40 or less for the four bytes
    // to fit the block.
    void put32(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
};

// 0 can stand for "not found" because none of the tables passed here maps an operation to 0.
int lookup(const std::map<std::string, int> &table, const std::string &key) {
    const auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// Built on the first call and shared from then on. "scan line" has the same code, 51, that the
// cruise type sends.
const std::map<std::string, int> &normal_codes() {
    static const std::map<std::string, int> t{
        {"up", 1},          {"down", 2},          {"left", 3},       {"right", 4},       {"up left", 5},
        {"up right", 6},    {"down left", 7},     {"down right", 8}, {"zoom in", 11},    {"zoom out", 12},
        {"focus near", 13}, {"focus far", 14},    {"iris open", 15}, {"iris close", 16}, {"auto scan", 21},
        {"scan line", 51},  {"privacy mode", 121}};
    return t;
}

// Anything other than "stop", a missing flag included, gives 0 and so counts as a start.
uint32_t stop_flag(const Json::Value &root) {
    return root["flag"].asString() == "stop" ? 1 : 0;
}

// One request; its result line, and 0, -18 (refused for lack of rights) or -1.
int send_ptz(device_connection &connection, int code, ptz_block &block, const char *what) {
    const int rc = calls().ZVNetPTZControl(connection.net_handle(), code, block.bytes);
    wrapper_log("[%s] call <%s> result:%s\n", connection.name().c_str(), what, rc != 0 ? "success" : "fail");
    // Answer 2 gets a result of its own, so the caller can tell missing rights from a request that
    // failed.
    return rc == 1 ? ZV_OK : rc == 2 ? ZV_NO_RIGHT : ZV_FAIL;
}

int ptz_param_error(device_connection &connection, const char *what) {
    wrapper_log("[%s] call <%s start> error:zv_parse_ptz_param_error\n", connection.name().c_str(), what);
    return ZV_PTZ_PARAM_ERROR;
}

} // namespace

int ptz_control(device_connection &connection, const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <ptz_control start> error:zv_parse_json_error\n", connection.name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    const bool logged_in = connection.net_handle() != nullptr;
    const std::string type = root["ptz type"].asString();
    ptz_block block;
    if (type == "normal") {
        const uint32_t channel = root["channel"].asUInt();
        const int32_t speed = root["speed"].asInt();
        const int code = lookup(normal_codes(), root["operation"].asString());
        const uint32_t stop = stop_flag(root);
        // The channel is read as unsigned, and the cast makes values from 2147483648 up negative,
        // so they are refused here: 4294967295 becomes -1.
        if (int32_t(channel) >= 0 && code && logged_in) {
            block.put32(0, channel);
            block.put32(4, stop);
            block.put32(8, uint32_t(speed));
            return send_ptz(connection, code, block, "ptz_control start normal");
        }
    } else if (type == "preset") {
        const int32_t channel = root["channel"].asInt();
        const int32_t index = root["index"].asInt();
        const int code = lookup({{"call", 93}, {"set", 91}, {"clear", 92}}, root["operation"].asString());
        if (channel >= 0 && code && logged_in) {
            block.put32(0, uint32_t(channel));
            // The JSON counts presets from 0 and the block from 1, so index 0 is sent as 1.
            block.put32(4, uint32_t(index + 1));
            block.put32(8, 3);
            return send_ptz(connection, code, block, "ptz_control start preset");
        }
    } else if (type == "cruise") {
        const uint32_t stop = stop_flag(root);
        const uint32_t channel = root["channel"].asUInt();
        const int32_t speed = root["speed"].asInt();
        const int32_t time = root["time"].asInt();
        if (int32_t(channel) >= 0 && logged_in) {
            block.put32(0, channel);
            block.put32(4, stop);
            block.put32(8, 1);
            block.put32(12, uint32_t(time));
            block.put32(16, uint32_t(speed));
            return send_ptz(connection, 51, block, "ptz_control start cruise");
        }
    } else if (type == "set cruise") {
        const uint32_t channel = root["channel"].asUInt();
        const int32_t count = root["preset count"].asInt();
        const int32_t speed = root["speed"].asInt();
        const Json::Value &pps = root["pps"];
        // A missing list reads as null and is treated as empty. Any other value that is not an
        // array is a JSON error, not a parameter error.
        if (!pps.isNull() && !pps.isArray())
            return ZV_PARSE_JSON_ERROR;
        // The presets begin at byte 12, so 32 is the most that fits: 12 + 32 is 44, the size of
        // the block.
        if (int32_t(channel) >= 0 && logged_in && count <= 32) {
            block.put32(0, channel);
            block.put32(4, 1);
            block.bytes[8] = uint8_t(count);
            block.bytes[9] = 5;
            block.bytes[10] = uint8_t(speed);
            // Entries missing from the list are sent as 0 and those past the count are ignored: a
            // count of 3 with [4, 9] writes 4, 9 and 0 to bytes 12 to 14. The numbers go in as
            // given, without the preset branch's added 1.
            for (int32_t i = 0; i < count; ++i)
                block.bytes[12 + i] =
                    Json::ArrayIndex(i) < pps.size() ? uint8_t(pps[Json::ArrayIndex(i)].asInt()) : 0;
            return send_ptz(connection, 53, block, "ptz_control set cruise");
        }
    } else if (type == "call cruise") {
        const uint32_t channel = root["channel"].asUInt();
        if (int32_t(channel) >= 0 && logged_in) {
            block.put32(0, channel);
            block.put32(4, 1);
            return send_ptz(connection, 54, block, "ptz_control call cruise");
        }
    }
    return ptz_param_error(connection, "ptz_control");
}

int new_ptz_control(device_connection &connection, const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <new_ptz_control start> error:zv_parse_json_error\n",
                    connection.name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // The direction is the word sent when the flag is "start". Zoom out and zoom in share code 103
    // and differ only there, 0 against 1.
    struct command {
        int code;
        uint32_t direction;
    };
    static const std::map<std::string, command> table{
        {"zoom out", {103, 0}},   {"zoom in", {103, 1}},       {"focus near", {104, 0}},
        {"focus far", {104, 1}},  {"zoom position", {101, 0}}, {"focus position", {102, 0}},
        {"auto focus", {105, 0}}, {"restore", {100, 0}},       {"refresh", {107, 0}}};
    if (root["ptz type"].asString() == "normal") {
        const uint32_t channel = root["channel"].asUInt();
        const int32_t speed = root["speed"].asInt();
        const auto op = table.find(root["operation"].asString());
        const std::string flag = root["flag"].asString();
        if (int32_t(channel) >= 0 && op != table.end() && connection.net_handle()) {
            ptz_block block;
            block.put32(0, channel);
            // "start" sends the table's direction, "stop" sends 2 whatever the operation, and any
            // other text sends 0. So "zoom in" goes out as code 103 with 1 to start and 103 with 2
            // to stop.
            block.put32(4, flag == "start" ? op->second.direction : flag == "stop" ? 2 : 0);
            block.put32(8, uint32_t(speed));
            return send_ptz(connection, op->second.code, block, "new_ptz_control start normal");
        }
    }
    return ptz_param_error(connection, "new_ptz_control");
}

int capture_picture_from_device(device_connection &connection, const char *json) {
    Json::Value root;
    if (!parse_json_text(json, root)) {
        wrapper_log("[%s] call <capture_from_device> error:zv_parse_json_error\n", connection.name().c_str());
        return ZV_PARSE_JSON_ERROR;
    }
    // Read before the login test because that test's log line names the channel.
    const uint32_t channel = root["channel"].asUInt();
    const std::string name = root["picture name"].asString();
    ZVNetConnection *net = connection.net_handle();
    if (!net) {
        wrapper_log("[%s ch:%d] call <capture_from_device> error:zv_need_login_first\n",
                    connection.name().c_str(), int(channel));
        return ZV_NEED_LOGIN_FIRST;
    }
    ZVNetCaptureParam param;
    std::memset(&param, 0, sizeof param);
    param.channel = int32_t(channel);
    copy_text_field(param.file_name, sizeof param.file_name, name);
    param.format = 8;
    // Any non-zero answer counts as success here; unlike send_ptz, this call has no separate
    // result for missing rights.
    return calls().ZVNetCapture(net, &param) != 0 ? ZV_OK : ZV_FAIL;
}

} // namespace zvwrapper
