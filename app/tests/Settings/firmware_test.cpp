// The firmware upgrade page: the newest bundle from the firmware server of fake_cloud.py,
// downloaded from a python3 http.server on loopback into the cache (MD5-checked, empty,
// stalled, refused addresses), a bundle the user picked, and the upgrade's states through
// the scripted VSDK device, as the waits and messages of the UI channel.
#include "Cloud/RestApiCloud.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "bundle_support.h"
#include "cloud_vsdk_fixture.h"
#include "platform/tests/small_disk.h"
#include "settings_pages_support.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace {

using namespace settingspages;
using vsdk_test::TestDevices;

// Bundles made by the format's own writer, make_bundle.py of the VSDK tests.
std::string makeBundle(const std::string &path, std::vector<std::string> flags = {}) {
    // The variable is only filled in when it is unset or empty, so a value given by the
    // environment wins. It has to be in place before bundletest::makeBundle runs below.
    if (qEnvironmentVariableIsEmpty("VSDK_TEST_DIR"))
        qputenv("VSDK_TEST_DIR", QByteArray(VELMORAN_APP_TEST_DIR) + "/../../vsdk/tests");
    // The nested braces give an array holding one object, since a brace list of string-first pairs
    // becomes a JSON object. FILENAME must name the file packed below, here first.bin.
    const nlohmann::json ordered = nlohmann::json::array({{{"ORDER", 1}, {"FILENAME", "first.bin"}}});
    // Each packed file is a name and its content. The explicit array() calls keep these pairs as
    // arrays; plain braces around string-first pairs would be turned into an object and lose the
    // form the writer is given here.
    bundletest::makeBundle(
        path,
        nlohmann::json::array({nlohmann::json::array({"first.bin", "firmware image"}),
                               nlohmann::json::array({"Upgrade.json", bundletest::config(ordered).dump()})}),
        flags);
    return path;
}

// Gives the digest as lower-case hex. A file that does not open gives an empty string, so a
// missing cache file never equals a published hash, while an existing file of zero bytes still has
// a proper 32-digit digest.
QString md5Of(const std::string &path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());
}

// Whatever an unpack left in its work folder.
QStringList leftIn(const QString &folder) {
    // Hidden entries are asked for as well, so a leftover whose name starts with a dot still
    // counts. The result holds bare names, not paths, and is also empty when the folder itself
    // does not exist.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Expected texts go through the same translation lookup as the page's own, so the comparisons hold
// whichever language is loaded. The rest is the untranslated tail, such as " 10%".
QString stage(const char *id, const char *rest = "") {
    return qtTrId(id) + QString::fromLatin1(rest);
}

// The book is shared by the whole test program, so it is reset first; otherwise the steps and
// upgrade requests of an earlier test would show up in the counts of the next one.
void installDevice() {
    DeviceBook::get().reset();
    for (int t : TestDevices::types)
        vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<PageBackend>(type); });
}

// The answer for the address is scripted before the login asks for it. VSDK_login writes the new
// id into the record it is given. The check is an EXPECT because a gtest ASSERT cannot be used in
// a function that returns a value.
VSDK_LoginId loginTo(const std::string &address) {
    TestDevices::scriptLogin(address, 7, VSDK_Result{});
    VSDK_LoginInfo info;
    info.sdkType = 7;
    info.connectStr = address;
    info.userName = "admin";
    info.password = "secretpw";
    info.extraConnection = 1;
    VSDK_Result r;
    EXPECT_TRUE(VSDK_login(&info, &r)) << r.code;
    return info.loginId;
}

DeviceTree::Device node() {
    DeviceTree::Device d;
    d.setUdid(DeviceTree::UDID::Enum(7));
    d.setDeviceType(DeviceTree::DeviceType::Enum(2));
    d.setAddress(QStringLiteral("10.0.0.1"));
    d.setLogin(QStringLiteral("admin"));
    d.setPassword(QStringLiteral("secretpw"));
    return d;
}

// Replaces the whole script and must come before the upgrade that is to play it. The book is
// shared with the threads that start and play upgrades, hence the lock.
void setSteps(std::vector<UpgradeStep> steps) {
    std::lock_guard<std::mutex> l(DeviceBook::get().lock);
    DeviceBook::get().steps = std::move(steps);
}

