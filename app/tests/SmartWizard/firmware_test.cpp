// The wizard's firmware stage: the newest-firmware answer from the fake firmware server
// (fake_cloud.py), bundles written by make_bundle.py and served by python3's http.server,
// a stalled transfer, and the upgrade the scripted backend plays through the callback.
#include "Cloud/RestApiCloud.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "bundle_support.h"
#include "cloud_test_support.h"
#include "lab.h"
#include "platform/tests/small_disk.h"
#include "smartwizard_support.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/tests/session_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <thread>

namespace {

using vsdk_test::TestDevices;
using wizard_test::LogCapture;
using wizard_test::spinUntil;
using Model = SmartWizardDeviceModel;

constexpr const char *kBundle = "N1.A2.B3.20240701000000V1.2.3.bin";

class WizardFirmware : public FakeCloudTest {
protected:
    void SetUp() override {
        FakeCloudTest::SetUp();
        // A cache of this test's own: tests of other processes may run beside it.
        ASSERT_TRUE(dataHome.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        TestDevices::install();
        TestDevices::reset();
        Cloud::installRestClient();
        ASSERT_TRUE(VSDK_init(nullptr));
        Utils::setWizardRebootSleepMs(20);
        Utils::setWizardRebootLimitMs(300);
        VSDK_setTimeout(6, 100, nullptr);
        // The bundle server: a directory of bundles, one log line per request.
        ASSERT_TRUE(files.isValid());
        if (!qEnvironmentVariableIsSet("VSDK_TEST_DIR"))
            qputenv("VSDK_TEST_DIR", QByteArray(VELMORAN_APP_TEST_DIR "/../../vsdk/tests"));
        const nlohmann::json ordered = nlohmann::json::array({{{"ORDER", 1}, {"FILENAME", "first.bin"}}});
        bundletest::makeBundle(
            files.filePath(QLatin1String(kBundle)).toStdString(),
            nlohmann::json::array(
                {nlohmann::json::array({"first.bin", "1"}),
                 nlohmann::json::array({"Upgrade.json", bundletest::config(ordered).dump()})}));
        QFile bundle(files.filePath(QLatin1String(kBundle)));
        ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
        md5 = QCryptographicHash::hash(bundle.readAll(), QCryptographicHash::Md5).toHex().toStdString();
        bundles.setProcessChannelMode(QProcess::MergedChannels);
        bundles.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                      {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", files.path()});
        ASSERT_TRUE(bundles.waitForStarted(5000));
        ASSERT_TRUE(spinUntil([&] { return bundleLog.contains("port "); }, 10000)) << bundleLog.toStdString();
        const int at = bundleLog.indexOf("port ") + 5;
        bundlePort = bundleLog.mid(at, bundleLog.indexOf(' ', at) - at).toInt();
        ASSERT_GT(bundlePort, 0);
        wizard = std::make_unique<wizard_test::Wizard>();
        SmartWizardController *target = wizard->controller.get();
        std::thread([&] {
            SmartWizardController::vsdkCallback(VSDK_SEARCH_SCAN_FINISHED, nullptr, target);
        }).join();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        wizard.reset();
        bundles.kill();
        bundles.waitForFinished(3000);
        Utils::setWizardRebootSleepMs(0);
        Utils::setWizardRebootLimitMs(0);
        Utils::setFirmwareTransferTimeoutMs(0);
        VSDK_setTimeout(6, SdkIntegrator::timeoutDefault(SdkIntegrator::MacScanTimeout), nullptr);
        VSDK_cleanup(nullptr);
        ApiCloud::setFactory({});
        TestDevices::uninstall();
        if (previousDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);
        FakeCloudTest::TearDown();
    }
    // A camera of this model; firmwareId as the login check stored it.
    void add(const char *mac, const char *ip, const char *firmwareId = "U.7.B.B1.C.M2.S.S3.D.20240517") {
        SmartWizardDeviceModelItem item = wizard_test::row(mac, ip, 2, QString());
        item.firmwareId = QString::fromLatin1(firmwareId);
        wizard->model->appendItem(item);
        TestDevices::scriptLogin(std::string(ip) + ":34567", 7, VSDK_Result{});
    }
    void answer(const std::string &date, const std::string &url, const std::string &hash) {
        control({{"firmware",
                  nlohmann::json::array({{{"id", 3}, {"date", date}, {"url", url}, {"hash", hash}}})}});
    }
    std::string bundleUrl() const { return "http://127.0.0.1:" + std::to_string(bundlePort) + "/" + kBundle; }
    int downloads() {
        QCoreApplication::processEvents();
        return int(bundleLog.count(QStringLiteral("GET /")));
    }
    // True once the bundle's cache folder holds the bundle alone: no upgrade's unpacked
    // files are left beside it.
    bool cacheHoldsTheBundleAlone() {
        QString folder, file;
        Utils::checkFirmwareFile(QString(), QString::fromStdString(bundleUrl()), folder, file);
        const auto alone = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
                   QStringList{QFileInfo(file).fileName()};
        };
        if (spinUntil(alone, scaledMs(5000)))
            return true;
        ADD_FAILURE()
            << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
        return false;
    }
    // Every status a row was given, in order.
    void record() {
        QObject::connect(wizard->model.get(), &QAbstractItemModel::dataChanged, [this](const QModelIndex &i) {
            seen[i.row()].push_back(wizard->model->item(i.row()).status);
        });
    }
    void settle(int timeoutMs = 10000) {
        EXPECT_TRUE(spinUntil(
            [&] {
                for (int r = 0; r < wizard->model->rowCount(); ++r)
                    if (wizard->model->item(r).inProgress)
                        return false;
                return true;
            },
            timeoutMs))
            << wizard_test::statuses(*wizard->model).join(QLatin1Char(' ')).toStdString();
    }
    int status(int row) { return wizard->model->item(row).status; }

    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    QTemporaryDir files;
    QProcess bundles;
    QString bundleLog;
    int bundlePort = 0;
    std::string md5;
    std::map<int, std::vector<int>> seen;
    std::unique_ptr<wizard_test::Wizard> wizard;

private:
    void collect() { bundleLog += QString::fromLocal8Bit(bundles.readAll()); }
    QMetaObject::Connection reader = QObject::connect(&bundles, &QProcess::readyRead, [this] { collect(); });
};

// Outcomes decided before any download: the answer, its absence and the device's own date.
struct DecisionCase {
    const char *name;
    nlohmann::json firmware; // null: the firmware server cannot be reached
    int status;
};

void PrintTo(const DecisionCase &c, std::ostream *out) {
    *out << c.name;
}

class FirmwareDecision : public WizardFirmware, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(FirmwareDecision, EndsTheRowWithoutAnUpgrade) {
    const DecisionCase &c = GetParam();
    if (c.firmware.is_null()) {
        control({{"replies", {{"/api/firmwares/public/info/latest", {{"mode", "drop"}}}}}});
    } else {
        control({{"firmware", c.firmware}});
    }
    add("aa:00:00:00:00:41", "10.14.0.1");
    LogCapture log;
    wizard->controller->upgradeFirmware();
    settle();
    EXPECT_EQ(status(0), c.status);
    EXPECT_EQ(downloads(), 0);
    EXPECT_EQ(TestDevices::upgradesStarted(), 0);
    EXPECT_TRUE(log.text().contains(QLatin1String("currentFirmwareDate : 20240517")));
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, FirmwareDecision,
    ::testing::Values(DecisionCase{"SameDateInTheServicesForm",
                                   nlohmann::json::array({{{"id", 3},
                                                           {"date", "2024-05-17"},
                                                           {"url", "http://127.0.0.1/x.a.b.c"},
                                                           {"hash", "00"}}}),
                                   Model::NO_ERRORS},
                      DecisionCase{"NoEntry", nlohmann::json::array(), Model::FIRMWARE_NOT_FOUND},
                      DecisionCase{"ServiceUnreachable", nullptr, Model::FIRMWARE_SERVICE_IS_NOT_REACHABLE}));

TEST_F(WizardFirmware, TwoDevicesOfOneModelShareOneDownloadAndBothAreUpgradedAndAwaited) {
    answer("2024-07-01", bundleUrl(), md5);
    TestDevices::setUpgradeStates({{2, 0}, {3, 0}, {99, 0}, {99, 0}}); // the end reported twice
    add("aa:00:00:00:00:41", "10.14.0.1");
    add("aa:00:00:00:00:42", "10.14.0.2");
    record();
    LogCapture log;
    wizard->controller->upgradeFirmware();
    settle();
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(TestDevices::upgradesStarted(), 2);
    for (int row : {0, 1}) {
        const std::vector<int> &s = seen[row];
        for (int expected : {int(Model::FIRMWARE_DOWNLOADING), int(Model::FIRMWARE_UPLOADING),
                             int(Model::FIRMWARE_UPGRADING), int(Model::REBOOTING)})
            EXPECT_NE(std::find(s.begin(), s.end(), expected), s.end()) << "row " << row << " " << expected;
        EXPECT_EQ(status(row), Model::CONNECTION_TIMEOUT); // never came back within the limit
    }
    // One reboot wait per upgrade, although each reported its end twice.
    EXPECT_EQ(log.text().count(QStringLiteral("enter void SmartWizardController::rebootThread")), 2);
    QString folder;
    QString file;
    EXPECT_TRUE(Utils::checkFirmwareFile(QString::fromStdString(md5), QString::fromStdString(bundleUrl()),
                                         folder, file));
    // The upgrades' logins were closed when they ended, and their unpacked files went.
    const auto calls = TestDevices::sessionCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "logout"), 2);
    EXPECT_TRUE(cacheHoldsTheBundleAlone());
    EXPECT_EQ(wizard->controller->firmwareContextCount(), 2);
    wizard->controller->resetDevice();
    EXPECT_EQ(wizard->controller->firmwareContextCount(), 0);
}

