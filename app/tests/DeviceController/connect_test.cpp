// Device connections through the controller and its worker thread, against the
// scripted VSDK backend: tree item, cameras, failures and their messages.
#include <gtest/gtest.h>

#include "DeviceController/DeviceController.h"
#include "Utils/Utils.h" // the metatype of DeviceInfo
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "Workers/DeviceWorker.h"
#include "fake_ui_channel.h"
#include "smartwizard_support.h"
#include "test_app.h"
#include "vsdk/backend/sdk_factory.h"
#include "vsdk/tests/session_fixture.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <map>
#include <type_traits>

namespace {

using vsdk_test::TestDevices;

// The scripted device, with a channel count per connection string.
class ChannelBackend : public vsdk_test::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    static std::map<std::string, int> &channels() {
        static std::map<std::string, int> m;
        return m;
    }
    bool login(VSDK_LoginInfoInternalPtr info, VSDK_Result *result) override {
        const std::string where = info->connectStr;
        // The scripted login decides the outcome. Only after a success are the device details
        // adjusted, and a connection string without an entry keeps the channel count the base
        // class gave it.
        if (!ScriptedBackend::login(info, result))
            return false;
        const auto it = channels().find(where);
        if (it != channels().end())
            deviceInfo.channelCount = it->second;
        // Family 7 reports kind 1 and the other families report kind 2. The first connection test
        // relies on this when it expects a family 7 device to appear as a DVR.
        deviceInfo.kind = sdkType == 7 ? 1 : 2;
        return true;
    }
};

// The device families for which SetUp registers the scripted backend.
constexpr int kTypes[] = {1, 3, 4, 6, 7, 8, 14, 16};

// Records a signal's arguments on the test's thread. QSignalSpy appends on the
// emitting thread, so a spy on a signal of the worker thread would be written there
// while the test reads it; here the arguments arrive queued and only this thread
// touches the list.
class MainThreadSpy : public QObject, public QList<QList<QVariant>> {
public:
    template <class Sender, class Class, class... Args>
    MainThreadSpy(const Sender *sender, void (Class::*signal)(Args...)) {
        // Passing this as the context ties the connection to the spy's life and thread: the slot
        // runs where the spy was created, and the connection ends with the spy.
        QObject::connect(
            sender, signal, this,
            [this](Args... args) {
                // The reference and const are stripped from each argument type, so the list keeps
                // values of its own and nothing that points into the emitter.
                append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
            },
            Qt::QueuedConnection);
    }
};

// Waits until the spy holds at least n signals (signals that came before the wait count).
template <class Spy> bool waitFor(Spy &spy, int n, int timeoutMs = 8000) {
    QDeadlineTimer deadline(timeoutMs);
    // qWait runs the event loop, and that is what delivers queued signals. A plain sleep here
    // would leave a MainThreadSpy empty until the deadline.
    while (spy.count() < n && !deadline.hasExpired())
        QTest::qWait(20);
    return spy.count() >= n;
}

// A window's camera manager that only holds the logins it is handed and logs them out
// when cleaned; it starts no camera.
class LoginHoldingCameraManager : public QObject, public CameraManager {
    Q_OBJECT
public:
    // The manager owns the logins handed to it, so destroying it must close those still held.
    ~LoginHoldingCameraManager() override { clean(); }
    void clean() override {
        QList<VSDK_LoginId> out;
        {
            QMutexLocker l(&mutex);
            // The list is taken out under the lock and the logouts run after it is released, so a
            // slow logout does not block readers. The swap also leaves the list empty, so a second
            // clean() finds nothing and no login is closed twice.
            out.swap(held);
            current.clear();
        }
        for (VSDK_LoginId id : out)
            VSDK_logout(id, nullptr);
    }
    void startInit(QList<ConnectionInfo> list, KnownLogins known) override {
        // The earlier logins are closed before the new ones are taken in; in the other order
        // clean() would log out what was just handed over.
        clean();
        takeOver(std::move(list), known);
        // No cameras to start here: the initialisation ends at once, seen from the event loop.
        QMetaObject::invokeMethod(this, "initFinished", Qt::QueuedConnection);
    }
    // The same handover as startInit, but without the initFinished signal. The cloud cameras
    // passed in are ignored.
    void initCameras(QList<ConnectionInfo> list, KnownLogins known,
                     std::vector<DeviceTree::CloudCamera>) override {
        clean();
        takeOver(std::move(list), known);
    }
    QMetaObject::Connection connectInitFinished(QObject *context, std::function<void()> slot) override {
        return connect(this, &LoginHoldingCameraManager::initFinished, context, std::move(slot));
    }
    QObject *object() override { return this; }

    QList<ConnectionInfo> cameras() {
        // A copy is returned under the lock, because the connection code may replace the list from
        // another thread while a test reads it.
        QMutexLocker l(&mutex);
        return current;
    }
    QList<VSDK_LoginId> logins() {
        QMutexLocker l(&mutex);
        return held;
    }

signals:
    void initFinished();

private:
    void takeOver(QList<ConnectionInfo> list, const KnownLogins &known) {
        QMutexLocker l(&mutex);
        current = std::move(list);
        // The camera list is replaced, but logins are added. Zero is skipped and a login already
        // held is not added again, so several entries sharing one login lead to one logout.
        for (auto it = known.begin(); it != known.end(); ++it)
            if (it.value() && !held.contains(it.value()))
                held.append(it.value());
    }

