#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "session_fixture.h"
#include "vsdk/backend/vsdk_internal_types.h"
#include "vsdk/util/vsdk_utils.h"
#include "wait_until.h"

namespace {

using namespace vsdk_test;
using V = std::vector<std::string>;

TEST(ConnectStr, Parsing) {
    const struct {
        const char *text;
        uint32_t kind;
        const char *host;
        int port;
        const char *hardwareId;
    } cases[] = {
        {"192.168.1.10:34567", 1, "192.168.1.10", 34567, ""},
        {"camera.local", 1, "camera.local", 0, ""},
        {"fe80::1:8000", 1, "fe80::1", 8000, ""},
        {"host:", 1, "host:", 0, ""},
        {":80", 1, ":80", 0, ""},
        {"host:12a", 1, "host:12a", 0, ""},
        {"host:99999999999", 1, "host", 0, ""}, // beyond int: no port
        {"a\nb:80", 1, "b", 80, ""},            // the host is what precedes the port on its line
        {"a\n:80", 1, "a\n:80", 0, ""},
        {"host:80\n", 1, "host:80\n", 0, ""},
        {"00:1A:2B:3C:4D:5E", 2, "", 0, "00:1A:2B:3C:4D:5E"},
        {"00-1A-2B-3C-4D-5E", 2, "", 0, "00-1A-2B-3C-4D-5E"},
        {"001A2B3C4D5E", 2, "", 0, "001A2B3C4D5E"},
    };
    for (const auto &c : cases) {
        VSDK_LoginInfo info;
        info.connectStr = c.text;
        const auto parsed = SdkIntegrator::prepareLoginInfo(info);
        EXPECT_EQ(parsed->loginKind, c.kind) << c.text;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
        EXPECT_EQ(parsed->hardwareId, c.hardwareId) << c.text;
    }
}

// A long connection string is parsed in one pass: a backtracking search took
// seconds over 16 KiB and overflowed the stack over 64 KiB.
TEST(ConnectStr, LongTextsParseInLinearTime) {
    const std::string host(1 << 20, 'h');
    for (const char *tail : {":1", ":x"}) {
        VSDK_LoginInfo info;
        info.connectStr = host + tail;
        const auto parsed = SdkIntegrator::prepareLoginInfo(info);
        EXPECT_EQ(parsed->host, tail[1] == '1' ? host : info.connectStr);
        EXPECT_EQ(parsed->port, tail[1] == '1' ? 1 : 0);
    }
}

TEST(ConnectStr, TextFormLeavesPasswordOut) {
    VSDK_LoginInfo info;
    info.connectStr = "10.0.0.1";
    info.userName = "admin";
    info.password = "secretpw";
    const std::string text = vsdk::loginInfoText(info);
    EXPECT_NE(text.find("admin"), std::string::npos);
    EXPECT_EQ(text.find("secretpw"), std::string::npos);
}

TEST_F(SessionTest, DetectionOrders) {
    // Every family fails without 17; types 3 and 9 have no backend, so they leave no attempt.
    const struct {
        const char *connectStr;
        V attempts;
    } cases[] = {
        {"10.0.0.1:34567", {"1@10.0.0.1:34567", "6@10.0.0.1:34567", "7@10.0.0.1:34567", "4@10.0.0.1:34567"}},
        {"camera.local", {"1@camera.local", "6@camera.local", "7@camera.local", "4@camera.local"}},
        {"10.0.0.1:9988", {"7@10.0.0.1:9988", "1@10.0.0.1:9988", "6@10.0.0.1:9988", "4@10.0.0.1:9988"}},
        {"10.0.0.1:36123", {"4@10.0.0.1:36123", "1@10.0.0.1:36123", "6@10.0.0.1:36123", "7@10.0.0.1:36123"}},
        {"a::b:8000", {"6@a::b:8000", "1@a::b:8000", "7@a::b:8000", "4@a::b:8000"}},
        {"10.0.0.1:554", {"1@10.0.0.1:554", "6@10.0.0.1:554", "7@10.0.0.1:554", "4@10.0.0.1:554"}},
        // The port is taken as 16 bits: 75524 guesses like 9988.
        {"10.0.0.1:75524", {"7@10.0.0.1:75524", "1@10.0.0.1:75524", "6@10.0.0.1:75524", "4@10.0.0.1:75524"}},
    };
    for (const auto &c : cases) {
        TestDevices::reset();
        VSDK_LoginInfo info;
        info.loginId = 777;
        info.connectStr = c.connectStr;
        VSDK_Result r;
        EXPECT_FALSE(VSDK_login(&info, &r)) << c.connectStr;
        EXPECT_EQ(r.code, 2) << c.connectStr; // type 9 comes last
        EXPECT_EQ(info.sdkType, 0u);
        EXPECT_EQ(info.loginId, 777u); // left as the caller passed it
        EXPECT_EQ(TestDevices::attempts(), c.attempts) << c.connectStr;
    }
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
    EXPECT_EQ(TestDevices::liveBackends(), 0); // every failed backend was destroyed
}

TEST_F(SessionTest, WrongCredentialsEndDetection) {
    TestDevices::scriptLogin("10.0.0.1:9988", 7, VSDK_Result{VSDK_ERR_LOGIN_CREDENTIALS, 3, 0});
    TestDevices::scriptLogin("10.0.0.1:9988", 1, VSDK_Result{}); // would succeed, never tried
    VSDK_LoginInfo info;
    info.connectStr = "10.0.0.1:9988";
    VSDK_Result r;
    EXPECT_FALSE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 17);
    EXPECT_EQ(r.subcode, 3);
    EXPECT_EQ(info.sdkType, 7u);
    EXPECT_EQ(TestDevices::attempts(), (V{"7@10.0.0.1:9988"}));
}

