// The wizard's reboot wait and network popup over the real LAN search: the Python fake
// device in a network namespace of the test's own vanishes while the device restarts and
// comes back at a new address, or answers the network-configuration command; the logins
// go to the scripted backend.
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "lab.h"
#include "platform/icmp_ping.h"
#include "smartwizard_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/tests/session_fixture.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <thread>

namespace {

using searchtest::FakeDevice;
using searchtest::NetnsLab;
using vsdk_test::TestDevices;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

constexpr const char *kMac = "aa:00:00:00:00:31";

class WizardRebootLan : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        std::string why;
        lab = NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient());
        // Pool threads keep the namespace they were made in: the jobs of this test get new ones.
        QThreadPool::globalInstance()->waitForDone();
        cloudOn(); // the scan by MAC is one of the cloud-assisted functions
        VSDK_setTimeout(6, 400, nullptr);
        Utils::setWizardRebootSleepMs(20);
        Utils::setWizardRebootLimitMs(8000);
        wizard = std::make_unique<wizard_test::Wizard>();
        SmartWizardController *target = wizard->controller.get();
        std::thread([&] {
            SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, target);
        }).join();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        wizard.reset();
        Utils::setWizardRebootSleepMs(0);
        Utils::setWizardRebootLimitMs(0);
        VSDK_setTimeout(6, SdkIntegrator::timeoutDefault(SdkIntegrator::MacScanTimeout), nullptr);
        fake.stop();
        lab.reset();
        SessionTest::TearDown();
    }
    void startFake(const std::string &ip, const std::string &extra = "") {
        std::string why;
        const std::string json =
            "[{\"mac\": \"" + std::string(kMac) + "\", \"ip\": \"" + ip + "\"" + extra + "}]";
        ASSERT_TRUE(fake.start(lab->deviceNs(), json, {"--lifetime", "40"}, &why)) << why;
    }
    SmartWizardDeviceModelItem row(const char *ip) {
        SmartWizardDeviceModelItem item = wizard_test::row(kMac, ip, 2, QStringLiteral("before-reset"));
        item.netmask = QStringLiteral("255.255.255.0");
        item.gateway = QStringLiteral("192.168.1.1");
        item.dns1 = QStringLiteral("8.8.8.8");
        item.dns2 = QStringLiteral("8.8.4.4");
        return item;
    }
    SmartWizardDeviceModel &model() { return *wizard->model; }
    bool ended(int timeoutMs) {
        return spinUntil([&] { return !model().item(0).inProgress; }, timeoutMs);
    }

    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
    std::unique_ptr<wizard_test::Wizard> wizard;
};

TEST_F(WizardRebootLan, ResetDeviceReturnsAtANewAddressWithTheSecondFactoryPair) {
    startFake("10.201.1.21");
    model().appendItem(row("10.201.1.21"));
    TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{});
    TestDevices::scriptLogin("10.201.1.77:34567", 7, VSDK_Result{17, 0, 0});
    TestDevices::scriptLoginFor("10.201.1.77:34567", 7, "admin", "qorvu", VSDK_Result{});
    // Gone while it restarts: the first pass finds nothing.
    fake.stop();
    wizard_test::LogCapture log;
    wizard->controller->resetDevice();
    ASSERT_TRUE(spinUntil([&] { return model().item(0).status == Model::REBOOTING; }, 3000));
    ASSERT_TRUE(spinUntil([&] { return log.text().contains(QLatin1String("device not found")); }, 10000))
        << log.text().toStdString();
    startFake("10.201.1.77");
    ASSERT_TRUE(ended(10000)) << model().item(0).status;
    const SmartWizardDeviceModelItem back = model().item(0);
    EXPECT_EQ(back.status, Model::NO_ERRORS);
    EXPECT_EQ(back.ip, QStringLiteral("10.201.1.77"));
    EXPECT_EQ(back.gateway, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(back.login, QStringLiteral("admin"));
    EXPECT_EQ(back.password, QStringLiteral("qorvu"));
    const std::vector<std::string> tried = TestDevices::credentialsTried();
    ASSERT_GE(tried.size(), 3u);
    // The typed name is empty: the factory pairs come first, the refused one before the good one.
    EXPECT_EQ(std::vector<std::string>(tried.end() - 2, tried.end()),
              (std::vector<std::string>{"admin/", "admin/qorvu"}));
}

// The reset's own login succeeds; the device's answers change only once a pass of the
// wait has found nothing (the device is gone while it restarts): changed on REBOOTING
// alone, a busy machine's first pass could still log in with the old answer.
TEST_F(WizardRebootLan, ADeviceThatRefusesEveryPairEndsWrongLoginAtTheLimit) {
    Utils::setWizardRebootLimitMs(3000);
    startFake("10.201.1.21");
    model().appendItem(row("10.201.1.21"));
    TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{});
    fake.stop();
    wizard_test::LogCapture log;
    wizard->controller->resetDevice();
    ASSERT_TRUE(spinUntil([&] { return log.text().contains(QLatin1String("device not found")); }, 10000))
        << log.text().toStdString();
    TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{17, 0, 0});
    startFake("10.201.1.21");
    ASSERT_TRUE(ended(8000));
    EXPECT_EQ(model().item(0).status, Model::WRONG_LOGIN_OR_PASSWORD);
    EXPECT_EQ(model().item(0).password, QStringLiteral("before-reset")); // its own pair, tried last
}

