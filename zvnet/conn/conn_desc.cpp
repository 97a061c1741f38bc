/*
 * Turns a caller's connection parameters into the two forms used further on and keeps the device
 * information block of a login. The older parameter records can be widened to the V1 form, from
 * which both the JSON text and the conn_desc are made through the same port and protocol
 * functions, so the two agree. The numeric P2P type decides whether a port is carried and where an
 * id-server address comes from. The block takes either a media reply or HTTP fields, and its size
 * tells copy_out how much of it counts.
 */
#include "conn/conn_desc.h"

#include "base/log.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the device information block is little-endian");

namespace zvnet {

namespace {
// A std::string must not be built from a null pointer, so the record's optional C strings pass
// through here and null becomes empty text.
std::string text_or_empty(const char *s) {
    return s ? std::string(s) : std::string();
}
} // namespace

const char *p2p_type_text(int t) {
    switch (t) {
    case 1:
        return "id";
    case 2:
    case 22:
        return "tutk";
    case 4:
        return "V02";
    case 5:
        return "vv";
    case 7:
        return "zvvv";
    case 9:
        return "shangyun v2";
    case 10:
        return "Z02";
    case 11:
        return "BO3";
    case 23:
        return "ddns";
    case 24:
        return "zv";
    default:
        if (t >= 12 && t <= 21)
            return "vv";
        return "ip"; // 0, 3, 6, 8, above 24 (and negative values)
    }
}

// This list is wider than the one in id_server_address: type 24 drops its port too but gets no
// id-server text, while 23 gets the address there and keeps its port.
uint32_t p2p_type_port(int t, uint32_t given_port) {
    return (t == 1 || t == 10 || t == 11 || t == 24) ? 0 : given_port;
}

std::string id_server_address(int t, const char *id_server_field, const char *address) {
    if (t == 1 || t == 10 || t == 11)
        return text_or_empty(id_server_field);
    if (t == 23)
        return text_or_empty(address);
    return {};
}

const char *oem_type_text(uint8_t oem) {
    // Customer codes: a letter and two digits; 12 is the code of 4 with "-1".
    switch (oem) {
    case 2:
        return "R02";
    case 3:
        return "M03";
    case 4:
        return "K04";
    case 6:
        return "T06";
    case 7:
        return "H07";
    case 8:
        return "S08";
    case 11:
        return "B11";
    case 12:
        return "K04-1";
    default:
        return "default";
    }
}

// The automatic byte counts only while the protocol is 0: (1, 0) gives "auto", (1, 2) gives "http"
// and (0, 0) gives "media". Combined bits such as 3 or 6 match no case and end as "auto", whatever
// the first byte holds.
const char *protocol_text(uint8_t auto_protocol, uint8_t protocol) {
    if (auto_protocol != 0 && protocol == 0)
        return "auto";
    switch (protocol) {
    case 0:
    case 1:
        return "media";
    case 2:
        return "http";
    case 4:
        return "https";
    default:
        return "auto";
    }
}

std::string log_name(const char *address, uint32_t port) {
    return "[" + HideUserInfo(text_or_empty(address)) + ":" + std::to_string(int(port)) + "]";
}

std::string build_conn_json(const ZVNetConnectionParamV1 &p) {
    const int type = p.p2p_type;
    const uint32_t port = p2p_type_port(type, uint32_t(p.base.port));
    Json::Value v(Json::objectValue);
    v["ip or id"] = text_or_empty(p.base.address);
    v["ddns id server addr"] = id_server_address(type, p.id_server_addr, p.base.address);
    v["p2p alone"] = false;
    v["log_msg"] = "sdk_new";
    v["remote_terminal_info"] = text_or_empty(p.remote_terminal_info);
    v["enable_http_api_version_check"] = Json::Int(p.enable_http_api_version_check);
    v["enable_new_cgi_check"] = Json::Int(p.enable_new_cgi_check);
    v["p2p type"] = p2p_type_text(type);
    v["port"] = Json::UInt(port);
    v["oem type int"] = Json::UInt(p.oem_type);
    v["login type int"] = Json::UInt(uint32_t(type));
    v["protocol"] = protocol_text(p.auto_protocol, p.protocol);
    v["has_real_protocol"] = p.has_real_protocol != 0;
    v["log_dev"] = log_name(p.base.address, port);
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, v);
}