TEST_F(SessionTest, DetectionFindsTheFamily) {
    TestDevices::scriptLogin("cam", 6, VSDK_Result{});
    VSDK_LoginInfo info;
    info.connectStr = "cam";
    VSDK_Result r{9, 9, 9};
    EXPECT_TRUE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(info.sdkType, 6u);
    EXPECT_NE(info.loginId, 0u);
    EXPECT_EQ(TestDevices::attempts(), (V{"1@cam", "6@cam"}));
    ASSERT_NE(TestDevices::backendOf(info.loginId), nullptr);
    EXPECT_EQ(TestDevices::backendOf(info.loginId)->sdkType, 6);
}

TEST_F(SessionTest, GivenTypeWithoutBackend) {
    for (uint32_t type : {2u, 3u, 5u, 9u, 99u}) {
        VSDK_LoginInfo info;
        info.sdkType = type;
        info.connectStr = "10.0.0.1";
        VSDK_Result r;
        EXPECT_FALSE(VSDK_login(&info, &r));
        EXPECT_EQ(r.code, 2) << type;
    }
    EXPECT_TRUE(TestDevices::attempts().empty());
    EXPECT_FALSE(VSDK_login(nullptr, nullptr));
    VSDK_Result r;
    EXPECT_FALSE(VSDK_login(nullptr, &r));
    EXPECT_EQ(r.code, 5);
}

TEST_F(SessionTest, IdsAreNeverReused) {
    const VSDK_LoginId a = loginAs(7);
    const VSDK_LoginId b = loginAs(7);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    VSDK_Result r;
    EXPECT_TRUE(VSDK_logout(a, &r));
    EXPECT_EQ(r.code, 0);
    const VSDK_LoginId c = loginAs(7);
    EXPECT_NE(c, a); // a stale id cannot reach the new session
    DeviceInfo info;
    EXPECT_FALSE(VSDK_getDeviceInfo(a, &info, &r));
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(VSDK_getDeviceInfo(c, &info, &r));
    EXPECT_EQ(info.kindName, "IP Camera");
}

TEST_F(SessionTest, LogoutTwice) {
    const VSDK_LoginId id = loginAs(1);
    EXPECT_TRUE(VSDK_logout(id, nullptr));
    LogCapture log;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_logout(id, &r));
    EXPECT_EQ(r.code, 6);
    char expected[96];
    std::snprintf(expected, sizeof expected, "#VSDK# SdkIntegrator::logout() invalid loginId: 0x%016llX\n",
                  static_cast<unsigned long long>(id));
    EXPECT_EQ(log.lines(), (V{expected}));
    EXPECT_FALSE(VSDK_logout(0, nullptr));
}

TEST_F(SessionTest, LogoutReportsTheBackendAndDestroysIt) {
    const VSDK_LoginId id = loginAs(4);
    TestDevices::backendOf(id)->script("logout", {false, {VSDK_ERR_LOGOUT, 12, 0}});
    VSDK_Result r;
    EXPECT_FALSE(VSDK_logout(id, &r));
    EXPECT_EQ(r.code, 19);
    EXPECT_EQ(r.subcode, 12);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
}