    QMutex mutex; // guards current and held
    QList<ConnectionInfo> current;
    QList<VSDK_LoginId> held;
};

// The tree, the windows, the settings pages and the window's channel as the connection
// code sees them.
class RecordingServices : public DeviceServices {
public:
    CameraManager *cameraManager(int windowID) override {
        // A reference into the map, so that the manager created below is stored there. Asking for
        // a window is what brings it into being, and the pointer stays valid until TearDown clears
        // the map.
        auto &m = managers[windowID];
        if (!m)
            m = std::make_unique<LoginHoldingCameraManager>();
        return m.get();
    }
    // Lists the windows asked for so far in ascending order, whether or not they hold cameras.
    QList<int> cameraWindows() override {
        QList<int> ids;
        for (const auto &entry : managers)
            ids.append(entry.first);
        return ids;
    }
    // Gives the concrete type for the checks. It creates a missing manager too, so a window that
    // had no connection is seen as an empty one and not as a null pointer.
    LoginHoldingCameraManager *manager(int windowID) {
        cameraManager(windowID);
        return managers[windowID].get();
    }
    int currentRootType() override { return rootType; }
    void updateConnectedDevice(const DeviceTree::Device &d) override {
        // Keeps only the latest item. The counter is shared with the overload for cloud devices,
        // so it tells how many updates came but not of which kind.
        treeItem.copyFrom(d);
        ++treeUpdates;
    }
    void updateConnectedDevice(const DeviceTree::CloudDevice &d) override {
        cloudItem.copyFrom(d);
        ++treeUpdates;
    }
    void setDevice(const DeviceTree::Device &) override { ++settingsDevices; }
    void setCloudDevice(const DeviceTree::CloudDevice &) override { ++settingsDevices; }
    void clearCloudInfo() override { ++settingsCleared; }
    // Remembers the login last given to the settings pages; the cases compare it with the
    // controller's current login.
    void initDeviceSettings(VSDK_LoginId id) override { settingsLogin = id; }
    void buildSettingsMenu() override {}
    QString defaultGateway(const QString &) override { return QString(); }
    UiChannel &ui() override { return fakeUi; }

    test_ui::FakeUiChannel fakeUi;
    std::map<int, std::unique_ptr<LoginHoldingCameraManager>> managers;
    int rootType = 1;
    DeviceTree::Device treeItem;
    DeviceTree::CloudDevice cloudItem;
    int treeUpdates = 0;
    int settingsDevices = 0;
    int settingsCleared = 0;
    VSDK_LoginId settingsLogin = 0;
};

class DeviceConnectTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        // Each listed family gets the scripted backend before the controller starts, so that a
        // login tried during detection is answered by the script as well.
        for (int t : kTypes)
            vsdk::registerSdkBackend(t, [](int type) { return std::make_unique<ChannelBackend>(type); });
        ChannelBackend::channels().clear();
        // Set again for every case, since some shorten it. It stays below the 8000 ms of waitFor,
        // so that a question nobody answers still ends in a reported result while the test is
        // waiting.
        DeviceWorker::setChannelCountWaitMs(3000);
        controller = std::make_unique<DeviceController>(*FFmpegCameraManagerWindowsList::instance());
        controller->setServices(&services);
        controller->init();
    }
    void TearDown() override {
        // The worker is stopped first, because it uses the services and managers that are taken
        // down next.
        controller->stop();
        // Objects handed to deleteLater are destroyed only when this event is handled. No event
        // loop runs here, so the events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        services.managers.clear(); // logs out what the windows held
        controller.reset();
        EXPECT_TRUE(services.fakeUi.programCalls().isEmpty())
            << services.fakeUi.programCalls().join('|').toStdString();
        vsdk::unregisterSdkBackend(3);
        SessionTest::TearDown();
    }
    static DeviceTree::Device device(const QString &address, int port, int udid) {
        DeviceTree::Device d;
        d.setName(QStringLiteral("Hall"));
        d.setAddress(address);
        d.setMediaPort(port);
        d.setUdid(static_cast<DeviceTree::UDID::Enum>(udid));
        d.setConnectionType(DeviceTree::ConnectionType::IP);
        d.setLogin(QStringLiteral("admin"));
        d.setPassword(QStringLiteral("pw"));
        return d;
    }
    // Waits for the connection's one itemConnected.
    QList<QVariant> connectAndWait(const DeviceTree::Device &d, int windowID = 0) {
        // The spy exists before the connection starts, so that even an immediate answer is
        // counted. On a timeout the returned list is empty; callers check its size or use
        // value(0), which then reads as false.
        QSignalSpy spy(controller.get(), &DeviceController::itemConnected);
        controller->connectDevice(d, windowID);
        EXPECT_TRUE(waitFor(spy, 1));
        return spy.isEmpty() ? QList<QVariant>() : spy.takeFirst();
    }

    RecordingServices services;
    std::unique_ptr<DeviceController> controller;
};

