// The VSDK search functions over the real libVSDKSearch, against the Python fake
// device inside network namespaces the test creates.
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/search/SdkSearch.h"
#include "vsdk/search/VSDK_search.h"

#include "lab.h"
#include "wait_until.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

using searchtest::FakeDevice;
using searchtest::NetnsLab;
using Clock = std::chrono::steady_clock;

namespace {

// Collects what a scan reports. The callback may run on the scan's thread, so seen and devices are
// read under the mutex while a scan can still report, and the object has to outlive the scan it is
// passed to as userData.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, std::string>> seen; // event, MAC (for event 2)
    std::vector<VSDK_Search_DeviceInfo> devices;

    // Static so that it fits the plain function pointer in the scan parameters; the instance comes
    // back through user, which must therefore be the address of an Events.
    static void callback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device, void *user) {
        auto *self = static_cast<Events *>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // Events without a device are stored with an empty MAC, so seen keeps the full order of
        // events while devices holds only the records that came with one.
        self->seen.emplace_back(event, device ? device->macAddress : std::string());
        if (device)
            self->devices.push_back(*device);
        self->changed.notify_all();
    }

    // Counts events of every kind, not devices: a scan with three devices needs 5, for the start,
    // the three finds and the end. Entries are only ever appended, so a count once reached stays
    // reached.
    bool waitFor(size_t count, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return testsupport::wait_until(
            changed, lock, [&] { return seen.size() >= count; }, std::chrono::milliseconds(ms));
    }
};

// Stands in for the integrator as the search's host, with its own lock, worker and limits. The
// getters read the fields at each call, so a test may change macMs or cloud after SetUp has
// installed the host.
class TestHost final : public SdkSearchHost {
public:
    std::mutex &apiMutex() override { return mutex; }
    SdkSearchWorker &searchWorker() override { return worker; }
    int scanByMacTimeoutMs() override { return macMs; }
    bool cloudEnabled() override { return cloud; }

    std::mutex mutex;
    int scanMs = 700;
    int macMs = 1500;
    bool cloud = true;
    // The lambda reads scanMs when the worker asks, so a value set after construction still
    // counts. It captures this, so the host must stay at one address. Declared last, the worker is
    // destroyed first, while the fields it may use still exist.
    SdkSearchWorker worker{[this] { return scanMs; }};
};

// One device for each kind of answer: 01 is plain, 02 carries error 2, 03 answers with an empty
// record, 04 with JSON that lacks its closing brace, 05 never answers, and 06 reports port 80 and
// no wired interface.
const char *kDevices = R"([
 {"mac": "aa:00:00:00:00:01", "ip": "10.201.1.2", "error_code": 0},
 {"mac": "aa:00:00:00:00:02", "ip": "10.201.1.3", "error_code": 2},
 {"mac": "aa:00:00:00:00:03", "reply_text": "{\"DEVICE_MAC_ADDR\": \"\", \"DEVICE_IP_ADDR\": \"\", \"DEVICE_CONFIG\": {}, \"SUPPORTED_SDK\": []}"},
 {"mac": "aa:00:00:00:00:04", "reply_text": "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:04\"", "error_code": 7},
 {"mac": "aa:00:00:00:00:05", "silent": true},
 {"mac": "aa:00:00:00:00:06", "fields": {"WIRED_IFACE": 0, "UDID": 4,
   "SUPPORTED_SDK": [{"UDID": 4, "DATA": {"PORT": 80}}]}, "error_code": 5}
])";