// Counts the requests that reached the device since the last reset, not the upgrades still
// running. A bundle refused while unpacking never gets this far.
size_t upgradesStarted() {
    std::lock_guard<std::mutex> l(DeviceBook::get().lock);
    return DeviceBook::get().upgrades.size();
}

// --- a bundle the user picked, and the states the device reports -------------------------

class ManualFirmwareTest : public vsdk_test::SessionTest {
protected:
    // The application object comes first, as the controller's signals and waits need it.
    // Registering Dialog::Context lets it travel in queued signals. The hooks are set before the
    // device and the login, and they read root and the unpack folder at each call, so a test can
    // change root halfway.
    void SetUp() override {
        testApp();
        qRegisterMetaType<Dialog::Context>("Dialog::Context");
        SessionTest::SetUp();
        installDevice();
        SettingsController::Hooks h;
        h.rootType = [this] { return root; };
        h.unpackDir = [this] { return unpack.path(); };
        controller.setHooks(h);
        controller.setDevice(node());
        loginId = loginTo("10.0.0.1:34567");
        controller.initDeviceSettings(loginId);
        // The device facts (the model text of the firmware query) come from the pool.
        ASSERT_TRUE(settle([&] { return !controller.readingDeviceFacts(); }));
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        SessionTest::TearDown();
    }
    // Each call writes the same fw.vbi, so a new bundle overwrites the last one. A test must wait
    // until the earlier upgrade has read its file before asking for another.
    std::string bundle(std::vector<std::string> flags = {}) {
        return makeBundle(dir.filePath(QStringLiteral("fw.vbi")).toStdString(), std::move(flags));
    }
    int root = 1;
    VSDK_LoginId loginId = 0;
    // Declared before the controller, which is built on a reference to it; members are destroyed
    // in reverse order, so the channel is still there while the controller goes.
    test_ui::FakeUiChannel fakeUi;
    SettingsController controller{fakeUi};
    QTemporaryDir dir;
    QTemporaryDir unpack;
};

TEST_F(ManualFirmwareTest, EachStageShowsOnceAndTheEndLogsOut) {
    // Six steps with two repeats: the second 10% upload and the second reboot add nothing, so four
    // stage texts are expected. The reboot shows no percentage although its step carries 60.
    setSteps({{VSDK_FIRMWARE_UPLOADING, 10},
              {VSDK_FIRMWARE_UPLOADING, 10},
              {VSDK_FIRMWARE_UPGRADING, 50},
              {VSDK_FIRMWARE_REBOOTING, 60},
              {VSDK_FIRMWARE_REBOOTING, 60},
              {VSDK_FIRMWARE_UPGRADE_FINISHED, 100}});
    // The log is attached before the start, since the opening wait is shown by the call itself or
    // soon after and the list below is compared from its first entry.
    UiLog ui(fakeUi.emitted());
    ASSERT_TRUE(
        controller.manualUpdateFirmware(QStringLiteral("file://") + QString::fromStdString(bundle())));
    EXPECT_TRUE(settle([&] { return controller.upgradeHandle() != 0u; })) << "the start's answer";
    // The logout is the last event of a finished upgrade, so once it has arrived the whole list
    // can be compared exactly.
    ASSERT_TRUE(settle([&] { return ui.events.contains("logout"); }));
    EXPECT_EQ(ui.events, (QStringList{"wait:" + stage("devices.firmware.stages.upgrading", " 0%") + "|white",
                                      "set:" + stage("devices.firmware.stages.uploading", " 10%"),
                                      "set:" + stage("devices.firmware.stages.upgrading", " 50%"),
                                      "set:" + stage("devices.firmware.stages.rebooting"),
                                      "set:" + stage("devices.firmware.stages.complete", " 100%"), "close",
                                      "msg:" + stage("devices.firmware.stages.complete"), "logout"}));
    EXPECT_EQ(ui.contexts.first(), int(Dialog::ContextId::Downloading));
    EXPECT_EQ(ui.contexts.last(), int(Dialog::ContextId::Undefined));

    std::lock_guard<std::mutex> l(DeviceBook::get().lock);
    ASSERT_EQ(DeviceBook::get().upgrades.size(), 1u);
    const VSDK_FirmwareUpgradeInfo &request = DeviceBook::get().upgrades[0];
    // The upgrade gets a login record of its own: the id is 0 and not that of the open session,
    // and the address is the node's, without the port used at login.
    EXPECT_EQ(request.loginInfo.loginId, 0u);
    EXPECT_EQ(request.loginInfo.sdkType, 7u);
    EXPECT_EQ(request.loginInfo.connectStr, "10.0.0.1");
    EXPECT_EQ(request.loginInfo.userName, "admin");
    EXPECT_EQ(request.loginInfo.password, "secretpw");
    EXPECT_EQ(request.loginInfo.extraConnection, 1);
    // With no user data in the request, the static callback has to find its controller by some
    // other way than this pointer.
    EXPECT_EQ(request.userData, nullptr);
    EXPECT_EQ(request.callback, &SettingsController::upgradeCallback);
    EXPECT_EQ(QString::fromStdString(request.workDir), QDir::toNativeSeparators(unpack.path()));
}

