// Logins of the ZV backend through VSDK_login and VSDK_logout, against the Python
// fake ZV device on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "family_services.h"
#include "media_test_support.h"
#include "test_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "zvnet/ZVNet.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// Script of the fake device, handed to FakeDevice as its second argument.
constexpr char kDevice[] = "fake/zv_backend_device.py";
// The password a device is started with and record() uses by default. The trace test searches the
// captured output for it, so it has to stay a string that cannot turn up there by chance.
constexpr char kPassword[] = "s3cr3t-Pw!";

// Whole milliseconds since t, cut towards zero: 299.9 ms reads as 299, so a check for at least 300
// passes only after the full time. The steady clock keeps changes of the system time out of it.
int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// The tests share state of the whole process: the installed backend, the ZVNet function table, the
// timeouts and the superuser name. SetUp and TearDown bring these back to known values, so a test
// may change them freely.
class ZvLogin : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends whatever is still initialised in this process. The result is not checked, since
        // there may be nothing to end.
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        // Has to come before VSDK_init, which calls the table's init function; a replacement left
        // in the table would otherwise be used.
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        // A long login wait, so that a slow machine does not run into the deadline, and a short
        // pause after failures. Tests about timing set their own values.
        setTimeouts(8000, 50);
    }
    void TearDown() override {
        // Runs while the test's replaced functions are still in the table, so connections are
        // ended through the same functions that the test used.
        VSDK_cleanup(nullptr);
        vsdk::zv::resetZvNetExports();
        vsdk::resetSdkFamilyHooks();
        // The device tests count on "admin" being the superuser, and the name outlives the test
        // that changes it.
        ZvsdkInterface::setSuperuserName("admin");
    }
    // Setting 2 is how long a login waits for its outcome, setting 3 the pause before a failed
    // login returns. A failed ASSERT here leaves only this helper: called from SetUp it keeps the
    // test body from running, called from a test body it does not stop the test.
    static void setTimeouts(int loginWaitMs, int pauseMs) {
        ASSERT_TRUE(VSDK_setTimeout(2, loginWaitMs, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, pauseMs, nullptr));
    }
    // A device with the password kPassword and the given options.
    static std::unique_ptr<zvtest::FakeDevice> device(std::vector<std::string> args) {
        // args is a copy, so the caller's case table stays as it was. The device gets kPassword
        // even when the test logs in with another one.
        args.insert(args.end(), {"--password", kPassword});
        auto d = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The device is returned even when it did not start.
        EXPECT_TRUE(d->ok());
        return d;
    }
    static VSDK_LoginInfo record(int type, uint16_t port, const std::string &user = "admin",
                                 const std::string &password = kPassword) {
        VSDK_LoginInfo info;
        info.sdkType = static_cast<uint32_t>(type);
        info.connectStr = "127.0.0.1:" + std::to_string(port);
        info.userName = user;
        info.password = password;
        info.extraConnection = 1;
        return info;
    }
    // Logs in through the public call and returns the id, or 0 on failure with the reason left in
    // r.
    static VSDK_LoginId login(int type, uint16_t port, VSDK_Result &r, const std::string &user = "admin",
                              const std::string &password = kPassword) {
        VSDK_LoginInfo info = record(type, port, user, password);
        // The id is read only after success: a failed login leaves loginId as it was before the
        // call.
        if (!VSDK_login(&info, &r))
            return 0;
        return info.loginId;
    }
};

// Options for the fake device and the facts the login must report for it. The device's own kind
// number need not equal the reported one: the camera is started with kind 4 and reported as 2.
struct DeviceCase {
    int sdkType;
    std::vector<std::string> args;
    uint32_t kind;
    std::string kindName;
    std::string versionText;
    int32_t channels;
    uint32_t analog;
    // Channels less analog channels, as in 16 - 4 = 12. It is signed because the difference can
    // fall below zero, as in 2 - 5 = -3.
    int32_t ip;
};

// googletest finds this by argument type and uses it to print the parameter, so it has to stay in
// the namespace of DeviceCase.
void PrintTo(const DeviceCase &c, std::ostream *os) {
    *os << "type " << c.sdkType << " " << c.versionText;
}

