// The ZV backend's login and query slots over a scripted ZVNet: the export table
// entries are replaced by fakes that answer what loopback cannot (a status before
// the wait, a refused start, status 4).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

namespace {

using Clock = std::chrono::steady_clock;
using vsdk::zv::zvnetExports;

// What the scripted library answers, and what it was asked.
struct Script {
    int status = 101; // reported from inside the start; -1 none
    bool startFails = false;
    unsigned lastError = 0;
    bool alarmTask = true; // the subscription starts
    std::vector<uint8_t> devInfo = std::vector<uint8_t>(1232, 0);
    std::vector<std::string> users; // names of page-505 entries, rights 3
    // The order of the start and stop calls, which the tests compare as a whole. Queries are not
    // logged here.
    std::vector<std::string> calls;
    std::vector<int> ports;
    ZVNetAlarmRequestParam alarmParam{};
    // A copy of the last block passed in. Its pointers may lead to memory of the finished call, so
    // tests compare them with null and do not follow them.
    vsdk::zv::ZvParamBlock lastQuery;
    int imageRecords = 0;
    bool imageQueryFails = false;
};
// Global, because the fakes capture nothing and have to find their answers here. installScript()
// resets it for each test.
Script script;
// Only the addresses count: two distinct non-null handles that the fakes never dereference.
char handleByte, alarmByte;

// Starts from a default Script and overwrites the table entries named below; the others stay as
// they were. TearDown resets the table.
void installScript() {
    script = Script();
    auto &e = zvnetExports();
    e.getLastError = [] { return script.lastError; };
    e.connectionStart = [](const ZVNetConnectionParam *p) -> ZVNetConnection * {
        script.calls.push_back("start");
        script.ports.push_back(p->port);
        if (script.startFails)
            return nullptr;
        if (script.status >= 0)
            p->status_cb(script.status, p->user_data); // before the login waits
        return reinterpret_cast<ZVNetConnection *>(&handleByte);
    };
    e.connectionStop = [](ZVNetConnection **h) {
        script.calls.push_back("stop");
        *h = nullptr;
    };
    e.getDevInfo = [](ZVNetConnection *, void *buffer, int size) {
        std::memcpy(buffer, script.devInfo.data(), std::min<size_t>(size_t(size), script.devInfo.size()));
        return 1;
    };
    e.queryParamEx = [](ZVNetConnection *, void *) { return 1; };
    e.queryParam = [](ZVNetConnection *, void *block) {
        auto *b = static_cast<vsdk::zv::ZvParamBlock *>(block);
        script.lastQuery = *b;
        // The page delivers its head first and then one entry per name. The buffers are gone after
        // each callback, so the backend has to copy what it wants to keep.
        if (b->type == 505) {
            std::vector<uint8_t> head(48, 0xAB);
            b->headCallback(head.data(), b->user);
            for (const std::string &name : script.users) {
                std::vector<uint8_t> entry(272, 0);
                // Byte 40 holds the rights and the name starts at 112, cut to 32 bytes. The zeros
                // after the name end it as a C string.
                entry[40] = 3;
                std::memcpy(entry.data() + 112, name.data(), std::min<size_t>(name.size(), 32));
                b->elementCallback(entry.data(), b->user);
            }
            return 1;
        }
        if (b->type == 587) {
            // Record i is filled with 0x10 + i, so a test can tell from the bytes which channel it
            // got. With imageQueryFails the records are still delivered before the failure is
            // returned.
            for (int i = 0; i < script.imageRecords; ++i) {
                std::vector<uint8_t> record(104, uint8_t(0x10 + i));
                b->elementCallback(record.data(), b->user);
            }
            return script.imageQueryFails ? 0 : 1;
        }
        return 0;
    };
    e.startAlarmRequestInfo = [](ZVNetConnection *, const ZVNetAlarmRequestParam *p) {
        script.calls.push_back("alarm start");
        script.alarmParam = *p;
        return script.alarmTask ? reinterpret_cast<ZVNetAlarmRequestTask *>(&alarmByte) : nullptr;
    };
    e.stopAlarmRequestInfo = [](ZVNetAlarmRequestTask **h) {
        script.calls.push_back("alarm stop");
        *h = nullptr;
    };
}

// Reads what the slots leave in the backend.
class Peek : public ZvsdkInterface {
public:
    using ZvsdkInterface::ZvsdkInterface;
    std::vector<std::string> userNames() const {
        std::vector<std::string> names;
        for (const auto &e : userList)
            names.emplace_back(reinterpret_cast<const char *>(e.data() + 112));
        return names;
    }
    uint8_t headByte() const { return userPageHead[0]; }
    // Hands out the held lock, which is what waitForConnection takes as its argument.
    std::unique_lock<std::mutex> lockConnection() { return std::unique_lock<std::mutex>(connectionMutex); }
    // Takes the mutex itself, so it must not be called by a thread that still holds a lock from
    // lockConnection().
    int status() {
        std::lock_guard<std::mutex> lock(connectionMutex);
        return connectionStatus;
    }
};

class ZvBackend : public ::testing::Test {
protected:
    void SetUp() override {
        VSDK_cleanup(nullptr);
        installScript();
        auto &t = SdkIntegrator::timeouts();
        t[SdkIntegrator::ZvLoginTimeout].store(5000);
        t[SdkIntegrator::FailedLoginPause].store(0);
    }
    // The backends are locals of the test bodies, so their destructors have already logged out
    // through the fakes when the table is reset. The timeouts outlive the fixture, hence the reset
    // of each slot.
    void TearDown() override {
        vsdk::zv::resetZvNetExports();
        auto &t = SdkIntegrator::timeouts();
        for (int i = 0; i < SdkIntegrator::timeoutSlotCount; ++i)
            t[size_t(i)].store(SdkIntegrator::timeoutDefault(i));
    }
    // Port 0 leaves the port out of the address, so that the backend has to choose one.
    static VSDK_LoginInfoInternalPtr record(int port = 0) {
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = port ? "127.0.0.1:" + std::to_string(port) : "127.0.0.1";
        info.userName = "admin";
        info.password = "pw";
        info.extraConnection = 1;
        return SdkIntegrator::prepareLoginInfo(info);
    }
};

TEST_F(ZvBackend, FreshBackendAnswersFromItsInitialState) {
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    VSDK_LoginInfo last;
    // Filled with other values first, so the checks below show that the call really overwrites
    // them.
    last.loginId = 5;
    last.connectStr = "x";
    VSDK_Result r{3, 3, 3};
    EXPECT_TRUE(backend.GetLastLoginInfo(&last, &r));
    EXPECT_EQ(last.loginId, 0u);
    EXPECT_EQ(last.sdkType, 0u);
    EXPECT_EQ(last.connectStr, "");
    EXPECT_EQ(last.userName, "");
    EXPECT_EQ(last.password, "");
    EXPECT_EQ(last.extraConnection, 1);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(backend.hasSdkLoginId(0)); // no connection equals a null handle
    EXPECT_FALSE(backend.checkUserAccess(0, nullptr));
    // Without a connection logout still succeeds, and it makes no start or stop call.
    EXPECT_TRUE(backend.logout(&r));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(ZvBackend, PortZeroUses9988AndIsWrittenBackOnlyOnSuccess) {
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    auto ok = record();
    VSDK_Result r;
    ASSERT_TRUE(backend.login(ok, &r));
    EXPECT_EQ(ok->port, 9988);
    backend.logout(nullptr);

    // After a refusal the record keeps port 0, although script.ports shows that 9988 was tried a
    // second time.
    script.status = 103;
    auto refused = record();
    EXPECT_FALSE(backend.login(refused, &r));
    EXPECT_EQ(refused->port, 0);
    EXPECT_EQ(script.ports, (std::vector<int>{9988, 9988}));

    auto given = record(34567);
    script.status = 101;
    ASSERT_TRUE(backend.login(given, &r));
    EXPECT_EQ(script.ports.back(), 34567);
    EXPECT_EQ(given->port, 34567);
}

// One row of the table: the status the library reports and the login result expected for it. Codes
// 16 and 17 carry the status itself as subcode; code 18 is the deadline, with the library's last
// error as subcode.
struct StatusCase {
    int status;
    int code;
    int subcode;
};

class ZvBackendStatus : public ZvBackend, public ::testing::WithParamInterface<StatusCase> {};

// The status comes before the login waits: stored ones end the wait at once, the
// others leave it to its deadline.
TEST_P(ZvBackendStatus, EndsTheLoginAsTheTableSays) {
    const StatusCase c = GetParam();
    script.status = c.status;
    script.lastError = 0xE1010052u;
    const bool stored = c.code != 18;
    // A stored status gets a limit of 5000 ms, so ending before 2000 ms shows that it cut the wait
    // short. The others run through the limit of 300 ms and then the pause of 120 ms, hence at
    // least 420.
    SdkIntegrator::timeouts()[SdkIntegrator::ZvLoginTimeout].store(stored ? 5000 : 300);
    SdkIntegrator::timeouts()[SdkIntegrator::FailedLoginPause].store(120);
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), true);
    VSDK_Result r;
    const auto start = Clock::now();
    EXPECT_FALSE(backend.login(record(), &r));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.subcode, c.subcode);
    EXPECT_GE(ms, stored ? 120 : 420);
    if (stored) {
        EXPECT_LT(ms, 2000);
    }
    EXPECT_FALSE(backend.connection());
    // The connection is stopped; no subscription was started.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"start", "stop"}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZvBackendStatus,
    ::testing::Values(StatusCase{2, 16, 2}, StatusCase{4, 16, 4}, StatusCase{105, 16, 105},
                      StatusCase{102, 17, 102}, StatusCase{103, 17, 103}, StatusCase{104, 17, 104},
                      StatusCase{106, 17, 106}, StatusCase{0, 18, int32_t(0xE1010052u)},
                      StatusCase{3, 18, int32_t(0xE1010052u)}, StatusCase{107, 18, int32_t(0xE1010052u)},
                      StatusCase{113, 18, int32_t(0xE1010052u)}, StatusCase{121, 18, int32_t(0xE1010052u)},
                      StatusCase{151, 18, int32_t(0xE1010052u)}),
    [](const ::testing::TestParamInfo<StatusCase> &info) {
        return "Status" + std::to_string(info.param.status);
    });