TEST_F(DeviceConnectTest, DeviceConnectsIntoTreeItemWithItsChannels) {
    TestDevices::scriptLogin("10.0.0.5:34567", 7, VSDK_Result{});
    ChannelBackend::channels()["10.0.0.5:34567"] = 4;
    const QList<QVariant> args = connectAndWait(device(QStringLiteral("10.0.0.5"), 34567, 7), 2);
    // The three arguments are success, the kind of item and the window, which must be the window
    // the connection was asked for.
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(args[0].toBool());
    EXPECT_EQ(args[1].value<DeviceTree::ItemType::Enum>(), DeviceTree::ItemType::Device);
    EXPECT_EQ(args[2].toInt(), 2);

    EXPECT_EQ(services.treeUpdates, 1);
    EXPECT_EQ(services.treeItem.channelCount(), 4);
    EXPECT_EQ(services.treeItem.deviceType(), DeviceTree::DeviceType::DVR);
    EXPECT_EQ(services.treeItem.udid(), 7);
    const QList<ConnectionInfo> cams = services.manager(2)->cameras();
    ASSERT_EQ(cams.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cams[i].channel, i);
        // The cameras carry media port 0 although the device was reached at port 34567.
        EXPECT_EQ(cams[i].mediaPort, 0);
        EXPECT_EQ(cams[i].address, QStringLiteral("10.0.0.5"));
    }
    // Four cameras, one login: they share the session that the controller and the settings pages
    // also refer to.
    ASSERT_EQ(services.manager(2)->logins().size(), 1);
    EXPECT_EQ(services.manager(2)->logins().first(), controller->currentLoginId());
    EXPECT_EQ(services.settingsLogin, controller->currentLoginId());
    EXPECT_EQ(controller->currentDeviceInfo().channelCount, 4);
    // A recorder asks for as many connections as a video page shows.
    EXPECT_EQ(TestDevices::lastLoginRecord().extraConnection, 1);
    // One connected device leaves exactly one backend alive, so no additional login was left open
    // on the way.
    EXPECT_EQ(TestDevices::liveBackends(), 1);
}

// Closing an extra window cleans that window's grid only: the settings of the device the
// main window connected stay (every window's disconnection ended them).
TEST_F(DeviceConnectTest, AnotherWindowsDisconnectionLeavesTheSettings) {
    TestDevices::scriptLogin("10.0.0.41:34567", 7, VSDK_Result{});
    ChannelBackend::channels()["10.0.0.41:34567"] = 2;
    // The device is in window 0, the main window, which is the one that owns the settings.
    ASSERT_TRUE(connectAndWait(device(QStringLiteral("10.0.0.41"), 34567, 7), 0).value(0).toBool());
    const VSDK_LoginId id = controller->currentLoginId();
    ASSERT_NE(id, VSDK_LoginId(0));
    // Connecting may clear the settings information itself, so counting starts afresh here.
    services.settingsCleared = 0;
    // Window 3 has nothing connected. Its disconnection must change neither the counter nor the
    // current login, while the same call for window 0 below must change both.
    controller->disconnectItem(3);
    EXPECT_EQ(services.settingsCleared, 0);
    EXPECT_EQ(controller->currentLoginId(), id);
    controller->disconnectItem(0);
    EXPECT_EQ(services.settingsCleared, 1);
    EXPECT_EQ(controller->currentLoginId(), VSDK_LoginId(0));
}

// A device reached through the cloud relay (connectExtDevice) takes window 0 over: the
// worker cleans the window's cameras before it shows the new ones, the controller drops
// the settings login of the device the window had, and the new login becomes the settings'.
TEST_F(DeviceConnectTest, ExtDeviceTakesWindowZeroOverFromTheDeviceThere) {
    TestDevices::scriptLogin("10.0.0.51:34567", 7, VSDK_Result{});
    ChannelBackend::channels()["10.0.0.51:34567"] = 2;
    ASSERT_TRUE(connectAndWait(device(QStringLiteral("10.0.0.51"), 34567, 7), 0).value(0).toBool());
    const VSDK_LoginId before = controller->currentLoginId();
    ASSERT_NE(before, VSDK_LoginId(0));
    services.settingsCleared = 0;

    // The login is expected at the relay's host and port and not at the local address and port
    // passed to the call. The count of 3 is scripted for the relay only, so finding three cameras
    // later shows which address was used.
    TestDevices::scriptLogin("relay-ext.example:47001", 7, VSDK_Result{});
    ChannelBackend::channels()["relay-ext.example:47001"] = 3;
    // Created after the first connection has finished, so it counts only the connection through
    // the relay.
    QSignalSpy spy(controller.get(), &DeviceController::itemConnected);
    controller->connectExtDevice(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("00:11:22:33:44:66"),
                                 QStringLiteral("192.168.0.64"), 80, 7, QStringLiteral("admin"),
                                 QStringLiteral("pw"));
    ASSERT_TRUE(waitFor(spy, 1));
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_TRUE(args[0].toBool());
    EXPECT_EQ(args[1].value<DeviceTree::ItemType::Enum>(), DeviceTree::ItemType::Device);
    EXPECT_EQ(args[2].toInt(), 0);

    const VSDK_LoginId after = controller->currentLoginId();
    EXPECT_NE(after, VSDK_LoginId(0));
    EXPECT_NE(after, before);
    EXPECT_EQ(services.settingsCleared, 1) << "the window's earlier settings login is dropped once";
    EXPECT_EQ(services.settingsLogin, after);
    // A single login is left in the window. Had the grid not been cleaned first, the earlier one
    // would still be held beside it.
    ASSERT_EQ(services.manager(0)->logins().size(), 1);
    EXPECT_EQ(services.manager(0)->logins().first(), after);
    EXPECT_EQ(services.manager(0)->cameras().size(), 3);
    EXPECT_EQ(TestDevices::liveBackends(), 1) << "the earlier device's login is closed";
}