class ZvLoginDevices : public ZvLogin, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(ZvLoginDevices, LogsInWithTheDevicesFactsAndLogsOut) {
    const DeviceCase &c = GetParam();
    auto dev = device(c.args);
    // Filled with nonzero values, so that the check for code 0 shows that the login wrote its
    // result.
    VSDK_Result r{9, 9, 9};
    const VSDK_LoginId id = login(c.sdkType, dev->port(), r);
    ASSERT_NE(id, 0u) << "code " << r.code << " sub " << r.subcode;
    EXPECT_EQ(r.code, 0);

    DeviceInfo info;
    ASSERT_TRUE(VSDK_getDeviceInfo(id, &info, &r));
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.kindName, c.kindName);
    EXPECT_EQ(info.versionText, c.versionText);
    EXPECT_EQ(info.channelCount, c.channels);
    EXPECT_EQ(info.analogChannelCount, c.analog);
    EXPECT_EQ(info.ipChannelCount, c.ip);

    // The login user has rights word 3 on the device: both rights.
    EXPECT_TRUE(VSDK_checkUserAccess(id, 0));
    EXPECT_TRUE(VSDK_checkUserAccess(id, 1));
    // Only rights 0 and 1 exist for this check; another index is refused even for a user who holds
    // both.
    EXPECT_FALSE(VSDK_checkUserAccess(id, 2));
    // Capabilities expected for recorder and camera alike, whatever the options of the case.
    for (int cap : {1, 2, 3, 4, 12, 13, 17, 19, 22, 25})
        EXPECT_TRUE(VSDK_getSupported(id, cap)) << cap;
    // Includes numbers below and above the others, which must give a plain false.
    for (int cap : {-1, 0, 5, 8, 10, 11, 14, 15, 16, 20, 23, 26, 1000})
        EXPECT_FALSE(VSDK_getSupported(id, cap)) << cap;
    // "admin" is the built-in superuser.
    EXPECT_FALSE(VSDK_getSupported(id, 6));
    EXPECT_TRUE(VSDK_getSupported(id, 7));
    EXPECT_TRUE(VSDK_getSupported(id, 9));
    // Capability 18 needs a recorder with analog channels: true for the cases with 4 and 5 of
    // them, false for the camera.
    EXPECT_EQ(VSDK_getSupported(id, 18), c.kind == 1 && c.analog > 0);
    EXPECT_EQ(VSDK_getSupported(id, 24), c.kind == 2);
    EXPECT_TRUE(VSDK_getSupported(id, 21)); // alarm word set on both devices

    // The session gives back the login record as the caller passed it, address with port included.
    VSDK_LoginInfo last;
    ASSERT_TRUE(VSDK_GetLastLoginInfo(id, &last));
    EXPECT_EQ(last.sdkType, static_cast<uint32_t>(c.sdkType));
    EXPECT_EQ(last.connectStr, "127.0.0.1:" + std::to_string(dev->port()));
    EXPECT_EQ(last.userName, "admin");
    EXPECT_EQ(last.password, kPassword);
    EXPECT_EQ(last.extraConnection, 1);

    EXPECT_TRUE(VSDK_logout(id, &r));
    EXPECT_EQ(r.code, 0);
    // The id ends with the first logout, so using it again must be reported as an invalid id and
    // not as a second success.
    EXPECT_FALSE(VSDK_logout(id, &r));
    EXPECT_EQ(r.code, VSDK_ERR_INVALID_LOGIN_ID);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ZvLoginDevices,
    ::testing::Values(
        // A recorder of type 7: version from offset 588, first two pieces.
        DeviceCase{7,
                   {"--kind", "1", "--channels", "16", "--analog", "4", "--recorder-version", "V8.1.3.5",
                    "--camera-version", "ignored-1", "--alarm-word", "1"},
                   1,
                   "DVR",
                   "U.7.B.V8.1",
                   16,
                   4,
                   12},
        // An IP camera of type 14 over SRP-6a: version from offset 8 up to its first "-".
        DeviceCase{14,
                   {"--srp", "4", "--kind", "4", "--channels", "1", "--analog", "0", "--camera-version",
                    "V1.2.3-build7", "--recorder-version", "V9.9.9", "--alarm-word", "0x100"},
                   2,
                   "IP Camera",
                   "U.14.B.V1.2.3",
                   1,
                   0,
                   1},
        // More analog channels than channels: the IP count goes negative.
        DeviceCase{7,
                   {"--kind", "1", "--channels", "2", "--analog", "5", "--recorder-version", "V8",
                    "--alarm-word", "7"},
                   1,
                   "DVR",
                   "U.7.B.V8",
                   2,
                   5,
                   -3}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) {
        // The index keeps the names apart, as two cases have type 7: 0_Type7, 1_Type14, 2_Type7.
        return std::to_string(info.index) + "_Type" + std::to_string(info.param.sdkType);
    });

