// Login block, login main codes and the SRP-6a client's own checks. The full
// exchange against python3-srp runs in the media socket tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/srp.h>

#include "proto/media_msg.h"
#include "srp6/login_block.h"
#include "srp6/zv_srp6_client.h"

using namespace zvnet;

TEST(SrpLoginBlock, MainAndFlagsByOemType) {
    // Type 2 is the one row with flags 7 instead of 5. Types without a code of their own,
    // including the unknown 99, share main 31.
    struct Case {
        int oem;
        uint16_t main;
        uint32_t flags;
    } cases[] = {{0, 31, 5},  {1, 617, 5}, {2, 31, 7}, {3, 619, 5}, {4, 622, 5},  {5, 31, 5},   {6, 624, 5},
                 {7, 627, 5}, {8, 629, 5}, {9, 31, 5}, {10, 31, 5}, {11, 637, 5}, {12, 638, 5}, {99, 31, 5}};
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

TEST(SrpLoginBlock, ShortAndLongFormsAndFieldLimits) {
    // 40 characters overrun the user field, which spans offsets 16 to 51: 35 are kept and offset
    // 51 stays zero as the terminator, so the password at 52 is untouched.
    const std::string user(40, 'u');
    const std::string shortb = BuildLoginBlock(0xA1B2C3D4, 2, 0x7F, user, "pw", false);
    ASSERT_EQ(shortb.size(), 96u);
    const auto *p = reinterpret_cast<const uint8_t *>(shortb.data());
    const MediaMsgHead h = MediaMsgHead::Read(p);
    // The size leaves out the 16-byte head: 96 - 16 = 80.
    EXPECT_EQ(h.size, 80u);
    EXPECT_EQ(h.flags, 0);
    EXPECT_EQ(std::string(shortb.data() + 16, 35), std::string(35, 'u'));
    EXPECT_EQ(p[51], 0);
    EXPECT_EQ(std::string(shortb.data() + 52), "pw");
    EXPECT_EQ(rd32(p + 88), 0xA1B2C3D4u);
    // The third argument lands in the top byte, above the flags value 7 of type 2.
    EXPECT_EQ(rd32(p + 92), 0x7F000007u);

    const std::string longb = BuildLoginBlock(0, 0, 0, "", "", true);
    ASSERT_EQ(longb.size(), 368u);
    const auto *q = reinterpret_cast<const uint8_t *>(longb.data());
    EXPECT_EQ(MediaMsgHead::Read(q).size, 352u);
    // This length counts its own four bytes: 96 + 272 = 368, the whole block.
    EXPECT_EQ(rd32(q + 96), 272u);
    EXPECT_EQ(std::memcmp(q + 100, "TEDD", 4), 0);
    EXPECT_EQ(rd32(q + 104), 7u);
    // With an empty user and password, both text fields (16 to 51 and 52 to 87) must be zero
    // throughout.
    for (size_t i = 16; i < 88; ++i)
        EXPECT_EQ(q[i], 0) << i;
}

TEST(SrpClient, IdentityAndHelloLengths) {
    EXPECT_EQ(SrpIdentity(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(SrpIdentity("admin").size(), 64u);
    zv_srp6_client c;
    // An empty identity is refused, yet the same client can begin again with a proper one.
    EXPECT_FALSE(c.begin("", "pw", "1024"));
    ASSERT_TRUE(c.begin(SrpIdentity("admin"), "", "1024")); // an empty password is accepted
    const std::string hello = BuildSrpClientHello(c.a_text(), c.identity());
    const auto *p = reinterpret_cast<const uint8_t *>(hello.data());
    // The first word is the length of the whole message, itself included; the second counts the
    // text of A plus its terminator. The 64 is the fixed length of the identity.
    EXPECT_EQ(rd32(p), 64 + c.a_text().size() + 14);
    EXPECT_EQ(hello.size(), rd32(p));
    EXPECT_EQ(rd32(p + 4), c.a_text().size() + 1);
    for (char ch : c.a_text())
        EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
}

TEST(SrpClient, RefusesBadChallengesAndProofs) {
    zv_srp6_client c;
    ASSERT_TRUE(c.begin(SrpIdentity("admin"), "pw", "1024"));
    std::string m1;
    // The arguments are the device's B and then the salt, both as hex text. These failures do not
    // end the exchange: the same client still produces a proof from the valid pair below.
    EXPECT_EQ(c.process_challenge("ABCDEF", "", m1), srp_challenge::failed); // empty salt: no proof computed
    EXPECT_EQ(c.process_challenge("", "1234", m1), srp_challenge::failed);
    EXPECT_EQ(c.process_challenge("XYZ", "1234", m1), srp_challenge::failed); // not hex
    EXPECT_FALSE(c.verify_server_proof("00"));                                // no exchange yet
    ASSERT_EQ(c.process_challenge("ABCDEF0123456789", "BEEF", m1), srp_challenge::proof);
    EXPECT_FALSE(m1.empty());
    // Even after a proof was sent, an empty or wrong device proof must not verify.
    EXPECT_FALSE(c.verify_server_proof(""));
    EXPECT_FALSE(c.verify_server_proof("0123"));
}

// B = 0 (mod N) or u = 0 would let the device fix the premaster secret: refused,
// with no proof and nothing that a later device proof could verify against.
TEST(SrpClient, RefusesDeviceValuesThatFixTheKey) {
    const SRP_gN *gn = SRP_get_default_gN("1024");
    ASSERT_NE(gn, nullptr);
    // The group comes from OpenSSL's built-in table and is not freed here; N is duplicated because
    // the subtraction below changes its operand in place.
    BIGNUM *zero = BN_new(), *two_n = BN_new(), *n_minus_1 = BN_dup(gn->N);
    ASSERT_TRUE(zero && two_n && n_minus_1);
    BN_zero(zero);
    ASSERT_TRUE(BN_lshift1(two_n, gn->N));
    ASSERT_TRUE(BN_sub_word(n_minus_1, 1));
    const BIGNUM *one = BN_value_one();
    // 0, N and 2N are all 0 mod N, so comparing B with plain zero would let the last two through.
    const BIGNUM *zero_mod_n[] = {zero, gn->N, two_n};

    // N - 1 is the largest nonzero residue and 1 the smallest nonzero u, so the check must not
    // refuse too much either.
    EXPECT_TRUE(SrpDeviceValuesAcceptable(n_minus_1, one, gn->N));
    EXPECT_FALSE(SrpDeviceValuesAcceptable(n_minus_1, zero, gn->N)); // u = 0
    for (const BIGNUM *b : zero_mod_n)
        EXPECT_FALSE(SrpDeviceValuesAcceptable(b, one, gn->N));

    auto hex = [](const BIGNUM *b) {
        // OpenSSL allocates the text, so it is copied and then released with OPENSSL_free, not
        // free or delete.
        char *h = BN_bn2hex(b);
        std::string s(h);
        OPENSSL_free(h);
        return s;
    };
    zv_srp6_client c;
    ASSERT_TRUE(c.begin(SrpIdentity("admin"), "pw", "1024"));
    for (const BIGNUM *b : zero_mod_n) {
        // A fresh string each round, so that being empty says something about this call.
        // Well-formed values that are zero mod N give "refused", while unusable text gives
        // "failed".
        std::string m1;
        EXPECT_EQ(c.process_challenge(hex(b), "BEEF", m1), srp_challenge::refused) << hex(b);
        EXPECT_TRUE(m1.empty());
        EXPECT_FALSE(c.verify_server_proof("00"));
    }
    BN_free(zero);
    BN_free(two_n);
    BN_free(n_minus_1);
}

TEST(SrpClient, HexToBytesRules) {
    uint8_t a[8];
    // The 0xEE filler reveals writes: six digits fill three bytes, so a[3] must keep it.
    std::memset(a, 0xEE, sizeof a);
    hex_to_bytes("0A1bFF", 6, a); // "b" counts as a letter from "A"
    EXPECT_EQ(a[0], 0x0A);
    EXPECT_EQ(a[2], 0xFF);
    EXPECT_EQ(a[3], 0xEE);
    std::memset(a, 0xEE, sizeof a);
    // Not even the complete pair "AB" is converted when the count is odd.
    hex_to_bytes("ABC", 3, a); // odd: nothing
    EXPECT_EQ(a[0], 0xEE);
    hex_to_bytes(nullptr, 4, a);
    hex_to_bytes("AB", 0, a);
    EXPECT_EQ(a[0], 0xEE);
}

TEST(SrpMessages, ParsersStayInsideThePayload) {
    uint8_t ch[40] = {};
    // The length 5 includes the terminator, so B's text fills offsets 8 to 12. The salt text
    // starts at 17, after four bytes left zero here, and its terminator ends the payload at 22.
    wr32(ch + 4, 5);
    std::memcpy(ch + 8, "ABCD", 5);
    std::memcpy(ch + 17, "1F2E", 5);
    std::string b, s;
    ASSERT_TRUE(ParseSrpChallenge(ch, 22, b, s));
    EXPECT_EQ(b, "ABCD");
    EXPECT_EQ(s, "1F2E");
    wr32(ch + 4, 1000);
    // A length of 1000 points far beyond the 22 bytes given and must be refused, not followed.
    EXPECT_FALSE(ParseSrpChallenge(ch, 22, b, s));
    // Seven bytes end inside the length word at offsets 4 to 7.
    EXPECT_FALSE(ParseSrpChallenge(ch, 7, b, s));
    std::string m2;
    EXPECT_FALSE(ParseSrpServerProof(ch, 4, m2));
}
