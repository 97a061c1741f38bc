// The engine with its real defaults (limited broadcast, ports 1603 and 1604, the
// interfaces the kernel lists) inside network namespaces the test creates.
#include "engine/scan_engine.h"
#include "lab.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vsdksearch;
using searchtest::FakeDevice;
using searchtest::NetnsLab;

namespace {

// `user` must point at a live vector of strings. Answers are appended in the order the scan hands
// them over, so the tests can index them by position.
void collect(std::string json, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(std::move(json));
}

class NamespaceSearch : public ::testing::Test {
protected:
    // GTEST_SKIP and the ASSERT macros return from this function only, not from the test that
    // called it. Each test therefore asks IsSkipped() right after the call and returns itself, or
    // it would go on with a null lab.
    void setUpLab(int links) {
        std::string why;
        lab = NetnsLab::create(links, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient()) << "cannot enter the client namespace";
    }

    // Needs the lab from setUpLab, because the fake is started inside the device namespace.
    void startFake(const std::string &devices) {
        std::string why;
        ASSERT_TRUE(fake.start(lab->deviceNs(), devices, {"--lifetime", "30"}, &why)) << why;
    }

    // Also runs after a skipped test, when the fake was never started and lab is null. The fake is
    // stopped before the lab that holds its namespace is released.
    void TearDown() override {
        fake.stop();
        lab.reset();
    }

    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
};

TEST_F(NamespaceSearch, BroadcastScanFindsTheDevices) {
    setUpLab(1);
    if (IsSkipped())
        return;
    startFake(R"([{"mac": "AA:00:00:00:00:01", "ip": "10.201.1.2"}, {"mac": "AA:00:00:00:00:02"}])");
    const auto interfaces = broadcast_interfaces();
    // The lab was made with one link, so one interface is expected here; loopback is not in the
    // list.
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(platform::ipv4ToString(interfaces[0].address), NetnsLab::clientAddress(1));

    std::vector<std::string> replies;
    scan_request(default_settings(), 800, &replies, collect, ScanKind::Scan, false, "");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_NE(replies[0].find("\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:01\""), std::string::npos);
    EXPECT_NE(replies[0].find("\"DEVICE_IP_ADDR\": \"10.201.1.2\""), std::string::npos);
    EXPECT_NE(replies[1].find("\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:02\""), std::string::npos);
}

TEST_F(NamespaceSearch, EachInterfaceCarriesTheBroadcast) {
    setUpLab(2);
    if (IsSkipped())
        return;
    startFake(R"([{"mac": "AA:00:00:00:00:01"}])");
    std::vector<std::string> replies;
    scan_request(default_settings(), 800, &replies, collect, ScanKind::Scan, false, "");
    // The device hears the scan on both of its links and answers each.
    EXPECT_EQ(replies.size(), 2u);
    // One scan leaves as one datagram on each of the two links, so the single device records two
    // requests and sends 2 x 1 = 2 answers.
    EXPECT_EQ(fake.received().size(), 2u);
}

TEST_F(NamespaceSearch, CommandsReachTheDevice) {
    setUpLab(1);
    if (IsSkipped())
        return;
    startFake(R"([{"mac": "aa:00:00:00:00:01", "error_code": 2},
                  {"mac": "aa:00:00:00:00:02", "error_code": 0}])");
    EXPECT_EQ(reboot_device(default_settings(), "aa:00:00:00:00:01", "admin", "pw"), 2);
    EXPECT_EQ(change_device_config(default_settings(), "AA:00:00:00:00:02", "admin", "pw", "10.201.1.9",
                                   "255.255.255.0", "10.201.1.1", "", ""),
              0);
    // With firstAnswer set the answer is the return value, so neither a callback nor a user
    // pointer is needed, and 2000 ms is only the upper limit.
    const auto got = scan_request(default_settings(), 2000, nullptr, nullptr, ScanKind::ScanByMac, true,
                                  "aa:00:00:00:00:02");
    EXPECT_NE(got.find("aa:00:00:00:00:02"), std::string::npos);
}

} // namespace
