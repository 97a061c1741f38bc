// The wizard's search from end to end: the real VSDK layer and LAN search library
// against the Python fake device in network namespaces the test creates; the logins
// of the found devices go to the scripted backend, the cloud probe to the fake cloud.
#include "Cloud/RestApiCloud.h"
#include "cloud_test_support.h"
#include "lab.h"
#include "smartwizard_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/tests/session_fixture.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

using searchtest::FakeDevice;
using searchtest::NetnsLab;
using vsdk_test::TestDevices;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

// SetUp enters the client namespace before the wizard exists, startFake puts devices on the other
// side, and searchAndWait drives the controller until no search or login is running. Logins are
// answered from scripts keyed by address, port and family number, so each must be scripted before
// its search starts.
class WizardLan : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        std::string why;
        lab = NetnsLab::create(1, &why);
        // Skipping returns from SetUp here, so the wizard is not made, yet gtest still calls
        // TearDown.
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient()); // the scan thread starts in the client namespace
        SdkIntegrator::instance();
        // Number 4 is the LAN scan timeout. It belongs to the library and outlives the fixture, so
        // TearDown restores the default.
        VSDK_setTimeout(4, 1000, nullptr);
        wizard = std::make_unique<wizard_test::Wizard>();
    }
    void TearDown() override {
        // The scan stops before the controller it reports to is destroyed, and the fake device
        // before its namespace. After a skipped SetUp both pointers are null and their resets do
        // nothing.
        VSDK_search_stopScan(nullptr);
        wizard.reset();
        VSDK_setTimeout(4, SdkIntegrator::timeoutDefault(SdkIntegrator::LanScanTimeout), nullptr);
        fake.stop();
        lab.reset();
        SessionTest::TearDown();
    }
    void startFake(const std::string &devicesJson) {
        std::string why;
        ASSERT_TRUE(fake.start(lab->deviceNs(), devicesJson, {"--lifetime", "40"}, &why)) << why;
    }
    // Runs one search and waits until it and every login have ended.
    void searchAndWait(const QString &login, const QString &password) {
        // The spy is connected before search() so that the first change of state is counted.
        QSignalSpy searching(wizard->controller.get(), &SmartWizardController::searchingChanged);
        wizard->controller->search(login, password);
        // Started and finished, then every login ended.
        ASSERT_TRUE(spinUntil(
            [&] {
                // Two signals are demanded because isSearching() alone is also false before the
                // search has begun; isPending() then covers logins that outlast the scan.
                return searching.size() >= 2 && !wizard->controller->isSearching() &&
                       !wizard->controller->isPending();
            },
            15000));
    }

    std::unique_ptr<NetnsLab> lab;
    FakeDevice fake;
    std::unique_ptr<wizard_test::Wizard> wizard;
};

// Five announcements give four rows: the last two differ only in the letter case of the MAC
// address and share one row. The second device names family 4 and port 8000 in its fields; the
// others are logged in to as family 7 on port 34567.
TEST_F(WizardLan, FoundDevicesEndWithTheOutcomeOfTheirLogins) {
    startFake(R"([
      {"mac": "aa:00:00:00:00:01", "ip": "10.201.1.11"},
      {"mac": "aa:00:00:00:00:02", "ip": "10.201.1.12",
       "fields": {"UDID": 4, "SUPPORTED_SDK": [{"UDID": 4, "DATA": {"PORT": 8000}}],
                  "DEVICE_CONFIG": {"DEVICE_TYPE": 1, "DEVICE_MODEL": "NVR-8", "FIRMWARE_BOARD": "B1",
                                    "FIRMWARE_MODULES": "M2", "FIRMWARE_STAMP": "S3", "FIRMWARE_DATE": "2024-05-17"}}},
      {"mac": "aa:00:00:00:00:03", "ip": "10.201.1.13"},
      {"mac": "aa:00:00:00:00:0d", "ip": "10.201.1.14"},
      {"mac": "AA:00:00:00:00:0D", "ip": "10.201.1.14"}
    ])");
    TestDevices::scriptLogin("10.201.1.11:34567", 7, VSDK_Result{});
    // The general script refuses this device with code 17 and the next line accepts a single pair,
    // so the row can end well only if another pair is tried after the typed one.
    TestDevices::scriptLogin("10.201.1.12:8000", 4, VSDK_Result{17, 0, 0});
    TestDevices::scriptLoginFor("10.201.1.12:8000", 4, "admin", "qorvu", VSDK_Result{});
    TestDevices::scriptLogin("10.201.1.13:34567", 7, VSDK_Result{17, 0, 0});
    // This answer is delayed by 300 and ends as status 2, a connection timeout, while code 17 for
    // every pair ends as 101.
    TestDevices::scriptLogin("10.201.1.14:34567", 7, VSDK_Result{18, 110, 0}, 300);
    QSignalSpy searching(wizard->controller.get(), &SmartWizardController::searchingChanged);

    searchAndWait(QStringLiteral("installer"), QStringLiteral("Typed-7"));
    EXPECT_EQ(wizard_test::statuses(*wizard->model),
              (QStringList{"aa:00:00:00:00:01=0", "aa:00:00:00:00:02=0", "aa:00:00:00:00:03=101",
                           "aa:00:00:00:00:0d=2"}));
    EXPECT_GE(searching.size(), 2); // started, finished
    const SmartWizardDeviceModel &model = *wizard->model;
    for (int r = 0; r < model.rowCount(); ++r) {
        const SmartWizardDeviceModelItem row = model.item(r);
        SCOPED_TRACE(row.mac.toStdString());
        EXPECT_EQ(row.udid, row.port == 8000 ? 4 : 7);
        EXPECT_EQ(row.gateway, QStringLiteral("192.168.1.1"));
        EXPECT_EQ(row.netmask, QStringLiteral("255.255.255.0"));
        EXPECT_FALSE(row.inProgress);
        if (row.mac == QLatin1String("aa:00:00:00:00:01")) {
            EXPECT_EQ(row.login, QStringLiteral("installer")); // the typed pair worked
            EXPECT_EQ(row.deviceType, 2);
            EXPECT_EQ(row.port, 34567);
        } else if (row.mac == QLatin1String("aa:00:00:00:00:02")) {
            EXPECT_EQ(row.password, QStringLiteral("qorvu"));
            EXPECT_EQ(row.deviceType, 1);
            EXPECT_EQ(row.port, 8000);
        }
    }
    // Three pairs for the refusing device, one for the silent one (found twice).
    const std::vector<std::string> attempts = TestDevices::attempts();
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "7@10.201.1.13:34567"), 3);
    // The bound allows one login for each of the two announcements; a third would mean that more
    // pairs were tried after a timeout.
    EXPECT_LE(std::count(attempts.begin(), attempts.end(), "7@10.201.1.14:34567"), 2);

    // A new search starts from an empty list.
    TestDevices::reset();
    fake.stop();
    startFake(R"([{"mac": "aa:00:00:00:00:06", "silent": true}])");
    searchAndWait(QString(), QString());
    EXPECT_EQ(wizard->model->rowCount(), 0);
    EXPECT_FALSE(wizard->controller->isSearching());
    EXPECT_FALSE(wizard->controller->isPending());
    EXPECT_TRUE(TestDevices::attempts().empty());
}