// An address that carries user information, with a password holding "/", "?", "#" and
// "@": no line of the client or of the layer shows any of it.
TEST_F(DeviceConnectTest, AddressCredentialsReachNoLogLine) {
    // The host begins after the last @, since the password contains one too. Cutting at the first
    // @ would leave a part of the password in view.
    const QString address = QStringLiteral("admin:Pa/ss?w#o@rd@10.0.0.41");
    const std::string connectStr = address.toStdString() + ":34567";
    TestDevices::scriptLogin(connectStr, 7, VSDK_Result{});
    ChannelBackend::channels()[connectStr] = 1;
    // Two captures, because the client and the layer below it write separate logs. Both must exist
    // before the connection starts.
    wizard_test::LogCapture client;
    vsdk_test::LogCapture layer;
    ASSERT_TRUE(connectAndWait(device(address, 34567, 7)).value(0).toBool());
    const QString all = client.text() + QString::fromStdString(layer.all());
    // The masked address has to be there. Without this check the ones below would also pass if
    // nothing had been logged.
    EXPECT_TRUE(all.contains(QStringLiteral("***@10.0.0.41"))) << all.toStdString();
    // Each piece spans one of the four special characters, so a mask that stops early at any of
    // them lets one through.
    for (const char *piece : {"Pa/ss", "ss?w", "w#o", "o@rd"})
        EXPECT_FALSE(all.contains(QLatin1String(piece))) << piece;
}

// At exit every window's grid is cleaned, the extra windows' too: no login is left.
TEST_F(DeviceConnectTest, StopCleansTheGridOfEveryWindow) {
    for (const char *address : {"10.0.0.31:34567", "10.0.0.32:34567"}) {
        TestDevices::scriptLogin(address, 7, VSDK_Result{});
        ChannelBackend::channels()[address] = 2;
    }
    // Two devices in two extra windows, neither of them the main window, so cleaning only window 0
    // would leave both logins open.
    ASSERT_EQ(connectAndWait(device(QStringLiteral("10.0.0.31"), 34567, 7), 2).value(0).toBool(), true);
    ASSERT_EQ(connectAndWait(device(QStringLiteral("10.0.0.32"), 34567, 7), 4).value(0).toBool(), true);
    ASSERT_EQ(services.manager(2)->logins().size(), 1);
    ASSERT_EQ(services.manager(4)->logins().size(), 1);
    // Confirms that both sessions are live before the stop; otherwise the zero at the end would
    // prove nothing.
    ASSERT_EQ(TestDevices::liveBackends(), 2);
    // TearDown stops the controller once more, so stop() has to bear being called twice.
    controller->stop();
    EXPECT_TRUE(services.manager(2)->logins().isEmpty());
    EXPECT_TRUE(services.manager(4)->logins().isEmpty());
    EXPECT_TRUE(services.manager(2)->cameras().isEmpty());
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(DeviceConnectTest, FailedLoginsGiveTheirMessageAndNoSession) {
    struct Case {
        int code;
        const char *message;
        // Of these three codes only 17 marks the stored login as invalid. After a connection error
        // or an offline device the name and password may still be right, so the flag stays true.
        bool loginValid;
    } cases[] = {
        {17, "connection.errors.bad_credentials", false},
        {18, "connection.errors.connection_error", true},
        {12, "connection.errors.offline", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TestDevices::scriptLogin("10.0.0.6", 7, VSDK_Result{c.code, 0, 0});
        // Both spies are created anew for each row, so the counts below belong to one attempt.
        MainThreadSpy messages(services.fakeUi.emitted(), &test_ui::UiSignals::showMessage);
        MainThreadSpy results(controller->deviceWorker(), &DeviceWorker::deviceConnected);
        const QList<QVariant> args = connectAndWait(device(QStringLiteral("10.0.0.6"), 0, 7));
        ASSERT_EQ(args.size(), 3);
        EXPECT_FALSE(args[0].toBool());
        EXPECT_EQ(controller->currentLoginId(), 0u);
        // The message is queued separately from itemConnected and may arrive after it, so it needs
        // a wait of its own.
        ASSERT_TRUE(waitFor(messages, 1));
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][0].toString(), QString::fromLatin1(c.message));
        ASSERT_TRUE(waitFor(results, 1));
        // The fourth argument of deviceConnected is the device as the worker reports it. Its udid
        // comes back as 0 although 7 was requested.
        const auto reported = results[0][3].value<DeviceTree::Device>();
        EXPECT_EQ(reported.loginValid(), c.loginValid);
        EXPECT_EQ(reported.udid(), 0);
        EXPECT_EQ(TestDevices::liveBackends(), 0);
    }
}

