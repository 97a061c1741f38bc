/*
 * Turns search and modify data into wire bytes and back, and prepares the values the searches run
 * on. A request is built by writing the header and then the local time at fixed payload offsets; a
 * reply goes the other way through read_head and record_from_payload. Header and request integers
 * pass through little-endian helpers, so the host's byte order plays no part, while IPv4 addresses
 * are host-order numbers that a range can count through. The settings object and the two sequence
 * counters are shared state; only the counters are atomic.
 */
#include "search/search_msg.h"

#include "platform/net_adapters.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zvnet::search {

search_settings &settings() {
    // Tests that reach ZVNet only through its exports shorten the modify command's wait
    // for its confirmation from the environment; unset, the default stays.
    static search_settings s = [] {
        search_settings d;
        if (const char *v = std::getenv("ZVNET_MODIFY_RECEIVE_TIMEOUT_MS")) {
            const unsigned long ms = std::strtoul(v, nullptr, 10);
            // Zero, text that is no number and values above the default are ignored: 500 gives
            // 500, while 20000 keeps 10000.
            if (ms > 0 && ms <= d.modify_receive_timeout_ms)
                d.modify_receive_timeout_ms = uint32_t(ms);
        }
        return d;
    }();
    return s;
}

namespace {
void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t *p) {
    // Each byte is widened before its shift: as an int, a top byte of 128 or more would overflow
    // when shifted by 24.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
std::atomic<uint32_t> search_seq{0};
std::atomic<uint32_t> modify_seq{0};
} // namespace

void write_head(uint8_t *out, const msg_head &h) {
    out[0] = h.flags;
    out[1] = 0;
    put16(out + 2, h.ack);
    put16(out + 4, h.main);
    put16(out + 6, h.sub);
    put32(out + 8, h.size);
    put32(out + 12, h.seq);
}

bool read_head(const uint8_t *data, size_t size, msg_head &out) {
    // On failure out stays untouched. The stated payload size is not compared with the datagram
    // here, so the caller must bound it before reading the payload.
    if (!data || size < head_size)
        return false;
    out.flags = data[0];
    out.ack = get16(data + 2);
    out.main = get16(data + 4);
    out.sub = get16(data + 6);
    out.size = get32(data + 8);
    out.seq = get32(data + 12);
    return true;
}

uint16_t search_main_for_oem(uint8_t oem) {
    switch (oem) {
    case 1:
        return 618;
    case 3:
        return 620;
    case 4:
        return 623;
    case 6:
        return 625;
    case 7:
        return 628;
    case 8:
        return 630;
    case 11:
        return 636;
    case 12:
        return 639;
    case 255:
        return 631;
    default:
        return 11;
    }
}

int32_t time_zone_hours() {
    // The local hour at the Unix epoch gives the zone's offset: UTC+8 reads 8, while UTC-5 reads
    // 19 on the day before and becomes 19 - 24 = -5.
    std::time_t epoch = 0;
    std::tm tm{};
    localtime_r(&epoch, &tm);
    int h = tm.tm_hour;
    return h > 12 ? h - 24 : h;
}

std::vector<uint8_t> build_search_request(uint16_t main, uint32_t seq) {
    std::vector<uint8_t> req(request_size, 0);
    msg_head h;
    h.main = main;
    h.size = uint32_t(request_payload_size);
    h.seq = seq;
    write_head(req.data(), h);
    uint8_t *p = req.data() + head_size;
    // A negative offset travels as two's complement: -5 becomes FB FF FF FF on the wire.
    put32(p + 228, uint32_t(time_zone_hours()));
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    put16(p + 232, uint16_t(tm.tm_year + 1900));
    p[234] = uint8_t(tm.tm_mon + 1);
    p[235] = uint8_t(tm.tm_mday);
    p[236] = uint8_t(tm.tm_hour);
    p[237] = uint8_t(tm.tm_min);
    p[238] = uint8_t(tm.tm_sec);
    return req;
}

SearchDevRsp record_from_payload(const uint8_t *payload, size_t length) {
    SearchDevRsp r;
    // Zeroing first means a short payload leaves the remaining fields zero, and a null one gives
    // an all-zero record.
    std::memset(&r, 0, sizeof r);
    if (payload)
        std::memcpy(&r, payload, std::min(length, sizeof r));
    return r;
}

