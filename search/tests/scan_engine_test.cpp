// The engine against the Python fake device on loopback, on ports of the test's own.
#include "engine/scan_engine.h"
#include "lab.h"
#include "wait_until.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

using namespace vsdksearch;
using searchtest::FakeDevice;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb the limits checked below.
// Fractions of a millisecond are dropped.
int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// `user` is dereferenced without a check, so it may be null only in a test where no answer can
// arrive.
void collect(std::string json, void *user) {
    static_cast<std::vector<std::string> *>(user)->push_back(std::move(json));
}

// Joins the engine and the fake device through one pair of ports: SetUp chooses them and stores
// them in settings, and startFake passes the same two to the fake. settings.interfaces stays empty
// unless a test fills it, so a request is a single send to 127.0.0.1.
class LoopbackSearch : public ::testing::Test {
protected:
    void SetUp() override {
        command_port = searchtest::freeUdpPort();
        reply_port = searchtest::freeUdpPort();
        ASSERT_NE(command_port, 0);
        ASSERT_NE(reply_port, 0);
        settings.commandAddress = htonl(INADDR_LOOPBACK);
        settings.commandPort = command_port;
        settings.replyPort = reply_port;
        // Shorter than the defaults of 5000 and 500 ms, so a command nobody answers costs 1.5 s
        // and a stop is noticed within about 100 ms.
        settings.commandTimeoutMs = 1500;
        settings.sliceMs = 100;
    }

    // Called by each test rather than by SetUp, because the device list differs. `extra` is
    // appended after the common options.
    void startFake(const std::string &devices, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--bind",       "127.0.0.1",
                                      "--port",       std::to_string(command_port),
                                      "--reply-port", std::to_string(reply_port),
                                      "--lifetime",   "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string why;
        ASSERT_TRUE(fake.start("", devices, args, &why)) << why;
    }

    // The requests the fake heard, waiting briefly for them to be recorded.
    std::vector<std::vector<uint8_t>> heard(size_t at_least) {
        std::vector<std::vector<uint8_t>> got;
        testsupport::wait_until(
            [&] {
                // Every poll replaces the whole list. When the two seconds run out, the result may
                // be shorter than at_least, so callers check its size before indexing.
                got = fake.received();
                return got.size() >= at_least;
            },
            std::chrono::milliseconds(2000));
        return got;
    }

    Settings settings;
    uint16_t command_port = 0, reply_port = 0;
    FakeDevice fake;
};

// reply_text is the answer the fake gives to a scan, listed in the order the tests expect the
// answers in.
constexpr const char *kThreeDevices = R"([
 {"mac": "AA:00:00:00:00:01", "reply_text": "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:01\"}"},
 {"mac": "AA:00:00:00:00:02", "reply_text": "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:02\"}"},
 {"mac": "AA:00:00:00:00:03", "reply_text": "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:03\"}"}
])";

TEST_F(LoopbackSearch, ScanCollectsEveryAnswerAndSendsTheBareHeader) {
    startFake(kThreeDevices);
    std::vector<std::string> replies;
    const auto start = Clock::now();
    // Without firstAnswer the scan cannot know how many devices exist, so it listens for the full
    // 600 ms even after all three have answered.
    EXPECT_EQ(scan_request(settings, 600, &replies, collect, ScanKind::Scan, false, ""), "");
    // The bound sits 50 ms below the timeout to leave room for timer inaccuracy.
    EXPECT_GE(msSince(start), 550);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0], "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:01\"}");
    EXPECT_EQ(replies[2], "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:03\"}");

    const auto requests = heard(1);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), 12u);
    EXPECT_EQ(requests[0][0], 1);
    // An OR of several bytes is zero only if each of them is. Bytes 4 to 7 are left out because
    // they hold the sequence id, which differs from run to run.
    EXPECT_EQ(requests[0][1] | requests[0][2] | requests[0][3], 0);
    EXPECT_EQ(requests[0][8] | requests[0][9] | requests[0][10] | requests[0][11], 0);
}

TEST_F(LoopbackSearch, MalformedAndForeignDatagramsAreDropped) {
    // The noise kinds cover a datagram too small for a header, one with another request's sequence
    // id and one above the size limit. None of them may reach the callback or end the scan.
    startFake(R"([{"mac": "AA:00:00:00:00:09", "reply_text": "{\"OK\": 1}",
                   "noise": ["short", "wrong_seq", "oversize"], "answers": 2}])");
    std::vector<std::string> replies;
    scan_request(settings, 500, &replies, collect, ScanKind::Scan, false, "");
    // Each of the two answers survives its noise; a device answering twice is reported twice.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], "{\"OK\": 1}");
    EXPECT_EQ(replies[1], "{\"OK\": 1}");
}