TEST_F(DeviceConnectTest, DetectedWifiKitAsksForTheChannelCount) {
    // Only family 3 is scripted for this address and the device is passed with udid 0, so a
    // successful connection means that the family was found by detection.
    TestDevices::scriptLogin("10.0.0.7", 3, VSDK_Result{});
    MainThreadSpy dialogs(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog);
    // The GUI answers the dialog the moment it is shown.
    QObject::connect(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, controller.get(),
                     [this]() { controller->applyChannelCount(8); });
    const QList<QVariant> args = connectAndWait(device(QStringLiteral("10.0.0.7"), 0, 0));
    QObject::disconnect(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, controller.get(),
                        nullptr);
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(args[0].toBool());
    ASSERT_TRUE(waitFor(dialogs, 1));
    EXPECT_EQ(dialogs[0][0].toString(), QStringLiteral("qrc:/qml/DeviceTree/DialogChannelCount.qml"));
    EXPECT_EQ(services.manager(0)->cameras().size(), 8);
    EXPECT_EQ(controller->currentDeviceInfo().channelCount, 8);
    EXPECT_EQ(services.treeItem.channelCount(), 8);
}

TEST_F(DeviceConnectTest, KnownWifiKitKeepsItsChannelCountWithoutDialog) {
    TestDevices::scriptLogin("10.0.0.8", 3, VSDK_Result{});
    MainThreadSpy dialogs(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog);
    DeviceTree::Device d = device(QStringLiteral("10.0.0.8"), 0, 3);
    // The family and the count are both known here, unlike in the case above, so the worker has
    // nothing to ask and four cameras follow directly.
    d.setChannelCount(4);
    const QList<QVariant> args = connectAndWait(d);
    ASSERT_EQ(args.size(), 3);
    EXPECT_TRUE(args[0].toBool());
    EXPECT_EQ(dialogs.size(), 0);
    EXPECT_EQ(services.manager(0)->cameras().size(), 4);
}

TEST_F(DeviceConnectTest, UnansweredOrZeroChannelCountClosesTheLogin) {
    // Nobody answers in this case, so the wait is shortened to keep the test quick.
    DeviceWorker::setChannelCountWaitMs(300);
    TestDevices::scriptLogin("10.0.0.9", 3, VSDK_Result{});
    const QList<QVariant> timedOut = connectAndWait(device(QStringLiteral("10.0.0.9"), 0, 0));
    ASSERT_EQ(timedOut.size(), 3);
    EXPECT_FALSE(timedOut[0].toBool());
    // The login itself had succeeded before the question was asked. Giving up must close it, or
    // the session would stay open with no window holding it.
    EXPECT_EQ(TestDevices::liveBackends(), 0);

    // A device that reports no channel at all.
    TestDevices::scriptLogin("10.0.0.10", 7, VSDK_Result{});
    // An entry of 0 is not the same as no entry: it is found in the map and overrides the scripted
    // count.
    ChannelBackend::channels()["10.0.0.10"] = 0;
    const QList<QVariant> none = connectAndWait(device(QStringLiteral("10.0.0.10"), 0, 7));
    ASSERT_EQ(none.size(), 3);
    EXPECT_FALSE(none[0].toBool());
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_TRUE(services.manager(0)->cameras().isEmpty());
}

// The family the worker's MAC probe answers (RtspFamily... below).
std::atomic<int> probedUdid{0};
// The probe is set as a plain function pointer and cannot capture anything, so the family to
// answer travels through probedUdid. That is atomic because the test writes it while the worker
// may read it.
bool probeAnswers(VSDK_LoginInfo *, VSDK_GeneralDeviceInfo *out, VSDK_Result *result) {
    out->udid = probedUdid.load();
    out->deviceModel = "probed";
    *result = VSDK_Result{};
    return true;
}

// A local device of the RTSP family (8, and 16 beside it) has no stream of its own: the
// connect and the login test are refused with the reason, never accepted, and never
// leave a login open; no login is tried for a family known beforehand or probed.
TEST_F(DeviceConnectTest, RtspFamilyDevicesAreRefusedSayingWhyAndNeverLeftLoggedIn) {
    const QString why = QStringLiteral("devices.errors.rtsp_cloud_only");
    struct Case {
        const char *address;
        int udid;   // as the tree holds it; 0: detected
        int probed; // what the MAC probe answers
    } cases[] = {
        {"10.0.0.11", 16, 0},
        {"10.0.0.16", 8, 0},
        {"00:11:22:33:44:16", 0, 16},
        {"00:11:22:33:44:08", 0, 8},
    };
    DeviceWorker::setGeneralInfoQuery(&probeAnswers);
    // The query is a static setting that outlives the case. The destructor resets it even when an
    // ASSERT leaves the function early.
    struct Restore {
        ~Restore() { DeviceWorker::setGeneralInfoQuery(nullptr); }
    } restore;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // Set before the connection starts, so the probe answers for the current row.
        probedUdid = c.probed;
        DeviceTree::Device d = device(QString::fromLatin1(c.address), 0, c.udid);
        // Rows with a probed family connect by MAC, which is what brings the probe into play; the
        // others already name their family.
        if (c.probed)
            d.setConnectionType(DeviceTree::ConnectionType::MAC);
        MainThreadSpy messages(services.fakeUi.emitted(), &test_ui::UiSignals::showMessage);
        MainThreadSpy results(controller->deviceWorker(), &DeviceWorker::deviceConnected);
        const QList<QVariant> args = connectAndWait(d);
        ASSERT_EQ(args.size(), 3);
        EXPECT_FALSE(args[0].toBool());
        ASSERT_TRUE(waitFor(results, 1));
        // Exactly one result and one message: a refusal must not be followed by further attempts
        // that report again.
        EXPECT_EQ(results.size(), 1);
        EXPECT_FALSE(results[0][0].toBool());
        ASSERT_TRUE(waitFor(messages, 1));
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0][0].toString(), why);
        EXPECT_EQ(controller->currentLoginId(), 0u);

        // Rows with udid 0 are left out, because their family would be unknown to the form.
        if (c.udid) { // the login test takes the form's family
            MainThreadSpy tests(controller.get(), &DeviceController::checkConnectionResult);
            controller->checkConnection(d);
            ASSERT_TRUE(waitFor(tests, 1));
            EXPECT_FALSE(tests[0][0].toBool()) << "accepted at Test login";
            EXPECT_EQ(tests[0][1].toString(), why);
        }
        EXPECT_EQ(TestDevices::liveBackends(), 0);
        for (const std::string &a : TestDevices::attempts())
            EXPECT_EQ(a.find(std::string("@") + c.address), std::string::npos) << a;
    }
}