TEST_F(ZvBackend, RefusedStartGivesCode15WithoutWaitOrLogout) {
    script.startFails = true;
    script.lastError = 0xE1010051u;
    // The pause is set to 2000 ms and the bound below is 1000 ms, so the test passes only if a
    // refused start skips the pause. There is no handle either, so nothing is stopped.
    SdkIntegrator::timeouts()[SdkIntegrator::FailedLoginPause].store(2000);
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    VSDK_Result r;
    const auto start = Clock::now();
    EXPECT_FALSE(backend.login(record(), &r));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(r.code, 15);
    EXPECT_EQ(r.subcode, int32_t(0xE1010051u));
    EXPECT_EQ(script.calls, std::vector<std::string>{"start"});
}

TEST_F(ZvBackend, LoginStartsTheSubscriptionAndLogoutStopsInOrder) {
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    VSDK_Result r;
    ASSERT_TRUE(backend.login(record(), &r));
    // The backend passes itself as user data, which is how the library's callbacks can find it
    // again.
    EXPECT_EQ(script.alarmParam.user_data, &backend);
    EXPECT_NE(script.alarmParam.data_cb, nullptr);
    EXPECT_NE(script.alarmParam.status_cb, nullptr);
    // The SDK login id is the connection pointer read as a number, and 0 when there is no
    // connection.
    EXPECT_TRUE(backend.hasSdkLoginId(reinterpret_cast<uintptr_t>(&handleByte)));
    EXPECT_FALSE(backend.hasSdkLoginId(0));
    EXPECT_TRUE(backend.logout(&r));
    // The subscription runs over the connection, so it is stopped first.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"start", "alarm start", "alarm stop", "stop"}));
    EXPECT_TRUE(backend.hasSdkLoginId(0));

    // A subscription that does not start leaves the login standing.
    script.calls.clear();
    // Now the start of the subscription returns null; the logout has nothing to stop there, and
    // "alarm stop" is absent from the list.
    script.alarmTask = false;
    ASSERT_TRUE(backend.login(record(), &r));
    EXPECT_EQ(r.code, 0);
    backend.logout(nullptr);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"start", "alarm start", "stop"}));
}