TEST_F(ManualFirmwareTest, RefusalsAndErrorStatesCloseTheWaitWithTheFailure) {
    UiLog ui(fakeUi.emitted());
    const QString failed = msg("devices.firmware.errors.upgrade_failed");
    // An empty path is refused at once: the call returns false and shows the failure with no wait.
    // The damaged bundle below returns true, because its refusal only comes later.
    EXPECT_FALSE(controller.manualUpdateFirmware(QString()));
    // A bundle that cannot be unpacked (code 51): the start, off the GUI thread behind the
    // wait, is refused, and the wait closes with the failure.
    EXPECT_TRUE(controller.manualUpdateFirmware(QStringLiteral("file://") +
                                                QString::fromStdString(bundle({"--flip", "20"}))));
    // Four events are the failure of the empty path, then the wait, its close and the failure of
    // the damaged bundle. Waiting for them also keeps the next bundle() call from overwriting a
    // file that is still being read.
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 4; }));
    EXPECT_EQ(controller.upgradeHandle(), 0u);
    EXPECT_EQ(ui.events,
              (QStringList{failed, "wait:" + stage("devices.firmware.stages.upgrading", " 0%") + "|white",
                           "close", failed}));
    EXPECT_EQ(upgradesStarted(), 0u);

    // The error state; the percentage shown belongs to each upgrade, so 10% shows again.
    const QString file = QStringLiteral("file://") + QString::fromStdString(bundle());
    // The second run would lack its "set" line if the last shown percentage were kept from the
    // first run, as both report 10%.
    for (int run = 0; run < 2; ++run) {
        ui.events.clear();
        setSteps({{VSDK_FIRMWARE_UPLOADING, 10}, {VSDK_FIRMWARE_ERROR, 10}});
        ASSERT_TRUE(controller.manualUpdateFirmware(file));
        ASSERT_TRUE(settle([&] { return ui.events.contains(failed); }));
        // A short pause after the failure lets a stray further event arrive, so the exact
        // comparison also shows that the error state does not log the device out.
        QTest::qWait(30);
        EXPECT_EQ(ui.events,
                  (QStringList{"wait:" + stage("devices.firmware.stages.upgrading", " 0%") + "|white",
                               "set:" + stage("devices.firmware.stages.uploading", " 10%"), "close", failed}))
            << run;
    }

    // Finished with a failure code: the failure, and the device is logged out.
    ui.events.clear();
    // The last two values mark the finished state as failed with code 5. Unlike the error state
    // above, this one still ends with a logout after the failure message.
    setSteps({{VSDK_FIRMWARE_UPGRADE_FINISHED, 100, true, 5}});
    ASSERT_TRUE(controller.manualUpdateFirmware(file));
    ASSERT_TRUE(settle([&] { return ui.events.contains("logout"); }));
    EXPECT_EQ(ui.events.mid(ui.events.size() - 3), (QStringList{"close", failed, "logout"}));

    // The states without a text of their own show an empty stage.
    ui.events.clear();
    // State 6 has no stage text, so only the tail is left: an empty text plus " 30%" gives "set:
    // 30%". The two events waited for are the opening wait and this line.
    setSteps({{VSDK_FirmwareStates(6), 30}});
    ASSERT_TRUE(controller.manualUpdateFirmware(file));
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 2; }));
    EXPECT_EQ(ui.events.last(), "set: 30%");
}