TEST_F(DeviceConnectTest, CloudDeviceOfRtspTypeGetsOneCameraInWindowZero) {
    TestDevices::scriptLogin("00:11:22:33:44:55", 8, VSDK_Result{});
    // The device reports six channels, yet one camera and a channel count of 1 are expected for
    // this type.
    ChannelBackend::channels()["00:11:22:33:44:55"] = 6;
    DeviceTree::CloudDevice d;
    d.setConnectionString(QStringLiteral("00:11:22:33:44:55"));
    d.setUdid(DeviceTree::UDID::RTSP);
    QSignalSpy connected(controller.get(), &DeviceController::itemConnected);
    // Window 5 is requested, but the result and the camera must both turn up in window 0.
    controller->connectCloudDevice(d, 5);
    ASSERT_TRUE(waitFor(connected, 1));
    EXPECT_TRUE(connected[0][0].toBool());
    EXPECT_EQ(connected[0][1].value<DeviceTree::ItemType::Enum>(), DeviceTree::ItemType::CloudDevice);
    EXPECT_EQ(connected[0][2].toInt(), 0);
    const QList<ConnectionInfo> cams = services.manager(0)->cameras();
    ASSERT_EQ(cams.size(), 1);
    EXPECT_EQ(cams[0].connectionType, DeviceTree::ConnectionType::MAC);
    EXPECT_EQ(services.cloudItem.channelCount(), 1);
}

TEST_F(DeviceConnectTest, LoginTestUsesPortAndLogsOutAtOnce) {
    TestDevices::scriptLogin("10.0.0.13:34567", 7, VSDK_Result{});
    MainThreadSpy spy(controller.get(), &DeviceController::checkConnectionResult);
    controller->checkConnection(device(QStringLiteral("10.0.0.13"), 34567, 7));
    ASSERT_TRUE(waitFor(spy, 1));
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_TRUE(spy[0][1].toString().isEmpty());
    // The login test opened a session only to see whether it works, so none may be left once the
    // result is reported.
    EXPECT_EQ(TestDevices::liveBackends(), 0);

    TestDevices::scriptLogin("10.0.0.14", 7, VSDK_Result{17, 0, 0});
    controller->checkConnection(device(QStringLiteral("10.0.0.14"), 0, 7));
    // The spy still holds the first result, so the wait is for two and the new one is at index 1.
    ASSERT_TRUE(waitFor(spy, 2));
    EXPECT_FALSE(spy[1][0].toBool());
    EXPECT_EQ(spy[1][1].toString(), QStringLiteral("connection.errors.bad_credentials"));
    // With port 0 the attempt shows the bare address, without a colon.
    EXPECT_EQ(TestDevices::attempts().back(), "7@10.0.0.14");
}

TEST_F(DeviceConnectTest, ArchiveAvailability) {
    // Without a login the answer is false, before any device is asked.
    EXPECT_FALSE(controller->isArchiveAvailable());
    TestDevices::scriptLogin("10.0.0.15", 7, VSDK_Result{});
    ASSERT_TRUE(connectAndWait(device(QStringLiteral("10.0.0.15"), 0, 7)).value(0).toBool());
    auto *backend = TestDevices::backendOf(controller->currentLoginId());
    ASSERT_NE(backend, nullptr);
    // The slot is made to fail with code 21 on the live backend, so the false below comes from a
    // failed query and not from a missing connection.
    backend->script("getArchiveAvailable", vsdk_test::SlotScript{false, VSDK_Result{21, 7, 0}, 0});
    // A query that failed is "not available".
    EXPECT_FALSE(controller->isArchiveAvailable());
}

TEST_F(DeviceConnectTest, ViewSubscriptionFiresOnce) {
    DeviceTree::View view;
    auto *tile = new DeviceTree::ViewChannel;
    DeviceTree::Device d = device(QStringLiteral("10.0.0.16"), 9000, 7);
    tile->setDevice(d);
    view.appendChild(tile);
    QSignalSpy connected(controller.get(), &DeviceController::itemConnected);
    controller->connectView(view, 3);
    ASSERT_TRUE(waitFor(connected, 1));
    EXPECT_EQ(connected[0][1].value<DeviceTree::ItemType::Enum>(), DeviceTree::ItemType::View);
    EXPECT_EQ(connected[0][2].toInt(), 3);
    // The first initFinished has already produced itemConnected. Sending the signal again shows
    // whether the controller dropped its subscription after the first one.
    emit services.manager(3)->initFinished();
    // Gives a queued second itemConnected the chance to arrive; without this the count would be
    // checked too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(connected.size(), 1);
}

