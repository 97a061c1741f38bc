// The frame's body forms against the header's byte table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commands/frame.h"
#include "core/crypto/scrambler.h"
#include "recording_connection.h"

namespace {

// Reads four bytes, lowest first, whatever the host's byte order. The casts to uint8_t matter: a
// char of 0x80 or more could otherwise be sign-extended and spoil the upper bytes.
uint32_t U32(const std::string &f, size_t at) {
    return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 | uint32_t(uint8_t(f[at + 2])) << 16 |
           uint32_t(uint8_t(f[at + 3])) << 24;
}

// Sets only the fields the tests share; the rest keep the defaults of OptrinetHeader.
OptrinetHeader Header(uint16_t id) {
    OptrinetHeader h;
    h.sessionId = 0x1A2B;
    h.sequence = 7;
    h.messageId = id;
    return h;
}

TEST(FrameTest, HeaderBytesFollowTheTable) {
    OptrinetHeader h = Header(1058);
    // Unequal values in neighbouring bytes, 39 and 3, then 5 and 1, so that swapped fields would
    // be noticed.
    SetHeaderExtras(h, 39, 3);
    h.channel = 5;
    h.endFlag = 1;
    const std::string f = BuildEmptyFrame(h);
    ASSERT_EQ(f.size(), 20u);
    EXPECT_EQ(uint8_t(f[0]), 0xFF);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 39) << "extra1";
    EXPECT_EQ(f[3], 3) << "extra2";
    EXPECT_EQ(U32(f, 4), 0x1A2Bu);
    EXPECT_EQ(U32(f, 8), 7u);
    EXPECT_EQ(f[12], 5);
    EXPECT_EQ(f[13], 1);
    // The message id is stored low byte first: 1058 is 0x0422, so byte 14 holds 0x22 and byte 15
    // holds 0x04.
    EXPECT_EQ(uint8_t(f[14]) | uint8_t(f[15]) << 8, 1058);
    EXPECT_EQ(U32(f, 16), 0u);
}

TEST(FrameTest, JsonBodyCountsItsZeroByteAndRestores) {
    for (const std::string &text : {std::string("{\"Name\":\"Record.[3]\"}\n"), std::string()}) {
        const std::string f = BuildJsonFrame(Header(1042), text);
        // 20 header bytes, the text and one zero byte. Even an empty text gives a frame of 21
        // bytes with a body length of 1.
        ASSERT_EQ(f.size(), text.size() + 21) << text;
        EXPECT_EQ(U32(f, 16), text.size() + 1);
        EXPECT_EQ(f.back(), '\0');
        std::string body = f.substr(20);
        // Scrambling a second time restores the text. It runs up to the zero byte, which itself
        // travels unscrambled.
        ScramblePayload(&body[0]);
        EXPECT_EQ(body, text + std::string(1, '\0'));
    }
}

TEST(FrameTest, ActiveAnswerHasNoZeroByteAndABound) {
    std::string f;
    const std::string text = "{\"Name\":\"Login\",\"Ret\":100}";
    ASSERT_TRUE(BuildActiveAnswerFrame(Header(1009), text, &f));
    EXPECT_EQ(U32(f, 16), text.size());
    ASSERT_EQ(f.size(), 20 + text.size());
    // This form carries no terminator, so the test adds one before unscrambling; without it
    // ScramblePayload would run past the end.
    std::string body = f.substr(20) + std::string(1, '\0');
    ScramblePayload(&body[0]);
    EXPECT_EQ(body.substr(0, text.size()), text);
    // The bound leaves room for one byte more than the text: kActiveAnswerTextMax characters are
    // refused, one fewer is accepted.
    EXPECT_FALSE(BuildActiveAnswerFrame(Header(1009), std::string(kActiveAnswerTextMax, 'a'), &f));
    EXPECT_TRUE(BuildActiveAnswerFrame(Header(1009), std::string(kActiveAnswerTextMax - 1, 'a'), &f));
}

TEST(FrameTest, ScrambledBinaryStopsAtZeroAndAtTheBodyEnd) {
    const char leadingZero[] = {0, 'a', 'b'};
    std::string f = BuildScrambledBinaryFrame(Header(1432), leadingZero, sizeof leadingZero);
    EXPECT_EQ(f.substr(20), std::string(leadingZero, sizeof leadingZero)) << "nothing before the zero byte";

    // 52 bytes without a zero: scrambling has to stop at the given length, and the size check
    // shows that no terminator was added to the frame.
    const std::string noZero = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOP";
    f = BuildScrambledBinaryFrame(Header(1522), noZero.data(), noZero.size());
    ASSERT_EQ(f.size(), 20 + noZero.size()) << "nothing behind the body";
    std::string body = f.substr(20) + std::string(1, '\0');
    ScramblePayload(&body[0]);
    EXPECT_EQ(body.substr(0, noZero.size()), noZero);

    const char mixed[] = {'x', 'y', 0, 'z'};
    f = BuildScrambledBinaryFrame(Header(1572), mixed, sizeof mixed);
    // Offset 22 is the header plus the scrambled 'x' and 'y'. The zero byte and the 'z' behind it
    // must be unchanged.
    EXPECT_EQ(f.substr(22), std::string(mixed + 2, 2)) << "from the zero byte on as given";
}

TEST(FrameTest, PlainBinaryIsUnchanged) {
    // The explicit length keeps the zero byte and what follows; built from the literal alone, the
    // string would end after two bytes.
    const std::string data("\x01\x02\x00\x7f", 4);
    const std::string f = BuildPlainBinaryFrame(Header(1056), data.data(), data.size());
    EXPECT_EQ(f.substr(20), data);
    EXPECT_EQ(U32(f, 16), 4u);
}

TEST(FrameTest, RequestNumberIsUsedOnlyBySentRequests) {
    optrinettest::RecordingConnection conn;
    std::atomic<int32_t> counter{4};
    // SendNumbered hands the current number to this function, which puts it in the header as the
    // sequence.
    auto send = [&](int32_t n) {
        OptrinetHeader h = Header(1042);
        h.sequence = uint32_t(n);
        return SendFrame(&conn, BuildJsonFrame(h, "{}"));
    };
    // A refused send must leave the counter at 4, so the next request uses the number again and no
    // gap appears.
    conn.answer = -3;
    EXPECT_FALSE(SendNumbered(counter, send));
    EXPECT_EQ(counter.load(), 4);
    conn.answer = 0;
    EXPECT_FALSE(SendNumbered(counter, send)) << "0 is not a send";
    conn.answer = 1;
    EXPECT_TRUE(SendNumbered(counter, send));
    EXPECT_EQ(counter.load(), 5);
    // The frame carries the 4 from before the increment; 5 is for the next request.
    EXPECT_EQ(U32(conn.sent, 8), 4u);
    EXPECT_FALSE(SendFrame(nullptr, "x"));
}

} // namespace
