// The settings controller against the scripted VSDK backend: the menu a device's
// capabilities and rights give, the device facts and QR text, the service threads,
// the password change; web access against the fake cloud.
#include "DeviceController/DeviceController.h"
#include "Settings/SettingsTreeModel.h"
#include "SettingsController/SettingsController.h"
#include "Utils/DeviceSettings.h"
#include "cloud_vsdk_fixture.h"
#include "fake_ui_channel.h"
#include "qt_waits.h"
#include "test_app.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

using nlohmann::json;
using vsdk_test::ScriptedBackend;
using vsdk_test::TestDevices;

// The scripted device with a table of capabilities and rights (absent: false) and a
// model text of its own.
class TableBackend : public vsdk_test::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    static std::set<int> &caps() {
        static std::set<int> s;
        return s;
    }
    static std::set<int> &rights() {
        static std::set<int> s;
        return s;
    }
    static std::string &version() {
        static std::string v = "U.7.B.test";
        return v;
    }
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override {
        if (!ScriptedBackend::login(info, result))
            return false;
        deviceInfo.versionText = version();
        return true;
    }
    // How long each capability question takes (under the layer's lock, as a device's would).
    static std::atomic<int> &capsDelayMs() {
        static std::atomic<int> ms{0};
        return ms;
    }
    bool getSupported(int capability, VSDK_Result *result) override {
        ScriptedBackend::getSupported(capability, result);
        if (const int ms = capsDelayMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return caps().count(capability) > 0;
    }
    bool checkUserAccess(int right, VSDK_Result *result) override {
        ScriptedBackend::checkUserAccess(right, result);
        return rights().count(right) > 0;
    }
};

// Runs the event loop until pred holds (queued calls are delivered meanwhile).
template <class Pred> bool settle(Pred pred, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    return pred();
}

struct Menu {
    QStringList rows; // "section" or " entry=page"
    QString highlighted;
};

Menu readMenu(SettingsTreeModel &m) {
    Menu out;
    for (int s = 0; s < m.rowCount(); ++s) {
        const QModelIndex si = m.index(s, 0);
        out.rows << m.item(si).name();
        for (int e = 0; e < m.rowCount(si); ++e) {
            const SettingsMenuItem it = m.item(m.index(e, 0, si));
            out.rows << QStringLiteral(" %1=%2").arg(it.name()).arg(it.settingsPageId());
        }
    }
    const QModelIndex h = m.getHighlighted();
    out.highlighted = h.isValid() ? m.item(h).name() : QString();
    return out;
}

class SettingsControllerTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        for (int t : TestDevices::types)
            vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<TableBackend>(type); });
        TableBackend::caps().clear();
        TableBackend::rights().clear();
        TableBackend::capsDelayMs() = 0;
        TableBackend::version() = "U.7.B.test";
        SettingsController::Hooks h;
        h.rootType = [this] { return root; };
        h.showLiveView = [this] { return liveView; };
        h.storeDevice = [this](const DeviceTree::Device &d) { stored.append(d.password()); };
        h.storeCloudDevice = [this](const DeviceTree::CloudDevice &d) { stored.append(d.password()); };
        h.disconnectItem = [this](int w) { disconnected.append(w); };
        controller.setHooks(h);
    }
    void TearDown() override {
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        Utils::setRebootWaitMs(0);
        Utils::setResetWaitMs(0);
        SessionTest::TearDown();
    }

    DeviceTree::Device recorder(const QString &address = QStringLiteral("10.0.0.1"), int channels = 8) {
        DeviceTree::Device d;
        d.setUdid(DeviceTree::UDID::Enum(7));
        d.setDeviceType(DeviceTree::DeviceType::Enum(1));
        d.setAddress(address);
        d.setMediaPort(34567);
        d.setLogin(QStringLiteral("admin"));
        d.setPassword(QStringLiteral("secretpw"));
        d.setChannelCount(channels);
        return d;
    }
    // The cloud's answer to the probe by MAC.
    static void probe(int protocol, const std::string &model = "ZV-N8") {
        auto &s = vsdk_test::FakeCloud::script();
        std::lock_guard<std::mutex> l(s.lock);
        s.probeAnswer = 0;
        s.probeInfo.udid = 14;
        s.probeInfo.deviceModel = model;
        s.probeInfo.firmwareBoard = "B1";
        s.probeInfo.firmwareDate = "2021-03-04";
        s.probeInfo.firmwareStamp = "S1";
        s.probeInfo.cloudProtocol = protocol;
        s.probeInfo.cloudModuleName = "zvcloud";
        s.probeInfo.cloudModuleIsLatest = true;
    }
    // Connects as the device controller does: node, facts, menu.
    void connectLocal(const DeviceTree::Device &d, int type = 7) {
        const VSDK_LoginId id = loginAs(type, "10.0.0.1:34567");
        ASSERT_NE(id, 0u);
        controller.setDevice(d);
        controller.initDeviceSettings(id);
        controller.buildSettingsMenu();
        settleMenu();
        settleFacts();
    }
    // The device facts are read on the pool; their answer comes back queued.
    void settleFacts() {
        ASSERT_TRUE(settle([&] { return !controller.readingDeviceFacts(); }));
    }
    // So are the capabilities the menu is built from.
    void settleMenu() {
        ASSERT_TRUE(settle([&] { return !controller.buildingMenu(); }));
    }
    // The reboot and reset threads have ended, and so has any one a delivered end started
    // (a reset chains its reboot): nothing more comes of what the test asked.
    void threadsEnded() {
        for (int round = 0; round < 3; ++round) {
            controller.waitForPageJobs();
            qtwaits::deliverPosted();
        }
    }

    test_ui::FakeUiChannel fakeUi;
    SettingsController controller{fakeUi};
    int root = 1;
    bool liveView = true;
    QStringList stored;
    QList<int> disconnected;
};