// The main window's loader shows the dialog; its answer and its closing reach the worker.
// After stop() the worker is gone: a late channel-count answer and a second stop
// touch nothing that was freed, and a new init starts a fresh worker.
TEST_F(DeviceConnectTest, LateAnswerAndSecondStopAfterStop) {
    controller->stop();
    // Makes sure that objects waiting for deleteLater are really gone, so the late answer below
    // meets a destroyed worker and not one that merely stopped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller->applyChannelCount(4);
    controller->stop();
    // A complete connection after this shows that the controller can be started again with its
    // services still set.
    controller->init();
    TestDevices::scriptLogin("10.0.0.21:34567", 7, VSDK_Result{});
    ChannelBackend::channels()["10.0.0.21:34567"] = 2;
    const QList<QVariant> result = connectAndWait(device(QStringLiteral("10.0.0.21"), 34567, 7));
    ASSERT_EQ(result.size(), 3);
    EXPECT_TRUE(result[0].toBool());
}

// A window whose loader shows the dialogs the worker asks for, as the main window does.
std::unique_ptr<QObject> dialogHost(QQmlEngine &engine, DeviceController *controller) {
    // Draws without a graphics card. Qt wants the backend chosen before the first window is
    // created.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // QML loaded by this engine reaches the controller under this name, which is how a dialog can
    // pass its answer on.
    engine.rootContext()->setContextProperty(QStringLiteral("deviceController"), controller);
    QQmlComponent wrapper(&engine);
    // The open function empties the source before setting it. The same address set twice would not
    // reload, and the second question would meet the old dialog.
    wrapper.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { width: 400; height: 300; visible: true\n"
                    "  property alias dialog: loader.item\n"
                    "  function open(source) { loader.source = ''; loader.source = source }\n"
                    "  Loader { id: loader } }",
                    QUrl(QStringLiteral("qrc:/devctl_test/wrapper.qml")));
    std::unique_ptr<QObject> window(wrapper.create());
    EXPECT_TRUE(window) << wrapper.errorString().toStdString();
    return window;
}

TEST_F(DeviceConnectTest, ChannelCountDialogAnswersTheWorker) {
    // Declared before the window, so it is destroyed after it; QML objects must not outlive their
    // engine.
    QQmlEngine engine;
    std::unique_ptr<QObject> window = dialogHost(engine, controller.get());
    ASSERT_TRUE(window);
    // The slot below reads this by reference, so changing it later switches the same slot from
    // answering to closing.
    int choice = 8;
    QObject::connect(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, window.get(),
                     [&](QString source) {
                         // Slot and window are on the same thread, so the call runs at once, and
                         // the Loader loads a resource file synchronously. The dialog can
                         // therefore be read in the next line.
                         QMetaObject::invokeMethod(window.get(), "open", Q_ARG(QVariant, source));
                         QObject *dialog = window->property("dialog").value<QObject *>();
                         ASSERT_NE(dialog, nullptr);
                         EXPECT_EQ(dialog->property("channelCount").toInt(), 4); // preselected
                         if (choice > 0) {
                             dialog->setProperty("channelCount", choice);
                             QObject *ok = dialog->findChild<QObject *>(QStringLiteral("okButton"));
                             ASSERT_NE(ok, nullptr);
                             // Emits the button's signal as a click would, so the dialog's own
                             // handler passes on the chosen count.
                             QMetaObject::invokeMethod(ok, "clicked");
                         } else {
                             QMetaObject::invokeMethod(dialog, "close");
                         }
                     });
    TestDevices::scriptLogin("10.0.0.20", 3, VSDK_Result{});
    const QList<QVariant> eight = connectAndWait(device(QStringLiteral("10.0.0.20"), 0, 0));
    ASSERT_EQ(eight.size(), 3);
    EXPECT_TRUE(eight[0].toBool());
    EXPECT_EQ(services.manager(0)->cameras().size(), 8);

    choice = 0; // closed without an answer: the connection is abandoned at once
    const QList<QVariant> closed = connectAndWait(device(QStringLiteral("10.0.0.20"), 0, 0));
    ASSERT_EQ(closed.size(), 3);
    EXPECT_FALSE(closed[0].toBool());
    // The slot refers to local variables of this case, so it is detached before they go.
    QObject::disconnect(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, window.get(), nullptr);
}

