// The connection key, the camera manager (logins per device, set-ups on the login thread,
// the wiring, the current camera, the forwarders, clean-up), the windows' registry and
// the PTZ controller, against scripted devices on 127.0.0.x.
#include "DeviceController/ConnectionInfo.h"
#include "DeviceController/DeviceController.h"
#include "DeviceController/PTZController.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Video/CameraErrors.h"
#include "Video/CameraTypes.h"
#include "Video/FFmpegCameraManager.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "camera_test_support.h"
#include "vsdk/backend/alarm_callbacks.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThreadPool>

#include <set>
#include <thread>

using namespace cameratest;
using videotest::LogCapture;
using vsdk_test::TestDevices;

namespace {

ConnectionInfo conn(const QString &address, int port, int channel = 0, int type = 1, int udid = 7,
                    const QString &name = QString()) {
    ConnectionInfo c;
    c.address = address;
    c.mediaPort = port;
    c.channel = channel;
    c.connectionType = type;
    c.udid = udid;
    c.name = name;
    c.login = QStringLiteral("admin");
    c.password = QStringLiteral("pw");
    return c;
}

// ------------------------------------------------------------------ the connection key

TEST(ConnectionKey, BitsOfTheKey) {
    EXPECT_EQ(conn("192.168.1.10", 34567).key(), int64_t(0x01070A01A8C08707));
    EXPECT_EQ(conn("00:11:22:33:44:5A", 0, 0, 2, 14).key(), int64_t(0x020E5A4433221100));
    // Only the low byte of the family; PID and unknown types have no address part.
    EXPECT_EQ(conn("x", 9, 0, 3, 0x1207).key(), int64_t(0x0307) << 48);
    EXPECT_EQ(conn("1.2.3.4", 80, 0, 0, 7).key(), int64_t(0x0007) << 48);
    // A negative port widens with its sign into the top bits.
    EXPECT_EQ(conn("0.0.0.0", -1, 0, 1, 7).key(), int64_t(-1));
    // Numbers past 64 bits or past a byte stay defined (they only blur the key).
    EXPECT_EQ(conn("99999999999999999999999.1.1.1", 0).key(), conn("99999999999999999999999.1.1.1", 0).key());
    EXPECT_EQ(conn("-1.0.0.0", 0).key(), conn("-1.0.0.0", 0).key());
}

TEST(ConnectionKey, WhichRecordsShareALogin) {
    struct Case {
        ConnectionInfo a, b;
        bool same;
        const char *what;
    } cases[] = {
        {conn("192.168.1.10", 34567, 0, 1, 7, "Hall"), conn("192.168.1.10", 34567, 3, 1, 7, "Yard"), true,
         "channels and names of one device"},
        {conn("192.168.1.10", 34567), conn("10.1.168.192", 34567), false, "first number in the lowest byte"},
        {conn("192.168.1.10", 34567), conn("192.168.1.10", 34568), false, "another media port"},
        {conn("00:11:22:aa:bb:cc", 0, 0, 2), conn("00:11:22:AA:BB:CC", 0, 1, 2), true, "MAC letter case"},
        {conn("00:11:22:33:44:55", 0, 0, 2), conn("00:11:22:33:44:55", 0, 0, 1), false, "IP and MAC records"},
        {conn("abc", 0, 0, 3), conn("def", 0, 0, 3), true, "PID records of one family"},
        {conn("abc", 0, 0, 0), conn("def", 5, 0, 0), true, "type-0 records of one family"},
        {conn("abc", 0, 0, 3, 7), conn("abc", 0, 0, 3, 8), false, "another family"},
        {conn("cam-a.local", 80), conn("cam-b.local", 80), false, "host names apart"},
        {conn("Cam.Local", 80), conn("cam.local", 80, 2), true, "one host name in two letter cases"},
        {conn("cam.local", 0), conn("0.0.0.0", 0), false, "a host name and the zero address"},
        {conn("10.0.0.1x", 0), conn("10.0.0.1", 0), false, "trailing text"},
        {conn("nvr", 0, 0, 2), conn("NVR", 0, 0, 2), true, "MAC field holding a name"},
        {conn("nvr", 0, 0, 2), conn("dvr", 0, 0, 2), false, "MAC fields holding two names"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.same);
        EXPECT_EQ(!(c.a < c.b) && !(c.b < c.a), c.same);
        QMap<ConnectionInfo, int> table;
        table.insert(c.a, 1);
        table.insert(c.b, 2);
        EXPECT_EQ(table.size(), c.same ? 1 : 2);
    }
}

TEST(ConnectionKey, TilesByConnectionType) {
    DeviceTree::ViewChannel tile;
    DeviceTree::Device d;
    d.setAddress(QStringLiteral("127.0.0.3"));
    d.setMediaPort(9988);
    d.setLogin(QStringLiteral("admin"));
    d.setPassword(QString::fromUtf8("p\xc5\x99w") + QChar(0) + QStringLiteral("tail"));
    d.setUdid(DeviceTree::UDID::Enum(14));
    d.setConnectionType(DeviceTree::ConnectionType::IP);
    tile.setDevice(d);
    tile.setChannelID(5);
    tile.setName(QStringLiteral("Gate"));
    ConnectionInfo c = ConnectionInfo::fromTile(tile);
    EXPECT_EQ(c.mediaPort, 9988);
    EXPECT_EQ(c.address, QStringLiteral("127.0.0.3"));
    EXPECT_EQ(c.password, QString::fromUtf8("p\xc5\x99w")) << "UTF-8 kept, cut at the NUL";
    EXPECT_EQ(c.channel, 5);
    EXPECT_EQ(c.udid, 14);
    EXPECT_EQ(c.name, QStringLiteral("Gate"));

    d.setConnectionType(DeviceTree::ConnectionType::MAC);
    tile.setDevice(d);
    c = ConnectionInfo::fromTile(tile);
    EXPECT_EQ(c.mediaPort, 0);
    EXPECT_EQ(c.connectionType, 2);

    d.setConnectionType(DeviceTree::ConnectionType::PID);
    tile.setDevice(d);
    c = ConnectionInfo::fromTile(tile);
    EXPECT_EQ(c.connectionType, 0);
    EXPECT_TRUE(c.address.isEmpty());
    EXPECT_EQ(c.udid, 0);
    EXPECT_EQ(c.mediaPort, 0);
}

// ------------------------------------------------------------------ the manager

DeviceTree::ViewChannel tileOf(const QString &address, int port, int channel, int type = 1) {
    DeviceTree::ViewChannel tile;
    DeviceTree::Device d;
    d.setAddress(address);
    d.setMediaPort(port);
    d.setLogin(QStringLiteral("admin"));
    d.setPassword(QStringLiteral("pw"));
    d.setUdid(DeviceTree::UDID::Enum(7));
    d.setConnectionType(DeviceTree::ConnectionType::Enum(type));
    tile.setDevice(d);
    tile.setChannelID(channel);
    return tile;
}

class CameraManagerTest : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        manager = std::make_unique<FFmpegCameraManager>();
        manager->setCameraServices(&services);
    }
    void TearDown() override {
        if (manager)
            manager->clean();
        QThreadPool::globalInstance()->waitForDone();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionTest::TearDown();
    }
    static void device(const std::string &connectStr) {
        TestDevices::scriptLogin(connectStr, 7, VSDK_Result{});
    }
    // Runs startInit and waits for its initFinished.
    void setUp(FFmpegCameraManager &m, QList<ConnectionInfo> list, KnownLogins known = {}) {
        QSignalSpy finished(&m, &FFmpegCameraManager::initFinished);
        m.startInit(std::move(list), std::move(known));
        ASSERT_TRUE(finished.wait(20000)) << "no initFinished";
    }
    // The (position, id) messages the grid re-emitted, collected on this thread.
    struct Messages {
        explicit Messages(FFmpegCameraManager &m) : spy(&m, &FFmpegCameraManager::message) {}
        bool has(int pos, int id) {
            for (const auto &args : spy)
                if (args[0].toInt() == pos && args[1].toInt() == id)
                    return true;
            return false;
        }
        QSignalSpy spy;
    };
    FakeServices services;
    std::unique_ptr<FFmpegCameraManager> manager;
};

