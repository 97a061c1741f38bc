/*
 * Calls the device search's message and address helpers directly with fixed input, opening no
 * socket. The cases cover choosing a code and a wait time, laying out a request, turning a reply
 * into a record, splitting an address range into blocks, dropping repeated devices and narrowing a
 * settings record to its older form. The tests share no state, and the request test alone depends
 * on the local clock and time zone.
 */
#include "search/search_msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

namespace zs = zvnet::search;

TEST(SearchMsg, MainCodeByOemType) {
    // Types 0, 2, 5 and 254 all fall back to 11; having 254 beside 255 shows that 631 is not given
    // to a range of high values.
    const std::pair<int, int> rows[] = {{1, 618}, {3, 620},  {4, 623},  {6, 625},   {7, 628},
                                        {8, 630}, {11, 636}, {12, 639}, {255, 631}, {0, 11},
                                        {2, 11},  {5, 11},   {254, 11}};
    for (auto [oem, main] : rows)
        EXPECT_EQ(zs::search_main_for_oem(uint8_t(oem)), main) << oem;
}

TEST(SearchMsg, WaitLimits) {
    EXPECT_EQ(zs::old_wait_ms(0), 250u);
    EXPECT_EQ(zs::old_wait_ms(70000), 60000u);
    EXPECT_EQ(zs::old_wait_ms(300), 300u);
    EXPECT_EQ(zs::new_wait_ms(0), 1000u);
    EXPECT_EQ(zs::new_wait_ms(-5), 1000u);
    EXPECT_EQ(zs::new_wait_ms(70000), 60000u);
    EXPECT_EQ(zs::new_wait_ms(2500), 2500u);
}

TEST(SearchMsg, RequestLayout) {
    std::vector<uint8_t> r = zs::build_search_request(636, 0x01020304);
    ASSERT_EQ(r.size(), 760u);
    // Little-endian words: 636 is 0x027c at offset 4, the payload size 744 (760 - 16) is 0x02e8 at
    // offset 8, and the second argument fills offset 12.
    const uint8_t head[16] = {0, 0, 0, 0, 0x7c, 0x02, 0, 0, 0xe8, 0x02, 0, 0, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(r.data(), head, 16), 0);
    const uint8_t *p = r.data() + 16;
    int32_t tz;
    std::memcpy(&tz, p + 228, 4);
    EXPECT_GE(tz, -11);
    EXPECT_LE(tz, 12);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(p[232] | (p[233] << 8), tm.tm_year + 1900);
    EXPECT_EQ(p[234], tm.tm_mon + 1);
    EXPECT_EQ(p[235], tm.tm_mday);
    for (size_t i = 0; i < 744; ++i) {
        // Bytes 228 to 238 are exempt: four for the zone, two for the year, one each for month and
        // day, and three not compared here.
        if (i < 228 || i > 238) {
            ASSERT_EQ(p[i], 0) << i;
        }
    }
}

TEST(SearchMsg, RecordFromPayloadCutsAndZeroFills) {
    uint8_t payload[500];
    std::memset(payload, 'x', sizeof payload);
    SearchDevRsp r = zs::record_from_payload(payload, sizeof payload);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&r)[451], 'x');
    r = zs::record_from_payload(payload, 10);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&r)[9], 'x');
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&r)[10], 0);
    EXPECT_EQ(r.mac_addr[0], 0);
    zs::msg_head h;
    // A head takes 16 bytes, so 15 is one short.
    EXPECT_FALSE(zs::read_head(payload, 15, h));
}

TEST(SearchMsg, RangeBlocks) {
    auto a = *zs::parse_ipv4("192.168.1.0"), b = *zs::parse_ipv4("192.168.1.255");
    auto old_blocks = zs::old_range_blocks(a, b);
    // 256 addresses in tens make 25 full blocks and a last one of 6.
    ASSERT_EQ(old_blocks.size(), 26u);
    EXPECT_EQ(old_blocks.back(), std::make_pair(a + 250, 6u));
    uint32_t asked = 0;
    for (auto [s, n] : old_blocks)
        for (uint32_t i = 0; i < n; ++i)
            asked += zs::askable(s + i) ? 1 : 0;
    EXPECT_EQ(asked, 253u); // .2 to .254
    EXPECT_FALSE(zs::askable(a + 255));
    EXPECT_FALSE(zs::askable(a + 1));
    EXPECT_TRUE(zs::askable(a + 2));

    auto new_blocks = zs::new_range_blocks(a, b);
    EXPECT_EQ(new_blocks.back(), std::make_pair(a + 250, 6u));
    // The final block can hold 11 addresses.
    auto eleven = zs::new_range_blocks(a, a + 20);
    // 21 addresses give 10 and then 11, not 10, 10 and 1.
    ASSERT_EQ(eleven.size(), 2u);
    EXPECT_EQ(eleven[1], std::make_pair(a + 10, 11u));
    // A single broadcast target at the top of the address space: no wrap.
    auto top = zs::new_range_blocks(0xffffffffu, 0xffffffffu);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], std::make_pair(0xffffffffu, 1u));
    EXPECT_TRUE(zs::old_range_blocks(b, a).empty());
    EXPECT_TRUE(zs::new_range_blocks(b, a).empty());
    EXPECT_FALSE(zs::parse_ipv4("192.168.1"));
    EXPECT_FALSE(zs::parse_ipv4(nullptr));
}

TEST(SearchMsg, DedupKeepsFirstOfEachMacIncludingEmpty) {
    std::vector<SearchDevRsp> v(5);
    for (auto &r : v)
        std::memset(&r, 0, sizeof r);
    std::strcpy(v[0].mac_addr, "A");
    std::strcpy(v[0].ip, "first");
    std::strcpy(v[1].mac_addr, "B");
    std::strcpy(v[2].mac_addr, "A");
    std::strcpy(v[2].ip, "second");
    // v[3], v[4]: empty MACs count as equal
    zs::dedup_by_mac(v);
    // Survivors keep their order: "A" with the first IP, "B", then one empty MAC.
    ASSERT_EQ(v.size(), 3u);
    EXPECT_STREQ(v[0].ip, "first");
    EXPECT_STREQ(v[1].mac_addr, "B");
    EXPECT_STREQ(v[2].mac_addr, "");
}

TEST(SearchMsg, OlderModifyFormOnlyWhenTextsFit) {
    ZVNetNewDevInfoEx ex;
    std::memset(&ex, 0, sizeof ex);
    std::strcpy(ex.user, "123456789");
    std::strcpy(ex.password, "1234567890123");
    ex.media_port = 70000; // the older field is 16 bits
    auto old = zs::narrow_new_dev_info(ex);
    ASSERT_TRUE(old);
    EXPECT_STREQ(old->user, "123456789");
    EXPECT_STREQ(old->password, "1234567890123");
    // The port does not block the conversion but wraps: 70000 - 65536 = 4464.
    EXPECT_EQ(old->media_port, uint16_t(70000));
    std::strcpy(ex.user, "1234567890");
    EXPECT_FALSE(zs::narrow_new_dev_info(ex));
    // The user name fits again, so only the 14-character password can cause this refusal.
    std::strcpy(ex.user, "u");
    std::strcpy(ex.password, "12345678901234");
    EXPECT_FALSE(zs::narrow_new_dev_info(ex));
}

} // namespace
