/*
 * Checks the byte layout of the 20-byte frame header and the cutting of a byte stream back into
 * whole frames. Frame builds complete frames, while Header builds a header alone, whose length may
 * promise more than follows. Bytes go in through Append in pieces of any size, and each Cut copies
 * at most one frame into a scratch buffer and sets its length. Cut answers kFrame for a frame,
 * kNothing when none is left, and kDropped when an impossible length made it empty the buffer. The
 * last test sets a capacity of 100 bytes, so small frames are enough to fill it.
 */
#include "core/conn/frame_reassembler.h"
#include "core/proto/frame_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kScratch = 1048576;

std::string Frame(uint16_t id, const std::string &body, uint32_t seq = 0) {
    OptrinetFrameHeader h;
    h.messageId = id;
    h.sequence = seq;
    return BuildOptrinetFrame(h, body.data(), body.size());
}

std::string Header(uint32_t dataLength) {
    OptrinetFrameHeader h;
    h.messageId = 1412;
    h.dataLength = dataLength;
    std::string out(20, '\0');
    h.Write(reinterpret_cast<uint8_t *>(&out[0]));
    return out;
}

class Cutter : public ::testing::Test {
protected:
    // Draining stops at the first answer other than kFrame, so a drop looks like an empty buffer
    // here; tests that care about the difference call Cut themselves. Each frame is copied out
    // because the next Cut writes over the scratch buffer.
    std::vector<std::string> Drain() {
        std::vector<std::string> out;
        uint32_t len = 0;
        while (r.Cut(scratch.data(), kScratch, len) == CFrameReassembler::kFrame)
            out.emplace_back(scratch.data(), len);
        return out;
    }
    CFrameReassembler r;
    std::vector<char> scratch = std::vector<char>(kScratch);
};

TEST(FrameHeader, WritesTheByteTableLittleEndian) {
    // The bytes within each wide field differ, so a swapped order cannot go unnoticed: 1426 is
    // 0x0592 and must come out as 92 05.
    OptrinetFrameHeader h;
    h.param1 = 0x12;
    h.param2 = 0x34;
    h.sessionId = 0x11223344;
    h.sequence = 0x01020304;
    h.channel = 5;
    h.endFlag = 1;
    h.messageId = 1426;
    h.dataLength = 0xA0B0C0D0;
    uint8_t b[20];
    h.Write(b);
    const uint8_t want[20] = {0xFF, 0x00, 0x12, 0x34, 0x44, 0x33, 0x22, 0x11, 0x04, 0x03,
                              0x02, 0x01, 0x05, 0x01, 0x92, 0x05, 0xD0, 0xC0, 0xB0, 0xA0};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b[i], want[i]) << i;
    const OptrinetFrameHeader back = OptrinetFrameHeader::Read(b);
    EXPECT_EQ(back.sessionId, h.sessionId);
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.messageId, 1426);
    EXPECT_EQ(back.dataLength, 0xA0B0C0D0u);
    EXPECT_EQ(back.endFlag, 1);
}

TEST_F(Cutter, AFrameSplitAtEveryOffsetIsCutOnceWhole) {
    const std::string f = Frame(1001, "{ \"Ret\" : 100 }");
    // The 35-byte frame is split after 1 to 34 bytes, thus inside the header, right behind it at
    // 20, and inside the body. One reassembler serves all rounds, so a byte left over would spoil
    // the next.
    for (size_t cut = 1; cut < f.size(); ++cut) {
        ASSERT_TRUE(r.Append(f.data(), uint32_t(cut)));
        EXPECT_TRUE(Drain().empty()) << cut;
        ASSERT_TRUE(r.Append(f.data() + cut, uint32_t(f.size() - cut)));
        const auto got = Drain();
        ASSERT_EQ(got.size(), 1u) << cut;
        EXPECT_EQ(got[0], f);
    }
    EXPECT_EQ(r.Buffered(), 0u);
}