TEST_F(SessionTest, BackendOutcomesThatDisagree) {
    // false without a code is a failure (15), and true with a code files no session.
    TestDevices::scriptLogin("a", 7, VSDK_Result{}, 0, 0);
    TestDevices::scriptLogin("b", 7, VSDK_Result{VSDK_ERR_LOGIN_REFUSED, 4, 0}, 0, 1);
    for (const char *device : {"a", "b"}) {
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = device;
        VSDK_Result r;
        EXPECT_FALSE(VSDK_login(&info, &r)) << device;
        EXPECT_EQ(r.code, device[0] == 'a' ? 15 : 16) << device;
        EXPECT_EQ(info.loginId, 0u);
    }
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(SessionTest, TraceShowsOnlyTheConnectionString) {
    LogCapture log;
    TestDevices::scriptLogin("10.0.0.1:34567", 1, VSDK_Result{});
    VSDK_LoginInfo info;
    info.connectStr = "10.0.0.1:34567";
    info.userName = "admin";
    info.password = "secretpw";
    ASSERT_TRUE(VSDK_login(&info, nullptr));
    EXPECT_EQ(log.trace(), "\nconnectStr 10.0.0.1:34567\n");
    VSDK_logout(info.loginId, nullptr);
    VSDK_LoginInfo bad = info;
    bad.connectStr = "10.9.9.9";
    VSDK_login(&bad, nullptr);
    EXPECT_EQ(log.all().find("secretpw"), std::string::npos);
}

TEST_F(SessionTest, TraceHidesCredentialsInAddresses) {
    const struct {
        const char *connectStr, *traced;
    } cases[] = {
        {"rtsp://admin:secretpw@cam:554/live", "rtsp://***@cam:554/live"},
        {"rtsp://admin:secretpw@cam", "rtsp://***@cam"},
        // A password may hold what ends an address's authority: everything up to the
        // last "@" is hidden, and a query holding one hides the address up to it.
        {"rtsp://admin:se/cr?et#pw@cam:554/live", "rtsp://***@cam:554/live"},
        {"rtsp://admin:p@ss/w@rd@cam/live", "rtsp://***@cam/live"},
        {"rtsp://cam:554/live?user=a@b", "rtsp://***@b"},
        {"rtsp://cam:554/live", "rtsp://cam:554/live"},
        {"admin:pa/ss?w#rd@host:80", "***@host:80"},
        {"user@host:80", "***@host:80"},
        {"10.0.0.1:34567", "10.0.0.1:34567"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        VSDK_LoginInfo info;
        info.sdkType = 8;
        info.connectStr = c.connectStr;
        VSDK_login(&info, nullptr);
        EXPECT_EQ(log.trace(), std::string("\nconnectStr ") + c.traced + "\n");
        EXPECT_EQ(vsdk::traceableConnectStr(c.connectStr), c.traced);
    }
}

TEST_F(SessionTest, CloudRelayOutcomes) {
    cloudOn();
    const struct {
        int answer;
        int32_t code;
    } cases[] = {{2, 12}, {4000, 12}, {3, 13}, {4001, 13}, {1, 14}, {-1, 14}, {500, 14}};
    for (const auto &c : cases) {
        TestDevices::reset();
        {
            std::lock_guard<std::mutex> l(FakeCloud::script().lock);
            FakeCloud::script().accessAnswer = c.answer;
        }
        TestDevices::scriptLogin("00:1A:2B:3C:4D:5E", 7, VSDK_Result{});
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "00:1A:2B:3C:4D:5E";
        VSDK_Result r;
        EXPECT_FALSE(VSDK_login(&info, &r)) << c.answer;
        EXPECT_EQ(r.code, c.code) << c.answer;
        EXPECT_EQ(info.sdkType, 0u);
        EXPECT_TRUE(TestDevices::attempts().empty()) << "no backend login after a failed relay lookup";
    }
}

TEST_F(SessionTest, CloudRelayReachesTheBackend) {
    cloudOn();
    SdkIntegrator::timeouts()[SdkIntegrator::CloudAccessTimeout] = 1234;
    TestDevices::scriptLogin("00:11:22:33:44:55", 4, VSDK_Result{});
    VSDK_LoginInfo info;
    info.sdkType = 4;
    info.connectStr = "00:11:22:33:44:55";
    info.extraConnection = 3;
    ASSERT_TRUE(VSDK_login(&info, nullptr));
    const VSDK_LoginInfoInternal seen = TestDevices::lastLoginRecord();
    EXPECT_EQ(seen.loginKind, 2u);
    EXPECT_EQ(seen.host, "relay.example");
    EXPECT_EQ(seen.port, 47000);
    expectOneAccessRequest(3, 36123, 73588229205u, 1234);
}

TEST_F(SessionTest, HardwareIdWithoutCloudReachesBackendWithoutRelay) {
    TestDevices::scriptLogin("001A2B3C4D5E", 7, VSDK_Result{});
    VSDK_LoginInfo info;
    info.sdkType = 7;
    info.connectStr = "001A2B3C4D5E";
    ASSERT_TRUE(VSDK_login(&info, nullptr));
    EXPECT_EQ(TestDevices::lastLoginRecord().host, "");
    std::lock_guard<std::mutex> l(FakeCloud::script().lock);
    EXPECT_TRUE(FakeCloud::script().accessRequests.empty());
}

TEST_F(SessionTest, CloudProbeChoosesTheFamily) {
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        FakeCloud::script().probeAnswer = 0;
        FakeCloud::script().probeInfo.udid = 14;
        FakeCloud::script().probeInfo.deviceModel = "ZV-100";
    }
    TestDevices::scriptLogin("00:1A:2B:3C:4D:5E", 14, VSDK_Result{});
    VSDK_LoginInfo info;
    info.connectStr = "00:1A:2B:3C:4D:5E";
    ASSERT_TRUE(VSDK_login(&info, nullptr)); // the probe is not gated by the cloud switch
    EXPECT_EQ(info.sdkType, 14u);
    EXPECT_EQ(TestDevices::attempts(), (V{"14@00:1A:2B:3C:4D:5E"}));

    // A probe without model decides nothing: detection runs.
    TestDevices::reset();
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        FakeCloud::script().probeInfo.deviceModel.clear();
    }
    VSDK_LoginInfo other;
    other.connectStr = "00:1A:2B:3C:4D:5F";
    EXPECT_FALSE(VSDK_login(&other, nullptr));
    EXPECT_EQ(TestDevices::attempts().size(), 4u);
}

