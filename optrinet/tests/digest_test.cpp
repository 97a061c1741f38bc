// The fold and the MD5 digest against Python's hashlib, the scrambler against a
// Python walk given the same key.
#include "core/crypto/digest.h"
#include "core/crypto/scrambler.h"
#include "core/util/settings.h"
#include "py_peer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

using optrinettest::Hex;
using optrinettest::PyPeer;
using optrinettest::Unhex;

class Digest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(oracle.ok());
        oracle.Ok(std::string("key ") + OptrinetSettings().ScramblerKey());
    }
    void TearDown() override { OptrinetSettings().Reset(); }
    PyPeer oracle{{"oracle"}};
};

const std::string kPasswords[] = {
    "", // the fold of the empty input
    "admin",
    "123456",
    std::string("\xC3\xA9t\xC3\xA9\xFF\x80\x01", 7), // bytes at or above 0x80, taken as they are
    " spaced and trailing ",
    std::string(300, 'p'),
};

TEST_F(Digest, Md5MatchesHashlib) {
    for (const std::string &p : kPasswords) {
        uint8_t d[16];
        Md5Digest(d, p.data(), p.size());
        const std::string mine(reinterpret_cast<char *>(d), 16);
        const auto want = oracle.Ok("md5 " + Hex(p));
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(Hex(mine), want[0]) << Hex(p);
    }
}

TEST_F(Digest, FoldMatchesAndStaysInItsAlphabet) {
    for (const std::string &p : kPasswords) {
        char out[9] = {};
        PasswordHashFold(out, p.c_str());
        const auto want = oracle.Ok("fold " + Hex(p));
        ASSERT_EQ(want.size(), 1u);
        EXPECT_EQ(std::string(out, 8), want[0]) << Hex(p);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(out[i]))) << out;
        EXPECT_EQ(out[8], 0); // no terminator written
    }
    // The fold stops at the first zero byte of the password.
    char a[8], b[8];
    PasswordHashFold(a, "abc");
    PasswordHashFold(b, std::string("abc\0def", 7).c_str());
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

TEST_F(Digest, ScramblerMatchesThePythonWalkAndRestores) {
    // Every byte value but zero, longer than the key several times over.
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += char(1 + i % 255);
    text += "{ \"Name\" : \"OPMonitor\", \"SessionID\" : \"0x00000011\" }";
    std::string buffer = text;
    EXPECT_EQ(ScramblePayload(&buffer[0]), text.size());
    const auto want = oracle.Ok("scramble " + Hex(text));
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(Hex(buffer), want[0]);
    EXPECT_EQ(std::strlen(buffer.c_str()), text.size()); // never a zero byte in between
    EXPECT_EQ(ScramblePayload(&buffer[0]), text.size());
    EXPECT_EQ(buffer, text);

    // Bytes equal to their key character, at every position of a word and across
    // the key's wrap, and lengths around the word size.
    const char *key = OptrinetSettings().ScramblerKey();
    for (size_t length : {1u, 7u, 8u, 9u, 43u, 44u, 45u, 88u, 201u}) {
        std::string mixed;
        for (size_t i = 0; i < length; ++i)
            mixed += (i % 3 == 0) ? key[i % 44] : char(0x80 + i % 120);
        std::string b = mixed;
        EXPECT_EQ(ScramblePayload(&b[0]), length);
        EXPECT_EQ(Hex(b), oracle.Ok("scramble " + Hex(mixed)).at(0)) << length;
        ScramblePayload(&b[0]);
        EXPECT_EQ(b, mixed) << length;
    }
}

TEST_F(Digest, ScramblerEdgeCases) {
    const char *key = OptrinetSettings().ScramblerKey();
    char empty[1] = {0};
    EXPECT_EQ(ScramblePayload(empty), 0u);
    EXPECT_EQ(empty[0], 0);

    // A byte equal to its key character travels as it is, both ways.
    const std::string plain = std::string(1, key[0]) + char(key[1] ^ 1) + key[2];
    std::string same = plain;
    ScramblePayload(&same[0]);
    EXPECT_EQ(same[0], key[0]);
    EXPECT_EQ(same[1], 1);
    EXPECT_EQ(same[2], key[2]);
    ScramblePayload(&same[0]);
    EXPECT_EQ(same, plain);

    // After 44 bytes the key starts again.
    std::string wrap(45, 'A');
    ScramblePayload(&wrap[0]);
    EXPECT_EQ(wrap[44], wrap[0]);

    // High bytes stay high: the key is ASCII.
    std::string high(88, char(0xC8));
    ScramblePayload(&high[0]);
    for (char c : high)
        EXPECT_GE(static_cast<unsigned char>(c), 0x80);

    // A zero in the middle ends the walk; what follows is left alone.
    char mid[] = {'a', 'b', 0, 'c', 'd', 0};
    EXPECT_EQ(ScramblePayload(mid), 2u);
    EXPECT_EQ(mid[3], 'c');
    EXPECT_EQ(mid[4], 'd');
}

TEST_F(Digest, TheKeyIsASettingWithTheBuildDefault) {
    EXPECT_STREQ(OptrinetSettings().ScramblerKey(), kOptrinetScramblerKey);
    EXPECT_EQ(std::strlen(kOptrinetScramblerKey), 44u);
    EXPECT_FALSE(OptrinetSettings().SetScramblerKey("short"));
    EXPECT_FALSE(OptrinetSettings().SetScramblerKey(std::string(43, 'a') + " "));
    EXPECT_FALSE(OptrinetSettings().SetScramblerKey(std::string(43, 'a') + "\x7F"));
    EXPECT_STREQ(OptrinetSettings().ScramblerKey(), kOptrinetScramblerKey);

    const std::string other = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";
    ASSERT_TRUE(OptrinetSettings().SetScramblerKey(other));
    oracle.Ok("key " + other);
    std::string text = "{ \"Ret\" : 100 }";
    std::string buffer = text;
    ScramblePayload(&buffer[0]);
    EXPECT_EQ(Hex(buffer), oracle.Ok("scramble " + Hex(text)).at(0));
    std::string withDefault = text;
    ScramblePayloadWithKey(&withDefault[0], kOptrinetScramblerKey);
    EXPECT_NE(withDefault, buffer);
}

} // namespace
