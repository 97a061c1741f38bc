// Connections by device id through the library's own tunnels: each agent stand-in
// maps a local port to the Python fake device, which the connection logs in to; the
// online check through the export. The stand-ins sit beside the library; each test
// runs in a process of its own with its own control file.
#include "ZVNet.h"

#include "../net_fake_device.h"
#include "../p2p_test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace std::chrono_literals;

namespace {

struct statuses {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> codes;
    static void on_status(int code, void *user) {
        auto *s = static_cast<statuses *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->codes.push_back(code);
        s->cv.notify_all();
    }
    bool wait_code(int code, std::chrono::milliseconds limit = 20s) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [&] { return std::count(codes.begin(), codes.end(), code) > 0; }, limit);
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> l(m);
        return codes;
    }
};

class P2PConnectionApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZVNetInit(), 1); }
    void TearDown() override {
        ZVNetConnectionStop(&h_);
        EXPECT_EQ(ZVNetRelease(), 0);
    }
    ZVNetConnectionParamV1 param(const char *id, int port, int p2p_type) {
        ZVNetConnectionParamV1 p{};
        p.base.address = id;
        p.base.port = port;
        p.base.user = "admin";
        p.base.password = "secret";
        p.base.user_data = &st_;
        p.base.status_cb = &statuses::on_status;
        p.p2p_type = p2p_type;
        p.protocol = 1; // the media port
        p.has_real_protocol = 1;
        return p;
    }
    std::unique_ptr<zvtest::FakeDevice> device() {
        auto d = std::make_unique<zvtest::FakeDevice>(std::vector<std::string>{"--srp", "4", "--wire", "1"});
        EXPECT_TRUE(d->ok());
        return d;
    }
    static std::string fwd(const std::string &key, uint16_t port) {
        return "forward." + key + " " + std::to_string(port);
    }

    p2ptest::control ctl_; // before any tunnel is made
    statuses st_;
    ZVNetConnection *h_ = nullptr;
};

TEST_F(P2PConnectionApi, ZvAgentMapsTheMediaPortTheDeviceOffers) {
    auto dev = device();
    ctl_.set({fwd("auto", dev->port()), "find 64", "mode 1"}); // the agent maps by protocol
    auto p = param("ZVID-0001", 0, 24);
    p.protocol = 0;
    p.auto_protocol = 1; // the device's offer decides
    p.has_real_protocol = 0;
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(st_.wait_code(101)) << ::testing::PrintToString(st_.seen())
                                    << ::testing::PrintToString(ctl_.journal());
    EXPECT_EQ(ctl_.count("zv_p2p_agent_create_session_v1 0x"), 1u);
    EXPECT_GE(ctl_.count("route "), 1u); // the login link named its route to the agent
    // The request asked for any protocol.
    EXPECT_NE(ctl_.lines("zv_p2p_agent_start_port_mapping").at(0).find("\"protocol\" : \"auto\""),
              std::string::npos);
    ZVNetConnectionStop(&h_);
    ASSERT_TRUE(ctl_.wait_for("zv_p2p_agent_destroy_session"));
    // A window for a second destroy: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ctl_.count("zv_p2p_agent_destroy_session"), 1u);
}

TEST_F(P2PConnectionApi, TutkLearnsTheMediaPortThroughThePortQuery) {
    auto dev = device();
    zvtest::FakeDevice query({"--media-port", "8000"}, "fake/p2p_port_query.py");
    ASSERT_TRUE(query.ok());
    ctl_.set({fwd("50000", query.port()), fwd("8000", dev->port()), "mode 2"});
    auto p = param("TKUID-0001", 0, 2);
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(st_.wait_code(101)) << ::testing::PrintToString(st_.seen());
    const auto maps = ctl_.lines("P2PTunnelAgent_PortMapping");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_NE(maps[0].find(" 50000 0"), std::string::npos) << maps[0];
    EXPECT_NE(maps[1].find(" 8000 1"), std::string::npos) << maps[1];
    ZVNetConnectionStop(&h_);
    ASSERT_TRUE(ctl_.wait_for("P2PTunnelAgent_Abort"));
    // A window for a second abort: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ctl_.count("P2PTunnelAgent_Abort"), 1u);
    EXPECT_EQ(ctl_.count("P2PTunnelAgent_StopPortMapping 1 known"), 1u);
}

TEST_F(P2PConnectionApi, VvAgentMapsTheGivenPort) {
    auto dev = device();
    ctl_.set({fwd("9000", dev->port())});
    auto p = param("VVID-0001", 9000, 5);
    h_ = ZVNetConnectionStartV1(&p);
    ASSERT_NE(h_, nullptr);
    ASSERT_TRUE(st_.wait_code(101)) << ::testing::PrintToString(st_.seen());
    EXPECT_EQ(ctl_.count("t2u2_add_port VVID-0001 9000 "), 1u); // type 5: agent 2
    ZVNetConnectionStop(&h_);
    ASSERT_TRUE(ctl_.wait_for("t2u2_del_port"));
}

TEST_F(P2PConnectionApi, OnlineChecksThroughTheExport) {
    struct Case {
        int type;
        const char *control;
        int status;
    } cases[] = {{24, "online -22", -15}, {24, "online 0", 0}, {2, "online -90", -15},
                 {2, "online 0", 0},      {5, "query 0", -15}, {7, "query 1", 0}};
    for (const auto &c : cases) {
        ctl_.set({c.control});
        ZVNetP2POnlineQuery q{};
        std::strcpy(q.device_id, "ONLINE-1");
        q.timeout_ms = 1000;
        q.p2p_type = c.type;
        ZVNetP2POnlineResult res{99, nullptr};
        EXPECT_EQ(ZVNetCheckP2POnlineStatus(&q, &res), 0) << c.type << " " << c.control;
        EXPECT_EQ(res.status, c.status) << c.type << " " << c.control;
    }
    for (int type : {2, 5, 7, 24})
        EXPECT_EQ(ZVNetInitP2P(type), 0) << type << ": the kits started";
}

} // namespace
