/*
 * Builds the datagrams sent to devices and takes their answers apart. A request starts as JSON
 * text whose values pass through json_escape, then build_request puts the three-integer header in
 * front of it. On the way back parse_reply splits header from text, the caller matches the
 * sequence id, and read_error_code reduces a command's answer to one number. The only state kept
 * between calls is the random generator of each thread.
 */
#include "engine/protocol.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace vsdksearch {

namespace {

// Writes the low byte first whatever the host's byte order: 1011 (0x3F3) becomes F3 03 00 00.
// Shifting the unsigned copy keeps negative values well defined.
void put_le32(uint8_t *out, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

int32_t get_le32(const uint8_t *in) {
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would overflow at << 24.
    const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    return static_cast<int32_t>(v);
}

} // namespace

int32_t make_sequence_id() {
    // One generator per thread needs no lock. Ids are random, not counted, so a repeat is possible
    // though unlikely.
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    std::uniform_int_distribution<int32_t> range(0, (1 << 30) - 1);
    return range(generator);
}

std::string json_escape(std::string_view value) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Plain char may be signed, and then UTF-8 bytes such as 0xC3 would be negative and pass
        // for control bytes in the test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string request_text_mac(std::string_view mac) {
    return "{\"DEVICE_MAC_ADDR\": \"" + json_escape(mac) + "\"}";
}

std::string request_text_access(std::string_view login, std::string_view password, std::string_view mac) {
    return "{\n\"DEVICE_LOGIN\": \"" + json_escape(login) + "\",\n\"DEVICE_PASSWORD\": \"" +
           json_escape(password) + "\",\n\"DEVICE_MAC_ADDR\": \"" + json_escape(mac) + "\"\n}";
}

std::string request_text_config(std::string_view login, std::string_view password, std::string_view mac,
                                std::string_view ip, std::string_view mask, std::string_view gateway,
                                std::string_view dns1, std::string_view dns2) {
    // The comma before the closing brace is what the devices expect.
    return "{\n\"DEVICE_LOGIN\": \"" + json_escape(login) + "\",\n\"DEVICE_PASSWORD\": \"" +
           json_escape(password) + "\",\n\"DEVICE_MAC_ADDR\": \"" + json_escape(mac) +
           "\",\n\"DEVICE_IP_ADDR\": \"" + json_escape(ip) + "\",\n\"DEVICE_IP_MASK\": \"" +
           json_escape(mask) + "\",\n\"DEVICE_IP_GW\": \"" + json_escape(gateway) +
           "\",\n\"DEVICE_DNS1\": \"" + json_escape(dns1) + "\",\n\"DEVICE_DNS2\": \"" + json_escape(dns2) +
           "\",\n}";
}

std::optional<std::vector<uint8_t>> build_request(int32_t command, int32_t sequenceId,
                                                  std::string_view text) {
    // The limit is 1024 - 12 - 1 = 1011 bytes, counted after escaping, so a value full of quotes
    // or control bytes reaches it sooner.
    if (text.size() > kMaxRequestText)
        return std::nullopt;
    std::vector<uint8_t> datagram(kHeaderSize + text.size());
    put_le32(datagram.data(), command);
    put_le32(datagram.data() + 4, sequenceId);
    put_le32(datagram.data() + 8, static_cast<int32_t>(text.size()));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(datagram.data() + kHeaderSize, text.data(), text.size());
    return datagram;
}

std::optional<Reply> parse_reply(const uint8_t *data, size_t size) {
    if (!data || size < kHeaderSize || size > kMaxReplyBytes)
        return std::nullopt;
    Reply reply;
    reply.header.command = get_le32(data);
    reply.header.sequenceId = get_le32(data + 4);
    reply.header.payloadLength = get_le32(data + 8);
    // The length comes from the datagram's size, not from payloadLength, so a wrong header cannot
    // move the view past the buffer. A 12-byte datagram gives empty text. The view is valid only
    // while the caller's buffer stays unchanged.
    reply.text = std::string_view(reinterpret_cast<const char *>(data) + kHeaderSize, size - kHeaderSize);
    return reply;
}

std::optional<int> read_error_code(std::string_view text) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // The root must be an object before the lookup below, because a keyed lookup in an array or a
    // number is an error in JsonCpp.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
        return std::nullopt;
    // A missing member reads as null, so an object without ERROR_CODE counts as 0, that is,
    // success.
    const Json::Value &code = root["ERROR_CODE"];
    constexpr auto lo = std::numeric_limits<int32_t>::min();
    constexpr auto hi = std::numeric_limits<int32_t>::max();
    switch (code.type()) {
    case Json::nullValue:
        return 0;
    case Json::booleanValue:
        return code.asBool() ? 1 : 0;
    case Json::intValue: {
        const Json::LargestInt v = code.asLargestInt();
        if (v < lo || v > hi)
            return std::nullopt;
        return static_cast<int>(v);
    }
    case Json::uintValue: {
        const Json::LargestUInt v = code.asLargestUInt();
        if (v > static_cast<Json::LargestUInt>(hi))
            return std::nullopt;
        return static_cast<int>(v);
    }
    case Json::realValue: {
        // The fraction is dropped before the range check, so 5.9 gives 5 and -0.5 gives 0. The
        // check must come before the cast, since converting an infinite, NaN or out-of-range
        // double to int is undefined.
        const double v = std::trunc(code.asDouble());
        if (!std::isfinite(v) || v < lo || v > hi)
            return std::nullopt;
        return static_cast<int>(v);
    }
    // Strings, arrays and objects are no valid code: even "0" in quotes gives nothing, which the
    // waiting command reports as 5.
    default:
        return std::nullopt;
    }
}

} // namespace vsdksearch