// The done-when path: a 16-tile view of one recorder, connected from the tree, logs in
// once, reports initFinished, plays every tile, and clean logs out once and leaves no
// camera thread.
TEST_F(CameraManagerTest, SixteenTilesOfOneRecorderFromTheTree) {
    LogCapture log;
    device("127.0.0.2:34567");
    FFmpegCameraManager *grid = FFmpegCameraManagerWindowsList::instance()->getManager(0);
    grid->setCameraServices(&services);
    // Its services are the windows' real managers.
    DeviceController controller(*FFmpegCameraManagerWindowsList::instance());
    DeviceTree::View view;
    // Tiles out of channel order, as a user arranges them.
    for (int i = 0; i < 16; ++i) {
        auto *tile = new DeviceTree::ViewChannel(tileOf(QStringLiteral("127.0.0.2"), 34567, 15 - i));
        view.appendChild(tile);
    }
    QSignalSpy connected(&controller, &DeviceController::itemConnected);
    QSignalSpy finished(grid, &FFmpegCameraManager::initFinished);
    controller.connectView(view, 0);
    EXPECT_EQ(grid->getChannelsCount(), 0) << "the set-up runs on its own thread";
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_TRUE(spinUntil([&] { return connected.size() == 1; }, 5000));
    EXPECT_EQ(connected[0][2].toInt(), 0);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList order;
    for (const QString &line : log.all())
        if (line.startsWith("InitThread") || line.startsWith("CLEANED!"))
            order << line.simplified();
    // The thread lets go of the grid it replaces, then runs the set-up's own clean.
    EXPECT_EQ(order, QStringList({"InitThread created", "InitThread started", "CLEANED!", "CLEANED!",
                                  "InitThread finished", "InitThread terminated"}));

    EXPECT_EQ(TestDevices::attempts(), std::vector<std::string>{"7@127.0.0.2:34567"});
    ASSERT_EQ(grid->getChannelsCount(), 16);
    const VSDK_LoginId id = grid->getLoginID(0);
    ASSERT_NE(id, 0u);
    auto *backend = TestDevices::backendOf(id);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->callCount("getChannelsInfo"), 1);
    EXPECT_EQ(backend->callCount("getStorageInfo"), 1);
    EXPECT_EQ(grid->getCurrentChannel(), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(grid->getLoginID(i), id);
        EXPECT_EQ(grid->getChannel(i), 15 - i);
        EXPECT_EQ(grid->getDeviceName(i), QStringLiteral("127.0.0.2")) << "no tile name: the address";
    }
    EXPECT_EQ(grid->getCameraName(15), QStringLiteral("Camera 1"));
    EXPECT_EQ(grid->getCameraName(14), QStringLiteral("Camera 2"));
    EXPECT_EQ(grid->getCameraName(0), QString()) << "channel 15 is not in the device's list";

    Messages messages(*grid);
    for (int i = 0; i < 16; ++i)
        grid->playLive(i, false);
    ASSERT_TRUE(spinUntil([&] { return messages.spy.size() == 32; }, 20000));
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(messages.has(i, 1)) << "tile " << i << " plays";
    const auto plays = backend->livePlays();
    ASSERT_EQ(plays.size(), 16u);
    std::set<int> channels;
    for (const auto &p : plays)
        channels.insert(p.channel);
    EXPECT_EQ(channels.size(), 16u);

    controller.disconnectItem(0);
    EXPECT_EQ(log.count("VSDK_logout() success"), 1);
    EXPECT_EQ(log.count("VSDK_logout() error"), 0);
    EXPECT_EQ(log.count("DELETE camera"), 16);
    EXPECT_EQ(log.count("queue Thread died!"), 16);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_EQ(grid->getChannelsCount(), 0);
}