std::optional<uint32_t> parse_ipv4(const char *text) {
    if (!text)
        return std::nullopt;
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string format_ipv4(uint32_t host_order) {
    in_addr a{};
    a.s_addr = htonl(host_order);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

uint32_t next_search_seq() {
    return ++search_seq;
}
uint32_t next_modify_seq() {
    return ++modify_seq;
}

ZVNetNewDevInfoEx widen_new_dev_info(const ZVNetNewDevInfo &old) {
    ZVNetNewDevInfoEx ex;
    // The text fields here are longer than the older ones, so after this zeroing a copied text
    // always ends in a zero byte.
    std::memset(&ex, 0, sizeof ex);
    std::memcpy(ex.check, old.check, sizeof ex.check);
    // The older fields may lack their terminator: stop at the field's end.
    std::memcpy(ex.user, old.user, strnlen(old.user, sizeof old.user));
    std::memcpy(ex.password, old.password, strnlen(old.password, sizeof old.password));
    std::memcpy(ex.original_ip, old.original_ip, 4);
    std::memcpy(ex.change_ip, old.change_ip, 4);
    std::memcpy(ex.netmask, old.netmask, 4);
    std::memcpy(ex.gateway, old.gateway, 4);
    std::memcpy(ex.dns1, old.dns1, 4);
    std::memcpy(ex.dns2, old.dns2, 4);
    std::memcpy(ex.mac_addr, old.mac_addr, sizeof ex.mac_addr);
    ex.extra = old.extra;
    std::memcpy(&ex.dev_type, old.dev_type, 8);
    ex.media_port = old.media_port;
    ex.web_port = old.web_port;
    ex.net_mode = old.net_mode;
    ex.option1 = old.option1;
    ex.option2 = old.option2;
    ex.point_to_point = 0;
    return ex;
}

std::optional<ZVNetNewDevInfo> narrow_new_dev_info(const ZVNetNewDevInfoEx &ex) {
    size_t user_len = strnlen(ex.user, sizeof ex.user);
    size_t pass_len = strnlen(ex.password, sizeof ex.password);
    ZVNetNewDevInfo old;
    // A text as long as its field is refused too, because the last byte must stay zero: 9 user
    // characters pass, 10 do not.
    if (user_len >= sizeof old.user || pass_len >= sizeof old.password)
        return std::nullopt;
    std::memset(&old, 0, sizeof old);
    std::memcpy(old.check, ex.check, sizeof old.check);
    std::memcpy(old.user, ex.user, user_len);
    std::memcpy(old.password, ex.password, pass_len);
    std::memcpy(old.original_ip, ex.original_ip, 4);
    std::memcpy(old.change_ip, ex.change_ip, 4);
    std::memcpy(old.netmask, ex.netmask, 4);
    std::memcpy(old.gateway, ex.gateway, 4);
    std::memcpy(old.dns1, ex.dns1, 4);
    std::memcpy(old.dns2, ex.dns2, 4);
    old.media_port = uint16_t(ex.media_port);
    old.web_port = uint16_t(ex.web_port);
    old.net_mode = ex.net_mode;
    old.option1 = ex.option1;
    old.option2 = ex.option2;
    std::memcpy(old.dev_type, &ex.dev_type, 8);
    std::memcpy(old.mac_addr, ex.mac_addr, sizeof old.mac_addr);
    old.extra = ex.extra;
    return old;
}

uint32_t old_wait_ms(uint32_t wait) {
    return wait == 0 ? 250 : std::min<uint32_t>(wait, 60000);
}
uint32_t new_wait_ms(int32_t wait) {
    // The clamp runs on the signed value, so a negative wait becomes 1000 instead of a huge
    // unsigned number.
    return uint32_t(std::clamp<int32_t>(wait, 1000, 60000));
}

std::vector<std::pair<uint32_t, uint32_t>> old_range_blocks(uint32_t first, uint32_t last) {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    if (last < first)
        return blocks;
    // 64 bits, because the full address space holds 2^32 addresses. A span of 25 gives (25 + 9) /
    // 10 = 3 blocks of 10, 10 and 5.
    const uint64_t span = uint64_t(last) - first + 1;
    for (uint64_t n = 0; n < (span + 9) / 10; ++n)
        blocks.emplace_back(uint32_t(first + 10 * n), uint32_t(std::min<uint64_t>(10, span - 10 * n)));
    return blocks;
}

std::vector<std::pair<uint32_t, uint32_t>> new_range_blocks(uint32_t first, uint32_t last) {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    if (last < first)
        return blocks;
    // 64-bit steps: no wrap at the top of the address space.
    for (uint64_t s = first;; s += 10) {
        // 1 to 11 is a single block of 11, because 1 + 10 >= 11; 1 to 12 gives (1, 10) and then
        // (11, 2).
        if (s + 10 >= last) {
            blocks.emplace_back(uint32_t(s), uint32_t(last - s + 1));
            return blocks;
        }
        blocks.emplace_back(uint32_t(s), 10u);
    }
}

void dedup_by_mac(std::vector<SearchDevRsp> &records) {
    std::vector<SearchDevRsp> kept;
    kept.reserve(records.size());
    for (const SearchDevRsp &r : records) {
        // The compare stops at the field's end, so a text without terminator is not overrun.
        // Records with an empty text count as equal, and just the first of them stays.
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const SearchDevRsp &k) {
            return strncmp(k.mac_addr, r.mac_addr, sizeof r.mac_addr) == 0;
        });
        if (!seen)
            kept.push_back(r);
    }
    records.swap(kept);
}

std::vector<std::string> host_addresses_or_any() {
    auto &s = settings();
    std::vector<std::string> a = s.host_addresses ? s.host_addresses() : platform::hostNameIPv4Addresses();
    if (a.empty())
        a.push_back("0.0.0.0");
    return a;
}

} // namespace zvnet::search
