// The exported functions of one build of the library, end to end against the
// fake device inside namespaces the test creates.
#include "VSDKSearch.h"
#include "lab.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

using searchtest::FakeDevice;
using searchtest::NetnsLab;

// One suite name per build, so the two runs are told apart in the test list.
#define SEARCH_CAT2(a, b) a##b
#define SEARCH_CAT(a, b) SEARCH_CAT2(a, b)
#define SEARCH_SUITE(name) SEARCH_CAT(name, SEARCH_VARIANT)

namespace {

using Clock = std::chrono::steady_clock;

TEST(SEARCH_SUITE(SearchLibrary), ExportsOnlyItsApi) {
    FILE *p = popen("nm -D -C --defined-only " SEARCH_LIBRARY_FILE, "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        s.erase(s.find_last_not_of('\n') + 1);
        // "<address> <type> <name>"
        const auto first = s.find(' ');
        const auto second = s.find(' ', first + 1);
        if (second != std::string::npos)
            names.insert(s.substr(second + 1));
    }
    pclose(p);
    const std::string str = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
    const std::set<std::string> expected{
        "start_scan(int, void*, void (*)(" + str + ", void*))",
        "start_scan_by_mac(int, " + str + ")",
        "get_firmware(int, " + str + ")",
        "reboot(" + str + ", " + str + ", " + str + ")",
        "enable_dhcp(" + str + ", " + str + ", " + str + ")",
        "change_config(" + str + ", " + str + ", " + str + ", " + str + ", " + str + ", " + str + ", " + str +
            ", " + str + ")",
        "stop_scan()",
    };
    EXPECT_EQ(names, expected);
}

struct Found {
    std::vector<std::string> replies; // read once the scan has returned
    std::atomic<size_t> count{0};     // for a wait while it runs
};

void onReply(std::string json, void *user) {
    auto *found = static_cast<Found *>(user);
    found->replies.push_back(std::move(json));
    ++found->count;
}

class SEARCH_SUITE(SearchApi) : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        lab = NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient());
        ASSERT_TRUE(fake.start(lab->deviceNs(), R"([
 {"mac": "aa:00:00:00:00:01", "error_code": 0, "firmware_text": "{\"FW\": 1}"},
 {"mac": "aa:00:00:00:00:02", "error_code": 3},
 {"mac": "aa:00:00:00:00:03", "silent": true}
])",
                               {"--lifetime", "40"}, &why))
            << why;
    }
    void TearDown() override {
        fake.stop();
        lab.reset();
    }
    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
};

TEST_F(SEARCH_SUITE(SearchApi), ScanAndQueries) {
    Found found;
    start_scan(700, &found, onReply);
    ASSERT_EQ(found.replies.size(), 2u); // the silent one never answers
    EXPECT_NE(found.replies[0].find("\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:01\""), std::string::npos);

    EXPECT_NE(start_scan_by_mac(2000, "aa:00:00:00:00:02").find("aa:00:00:00:00:02"), std::string::npos);
    EXPECT_EQ(start_scan_by_mac(300, "aa:00:00:00:00:03"), "");
    EXPECT_EQ(get_firmware(2000, "aa:00:00:00:00:01"), "{\"FW\": 1}");

    // A null callback sends nothing.
    const size_t before = fake.received().size();
    start_scan(200, nullptr, nullptr);
    // A window for a request: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fake.received().size(), before);
}

TEST_F(SEARCH_SUITE(SearchApi), CommandsAndTheirCodes) {
    EXPECT_EQ(reboot("aa:00:00:00:00:01", "admin", "pw"), 0);
    EXPECT_EQ(enable_dhcp("aa:00:00:00:00:02", "admin", "pw"), 3);
    EXPECT_EQ(change_config("AA:00:00:00:00:01", "admin", "pw", "10.201.1.7", "255.255.255.0", "10.201.1.1",
                            "10.201.1.1", ""),
              0);
    const auto start = Clock::now();
    EXPECT_EQ(reboot("aa:00:00:00:00:03", "admin", "pw"), 5);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(waited, 4900);
    EXPECT_LT(waited, 6000);
}

TEST_F(SEARCH_SUITE(SearchApi), StopScanEndsARunningScan) {
    stop_scan(); // with no scan running: nothing changes for later scans
    Found found;
    const auto start = Clock::now();
    auto scan = std::async(std::launch::async, [&] { start_scan(20000, &found, onReply); });
    // Both answers are in and the scan waits for more.
    EXPECT_TRUE(testsupport::wait_until([&] { return found.count.load() >= 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(testsupport::wait_threads_idle());
    stop_scan();
    ASSERT_EQ(scan.wait_for(testsupport::scaled(std::chrono::seconds(3))), std::future_status::ready);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1500);
    EXPECT_EQ(found.replies.size(), 2u);
}

} // namespace