// An unreachable device still gets its cameras; they report NO_CONNECTION, the other
// device's play; clean passes the null id to the layer and writes its error.
TEST_F(CameraManagerTest, UnreachableDeviceStillBuildsTheGrid) {
    LogCapture log;
    device("127.0.0.3");
    setUp(*manager, {conn("127.0.0.3", 0, 0), conn("127.0.0.9", 0, 0), conn("127.0.0.9", 0, 1)});
    EXPECT_EQ(log.count("VSDK_login() error: 18 0"), 1);
    ASSERT_EQ(manager->getChannelsCount(), 3);
    EXPECT_NE(manager->getLoginID(0), 0u);
    EXPECT_EQ(manager->getLoginID(1), 0u);
    EXPECT_EQ(manager->getLoginID(2), 0u);
    EXPECT_EQ(manager->getCameraName(1), QString());
    EXPECT_FALSE(manager->hasStorage());

    Messages messages(*manager);
    for (int i = 0; i < 3; ++i)
        manager->playLive(i, true);
    ASSERT_TRUE(spinUntil([&] { return messages.spy.size() == 6; }, 20000));
    EXPECT_TRUE(messages.has(0, CameraErrors::OK));
    EXPECT_TRUE(messages.has(1, CameraErrors::NO_CONNECTION));
    EXPECT_TRUE(messages.has(2, CameraErrors::NO_CONNECTION));

    manager->clean();
    EXPECT_EQ(log.count("VSDK_logout() success"), 1);
    EXPECT_EQ(log.count("VSDK_logout() error: 6"), 1);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_EQ(manager->getLoginID(0), 0u) << "logins are gone";
    EXPECT_EQ(manager->getChannel(2), 1) << "connections stay";
}

// One login per key: ports tell devices apart, port 0 connects to the bare address;
// the same device in two windows logs in twice.
TEST_F(CameraManagerTest, LoginsPerKeyAndConnectTexts) {
    device("127.0.0.4");
    device("127.0.0.4:9988");
    device("127.0.0.4:9989");
    manager->initCameras({conn("127.0.0.4", 9988, 1), conn("127.0.0.4", 0, 0), conn("127.0.0.4", 9988, 2),
                          conn("127.0.0.4", 9989, 1)},
                         {}, {});
    auto attempts = TestDevices::attempts();
    std::sort(attempts.begin(), attempts.end());
    EXPECT_EQ(attempts, (std::vector<std::string>{"7@127.0.0.4", "7@127.0.0.4:9988", "7@127.0.0.4:9989"}));
    EXPECT_EQ(manager->getLoginID(0), manager->getLoginID(2));
    EXPECT_NE(manager->getLoginID(0), manager->getLoginID(1));
    EXPECT_NE(manager->getLoginID(0), manager->getLoginID(3));
    EXPECT_EQ(TestDevices::lastLoginRecord().userName, "admin");
    EXPECT_EQ(TestDevices::lastLoginRecord().extraConnection, 1);

    FFmpegCameraManager second;
    second.setCameraServices(&services);
    second.initCameras({conn("127.0.0.4", 0, 3)}, {}, {});
    EXPECT_EQ(TestDevices::attempts().size(), 4u);
    EXPECT_NE(second.getLoginID(0), manager->getLoginID(1));
    second.clean();
    EXPECT_EQ(TestDevices::liveBackends(), 3);
}

// Logins made elsewhere are taken over (no new login), and the disks of a device decide
// its cameras' storage flag; cloud records give the cloud properties.
TEST_F(CameraManagerTest, KnownLoginsStorageAndCloudCameras) {
    const VSDK_LoginId id = loginAs(7, "127.0.0.5");
    auto *backend = TestDevices::backendOf(id);
    ASSERT_NE(backend, nullptr);
    VSDK_StorageDisk full;
    full.state = 2;
    VSDK_StorageDisk normal;
    normal.state = 0;
    backend->setDisks({full, normal});
    backend->setChannelNames({"Entr\xc3\xa9"
                              "e"});
    KnownLogins known;
    known.insert(conn("127.0.0.5", 0, 9), id);
    std::vector<DeviceTree::CloudCamera> cloud(1);
    cloud[0].cameraId = 77;
    cloud[0].hasCloudRecording = true;
    manager->initCameras({conn("127.0.0.5", 0, 0, 1, 7, "Porch"), conn("127.0.0.5", 0, 1)}, known, cloud);
    EXPECT_EQ(TestDevices::attempts().size(), 1u) << "only the test's own login";
    EXPECT_EQ(manager->getLoginID(1), id);
    EXPECT_EQ(manager->getCameraName(0), QString::fromUtf8("Entr\xc3\xa9"
                                                           "e"));
    EXPECT_EQ(manager->getDeviceName(0), QStringLiteral("Porch"));

    QSignalSpy cloudChanged(manager.get(), &FFmpegCameraManager::isCurrentCameraCloudChanged);
    EXPECT_TRUE(manager->hasStorage());
    EXPECT_TRUE(manager->isCurrentCameraCloud());
    EXPECT_TRUE(manager->hasCloudArchive());
    manager->setCurrentChannel(1);
    EXPECT_TRUE(manager->hasStorage());
    EXPECT_FALSE(manager->isCurrentCameraCloud());
    EXPECT_FALSE(manager->hasCloudArchive());
    EXPECT_EQ(cloudChanged.size(), 1);

    manager->initCameras({conn("127.0.0.6", 0, 0)}, {}, {}); // unreachable
    EXPECT_FALSE(manager->hasStorage());
    EXPECT_EQ(TestDevices::liveBackends(), 0) << "the set-up's clean logged the known login out";
}