TEST_F(SessionTest, OversizedHardwareIdAnswersCode5) {
    cloudOn();
    VSDK_LoginInfo info;
    info.sdkType = 7;
    info.connectStr = "FF:FF:FF:FF:FF:FF:FF:FF:FF"; // a hardware id whose number does not fit
    VSDK_Result r;
    EXPECT_FALSE(VSDK_login(&info, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    // The layer still works.
    EXPECT_NE(loginAs(7), 0u);
}

TEST_F(SessionTest, LoginExt) {
    TestDevices::scriptLogin("relay-ext.example:47001", 7, VSDK_Result{});
    VSDK_LoginExtInfo ext;
    ext.sdkType = 7;
    ext.hardwareId = "00:11:22:33:44:55";
    ext.deviceAddress = "192.168.0.64";
    ext.port = 80;
    ext.userName = "admin";
    ext.password = "secretpw";
    ext.clientKey = "app-key";
    VSDK_Result r;
    ASSERT_TRUE(VSDK_loginExt(&ext, &r));
    EXPECT_NE(ext.loginId, 0u);
    EXPECT_EQ(ext.sdkType, 7u);
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        ASSERT_EQ(FakeCloud::script().extRequests.size(), 1u);
        EXPECT_EQ(FakeCloud::script().extRequests[0].hardwareId, 73588229205u);
        EXPECT_EQ(FakeCloud::script().extRequests[0].deviceAddress, "192.168.0.64");
        EXPECT_EQ(FakeCloud::script().extRequests[0].devicePort, 80);
        EXPECT_EQ(FakeCloud::script().extKeys[0], "app-key");
        FakeCloud::script().extAnswer = 4001;
    }
    // A failed relay request: the login to the empty relay fails in the backend.
    VSDK_LoginExtInfo failing = ext;
    failing.loginId = 55;
    EXPECT_FALSE(VSDK_loginExt(&failing, &r));
    EXPECT_EQ(r.code, 18);
    EXPECT_EQ(failing.loginId, 0u);
    EXPECT_EQ(TestDevices::attempts().back(), "7@:0");
    // Type 0 is not detected here.
    failing.sdkType = 0;
    EXPECT_FALSE(VSDK_loginExt(&failing, &r));
    EXPECT_EQ(r.code, 2);
    // No numeric form of the hardware id.
    failing.hardwareId = "zz";
    EXPECT_FALSE(VSDK_loginExt(&failing, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_loginExt(nullptr, &r));
    EXPECT_EQ(r.code, 5);
}

TEST_F(SessionTest, ProbeDevice) {
    VSDK_GeneralDeviceInfo info;
    info.deviceModel = "as set";
    EXPECT_FALSE(VSDK_probeDevice("00:11:22:33:44:55", &info)); // the fake answers 1
    EXPECT_EQ(info.deviceModel, "as set");
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        FakeCloud::script().probeAnswer = 0;
        FakeCloud::script().probeInfo.deviceModel = "M1";
        FakeCloud::script().probeInfo.udid = 7;
    }
    EXPECT_TRUE(VSDK_probeDevice("00:11:22:33:44:55", &info));
    EXPECT_EQ(info.deviceModel, "M1");
    EXPECT_FALSE(VSDK_probeDevice("x", nullptr));
    VSDK_cleanup(nullptr);
    EXPECT_FALSE(VSDK_probeDevice("00:11:22:33:44:55", &info)); // no cloud client
}

TEST_F(SessionTest, DefaultPorts) {
    const struct {
        int type, port;
    } cases[] = {{1, 34567}, {4, 36123}, {6, 8000},  {7, 9988},
                 {14, 9988}, {5, 34567}, {0, 34567}, {-1, 34567}};
    for (const auto &c : cases)
        EXPECT_EQ(VSDK_getDefaultPortByUDID(c.type), c.port) << c.type;
}

TEST_F(SessionTest, LastLoginInfo) {
    const VSDK_LoginId id = loginAs(7);
    VSDK_LoginInfo out;
    EXPECT_TRUE(VSDK_GetLastLoginInfo(id, &out));
    EXPECT_EQ(out.connectStr, "10.0.0.1:34567");
    EXPECT_EQ(out.userName, "admin");
    EXPECT_FALSE(VSDK_GetLastLoginInfo(id + 100, &out));
    EXPECT_FALSE(VSDK_GetLastLoginInfo(id, nullptr));
    TestDevices::backendOf(id)->script("GetLastLoginInfo", {false, {}});
    EXPECT_FALSE(VSDK_GetLastLoginInfo(id, &out));
}

TEST_F(SessionTest, CleanupDestroysEverySession) {
    loginAs(1);
    loginAs(4);
    loginAs(7);
    EXPECT_EQ(TestDevices::liveBackends(), 3);
    EXPECT_TRUE(VSDK_cleanup(nullptr));
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), 0u);
}

