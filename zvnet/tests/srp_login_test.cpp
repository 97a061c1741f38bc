// Login block, login main codes and the SRP-6a client's own checks. The full
// exchange against python3-srp runs in the media socket tests.
#include <gtest/gtest.h>

#include <cstring>

#include "proto/media_msg.h"
#include "srp/login_block.h"
#include "srp/zv_srp6_client.h"

using namespace zvnet;

TEST(SrpLoginBlock, MainAndFlagsByOemType)
{
    struct Case {
        int oem;
        uint16_t main;
        uint32_t flags;
    } cases[] = {{0, 31, 5},    {1, 617, 5},  {2, 31, 7},   {3, 619, 5},  {4, 622, 5},  {5, 31, 5},  {6, 624, 5},
                 {7, 627, 5},   {8, 629, 5},  {9, 31, 5},   {10, 31, 5},  {11, 637, 5}, {12, 638, 5}, {99, 31, 5}};
    for (const Case &c : cases) {
        const std::string b = BuildLoginBlock(0, c.oem, 0, "u", "p", false);
        const auto *p = reinterpret_cast<const uint8_t *>(b.data());
        EXPECT_EQ(MediaMsgHead::Read(p).main, c.main) << c.oem;
        EXPECT_EQ(rd32(p + 92), c.flags) << c.oem;
        EXPECT_TRUE(IsLoginMain(c.main));
    }
    EXPECT_FALSE(IsLoginMain(32));
    EXPECT_FALSE(IsLoginMain(10000));
}

TEST(SrpLoginBlock, ShortAndLongFormsAndFieldLimits)
{
    const std::string user(40, 'u');
    const std::string shortb = BuildLoginBlock(0xA1B2C3D4, 2, 0x7F, user, "pw", false);
    ASSERT_EQ(shortb.size(), 96u);
    const auto *p = reinterpret_cast<const uint8_t *>(shortb.data());
    const MediaMsgHead h = MediaMsgHead::Read(p);
    EXPECT_EQ(h.size, 80u);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(std::string(shortb.data() + 16, 35), std::string(35, 'u'));
    EXPECT_EQ(p[51], 0);
    EXPECT_EQ(std::string(shortb.data() + 52), "pw");
    EXPECT_EQ(rd32(p + 88), 0xA1B2C3D4u);
    EXPECT_EQ(rd32(p + 92), 0x7F000007u);

    const std::string longb = BuildLoginBlock(0, 0, 0, "", "", true);
    ASSERT_EQ(longb.size(), 368u);
    const auto *q = reinterpret_cast<const uint8_t *>(longb.data());
    EXPECT_EQ(MediaMsgHead::Read(q).size, 352u);
    EXPECT_EQ(rd32(q + 96), 272u);
    EXPECT_EQ(std::memcmp(q + 100, "TEDD", 4), 0);
    EXPECT_EQ(rd32(q + 104), 7u);
    for (size_t i = 16; i < 88; ++i)
        EXPECT_EQ(q[i], 0) << i;
}

TEST(SrpClient, IdentityAndHelloLengths)
{
    EXPECT_EQ(SrpIdentity(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(SrpIdentity("admin").size(), 64u);
    zv_srp6_client c;
    EXPECT_FALSE(c.begin("", "pw", "1024"));
    ASSERT_TRUE(c.begin(SrpIdentity("admin"), "", "1024")); // an empty password is accepted
    const std::string hello = BuildSrpClientHello(c.a_text(), c.identity());
    const auto *p = reinterpret_cast<const uint8_t *>(hello.data());
    EXPECT_EQ(rd32(p), 64 + c.a_text().size() + 14);
    EXPECT_EQ(hello.size(), rd32(p));
    EXPECT_EQ(rd32(p + 4), c.a_text().size() + 1);
    for (char ch : c.a_text())
        EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
}

TEST(SrpClient, RefusesBadChallengesAndProofs)
{
    zv_srp6_client c;
    ASSERT_TRUE(c.begin(SrpIdentity("admin"), "pw", "1024"));
    std::string m1;
    EXPECT_FALSE(c.process_challenge("ABCDEF", "", m1)); // empty salt: no proof computed
    EXPECT_FALSE(c.process_challenge("", "1234", m1));
    EXPECT_FALSE(c.process_challenge("XYZ", "1234", m1)); // not hex
    EXPECT_FALSE(c.verify_server_proof("00"));            // no exchange yet
    ASSERT_TRUE(c.process_challenge("ABCDEF0123456789", "BEEF", m1));
    EXPECT_FALSE(m1.empty());
    EXPECT_FALSE(c.verify_server_proof(""));
    EXPECT_FALSE(c.verify_server_proof("0123"));
}

TEST(SrpClient, HexToBytesRules)
{
    uint8_t a[8];
    std::memset(a, 0xEE, sizeof a);
    hex_to_bytes("0A1bFF", 6, a); // "b" counts as a letter from "A"
    EXPECT_EQ(a[0], 0x0A);
    EXPECT_EQ(a[2], 0xFF);
    EXPECT_EQ(a[3], 0xEE);
    std::memset(a, 0xEE, sizeof a);
    hex_to_bytes("ABC", 3, a); // odd: nothing
    EXPECT_EQ(a[0], 0xEE);
    hex_to_bytes(nullptr, 4, a);
    hex_to_bytes("AB", 0, a);
    EXPECT_EQ(a[0], 0xEE);
}

TEST(SrpMessages, ParsersStayInsideThePayload)
{
    uint8_t ch[40] = {};
    wr32(ch + 4, 5);
    std::memcpy(ch + 8, "ABCD", 5);
    std::memcpy(ch + 17, "1F2E", 5);
    std::string b, s;
    ASSERT_TRUE(ParseSrpChallenge(ch, 22, b, s));
    EXPECT_EQ(b, "ABCD");
    EXPECT_EQ(s, "1F2E");
    wr32(ch + 4, 1000);
    EXPECT_FALSE(ParseSrpChallenge(ch, 22, b, s));
    EXPECT_FALSE(ParseSrpChallenge(ch, 7, b, s));
    std::string m2;
    EXPECT_FALSE(ParseSrpServerProof(ch, 4, m2));
}