// qmlInit skips tiles of other connection types; the set-up makes camera 0 current
// without a signal of its own; clean and setCurrentChannel emit the four signals.
TEST_F(CameraManagerTest, QmlInitAndTheCurrentCamera) {
    LogCapture log;
    device("127.0.0.7");
    QSignalSpy changed(manager.get(), &FFmpegCameraManager::currentChannelChanged);
    QSignalSpy storage(manager.get(), &FFmpegCameraManager::hasStorageChanged);
    manager->qmlInit({QVariant::fromValue(tileOf(QStringLiteral("127.0.0.7"), 0, 4)),
                      QVariant::fromValue(tileOf(QStringLiteral("127.0.0.7"), 0, 5, 3)),
                      QVariant::fromValue(tileOf(QStringLiteral("127.0.0.7"), 0, 6, 2))});
    EXPECT_EQ(log.count("Unsupported connection type:"), 1);
    EXPECT_EQ(log.count("PID"), 1);
    ASSERT_EQ(manager->getChannelsCount(), 2);
    EXPECT_EQ(manager->getChannel(1), 6);
    EXPECT_EQ(manager->getCurrentChannel(), 0);
    ASSERT_EQ(changed.size(), 2) << "the set-up's clean, then its first tile";
    EXPECT_EQ(changed[0][0].toInt(), -1);
    EXPECT_EQ(changed[1][0].toInt(), 0);

    manager->setCurrentChannel(1);
    manager->setCurrentChannel(1);
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(storage.size(), 4);
    EXPECT_TRUE(manager->isAdvancedArchiveExporterAvailable());
    EXPECT_TRUE(manager->isDeviseDVR()) << "two cameras";
    manager->setCurrentChannel(7);
    EXPECT_FALSE(manager->isAdvancedArchiveExporterAvailable());
    EXPECT_EQ(manager->getBrightness(), 50);
    manager->setCurrentChannel(0);
    manager->setBrightness(80);
    manager->setContrast(20);
    EXPECT_NE(manager->getBrightness(), 50);
    EXPECT_NE(manager->getContrast(), 50);

    manager->clean();
    EXPECT_EQ(manager->getCurrentChannel(), -1);
    EXPECT_EQ(changed.size(), 7);
    EXPECT_EQ(changed.last()[0].toInt(), -1);
    EXPECT_EQ(storage.size(), 7);
    EXPECT_TRUE(manager->isDeviseDVR()) << "an empty grid";
    EXPECT_EQ(manager->getBrightness(), 50);
    EXPECT_EQ(manager->getContrast(), 50);
}

// Each forwarder queues its command id on its camera; positions outside the grid and
// a missing current camera queue nothing.
TEST_F(CameraManagerTest, ForwardersQueueTheirCommands) {
    device("127.0.0.8");
    manager->initCameras({conn("127.0.0.8", 0, 0), conn("127.0.0.8", 0, 1)}, {}, {});
    const QDate day(2024, 3, 5);
    const QDateTime from(day, QTime(10, 0)), to(day, QTime(10, 5));
    FFmpegCameraManager &m = *manager;
    const std::vector<std::pair<std::function<void()>, int>> table = {
        {[&] { m.pauseLive(1, true); }, 0},
        {[&] { m.stopLive(1); }, 1},
        {[&] { m.playLive(1, false); }, 2},
        {[&] { m.initPlayback(1, day, 0); }, 3},
        {[&] { m.stopPlayback(1); }, 4},
        {[&] { m.pausePlayback(1); }, 5},
        {[&] { m.setPositionPlayback(1, 600, true); }, 6},
        {[&] { m.getPlaybackMap(1); }, 7},
        {[&] { m.exportArchive(from, to, 3, false); }, 8},
        {[&] { m.fastUpPlayback(1); }, 9},
        {[&] { m.slowDownPlayback(1); }, 10},
        {[&] { m.continuePlayback(1); }, 11},
        {[&] { m.initScreenshot(1, day); }, 13},
        {[&] { m.playScreenshot(1); }, 14},
        {[&] { m.stopScreenshot(1); }, 15},
        {[&] { m.getScreenshotsMap(1); }, 16},
        {[&] { m.setPositionScreenshots(1, 600, 5); }, 17},
        {[&] { m.initCloudPlayback(1, day, 0); }, 18},
        {[&] { m.setPositionCloudPlayback(1, 600, false); }, 19},
        {[&] { m.stopCloudPlayback(1); }, 20},
        {[&] { m.getCloudPlaybackMap(1); }, 21},
        {[&] { m.fastUpCloudPlayback(1); }, 22},
        {[&] { m.slowDownCloudPlayback(1); }, 23},
        {[&] { m.pauseCloudPlayback(1); }, 24},
        {[&] { m.continueCloudPlayback(1); }, 25},
        {[&] { m.exportCloudArchive(from, to, 3, false); }, 26},
        {[&] { m.stopCloudExport(); }, 27},
    };
    m.setCurrentChannel(1);
    for (const auto &row : table) {
        LogCapture log;
        row.first();
        const QString line = QStringLiteral("CommandID = %1 channel = 1 index = 1").arg(row.second);
        EXPECT_EQ(log.count(line), 1) << "command " << row.second;
        EXPECT_EQ(log.count("CommandID"), 1) << "command " << row.second;
    }
    {
        LogCapture log;
        m.playLive(2, true);
        m.playLive(-1, true);
        m.setCurrentChannel(-1);
        m.exportArchive(from, to, 3, false);
        m.stopExport();
        m.cancelDownload();
        m.saveLastSnapshot();
        EXPECT_FALSE(m.getSnapshot(5, QStringLiteral("/tmp")));
        m.checkArchiveDateAsync(day);
        EXPECT_EQ(log.count("CommandID"), 0);
    }
    // The archive start carries the grid's minute and the choice to use it.
    auto *backend = TestDevices::backendOf(m.getLoginID(0));
    ASSERT_NE(backend, nullptr);
    backend->setArchiveRecords(2024, 3, 5, {{600, 700, 1}});
    m.setCurrentMinutes(650);
    m.setUseCurrentMinutes(true);
    m.initPlayback(0, day, 0);
    // Camera 1 may still be working through the table: find camera 0's play (channel 0).
    VSDK_ArchivePlayInfo play;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const auto &p : backend->archivePlays())
                if (p.channel == 0) {
                    play = p;
                    return true;
                }
            return false;
        },
        10000));
    EXPECT_EQ(play.start.hour, 10);
    EXPECT_EQ(play.start.minute, 50);
}