TEST_F(LoopbackSearch, ZeroTimeoutSendsAndReturnsAtOnce) {
    startFake(kThreeDevices);
    std::vector<std::string> replies;
    const auto start = Clock::now();
    // A timeout of zero still sends the request but leaves no time to listen, so the answers of
    // the three devices go uncollected.
    scan_request(settings, 0, &replies, collect, ScanKind::Scan, false, "");
    EXPECT_LT(msSince(start), 100);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(heard(1).size(), 1u);
}

TEST_F(LoopbackSearch, ScanByMacAndFirmwareTakeTheFirstAnswer) {
    startFake(R"([
 {"mac": "AA:00:00:00:00:01", "reply_text": "{\"ONE\": 1}", "firmware_text": "fw-one"},
 {"mac": "AA:00:00:00:00:02", "reply_text": "{\"TWO\": 2}", "noise": ["wrong_seq"]}
])");
    const auto start = Clock::now();
    // The fake lists this MAC in upper case and still answers, so its match ignores case. That is
    // why the request bytes are checked further down: the answer alone would not show a changed
    // MAC.
    EXPECT_EQ(scan_request(settings, 3000, nullptr, nullptr, ScanKind::ScanByMac, true, "aa:00:00:00:00:02"),
              "{\"TWO\": 2}");
    EXPECT_LT(msSince(start), 1000); // ends with the first answer
    EXPECT_EQ(
        scan_request(settings, 3000, nullptr, nullptr, ScanKind::GetFirmware, true, "AA:00:00:00:00:01"),
        "fw-one");
    // No listed device has this MAC, so the call uses up its 300 ms and returns an empty string.
    EXPECT_EQ(scan_request(settings, 300, nullptr, nullptr, ScanKind::ScanByMac, true, "AA:00:00:00:00:77"),
              "");

    const auto requests = heard(3);
    ASSERT_EQ(requests.size(), 3u);
    const std::string a = "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:02\"}";
    EXPECT_EQ(requests[0][0], 3);
    // Comparing the lowest length byte is enough, as this text is 40 bytes long and the higher
    // bytes would be zero.
    EXPECT_EQ(requests[0][8], a.size());
    EXPECT_EQ(searchtest::bytesText(requests[0]).substr(12), a); // the MAC as given
    EXPECT_EQ(requests[1][0], 11);
    EXPECT_EQ(searchtest::bytesText(requests[1]).substr(12), "{\"DEVICE_MAC_ADDR\": \"AA:00:00:00:00:01\"}");
}

// One device per row; each row's answer must come out as the listed result.
TEST_F(LoopbackSearch, CommandAnswersMapToResults) {
    // Result 5 covers both silence and an answer without a usable code. The noise rows differ on
    // purpose: short, wrong_seq and oversize datagrams are skipped and the real code 4 still comes
    // through, while not_json and header_only noise makes the command end with 5 although the
    // device's own code is 0.
    struct Row {
        const char *mac;
        const char *device; // further members of the fake device
        int expected;
    } rows[] = {
        {"AA:00:00:00:00:10", R"("error_code": 0)", 0},
        {"AA:00:00:00:00:11", R"("error_code": 2)", 2},
        {"AA:00:00:00:00:12", R"("error_code": 2.9)", 2},
        {"AA:00:00:00:00:13", R"("error_code": true)", 1},
        {"AA:00:00:00:00:14", R"("error_code": "busy")", 5},
        {"AA:00:00:00:00:15", R"("command_text": "{}")", 0},
        {"AA:00:00:00:00:16", R"("error_code": 4, "noise": ["short", "wrong_seq", "oversize"])", 4},
        {"AA:00:00:00:00:17", R"("error_code": 0, "noise": ["not_json"])", 5},
        {"AA:00:00:00:00:18", R"("error_code": 0, "noise": ["header_only"])", 5},
        {"AA:00:00:00:00:19", R"("silent": true)", 5},
    };
    // The string has more than one character only after the first row has been added, so the comma
    // goes between rows and never after the bracket.
    std::string devices = "[";
    for (const auto &r : rows)
        devices +=
            std::string(devices.size() > 1 ? "," : "") + "{\"mac\": \"" + r.mac + "\", " + r.device + "}";
    startFake(devices + "]");
    // The silent row waits out the full command timeout of 1500 ms, so it takes up much of this
    // test's time.
    for (const auto &r : rows)
        EXPECT_EQ(reboot_device(settings, r.mac, "admin", "pw"), r.expected) << r.device;
}