TEST_F(ZvBackend, DestructorLogsOut) {
    {
        // The inner scope ends the backend before the check. login also accepts a null result.
        ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
        ASSERT_TRUE(backend.login(record(), nullptr));
    }
    EXPECT_EQ(script.calls.back(), "stop");
}

TEST_F(ZvBackend, EveryLoginReadsTheUserPageAfresh) {
    Peek backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    // admin is the name that record() logs in with. It comes second, so its rights must be found
    // past the first entry.
    script.users = {"guest", "admin"};
    ASSERT_TRUE(backend.login(record(), nullptr));
    EXPECT_EQ(script.lastQuery.type, 505u);
    EXPECT_EQ(script.lastQuery.headSize, 48u);
    EXPECT_EQ(script.lastQuery.elementSize, 272u);
    EXPECT_EQ(script.lastQuery.request, nullptr);
    EXPECT_EQ(script.lastQuery.timeoutMs, 0u);
    EXPECT_EQ(backend.userNames(), (std::vector<std::string>{"guest", "admin"}));
    EXPECT_EQ(backend.headByte(), 0xAB);
    EXPECT_TRUE(backend.checkUserAccess(0, nullptr));

    // Rights already granted stay when a later login finds none.
    script.users = {"other"};
    // This login comes without a logout in between. The list then holds the new name alone, so
    // entries of two logins do not pile up.
    ASSERT_TRUE(backend.login(record(), nullptr));
    EXPECT_EQ(backend.userNames(), std::vector<std::string>{"other"});
    EXPECT_TRUE(backend.checkUserAccess(0, nullptr));
}