// The grid's cameras report through the manager: alarms by index, position reports
// to every camera and to QML, maps re-emitted.
TEST_F(CameraManagerTest, ReportsComeBackThroughTheManager) {
    device("127.0.0.10");
    manager->initCameras({conn("127.0.0.10", 0, 0), conn("127.0.0.10", 0, 1)}, {}, {});
    QSignalSpy alarms(manager.get(), &FFmpegCameraManager::alarm);
    EXPECT_TRUE(vsdk::deliverAlarm(manager->getLoginID(0), 1, 3, "{\"source\":\"x\"}"));
    ASSERT_TRUE(spinUntil([&] { return alarms.size() == 1; }, 5000));
    EXPECT_EQ(alarms[0][0].toInt(), 1);
    EXPECT_EQ(alarms[0][1].toInt(), 3);
    EXPECT_EQ(alarms[0][2].toString(), QStringLiteral("{\"source\":\"x\"}"));
    manager->alarmReceived(reinterpret_cast<FFmpegCamera *>(0x10), 3, QString());
    EXPECT_EQ(alarms.size(), 1) << "a camera not in the grid";

    QSignalSpy minutes(manager.get(), &FFmpegCameraManager::currentMinutesChanged);
    manager->minutesChanged(615, 42);
    EXPECT_EQ(manager->getCurrentMinutes(), 615);
    EXPECT_EQ(minutes.size(), 1);
    manager->setCurrentMinutes(615);
    EXPECT_EQ(minutes.size(), 1) << "same value";
    manager->setCurrentMinutes(616);
    EXPECT_EQ(minutes.size(), 2);

    QSignalSpy maps(manager.get(), &FFmpegCameraManager::playBackMapReady);
    manager->getPlaybackMap(1);
    EXPECT_TRUE(maps.wait(10000));
    QSignalSpy stopAll(manager.get(), &FFmpegCameraManager::stopAllVideo);
    manager->stopAll();
    EXPECT_EQ(stopAll.size(), 1);
}

// appendCamera adds a tile at the next position with the known login; removeCamera
// stops one; positions outside do nothing.
TEST_F(CameraManagerTest, AppendAndRemoveCameras) {
    device("127.0.0.11");
    manager->initCameras({conn("127.0.0.11", 0, 0), conn("127.0.0.11", 0, 1), conn("127.0.0.11", 0, 2)}, {},
                         {});
    manager->appendCamera(QVariant::fromValue(tileOf(QStringLiteral("127.0.0.11"), 0, 7)));
    EXPECT_EQ(TestDevices::attempts().size(), 1u) << "the key's login is reused";
    ASSERT_EQ(manager->getChannelsCount(), 4);
    EXPECT_EQ(manager->getChannel(3), -1) << "connections are not extended";
    Messages messages(*manager);
    manager->playLive(3, false);
    ASSERT_TRUE(spinUntil([&] { return messages.has(3, CameraErrors::OK); }, 10000));
    auto *backend = TestDevices::backendOf(manager->getLoginID(0));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->livePlays().back().channel, 7);

    manager->appendCamera(QVariant::fromValue(tileOf(QStringLiteral("127.0.0.12"), 0, 0)));
    EXPECT_EQ(TestDevices::attempts().size(), 2u) << "a new device logs in";

    manager->removeCamera(1);
    manager->removeCamera(9);
    EXPECT_EQ(manager->getChannelsCount(), 4);
    EXPECT_EQ(manager->getLoginID(1), manager->getLoginID(0)) << "logins and connections stay";
}

// A second set-up asked for while the first still logs in waits for it: the grid ends
// as the second one, and no session of the first is left open.
TEST_F(CameraManagerTest, SecondStartInitWaitsForTheFirst) {
    LogCapture log;
    TestDevices::scriptLogin("127.0.0.13", 7, VSDK_Result{}, 400);
    device("127.0.0.14");
    QSignalSpy finished(manager.get(), &FFmpegCameraManager::initFinished);
    manager->startInit({conn("127.0.0.13", 0, 0), conn("127.0.0.13", 0, 1)}, {});
    manager->startInit({conn("127.0.0.14", 0, 0), conn("127.0.0.14", 0, 1), conn("127.0.0.14", 0, 2)}, {});
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }, 20000));
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@127.0.0.13", "7@127.0.0.14"}));
    EXPECT_EQ(manager->getChannelsCount(), 3);
    EXPECT_EQ(TestDevices::liveBackends(), 1) << "the first grid was cleaned by the second set-up";
    QStringList order;
    for (const QString &line : log.all())
        if (line.startsWith("InitThread started") || line.startsWith("InitThread finished"))
            order << line.simplified();
    EXPECT_EQ(order.size(), 4);
    // A direct set-up waits its turn too.
    manager->startInit({conn("127.0.0.13", 0, 0)}, {});
    manager->initCameras({conn("127.0.0.14", 0, 5)}, {}, {});
    EXPECT_EQ(manager->getChannel(0), 5);
    EXPECT_EQ(manager->getChannelsCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 3; }, 20000));
}

// A device that never answers its login holds up only the grid that shows it: another
// window's grid, set up meanwhile, logs in and is finished within its own time.
TEST_F(CameraManagerTest, ASilentDeviceHoldsUpOnlyItsOwnGrid) {
    device("127.0.0.21");
    device("127.0.0.22");
    TestDevices::holdLogins("127.0.0.21");
    QSignalSpy silentDone(manager.get(), &FFmpegCameraManager::initFinished);
    manager->startInit({conn("127.0.0.21", 0, 0)}, {});
    ASSERT_TRUE(spinUntil([] { return TestDevices::heldLogins() == 1; }, 10000));

    FFmpegCameraManager other;
    other.setCameraServices(&services);
    QSignalSpy otherDone(&other, &FFmpegCameraManager::initFinished);
    other.startInit({conn("127.0.0.22", 0, 0), conn("127.0.0.22", 0, 1)}, {});
    EXPECT_TRUE(spinUntil([&] { return otherDone.size() == 1; }, 10000))
        << "the other window waited for the silent device";
    EXPECT_EQ(silentDone.size(), 0);
    EXPECT_EQ(TestDevices::heldLogins(), 1);
    TestDevices::releaseLogins();
    ASSERT_TRUE(spinUntil([&] { return silentDone.size() == 1 && otherDone.size() == 1; }, 20000));
    EXPECT_NE(other.getLoginID(0), 0u);
    EXPECT_NE(manager->getLoginID(0), 0u);
    other.clean();
}