// The worker gives up on an unanswered question: the dialog closes with it, rather than
// waiting for an answer that would go nowhere.
TEST_F(DeviceConnectTest, ChannelCountDialogClosesWhenTheWaitEnds) {
    DeviceWorker::setChannelCountWaitMs(300);
    QQmlEngine engine;
    std::unique_ptr<QObject> window = dialogHost(engine, controller.get());
    ASSERT_TRUE(window);
    // The dialog is only opened and gets no answer, so the 300 ms run out while it is on screen.
    QObject::connect(
        services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, window.get(),
        [&](QString source) { QMetaObject::invokeMethod(window.get(), "open", Q_ARG(QVariant, source)); });
    TestDevices::scriptLogin("10.0.0.22", 3, VSDK_Result{});
    const QList<QVariant> timedOut = connectAndWait(device(QStringLiteral("10.0.0.22"), 0, 0));
    ASSERT_EQ(timedOut.size(), 3);
    EXPECT_FALSE(timedOut[0].toBool());
    QObject *dialog = window->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    // The dialog may finish closing after the connection has reported its failure, so the check
    // allows it up to 3 seconds with the event loop running.
    QDeadlineTimer deadline(3000);
    while (dialog->property("opened").toBool() && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_FALSE(dialog->property("opened").toBool());
    EXPECT_FALSE(dialog->property("visible").toBool());
    QObject::disconnect(services.fakeUi.emitted(), &test_ui::UiSignals::showDialog, window.get(), nullptr);
}

// stop() returns only after the login tests it started: they report to this controller.
TEST_F(DeviceConnectTest, StopWaitsForALoginTestStillRunning) {
    // The login is scripted with a delay of 600, so the test login is still under way when stop()
    // is called.
    TestDevices::scriptLogin("10.0.0.23", 7, VSDK_Result{}, 600);
    std::atomic<bool> reported{false};
    // The direct connection runs the slot at once on the emitting thread. A queued one would need
    // an event loop, and none runs between stop() and the check. The flag is atomic because it may
    // be set from another thread.
    QObject::connect(
        controller.get(), &DeviceController::checkConnectionResult, controller.get(),
        [&](bool, QString) { reported = true; }, Qt::DirectConnection);
    controller->checkConnection(device(QStringLiteral("10.0.0.23"), 0, 7));
    controller->stop();
    EXPECT_TRUE(reported.load());
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST(DeviceControllerText, ErrorMessagesByCode) {
    // Different codes share a text, as 17 and 44 do. Codes 3 and 0 both give the general error, so
    // even a result with code 0 yields a message here.
    const std::pair<int, const char *> table[] = {
        {2, "devices.errors.device_is_not_supported"},
        {8, "app.errors.initialization_error"},
        {13, "connection.errors.offline"},
        {47, "connection.errors.connection_error"},
        {17, "connection.errors.bad_credentials"},
        {44, "connection.errors.bad_credentials"},
        {24, "devices.settings.config.read_config_error"},
        {23, "devices.settings.config.write_config_error"},
        {3, "devices.settings.config.general_error"},
        {0, "devices.settings.config.general_error"},
    };
    for (const auto &row : table) {
        VSDK_Result r;
        r.code = row.first;
        EXPECT_EQ(vsdkErrorText(r), QString::fromLatin1(row.second)) << row.first;
    }
}

TEST(DeviceControllerViews, TilesByConnectionType) {
    DeviceTree::View view;
    // One tile of each kind, all with the same media port, so any difference in the list comes
    // from the connection type alone.
    const DeviceTree::ConnectionType::Enum kinds[] = {
        DeviceTree::ConnectionType::MAC, DeviceTree::ConnectionType::IP, DeviceTree::ConnectionType::PID};
    for (auto kind : kinds) {
        auto *tile = new DeviceTree::ViewChannel;
        DeviceTree::Device d;
        d.setConnectionType(kind);
        d.setMediaPort(9000);
        d.setAddress(QStringLiteral("a"));
        tile->setDevice(d);
        tile->setChannelID(2);
        view.appendChild(tile);
    }
    // A child that is not a tile; it must be passed over without adding an entry.
    view.appendChild(new DeviceTree::Folder);
    const QList<ConnectionInfo> list = viewConnections(view);
    // Of the three tiles the PID one gives no connection. The order of the view is kept: first the
    // MAC tile, whose port 9000 becomes 0, then the IP tile, which keeps it.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].mediaPort, 0);
    EXPECT_EQ(list[1].mediaPort, 9000);
    EXPECT_EQ(list[1].channel, 2);

    DeviceTree::CloudView cloud;
    // This tile gets no device and so is not online; it must not appear in the list.
    auto *offline = new DeviceTree::CloudViewChannel;
    cloud.appendChild(offline);
    auto *online = new DeviceTree::CloudViewChannel;
    DeviceTree::CloudDevice cd;
    cd.setIsOnline(true);
    cd.setConnectionString(QStringLiteral("00:11:22:33:44:66"));
    online->setDevice(cd);
    online->setPosition(1);
    cloud.appendChild(online);
    const QList<ConnectionInfo> cloudList = cloudViewConnections(cloud);
    // Only the online tile remains, and it is addressed by its connection string as a MAC
    // connection.
    ASSERT_EQ(cloudList.size(), 1);
    EXPECT_EQ(cloudList[0].address, QStringLiteral("00:11:22:33:44:66"));
    EXPECT_EQ(cloudList[0].connectionType, DeviceTree::ConnectionType::MAC);
    // Port 0 is left out of the text. This is the rule behind the bare addresses scripted in the
    // cases that pass port 0.
    EXPECT_EQ(connectionText(QStringLiteral("h"), 0), QStringLiteral("h"));
    EXPECT_EQ(connectionText(QStringLiteral("h"), 34567), QStringLiteral("h:34567"));
}

} // namespace

#include "connect_test.moc"