TEST_F(SessionTest, NativeHandleLookups) {
    const VSDK_LoginId q = loginAs(4);
    const VSDK_LoginId z = loginAs(6);
    const VSDK_LoginId v = loginAs(14);
    TestDevices::backendOf(q)->setNativeHandle(55);
    TestDevices::backendOf(z)->setNativeHandle(55);
    TestDevices::backendOf(v)->setNativeHandle(77);
    SdkIntegrator &in = SdkIntegrator::instance();
    EXPECT_EQ(in.findQnsdkLoginId(55), q);
    EXPECT_EQ(in.findZlvuzeviLoginId(55), z);
    EXPECT_EQ(in.findZvsdkLoginId(77), v);
    EXPECT_EQ(in.findQnsdkLoginId(77), 0u);
    EXPECT_EQ(in.findZlvuzeviLoginId(1), 0u);
}

// What each family's backends are handed: the timeouts as the client set them and the
// lookups of their own family's native handles.
TEST_F(SessionTest, FamilyServicesAnswerFromTheIntegrator) {
    struct Case {
        vsdk::SdkFamily family;
        VSDK_LoginId own;
    };
    const Case cases[] = {{vsdk::SdkFamily::Optrinet, loginAs(4)},
                          {vsdk::SdkFamily::Zlvuzevi, loginAs(6)},
                          {vsdk::SdkFamily::Morvik, loginAs(1)},
                          {vsdk::SdkFamily::Zv, loginAs(14)}};
    for (const Case &c : cases)
        TestDevices::backendOf(c.own)->setNativeHandle(55);
    // Public indices 0 to 3: the configuration reply, the login, the ZV login, the pause.
    for (int index = 0; index < 4; ++index)
        ASSERT_TRUE(VSDK_setTimeout(index, 1100 + 100 * index, nullptr));
    for (const Case &c : cases) {
        vsdk::BackendServices &services = SdkIntegrator::instance().backendServices(c.family);
        EXPECT_EQ(services.loginIdOf(55), c.own) << static_cast<int>(c.family);
        EXPECT_EQ(services.loginIdOf(56), 0u);
        EXPECT_EQ(services.timeoutMs(vsdk::BackendTimeout::ConfigReply), 1100);
        EXPECT_EQ(services.timeoutMs(vsdk::BackendTimeout::Login), 1200);
        EXPECT_EQ(services.timeoutMs(vsdk::BackendTimeout::ZvLogin), 1300);
        EXPECT_EQ(services.timeoutMs(vsdk::BackendTimeout::FailedLoginPause), 1400);
    }
}