// A new set-up never waits on the grid it replaces: the old sessions' logouts (slow
// here, as on a device that answers late) and camera stops run on the set-up thread,
// before its first login; the caller sees an empty grid at once.
TEST_F(CameraManagerTest, TheReplacedGridIsLetGoOffTheCallingThread) {
    LogCapture log;
    device("127.0.0.15");
    device("127.0.0.16");
    vsdk_test::SlotScript slowLogout;
    slowLogout.delayMs = int(scaledMs(800));
    TestDevices::scriptSessions("logout", slowLogout);
    setUp(*manager, {conn("127.0.0.15", 0, 0), conn("127.0.0.15", 0, 1)});
    ASSERT_EQ(manager->getChannelsCount(), 2);
    QSignalSpy finished(manager.get(), &FFmpegCameraManager::initFinished);
    QSignalSpy current(manager.get(), &FFmpegCameraManager::currentChannelChanged);
    QElapsedTimer took;
    took.start();
    manager->startInit({conn("127.0.0.16", 0, 0)}, {});
    EXPECT_LT(took.elapsed(), scaledMs(400)) << "startInit waited for the old logout";
    EXPECT_EQ(manager->getChannelsCount(), 0);
    EXPECT_EQ(manager->getCurrentChannel(), -1);
    ASSERT_GE(current.size(), 1);
    EXPECT_EQ(current[0][0].toInt(), -1);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(log.count("VSDK_logout() success"), 1);
    EXPECT_EQ(log.count("DELETE camera"), 2);
    EXPECT_EQ(TestDevices::attempts(), (std::vector<std::string>{"7@127.0.0.15", "7@127.0.0.16"}));
    QStringList order;
    for (const QString &line : log.all())
        if (line.startsWith("VSDK_logout()") || line.startsWith("FFmpegCamera::FFmpegCamera"))
            order << (line.startsWith("VSDK") ? "logout" : "camera");
    EXPECT_EQ(order, (QStringList{"camera", "camera", "logout", "camera"}))
        << "the old session closes before the new grid";
    EXPECT_EQ(manager->getChannelsCount(), 1);
    EXPECT_EQ(TestDevices::liveBackends(), 1);
}

// A manager that goes while its set-up thread still logs in waits for that set-up; the
// thread then ends on its own and frees itself.
TEST_F(CameraManagerTest, ManagerGoneWhileItsSetUpRuns) {
    LogCapture log;
    TestDevices::scriptLogin("127.0.0.19", 7, VSDK_Result{}, 300);
    manager->startInit({conn("127.0.0.19", 0, 0)}, {});
    manager.reset();
    EXPECT_EQ(log.count("VSDK_login() error"), 0);
    ASSERT_TRUE(spinUntil([&] { return log.count("InitThread finished") == 1; }, 10000));
    ASSERT_TRUE(spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return log.count("InitThread terminated") == 1;
        },
        10000));
    EXPECT_EQ(log.count("DELETE camera"), 1) << "its camera went with the manager";
    EXPECT_EQ(TestDevices::liveBackends(), 1) << "the login stays for the owner to clean";
}

// An archive-date check that outlives its camera (the grid cleaned meanwhile) and even
// its manager touches nothing freed; an answer reaches a live manager.
TEST_F(CameraManagerTest, ArchiveDateCheckOutlivesItsCamera) {
    device("127.0.0.15");
    manager->initCameras({conn("127.0.0.15", 0, 0)}, {}, {});
    EXPECT_FALSE(manager->isDeviseDVR()) << "one camera";
    auto *backend = TestDevices::backendOf(manager->getLoginID(0));
    ASSERT_NE(backend, nullptr);
    backend->setArchiveRecords(2024, 3, 5, {{600, 700, 1}});
    QSignalSpy checked(manager.get(), &FFmpegCameraManager::archiveDateChecked);
    manager->checkArchiveDateAsync(QDate(2024, 3, 5));
    ASSERT_TRUE(checked.wait(10000));
    EXPECT_EQ(checked[0][0].toDate(), QDate(2024, 3, 5));
    EXPECT_TRUE(checked[0][1].toBool());

    backend->script("archiveSearch", {true, {}, 300});
    manager->checkArchiveDateAsync(QDate(2024, 3, 6));
    manager->clean(); // the camera leaves the grid while its check runs
    EXPECT_EQ(manager->getChannelsCount(), 0);
    ASSERT_TRUE(spinUntil([&] { return checked.size() == 2; }, 10000));

    device("127.0.0.16");
    manager->initCameras({conn("127.0.0.16", 0, 0)}, {}, {});
    backend = TestDevices::backendOf(manager->getLoginID(0));
    ASSERT_NE(backend, nullptr);
    backend->script("archiveSearch", {true, {}, 300});
    manager->checkArchiveDateAsync(QDate(2024, 3, 7));
    manager->clean();
    manager.reset(); // and the manager goes too
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// ------------------------------------------------------------------ QML

// QML imports the four modules, reads the message ids, drives the main grid through the
// registry's context property and the PTZ buttons through "ptzController", and cannot
// create a PTZController of its own.
TEST_F(CameraManagerTest, QmlDrivesTheGridAndThePtzButtons) {
    device("127.0.0.18");
    // The PTZ buttons' "ptzController"; outlives the engine.
    DeviceController devices(*FFmpegCameraManagerWindowsList::instance());
    QQmlApplicationEngine engine;
    // The page's registrations as the client makes them, without the application object.
    registerCameraTypes();
    devices.registerQmlTypes(engine.rootContext());
    engine.rootContext()->setContextProperty(QStringLiteral("ffmpegCameraManagerWindowsList"),
                                             FFmpegCameraManagerWindowsList::instance());
    FFmpegCameraManager *grid = FFmpegCameraManagerWindowsList::instance()->getMainManager();
    grid->setCameraServices(&services);

    QQmlComponent page(&engine);
    page.setData("import QtQuick 2.15\n"
                 "import FFmpegCameraManager 1.0\n"
                 "import OpenGLVideoStreamView 1.0\n"
                 "import VideoStreamView 1.0\n"
                 "import CameraErrors 1.0\n"
                 "import PTZController 1.0\n"
                 "Item {\n"
                 "  property int noPlayback: CameraErrors.NO_PLAYBACK\n"
                 "  property var grid: ffmpegCameraManagerWindowsList.getMainManager()\n"
                 "  property int windowId: ffmpegCameraManagerWindowsList.getWindowsIDByManager(grid)\n"
                 "  FFmpegCameraManager { id: own }\n"
                 "  VideoStreamView { id: view; width: 64; height: 48 }\n"
                 "  function drive(tiles) {\n"
                 "    grid.qmlInit(tiles); grid.currentChannel = 1; grid.setVideoOutput2(1, view);\n"
                 "    grid.playLive(1, true); return grid.getChannelsCount() + own.getChannelsCount() }\n"
                 "  function press() { return ptzController.startCommand(PTZController.FOCUS_FAR) }\n"
                 "  function release() { return ptzController.stopCommand(PTZController.FOCUS_FAR) }\n"
                 "}\n",
                 QUrl(QStringLiteral("qrc:/camera_manager_test/page.qml")));
    std::unique_ptr<QObject> item(page.create());
    ASSERT_TRUE(item) << page.errorString().toStdString();
    EXPECT_EQ(item->property("noPlayback").toInt(), 3001);
    EXPECT_EQ(item->property("windowId").toInt(), 0);

    QVariantList tiles{QVariant::fromValue(tileOf(QStringLiteral("127.0.0.18"), 0, 2)),
                       QVariant::fromValue(tileOf(QStringLiteral("127.0.0.18"), 0, 6))};
    Messages messages(*grid);
    QVariant count;
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "drive", Q_RETURN_ARG(QVariant, count),
                                          Q_ARG(QVariant, QVariant(tiles))));
    EXPECT_EQ(count.toInt(), 2);
    ASSERT_TRUE(spinUntil([&] { return messages.has(1, CameraErrors::OK); }, 10000));
    auto *backend = TestDevices::backendOf(grid->getLoginID(1));
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->livePlays().back().channel, 6);

    QVariant pressed, released;
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "press", Q_RETURN_ARG(QVariant, pressed)));
    ASSERT_TRUE(QMetaObject::invokeMethod(item.get(), "release", Q_RETURN_ARG(QVariant, released)));
    EXPECT_TRUE(pressed.toBool());
    EXPECT_TRUE(released.toBool());
    // Sent on the device's lane, off the GUI thread.
    ASSERT_TRUE(spinUntil([&] { return backend->ptzCommands().size() >= 2; }, 5000));
    const auto sent = backend->ptzCommands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].channel, 6);
    EXPECT_EQ(sent[0].command, 11);
    EXPECT_EQ(sent[0].stop, 0);
    EXPECT_EQ(sent[1].stop, 1);

    QQmlComponent creator(&engine);
    creator.setData("import PTZController 1.0\nPTZController {}\n",
                    QUrl(QStringLiteral("qrc:/camera_manager_test/ptz.qml")));
    std::unique_ptr<QObject> made(creator.create());
    EXPECT_FALSE(made);
    EXPECT_TRUE(creator.errorString().contains("Cannot create an instance of PTZController"))
        << creator.errorString().toStdString();

    item.reset();
    grid->clean();
}