// The bundle is unpacked (about three times its size) into a folder of its own under the
// page's work folder, and that folder goes however the upgrade ends: refused, finished,
// failed, or the device logged out while it runs.
TEST_F(ManualFirmwareTest, TheUnpackedFilesGoHoweverTheUpgradeEnds) {
    // A hundred different percentages keep the upgrade busy long enough to look into its folder
    // and log out. The script has no closing state, so in that case the logout is what ends the
    // upgrade.
    std::vector<UpgradeStep> many;
    for (uint8_t percent = 1; percent <= 100; ++percent)
        many.push_back({VSDK_FIRMWARE_UPLOADING, percent});
    const struct {
        const char *what;
        std::vector<std::string> flags;
        std::vector<UpgradeStep> steps;
        bool started;
        bool logout; // the device logged out once the upgrade reported
    } cases[] = {
        {"the bundle is refused", {"--flip", "20"}, {}, false, false},
        {"finished", {}, {{VSDK_FIRMWARE_UPLOADING, 10}, {VSDK_FIRMWARE_UPGRADE_FINISHED, 100}}, true, false},
        {"failed", {}, {{VSDK_FIRMWARE_UPLOADING, 10}, {VSDK_FIRMWARE_ERROR, 10}}, true, false},
        {"logged out while it runs", {}, many, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setSteps(c.steps);
        UiLog ui(fakeUi.emitted());
        const QString file = QStringLiteral("file://") + QString::fromStdString(bundle(c.flags));
        // True is expected for the damaged bundle too: the call only reports that the start was
        // queued, and the refusal follows from the pool.
        EXPECT_TRUE(controller.manualUpdateFirmware(file));
        // The start has made (or refused) its folder before the folder is looked at.
        controller.pageJobs().waitForDone();
        if (c.logout) {
            // Two events mean the opening wait and at least one reported stage, so the upgrade is
            // known to be running when its folder is examined.
            ASSERT_TRUE(settle([&] { return ui.events.size() >= 2; })) << "the upgrade reports";
            const QStringList running = leftIn(unpack.path());
            EXPECT_TRUE(running.size() == 1 && running[0].startsWith("unpack-"))
                << "the running upgrade reads its files";
            EXPECT_TRUE(VSDK_logout(loginId, nullptr));
            // The logout ended the session opened in SetUp, so a new login takes its place and the
            // controller is bound to it, with its device facts read again before going on.
            loginId = loginTo("10.0.0.1:34567");
            controller.initDeviceSettings(loginId);
            ASSERT_TRUE(settle([&] { return !controller.readingDeviceFacts(); }));
        }
        EXPECT_TRUE(settle([&] { return leftIn(unpack.path()).isEmpty(); }))
            << leftIn(unpack.path()).join(',').toStdString();
        // Each case that is not logged out ends in a single message, either completion or failure.
        // The logout case is let through without one.
        EXPECT_TRUE(settle([&] { return c.logout || ui.messages().size() == 1; }));
        if (!c.logout) {
            // The handle is still non-zero after the upgrade has finished or failed, so it tells
            // that an upgrade was started, not that one is running.
            EXPECT_EQ(controller.upgradeHandle() != 0u, c.started);
        }
    }
}

// The login record handed to the upgrade comes from the cloud node in a cloud tree, and
// stays empty in any other tree.
TEST_F(ManualFirmwareTest, CloudTreeUpgradeCarriesTheCloudNodesLogin) {
    DeviceTree::CloudDevice cloud;
    cloud.setUdid(DeviceTree::UDID::Enum(14));
    cloud.setConnectionString(QStringLiteral("00:11:22:33:44:55"));
    cloud.setLogin(QStringLiteral("viewer"));
    cloud.setPassword(QStringLiteral("cl0ud"));
    controller.setCloudDevice(cloud);
    const QString file = QStringLiteral("file://") + QString::fromStdString(bundle());
    // The root type changes right after the first call returns, while its start may still be in
    // the pool. The first request can only be sure of the cloud login if the record is built
    // before that return.
    root = 8;
    ASSERT_TRUE(controller.manualUpdateFirmware(file));
    root = 3;
    ASSERT_TRUE(controller.manualUpdateFirmware(file));
    // Both starts are finished before the book is locked. Holding the lock during this wait could
    // block a start that needs the book.
    controller.pageJobs().waitForDone();
    std::lock_guard<std::mutex> l(DeviceBook::get().lock);
    ASSERT_EQ(DeviceBook::get().upgrades.size(), 2u);
    const VSDK_LoginInfo &fromCloud = DeviceBook::get().upgrades[0].loginInfo;
    EXPECT_EQ(fromCloud.sdkType, 14u);
    EXPECT_EQ(fromCloud.connectStr, "00:11:22:33:44:55");
    EXPECT_EQ(fromCloud.userName, "viewer");
    EXPECT_EQ(fromCloud.password, "cl0ud");
    const VSDK_LoginInfo &none = DeviceBook::get().upgrades[1].loginInfo;
    EXPECT_EQ(none.sdkType, 0u);
    EXPECT_EQ(none.connectStr, "");
    EXPECT_EQ(none.extraConnection, 0);
}

// Counts what reaches it; outlives the controller it was handed to.
class CountingUi : public UiChannel {
public:
    void showMessage(const QString &, const Dialog::Context &) override { ++calls; }
    void showDialog(const QString &, const Dialog::Context &) override { ++calls; }
    void showWait(const QString &, const Dialog::Context &, const QString &, bool) override { ++calls; }
    void showUncanceledWait(const QString &, const QString &) override { ++calls; }
    void setWaitMessage(const QString &) override { ++calls; }
    void closeWait() override { ++calls; }
    void logoutDevice() override { ++calls; }
    void resumeArchivePlayback() override { ++calls; }
    // The one call that is not counted; it answers with an empty path, as if no file had been
    // picked.
    QString chooseFile(const QString &, const QString &, const QString &, bool) override { return {}; }
    // Atomic because the test reads it while an upgrade may still be reporting from another
    // thread.
    std::atomic<int> calls{0};
};

// The device reports on after the page's controller has gone: its channel (gone with
// it in the client) hears nothing more.
TEST_F(ManualFirmwareTest, ALateCallbackOfAGoneControllerReachesNoChannel) {
    std::vector<UpgradeStep> steps;
    // The percentages all differ, so none is dropped as a repeat and each late one would be a
    // visible call if it got through.
    for (uint8_t percent = 1; percent <= 30; ++percent)
        steps.push_back({VSDK_FIRMWARE_UPLOADING, percent});
    setSteps(steps);
    const QString file = QStringLiteral("file://") + QString::fromStdString(bundle());
    // Declared outside the block so that it outlives the controller; a late call then raises the
    // count instead of touching a destroyed channel.
    CountingUi gone;
    int atEnd = 0;
    {
        SettingsController other{gone};
        SettingsController::Hooks h;
        h.rootType = [] { return 1; };
        h.unpackDir = [this] { return unpack.path(); };
        other.setHooks(h);
        other.setDevice(node());
        other.initDeviceSettings(loginTo("10.0.0.2:34567"));
        ASSERT_TRUE(other.manualUpdateFirmware(file));
        atEnd = gone.calls; // the destructor below waits for a callback in flight
    }
    atEnd = std::max(atEnd, gone.calls.load());
    // The baseline is taken once the destructor has returned. Calls that arrived while it waited
    // are allowed; from here on the count must not move.
    const int afterEnd = gone.calls;
    // One more callback is made by hand with null pointers, so the case is covered even if the
    // device had already played its script to the end.
    SettingsController::upgradeCallback(VSDK_FIRMWARE_UPGRADING, 77, nullptr, nullptr);
    // The device's remaining steps have been played.
    ASSERT_TRUE(settle([&] {
        std::lock_guard<std::mutex> l(DeviceBook::get().lock);
        return DeviceBook::get().playersEnded >= 1;
    }));
    // A call may have been posted to the event loop rather than made directly, so the queue is
    // emptied before the count is compared.
    qtwaits::deliverPosted();
    EXPECT_EQ(gone.calls, afterEnd);
    EXPECT_GE(atEnd, 1) << "the upgrade's wait";
}

TEST_F(ManualFirmwareTest, DownloadProgressShowsThePercentageOrTheBytes) {
    UiLog ui(fakeUi.emitted());
    // 50 of 200 gives 25%, and 199 of 200 is 99.5%, cut to 99% so that 100% is not shown early.
    // With a total of -1 or 0 there is nothing to divide by, and the bytes received are shown
    // instead.
    controller.downloadProgress(50, 200);
    controller.downloadProgress(199, 200);
    controller.downloadProgress(1234, -1);
    controller.downloadProgress(0, 0);
    ASSERT_TRUE(settle([&] { return ui.events.size() == 4; }));
    EXPECT_EQ(ui.events, (QStringList{"set:" + stage("devices.firmware.stages.downloading", " 25%"),
                                      "set:" + stage("devices.firmware.stages.downloading", " 99%"),
                                      "set:" + stage("devices.firmware.stages.downloading", " 1234 B"),
                                      "set:" + stage("devices.firmware.stages.downloading", " 0 B")}));
}

TEST_F(ManualFirmwareTest, MaintenancePageOffersBothUpgrades) {
    PageWindow w(controller, fakeUi.emitted(), QStringLiteral("PageMaintenance"));
    ASSERT_TRUE(w.page) << w.errors.toStdString();
    EXPECT_EQ(w.get("autoUpgradeButton", "enabled").toBool(), !controller.probeDeviceError());
    EXPECT_TRUE(w.get("manualUpgradeButton", "enabled").toBool());
    w.shot(QStringLiteral("maintenance"));
    setSteps({{VSDK_FIRMWARE_UPGRADE_FINISHED, 100}});
    UiLog ui(fakeUi.emitted());
    QMetaObject::invokeMethod(w.page, "upgradeFrom", Q_ARG(QVariant, QString::fromStdString(bundle())));
    ASSERT_TRUE(settle([&] { return ui.events.contains("logout"); }));
    EXPECT_EQ(upgradesStarted(), 1u);
    controller.setProbeDeviceError(true);
}

// --- the newest firmware from the server ----------------------------------------------

class AutoFirmwareTest : public CloudVsdkTest {
protected:
    void SetUp() override {
        qRegisterMetaType<Dialog::Context>("Dialog::Context");
        // The firmware cache under a data folder of the test's own.
        ASSERT_TRUE(data.isValid());
        // The old value is kept for TearDown. QStandardPaths reads the variable at each call, so
        // the cache moves into the test's folder from here on, and a test can move it again later.
        savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        CloudVsdkTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before anything is built on it.
        if (HasFatalFailure())
            return;
        TestDevices::install();
        TestDevices::reset();
        installDevice();
        SettingsController::Hooks h;
        h.rootType = [] { return 1; };
        controller = std::make_unique<SettingsController>(fakeUi);
        controller->setHooks(h);
        controller->setDevice(node());
        controller->initDeviceSettings(loginTo("10.0.0.1:34567"));
        // The device facts (the model text of the firmware query) come from the pool.
        ASSERT_TRUE(settle([&] { return !controller->readingDeviceFacts(); }));
        origin = serveMedia();
        // Half a second without data ends a transfer, so the stalled download fails quickly
        // instead of holding the test for the server's ten seconds.
        Utils::setFirmwareTransferTimeoutMs(500);
    }
    void TearDown() override {
        // The controller goes first, while the channel, the cloud fixture and the scripted devices
        // it works with are still there.
        controller.reset();
        EXPECT_TRUE(fakeUi.programCalls().isEmpty()) << fakeUi.programCalls().join('|').toStdString();
        Utils::setFirmwareTransferTimeoutMs(0);
        CloudVsdkTest::TearDown();
        TestDevices::uninstall();
        qputenv("XDG_DATA_HOME", savedData);
    }
    // A file of the media folder named as the server names bundles; its MD5.
    QString publish(const std::string &name, bool empty = false) {
        const std::string path = (media.path / name).string();
        if (empty)
            std::ofstream(path, std::ios::binary).flush();
        else
            makeBundle(path);
        return md5Of(path);
    }
    void answer(const std::string &url, const QString &hash,
                nlohmann::json extra = nlohmann::json::object()) {
        // The entry is added to whatever else the caller wants from the server, such as a stalled
        // reply, and both are sent in one control call.
        extra["firmware"] = nlohmann::json::array(
            {{{"id", 3}, {"date", "2026-01-02"}, {"url", url}, {"hash", hash.toStdString()}}});
        control(extra);
    }
    // The automatic upgrade as the page starts it: whether it was started, or -1 when
    // its end never came.
    int autoUpgrade() {
        // The spy is in place before the call, so an end signalled at once is not missed.
        QSignalSpy done(controller.get(), &SettingsController::autoUpdateFirmwareDone);
        controller->autoUpdateFirmware();
        if (!settle([&] { return done.count() == 1; }))
            return -1;
        return done[0][0].toBool() ? 1 : 0;
    }
    QString cached(const QString &stem) const {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
               "/Rigsmith/Firmwares/" + stem;
    }

    QTemporaryDir data;
    QByteArray savedData;
    test_ui::FakeUiChannel fakeUi;
    std::unique_ptr<SettingsController> controller;
    std::string origin;
};

TEST_F(AutoFirmwareTest, DownloadsIntoTheCacheOnceThenUpgradesFromIt) {
    const std::string name = "fwtest.B1.S2.V1.2.3.bin";
    const QString hash = publish(name);
    answer(origin + "/" + name, hash);
    setSteps({{VSDK_FIRMWARE_UPLOADING, 40}, {VSDK_FIRMWARE_UPGRADE_FINISHED, 100}});
    UiLog ui(fakeUi.emitted());
    ASSERT_EQ(autoUpgrade(), 1);
    EXPECT_EQ(last("/api/firmwares/public/info/latest")["raw_query"], "code=U.7.B.test..");
    ASSERT_TRUE(settle([&] { return ui.events.contains("logout"); }));
    EXPECT_EQ(ui.events.first(), "wait:" + stage("devices.firmware.stages.downloading", " 0%") + "|#4e5f68");
    EXPECT_TRUE(ui.events.contains("set:" + stage("devices.firmware.stages.downloading", " 100%")))
        << ui.events.join('\n').toStdString();
    EXPECT_EQ(ui.events.mid(ui.events.size() - 3),
              (QStringList{"close", "msg:" + stage("devices.firmware.stages.complete"), "logout"}));
    EXPECT_EQ(served("/" + name), 1);
    // The cache name keeps the first four dot-separated parts of the served name:
    // fwtest.B1.S2.V1.2.3.bin becomes the folder fwtest.B1.S2.V1 and in it fwtest.B1.S2.V1.vbi.
    const QString file = cached("fwtest.B1.S2.V1/fwtest.B1.S2.V1.vbi");
    EXPECT_EQ(md5Of(file.toStdString()), hash);
    {
        std::lock_guard<std::mutex> l(DeviceBook::get().lock);
        ASSERT_EQ(DeviceBook::get().upgrades.size(), 1u);
        // No unpack folder hook is set in this fixture, and the work folder is then the bundle's
        // own cache folder.
        EXPECT_EQ(QString::fromStdString(DeviceBook::get().upgrades[0].workDir), cached("fwtest.B1.S2.V1"));
    }

    // A valid copy in the cache is not fetched again.
    ui.events.clear();
    ASSERT_EQ(autoUpgrade(), 1);
    ASSERT_TRUE(settle([&] { return ui.events.contains("logout"); }));
    // The download wait is still shown first, but the upgrade's wait follows it directly, with no
    // progress text between, as nothing is fetched.
    EXPECT_EQ(ui.events.mid(0, 2),
              (QStringList{"wait:" + stage("devices.firmware.stages.downloading", " 0%") + "|#4e5f68",
                           "wait:" + stage("devices.firmware.stages.upgrading", " 0%") + "|white"}));
    EXPECT_EQ(served("/" + name), 1);
    EXPECT_EQ(upgradesStarted(), 2u);
    // The cache under the user's home keeps the bundle alone: each upgrade's unpacked
    // files went when it ended.
    EXPECT_TRUE(settle([&] {
        return QDir(cached("fwtest.B1.S2.V1"))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
               QStringList{"fwtest.B1.S2.V1.vbi"};
    })) << QDir(cached("fwtest.B1.S2.V1"))
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(',')
               .toStdString();
}

TEST_F(AutoFirmwareTest, EveryFailureClosesTheWaitWithItsMessage) {
    const QString failed = msg("devices.firmware.errors.upgrade_failed");
    publish("good.B1.S2.V1.2.3.bin");
    // The hash returned for the empty file is the true one, so the "empty" case passes the MD5
    // comparison and has to fail on the missing content.
    const QString empty = publish("empty.B1.S2.V1.2.3.bin", true);
    const struct {
        const char *name;
        std::string url;
        QString hash;
        nlohmann::json extra;
        QString message;
    } cases[] = {
        {"no entry", "", "", nlohmann::json::object(), msg("devices.firmware.errors.firmware_not_found")},
        {"server down",
         "",
         "",
         {{"replies", {{"/api/firmwares/public/info/latest", {{"mode", "drop"}}}}}},
         msg("devices.firmware.errors.service_is_not_reachable")},
        {"wrong md5", origin + "/good.B1.S2.V1.2.3.bin", "00112233445566778899aabbccddeeff",
         nlohmann::json::object(), failed},
        {"empty", origin + "/empty.B1.S2.V1.2.3.bin", empty, nlohmann::json::object(), failed},
        {"missing", origin + "/gone.B1.S2.V1.2.3.bin", empty, nlohmann::json::object(), failed},
        {"stalled",
         "http://127.0.0.1:" + std::to_string(httpPort) + "/stall.B1.S2.V1.2.3.bin",
         empty,
         {{"replies", {{"/stall.B1.S2.V1.2.3.bin", {{"mode", "stall"}, {"seconds", 10}}}}}},
         failed},
        {"not http", "file:///etc/passwd.a.b.c", empty, nlohmann::json::object(), failed},
        {"no bundle name", origin + "/", empty, nlohmann::json::object(), failed},
    };
    for (const auto &c : cases) {
        // An empty address stands for a server with no firmware entry. The extra settings are
        // still sent, which is how the "server down" case gets its dropped reply.
        if (c.url.empty()) {
            nlohmann::json ctl = c.extra;
            ctl["firmware"] = nlohmann::json::array();
            control(ctl);
        } else {
            answer(c.url, c.hash, c.extra);
        }
        UiLog ui(fakeUi.emitted());
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(autoUpgrade(), 0) << c.name;
        // The stalled reply would last ten seconds, so staying below eight shows that the transfer
        // timeout ended it and not the server.
        EXPECT_LT(clock.elapsed(), 8000) << c.name;
        ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; })) << c.name;
        EXPECT_EQ(ui.events.first(),
                  "wait:" + stage("devices.firmware.stages.downloading", " 0%") + "|#4e5f68")
            << c.name;
        EXPECT_EQ(ui.events.mid(ui.events.size() - 2), (QStringList{"close", c.message})) << c.name;
    }
    EXPECT_EQ(upgradesStarted(), 0u);
    // Only the wrong MD5 case asks for this file, so one request also shows that a mismatch is not
    // followed by another try.
    EXPECT_EQ(served("/good.B1.S2.V1.2.3.bin"), 1);
}

