#pragma once
// Wire format of the LAN search exchange: the 12-byte header, the request texts
// and the reading of command answers. Pure functions, no sockets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsdksearch {

constexpr uint16_t SEARCH_COMMAND_PORT = 1603;
constexpr uint16_t SEARCH_REPLY_PORT = 1604;

enum SearchCommand : int32_t {
    SEARCH_CMD_SCAN = 1,
    SEARCH_CMD_SCAN_BY_MAC = 3,
    SEARCH_CMD_CHANGE_CONFIG = 5,
    SEARCH_CMD_ENABLE_DHCP = 7,
    SEARCH_CMD_REBOOT = 9,
    SEARCH_CMD_GET_FIRMWARE = 11,
};

constexpr size_t kHeaderSize = 12;
// The request is formatted in a 1024-byte buffer that also holds the text's terminator.
constexpr size_t kRequestBufferSize = 1024;
constexpr size_t kMaxRequestText = kRequestBufferSize - kHeaderSize - 1;
// At most this many bytes of a reply are taken; a longer datagram is skipped.
constexpr size_t kMaxReplyBytes = 9999;

struct SearchPacketHeader {
    int32_t command = 0;
    int32_t sequenceId = 0;
    int32_t payloadLength = 0;
};

// A fresh identifier for each request, 0 .. 2^30-1, from a per-thread generator
// seeded by the operating system's entropy.
int32_t make_sequence_id();

// The value as the content of a JSON string: quote, backslash and control bytes
// escaped, every other byte copied.
std::string json_escape(std::string_view value);

std::string request_text_mac(std::string_view mac);
std::string request_text_access(std::string_view login, std::string_view password, std::string_view mac);
std::string request_text_config(std::string_view login, std::string_view password, std::string_view mac,
                                std::string_view ip, std::string_view mask, std::string_view gateway,
                                std::string_view dns1, std::string_view dns2);

// Header and text as one datagram; nothing when the text does not fit the request buffer.
std::optional<std::vector<uint8_t>> build_request(int32_t command, int32_t sequenceId, std::string_view text);

struct Reply {
    SearchPacketHeader header;
    std::string_view text; // everything after the header, into the caller's buffer
};

// A received datagram of `size` bytes; nothing when it is shorter than the header
// or longer than a reply may be. command and payloadLength are decoded but not trusted.
std::optional<Reply> parse_reply(const uint8_t *data, size_t size);

// ERROR_CODE of a command answer: nothing when the answer is no valid answer.
std::optional<int> read_error_code(std::string_view text);

} // namespace vsdksearch