// Device options, the password the client sends and the result expected. A wrong password is wrong
// on the client's side only, since device() still starts the device with kPassword.
struct RefusalCase {
    const char *name;
    std::vector<std::string> args;
    std::string password;
    int code;
    int subcode;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class ZvLoginRefusals : public ZvLogin, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ZvLoginRefusals, EndWithTheTablesCodeAfterThePause) {
    const RefusalCase &c = GetParam();
    // A pause long enough to measure, with a login wait far above it, so a refusal is not mistaken
    // for the deadline.
    setTimeouts(8000, 300);
    auto dev = device(c.args);
    VSDK_LoginInfo info = record(7, dev->port(), "admin", c.password);
    // A marker that shows whether a failed login writes to the field, be it an id or a zero.
    info.loginId = 77;
    VSDK_Result r;
    const auto start = Clock::now();
    EXPECT_FALSE(VSDK_login(&info, &r));
    // VSDK_login itself sits out the pause before it returns.
    EXPECT_GE(msSince(start), 300);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.subcode, c.subcode);
    EXPECT_EQ(info.loginId, 77u); // left as the caller set it
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
}

// Acknowledgements 10, 11, 12 and 50 end as code 17 with subcodes 102, 103, 104 and 106; one
// without its own entry, such as 99, ends as 16 with 105. A wrong password gives the same pair
// with and without SRP. In the last case the refusal is of a page request, hence a code of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ZvLoginRefusals,
    ::testing::Values(RefusalCase{"WrongPassword", {}, "wrong", 17, 104},
                      RefusalCase{"WrongPasswordOverSrp", {"--srp", "4"}, "wrong", 17, 104},
                      RefusalCase{"AlreadyLoggedIn", {"--login-ack", "10"}, kPassword, 17, 102},
                      RefusalCase{"UnknownUser", {"--login-ack", "11"}, kPassword, 17, 103},
                      RefusalCase{"BadPassword", {"--login-ack", "12"}, kPassword, 17, 104},
                      RefusalCase{"NoRight", {"--login-ack", "50"}, kPassword, 17, 106},
                      RefusalCase{"OtherRefusal", {"--login-ack", "99"}, kPassword, 16, 105},
                      RefusalCase{"SystemInfoRefused", {"--refuse-page", "502"}, kPassword, 20, 0}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

class ZvLoginDeadlines : public ZvLogin, public ::testing::WithParamInterface<RefusalCase> {};

// No stored status: the login waits its whole time. 107 (address filter) and 113
// (forbidden address, a report rather than a status) are never stored.
TEST_P(ZvLoginDeadlines, EndAtTheDeadlineWithCode18) {
    const RefusalCase &c = GetParam();
    // Short, because each case here uses up the whole wait.
    setTimeouts(700, 50);
    auto dev = device(c.args);
    VSDK_Result r;
    const auto start = Clock::now();
    EXPECT_EQ(login(7, dev->port(), r), 0u);
    // Holds also for the two cases where the device does answer: that answer must not end the wait
    // early.
    EXPECT_GE(msSince(start), 700);
    EXPECT_EQ(r.code, 18);
    EXPECT_EQ(r.subcode, 0);
}

// Acknowledgement 13 leads to status 107 and 18 to status 113. Unlike the acknowledgements of the
// refusal table, neither gives the login a status to stop on.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ZvLoginDeadlines,
    ::testing::Values(RefusalCase{"Stalled", {"--stall-login"}, kPassword, 18, 0},
                      RefusalCase{"AddressFilter", {"--login-ack", "13"}, kPassword, 18, 0},
                      RefusalCase{"ForbiddenAddress", {"--login-ack", "18"}, kPassword, 18, 0}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(ZvLogin, ZeroWaitChecksOnceAndFailsWithCode18) {
    setTimeouts(0, 0);
    auto dev = device({"--stall-login"});
    VSDK_Result r;
    const auto start = Clock::now();
    EXPECT_EQ(login(7, dev->port(), r), 0u);
    // Far below the fixture's 8000 ms, so a wait of 0 is taken as given and not replaced by a
    // longer one, with room for a slow machine.
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(r.code, 18);
}

TEST_F(ZvLogin, ClosedPortEndsWithCode16AndStatus2) {
    // A bound socket that never listens: the connect is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; getsockname then reads which.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    VSDK_Result r;
    // The socket stays open until the login is over, so that no other program can take the port
    // and start listening on it.
    EXPECT_EQ(login(14, ntohs(a.sin_port), r), 0u);
    ::close(s);
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.subcode, 2);
}

struct RightsCase {
    const char *name;
    std::string users;
    // The bits of the user's word lie crosswise to the indexes: value 2 grants right 0 and value 1
    // grants right 1.
    bool right0, right1;
};

void PrintTo(const RightsCase &c, std::ostream *os) {
    *os << c.users;
}

class ZvLoginRights : public ZvLogin, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(ZvLoginRights, ComeFromTheLoginUsersEntry) {
    const RightsCase &c = GetParam();
    auto dev = device({"--users", c.users});
    VSDK_Result r;
    const VSDK_LoginId id = login(7, dev->port(), r);
    ASSERT_NE(id, 0u) << r.code;
    EXPECT_EQ(VSDK_checkUserAccess(id, 0), c.right0);
    EXPECT_EQ(VSDK_checkUserAccess(id, 1), c.right1);
    EXPECT_TRUE(VSDK_logout(id, nullptr));
}

// The first entry with the login name decides: in SettingsOnly the word 1 counts and the later 2
// does not. Entries of other users are passed over, as in DiskOnly, and a user without an entry
// has no rights.
INSTANTIATE_TEST_SUITE_P(
    Entries, ZvLoginRights,
    ::testing::Values(RightsCase{"Both", R"([["admin", 3, "x"]])", true, true},
                      RightsCase{"None", R"([["admin", 0, "x"]])", false, false},
                      RightsCase{"DiskOnly", R"([["guest", 3, "y"], ["admin", 2, "x"]])", true, false},
                      RightsCase{"SettingsOnly", R"([["admin", 1, "x"], ["admin", 2, "x"]])", false, true},
                      RightsCase{"Missing", R"([["guest", 3, "y"]])", false, false},
                      // The name field is compared over its 32 bytes only.
                      RightsCase{"PrefixIsNotTheUser", R"([["admin2", 3, "y"]])", false, false}),
    [](const ::testing::TestParamInfo<RightsCase> &info) { return std::string(info.param.name); });

TEST_F(ZvLogin, SuperuserNameIsASettingComparedExactly) {
    ZvsdkInterface::setSuperuserName("qorvu");
    // The names differ only in the case of one letter, and only the exact one is the superuser.
    // Capability 6 is the reverse of 7 and 9.
    for (const char *user : {"Qorvu", "qorvu"}) {
        auto dev = device({"--user", user});
        VSDK_Result r;
        const VSDK_LoginId id = login(7, dev->port(), r, user);
        ASSERT_NE(id, 0u) << r.code;
        const bool super = std::string(user) == "qorvu";
        EXPECT_EQ(VSDK_getSupported(id, 6), !super) << user;
        EXPECT_EQ(VSDK_getSupported(id, 7), super) << user;
        EXPECT_EQ(VSDK_getSupported(id, 9), super) << user;
        EXPECT_TRUE(VSDK_logout(id, nullptr));
    }
}

TEST_F(ZvLogin, FailingZvnetInitMakesVsdkInitReport8) {
    // SetUp has already initialised the layer; it has to be ended first so that VSDK_init calls
    // the replaced init function.
    ASSERT_TRUE(VSDK_cleanup(nullptr));
    vsdk::zv::zvnetExports().init = [] { return 0; };
    vsdk::zv::zvnetExports().getLastError = [] { return 0xE1010099u; };
    VSDK_Result r;
    EXPECT_FALSE(VSDK_init(&r));
    EXPECT_EQ(r.code, 8);
    // The unsigned ZVNet error keeps its bits in the signed subcode: 0xE1010099 is read as
    // -520028007.
    EXPECT_EQ(r.subcode, static_cast<int32_t>(0xE1010099u));
}

TEST_F(ZvLogin, FailingDeviceInformationGivesCode21AndStopsTheConnection) {
    auto dev = device({});
    // Static, so that the lambda below reaches it without a capture. It outlives the test body,
    // hence the reset for repeated runs.
    static int stops = 0;
    stops = 0;
    // Fails after the connection is up, so the login has something to undo.
    vsdk::zv::zvnetExports().getDevInfo = [](ZVNetConnection *, void *, int) { return 0; };
    vsdk::zv::zvnetExports().connectionStop = [](ZVNetConnection **h) {
        // Counts and then makes the real call, so the connection is really released. The count of
        // 1 rules out both a leak and a second stop.
        ++stops;
        ::ZVNetConnectionStop(h);
    };
    VSDK_Result r;
    EXPECT_EQ(login(7, dev->port(), r), 0u);
    EXPECT_EQ(r.code, 21);
    EXPECT_EQ(stops, 1);
}

// Two backends live side by side, and the text of each must carry its own type. The version rule
// follows the device's kind instead: type 14 on a recorder also shortens "V2.5.1" to "V2.5".
TEST_F(ZvLogin, TypeFlagBelongsToEachBackend) {
    auto dev = device({"--kind", "1", "--recorder-version", "V2.5.1"});
    ZvsdkInterface type14(vsdk_test::familyServices(vsdk::SdkFamily::Zv), true);
    ZvsdkInterface type7(vsdk_test::familyServices(vsdk::SdkFamily::Zv),
                         false); // constructed after: changes nothing for type14
    for (ZvsdkInterface *backend : {&type14, &type7}) {
        // The backend is called directly here, so the test itself does the preparing of the
        // record.
        auto info = SdkIntegrator::prepareLoginInfo(record(backend == &type14 ? 14 : 7, dev->port()));
        VSDK_Result r;
        ASSERT_TRUE(backend->login(info, &r)) << r.code;
    }
    DeviceInfo a, b;
    type14.getDeviceInfo(&a, nullptr);
    type7.getDeviceInfo(&b, nullptr);
    EXPECT_EQ(a.versionText, "U.14.B.V2.5");
    EXPECT_EQ(b.versionText, "U.7.B.V2.5");
    EXPECT_TRUE(type14.logout(nullptr));
    EXPECT_TRUE(type7.logout(nullptr));
}

TEST_F(ZvLogin, SecondLoginOnOneBackendStopsTheFirstConnection) {
    auto first = device({"--recorder-version", "V1.1"});
    auto second = device({"--recorder-version", "V2.2"});
    static std::vector<ZVNetConnection *> started, stopped;
    started.clear();
    stopped.clear();
    // The replacements note each handle and pass the call on, so both logins use real connections.
    vsdk::zv::zvnetExports().connectionStart = [](const ZVNetConnectionParam *p) {
        ZVNetConnection *c = ::ZVNetConnectionStart(p);
        started.push_back(c);
        return c;
    };
    vsdk::zv::zvnetExports().connectionStop = [](ZVNetConnection **h) {
        // Noted before the real call, which is given the address of the handle and may change it.
        stopped.push_back(*h);
        ::ZVNetConnectionStop(h);
    };
    ZvsdkInterface backend(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false);
    VSDK_Result r;
    ASSERT_TRUE(backend.login(SdkIntegrator::prepareLoginInfo(record(7, first->port())), &r));
    ASSERT_TRUE(backend.login(SdkIntegrator::prepareLoginInfo(record(7, second->port())), &r));
    ASSERT_EQ(started.size(), 2u);
    // Exactly the first handle: the second login replaces the connection without touching its own.
    ASSERT_EQ(stopped, std::vector<ZVNetConnection *>{started[0]});
    // The backend's SDK login id is the connection pointer taken as a number.
    EXPECT_TRUE(backend.hasSdkLoginId(reinterpret_cast<uintptr_t>(started[1])));
    DeviceInfo info;
    backend.getDeviceInfo(&info, nullptr);
    EXPECT_EQ(info.versionText, "U.7.B.V2.2");
    EXPECT_TRUE(backend.logout(nullptr));
    EXPECT_EQ(stopped.size(), 2u);
    EXPECT_TRUE(backend.logout(nullptr)); // nothing connected: still code 0 and true
}

// A device that takes the connection and never answers holds up its own login only:
// an answering device that logs in meanwhile is in within its own time, and calls on
// its session go on, while the silent login still waits for its deadline.
TEST_F(ZvLogin, ASilentDeviceHoldsUpOnlyItsOwnLogin) {
    setTimeouts(6000, 50);
    mediatest::TempDir dir;
    const std::string log = dir / "silent.log";
    // The log is how the test learns that the login has reached the silent device.
    auto silent = device({"--stall-login", "--log", log});
    auto answering = device({});
    // Read while the thread is still running, so it has to be atomic. silentResult is a plain
    // value and may be read only after the join.
    std::atomic<bool> silentEnded{false};
    VSDK_Result silentResult;
    std::thread silentLogin([&] {
        login(7, silent->port(), silentResult);
        silentEnded = true;
    });
    const auto asked = [&] {
        const auto bytes = mediatest::readFile(log);
        return std::string(bytes.begin(), bytes.end()).find("login-stalled") != std::string::npos;
    };
    const auto until = Clock::now() + std::chrono::seconds(15);
    // Without this wait the second login could start before the first is pending, and the test
    // would pass without any overlap.
    while (!asked() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(asked()) << "the silent device never got the login";

    const auto start = Clock::now();
    VSDK_Result r;
    const VSDK_LoginId id = login(7, answering->port(), r);
    const int64_t took = msSince(start);
    EXPECT_NE(id, 0u) << r.code;
    // Half the silent login's wait of 6000 ms; a login that queued behind the silent one would
    // take longer than this.
    EXPECT_LT(took, 3000);
    DeviceInfo info;
    EXPECT_TRUE(VSDK_getDeviceInfo(id, &info, &r)) << r.code;
    EXPECT_TRUE(VSDK_logout(id, &r)) << r.code;
    // Checked after the logout, so the answering device's whole session, from login to logout,
    // fell within the silent login's wait.
    EXPECT_FALSE(silentEnded.load()) << "the answering device waited for the silent one (" << took << " ms)";
    silentLogin.join();
    EXPECT_EQ(silentResult.code, 18);
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
}

TEST_F(ZvLogin, PasswordsReachNoTraceOrStandardOutput) {
    auto dev = device({});
    vsdk_test::LogCapture capture;
    VSDK_Result r;
    const VSDK_LoginId id = login(7, dev->port(), r);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(VSDK_logout(id, nullptr));
    // A refused login as well, since failures are traced along other paths than successes.
    EXPECT_EQ(login(7, dev->port(), r, "admin", "wrong-Pw-123"), 0u);
    const std::string all = capture.all();
    // Shows that the capture does receive the backend's trace; the two searches below would also
    // succeed on empty output.
    EXPECT_NE(all.find("ZvsdkInterface::connectionCallback() status: 101"), std::string::npos);
    EXPECT_EQ(all.find(kPassword), std::string::npos);
    EXPECT_EQ(all.find("wrong-Pw-123"), std::string::npos);
}

// ZVNet's log lines of every category, into a file of the test's own (the library keeps
// its own debug output); off again when it goes.
struct EveryZvNetLogLine {
    EveryZvNetLogLine() {
        ZVNetLogConfig config;
        std::memset(&config, 0, sizeof config);
        std::snprintf(config.log_path, sizeof config.log_path, "%s", (folder.path / "zvnet.log").c_str());
        // The category switches are set as one run of bytes, from gEnableNetErr up to and
        // including gEnableHttpStreamHeartBeatStatus, hence the + 1. This relies on their order in
        // ZVNetLogConfig: a switch placed outside that run stays off.
        uint8_t *flags = &config.gEnableNetErr;
        std::memset(flags, 1, size_t(&config.gEnableHttpStreamHeartBeatStatus - flags) + 1);
        ZVNetInitLog(&config);
    }
    // An all-zero configuration turns the categories off. The body runs before the member folder
    // is destroyed, so logging stops while its directory is still there.
    ~EveryZvNetLogLine() {
        ZVNetLogConfig config;
        std::memset(&config, 0, sizeof config);
        ZVNetInitLog(&config);
    }
    // Reads the file afresh at each call, so it can be polled while ZVNet writes. A file not yet
    // created gives an empty string.
    std::string text() const {
        std::ifstream in(folder.path / "zvnet.log", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Constructed before the constructor's body, which needs its path for the log file.
    mediatest::TempDir folder;
};

// An address that carries user information with a password holding "/", "?", "#"
// and "@": neither the layer's trace, the backend's login line nor any line of ZVNet's
// shows any of it.
TEST_F(ZvLogin, AnAddressWithCredentialsIsMaskedInEveryLine) {
    auto dev = device({});
    vsdk_test::LogCapture capture;
    EveryZvNetLogLine zvnetLines;
    VSDK_LoginInfo info;
    info.sdkType = 7;
    // The last "@" separates the user information from the host; the one inside the password must
    // not be taken for it.
    info.connectStr = "admin:Pa/ss?w#o@rd@127.0.0.1:" + std::to_string(dev->port());
    info.userName = "admin";
    info.password = kPassword;
    VSDK_Result r;
    // The outcome is not checked: the rule for the log lines holds whether or not this address
    // leads to a login.
    VSDK_login(&info, &r);
    if (info.loginId)
        VSDK_logout(info.loginId, nullptr);
    // ZVNet names the address once more when its session gives up, at the latest when
    // the layer releases it.
    VSDK_cleanup(nullptr);
    // ZVNet may write the line a little after cleanup returns, so the file is polled for up to ten
    // seconds.
    EXPECT_TRUE(mediatest::waitUntil(
        [&] { return zvnetLines.text().find("session_conn:on_fail") != std::string::npos; },
        std::chrono::seconds(10)));
    const std::string all = capture.all() + zvnetLines.text();
    // This and the next two checks prove that each source did name the address, in masked form.
    // Only then does the absence of the password pieces say anything.
    EXPECT_NE(all.find("[***@127.0.0.1:" + std::to_string(dev->port()) + "] session_conn:on_fail"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("connectStr ***@127.0.0.1:"), std::string::npos) << all;
    EXPECT_NE(all.find("ZvsdkInterface::login() host: ***@127.0.0.1 port: "), std::string::npos) << all;
    // Each piece spans one of the separators, so a password cut in part is noticed too: masking
    // only up to the "/" would leave "ss?w#o@rd", which contains "ss?w".
    for (const char *piece : {"Pa/ss", "ss?w", "w#o", "o@rd"})
        EXPECT_EQ(all.find(piece), std::string::npos) << piece;
}

} // namespace

namespace {

// A session still open when the program exits without VSDK_cleanup is logged out
// and ZVNet released while ZVNet's own state is still there (run in a process of its own).
TEST(ZvExit, OpenSessionAtExitIsEndedBeforeZvnetGoes) {
    // Built directly, as this test has no fixture; the SDK is used only in the child process.
    zvtest::FakeDevice dev({"--password", kPassword}, kDevice);
    ASSERT_TRUE(dev.ok());
    // The child gets the port and the password as arguments. What happens at exit can be seen only
    // from outside, through its exit code and output.
    const auto outcome = mediatest::run({VSDK_ZV_EXIT_CHILD, std::to_string(dev.port()), kPassword});
    // A crash while the process winds down would show here as another exit code.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    // Makes sure there was an open session, without which the exit would prove nothing.
    EXPECT_NE(outcome.output.find("login 1"), std::string::npos) << outcome.output;
    // The newlines on both sides demand the whole line, so a result such as 10 does not pass for
    // 1.
    EXPECT_NE(outcome.output.find("\nCleanup sdk res 1\n"), std::string::npos) << outcome.output;
}

} // namespace