const QStringList kAllRecorderMenu = {
    "devices.settings.general_settings",
    " devices.settings.cloud_information=3",
    " devices.settings.timezone.time_settings=13",
    " devices.settings.operating_mode=19",
    " devices.settings.remote_control=22",
    " devices.settings.general_settings.play_video=1",
    "devices.settings.storage",
    " devices.settings.storage.storage_management=14",
    " devices.settings.recording=18",
    "devices.settings.users",
    " common.buttons.change_password=7",
    " devices.settings.std.database=9",
    " devices.settings.user_management=8",
    "devices.settings.networking.network_settings",
    " devices.settings.networking.network_settings=5",
    " devices.settings.networking.wifi_settings=12",
    "devices.settings.video_settings",
    " devices.settings.video_settings.camera_names=15",
    " devices.settings.video_settings.digital_channels=16",
    " devices.settings.video_parameters=21",
    "devices.settings.alarms",
    " devices.settings.alarms.motion_detection=20",
    "devices.settings.maintenance",
    " devices.settings.log=23",
    " devices.settings.maintenance.service=6",
    " devices.settings.maintenance.firmware_upgrade=4",
};

// The menu follows the capabilities and rights the device answers, and the page opened
// after a connection.
TEST_F(SettingsControllerTest, MenuFollowsCapabilitiesRightsAndTheLiveViewSetting) {
    cloudOn();
    // An all-false device: the cloud information alone, nothing highlighted, no maintenance.
    connectLocal(recorder());
    QSignalSpy changed(&controller, &SettingsController::deviceChanged);
    controller.buildSettingsMenu();
    EXPECT_TRUE(controller.buildingMenu()) << "the capabilities are asked on the pool";
    settleMenu();
    EXPECT_EQ(changed.count(), 1);
    Menu m = readMenu(controller.settingsManager().model());
    EXPECT_EQ(m.rows,
              (QStringList{"devices.settings.general_settings", " devices.settings.cloud_information=3"}));
    EXPECT_EQ(m.highlighted, QString());

    // A recorder that offers everything, with cloud protocol 3 (remote control).
    for (int c : {1, 3, 4, 5, 6, 7, 12, 13, 14, 17, 18, 19, 20, 21, 23, 24, 25})
        TableBackend::caps().insert(c);
    TableBackend::rights() = {0, 1};
    probe(3);
    connectLocal(recorder());
    m = readMenu(controller.settingsManager().model());
    EXPECT_EQ(m.rows, kAllRecorderMenu);
    EXPECT_EQ(m.highlighted, "devices.settings.general_settings.play_video");
    EXPECT_TRUE(controller.settingsManager()
                    .model()
                    .item(controller.settingsManager().model().numberAsIndex(0))
                    .expanded());

    liveView = false;
    controller.buildSettingsMenu();
    settleMenu();
    EXPECT_EQ(readMenu(controller.settingsManager().model()).highlighted,
              "devices.settings.cloud_information");

    // A cloud camera with protocol 2: no operating mode, no remote control; the storage
    // section needs right 0.
    root = 8;
    TableBackend::rights() = {1};
    probe(2);
    DeviceTree::CloudDevice cam;
    cam.setUdid(DeviceTree::UDID::Enum(7));
    cam.setDeviceType(DeviceTree::DeviceType::Enum(2));
    cam.setConnectionString(QStringLiteral("00:11:22:33:44:55"));
    controller.setCloudDevice(cam);
    controller.initDeviceSettings(loginAs(7, "10.0.0.2:34567"));
    controller.buildSettingsMenu();
    settleMenu();
    settleFacts();
    m = readMenu(controller.settingsManager().model());
    EXPECT_FALSE(m.rows.contains(" devices.settings.operating_mode=19"));
    EXPECT_FALSE(m.rows.contains(" devices.settings.remote_control=22"));
    EXPECT_FALSE(m.rows.contains("devices.settings.storage"));
    EXPECT_TRUE(m.rows.contains(" devices.settings.video_settings.digital_channels=16"));
    EXPECT_EQ(m.rows.size(), kAllRecorderMenu.size() - 5);
}