// A login of the previous search that ends after the next search began is not shown in it.
TEST_F(WizardLan, ALoginOfTheEarlierSearchNeverLandsInTheNextOne) {
    startFake(R"([{"mac": "aa:00:00:00:00:07", "ip": "10.201.1.17"}])");
    TestDevices::scriptLogin("10.201.1.17:34567", 7, VSDK_Result{}, 1500);
    wizard->controller->search(QString(), QString());
    // The row appears before its login, delayed by 1500, has ended, so the next search starts with
    // that login still running.
    ASSERT_TRUE(spinUntil([&] { return wizard->model->rowCount() == 1; }, 10000)); // its login runs
    fake.stop();
    startFake(R"([{"mac": "aa:00:00:00:00:08", "silent": true}])");
    searchAndWait(QString(), QString());
    // The second search can finish first, so the row count means something only after the pool is
    // idle and the events the late login left for this thread have been delivered.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)); // the late login has ended
    QCoreApplication::processEvents();
    EXPECT_EQ(wizard->model->rowCount(), 0)
        << wizard_test::statuses(*wizard->model).join(QLatin1Char(' ')).toStdString();
}

// The cloud probe of a logged-in device by its MAC address, answered by the fake cloud.
class WizardProbe : public FakeCloudTest {
protected:
    void SetUp() override {
        FakeCloudTest::SetUp();
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        // The scripted backend goes in while the library is down, so that VSDK_init starts with
        // it.
        TestDevices::install();
        TestDevices::reset();
        Cloud::installRestClient();
        ASSERT_TRUE(VSDK_init(nullptr));
        SdkIntegrator::instance().setCloudAccessCode("test-code");
        ASSERT_TRUE(VSDK_InitCloud("test-code"));
    }
    void TearDown() override {
        VSDK_cleanup(nullptr);
        VSDK_InitCloud(nullptr);
        ApiCloud::setFactory({});
        TestDevices::uninstall();
        FakeCloudTest::TearDown();
    }
    QString check() {
        SmartWizardDeviceModelItem item;
        item.mac = QStringLiteral("00:11:22:33:44:55");
        item.ip = QStringLiteral("127.0.0.1");
        item.port = 34567;
        item.udid = 7;
        item.login = QStringLiteral("admin");
        TestDevices::scriptLogin("127.0.0.1:34567", 7, VSDK_Result{});
        // This text tells a callback that never came from one with an empty identity. The callback
        // writes to a local variable, so it has to run before checkConnection returns.
        QString id = QStringLiteral("<no answer>");
        SmartWizardController::checkConnection(item, [&](SmartWizardDeviceModelItem r, VSDK_Error code) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(r.status, Model::NO_ERRORS);
            id = r.firmwareId;
        });
        return id;
    }
};

TEST_F(WizardProbe, FirmwareIdentityFromProtocolTwoOnly) {
    // The 14 comes from the cloud's answer, not from the item, whose udid is 7.
    EXPECT_EQ(check(), QStringLiteral("U.14.B.B1.C.zvcloud.S.S1.D.20210304"));
    // The MAC address is sent as one decimal number: 00:11:22:33:44:55 is 0x001122334455, which is
    // 73588229205.
    EXPECT_EQ(last("/access/probeDevice")["raw_query"], "device_hwid=73588229205");

    // A complete answer with cloud_protocol 1 still gives no identity, and the second request
    // counted below shows that the empty string does not come from a skipped probe.
    control({{"replies",
              {{"/access/probeDevice",
                {{"status", 200},
                 {"body", nlohmann::json{{"error_code", 0},
                                         {"device_type", "2"},
                                         {"device_udid", 14},
                                         {"device_model", "M"},
                                         {"firmware_date", "2022-01-02"},
                                         {"firmware_board", "B"},
                                         {"firmware_stamp", "S"},
                                         {"cloud_protocol", 1},
                                         {"cloud_module_name", "n"},
                                         {"cloud_module_is_latest", false}}
                              .dump()}}}}}});
    EXPECT_EQ(check(), QString());
    EXPECT_EQ(count("/access/probeDevice"), 2u);
}

} // namespace