TEST_F(LoopbackSearch, CommandRequestsAreByteExact) {
    startFake(R"([{"mac": "aa:bb:cc:dd:ee:ff", "error_code": 0}])");
    // The quote in the password must arrive escaped, as p\"w; b1 below spells out that text.
    EXPECT_EQ(reboot_device(settings, "AA:BB:CC:DD:EE:FF", "admin", "p\"w"), 0);
    EXPECT_EQ(enable_device_dhcp(settings, "AA:BB:CC:DD:EE:FF", "admin", "secret"), 0);
    EXPECT_EQ(change_device_config(settings, "AA:BB:CC:DD:EE:FF", "admin", "secret", "10.0.0.5", "255.0.0.0",
                                   "10.0.0.1", "10.0.0.2", "10.0.0.3"),
              0);
    const auto requests = heard(3);
    ASSERT_EQ(requests.size(), 3u);

    const std::string b1 = "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"p\\\"w\",\n"
                           "\"DEVICE_MAC_ADDR\": \"AA:BB:CC:DD:EE:FF\"\n}";
    const std::string b2 = "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"secret\",\n"
                           "\"DEVICE_MAC_ADDR\": \"AA:BB:CC:DD:EE:FF\"\n}";
    // Only the config command carries the MAC in lower case, though all three calls were given it
    // in upper case.
    const std::string c = "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"secret\",\n"
                          "\"DEVICE_MAC_ADDR\": \"aa:bb:cc:dd:ee:ff\",\n\"DEVICE_IP_ADDR\": \"10.0.0.5\",\n"
                          "\"DEVICE_IP_MASK\": \"255.0.0.0\",\n\"DEVICE_IP_GW\": \"10.0.0.1\",\n"
                          "\"DEVICE_DNS1\": \"10.0.0.2\",\n\"DEVICE_DNS2\": \"10.0.0.3\",\n}";
    // The text members are references, so the strings above must outlive this table. Rows follow
    // the order of the calls: reboot is command 9, DHCP 7 and config 5.
    const struct {
        uint8_t command;
        const std::string &text;
    } expected[] = {{9, b1}, {7, b2}, {5, c}};
    for (size_t i = 0; i < 3; ++i) {
        const auto &req = requests[i];
        // Guards the byte accesses below and substr(12), which throws if the text is shorter than
        // the header.
        ASSERT_GE(req.size(), 12u);
        EXPECT_EQ(req[0], expected[i].command);
        // The shift binds tighter than the OR, so this is the low byte plus 256 times the next
        // one. The config text, for example, is 240 bytes: 240 | 0 << 8 = 240.
        EXPECT_EQ(req[8] | req[9] << 8, static_cast<int>(expected[i].text.size()));
        EXPECT_EQ(searchtest::bytesText(req).substr(12), expected[i].text);
    }
    // Every request carries its own identifier.
    EXPECT_NE(std::vector<uint8_t>(requests[0].begin() + 4, requests[0].begin() + 8),
              std::vector<uint8_t>(requests[1].begin() + 4, requests[1].begin() + 8));
}

TEST_F(LoopbackSearch, OversizedRequestIsNotSent) {
    startFake(R"([{"mac": "aa:bb:cc:dd:ee:ff", "error_code": 0}])");
    // 1100 characters alone exceed the 1011 a request may carry, so no datagram is built. The
    // command reports this as 5, the same as no valid answer, and the scan below as an empty
    // string.
    EXPECT_EQ(reboot_device(settings, "aa:bb:cc:dd:ee:ff", "admin", std::string(1100, 'p')), 5);
    EXPECT_EQ(
        scan_request(settings, 200, nullptr, nullptr, ScanKind::ScanByMac, true, std::string(1100, 'm')), "");
    // Asking for zero requests is met by the first look, so this does not wait. Both calls have
    // returned by then.
    EXPECT_TRUE(heard(0).empty());
}

TEST_F(LoopbackSearch, UnusableReplySocketStillSendsAndFailsAtOnce) {
    startFake(R"([{"mac": "aa:bb:cc:dd:ee:ff", "error_code": 0}])");
    // Hold the reply port without address reuse, so the engine cannot bind it.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address means any local address, so the blocker holds the port on all of them,
    // not just on loopback.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(reply_port);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);

    const auto start = Clock::now();
    // -1 tells a reply socket that cannot be used apart from 5, where the command was waited for
    // in vain.
    EXPECT_EQ(reboot_device(settings, "aa:bb:cc:dd:ee:ff", "admin", "pw"), -1);
    // Well under the 1500 ms command timeout, which shows that no wait took place. The later bound
    // of 1000 ms counts from the same start and so covers both calls.
    EXPECT_LT(msSince(start), 500);
    EXPECT_EQ(scan_request(settings, 2000, nullptr, nullptr, ScanKind::ScanByMac, true, "aa:bb:cc:dd:ee:ff"),
              "");
    EXPECT_LT(msSince(start), 1000);
    close(blocker);
    EXPECT_EQ(heard(1).size(), 1u); // the command went out, the scan did not
}