TEST_F(WizardFirmware, ACachedBundleWithAnotherDigestIsFetchedAgain) {
    answer("2024-07-01", bundleUrl(), md5);
    TestDevices::setUpgradeStates({{99, 0}});
    QString folder;
    QString file;
    Utils::checkFirmwareFile(QString(), QString::fromStdString(bundleUrl()), folder, file);
    QFile stale(file);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale bundle");
    stale.close();
    add("aa:00:00:00:00:41", "10.14.0.1");
    wizard->controller->upgradeFirmware();
    settle();
    EXPECT_EQ(downloads(), 1);
    EXPECT_TRUE(Utils::checkFirmwareFile(QString::fromStdString(md5), QString::fromStdString(bundleUrl()),
                                         folder, file));
}

// A cache on a disk that cannot take the bundle: the row fails, no upgrade starts, and
// no cut bundle is left for the next time.
TEST_F(WizardFirmware, ACacheTheDiskCannotTakeFailsTheRowAndLeavesNoBundle) {
    smalldisk::SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(disk.path()));
    QString folder;
    QString file;
    Utils::checkFirmwareFile(QString(), QString::fromStdString(bundleUrl()), folder,
                             file); // makes the folder
    disk.fill();
    answer("2024-07-01", bundleUrl(), md5);
    TestDevices::setUpgradeStates({{99, 0}});
    add("aa:00:00:00:00:41", "10.14.0.1");
    wizard->controller->upgradeFirmware();
    settle();
    EXPECT_EQ(status(0), Model::FIRMWARE_FAILED);
    EXPECT_EQ(TestDevices::upgradesStarted(), 0);
    EXPECT_EQ(downloads(), 1);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty())
        << QDir(folder).entryList().join(' ').toStdString();
}