// ------------------------------------------------------------------ registry

TEST(ManagerRegistry, OneManagerPerWindow) {
    testApp();
    FFmpegCameraManagerWindowsList *list = FFmpegCameraManagerWindowsList::instance();
    EXPECT_EQ(list, FFmpegCameraManagerWindowsList::instance());
    FFmpegCameraManager *three = list->getManager(3);
    EXPECT_EQ(list->getManager(3), three);
    EXPECT_NE(list->getManager(-1), nullptr);
    EXPECT_EQ(list->getWindowsIDByManager(list->getManager(-1)), -1);
    EXPECT_EQ(list->getWindowsIDByManager(list->getManager(2)), 2);
    EXPECT_EQ(list->getMainManager(), list->getManager(0));
    FFmpegCameraManager foreign;
    EXPECT_EQ(list->getWindowsIDByManager(&foreign), -1);
    EXPECT_EQ(list->getWindowsIDByManager(nullptr), -1);
    EXPECT_EQ(QQmlEngine::objectOwnership(three), QQmlEngine::CppOwnership);

    // Two first requests from two threads make one manager, living on the GUI thread.
    FFmpegCameraManager *a = nullptr, *b = nullptr;
    std::thread t1([&] { a = list->getManager(9); });
    std::thread t2([&] { b = list->getManager(9); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->thread(), QCoreApplication::instance()->thread());
}

// ------------------------------------------------------------------ PTZ

// The PTZ buttons move the current tile's camera: its login and its own device channel
// (tiles out of channel order), the speed, start and stop; no tile, no command.
TEST_F(CameraManagerTest, PtzFollowsTheCurrentTile) {
    LogCapture log;
    device("127.0.0.17");
    FFmpegCameraManager *grid = FFmpegCameraManagerWindowsList::instance()->getMainManager();
    grid->setCameraServices(&services);
    PTZController ptz(*grid);
    EXPECT_EQ(ptz.getSpeed(), 4);
    EXPECT_FALSE(ptz.startCommand(PTZController::UP)) << "no tile";

    grid->initCameras({conn("127.0.0.17", 0, 3), conn("127.0.0.17", 0, 1), conn("127.0.0.17", 0, 2)}, {}, {});
    QCoreApplication::processEvents(); // the set-up's clean reached the controller
    auto *backend = TestDevices::backendOf(grid->getLoginID(0));
    ASSERT_NE(backend, nullptr);
    grid->setCurrentChannel(1);
    QSignalSpy speed(&ptz, &PTZController::speedChanged);
    ptz.setSpeed(4);
    ptz.setSpeed(6);
    ptz.setSpeed(6);
    ASSERT_EQ(speed.size(), 1);
    EXPECT_EQ(speed[0][0].value<uchar>(), 6);
    EXPECT_TRUE(ptz.startCommand(PTZController::ZOOM_IN));
    EXPECT_TRUE(ptz.stopCommand(PTZController::ZOOM_IN));
    grid->setCurrentChannel(0);
    ptz.setSpeed(2);
    EXPECT_TRUE(ptz.startCommand(PTZController::LEFT_DOWN));
    ptz.waitForCommands();
    const auto sent = backend->ptzCommands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_EQ(sent[0].command, 8);
    EXPECT_EQ(sent[0].speed, 6);
    EXPECT_EQ(sent[0].stop, 0);
    EXPECT_EQ(sent[1].command, 8);
    EXPECT_EQ(sent[1].stop, 1);
    EXPECT_EQ(sent[2].channel, 3) << "tile 0 shows channel 3";
    EXPECT_EQ(sent[2].command, 5);
    EXPECT_EQ(sent[2].speed, 2);
    EXPECT_EQ(log.count("StartCommand() PTZController::ZOOM_IN"), 1);
    EXPECT_EQ(log.count("StopCommand() PTZController::ZOOM_IN"), 1);

    grid->setCurrentChannel(-1);
    EXPECT_FALSE(ptz.startCommand(PTZController::UP));
    EXPECT_FALSE(ptz.stopCommand(PTZController::UP));
    EXPECT_EQ(backend->ptzCommands().size(), 3u);
    grid->clean();
}

// A device that takes its time over each PTZ command: the buttons never wait for it, its
// commands reach it one at a time in the order pressed (no stop before its start), a stop
// goes to the camera its start went to though another tile became current meanwhile, and
// a lane that fills up refuses starts, and then their stops, which never reach the device.
TEST_F(CameraManagerTest, PtzCommandsWaitOnTheirDevicesLaneInTheOrderPressed) {
    TestDevices::scriptSessions("PTZControl", {true, VSDK_Result{}, 100});
    device("127.0.0.19");
    device("127.0.0.20");
    FFmpegCameraManager *grid = FFmpegCameraManagerWindowsList::instance()->getMainManager();
    grid->setCameraServices(&services);
    PTZController ptz(*grid);
    grid->initCameras({conn("127.0.0.19", 0, 1), conn("127.0.0.20", 0, 2)}, {}, {});
    QCoreApplication::processEvents();
    grid->setCurrentChannel(0);
    auto *slow = TestDevices::backendOf(grid->getLoginID(0));
    auto *other = TestDevices::backendOf(grid->getLoginID(1));
    ASSERT_TRUE(slow && other && slow != other);

    QElapsedTimer clock;
    clock.start();
    for (PTZController::Command c : {PTZController::UP, PTZController::DOWN, PTZController::ZOOM_IN}) {
        EXPECT_TRUE(ptz.startCommand(c));
        EXPECT_TRUE(ptz.stopCommand(c));
    }
    EXPECT_TRUE(ptz.startCommand(PTZController::LEFT));
    grid->setCurrentChannel(1);
    EXPECT_TRUE(ptz.stopCommand(PTZController::LEFT)); // the camera that moves, not the tile now current
    EXPECT_TRUE(ptz.startCommand(PTZController::RIGHT));
    EXPECT_TRUE(ptz.stopCommand(PTZController::RIGHT));
    EXPECT_LT(clock.elapsed(), scaledMs(100)) << "a button waited for the device";
    ptz.waitForCommands();
    std::vector<std::pair<int, int>> sent; // (command, stop) as the slow device got them
    for (const VSDK_PtzCommand &c : slow->ptzCommands()) {
        sent.emplace_back(c.command, c.stop);
        EXPECT_EQ(c.channel, 1);
    }
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{
                        {0, 0}, {0, 1}, {1, 0}, {1, 1}, {8, 0}, {8, 1}, {2, 0}, {2, 1}}));
    ASSERT_EQ(other->ptzCommands().size(), 2u);
    EXPECT_EQ(other->ptzCommands()[0].command, 3);
    EXPECT_EQ(other->ptzCommands()[1].stop, 1);

    // A full lane: starts refused beyond its bound, and the stop of a refused start.
    grid->setCurrentChannel(0);
    const size_t before = slow->ptzCommands().size();
    size_t accepted = 0;
    for (size_t i = 0; i < PTZController::kLaneBound + 8; ++i)
        accepted += ptz.startCommand(PTZController::FOCUS_NEAR) ? 1 : 0;
    EXPECT_LE(accepted, PTZController::kLaneBound + 1) << "the lane is bounded";
    EXPECT_GE(accepted, PTZController::kLaneBound);
    EXPECT_FALSE(ptz.stopCommand(PTZController::FOCUS_NEAR)) << "its start was refused";
    ptz.waitForCommands();
    EXPECT_EQ(slow->ptzCommands().size(), before + accepted);
    for (size_t i = before; i < slow->ptzCommands().size(); ++i)
        EXPECT_EQ(slow->ptzCommands()[i].stop, 0);
    grid->clean();
}

