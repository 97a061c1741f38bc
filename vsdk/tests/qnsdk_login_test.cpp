// The Optrinet-family backend's login and logout through the real OptrinetAPI against
// the family's Python fake device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OptrinetAPI.h"
#include "core/util/settings.h"
#include "family_services.h"
#include "py_peer.h"
#include "vsdk/qnsdk/QnsdkInterface.h"

namespace {

using optrinettest::Hex;
using optrinettest::PyPeer;

// The members are built before SetUp runs, so the fake device is already started and SetUp only
// checks it before configuring it. SetUp then initialises the SDK library, and each case logs in
// through `backend` with an Info() record aimed at the device's port.
class QnsdkLogin : public ::testing::Test {
protected:
    void SetUp() override {
        VSDK_Result r{};
        ASSERT_TRUE(QnsdkInterface::initSdk(&r));
        ASSERT_TRUE(device.ok());
        // The device needs the scrambler key and the expected password before the first login; the
        // password travels to it as hex.
        device.Ok(std::string("key ") + kOptrinetScramblerKey);
        device.Ok("password " + Hex("pw"));
    }
    void TearDown() override {
        // The backend has to go before the SDK is released. Left to the destructor, this member
        // would outlive TearDown and so the releaseSdk call.
        backend.reset();
        VSDK_Result r{};
        EXPECT_TRUE(QnsdkInterface::releaseSdk(&r));
    }
    VSDK_LoginInfoInternalPtr Info(const std::string &user, const std::string &password, int port) {
        auto info = std::make_shared<VSDK_LoginInfoInternal>();
        info->host = "127.0.0.1";
        info->port = port;
        info->userName = user;
        info->password = password;
        return info;
    }

    // Declared before `backend`, so the device is started first and destroyed last.
    PyPeer device{{}, "optrinet_device.py"};
    std::unique_ptr<QnsdkInterface> backend =
        std::make_unique<QnsdkInterface>(vsdk_test::familyServices(vsdk::SdkFamily::Optrinet));
};

TEST_F(QnsdkLogin, LogsInHoldsTheFaceMonitorAndLogsOut) {
    VSDK_Result r{};
    ASSERT_TRUE(backend->login(Info("admin", "pw", device.port()), &r)) << r.code << " " << r.subcode;
    EXPECT_EQ(r.code, VSDK_SUCCESS);
    // Kept in a local because the backend's own handle reads zero after logout, and the last
    // checks still ask about the old value.
    const int64_t handle = backend->loginHandleForTest();
    EXPECT_NE(handle, 0);
    EXPECT_NE(backend->faceMonitorForTest(), 0);
    EXPECT_TRUE(backend->hasSdkLoginId(static_cast<uint64_t>(handle)));
    // One past the real handle shows that the id is compared by value, not merely that some login
    // is held.
    EXPECT_FALSE(backend->hasSdkLoginId(static_cast<uint64_t>(handle) + 1));
    DeviceInfo info;
    ASSERT_TRUE(backend->getDeviceInfo(&info, &r));
    EXPECT_EQ(info.versionText.rfind("U.4.B.", 0), 0u) << info.versionText;

    ASSERT_TRUE(backend->logout(&r));
    EXPECT_EQ(r.code, VSDK_SUCCESS);
    EXPECT_EQ(backend->loginHandleForTest(), 0);
    EXPECT_EQ(backend->faceMonitorForTest(), 0);
    EXPECT_FALSE(backend->hasSdkLoginId(static_cast<uint64_t>(handle)));
    EXPECT_TRUE(backend->logout(&r)); // nothing held: nothing to do
}

// Port 0 is the family's own port, and the login keeps the port it used.
TEST_F(QnsdkLogin, PortZeroIsTheFamilysPort) {
    // The family's port is fixed, so this case runs a second device on its own loopback address,
    // and a failed start is reported as a taken port.
    PyPeer own{{"--host", "127.0.0.191", "--port", "36123"}, "optrinet_device.py"};
    ASSERT_TRUE(own.ok()) << "127.0.0.191:36123 is taken";
    own.Ok(std::string("key ") + kOptrinetScramblerKey);
    own.Ok("password " + Hex("pw"));
    auto info = Info("admin", "pw", 0);
    info->host = "127.0.0.191";
    VSDK_Result r{};
    ASSERT_TRUE(backend->login(info, &r)) << r.code << " " << r.subcode;
    // The login writes the port back through the shared record, replacing the 0 it was given.
    EXPECT_EQ(info->port, 36123);
    const auto logins = own.Ok("logins"); // count, problems, user
    ASSERT_EQ(logins.size(), 3u);
    EXPECT_EQ(logins[0], "1");
    EXPECT_EQ(logins[1], "-");
    EXPECT_TRUE(backend->logout(&r));
}

// One backend goes through all rows, so each refusal must leave no handle behind for the next
// attempt. The device's answer picks both numbers: 203 gives the credentials code with subcode
// -11301, while 202 gives the general login code with -11306.
TEST_F(QnsdkLogin, RefusalsEndInTheirCodes) {
    struct Case {
        std::string user, password;
        int ret; // the device's answer to the login
        int32_t code, subcode;
    } cases[] = {
        {"admin", "pw", 203, VSDK_ERR_LOGIN_CREDENTIALS, -11301},
        {"admin", "pw", 205, VSDK_ERR_LOGIN_CREDENTIALS, -11302},
        {"admin", "pw", 202, VSDK_ERR_LOGIN, -11306},
        // No room for the terminator: refused before the device is asked, never cut.
        {std::string(32, 'u'), "pw", 100, VSDK_ERR_PASSWORD, 0},
        {"admin", std::string(40, 'p'), 100, VSDK_ERR_PASSWORD, 0},
    };
    for (const Case &c : cases) {
        // Set again for every row, since the programmed answer belongs to the device and not to
        // the connection.
        device.Ok("ret " + std::to_string(c.ret));
        VSDK_Result r{};
        EXPECT_FALSE(backend->login(Info(c.user, c.password, device.port()), &r)) << c.ret;
        EXPECT_EQ(r.code, c.code) << c.ret;
        EXPECT_EQ(r.subcode, c.subcode) << c.ret;
        EXPECT_EQ(backend->loginHandleForTest(), 0);
    }
}

} // namespace