// Used on a record that has been through a login, this leaves cookie, csrf_token, channel_num and
// media_disabled from that login in place; a blank start needs a new conn_desc.
void fill_conn_desc(conn_desc &d, const ZVNetConnectionParamV1 &p) {
    const int type = p.p2p_type;
    const uint32_t port = p2p_type_port(type, uint32_t(p.base.port));
    d.ip_or_id = d.ip = text_or_empty(p.base.address);
    d.real_port = d.port = port;
    d.log_dev = log_name(p.base.address, port);
    d.user = text_or_empty(p.base.user);
    d.password = text_or_empty(p.base.password);
    d.protocol = d.req_protocol = protocol_text(p.auto_protocol, p.protocol);
    d.oem_type = oem_type_text(p.oem_type);
    d.oem_type_int = p.oem_type;
    d.login_flag_byte = p.login_flag_byte;
    d.auto_reconnect = p.base.auto_reconnect != 0;
    d.remote_terminal_info = text_or_empty(p.remote_terminal_info);
    d.enable_http_api_version_check = p.enable_http_api_version_check != 0;
    d.enable_new_cgi_check = p.enable_new_cgi_check != 0;
    d.disable_media_in_auto_mode = p.disable_media_in_auto_mode != 0;
    d.tunnel_type_24 = type == 24;
    d.hwnd = p.base.hwnd;
    d.msg_id = p.base.msg_id;
    d.user_data = p.base.user_data;
    d.message_cb = p.base.message_cb;
    d.status_cb = p.base.status_cb;
    d.http_login_cb = p.http_login_cb;
    d.status_ex_cb = p.status_ex_cb;
}

ZVNetConnectionParamV1 widen_param(const ZVNetConnectionParam &param) {
    // Value-initialisation makes the fields the older record lacks null or 0, which
    // protocol_text(0, 0) then turns into "media".
    ZVNetConnectionParamV1 v{};
    v.base = param;
    return v;
}

ZVNetConnectionParamV1 widen_param(const ZVNetConnectionParamEx &param) {
    ZVNetConnectionParamV1 v{};
    v.base = param.base;
    v.p2p_type = param.p2p_type;
    v.id_server_addr = param.id_server_addr;
    v.login_flag_byte = param.login_flag_byte;
    v.oem_type = param.oem_type;
    return v; // protocol bytes zero: the media port
}

// A null payload counts as length 0 and resets size. Bytes past the new size are not cleared and
// may stem from an earlier reply, so only the first size bytes mean anything.
void dev_info::set_media_reply(const uint8_t *payload, size_t length) {
    size_t n = payload ? std::min(length, capacity) : 0;
    if (n)
        std::memcpy(bytes, payload, n);
    size = uint32_t(n);
}

void dev_info::set_http_fields(const dev_info_http_fields &f) {
    auto put = [this](size_t offset, const void *src, size_t n) { std::memcpy(bytes + offset, src, n); };
    // Little-endian host: the block's integers are stored as they lie in memory.
    put(offsetof(dev_info_http_layout, dev_type), &f.dev_type, 8);
    // A 17-character address copies 18 bytes with its terminator, and 35 characters fill the
    // field's 36 bytes exactly.
    size_t mac = f.mac_addr.size() >= 36 ? 36 : f.mac_addr.size() + 1; // no terminator at 36 or more
    put(offsetof(dev_info_http_layout, mac_addr), f.mac_addr.c_str(), mac);
    bytes[offsetof(dev_info_http_layout, channel_num)] = uint8_t(f.channel_num);
    bytes[offsetof(dev_info_http_layout, analog_channel_num)] = uint8_t(f.analog_channel_num);
    bytes[offsetof(dev_info_http_layout, dev_play_backcap)] = uint8_t(f.dev_play_backcap);
    if (f.support_backward_play) {
        // Read-modify-write keeps the other capability bits, and memcpy avoids an unaligned 32-bit
        // access. A false flag does not clear a bit that is already set.
        uint32_t caps;
        std::memcpy(&caps, bytes + offsetof(dev_info_http_layout, capability_bits), 4);
        caps |= 2u;
        put(offsetof(dev_info_http_layout, capability_bits), &caps, 4);
    }
    put(offsetof(dev_info_http_layout, sys_channel_num), &f.sys_channel_num, 4);
    size = uint32_t(http_size);
}

size_t dev_info::copy_out(uint8_t *out, size_t out_size) const {
    if (!out)
        return 0;
    // Both limits apply: with size 1232 and a 1024-byte buffer, 1024 bytes are copied and
    // returned.
    size_t n = std::min<size_t>(size, out_size);
    std::memcpy(out, bytes, n);
    return n;
}

} // namespace zvnet