TEST_F(WizardRebootLan, ALoginThatFailsOtherwiseKeepsTheWaitGoingUntilTheLimit) {
    Utils::setWizardRebootLimitMs(3000);
    startFake("10.201.1.21");
    model().appendItem(row("10.201.1.21"));
    TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{});
    fake.stop();
    wizard_test::LogCapture log;
    wizard->controller->resetDevice();
    ASSERT_TRUE(spinUntil([&] { return log.text().contains(QLatin1String("device not found")); }, 10000))
        << log.text().toStdString();
    TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{18, 0, 0}); // answers the scan, not a login
    const size_t before = TestDevices::attempts().size();
    startFake("10.201.1.21");
    ASSERT_TRUE(ended(8000));
    EXPECT_EQ(model().item(0).status, Model::CONNECTION_TIMEOUT);
    EXPECT_GE(TestDevices::attempts().size(), before + 2); // looked at again on later passes
}

TEST_F(WizardRebootLan, PopupSendsTheNewSettingsThenChecksTheDevice) {
    struct Case {
        const char *extra;
        int shownFirst;
    };
    for (const Case &c : {Case{"", -1}, Case{", \"error_code\": 1", Model::WRONG_LOGIN_OR_PASSWORD}}) {
        SCOPED_TRACE(c.extra);
        fake.stop();
        startFake("10.201.1.21", c.extra);
        model().clear();
        SmartWizardDeviceModelItem item = row("10.201.1.21");
        item.status = Model::NO_ERRORS;
        model().appendItem(item);
        TestDevices::scriptLogin("10.201.1.40:34567", 7, VSDK_Result{});
        TestDevices::scriptLogin("10.201.1.21:34567", 7, VSDK_Result{18, 0, 0});
        std::vector<int> seen;
        QObject::connect(&model(), &QAbstractItemModel::dataChanged,
                         [&] { seen.push_back(model().item(0).status); });
        wizard->controller->setNetworkConfig(
            0, {QStringLiteral("10.201.1.40"), QStringLiteral("255.255.255.0"), QStringLiteral("10.201.1.1"),
                QStringLiteral("10.201.1.53"), QStringLiteral("8.8.4.4"), QStringLiteral("admin"),
                QStringLiteral("popup-pw")});
        // A refusal is shown (not in progress) before the check's own outcome replaces it.
        ASSERT_TRUE(spinUntil(
            [&] {
                return !seen.empty() && !model().item(0).inProgress &&
                       (c.shownFirst < 0 || model().item(0).status != c.shownFirst);
            },
            8000));
        QObject::disconnect(&model(), &QAbstractItemModel::dataChanged, nullptr, nullptr);
        bool sent = false;
        for (const auto &datagram : fake.received())
            if (std::string(datagram.begin(), datagram.end()).find("10.201.1.40") != std::string::npos)
                sent = true;
        EXPECT_TRUE(sent);
        if (c.shownFirst < 0) {
            // Accepted: the check logs in at the new address.
            EXPECT_EQ(model().item(0).status, Model::NO_ERRORS);
            EXPECT_EQ(model().item(0).ip, QStringLiteral("10.201.1.40"));
            EXPECT_EQ(model().item(0).password, QStringLiteral("popup-pw"));
        } else {
            // Refused: shown until the check, at the old address, gives its own outcome.
            EXPECT_NE(std::find(seen.begin(), seen.end(), c.shownFirst), seen.end());
            EXPECT_EQ(model().item(0).status, Model::CONNECTION_TIMEOUT);
            EXPECT_EQ(model().item(0).ip, QStringLiteral("10.201.1.21"));
        }
    }
}

// The client's own address and the device's answer; the next one is free. An address
// that cannot be probed at all is never handed out.
TEST_F(WizardRebootLan, FreeAddressSearchSkipsAnsweringAndUnprobedAddresses) {
    // The namespace's link may still be coming up on a busy machine.
    const uint8_t echo[8] = {};
    for (int i = 0; i < 25; ++i)
        if (platform::icmpEcho("10.201.1.2", echo, sizeof echo, 200).outcome == platform::EchoOutcome::Reply)
            break;
    QMap<QString, bool> used;
    EXPECT_EQ(Utils::findFreeIpInRange(QStringLiteral("10.201.1.1"), QStringLiteral("255.255.255.0"),
                                       QStringLiteral("10.201.1.1"), QStringLiteral("10.201.1.9"), used),
              QStringLiteral("10.201.1.3"));
    EXPECT_EQ(used.size(), 3);
    if (platform::icmpEchoSocket("10.201.1.4", echo, sizeof echo, 200).outcome !=
        platform::EchoOutcome::Unknown)
        return; // the socket works here: the ping program is never needed
    platform::setPingProgram("/nonexistent/ping");
    EXPECT_EQ(Utils::findFreeIpInRange(QStringLiteral("10.201.1.1"), QStringLiteral("255.255.255.0"),
                                       QStringLiteral("10.201.1.4"), QStringLiteral("10.201.1.5"), used),
              QString());
    platform::setPingProgram("ping");
}

} // namespace