// The menu's capability questions wait for the device layer's lock: they are asked on the
// pool, and an answer that comes after a disconnection or a newer build is dropped.
TEST_F(SettingsControllerTest, SlowCapabilityAnswersBuildTheMenuLaterWithoutHoldingTheGuiThread) {
    TableBackend::caps() = {1, 4, 17};
    TableBackend::capsDelayMs() = 40; // 17 questions: about 0.7 s in all
    controller.setDevice(recorder());
    controller.initDeviceSettings(loginAs(7, "10.0.0.1:34567"));
    QSignalSpy changed(&controller, &SettingsController::deviceChanged);
    QElapsedTimer clock;
    clock.start();
    controller.buildSettingsMenu();
    EXPECT_LT(clock.elapsed(), scaledMs(100)) << "the questions are not asked on the caller's thread";
    EXPECT_EQ(changed.count(), 0);
    settleMenu();
    EXPECT_GE(clock.elapsed(), 17 * 40);
    EXPECT_EQ(changed.count(), 1);
    const QStringList rows = readMenu(controller.settingsManager().model()).rows;
    EXPECT_TRUE(rows.contains(" devices.settings.timezone.time_settings=13"));
    EXPECT_TRUE(rows.contains(" devices.settings.maintenance.firmware_upgrade=4"));

    // Two builds in flight: only the newer one's answers are shown, once.
    changed.clear();
    controller.buildSettingsMenu();
    controller.buildSettingsMenu();
    settleMenu();
    ASSERT_TRUE(qtwaits::poolIdle()) << "the older build's answers have come";
    EXPECT_EQ(changed.count(), 1);

    // Disconnected while the questions run: the late answers build nothing.
    changed.clear();
    QSignalSpy cleared(&controller, &SettingsController::deviceCleared);
    controller.buildSettingsMenu();
    controller.clearCloudInfo();
    EXPECT_FALSE(controller.buildingMenu());
    ASSERT_TRUE(qtwaits::poolIdle()) << "the late answers have come";
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    settleFacts();
}

// The tree model's own rules.
TEST_F(SettingsControllerTest, TreeModelHighlightsExpandsAndRefusesWrongKinds) {
    TableBackend::caps() = {1, 4};
    connectLocal(recorder());
    SettingsTreeModel &m = controller.settingsManager().model();
    ASSERT_EQ(m.getSettingsSectionCount(), 2);
    const QModelIndex general = m.numberAsIndex(0);
    EXPECT_FALSE(m.numberAsIndex(2).isValid());
    EXPECT_FALSE(m.itemAsSettingsItem(general).isValid());
    EXPECT_EQ(m.itemAsSettingsItem(general).type(), SettingsType::SettingsUnknown);
    EXPECT_TRUE(m.itemAsSettingsSection(general).isValid());
    EXPECT_EQ(m.parent(m.index(0, 0, general)), general);
    EXPECT_FALSE(m.parent(general).isValid());

    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    const QModelIndex cloud = m.index(0, 0, general), play = m.index(1, 0, general);
    ASSERT_TRUE(m.item(play).highlighted());
    m.setHighlighted(play);
    EXPECT_EQ(changed.count(), 0) << "already highlighted";
    m.setHighlighted(cloud);
    EXPECT_EQ(changed.count(), 2) << "the old one cleared, the new one set";
    EXPECT_EQ(m.getHighlighted(), cloud);
    m.setHighlighted(QModelIndex());
    EXPECT_FALSE(m.getHighlighted().isValid());

    changed.clear();
    m.switchExpanded(cloud);
    m.switchExpanded(QModelIndex());
    EXPECT_EQ(changed.count(), 0);
    m.switchExpanded(general);
    EXPECT_FALSE(m.item(general).expanded());
    // Writes through a copy change nothing until handed back.
    SettingsItem copy = m.itemAsSettingsItem(cloud);
    copy.setName(QStringLiteral("renamed"));
    EXPECT_EQ(m.item(cloud).name(), "devices.settings.cloud_information");
    m.setSettingsItem(copy, cloud);
    EXPECT_EQ(m.item(cloud).name(), "renamed");
    m.setSettingsSection(SettingsSection(), cloud);
    EXPECT_EQ(m.item(cloud).name(), "renamed");

    SettingsItem loose;
    EXPECT_THROW(loose.addChild(std::make_shared<SettingsItem>()), std::bad_weak_ptr);
    auto childless = std::make_shared<SettingsSection>();
    childless->setExpanded(true);
    EXPECT_FALSE(childless->expanded());
    SettingsItem page;
    page.setSettingsPageId(24 + 256);
    EXPECT_EQ(page.settingsPageId(), 24) << "8 bits";
}

