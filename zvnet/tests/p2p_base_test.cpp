// The tunnel base: local port choice, the port query of a mapped device against the
// Python port service, the protocol texts and the two adapters that do nothing.
#include "base/p2p_tunnel.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"

#include "net_fake_device.h"
#include "p2p_test_util.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <set>

namespace {

// Draws 200 ports for one tunnel and then gives one back. The bounds 10000 and 60000 are both
// allowed values, and a port stays reserved in the tunnel's used list until it is released.
TEST(P2PBase, LocalPortsAreFreshAndNever50000) {
    zvnet::CZVP2PTunnel t; // any tunnel: the ports belong to the instance
    std::set<uint16_t> seen;
    for (int i = 0; i < 200; ++i) {
        const uint16_t p = zvnet::CP2PTunnel::GetRandomLocalPort(&t);
        ASSERT_GE(p, 10000);
        ASSERT_LE(p, 60000);
        ASSERT_NE(p, 50000);
        // insert reports false in second when the value is already in the set, so a repeat stops
        // the test at the draw that caused it.
        ASSERT_TRUE(seen.insert(p).second) << "port " << p << " handed out twice";
    }
    EXPECT_EQ(t.used_ports().size(), 200u);
    const uint16_t first = *seen.begin();
    // Every port drawn above is at least 10000, so neither 0 nor 1 can be in the list, and
    // releasing them must leave all 200 entries alone.
    zvnet::CP2PTunnel::ReleaseLocalPort(&t, 0);
    zvnet::CP2PTunnel::ReleaseLocalPort(&t, 1); // never handed out
    EXPECT_EQ(t.used_ports().size(), 200u);
    zvnet::CP2PTunnel::ReleaseLocalPort(&t, first);
    // Kept in a local so that begin and end below belong to the same container.
    auto used = t.used_ports();
    EXPECT_EQ(used.size(), 199u);
    EXPECT_EQ(std::count(used.begin(), used.end(), first), 0);
}

TEST(P2PBase, RequestNumbersCountUpAcrossTunnels) {
    const int a = zvnet::CP2PTunnel::NextRequestNumber();
    // The exact step of one holds only while nothing else in the process takes a number between
    // these two calls.
    const int b = zvnet::CP2PTunnel::NextRequestNumber();
    EXPECT_GE(a, 1);
    EXPECT_EQ(b, a + 1);
}

TEST(P2PBase, PortQueryOfAMappedDevice) {
    struct Case {
        const char *first_byte;
        const char *media_port;
        uint16_t expected;
    } cases[] = {{"1", "8000", 8000}, {"1", "0", 0}, {"2", "8000", 0}};
    // Only a reply that starts with 1 yields its port. The case "1", "0" gives 0, the same value
    // as a refused or failed query, so callers cannot tell these apart.
    for (const auto &c : cases) {
        zvtest::FakeDevice q({"--media-port", c.media_port, "--first-byte", c.first_byte},
                             "fake/p2p_port_query.py");
        ASSERT_TRUE(q.ok());
        EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(q.port()), c.expected)
            << c.first_byte << " " << c.media_port;
    }
    // Nothing listens there (loopback refuses at once).
    uint16_t closed;
    {
        // The inner block limits the fake's lifetime: its port number is kept, and the query runs
        // after the fake is destroyed.
        zvtest::FakeDevice q({"--media-port", "1"}, "fake/p2p_port_query.py");
        closed = q.port();
    }
    EXPECT_EQ(zvnet::CP2PTunnel::TestMappedPort(closed), 0);
}

TEST(P2PBase, ReplyParserNeedsSixteenBytesAndTheMark) {
    // The port sits in bytes 8 and 9, low byte first: 0x40 + 0x1F * 256 = 64 + 7936 = 8000. Byte 0
    // is the mark.
    uint8_t r[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1F};
    EXPECT_EQ(zvnet::parse_port_query_reply(r, 16), 8000);
    EXPECT_EQ(zvnet::parse_port_query_reply(r, 15), 0);
    EXPECT_EQ(zvnet::parse_port_query_reply(nullptr, 16), 0);
    r[0] = 0;
    EXPECT_EQ(zvnet::parse_port_query_reply(r, 16), 0);
}