class SearchLan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        lab = NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient());
        ASSERT_TRUE(fake.start(lab->deviceNs(), kDevices, {"--lifetime", "40"}, &why)) << why;
        // Built first so it cannot displace the test's host later.
        SdkIntegrator::instance();
        // Kept so that TearDown can put the same host back once the test's own is about to go.
        previousHost = sdkSearchHost();
        if (useTestHost()) {
            host = std::make_unique<TestHost>();
            setSdkSearchHost(host.get());
        }
    }
    void TearDown() override {
        // The library must stop pointing at the test host before that host is destroyed. The host,
        // and the worker in it, then goes before the fake device and the namespaces.
        setSdkSearchHost(previousHost);
        host.reset();
        fake.stop();
        lab.reset();
    }

    std::string lastRequestText() {
        const auto got = fake.received();
        // Skips the first 12 characters, so the tests compare only the JSON text after them. An
        // empty log gives an empty string, but a logged request shorter than 12 would make substr
        // throw.
        return got.empty() ? std::string() : searchtest::bytesText(got.back()).substr(12);
    }

    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
    std::unique_ptr<TestHost> host;
    SdkSearchHost *previousHost = nullptr;
    // A virtual method works as the switch here because SetUp runs after the fixture is fully
    // constructed; a call from the base constructor would not reach the override.
    virtual bool useTestHost() const { return true; }
};

// The exports as the program runs them: the integrator is the host.
class SearchThroughIntegrator : public SearchLan {
protected:
    bool useTestHost() const override { return false; }
    // The integrator is one instance for the whole process, so timeouts changed by a test would
    // carry over into the tests after it.
    void TearDown() override {
        VSDK_setTimeout(4, SdkIntegrator::timeoutDefault(SdkIntegrator::LanScanTimeout), nullptr);
        VSDK_setTimeout(6, SdkIntegrator::timeoutDefault(SdkIntegrator::MacScanTimeout), nullptr);
        VSDK_InitCloud("");
        SearchLan::TearDown();
    }
};

TEST_F(SearchLan, ScanReportsStartDevicesAndEnd) {
    Events events;
    VSDK_Search_ScanParams params;
    params.login = "admin";
    params.password = "secret";
    params.callback = Events::callback;
    params.userData = &events;
    VSDK_Result r;
    // A value the call is not expected to give, so that the 0 checked below shows the call wrote
    // the result.
    r.code = 99;
    ASSERT_TRUE(VSDK_search_startScan(&params, &r));
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(events.waitFor(5, 3000)); // 0, three parsable devices, 3
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_EQ(events.seen.front().first, 0);
    EXPECT_EQ(events.seen.back().first, 3);
    std::vector<std::string> macs;
    for (const auto &e : events.seen) {
        if (e.first == 2)
            macs.push_back(e.second);
    }
    // The empty and the broken answers raise nothing; the silent device never answers.
    EXPECT_EQ(macs,
              (std::vector<std::string>{"AA:00:00:00:00:01", "AA:00:00:00:00:02", "AA:00:00:00:00:06"}));
    // An assertion rather than an expectation, because the lines below index up to devices[2].
    ASSERT_EQ(events.devices.size(), 3u);
    EXPECT_EQ(events.devices[0].ipAddress, "10.201.1.2");
    EXPECT_EQ(events.devices[0].firmwareVersion, "U.7.B.B1.C.M2.S.S3");
    EXPECT_EQ(events.devices[0].port, 34567);
    // The sixth device sends WIRED_IFACE as 0.
    EXPECT_FALSE(events.devices[2].wired);
    EXPECT_EQ(events.devices[2].port, 34567); // 80 is replaced
    EXPECT_EQ(events.devices[2].udid, 4);
}

TEST_F(SearchLan, RestartEndsTheOldScanFirstAndStopIsQuick) {
    // Far longer than the time limits below, so an end event within them can only come from the
    // restart or the stop, not from the scan running out.
    host->scanMs = 20000;
    Events first, second;
    VSDK_Search_ScanParams params;
    params.callback = Events::callback;
    params.userData = &first;
    ASSERT_TRUE(VSDK_search_startScan(&params, nullptr));
    ASSERT_TRUE(first.waitFor(1, 2000));
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the scan waits for more answers

    const auto start = Clock::now();
    // The same parameters are reused with another receiver, so the events of the two scans cannot
    // mix: the old scan's end has to arrive in first.
    params.userData = &second;
    ASSERT_TRUE(VSDK_search_startScan(&params, nullptr));
    {
        // The old scan's end came before the call returned, so before the new start.
        std::lock_guard<std::mutex> lock(first.mutex);
        EXPECT_EQ(first.seen.back().first, 3);
    }
    ASSERT_TRUE(second.waitFor(1, 2000));
    VSDK_Result r;
    r.code = 99;
    EXPECT_TRUE(VSDK_search_stopScan(&r));
    EXPECT_EQ(r.code, 0);
    // Measured from before the restart, so the limit covers ending the first scan, starting the
    // second and stopping it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2500);
    {
        std::lock_guard<std::mutex> lock(second.mutex);
        EXPECT_EQ(second.seen.back().first, 3);
    }

    // Stopping with nothing running.
    EXPECT_TRUE(VSDK_search_stopScan(&r));
    EXPECT_EQ(r.code, 0);
}