// What the cloud information page shows and the QR text of the mobile application.
TEST_F(SettingsControllerTest, DeviceFactsAndQrTextAtConnectionAndAfterDisconnection) {
    cloudOn();
    probe(2);
    // A MAC address as the node's address is taken as it is, without asking the device.
    connectLocal(recorder(QStringLiteral("aa-bb-cc-dd-ee-ff")));
    EXPECT_EQ(controller.configGenSetCloudMacAddress(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(TestDevices::backendOf(controller.loginId())->callCount("getMacAddress"), 0);
    EXPECT_EQ(controller.configGenSetCloudFirmware(), "U.14.B.B1.C.zvcloud.S.S1.D.20210304");
    EXPECT_EQ(controller.configGenSetCloudProtocolVersion(), "2");
    EXPECT_EQ(controller.configGenSetCloudDriverSeries(), "zvcloud");
    EXPECT_TRUE(controller.configIsLastestFw());
    EXPECT_FALSE(controller.probeDeviceError());
    EXPECT_EQ(controller.configDeviceModel(), "U.7.B.test");
    EXPECT_EQ(controller.configQrCode(), "2;1;8;admin;secretpw;AABBCCDDEEFF");

    // Otherwise the device is asked; protocol 1 has no firmware code; no model text of
    // the device falls back to the probe's.
    probe(1, "ZV-C2");
    TableBackend::version().clear();
    DeviceTree::Device cam = recorder();
    cam.setDeviceType(DeviceTree::DeviceType::Enum(2));
    connectLocal(cam);
    EXPECT_EQ(controller.configGenSetCloudMacAddress(), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(controller.configGenSetCloudFirmware(), "");
    EXPECT_EQ(controller.configGenSetCloudProtocolVersion(), "1");
    EXPECT_EQ(controller.configDeviceModel().toStdString(), "ZV-C2");
    EXPECT_EQ(controller.configQrCode(), "1;1;1;admin;secretpw;001A2B3C4D5E");

    // A cloud recorder's QR text carries the cloud node's count and credentials.
    root = 8;
    DeviceTree::CloudDevice cloud;
    cloud.setDeviceType(DeviceTree::DeviceType::Enum(1));
    cloud.setChannelCount(16);
    cloud.setLogin(QStringLiteral("viewer"));
    cloud.setPassword(QStringLiteral("cl0ud"));
    cloud.setConnectionString(QStringLiteral("00:11:22:33:44:55"));
    controller.setCloudDevice(cloud);
    controller.initDeviceSettings(controller.loginId());
    settleFacts();
    EXPECT_EQ(controller.configQrCode(), "2;1;16;viewer;cl0ud;001122334455");

    controller.clearCloudInfo();
    EXPECT_EQ(controller.configGenSetCloudMacAddress(), "");
    EXPECT_EQ(controller.configQrCode(), "");
    EXPECT_EQ(controller.loginId(), 0u);
    EXPECT_EQ(controller.configDeviceModel(), "ZV-C2");

    // A failed probe.
    {
        auto &s = vsdk_test::FakeCloud::script();
        std::lock_guard<std::mutex> l(s.lock);
        s.probeAnswer = 1;
    }
    controller.initDeviceSettings(controller.loginId());
    settleFacts();
    EXPECT_TRUE(controller.probeDeviceError());
    EXPECT_EQ(controller.configGenSetCloudProtocolVersion(), "0");
}

// Image parameters: the 81-character key list, and the page's text back to the device.
TEST_F(SettingsControllerTest, VideoParametersAskTheSixOptions) {
    EXPECT_EQ(std::strlen(SettingsController::videoParamKeys()), 81u);
    connectLocal(recorder());
    EXPECT_EQ(controller.getVideoParamSettings(2).toStdString(),
              std::string("{\"channel\":2,\"echo\":\"") + SettingsController::videoParamKeys() + "\"}");
    EXPECT_TRUE(controller.setVideoParamSettings(1, QStringLiteral("{\"SwapIR\":{\"value\":true}}")));
}

// The page's road to the image parameters: the question waits on the pages' lane, the
// page hears the answer of the channel it asked last, and a page left hears nothing.
TEST_F(SettingsControllerTest, ImageParametersWaitOffTheGuiThreadAndALeftPageHearsNothing) {
    // A slow device, which refuses saves.
    TestDevices::scriptSessions("getVideoOptions", {true, VSDK_Result{}, 400});
    TestDevices::scriptSessions("setVideoOptions", {false, VSDK_Result{3, 0, 0}, 100});
    connectLocal(recorder());
    QSignalSpy reads(&controller, &SettingsController::settingsRead);
    QSignalSpy writes(&controller, &SettingsController::settingsWritten);
    QSignalSpy messages(fakeUi.emitted(), &test_ui::UiSignals::showMessage);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(controller.readVideoParams(2));
    EXPECT_LT(clock.elapsed(), 200) << "the GUI thread waited for the device";
    EXPECT_TRUE(controller.readingSettings());
    controller.leavePage();
    EXPECT_FALSE(controller.readingSettings());
    EXPECT_TRUE(controller.readVideoParams(3)); // the page opened again, another channel
    ASSERT_TRUE(settle([&] { return !controller.readingSettings(); }));
    controller.pageJobs().waitForDone(); // the left page's answer is in, if it were shown
    qtwaits::deliverPosted();
    ASSERT_EQ(reads.count(), 1) << "the left page's answer was shown";
    EXPECT_TRUE(reads[0][0].toBool());
    EXPECT_EQ(controller.videoParams().toStdString(),
              std::string("{\"channel\":3,\"echo\":\"") + SettingsController::videoParamKeys() + "\"}");

    // A refused save says so; the page's wait ends with it.
    EXPECT_TRUE(controller.writeVideoParams(1, QStringLiteral("{\"SwapIR\":{\"value\":true}}")));
    EXPECT_TRUE(controller.writingSettings());
    ASSERT_TRUE(settle([&] { return writes.count() == 1; }));
    EXPECT_FALSE(writes[0][0].toBool());
    EXPECT_FALSE(controller.writingSettings());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), qtTrId("devices.settings.config.write_config_error"));
}

struct UiSpy {
    explicit UiSpy(test_ui::UiSignals *ui)
        : waits(ui, &test_ui::UiSignals::showUncanceledWait), closes(ui, &test_ui::UiSignals::closeWait),
          messages(ui, &test_ui::UiSignals::showMessage) {}
    QSignalSpy waits, closes, messages;
};

// Reboot and reset: overlays, the disconnect, the chained reboot, refusals.
TEST_F(SettingsControllerTest, RebootAndResetShowTheirOverlaysAndReportRefusal) {
    Utils::setRebootWaitMs(300);
    Utils::setResetWaitMs(100);
    connectLocal(recorder());
    ScriptedBackend *device = TestDevices::backendOf(controller.loginId());
    ASSERT_NE(device, nullptr);

    UiSpy ui(fakeUi.emitted());
    QElapsedTimer clock;
    clock.start();
    emit controller.rebootDevice();
    ASSERT_TRUE(settle([&] { return ui.closes.count() == 1; }));
    EXPECT_GE(clock.elapsed(), 300);
    ASSERT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.waits[0][0].toString(), qtTrId("devices.firmware.stages.rebooting"));
    EXPECT_EQ(disconnected, QList<int>{0});
    EXPECT_EQ(ui.messages.count(), 0);

    // A reset that succeeds chains one reboot.
    disconnected.clear();
    ui.waits.clear();
    ui.closes.clear();
    emit controller.resetDevice();
    ASSERT_TRUE(settle([&] { return ui.closes.count() == 2; }));
    threadsEnded();
    ASSERT_EQ(ui.waits.count(), 2);
    EXPECT_EQ(ui.waits[0][0].toString(), qtTrId("devices.firmware.stages.resetting"));
    EXPECT_EQ(ui.waits[1][0].toString(), qtTrId("devices.firmware.stages.rebooting"));
    EXPECT_EQ(device->callCount("resetDevice"), 1);
    EXPECT_EQ(device->callCount("rebootDevice"), 2);
    EXPECT_EQ(disconnected, QList<int>{0});

    // Refused by the device: the general error, the overlay closed, nothing else.
    device->script("rebootDevice", {false, VSDK_Result{3, 7, 0}, 0});
    device->script("resetDevice", {false, VSDK_Result{3, 7, 0}, 0});
    ui.waits.clear();
    ui.closes.clear();
    disconnected.clear();
    emit controller.rebootDevice();
    emit controller.resetDevice();
    ASSERT_TRUE(settle([&] { return ui.closes.count() == 2 && ui.messages.count() == 2; }));
    threadsEnded();
    EXPECT_EQ(ui.closes.count(), 2);
    EXPECT_EQ(ui.waits.count(), 2);
    for (const auto &m : ui.messages)
        EXPECT_EQ(m[0].toString(), qtTrId("devices.settings.config.general_error"));
    EXPECT_EQ(device->callCount("rebootDevice"), 3) << "no reboot after a refused reset";
    EXPECT_TRUE(disconnected.isEmpty());

    // A login the layer no longer knows takes the failure path.
    VSDK_logout(controller.loginId(), nullptr);
    ui.messages.clear();
    emit controller.rebootDevice();
    ASSERT_TRUE(settle([&] { return ui.messages.count() == 1; }));
}