TEST_F(Cutter, TwoFramesInOneChunkComeOutOneAtATime) {
    // The second body is longer than 65535 bytes, so a length cut to 16 bits would fail here.
    const std::string a = Frame(1412, "first"), b = Frame(1504, std::string(70000, 'b'));
    const std::string both = a + b;
    ASSERT_TRUE(r.Append(both.data(), uint32_t(both.size())));
    uint32_t len = 0;
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    EXPECT_EQ(std::string(scratch.data(), len), a);
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    EXPECT_EQ(std::string(scratch.data(), len), b);
    EXPECT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kNothing);
}

TEST_F(Cutter, TheLargestDeliverableFrameAndTheFirstTooLargeOne) {
    // 20 + 1,048,555 bytes fit the 1 MB scratch buffer; one more can never be delivered.
    const std::string body(1048555, 'x');
    const std::string big = Frame(1412, body);
    ASSERT_TRUE(r.Append(big.data(), uint32_t(big.size())));
    ASSERT_EQ(Drain().size(), 1u);

    // 20 + 1,048,556 is exactly the size of the scratch buffer, so a frame must be smaller than
    // the buffer, not just as large. The header alone settles it, without waiting for the body.
    const std::string over = Header(1048556) + "tail";
    ASSERT_TRUE(r.Append(over.data(), uint32_t(over.size())));
    uint32_t len = 0;
    EXPECT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kDropped);
    EXPECT_EQ(r.Buffered(), 0u); // everything buffered went
}

TEST_F(Cutter, ALengthNearTwoToThe32IsRefusedNotWrapped) {
    // In 32 bits 0xFFFFFFF0 + 20 is 4: a check after adding would take a tiny frame.
    for (uint32_t length : {0xFFFFFFECu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        // Added in 32 bits, the three lengths would give 0, 4 and 19, all less than the 84 bytes
        // buffered, so a wrapped sum would pass for a whole frame.
        const std::string data = Header(length) + std::string(64, 'z');
        ASSERT_TRUE(r.Append(data.data(), uint32_t(data.size())));
        uint32_t len = 0;
        EXPECT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kDropped) << length;
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(r.Buffered(), 0u);
    }
}

TEST(CutterCapacity, CompactsWhenTheTailIsFullAndEmptiesWhenNothingFits) {
    CFrameReassembler r(100);
    std::vector<char> scratch(kScratch);
    const std::string f = Frame(1, std::string(20, 'a')); // 40 bytes
    ASSERT_TRUE(r.Append(f.data(), 40));
    ASSERT_TRUE(r.Append(f.data(), 40));
    uint32_t len = 0;
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    // 80 written, 40 unread: 40 more do not fit the tail but fit after moving.
    ASSERT_TRUE(r.Append(f.data(), 40));
    // The unread 40 bytes moved to the front and the new 40 follow them. Cutting both frames
    // afterwards shows that the move kept their bytes.
    EXPECT_EQ(r.Buffered(), 80u);
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    EXPECT_EQ(std::string(scratch.data(), len), f);

    // Unread plus new must stay below the capacity; otherwise the stream has a gap
    // and the buffer is emptied rather than cut across it.
    EXPECT_EQ(r.Buffered(), 0u);
    // Two frames in and one out leave 40 bytes unread again, this time for a chunk that does not
    // fit even after moving.
    ASSERT_TRUE(r.Append(f.data(), 40));
    ASSERT_TRUE(r.Append(f.data(), 40));
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    const std::string sixty = Frame(1, std::string(40, 'c'));
    EXPECT_FALSE(r.Append(sixty.data(), 60)); // 40 unread + 60 = the capacity: no room
    EXPECT_EQ(r.Buffered(), 0u);
    // The refused chunk was not kept either, so it is appended once more; into the empty buffer
    // its 60 bytes fit.
    ASSERT_TRUE(r.Append(sixty.data(), 60)); // a new stream starts clean
    ASSERT_EQ(r.Cut(scratch.data(), kScratch, len), CFrameReassembler::kFrame);
    EXPECT_EQ(std::string(scratch.data(), len), sixty);
}

} // namespace
