// LAN search: the reply handler's rules, and a search over a veth pair between two
// network namespaces against tests/fake/lan_responder.py (run by netns/netns_pair.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "OptrinetAPI.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/servers/lan_search.h"
#include "core/util/settings.h"
#include "py_peer.h"

namespace {

using namespace optrinettest;

// Builds one device's answer to a search, scrambled and framed as it would arrive. A ret other
// than 100 makes it a refusal, and another id makes it a different message.
std::string Reply(const std::string &mac, int ret, uint8_t encrypts, uint16_t id = 1531) {
    std::string text =
        R"({"Name":"NetWork.NetCommon","NetWork.NetCommon":{"ChannelNum":8,"HostIP":"0x0A00000B",)"
        R"("MAC":")" +
        mac + R"(","SN":"SN1"},"Ret":)" + std::to_string(ret) + "}";
    text.push_back('\0');
    ScramblePayload(&text[0]);
    OptrinetFrameHeader h;
    h.messageId = id;
    // The encryption flag travels in the header, not in the JSON; CheckEncrypt later returns it
    // for this MAC.
    h.param2 = encrypts;
    return BuildOptrinetFrame(h, text.data(), text.size());
}

TEST(LanSearchReplyTest, EachMacOnceWhileTheBufferHasRoom) {
    OptrinetSettings().Reset();
    std::vector<char> buffer(1000);
    int32_t returned = 0;
    LanSearch::Context c;
    c.buffer = buffer.data();
    c.size = int32_t(buffer.size());
    // Counts bytes, not records: one record adds 828. It also tells how much of the buffer is in
    // use.
    c.returned = &returned;
    // The flags that CheckEncrypt reads are kept in this shared instance, not in the context of a
    // single search.
    LanSearch &s = LanSearch::Instance();
    std::string f = Reply("aa:01", 100, 1);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), 1);
    ASSERT_EQ(returned, 828);
    SDK_CONFIG_NET_COMMON_V2 r;
    std::memcpy(&r, buffer.data(), sizeof r);
    EXPECT_STREQ(r.MAC, "aa:01");
    EXPECT_EQ(r.ChannelNum, 8);
    EXPECT_EQ(r.HostIP, 0x0A00000Bu);
    EXPECT_TRUE(s.CheckEncrypt("aa:01"));
    EXPECT_FALSE(s.CheckEncrypt("aa:02"));
    // A second record would end at byte 1656 of a 1000-byte buffer, so the handler gives -1 and
    // leaves the count alone.
    f = Reply("aa:02", 100, 0);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), -1) << "no room for a second record";
    EXPECT_EQ(returned, 828);

    // Room again: a repeated MAC, a refusal and another message add nothing.
    c.size = 4 * 828;
    f = Reply("aa:01", 100, 0);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), 1);
    f = Reply("aa:03", 101, 0);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), 1);
    f = Reply("aa:04", 100, 0, 1533);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), 1);
    // A wrong first byte gives 0, unlike the answers above, which are well formed and return 1
    // although they add no record.
    f[0] = char(0xFE);
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), &c), 0);
    EXPECT_EQ(returned, 828);
    EXPECT_TRUE(s.CheckEncrypt("aa:01")) << "the first answer's flag stays";
    // The frame still has its wrong first byte; -1 rather than 0 shows that the missing context is
    // noticed first.
    EXPECT_EQ(s.OnLanSearchReply(&f[0], int(f.size()), nullptr), -1);
}

