#pragma once
// Messages of the LAN search and the device modify command (UDP port 9333): the
// 16-byte media message header, the 744-byte search request, the answer record
// and both modify payload forms.
#include "ZVNet.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

static_assert(sizeof(SearchDevRsp) == 452, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, host_name) == 16, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, netmask) == 52, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, gateway) == 68, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dns1) == 84, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dns2) == 100, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, media_port) == 116, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, web_port) == 120, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, net_mode) == 124, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dev_type_text) == 128, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dev_type) == 156, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dev_version) == 164, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dev_id) == 200, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, dev_name) == 204, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, mac_addr) == 240, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, channel_num) == 276, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, version) == 280, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, net_interface) == 281, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, p2p_id) == 282, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, manufacture) == 320, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, rtsp_port) == 352, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, analog_channel_num) == 354, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, sys_year) == 356, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, sys_month) == 358, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, sys_second) == 362, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, is_first_login) == 364, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, input_pin_count) == 365, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, output_pin_count) == 366, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, support_two_way_talk) == 367, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, http_api_version) == 368, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, https_port) == 384, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, support_http_api_config_net) == 388, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, sys_channel_num) == 392, "SearchDevRsp layout");
static_assert(offsetof(SearchDevRsp, reserved396) == 396, "SearchDevRsp layout");

static_assert(offsetof(ZVNetSearchDevParam, user) == 8, "ZVNetSearchDevParam layout");
static_assert(offsetof(ZVNetSearchDevParam, oem_type) == 16, "ZVNetSearchDevParam layout");
static_assert(offsetof(ZVNetSearchDevParam, wait_ms) == 18, "ZVNetSearchDevParam layout");
static_assert(offsetof(ZVNetSearchDevPoint2PointParam, first_addr) == 20,
              "ZVNetSearchDevPoint2PointParam layout");
static_assert(offsetof(ZVNetSearchDevPoint2PointParam, last_addr) == 84,
              "ZVNetSearchDevPoint2PointParam layout");
static_assert(offsetof(ZVNetSearchDevPoint2PointParam, wait_ms) == 148,
              "ZVNetSearchDevPoint2PointParam layout");
static_assert(offsetof(ZVNetStartSearchDeviceParam, oem_type) == 16, "ZVNetStartSearchDeviceParam layout");
static_assert(offsetof(ZVNetStartSearchDeviceParam, first_addr) == 24, "ZVNetStartSearchDeviceParam layout");
static_assert(offsetof(ZVNetStartSearchDeviceParam, last_addr) == 32, "ZVNetStartSearchDeviceParam layout");
static_assert(offsetof(ZVNetStartSearchDeviceParam, wait_ms) == 40, "ZVNetStartSearchDeviceParam layout");

static_assert(sizeof(ZVNetNewDevInfoEx) == 744, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, user) == 16, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, password) == 80, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, original_ip) == 144, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, change_ip) == 148, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, dns2) == 164, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, mac_addr) == 168, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, extra) == 200, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, dev_type) == 208, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, media_port) == 216, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, web_port) == 220, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, net_mode) == 224, "ZVNetNewDevInfoEx layout");
static_assert(offsetof(ZVNetNewDevInfoEx, point_to_point) == 227, "ZVNetNewDevInfoEx layout");
static_assert(sizeof(ZVNetNewDevInfo) == 116, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, password) == 26, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, original_ip) == 40, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, dns2) == 60, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, media_port) == 64, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, web_port) == 66, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, net_mode) == 68, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, option2) == 70, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, dev_type) == 72, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, mac_addr) == 80, "ZVNetNewDevInfo layout");
static_assert(offsetof(ZVNetNewDevInfo, extra) == 112, "ZVNetNewDevInfo layout");

namespace zvnet::search {

constexpr uint16_t search_port = 9333;
constexpr size_t head_size = 16;
constexpr size_t request_payload_size = 744;
constexpr size_t request_size = head_size + request_payload_size;
constexpr size_t old_modify_payload_size = 116;
constexpr uint16_t modify_main = 13;
constexpr uint16_t old_modify_main = 12;

// Times and limits; tests shorten the long ones.
struct search_settings {
    std::string broadcast_address = "255.255.255.255";
    uint16_t port = search_port;
    uint32_t old_search_loop_limit_ms = 5000; // receive loop of one asked address
    uint32_t modify_send_timeout_ms = 5000;
    uint32_t modify_receive_timeout_ms = 10000;
    // Range searches ask every address; larger ranges are refused.
    uint32_t max_range_addresses = 4096;
    // Where the older search and the modify command take the host's addresses
    // (default: the host-name lookup).
    std::function<std::vector<std::string>()> host_addresses;
};
search_settings &settings();

// The 16-byte media message header, little-endian on the wire.
struct msg_head {
    uint8_t flags = 0;
    uint16_t ack = 0;
    uint16_t main = 0;
    uint16_t sub = 0;
    uint32_t size = 0;
    uint32_t seq = 0;
};
void write_head(uint8_t *out, const msg_head &h);
// False when fewer than 16 bytes.
bool read_head(const uint8_t *data, size_t size, msg_head &out);

// Request main code by OEM type.
uint16_t search_main_for_oem(uint8_t oem_type);

// The 760-byte request with the time-zone offset and the local time of now.
std::vector<uint8_t> build_search_request(uint16_t main, uint32_t seq);
// Whole hours of the local zone, -11 to +12.
int32_t time_zone_hours();

// A zeroed record with up to 452 bytes of the reply's payload.
SearchDevRsp record_from_payload(const uint8_t *payload, size_t length);

// Dotted IPv4 to host order; nullopt when it does not parse.
std::optional<uint32_t> parse_ipv4(const char *text);
std::string format_ipv4(uint32_t host_order);
// Unicast searches ask only addresses whose last number is 2 to 254.
inline bool askable(uint32_t host_order) {
    uint32_t last = host_order & 0xff;
    return last >= 2 && last <= 254;
}

// Next value of the older search's sequence counter (first value 1) and of the modify counter.
uint32_t next_search_seq();
uint32_t next_modify_seq();

// The older record widened to the 744-byte form.
ZVNetNewDevInfoEx widen_new_dev_info(const ZVNetNewDevInfo &old);
// The 116-byte form of a record; nullopt when user or password do not fit its
// fields (at most 9 and 13 characters): nothing is cut.
std::optional<ZVNetNewDevInfo> narrow_new_dev_info(const ZVNetNewDevInfoEx &info);

// Wait of the older exports (0 = 250, at most 60000) and quiet time of the newer (1000 to 60000).
uint32_t old_wait_ms(uint32_t wait);
uint32_t new_wait_ms(int32_t wait);

// Blocks (first address, count) of a range search; last >= first.
// Older search: blocks of 10, the last one holding the rest.
std::vector<std::pair<uint32_t, uint32_t>> old_range_blocks(uint32_t first, uint32_t last);
// Newer search: blocks of 10; the final block (start + 10 at or past the last) takes the rest, up to 11.
std::vector<std::pair<uint32_t, uint32_t>> new_range_blocks(uint32_t first, uint32_t last);

// Keeps the first record of each "mac addr" text, in order.
void dedup_by_mac(std::vector<SearchDevRsp> &records);

// The host's addresses for the older search and modify ("0.0.0.0" when none).
std::vector<std::string> host_addresses_or_any();

} // namespace zvnet::search
