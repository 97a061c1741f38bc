// The P2P status check and kit set-up through ZVNet's own P2P code, which reaches the
// stand-in of the vendor's agent library (platform/p2p) beside it: online, offline, no
// answer, and a kit that does not start. Each test runs in a process of its own, as
// ZVNet keeps a kit for the life of the process.
#include "ZVSDKWrapper.h"
#include "api/text_helpers.h"

#include "../../zvnet/tests/p2p_test_util.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

std::vector<int> &reported() {
    static std::vector<int> r;
    return r;
}
void on_status(const char *json, void *user) {
    EXPECT_EQ(user, &reported());
    Json::Value v;
    ASSERT_TRUE(zvwrapper::parse_json_text(json, v)) << json;
    reported().push_back(v["status"].asInt());
}

class WrapperP2P : public ::testing::Test {
protected:
    void SetUp() override {
        reported().clear();
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    }
    void TearDown() override { EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK); }
    static int check(const std::string &id, const char *type = "zv") {
        const std::string json =
            R"({"p2p id": ")" + id + R"(", "p2p type": ")" + type + R"(", "time out": 1500})";
        return zv_check_p2p_status(json.c_str(), &on_status, &reported());
    }
    p2ptest::control ctl_;
};

TEST_F(WrapperP2P, OnlineChecksThroughTheStandInKit) {
    ctl_.set({"online 0"});
    ASSERT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": "zv"})"), 0);
    EXPECT_EQ(check("ZV-ONLINE-1"), 0);
    ctl_.set({"online -22"});
    EXPECT_EQ(check("ZV-ONLINE-1"), -1) << "offline";
    ctl_.set({"online -5"});
    EXPECT_EQ(check("ZV-ONLINE-1"), -1) << "no answer";
    EXPECT_EQ(reported(), (std::vector<int>{0, -15, -1}));
    EXPECT_EQ(ctl_.count("zv_p2p_agent_check_device_online {\"id\" :\"ZV-ONLINE-1\", \"timeout\":1500}"), 3u);
    // A kind without a kit reaches no agent and calls nothing back.
    reported().clear();
    EXPECT_EQ(check("ZV-ONLINE-1", "ip"), -1);
    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": "ddns"})"), -1);
    EXPECT_EQ(check(std::string(64, 'Z')), ZV_BAD_ARGUMENT) << "an id the request cannot hold";
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(ctl_.count("zv_p2p_agent_check_device_online"), 3u);
}

TEST_F(WrapperP2P, AKitThatDoesNotStartAnswersFailure) {
    ctl_.set({"init -1"});
    // ZVNet answers the set-up with the kit's own failure.
    EXPECT_EQ(zv_init_p2p_resource_manual(R"({"p2p type": "zv"})"), -1);
    EXPECT_EQ(check("ZV-ONLINE-2"), -1);
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(ctl_.count("zv_p2p_agent_check_device_online"), 0u);
}

} // namespace