// A client that ends while a device restarts does not wait out the two minutes, and
// the overlay is closed.
TEST_F(SettingsControllerTest, EndingClientStopsTheRebootWait) {
    Utils::setRebootWaitMs(120000);
    UiSpy ui(fakeUi.emitted());
    QElapsedTimer clock;
    clock.start();
    {
        SettingsController owner(fakeUi);
        owner.initDeviceSettings(loginAs(7, "10.0.0.3:34567"));
        emit owner.rebootDevice();
        ASSERT_TRUE(settle([&] { return ui.waits.count() == 1; }));
    }
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(ui.closes.count(), 1);
}

// A changed password goes into the node copy and the tree, so the next login uses it.
TEST_F(SettingsControllerTest, ChangedPasswordIsKeptForTheNextConnection) {
    connectLocal(recorder());
    UiSpy ui(fakeUi.emitted());
    ScriptedBackend *device = TestDevices::backendOf(controller.loginId());
    device->script("changePassword", {false, VSDK_Result{17, 0, 0}, 0});
    controller.changePassword(QStringLiteral("n3w-secret"));
    ASSERT_TRUE(settle([&] { return ui.messages.count() == 1; }));
    EXPECT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.closes.count(), 1);
    EXPECT_EQ(ui.messages[0][0].toString(), qtTrId("devices.settings.config.general_error"));
    EXPECT_EQ(controller.device().password(), "secretpw");
    EXPECT_TRUE(stored.isEmpty());

    device->script("changePassword", {true, VSDK_Result{}, 0});
    controller.changePassword(QStringLiteral("n3w-secret"));
    ASSERT_TRUE(settle([&] { return ui.messages.count() == 2; }));
    EXPECT_EQ(ui.messages[1][0].toString(), qtTrId("devices.settings.config.write_config_success"));
    EXPECT_EQ(controller.device().password(), "n3w-secret");
    EXPECT_EQ(stored, QStringList{"n3w-secret"});
    EXPECT_TRUE(controller.configQrCode().contains(";n3w-secret;"));
    EXPECT_EQ(TestDevices::lastLoginRecord().password, "secretpw");

    // The device now takes only the new password: the stored node logs in.
    TestDevices::scriptLogin("10.0.0.1:34567", 7, VSDK_Result{17, 0, 0});
    TestDevices::scriptLoginFor("10.0.0.1:34567", 7, "admin", "n3w-secret", VSDK_Result{});
    VSDK_LoginInfo next = deviceLoginInfo(controller.device(), 1);
    VSDK_Result r;
    EXPECT_TRUE(VSDK_login(&next, &r)) << r.code;
}