TEST_F(ZvBackend, ImageOptionsOfAChannelOrZeros) {
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    ASSERT_TRUE(backend.login(record(), nullptr));
    script.imageRecords = 3;
    // Index 1 picks the second record, filled with 0x11.
    auto second = ZvsdkInterface::queryImageParam(&backend, 1);
    EXPECT_EQ(script.lastQuery.type, 587u);
    EXPECT_EQ(script.lastQuery.elementSize, 104u);
    EXPECT_EQ(script.lastQuery.timeoutMs, 0u);
    EXPECT_NE(script.lastQuery.request, nullptr); // the all-channels request, checked below
    for (uint8_t b : second)
        EXPECT_EQ(b, 0x11);
    const std::array<uint8_t, 104> zeros{};
    EXPECT_EQ(ZvsdkInterface::queryImageParam(&backend, 3), zeros);
    // Three records arrive, yet the failed query makes the result zeros; an index past the last
    // record and a null backend read as zeros too.
    script.imageQueryFails = true;
    EXPECT_EQ(ZvsdkInterface::queryImageParam(&backend, 0), zeros);
    EXPECT_EQ(ZvsdkInterface::queryImageParam(nullptr, 0), zeros);

    const auto request = vsdk::zv::allChannelsRequest();
    EXPECT_EQ(vsdk::zv::readU32(request.data()), 36u);
    for (size_t i = 4; i < request.size(); ++i)
        EXPECT_EQ(request[i], 0xFF);
}

TEST_F(ZvBackend, Capability21ReadsTheAlarmWordEachTime) {
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    ASSERT_TRUE(backend.login(record(), nullptr));
    EXPECT_FALSE(backend.getSupported(21, nullptr));
    // The top bit of the word at 416 is set without a new login, so the changed answer must come
    // from a fresh read of the device information. Once that read fails, the answer is false
    // although the bit is still set in the script.
    vsdk::zv::writeU32(script.devInfo.data() + 416, 0x80000000u);
    EXPECT_TRUE(backend.getSupported(21, nullptr));
    zvnetExports().getDevInfo = [](ZVNetConnection *, void *, int) { return 0; };
    EXPECT_FALSE(backend.getSupported(21, nullptr));
}

TEST_F(ZvBackend, WaitEndsOnAStoredStatusOnly) {
    ZvsdkInterface::connectionCallback(101, nullptr); // no backend: nothing to store
    Peek backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    {
        // The inner scope releases the lock before the device thread starts. With no status
        // stored, a limit of 0 or 30 ms ends in false.
        auto lock = backend.lockConnection();
        EXPECT_FALSE(backend.waitForConnection(lock, 0));
        EXPECT_FALSE(backend.waitForConnection(lock, 30));
    }
    // The device's pace: the wait must last past both notices, which is what is timed.
    std::thread device([&backend] {
        // The final status comes after two pauses of 60 ms, about 120 ms in all. The bound of 100
        // ms leaves some slack and still fails if status 0 or 121 ended the wait after the first
        // pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ZvsdkInterface::connectionCallback(0, &backend);   // connecting: wakes nobody
        ZvsdkInterface::connectionCallback(121, &backend); // a P2P notice
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ZvsdkInterface::connectionCallback(104, &backend);
    });
    const auto start = Clock::now();
    {
        auto lock = backend.lockConnection();
        // True only says that a status was stored, not that the login succeeded: 104 is one of the
        // failures in the table above.
        EXPECT_TRUE(backend.waitForConnection(lock, 5000));
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
    device.join();
    EXPECT_EQ(backend.status(), 104);
}

} // namespace