// Nothing is awaited between start and stop, so the stop may come before the scan has got going.
// Several rounds give that race more chances to show.
TEST_F(SearchLan, StopRightAfterStartEndsTheScan) {
    host->scanMs = 20000;
    for (int round = 0; round < 3; ++round) {
        Events events;
        VSDK_Search_ScanParams params;
        params.callback = Events::callback;
        params.userData = &events;
        const auto start = Clock::now();
        ASSERT_TRUE(VSDK_search_startScan(&params, nullptr));
        ASSERT_TRUE(VSDK_search_stopScan(nullptr));
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1500);
        // No wait is needed before looking: the end event must already have been delivered when
        // stopScan returns. The next round also relies on this, as events is destroyed at the end
        // of each one.
        std::lock_guard<std::mutex> lock(events.mutex);
        ASSERT_FALSE(events.seen.empty());
        EXPECT_EQ(events.seen.back().first, 3);
    }
}

// A null argument, or scan parameters without a callback, is refused with code 5, and nothing may
// reach the device.
TEST_F(SearchLan, BadArguments) {
    VSDK_Result r;
    EXPECT_FALSE(VSDK_search_startScan(nullptr, &r));
    EXPECT_EQ(r.code, 5);
    VSDK_Search_ScanParams noCallback;
    EXPECT_FALSE(VSDK_search_startScan(&noCallback, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_search_startScanByMAC(nullptr, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_search_reboot(nullptr, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_search_enableDHCP(nullptr, &r));
    EXPECT_EQ(r.code, 5);
    // The access record is complete here, so the refusal comes from the missing network
    // configuration alone.
    VSDK_Search_DeviceAccess access{"aa:00:00:00:00:01", "admin", "pw"};
    EXPECT_FALSE(VSDK_search_setNetworkConfig(&access, nullptr, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(fake.received().empty());
}

// Each way a lookup can fail has its own code: 43 for an empty record, 42 for text that does not
// parse, 41 for silence. Device 02 succeeds although its entry has error code 2, so that number
// does not fail a lookup.
TEST_F(SearchLan, ScanByMac) {
    struct Case {
        const char *mac;
        bool ok;
        int code;
    } cases[] = {
        {"AA:00:00:00:00:02", true, 0},
        {"aa:00:00:00:00:03", false, 43},
        {"aa:00:00:00:00:04", false, 42},
        {"aa:00:00:00:00:05", false, 41}, // no answer
    };
    // Keeps the silent device's case short, since that one has to wait out the whole limit.
    host->macMs = 400;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mac);
        VSDK_Search_MacQuery query;
        query.mac = c.mac;
        VSDK_Result r;
        EXPECT_EQ(VSDK_search_startScanByMAC(&query, &r), c.ok);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(query.device.valid, c.ok);
    }
    VSDK_Search_MacQuery query;
    query.mac = "AA:00:00:00:00:02";
    ASSERT_TRUE(VSDK_search_startScanByMAC(&query, nullptr));
    EXPECT_EQ(query.device.macAddress, "AA:00:00:00:00:02");
    EXPECT_EQ(query.device.ipAddress, "10.201.1.3");
    // The query was given in upper case and the device record comes back in upper case, but the
    // request on the wire carries lower case.
    EXPECT_EQ(lastRequestText(), "{\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:02\"}");
}

// The device asked for is one that answers, so the failure comes from the switch. The code is the
// same 41 that a silent device gives.
TEST_F(SearchLan, ScanByMacNeedsTheCloudSwitch) {
    host->cloud = false;
    VSDK_Search_MacQuery query;
    query.mac = "aa:00:00:00:00:01";
    VSDK_Result r;
    EXPECT_FALSE(VSDK_search_startScanByMAC(&query, &r));
    EXPECT_EQ(r.code, 41);
    // A window for a query: what is checked is that none goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fake.received().empty());
}

// The device's own error number is passed on in subcode and translated in code: 0 gives 0, 2 gives
// 45, 5 gives 48, and 7 gives the general 1. The flag is 1 after the successful reboot and 0 after
// the refused commands where it is checked.
TEST_F(SearchLan, CommandsMapTheDeviceAnswer) {
    VSDK_Result r;
    VSDK_Search_DeviceAccess one{"AA:00:00:00:00:01", "admin", "pw"};
    ASSERT_TRUE(VSDK_search_reboot(&one, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.subcode, 0);
    EXPECT_EQ(r.flag, 1);
    // The MAC travels lower-cased.
    EXPECT_EQ(lastRequestText(), "{\n\"DEVICE_LOGIN\": \"admin\",\n\"DEVICE_PASSWORD\": \"pw\",\n"
                                 "\"DEVICE_MAC_ADDR\": \"aa:00:00:00:00:01\"\n}");

    VSDK_Search_DeviceAccess two{"aa:00:00:00:00:02", "admin", "pw"};
    EXPECT_FALSE(VSDK_search_reboot(&two, &r));
    EXPECT_EQ(r.code, 45);
    EXPECT_EQ(r.subcode, 2);
    EXPECT_EQ(r.flag, 0);

    EXPECT_FALSE(VSDK_search_enableDHCP(&two, &r));
    EXPECT_EQ(r.code, 45);
    EXPECT_EQ(r.flag, 0);

    // Named after the error code it returns, not its address. This device's search reply is broken
    // JSON, yet a command to it still yields its error 7.
    VSDK_Search_DeviceAccess seven{"aa:00:00:00:00:04", "admin", "pw"};
    VSDK_Search_NetworkConfig config{"10.201.1.40", "255.255.255.0", "10.201.1.1", "10.201.1.1", ""};
    EXPECT_FALSE(VSDK_search_setNetworkConfig(&seven, &config, &r));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.subcode, 7);

    // Also named after its error code: the address ends in 06 and the answer is 5.
    VSDK_Search_DeviceAccess five{"aa:00:00:00:00:06", "admin", "pw"};
    EXPECT_FALSE(VSDK_search_setNetworkConfig(&five, &config, &r));
    EXPECT_EQ(r.code, 48);
    EXPECT_EQ(r.subcode, 5);
}

TEST_F(SearchLan, CommandWithoutAnswerOrSocket) {
    VSDK_Result r;
    VSDK_Search_DeviceAccess silent{"aa:00:00:00:00:05", "admin", "pw"};
    EXPECT_FALSE(VSDK_search_reboot(&silent, &r));
    // Silence is reported with the same pair, 48 and 5, as a device that answers with error 5, so
    // the two cannot be told apart by the result.
    EXPECT_EQ(r.code, 48);
    EXPECT_EQ(r.subcode, 5);

    // The reply port held without address reuse: the library cannot listen.
    const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the address is the wildcard one and the port is taken on every local IPv4
    // address.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(1604);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    VSDK_Search_DeviceAccess one{"aa:00:00:00:00:01", "admin", "pw"};
    EXPECT_FALSE(VSDK_search_reboot(&one, &r));
    // Released only after the call under test, which needs the port to be taken, and before later
    // tests need it to listen.
    close(blocker);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.subcode, -1);
}

// Uses a worker of its own with a thread factory that throws what std::thread throws when the
// system has no thread to give. The start must fail with code 1 and still deliver the end event,
// so a caller waiting for it does not hang.
TEST(SearchWorker, ThreadThatCannotStartFailsAndReleasesTheWaiter) {
    SdkSearchWorker worker([] { return 100; },
                           [](std::function<void()>) -> std::unique_ptr<std::thread> {
                               throw std::system_error(
                                   std::make_error_code(std::errc::resource_unavailable_try_again));
                           });
    Events events;
    VSDK_Search_ScanParams params;
    params.callback = Events::callback;
    params.userData = &events;
    VSDK_Result r;
    EXPECT_FALSE(worker.start(params, r));
    EXPECT_EQ(r.code, 1);
    // Read without the mutex because no scan thread ever existed; the one event was delivered
    // inside start itself.
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].first, 3);
    // A failed start must leave the worker idle, so that a later stop succeeds instead of waiting
    // for a scan that never ran.
    EXPECT_TRUE(worker.stopScan(r));
}

} // namespace