// A connect makes the first tile current; the PTZ buttons move its camera right away,
// without a click, also in a view of one tile and on each set-up path.
TEST_F(CameraManagerTest, PtzFollowsTheTileAConnectMakesCurrent) {
    enum class Path { InitThread, WorkerThread, QmlInit };
    const struct {
        const char *name;
        Path path;
        std::vector<int> channels;
    } cases[] = {
        {"grid from a connect", Path::InitThread, {3, 1, 2}},
        {"one tile from a connect", Path::InitThread, {2}},
        {"one tile from the device worker", Path::WorkerThread, {5}},
        {"grid from QML", Path::QmlInit, {6, 4}},
    };
    device("127.0.0.18");
    FFmpegCameraManager *grid = FFmpegCameraManagerWindowsList::instance()->getMainManager();
    grid->setCameraServices(&services);
    PTZController ptz(*grid);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ConnectionInfo> list;
        QVariantList tiles;
        for (int channel : c.channels) {
            list << conn("127.0.0.18", 0, channel);
            tiles << QVariant::fromValue(tileOf(QStringLiteral("127.0.0.18"), 0, channel));
        }
        switch (c.path) {
        case Path::InitThread:
            setUp(*grid, list);
            break;
        case Path::WorkerThread: {
            std::thread worker([&] { grid->initCameras(list, {}, {}); });
            worker.join();
            break;
        }
        case Path::QmlInit:
            grid->qmlInit(tiles);
            break;
        }
        ASSERT_EQ(grid->getChannelsCount(), int(c.channels.size()));
        ASSERT_EQ(grid->getCurrentChannel(), 0);
        // The controller lives on this thread: what a set-up thread told it is queued.
        ASSERT_TRUE(spinUntil([&] { return ptz.currentChannel() == c.channels[0]; }, 5000))
            << "PTZ channel " << ptz.currentChannel();
        EXPECT_EQ(ptz.currentLoginId(), grid->getLoginID(0));
        auto *backend = TestDevices::backendOf(grid->getLoginID(0));
        ASSERT_NE(backend, nullptr);
        EXPECT_TRUE(ptz.startCommand(PTZController::UP));
        ptz.waitForCommands();
        const auto sent = backend->ptzCommands();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].channel, c.channels[0]);
        grid->clean();
        ASSERT_TRUE(spinUntil([&] { return ptz.currentChannel() == -1; }, 5000));
    }
}

} // namespace
