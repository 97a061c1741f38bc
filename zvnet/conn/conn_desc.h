#pragma once
// How a connection is described: the P2P type, OEM and protocol tables, the JSON
// description the session parses, the working record conn_desc, the device
// information block a login fills and the result of address resolution.
#include "ZVNet.h"

#include <cstddef>
#include <cstdint>
#include <string>

static_assert(sizeof(ZVNetConnectionParam) == 88, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, port) == 8, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, user) == 16, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, password) == 24, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, hwnd) == 32, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, msg_id) == 40, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, user_data) == 48, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, auto_reconnect) == 56, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, message_cb) == 64, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, reserved72) == 72, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParam, status_cb) == 80, "ZVNetConnectionParam layout");
static_assert(offsetof(ZVNetConnectionParamEx, p2p_type) == 88, "ZVNetConnectionParamEx layout");
static_assert(offsetof(ZVNetConnectionParamEx, id_server_addr) == 96, "ZVNetConnectionParamEx layout");
static_assert(offsetof(ZVNetConnectionParamEx, login_flag_byte) == 104, "ZVNetConnectionParamEx layout");
static_assert(offsetof(ZVNetConnectionParamEx, oem_type) == 106, "ZVNetConnectionParamEx layout");
static_assert(sizeof(ZVNetConnectionParamV1) == 376, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, p2p_type) == 88, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, id_server_addr) == 96, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, login_flag_byte) == 104, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, auto_protocol) == 105, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, oem_type) == 106, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, protocol) == 107, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, http_login_cb) == 112, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, status_ex_cb) == 120, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, remote_terminal_info) == 128, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, enable_http_api_version_check) == 136,
              "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, has_real_protocol) == 137, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, disable_media_in_auto_mode) == 138,
              "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, enable_new_cgi_check) == 139, "ZVNetConnectionParamV1 layout");
static_assert(offsetof(ZVNetConnectionParamV1, reserved) == 140, "ZVNetConnectionParamV1 layout");

namespace zvnet {

// "p2p type" text of a numeric P2P type.
const char *p2p_type_text(int p2p_type);
// The port a description carries: the given port, or 0 for types 1, 10, 11 and 24.
uint32_t p2p_type_port(int p2p_type, uint32_t given_port);
// Id-server address: the Ex field for types 1, 10 and 11, the address for 23, else empty.
std::string id_server_address(int p2p_type, const char *id_server_field, const char *address);
// Customer code text of an OEM type byte; "default" for unlisted types.
const char *oem_type_text(uint8_t oem_type);
// "auto", "media", "http" or "https" from the automatic byte and the protocol bits.
const char *protocol_text(uint8_t auto_protocol, uint8_t protocol);

// The working connection description.
struct conn_desc {
    std::string ip_or_id;
    uint32_t real_port = 0;
    std::string log_dev;
    std::string ip;
    uint32_t port = 0;
    std::string user;
    std::string password; // never logged
    std::string protocol;
    std::string req_protocol;
    std::string oem_type;
    int32_t oem_type_int = 0;
    uint32_t login_flag_byte = 0;
    bool auto_reconnect = true;
    std::string remote_terminal_info;
    bool enable_http_api_version_check = false;
    bool enable_new_cgi_check = false;
    bool disable_media_in_auto_mode = false;
    bool media_disabled = false;
    bool tunnel_type_24 = false;
    void *hwnd = nullptr;
    uint32_t msg_id = 0;
    void *user_data = nullptr;
    ZVNetMessageCallback message_cb = nullptr;
    ZVNetStatusCallback status_cb = nullptr;
    ZVNetHttpLoginCallback http_login_cb = nullptr;
    ZVNetStatusCallbackEx status_ex_cb = nullptr;
    uint32_t reply_word160 = 0;
    int32_t protect_flag = 0;
    int32_t protect_mode = 0;
    std::string cookie;     // never logged
    std::string csrf_token; // never logged
    bool enable_encryption = false;
    bool password_enc = false;
    std::string default_username;
    bool support_recover_password = false;
    bool use_recover_password = false;
    int32_t channel_num = 0;
    int32_t analog_channel_num = 0;
};

// The log name "[address:port]" of a connection.
std::string log_name(const char *address, uint32_t port);

// The JSON description of a start, written with jsoncpp's default stream writer.
std::string build_conn_json(const ZVNetConnectionParamV1 &param);

// Writes the fields a start sets; every other field keeps its value.
void fill_conn_desc(conn_desc &desc, const ZVNetConnectionParamV1 &param);

// Widens the older records to the V1 form: missing fields zero, protocol media.
ZVNetConnectionParamV1 widen_param(const ZVNetConnectionParam &param);
ZVNetConnectionParamV1 widen_param(const ZVNetConnectionParamEx &param);

// The HTTP-API form of the device information block (1232 bytes).
struct dev_info_http_layout {
    uint64_t dev_type; // device-class nibble in bits 40..43
    uint8_t reserved8[72];
    char mac_addr[36];
    uint8_t reserved116[50];
    uint8_t channel_num;
    uint8_t reserved167[78];
    uint8_t analog_channel_num;
    uint8_t reserved246[36];
    uint8_t dev_play_backcap;
    uint8_t reserved283[217];
    uint32_t capability_bits; // 2 = backward play
    uint8_t reserved504[220];
    uint32_t sys_channel_num;
    uint8_t reserved728[504];
};
static_assert(sizeof(dev_info_http_layout) == 1232, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, mac_addr) == 80, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, channel_num) == 166, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, analog_channel_num) == 245, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, dev_play_backcap) == 282, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, capability_bits) == 500, "dev_info layout");
static_assert(offsetof(dev_info_http_layout, sys_channel_num) == 724, "dev_info layout");

// Fields of an HTTP device-info reply that the block takes.
struct dev_info_http_fields {
    uint64_t dev_type = 0;
    std::string mac_addr;
    uint32_t channel_num = 0;
    uint32_t analog_channel_num = 0;
    uint32_t dev_play_backcap = 0;
    bool support_backward_play = false;
    uint32_t sys_channel_num = 0;
};

// The device information block: after a media login the reply payload unchanged,
// after an HTTP-API login the fields above.
struct dev_info {
    static constexpr size_t capacity = 2048;
    static constexpr size_t http_size = 1232;
    uint8_t bytes[capacity] = {};
    uint32_t size = 0;

    // Keeps at most 2048 bytes of the login reply's payload.
    void set_media_reply(const uint8_t *payload, size_t length);
    // Writes the HTTP fields (other bytes untouched) and sets the size to 1232.
    void set_http_fields(const dev_info_http_fields &fields);
    // Copies at most size bytes out; the number copied.
    size_t copy_out(uint8_t *out, size_t out_size) const;
};

// What address resolution hands to on_success.
struct p2p_addr_result {
    uint16_t p2p_mode = 0; // 0 p2p, 1 relay, 2 LAN
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint16_t gid = 0;
    std::string ip;
    int32_t port = 0;
    std::string protocol;
    int32_t real_port = 0; // 0 when unknown
    bool through_tunnel = false;
};

} // namespace zvnet