TEST_F(SearchThroughIntegrator, IntegratorIsTheInstalledHost) {
    EXPECT_NE(sdkSearchHost(), nullptr);
    // Shows that the fixture built no test host, so the host found above is not one of its own.
    EXPECT_EQ(host, nullptr);
}

TEST_F(SearchThroughIntegrator, ScanLastsTheTimeoutOfIndexFour) {
    ASSERT_TRUE(VSDK_setTimeout(4, 600, nullptr));
    Events events;
    VSDK_Search_ScanParams params;
    params.callback = Events::callback;
    params.userData = &events;
    const auto begin = Clock::now();
    ASSERT_TRUE(VSDK_search_startScan(&params, nullptr));
    // The fifth event is the end of the scan, so the time taken covers the full 600 ms and not
    // just the answers. The lower bound of 500 leaves some slack for timing.
    ASSERT_TRUE(events.waitFor(5, 4000));
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_EQ(events.seen.back().first, 3);
}

TEST_F(SearchThroughIntegrator, ScanByMacFollowsTheCloudSwitchAndIndexSix) {
    VSDK_Search_MacQuery query;
    query.mac = "aa:00:00:00:00:02";
    VSDK_Result r;
    // A wrong code leaves lookups by MAC switched off: the call fails with 41 and no query goes
    // out.
    VSDK_InitCloud("not the code");
    EXPECT_FALSE(VSDK_search_startScanByMAC(&query, &r));
    EXPECT_EQ(r.code, 41);
    EXPECT_TRUE(fake.received().empty());

    ASSERT_TRUE(VSDK_InitCloud(VELMORAN_TEST_DEFAULT_ACCESS_CODE));
    ASSERT_TRUE(VSDK_setTimeout(6, 400, nullptr));
    EXPECT_TRUE(VSDK_search_startScanByMAC(&query, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(query.device.ipAddress, "10.201.1.3");

    // A silent device: the search lasts its timeout, and every other export waits
    // on the integrator's lock meanwhile.
    VSDK_Search_MacQuery silent;
    silent.mac = "aa:00:00:00:00:05";
    std::atomic<bool> searchDone{false};
    std::chrono::steady_clock::duration waited{};
    // Taken before the thread starts, so that a higher count can only mean the silent device's
    // query has arrived.
    const size_t heardBefore = fake.received().size();
    const auto begin = Clock::now();
    std::thread search([&] {
        VSDK_Result local;
        EXPECT_FALSE(VSDK_search_startScanByMAC(&silent, &local));
        EXPECT_EQ(local.code, 41);
        searchDone = true;
    });
    // Once the device has heard the query, the search holds the integrator's lock.
    EXPECT_TRUE(testsupport::wait_until([&] { return fake.received().size() > heardBefore; },
                                        std::chrono::seconds(2)));
    int ms = 0;
    EXPECT_TRUE(VSDK_getTimeout(6, &ms, nullptr));
    // Taken before the join, so it measures how long getTimeout was held up and not how long the
    // thread took to finish. With a limit of 400 ms, at least 350 is expected.
    waited = Clock::now() - begin;
    // getTimeout returns only once the search has let go of the lock, which it holds for
    // its whole timeout (the flag may still be unset: the thread sets it after returning).
    search.join();
    EXPECT_TRUE(searchDone.load());
    EXPECT_EQ(ms, 400);
    EXPECT_GE(waited, std::chrono::milliseconds(350));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}