TEST(P2PBase, ProtocolTexts) {
    EXPECT_EQ(zvnet::protocol_flag_names(0), "");
    EXPECT_EQ(zvnet::protocol_flag_names(0x7F), "auto, http, https, telnet, media, http_only, https_only");
    // 0x48 is 0x40 | 8, media and https. The names come in a fixed order that is not that of the
    // bit values, as https (8) is third in the full list and media (0x40) fifth.
    EXPECT_EQ(zvnet::protocol_flag_names(0x48), "https, media");
    struct Case {
        uint32_t flags;
        const char *text;
    } cases[] = {{0x40, "media"},    {8, "https"}, {2, "http"}, {8 | 2, "auto"},
                 {2 | 0x40, "auto"}, {0, "auto"},  {1, "auto"}};
    // A text other than "auto" needs exactly one of the flags 0x40, 8 or 2. Two of them together,
    // none, or flag 1 alone fall back to "auto".
    for (const auto &c : cases)
        EXPECT_EQ(zvnet::zv_protocol_text(c.flags), c.text) << c.flags;
}

TEST(P2PBase, ZvInitDocument) {
    Json::Value v;
    std::istringstream(zvnet::zv_init_json("", "")) >> v;
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v["log_name"].asString(), "");
    EXPECT_FALSE(v.isMember("zv iot router"));
    // Parsing into the same value replaces the first document. Backslashes in the folder become
    // slashes and the file name is appended; the router member appears only when its text is not
    // empty.
    std::istringstream(zvnet::zv_init_json("C:\\logs\\", "router-1")) >> v;
    EXPECT_EQ(v["log_name"].asString(), "C:/logs/ZVP2PLibrary.txt");
    EXPECT_EQ(v["zv iot router"].asString(), "router-1");
}

TEST(P2PBase, VendorRecordsWithUnterminatedTexts) {
    uint8_t info[156];
    // Filling the record with a letter leaves no zero byte to end a text, so the readers must stop
    // at the field's own size.
    std::memset(info, 'x', sizeof info);
    info[4] = 1;
    info[88] = 7;
    // Bytes 88 and 89 hold 7 and 0, which make 7 when read low byte first.
    info[89] = 0;
    auto f = zvnet::read_tutk_session_info(info, sizeof info);
    EXPECT_EQ(f.remote_ip.size(), 47u);
    EXPECT_EQ(f.mode, 1);
    EXPECT_EQ(f.vendor_id, 7);
    // One byte short of the full 156 gives an empty result instead of a partly read one.
    EXPECT_EQ(zvnet::read_tutk_session_info(info, 155).remote_ip, "");
    uint8_t st[88];
    std::memset(st, 'y', sizeof st);
    EXPECT_EQ(zvnet::read_vv_port_status(st, sizeof st).remote_ip.size(), 20u);
}

TEST(P2PBase, TheAdaptersThatDoNothing) {
    p2ptest::receiver r;
    auto req = r.request("SY-1", 8000, 9);
    for (zvnet::CP2PTunnel *t : {static_cast<zvnet::CP2PTunnel *>(zvnet::CShangYunP2PTunnel_V2::Instance()),
                                 static_cast<zvnet::CP2PTunnel *>(zvnet::CStubP2PTunnel::Instance())}) {
        EXPECT_EQ(t->StartGetIPAndPortCopy(&req), 0);
        EXPECT_EQ(t->StopGetIPAndPort(1), 0);
        ZVNetP2POnlineQuery q{};
        // The status starts at 7 so that a write by the adapter would show; the call must return
        // -1 and leave it as it was.
        ZVNetP2POnlineResult res{7, nullptr};
        EXPECT_EQ(t->CheckDeviceOnline(&q, &res), -1);
        EXPECT_EQ(res.status, 7);
        EXPECT_FALSE(t->initialised());
    }
    // A callback could arrive late from another thread, so the count is read only after a short
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(r.calls(), 0u);
}

} // namespace