// Transfers that give no verified bundle, and a start the family refuses.
struct TransferCase {
    const char *name;
    std::string url;     // "<bundle>" for the served bundle; "<stall>" for the stalled one
    std::string hash;    // "<md5>" for the bundle's own
    bool upgradeOffered; // else the start is refused with code 3
    int status;
};

void PrintTo(const TransferCase &c, std::ostream *out) {
    *out << c.name;
}

class FirmwareTransfer : public WizardFirmware, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(FirmwareTransfer, EndsTheRow) {
    const TransferCase &c = GetParam();
    std::string url = c.url;
    if (url == "<bundle>")
        url = bundleUrl();
    if (url == "<stall>") {
        url = "http://127.0.0.1:" + std::to_string(httpPort) + "/fw/" + kBundle;
        control({{"firmware",
                  nlohmann::json::array({{{"id", 3}, {"date", "2024-07-01"}, {"url", url}, {"hash", md5}}})},
                 {"replies", {{std::string("/fw/") + kBundle, {{"mode", "stall"}, {"seconds", 20}}}}}});
        Utils::setFirmwareTransferTimeoutMs(500);
    } else {
        answer("2024-07-01", url, c.hash == "<md5>" ? md5 : c.hash);
    }
    if (c.upgradeOffered)
        TestDevices::setUpgradeStates({{99, 0}});
    add("aa:00:00:00:00:41", "10.14.0.1");
    QElapsedTimer clock;
    clock.start();
    wizard->controller->upgradeFirmware();
    settle();
    EXPECT_EQ(status(0), c.status);
    EXPECT_LT(clock.elapsed(), scaledMs(5000));
    EXPECT_EQ(TestDevices::upgradesStarted(), 0);
    const auto calls = TestDevices::sessionCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "logout"), 1); // the job's login is closed
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, FirmwareTransfer,
    ::testing::Values(
        TransferCase{"DigestDiffers", "<bundle>", std::string(32, 'a'), true, Model::FIRMWARE_FAILED},
        TransferCase{"NotHttp", std::string("ftp://127.0.0.1/") + kBundle, "<md5>", true,
                     Model::FIRMWARE_FAILED},
        TransferCase{"NoSafeName", "http://127.0.0.1/fw/..a.b", "<md5>", true, Model::FIRMWARE_FAILED},
        TransferCase{"Stalled", "<stall>", "<md5>", true, Model::FIRMWARE_FAILED},
        TransferCase{"StartRefused", "<bundle>", "<md5>", false, Model::NOT_SUPPORTED}));

