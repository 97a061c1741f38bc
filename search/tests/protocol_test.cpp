/*
 * Checks how requests are built and answers are read, using byte buffers and strings alone, with
 * no socket. A datagram is a 12-byte header followed by text: the command starts at byte 0, the
 * sequence id at byte 4 and the payload length at byte 8, each with its lowest byte first.
 * Requests are compared byte for byte with what build_request and the text templates return. In
 * the other direction, parse_reply checks the size and splits off the text, and read_error_code
 * turns such a text into a number or nothing.
 */
#include "engine/protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace vsdksearch;

namespace {

// `from` is a byte offset that must not exceed the size; passing 12 skips the header and leaves
// the text.
std::string asText(const std::vector<uint8_t> &bytes, size_t from = 0) {
    return std::string(bytes.begin() + static_cast<long>(from), bytes.end());
}

TEST(SearchHeader, ScanRequestIsTwelveBytes) {
    const auto datagram = build_request(SEARCH_CMD_SCAN, 0x0A0B0C0D, "");
    ASSERT_TRUE(datagram);
    // The id 0x0A0B0C0D appears as 0D 0C 0B 0A, lowest byte first, and an empty text gives a
    // length of zero.
    const std::vector<uint8_t> expected{1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0};
    EXPECT_EQ(*datagram, expected);
}

TEST(SearchHeader, PayloadLengthAndRequestLimit) {
    // The longest text allowed is 1011 bytes, which with the 12-byte header makes a datagram of
    // 1023.
    const std::string fits(kMaxRequestText, 'x');
    const auto datagram = build_request(SEARCH_CMD_REBOOT, 7, fits);
    ASSERT_TRUE(datagram);
    ASSERT_EQ(datagram->size(), 1023u);
    EXPECT_EQ((*datagram)[0], 9);
    // 1011 = 0x3f3
    EXPECT_EQ((*datagram)[8], 0xf3);
    EXPECT_EQ((*datagram)[9], 0x03);
    EXPECT_EQ(asText(*datagram, 12), fits);
    // One character over the limit yields no datagram at all rather than a shortened text.
    EXPECT_FALSE(build_request(SEARCH_CMD_REBOOT, 7, fits + "x"));
}

TEST(SearchHeader, ReplyBoundsAndUntrustedFields) {
    // The length field claims 0x7fffffff bytes while only two follow the header. The text is cut
    // by the real datagram size, 14 - 12 = 2, so a false length cannot cause a read past the
    // buffer.
    std::vector<uint8_t> d{2, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0x7f, '{', '}'};
    auto r = parse_reply(d.data(), d.size());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.sequenceId, 0x12345678);
    EXPECT_EQ(r->header.payloadLength, 0x7fffffff); // disagrees with the size, still taken
    EXPECT_EQ(r->text, "{}");

    // Eleven bytes are one short of a header. A null pointer is refused whatever size comes with
    // it, and exactly twelve bytes are a valid answer with empty text.
    EXPECT_FALSE(parse_reply(d.data(), 11));
    EXPECT_FALSE(parse_reply(nullptr, 20));
    r = parse_reply(d.data(), 12);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->text.empty());

    // The upper limit is inclusive: kMaxReplyBytes is taken, one byte more is refused.
    std::vector<uint8_t> big(kMaxReplyBytes + 1, ' ');
    EXPECT_TRUE(parse_reply(big.data(), kMaxReplyBytes));
    EXPECT_FALSE(parse_reply(big.data(), big.size()));

    // The sequence id is signed, so the bytes fe ff ff ff read as -2, a value outside the range
    // make_sequence_id is held to below.
    std::vector<uint8_t> negative{0, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0};
    EXPECT_EQ(parse_reply(negative.data(), negative.size())->header.sequenceId, -2);
}

TEST(SearchSequenceId, RangeAndSpread) {
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t id = make_sequence_id();
        ASSERT_GE(id, 0);
        // 1073741823 is 2^30 - 1.
        ASSERT_LE(id, 1073741823);
        seen.insert(id);
    }
    // A few repeats are tolerated: with 2000 draws, up to nine may duplicate an earlier id.
    EXPECT_GT(seen.size(), 1990u);

    // Threads started at the same moment must not share a sequence.
    int32_t a = 0, b = 0;
    // Each thread writes its own variable, and both are read only after the joins, so the test
    // itself has no data race.
    std::thread ta([&] { a = make_sequence_id(); });
    std::thread tb([&] { b = make_sequence_id(); });
    ta.join();
    tb.join();
    EXPECT_NE(a, b);
}