// The relay a hardware-id terminal's person database is reached through: a fresh cloud
// client asked with the cloud-access timeout; an answer with a code writes nothing.
TEST_F(SessionTest, FamilyServicesRelayThroughTheCloud) {
    SdkIntegrator::timeouts()[SdkIntegrator::CloudAccessTimeout] = 1234;
    vsdk::BackendServices &services = SdkIntegrator::instance().backendServices(vsdk::SdkFamily::Optrinet);
    std::string host;
    int32_t port = 0;
    ASSERT_TRUE(services.cloudRelay(73588229205u, 8011, host, port));
    EXPECT_EQ(host, "relay.example");
    EXPECT_EQ(port, 47000);
    expectOneAccessRequest(1, 8011, 73588229205u, 1234);
    {
        std::lock_guard<std::mutex> l(FakeCloud::script().lock);
        FakeCloud::script().accessAnswer = 3; // offline
    }
    host = "kept";
    port = 7;
    EXPECT_FALSE(services.cloudRelay(73588229205u, 8011, host, port));
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(port, 7);
}

// A device that takes the login and never answers holds up that login only: logins of
// other devices at the same time, calls and logouts of other sessions go on, and each
// login is filed once, under an id of its own.
TEST_F(SessionTest, ASilentDeviceHoldsUpOnlyItsOwnLogin) {
    const VSDK_LoginId other = loginAs(7, "10.0.0.2:9988");
    TestDevices::scriptLogin("10.0.0.9:9988", 7, VSDK_Result{});
    TestDevices::holdLogins("10.0.0.9:9988");
    const auto logIn = [](const std::string &connectStr) {
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = connectStr;
        VSDK_Result r;
        return VSDK_login(&info, &r) ? info.loginId : VSDK_LoginId{0};
    };
    VSDK_LoginId silentId = 0;
    std::thread silent([&] { silentId = logIn("10.0.0.9:9988"); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TestDevices::heldLogins() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(TestDevices::heldLogins(), 1);

    constexpr int devices = 8;
    std::vector<VSDK_LoginId> ids(devices, 0);
    auto beside = std::async(std::launch::async, [&] {
        std::vector<std::thread> logins;
        for (int i = 0; i < devices; ++i) {
            const std::string address = "10.0.1." + std::to_string(i) + ":9988";
            TestDevices::scriptLogin(address, 7, VSDK_Result{});
            logins.emplace_back([&, i, address] { ids[size_t(i)] = logIn(address); });
        }
        for (auto &t : logins)
            t.join();
        DeviceInfo info;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_getDeviceInfo(other, &info, &r)) << r.code;
        EXPECT_TRUE(VSDK_logout(other, &r)) << r.code;
    });
    const bool done = beside.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the other devices waited for the silent one";
    EXPECT_EQ(TestDevices::heldLogins(), 1) << "the silent login still waits";
    TestDevices::releaseLogins();
    beside.get();
    silent.join();

    std::set<VSDK_LoginId> distinct(ids.begin(), ids.end());
    distinct.insert(silentId);
    EXPECT_EQ(distinct.size(), size_t(devices + 1));
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(SdkIntegrator::instance().sessionCount(), size_t(devices + 1));
    EXPECT_TRUE(VSDK_cleanup(nullptr));
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

// The lookups run on library threads while a logout or login may hold the
// integrator's lock: they must not wait for it.
TEST_F(SessionTest, NativeLookupDoesNotWaitForTheApiLock) {
    const VSDK_LoginId q = loginAs(4);
    TestDevices::backendOf(q)->setNativeHandle(99);
    TestDevices::scriptLogin("slow", 7, VSDK_Result{}, 600);
    std::thread slowLogin([] {
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "slow";
        VSDK_login(&info, nullptr);
    });
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the slow login holds the lock now
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SdkIntegrator::instance().findQnsdkLoginId(99), q);
    VSDK_SystemTimeInfo t;
    EXPECT_TRUE(VSDK_GetSystemtimeAndTimezone(q, &t)); // nor does the PC's time
    const auto took = std::chrono::steady_clock::now() - start;
    slowLogin.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300);
}

} // namespace