// A cache the disk cannot take: the upgrade fails with its message, starts nothing, and
// no cut bundle stays in the cache.
TEST_F(AutoFirmwareTest, ACacheTheDiskCannotTakeFailsAndLeavesNoBundle) {
    smalldisk::SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(disk.path()));
    const std::string name = "full.B1.S2.V1.2.3.bin";
    answer(origin + "/" + name, publish(name));
    QString folder;
    QString file;
    // Called with an empty hash just to learn the cache folder and have it made. This must come
    // before fill(), since a full disk might not take even the folder, and the test is about the
    // bundle.
    Utils::checkFirmwareFile(QString(), QString::fromStdString(origin + "/" + name), folder,
                             file); // the folder
    disk.fill();
    UiLog ui(fakeUi.emitted());
    EXPECT_EQ(autoUpgrade(), 0);
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 3; }));
    EXPECT_EQ(ui.events.mid(ui.events.size() - 2),
              (QStringList{"close", msg("devices.firmware.errors.upgrade_failed")}));
    EXPECT_EQ(upgradesStarted(), 0u);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty())
        << QDir(folder).entryList().join(' ').toStdString();
}

// The server's answer reaches a controller whose device has gone meanwhile: nothing is
// fetched or started, no message, and the wait closes.
TEST_F(AutoFirmwareTest, AnAnswerForAnEarlierConnectionStartsNothing) {
    const std::string name = "late.B1.S2.V1.2.3.bin";
    answer(origin + "/" + name, publish(name));
    UiLog ui(fakeUi.emitted());
    QSignalSpy done(controller.get(), &SettingsController::autoUpdateFirmwareDone);
    controller->autoUpdateFirmware();
    // The device is dropped before the test's event loop runs again, so the answer finds a
    // controller that no longer belongs to the connection it was asked for.
    controller->clearCloudInfo();
    ASSERT_TRUE(settle([&] { return done.count() == 1; }));
    EXPECT_FALSE(done[0][0].toBool());
    ASSERT_TRUE(settle([&] { return ui.events.size() >= 2; }));
    // The whole list is compared, so a failure message would be noticed: the wait just closes, and
    // the done signal still comes, with false, so its receiver is not left waiting.
    EXPECT_EQ(
        ui.events,
        (QStringList{"wait:" + stage("devices.firmware.stages.downloading", " 0%") + "|#4e5f68", "close"}));
    EXPECT_EQ(served("/" + name), 0);
    EXPECT_EQ(upgradesStarted(), 0u);
}

} // namespace