TEST(SearchTemplates, ExactBytes) {
    EXPECT_EQ(request_text_mac("AA:BB:CC:DD:EE:FF"), "{\"DEVICE_MAC_ADDR\": \"AA:BB:CC:DD:EE:FF\"}");
    EXPECT_EQ(
        request_text_access("admin", "pw", "aa:bb"),
        "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"pw\",\n\"DEVICE_MAC_ADDR\": \"aa:bb\"\n}");
    const std::string config = request_text_config("admin", "pw", "aa:bb", "192.168.1.20", "255.255.255.0",
                                                   "192.168.1.1", "8.8.8.8", "1.1.1.1");
    EXPECT_EQ(config, "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"pw\",\n\"DEVICE_MAC_ADDR\": "
                      "\"aa:bb\",\n\"DEVICE_IP_ADDR\": \"192.168.1.20\",\n\"DEVICE_IP_MASK\": "
                      "\"255.255.255.0\",\n\"DEVICE_IP_GW\": \"192.168.1.1\",\n\"DEVICE_DNS1\": "
                      "\"8.8.8.8\",\n\"DEVICE_DNS2\": \"1.1.1.1\",\n}");
    // The config text keeps a comma before its closing brace, which the access text does not have.
    // These bytes are what is sent, so tidying the template would change the request.
    EXPECT_EQ(config.substr(config.size() - 4), "\",\n}");
}

TEST(SearchTemplates, ValuesAreEscapedAsJsonStrings) {
    // The NUL row passes an explicit length of 5, since a plain literal would end at the NUL.
    // UTF-8 bytes and the slash must pass through unchanged.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"back\\slash", "back\\\\slash"},
        {"line\nfeed\ttab\r", "line\\nfeed\\ttab\\r"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"\xc3\xa9t\xc3\xa9/", "\xc3\xa9t\xc3\xa9/"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(json_escape(c.in), c.out) << c.in;
    // A password cannot close its string and add members.
    EXPECT_EQ(request_text_access("u", "x\", \"DEVICE_MAC_ADDR\": \"evil", "m"),
              "{\n\"DEVICE_LOGIN\": \"u\",\n\"DEVICE_PASSWORD\": \"x\\\", \\\"DEVICE_MAC_ADDR\\\": "
              "\\\"evil\",\n\"DEVICE_MAC_ADDR\": \"m\"\n}");
}

TEST(SearchErrorCode, ReadsAnswers) {
    // Fractions are cut toward zero, booleans count as 1 and 0, and null or a missing member reads
    // as 0. Numbers outside the int range, strings, containers, a root that is not an object and
    // broken JSON give no code, which callers can tell apart from 0. Comments inside the JSON are
    // accepted.
    struct Case {
        const char *text;
        std::optional<int> code;
    } cases[] = {
        {"{\"ERROR_CODE\": 0}", 0},
        {"{\"ERROR_CODE\": 2}", 2},
        {"{\"ERROR_CODE\": -7, \"X\": [1]}", -7},
        {"{\"ERROR_CODE\": 2.9}", 2},
        {"{\"ERROR_CODE\": -2.9}", -2},
        {"{\"ERROR_CODE\": true}", 1},
        {"{\"ERROR_CODE\": false}", 0},
        {"{\"ERROR_CODE\": null}", 0},
        {"{}", 0},
        {"{\"ERROR_CODE\": 2147483647}", 2147483647},
        {"{\"ERROR_CODE\": -2147483648}", -2147483647 - 1},
        {"{\"ERROR_CODE\": 2147483648}", std::nullopt},
        {"{\"ERROR_CODE\": 18446744073709551615}", std::nullopt},
        {"{\"ERROR_CODE\": 1e300}", std::nullopt},
        {"{\"ERROR_CODE\": \"0\"}", std::nullopt},
        {"{\"ERROR_CODE\": [0]}", std::nullopt},
        {"{\"ERROR_CODE\": {}}", std::nullopt},
        {"/* note */ {\"ERROR_CODE\": 4 // trailing\n}", 4},
        {"[{\"ERROR_CODE\": 0}]", std::nullopt},
        {"3", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
        {"{\"ERROR_CODE\": 1", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_error_code(c.text), c.code) << c.text;
}

} // namespace