TEST(LanSearchTest, BadArgumentsAreRecorded) {
    int32_t returned = 0;
    // Neither call needs Optrinet_Init to have its arguments checked; the return value is plain 0
    // and the reason is in the last error.
    EXPECT_EQ(Optrinet_SearchDevice(nullptr, 828, &returned, 10), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    EXPECT_EQ(Optrinet_CheckEncrypt(nullptr), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

// Only in the namespace pair: the one other namespace holds three devices, one of
// which refuses; each answers twice.
TEST(LanSearchNetnsTest, SearchListsEachDeviceOnceWithItsEncryptionFlag) {
    // Without the variable there is no second namespace to search, so an ordinary run skips the
    // test rather than failing it.
    const char *pid = std::getenv("OPTRINET_NETNS_PEER_PID");
    if (!pid || !*pid)
        GTEST_SKIP() << "runs under netns/netns_pair.py";
    OptrinetSettings().Reset();
    // The responder must use the library's scrambler key, or neither side could read the other's
    // bodies.
    PyPeer lan({"--key", OptrinetSettings().ScramblerKey(), "--netns-pid", pid}, "lan_responder.py");
    ASSERT_TRUE(lan.ok());
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    std::vector<char> buffer(4 * 828);
    int32_t returned = -1;
    ASSERT_EQ(Optrinet_SearchDevice(buffer.data(), int32_t(buffer.size()), &returned, 700), 1);
    // Three devices answering twice give six answers; the refusal and the repeats leave two
    // records, 1656 bytes. The buffer has room for four, so it is not the size that keeps the
    // others out.
    ASSERT_EQ(returned, 2 * 828);
    std::set<std::string> macs;
    for (int i = 0; i < 2; ++i) {
        SDK_CONFIG_NET_COMMON_V2 r;
        std::memcpy(&r, buffer.data() + i * 828, sizeof r);
        // Collected in a set because the order in which the devices answer is not fixed.
        macs.insert(r.MAC);
        EXPECT_EQ(r.TCPPort, 34567);
        EXPECT_EQ(r.TransferPlan, 1);
    }
    EXPECT_EQ(macs, (std::set<std::string>{"00:12:31:aa:00:01", "00:12:31:aa:00:02"}));
    EXPECT_TRUE(Optrinet_CheckEncrypt("00:12:31:aa:00:01"));
    EXPECT_FALSE(Optrinet_CheckEncrypt("00:12:31:aa:00:02"));
    EXPECT_FALSE(Optrinet_CheckEncrypt("00:12:31:aa:00:03"));

    std::vector<char> small(1000);
    // Running out of room does not fail the search: it returns 1 with the record that fitted.
    ASSERT_EQ(Optrinet_SearchDevice(small.data(), int32_t(small.size()), &returned, 500), 1);
    EXPECT_EQ(returned, 828) << "a 1000-byte buffer holds one record";
    Optrinet_Cleanup();
}

TEST(LanSearchNetnsTest, NetworkChangeByBroadcastTakesTheFirstAnswer) {
    const char *pid = std::getenv("OPTRINET_NETNS_PEER_PID");
    if (!pid || !*pid)
        GTEST_SKIP() << "runs under netns/netns_pair.py";
    OptrinetSettings().Reset();
    PyPeer lan({"--key", OptrinetSettings().ScramblerKey(), "--netns-pid", pid}, "lan_responder.py");
    ASSERT_TRUE(lan.ok());
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    NetCommonConfig c;
    // The fields not set below go out as zeros rather than as stack contents.
    std::memset(&c, 0, sizeof c);
    std::strcpy(c.HostName, "cam-7");
    std::strcpy(c.MAC, "00:12:31:aa:00:01");
    c.HostIP = 0x0B00000A;
    c.MonMode = 7;
    // Success is 0 here, where the search returns 1. The 5 is expected back from the responder as
    // a header byte.
    EXPECT_EQ(Optrinet_SetConfigOverNet(40, 5, &c, int32_t(sizeof c), 3000), 0);
    // The responder reports the last request it saw in three parts: the header byte, the body
    // length and the text in hex.
    const std::vector<std::string> last = lan.Ok("last");
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0], "5") << "the caller's header byte";
    const std::string text = Unhex(last[2]);
    EXPECT_EQ(std::stoul(last[1]), text.size() + 1) << "the text and its terminator";
    for (const char *part : {"\"EncryptType\"", "\"MCAST\"", "\"cam-7\"", "\"0x0B00000A\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    lan.Ok("configret 203");
    // A refusal is both returned and recorded: the device's 203 becomes -11301.
    EXPECT_EQ(Optrinet_SetConfigOverNet(40, 0, &c, int32_t(sizeof c), 3000), -11301);
    EXPECT_EQ(Optrinet_GetLastError(), -11301);
    lan.Ok("configret never");
    // With no answer at all the call gives up after its 300 ms with the timeout code.
    EXPECT_EQ(Optrinet_SetConfigOverNet(40, 0, &c, int32_t(sizeof c), 300), -10005);
    // Another command number, or a size that does not fit the structure, is refused as a bad
    // argument.
    EXPECT_EQ(Optrinet_SetConfigOverNet(41, 0, &c, int32_t(sizeof c), 300), -10002);
    EXPECT_EQ(Optrinet_SetConfigOverNet(40, 0, &c, 275, 300), -10002);
    Optrinet_Cleanup();
}

} // namespace