// The MAC read, the cloud probe and the password change wait for a peer: none of them
// holds up the GUI thread. The menu is there at once and takes the remote-control
// entry when the probe's protocol version allows it; an answer for a device that was
// disconnected meanwhile is dropped; the password change runs behind the overlay.
TEST_F(SettingsControllerTest, SlowProbeAndPasswordChangeLeaveTheGuiThreadFree) {
    cloudOn();
    TableBackend::caps() = {1, 18};
    probe(3);
    auto delay = [](int ms) {
        auto &cloud = vsdk_test::FakeCloud::script();
        std::lock_guard<std::mutex> l(cloud.lock);
        cloud.probeDelayMs = ms;
    };
    delay(600);
    QSignalSpy changed(&controller, &SettingsController::deviceChanged);
    QSignalSpy facts(&controller, &SettingsController::cloudInfoChanged);
    QElapsedTimer clock;
    clock.start();
    controller.setDevice(recorder());
    controller.initDeviceSettings(loginAs(7, "10.0.0.1:34567"));
    controller.buildSettingsMenu();
    EXPECT_LT(clock.elapsed(), scaledMs(300)) << "the probe is not waited for";
    settleMenu();
    EXPECT_TRUE(controller.readingDeviceFacts());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(
        readMenu(controller.settingsManager().model()).rows.contains(" devices.settings.remote_control=22"));
    settleFacts();
    settleMenu();
    EXPECT_GE(clock.elapsed(), 600);
    EXPECT_EQ(facts.count(), 1);
    EXPECT_EQ(changed.count(), 2) << "the menu rebuilt once for the remote-control entry";
    EXPECT_TRUE(
        readMenu(controller.settingsManager().model()).rows.contains(" devices.settings.remote_control=22"));
    EXPECT_EQ(controller.configGenSetCloudProtocolVersion(), "3");
    EXPECT_EQ(controller.configQrCode(), "2;1;8;admin;secretpw;001A2B3C4D5E");

    // Disconnected while the probe runs: the late answer changes nothing.
    controller.initDeviceSettings(loginAs(7, "10.0.0.1:34567"));
    controller.clearCloudInfo();
    ASSERT_TRUE(qtwaits::poolIdle()) << "the late answer has come";
    EXPECT_EQ(facts.count(), 1);
    EXPECT_FALSE(controller.readingDeviceFacts());
    EXPECT_EQ(controller.configGenSetCloudMacAddress(), "");
    EXPECT_EQ(controller.configQrCode(), "");

    // A device that takes half a second over the new password.
    delay(0);
    connectLocal(recorder());
    ScriptedBackend *device = TestDevices::backendOf(controller.loginId());
    ASSERT_NE(device, nullptr);
    device->script("changePassword", {true, VSDK_Result{}, 500});
    UiSpy ui(fakeUi.emitted());
    clock.restart();
    controller.changePassword(QStringLiteral("sl0w-secret"));
    EXPECT_LT(clock.elapsed(), scaledMs(200));
    EXPECT_TRUE(controller.changingPassword());
    EXPECT_EQ(ui.waits.count(), 1);
    EXPECT_EQ(ui.closes.count(), 0);
    ASSERT_TRUE(settle([&] { return ui.messages.count() == 1; }));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_FALSE(controller.changingPassword());
    EXPECT_EQ(ui.closes.count(), 1);
    EXPECT_EQ(ui.messages[0][0].toString(), qtTrId("devices.settings.config.write_config_success"));
    EXPECT_EQ(controller.device().password(), "sl0w-secret");
}