TEST_F(WizardFirmware, AFailedUpgradeIsNeverReportedGoodAndLateCallbacksFindNothing) {
    answer("2024-07-01", bundleUrl(), md5);
    TestDevices::setUpgradeStates({{99, 5}});
    add("aa:00:00:00:00:41", "10.14.0.1");
    record();
    wizard->controller->upgradeFirmware();
    // FIRMWARE_FAILED is itself final: the reboot wait's outcome comes after it.
    EXPECT_TRUE(spinUntil([&] { return status(0) == Model::CONNECTION_TIMEOUT; }, 5000)) << status(0);
    EXPECT_NE(std::find(seen[0].begin(), seen[0].end(), int(Model::FIRMWARE_FAILED)), seen[0].end());

    // An upgrade still reporting when the reset stage drops its context.
    TestDevices::setUpgradeStates({{2, 0}, {3, 0}, {99, 0}}, 300);
    wizard->model->setStatus(0, Model::WAITING);
    LogCapture log;
    wizard->controller->upgradeFirmware();
    ASSERT_TRUE(spinUntil([&] { return status(0) == Model::FIRMWARE_UPLOADING; }, 5000));
    wizard->controller->resetDevice(); // drops the context and closes the upgrade's login
    // The device's remaining states have been reported (or its close stopped them).
    ASSERT_TRUE(
        spinUntil([] { return TestDevices::upgradesEnded() == TestDevices::upgradesStarted(); }, 5000));
    EXPECT_FALSE(log.text().contains(QLatin1String(" UPGRADING")));
    // A failed upgrade and one ended by the reset leave no unpacked files in the cache.
    EXPECT_TRUE(cacheHoldsTheBundleAlone());
}

// The same over the real LAN search in a network namespace of the test's own (the fake
// cloud, the bundle server and the client in its client side): the upgraded device
// comes back, and its row's end follows what the upgrade reported.
class WizardFirmwareLan : public WizardFirmware {
protected:
    void SetUp() override {
        std::string why;
        lab = searchtest::NetnsLab::create(1, &why);
        if (!lab)
            GTEST_SKIP() << "skipped: " << why;
        ASSERT_TRUE(lab->enterClient());
        QThreadPool::globalInstance()->waitForDone(); // new pool threads, made in this namespace
        WizardFirmware::SetUp();
        SdkIntegrator::instance().setCloudAccessCode("test-code");
        ASSERT_TRUE(VSDK_InitCloud("test-code")); // the scan by MAC needs it
        Utils::setWizardRebootLimitMs(6000);
        VSDK_setTimeout(6, 400, nullptr);
        ASSERT_TRUE(device.start(lab->deviceNs(), R"([{"mac": "aa:00:00:00:00:41", "ip": "10.201.1.21"}])",
                                 {"--lifetime", "40"}, &why))
            << why;
    }
    void TearDown() override {
        if (!lab)
            return;
        WizardFirmware::TearDown();
        VSDK_InitCloud(nullptr);
        device.stop();
        lab.reset();
    }
    std::unique_ptr<searchtest::NetnsLab> lab;
    searchtest::FakeDevice device;
};

TEST_F(WizardFirmwareLan, TheRowEndsAsTheUpgradeEndedOnceTheDeviceIsBack) {
    for (const int code : {0, 5}) {
        SCOPED_TRACE(code);
        answer("2024-07-01", bundleUrl(), md5);
        TestDevices::setUpgradeStates({{3, 0}, {99, code}});
        wizard->model->clear();
        add("aa:00:00:00:00:41", "10.201.1.21");
        wizard->controller->upgradeFirmware();
        ASSERT_TRUE(spinUntil(
            [&] { return status(0) == Model::REBOOTING || status(0) == Model::FIRMWARE_FAILED; }, 5000));
        // The jobs (the upgrade's and its reboot wait) end; their last report decides.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        QCoreApplication::processEvents();
        // Back and logged in; a failed upgrade is never reported good.
        EXPECT_EQ(status(0), code == 0 ? Model::NO_ERRORS : Model::FIRMWARE_FAILED);
        EXPECT_GE(TestDevices::attempts().size(), 2u);
        TestDevices::reset();
    }
}

} // namespace