TEST_F(LoopbackSearch, StopEndsRunningScansOnly) {
    startFake("[]");
    // A stop that comes first does not end a later scan.
    stop_scan_all();
    auto start = Clock::now();
    // A null user pointer is fine here only because the fake has no devices, so collect is never
    // called.
    scan_request(settings, 400, nullptr, collect, ScanKind::Scan, false, "");
    EXPECT_GE(msSince(start), 380);

    // A stop ends every running scan at its next slice.
    start = Clock::now();
    // Each scan gets its own vector, because the two callbacks would run on different threads and
    // collect takes no lock.
    std::vector<std::string> r1, r2;
    // The lambdas hold references to the vectors and settings. A future from std::async blocks in
    // its destructor until the task ends, and these are destroyed before r1 and r2, so the
    // references stay valid even when an assertion leaves the test early.
    auto a = std::async(std::launch::async,
                        [&] { scan_request(settings, 10000, &r1, collect, ScanKind::Scan, false, ""); });
    auto b = std::async(std::launch::async,
                        [&] { scan_request(settings, 10000, &r2, collect, ScanKind::Scan, false, ""); });
    // A stop reaches only scans already running. Sent before both threads are waiting, it could
    // miss one, which would then run for its full 10 seconds.
    ASSERT_TRUE(testsupport::wait_threads_idle()); // both scans wait in a slice
    stop_scan_all();
    EXPECT_EQ(a.wait_for(testsupport::scaled(std::chrono::seconds(2))), std::future_status::ready);
    EXPECT_EQ(b.wait_for(testsupport::scaled(std::chrono::seconds(2))), std::future_status::ready);
    // Counted from before the launch, so it includes thread start and the wait for idleness, and
    // is still far below the 10000 ms the scans asked for.
    EXPECT_LT(msSince(start), 1500);
}

TEST_F(LoopbackSearch, OneScanEndingLeavesOthersRunning) {
    startFake("[]");
    const auto start = Clock::now();
    // The long scan measures its own end, so the time is not distorted by when get() is called.
    auto long_scan = std::async(std::launch::async, [&] {
        scan_request(settings, 1200, nullptr, collect, ScanKind::Scan, false, "");
        return msSince(start);
    });
    // This scan ends after about 200 ms, while the other still has about a second to go. Ending
    // must clean up only its own state: if it stopped the other too, that one would report far
    // less than 1150 ms.
    scan_request(settings, 200, nullptr, collect, ScanKind::Scan, false, "");
    EXPECT_GE(long_scan.get(), 1150);
}

TEST_F(LoopbackSearch, ConcurrentRequestsTakeOnlyTheirOwnAnswers) {
    // The fake broadcasts its answers, so both listeners see both.
    startFake(R"([{"mac": "aa:00:00:00:00:01", "error_code": 3},
                  {"mac": "aa:00:00:00:00:02", "error_code": 4}])",
              {"--reply-addr", "127.255.255.255"});
    // Both commands listen on the same reply port and each sees both answers, so only the sequence
    // id separates them. The distinct codes 3 and 4 expose a mix-up, and repeated rounds give the
    // threads more chances to overlap differently.
    for (int round = 0; round < 3; ++round) {
        auto one = std::async(std::launch::async,
                              [&] { return reboot_device(settings, "aa:00:00:00:00:01", "u", "p"); });
        auto two = std::async(std::launch::async,
                              [&] { return reboot_device(settings, "aa:00:00:00:00:02", "u", "p"); });
        EXPECT_EQ(one.get(), 3);
        EXPECT_EQ(two.get(), 4);
    }
}

TEST_F(LoopbackSearch, SendsOnceThroughEachListedInterface) {
    startFake(kThreeDevices);
    platform::Ipv4Interface lo;
    lo.name = "lo";
    lo.index = 1;
    lo.address = htonl(INADDR_LOOPBACK);
    // The copy keeps index 1, so the engine must treat it as the same interface and not send a
    // second time for its other address.
    platform::Ipv4Interface second = lo;
    second.address = htonl(0x7f000002); // another address of the same interface
    platform::Ipv4Interface other = lo;
    other.index = 0; // unknown index: counted as its own interface
    other.address = htonl(0x7f000003);
    // The lambda refers to locals of this test while settings belongs to the fixture and lives
    // longer, so no request may use these settings after the test body ends.
    settings.interfaces = [&] { return std::vector<platform::Ipv4Interface>{lo, second, other}; };

    std::vector<std::string> replies;
    scan_request(settings, 400, &replies, collect, ScanKind::Scan, false, "");
    // Three entries lead to two sends: one for index 1, which lo and second share, and one for the
    // entry with index 0. Three devices answer each send, giving 2 x 3 = 6 replies.
    EXPECT_EQ(replies.size(), 6u);
    EXPECT_EQ(heard(2).size(), 2u);
}

} // namespace