// Web access against the fake cloud: the bearer token, the hardware id (0 without a
// MAC), only an http or https address the cloud gave is opened, an empty answer.
class SettingsWebAccessTest : public CloudVsdkTest {};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

TEST_F(SettingsWebAccessTest, WebAccessOpensOnlyTheCloudsHttpAddress) {
    login();
    test_ui::FakeUiChannel ui;
    SettingsController controller(ui);
    SettingsController::Hooks h;
    h.rootType = [] { return 1; };
    controller.setHooks(h);
    UrlCatcher browser;
    for (const char *scheme : {"http", "https", "javascript", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");

    DeviceTree::Device d;
    d.setAddress(QStringLiteral("00:11:22:33:44:55"));
    controller.setDevice(d);
    controller.initDeviceSettings(0);
    EXPECT_TRUE(controller.webAccessSupported());
    // The page's own question runs on the pool and answers by signal.
    QSignalSpy checked(&controller, &SettingsController::webAccessChecked);
    controller.checkWebAccess();
    EXPECT_EQ(checked.count(), 0);
    ASSERT_TRUE(settle([&] { return checked.count() == 1; }));
    EXPECT_TRUE(checked[0][0].toBool());
    json entry = last("/rest/Device/CloudConfiguration/getCloudConfiguration");
    EXPECT_EQ(entry["raw_query"], "device_hwid=73588229205");
    EXPECT_EQ(entry["headers"]["authorization"], "Bearer " + tokens.shortToken);

    QSignalSpy done(&controller, &SettingsController::connectionDone);
    controller.webConnection();
    // A disconnection while the job runs does not change the id it asks for.
    controller.clearCloudInfo();
    ASSERT_TRUE(settle([&] { return done.count() == 1; }));
    EXPECT_EQ(last("/rest/Video/getWebStream")["raw_query"], "device_hwid=73588229205");
    const QString url = done[0][0].toString();
    EXPECT_EQ(url, "https://127.0.0.1/web/73588229205");
    controller.openUrl(QStringLiteral("https://elsewhere.example/"));
    EXPECT_TRUE(browser.opened.isEmpty()) << "not the cloud's address";
    controller.openUrl(url);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(url)});

    // No MAC: hardware id 0, and what the cloud answers for it.
    control({{"replies",
              {{"/rest/Device/CloudConfiguration/getCloudConfiguration",
                {{"body", "{\"error_code\":0,\"web_access_available\":0}"}}},
               {"/rest/Video/getWebStream",
                {{"body", "{\"error_code\":0,\"stream_url\":\"javascript:alert(1)\"}"}}}}}});
    EXPECT_FALSE(controller.webAccessSupported());
    EXPECT_EQ(last("/rest/Device/CloudConfiguration/getCloudConfiguration")["raw_query"], "device_hwid=0");
    controller.checkWebAccess();
    ASSERT_TRUE(settle([&] { return checked.count() == 2; }));
    EXPECT_FALSE(checked[1][0].toBool());
    controller.webConnection();
    ASSERT_TRUE(settle([&] { return done.count() == 2; }));
    EXPECT_EQ(last("/rest/Video/getWebStream")["raw_query"], "device_hwid=0");
    controller.openUrl(done[1][0].toString());
    EXPECT_EQ(browser.opened.size(), 1) << "a script address from the cloud is not opened";

    // A failed request: an empty address, which the dialog turns into a retry.
    control({{"replies", {{"/rest/Video/getWebStream", {{"status", 500}, {"body", "{}"}}}}}});
    controller.webConnection();
    ASSERT_TRUE(settle([&] { return done.count() == 3; }));
    EXPECT_EQ(done[2][0].toString(), "");
    controller.openUrl(QString());
    EXPECT_EQ(browser.opened.size(), 1);
    for (const char *scheme : {"http", "https", "javascript", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The cloud information page over the controller: what the probe found, the web-access
// dialog's retry after an empty answer, and the address opened after a good one.
TEST_F(SettingsWebAccessTest, CloudInformationPageOffersWebAccessWithARetry) {
    login();
    SdkIntegrator::instance().setCloudAccessCode("test-code");
    ASSERT_TRUE(VSDK_InitCloud("test-code"));
    test_ui::FakeUiChannel ui;
    SettingsController controller(ui);
    SettingsController::Hooks h;
    h.rootType = [] { return 1; };
    controller.setHooks(h);
    DeviceTree::Device d;
    d.setAddress(QStringLiteral("00-11-22-33-44-55"));
    d.setDeviceType(DeviceTree::DeviceType::Enum(1));
    d.setChannelCount(4);
    controller.setDevice(d);
    controller.initDeviceSettings(0);
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");

    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlEngine engine;
    controller.registerQmlTypes(engine.rootContext());
    QQmlComponent wrapper(&engine);
    wrapper.setData(
        "import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
        "Window { width: 700; height: 600; visible: true\n"
        "  property alias page: loader.item\n"
        "  Loader { id: loader; anchors.fill: parent; source: 'qrc:/qml/Pages/PageCloudInformation.qml' } }",
        QUrl(QStringLiteral("qrc:/settings_test/wrapper.qml")));
    std::unique_ptr<QObject> window(wrapper.create());
    ASSERT_TRUE(window) << wrapper.errorString().toStdString();
    QObject *page = window->property("page").value<QObject *>();
    ASSERT_NE(page, nullptr);
    QMetaObject::invokeMethod(page, "init", Q_ARG(QVariant, QVariant::fromValue<QObject *>(&controller)));
    auto child = [&](const char *name) { return window->findChild<QObject *>(QString::fromLatin1(name)); };
    auto text = [&](const char *name) {
        return child(name) ? child(name)->property("text").toString() : QString("<none>");
    };
    // Opened while the probe is still out: the page takes the facts and asks about web
    // access once they are in.
    ASSERT_TRUE(
        settle([&] { return !controller.readingDeviceFacts() && page->property("webAccess").toBool(); }));
    EXPECT_EQ(text("cloudMac"), "00:11:22:33:44:55");
    EXPECT_EQ(text("cloudModel"), "ZV-N8");
    EXPECT_EQ(text("cloudFirmware"), "U.14.B.B1.C.zvcloud.S.S1.D.20210304");
    EXPECT_EQ(text("cloudProtocol"), "2");
    EXPECT_EQ(child("cloudQrCode")->property("text").toString(), "2;1;4;;;001122334455");
    ASSERT_TRUE(page->property("webAccess").toBool());

    QObject *dialog = child("webAccessDialog");
    ASSERT_NE(dialog, nullptr);
    control({{"replies", {{"/rest/Video/getWebStream", {{"status", 500}, {"body", "{}"}}}}}});
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(settle([&] { return child("webAccessContinue") != nullptr; }));
    QMetaObject::invokeMethod(child("webAccessContinue"), "clicked");
    ASSERT_TRUE(settle([&] {
        return text("webAccessStatus") == qtTrId("devices.settings.cloud_information.web_access_failed");
    }));
    EXPECT_EQ(text("webAccessContinue"), qtTrId("common.buttons.retry"));
    EXPECT_TRUE(browser.opened.isEmpty());

    control(json::object());
    QMetaObject::invokeMethod(child("webAccessContinue"), "clicked");
    ASSERT_TRUE(settle([&] { return browser.opened.size() == 1; }));
    EXPECT_EQ(browser.opened[0], QUrl("https://127.0.0.1/web/73588229205"));
    EXPECT_EQ(text("webAccessStatus"), qtTrId("devices.settings.cloud_information.web_access_success"));
    EXPECT_TRUE(settle([&] { return !dialog->property("opened").toBool(); }, 5000)) << "closed 2 s later";
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

} // namespace

#include "controller_test.moc"
