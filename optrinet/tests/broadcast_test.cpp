// The LAN search's broadcast receiver: datagrams gathered per sender, whole frames
// handed on one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/proto/frame_header.h"
#include "core/servers/broadcast.h"

namespace {

std::string Frame(uint16_t id, const std::string &body) {
    OptrinetFrameHeader h;
    h.messageId = id;
    return BuildOptrinetFrame(h, body.data(), body.size());
}

class BroadcastTest : public ::testing::Test {
protected:
    void SetUp() override { receiver.SetCallback(&BroadcastTest::Got, this); }
    static void Got(CBroadcast *, void *frame, int length, void *, void *user) {
        static_cast<BroadcastTest *>(user)->frames.emplace_back(static_cast<char *>(frame), size_t(length));
    }
    void Feed(const std::string &peer, const std::string &bytes) {
        receiver.OnData(0, 1, bytes.data(), int(bytes.size()), peer.c_str());
    }
    // Deal passes until one hands nothing on (bounded).
    void Deal() {
        for (int i = 0; i < 100 && receiver.OnDealData(0, 1, scratch.data(), int(scratch.size())) == 0; ++i) {
        }
    }
    CBroadcast receiver;
    std::vector<char> scratch = std::vector<char>(1 << 20);
    std::vector<std::string> frames;
};

TEST_F(BroadcastTest, FramesSplitOrInterleavedArriveWholeFromTheirOwnSender) {
    const std::string a = Frame(1531, std::string(300, 'a')), b = Frame(1531, std::string(500, 'b'));
    Feed("10.0.0.1", a.substr(0, 100));
    Feed("10.0.0.2", b.substr(0, 30));
    Deal();
    EXPECT_TRUE(frames.empty()) << "nothing is whole yet";
    Feed("10.0.0.1", a.substr(100));
    Feed("10.0.0.2", b.substr(30));
    Deal();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], a);
    EXPECT_EQ(frames[1], b);
    Deal();
    EXPECT_EQ(frames.size(), 2u) << "each frame once";
}

TEST_F(BroadcastTest, OversizedFramesEmptyTheSenderAndFullBuffersCompact) {
    // A header announcing 2 MiB: that sender starts over, the other is untouched.
    OptrinetFrameHeader h;
    h.dataLength = 2u << 20;
    std::string huge(20, '\0');
    h.Write(reinterpret_cast<uint8_t *>(&huge[0]));
    Feed("10.0.0.1", huge + std::string(100, 'x'));
    Feed("10.0.0.2", Frame(1, "ok"));
    Deal();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Frame(1, "ok"));
    // A body larger than the sender's own 16 KiB can never be whole: dropped too.
    h.dataLength = 20000;
    h.Write(reinterpret_cast<uint8_t *>(&huge[0]));
    Feed("10.0.0.1", huge);
    Deal();
    const std::string next = Frame(2, std::string(1000, 'n'));
    Feed("10.0.0.1", next);
    Deal();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], next);

    // Consumed frames make room for later datagrams of the same sender.
    frames.clear();
    const std::string f = Frame(3, std::string(4000, 'f'));
    for (int i = 0; i < 10; ++i) {
        Feed("10.0.0.3", f);
        Deal();
    }
    EXPECT_EQ(frames.size(), 10u);
}

} // namespace
