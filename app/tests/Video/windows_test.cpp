// The extra video windows: the window item's properties and tile accessors, the
// controller's table, numbering and view edits, the "videoWindows" array through the
// real configuration file, and the map windows' logins, previews and alarms against the
// scripted device sessions of the VSDK layer.
#include "Config/Config.h"
#include "Config/PassThroughHooks.h"
#include "Video/FFmpegCamera.h"
#include "Video/VideoStreamView.h"
#include "Video/VideoWindowsController.h"
#include "session_fixture.h"
#include "test_app.h"
#include "video_test_support.h"
#include "vsdk/backend/alarm_callbacks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using videotest::LogCapture;
using videotest::spinUntil;
using vsdk_test::ScriptedBackend;
using vsdk_test::SlotScript;
using vsdk_test::TestDevices;

// The defaults describe a device whose family is already set (udid 7). Tests pass udid 0 for a
// device never logged in to, 14 for a second family at the same address, and type 3 together with
// a PID in place of the address.
DeviceTree::Device device(const QString &address, int channels, int udid = 7, const QString &name = QString(),
                          int type = 1) {
    DeviceTree::Device d;
    d.setName(name);
    d.setAddress(address);
    d.setMediaPort(34567);
    d.setLogin(QStringLiteral("admin"));
    d.setPassword(QStringLiteral("pw"));
    d.setUdid(DeviceTree::UDID::Enum(udid));
    d.setConnectionType(DeviceTree::ConnectionType::Enum(type));
    d.setChannelCount(channels);
    return d;
}

// A view of tiles showing the given channels of one device.
DeviceTree::View viewOf(const DeviceTree::Device &d, std::initializer_list<int> channels) {
    DeviceTree::View view;
    for (int ch : channels) {
        auto *tile = new DeviceTree::ViewChannel;
        tile->setDevice(d);
        tile->setChannelID(ch);
        // The position is the child count before the append, so it has to be set first: viewOf(d,
        // {3, 1}) gives channel 3 position 0 and channel 1 position 1. Tile order follows the
        // list, not the channel number.
        tile->setPosition(view.childCount());
        view.appendChild(tile);
    }
    return view;
}

// The cast result is used without a check, so the index must name an existing tile; callers assert
// the window's size first. Reading through the ViewChannel base works for plain and Ext tiles
// alike.
int tileChannel(const WindowItem &item, int index) {
    return dynamic_cast<const DeviceTree::ViewChannel *>(item.viewRef().child(index))->channelID();
}

int tilePosition(const WindowItem &item, int index) {
    return dynamic_cast<const DeviceTree::ViewChannel *>(item.viewRef().child(index))->position();
}

// ------------------------------------------------------------------ window item

TEST(WindowItem, WriteRulesAndTileAccessors) {
    testApp();
    WindowItem item;
    EXPECT_EQ(item.size(), 0);
    EXPECT_EQ(item.getWindowType(), WindowItem::Splitter);
    EXPECT_TRUE(item.getVideoMapImageBase64().isEmpty());
    EXPECT_EQ(item.getWindowState(), QWindow::Hidden);

    QSignalSpy type(&item, &WindowItem::windowTypeChanged);
    QSignalSpy log(&item, &WindowItem::windowLogHeightChanged);
    QSignalSpy view(&item, &WindowItem::windowViewChanged);
    QSignalSpy geometry(&item, &WindowItem::windowGeometryChanged);
    // Every setter here gets a plain default. Type and geometry compare with what they hold and
    // stay silent, while log height and view emit without comparing, so a listener that writes the
    // same value back would be called again for those two.
    item.setWindowType(WindowItem::Splitter);
    item.setWindowLogHeight(0);
    item.setView(DeviceTree::View());
    item.setWindowGeometry(QRect());
    EXPECT_EQ(type.size(), 0);
    EXPECT_EQ(log.size(), 1) << "the log height always emits";
    EXPECT_EQ(view.size(), 1) << "the view always emits";
    EXPECT_EQ(geometry.size(), 0);

    // QML sees the parameter names of the signals.
    const QMetaObject &meta = WindowItem::staticMetaObject;
    // indexOfSignal needs the exact normalised signature; for a signature that does not exist the
    // method is invalid and has no parameter names, so a changed type fails here too. The names
    // are compared letter for letter because QML handlers refer to the injected parameter by that
    // spelling.
    const QMetaMethod enabled = meta.method(meta.indexOfSignal("windowEnabledChanged(bool)"));
    EXPECT_EQ(enabled.parameterNames(), QList<QByteArray>{"windowEnabledChanged"});
    const QMetaMethod viewSignal = meta.method(meta.indexOfSignal("windowViewChanged(DeviceTree::View)"));
    EXPECT_EQ(viewSignal.parameterNames(), QList<QByteArray>{"windoView"});

    // One map tile, one plain grid tile from an older file.
    DeviceTree::View tiles;
    // Only the Ext tile carries map coordinates and a preview rectangle; the plain tile at index 1
    // stands for an entry that exists but has none of these fields.
    tiles.appendChild(new DeviceTree::ViewChannelExt);
    tiles.appendChild(new DeviceTree::ViewChannel);
    item.setView(tiles);
    // Emptying the local view before the size is read shows that the item's tiles do not depend on
    // the view that was passed in.
    tiles.clear();
    ASSERT_EQ(item.size(), 2);
    item.setChannelCoord(0, QPointF(0.25, 0.75));
    EXPECT_EQ(item.getChannelCoord(0), QPointF(0.25, 0.75));
    // 0.25 and 0.75 are exact as floats, so the first round trip could not show any narrowing. 0.1
    // and 1/3 are not: float(1.0 / 3) is about 0.33333334, further from the double than QPointF's
    // fuzzy comparison forgives.
    item.setChannelCoord(0, QPointF(0.1, 1.0 / 3));
    EXPECT_EQ(item.getChannelCoord(0), QPointF(double(0.1f), double(float(1.0 / 3)))) << "single precision";
    item.setVideoWindowRect(0, QRectF(0.5, 0.25, 0.2, 0.1));
    EXPECT_EQ(item.getVideoWindowRect(0), QRectF(0.5, 0.25, double(0.2f), double(0.1f)));
    item.setVideoWindowState(0, true);
    EXPECT_TRUE(item.getVideoWindowState(0));

    // No tile there, or no map fields: read as nothing, written nowhere.
    for (int index : {-1, 1, 2, 1000}) {
        // -1, 2 and 1000 lie outside the two tiles, while 1 is the plain tile without map fields.
        // Both reasons must end the same way: the writes are dropped and the reads give the empty
        // value.
        item.setChannelCoord(index, QPointF(0.5, 0.5));
        item.setVideoWindowRect(index, QRectF(1, 2, 3, 4));
        item.setVideoWindowState(index, true);
        EXPECT_EQ(item.getChannelCoord(index), QPointF(0, 0)) << index;
        EXPECT_EQ(item.getVideoWindowRect(index), QRectF()) << index;
        EXPECT_FALSE(item.getVideoWindowState(index)) << index;
    }
    EXPECT_EQ(item.size(), 2);
    // Tile 0 still has the last value written to it, so a refused index was not redirected to a
    // neighbouring tile.
    EXPECT_EQ(item.getChannelCoord(0), QPointF(double(0.1f), double(float(1.0 / 3))));
}

// Map pictures made by ImageMagick come back as PNG of the same picture; a text file
// changes nothing.
TEST(WindowItem, MapPictureIsKeptAsPng) {
    testApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The test needs ImageMagick's convert on the PATH. QProcess::execute returns a negative value
    // when the program cannot be started, so a machine without it stops here and not at a
    // confusing later check.
    for (const char *name : {"map.jpg", "map.png"})
        ASSERT_EQ(QProcess::execute("convert", {"-size", "64x48", "gradient:red-blue", dir.filePath(name)}),
                  0);
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();

    WindowItem item;
    QSignalSpy changed(&item, &WindowItem::videoMapImageBase64Changed);
    item.setVideoMapImage("file:///" + dir.filePath("map.jpg").mid(1));
    ASSERT_EQ(changed.size(), 1);
    const QByteArray png = QByteArray::fromBase64(item.getVideoMapImageBase64().toLatin1());
    // The source was a JPEG, so finding the PNG signature at the start shows that the picture was
    // encoded anew and the file's own bytes were not stored.
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "png"));
    EXPECT_EQ(back.size(), QSize(64, 48));
    EXPECT_EQ(changed[0][0].toString(), item.getVideoMapImageBase64());

    item.setVideoMapImage(dir.filePath("map.png"));
    EXPECT_EQ(changed.size(), 2);
    const QString kept = item.getVideoMapImageBase64();
    item.setVideoMapImage(dir.filePath("map.png"));
    EXPECT_EQ(changed.size(), 3) << "emitted also for the same picture";
    // A file that is no picture, a missing file and an empty path each leave the stored picture
    // alone and emit nothing. The count stays at 3, although a repeated good picture does emit.
    for (const QString &bad : {dir.filePath("notes.txt"), dir.filePath("missing.png"), QString()})
        item.setVideoMapImage(bad);
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(item.getVideoMapImageBase64(), kept);
}

// ------------------------------------------------------------------ controller table

class WindowsTable : public ::testing::Test {
protected:
    // The controller is one instance shared by all tests. Its services are installed anew each
    // time because the lambdas capture this fixture object, and loading an empty array removes the
    // windows an earlier test left behind.
    void SetUp() override {
        testApp();
        controller = VideoWindowsController::instance();
        VideoWindowsController::Services s;
        s.saveConfig = [this] { ++saves; };
        s.connectView = [this](const DeviceTree::View &v, int w) {
            connects << qMakePair(w, v.childCount());
        };
        s.disconnectItem = [this](int w) { disconnects << w; };
        controller->setServices(s);
        controller->load(QJsonArray());
    }
    // Gives -1 and creates nothing when the table is full. Otherwise the new window costs exactly
    // one save, which the tests count on when they compare the saves counter.
    int create() {
        const int id = controller->generateWindowID();
        if (id != -1)
            controller->createWindowItem(id, QRect(10, 20, 640, 480));
        return id;
    }
    VideoWindowsController *controller = nullptr;
    int saves = 0;
    // Each entry pairs the window id with the number of tiles in the view handed over for
    // connecting, so a test sees both who was connected and with how much.
    QList<QPair<int, int>> connects;
    QList<int> disconnects;
};

TEST_F(WindowsTable, FourWindowsNumberingAndUnknownIds) {
    QList<int> ids;
    for (int i = 0; i < 3; ++i)
        ids << create();
    EXPECT_FALSE(controller->getIsFull());
    // Asking for an id reserves no place: the id drawn here is dropped, and the fourth window can
    // still be created on the next line.
    EXPECT_GE(controller->generateWindowID(), 0);
    ids << create();
    EXPECT_EQ(saves, 4);
    EXPECT_TRUE(controller->getIsFull());
    EXPECT_EQ(controller->getWindowCountValue(), 4);
    EXPECT_EQ(controller->generateWindowID(), -1) << "a fifth window is refused";
    for (int i = 0; i < 4; ++i) {
        WindowItem *item = controller->getWindowItem(ids[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getWindowNumber(), i + 1);
        EXPECT_EQ(item->getWindowState(), QWindow::Windowed);
        EXPECT_TRUE(item->getWindowEnabled());
        EXPECT_EQ(item->getWindowGeometry(), QRect(10, 20, 640, 480));
        // Indexes count from 0 and window numbers from 1, so index i holds the window numbered i +
        // 1. Indexes outside the table give -1, the same value generateWindowID uses for a full
        // table.
        EXPECT_EQ(controller->indexToID(i), ids[i]);
    }
    EXPECT_EQ(controller->indexToID(4), -1);
    EXPECT_EQ(controller->indexToID(-1), -1);

    // Names no window: nothing is added, saved or connected.
    const int unknown = 12345;
    // The ids come from the controller and not from the test, so this makes sure that the made-up
    // one does not happen to belong to a real window.
    ASSERT_FALSE(ids.contains(unknown));
    saves = 0;
    controller->addViewItem(unknown, device("127.0.0.2", 4));
    controller->setViewItem(unknown, device("127.0.0.2", 4));
    controller->addViewItem(unknown, viewOf(device("127.0.0.2", 4), {0}));
    controller->setViewItem(unknown, viewOf(device("127.0.0.2", 4), {0}));
    controller->enableWindowItem(unknown, false);
    // The unknown id is tried both as the source and as the target. In the second call a real
    // window is the source, and it must not lose a tile to a window that is not there.
    controller->move(unknown, ids[0], 0);
    controller->move(ids[0], unknown, 0);
    controller->connectWindowView(unknown);
    controller->deleteWindowItem(unknown);
    EXPECT_EQ(controller->getWindowItem(unknown), nullptr);
    EXPECT_EQ(controller->getWindowCount(), 4);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(connects.isEmpty());

    // Deleting number 2 closes the gap.
    QSignalSpy removed(controller, &VideoWindowsController::windowRemoved);
    QSignalSpy count(controller, &VideoWindowsController::windowCountChanged);
    // The spies sit on the window objects themselves, so they must be set up before the deletion.
    // Removing number 2 turns 3 into 2 and 4 into 3, one signal each.
    QSignalSpy renumbered3(controller->getWindowItem(ids[2]), &WindowItem::windowNumberChanged);
    QSignalSpy renumbered4(controller->getWindowItem(ids[3]), &WindowItem::windowNumberChanged);
    controller->deleteWindowItem(ids[1]);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].toInt(), ids[1]);
    EXPECT_EQ(count.size(), 1);
    EXPECT_EQ(renumbered3.size(), 1);
    EXPECT_EQ(renumbered4.size(), 1);
    EXPECT_EQ(controller->getWindowItem(ids[2])->getWindowNumber(), 2);
    EXPECT_EQ(controller->getWindowItem(ids[3])->getWindowNumber(), 3);
    EXPECT_EQ(controller->indexToID(2), ids[3]);
    EXPECT_FALSE(controller->getIsFull());
    // One deletion is one save, although two other windows were renumbered along with it.
    EXPECT_EQ(saves, 1);
}

TEST_F(WindowsTable, ViewEditsAndMoves) {
    const int a = create();
    const int b = create();
    WindowItem *first = controller->getWindowItem(a);
    WindowItem *second = controller->getWindowItem(b);
    // The grid is the smallest square number that holds all tiles: 6 tiles need 9 cells, 10 need
    // 16, and 11 still fit into 16.
    controller->addViewItem(a, device("127.0.0.2", 6));
    ASSERT_EQ(first->size(), 6);
    EXPECT_EQ(first->viewRef().viewType(), 9);
    controller->addViewItem(a, device("127.0.0.3", 4));
    ASSERT_EQ(first->size(), 10);
    EXPECT_EQ(first->viewRef().viewType(), 16);
    for (int i = 0; i < 10; ++i) {
        // Channel numbers start again with each device while positions run on through the window:
        // tile 6 is channel 0 of the second device at position 6.
        EXPECT_EQ(tileChannel(*first, i), i < 6 ? i : i - 6);
        EXPECT_EQ(tilePosition(*first, i), i);
        EXPECT_EQ(first->viewRef().child(i)->type(), DeviceTree::ItemType::ViewChannelExt);
        EXPECT_TRUE(first->viewRef().child(i)->name().isEmpty());
        const QRectF unset = first->getVideoWindowRect(i);
        // A rectangle of four -1 values marks a tile whose preview window has not been placed yet.
        // It differs from the null QRectF that an index without map fields returns.
        EXPECT_EQ(unset, QRectF(-1, -1, -1, -1));
        const QPointF p = first->getChannelCoord(i);
        // Only the range of the starting coordinates is checked, not their values: they are
        // fractions from 0 up to but not including 1.
        EXPECT_TRUE(p.x() >= 0 && p.x() < 1 && p.y() >= 0 && p.y() < 1);
    }
    // A device with no channels adds no tile, and an empty window still reports a grid of 1 and
    // not 0.
    controller->addViewItem(b, device("127.0.0.4", 0));
    EXPECT_EQ(second->size(), 0);
    EXPECT_EQ(second->viewRef().viewType(), 1);

    // The only tile of a window goes to the end of another.
    controller->setViewItem(b, device("127.0.0.4", 1));
    ASSERT_EQ(second->size(), 1);
    saves = 0;
    controller->move(b, a, 0);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(second->size(), 0);
    EXPECT_EQ(second->viewRef().viewType(), 1);
    ASSERT_EQ(first->size(), 11);
    EXPECT_EQ(tilePosition(*first, 10), 10);
    EXPECT_EQ(first->viewRef().viewType(), 16);
    // Window b is empty by now, and a has tiles 0 to 10, so 11 is the first index past its end.
    // All three moves name a tile that does not exist.
    controller->move(b, a, 0);
    controller->move(a, b, 11);
    controller->move(a, b, -1);
    EXPECT_EQ(saves, 1) << "no tile there: nothing moves, nothing is saved";
    // Within one window the tile goes to the end, once.
    controller->move(a, a, 0);
    ASSERT_EQ(first->size(), 11);
    EXPECT_EQ(tileChannel(*first, 10), 0);
    // Channel 0 already stood last, brought over from b, so the check above would hold even
    // without a move. That index 0 now shows channel 1 is what proves the first tile left its
    // place.
    EXPECT_EQ(tileChannel(*first, 0), 1);

    // A view's tiles replace the window's; a device's give one tile per channel.
    controller->setViewItem(a, viewOf(device("127.0.0.5", 4), {3, 1}));
    ASSERT_EQ(first->size(), 2);
    EXPECT_EQ(tileChannel(*first, 0), 3);
    EXPECT_EQ(first->viewRef().viewType(), 4);
    controller->connectWindowView(a);
    controller->reconnectWindowView(a);
    // Both lists cover the whole test, so none of the edits and moves above connected or
    // disconnected anything. A reconnect is one disconnect and one connect, while a plain connect
    // does no disconnect.
    EXPECT_EQ(connects, (QList<QPair<int, int>>{{a, 2}, {a, 2}}));
    EXPECT_EQ(disconnects, QList<int>{a});

    controller->enableWindowItem(a, false);
    EXPECT_FALSE(first->getWindowEnabled());
    EXPECT_EQ(VideoWindowsController::gridSize(0), 1);
    EXPECT_EQ(VideoWindowsController::gridSize(17), 25);
}

// A device the client never logged in to (no family yet) holds no channel count of its
// own: it is asked on the pool, and the window gets a tile for each channel it reports.
// A device with a family keeps its count unasked; no answer keeps the tree's count, one
// beyond any device's is bounded, and a window gone before the answer gets nothing.
TEST_F(WindowsTable, ADeviceNeverConnectedIsAskedForItsChannels) {
    // The question is asked on a pool thread while the test changes the answer and reads the
    // counters here, hence the atomics. They are captured by reference, so the pool has to be done
    // before this function ends.
    std::atomic<int> asked{0}, answer{6};
    std::atomic<bool> onGuiThread{false};
    VideoWindowsController::Services s;
    s.saveConfig = [this] { ++saves; };
    s.channelCount = [&](const DeviceTree::Device &d) {
        onGuiThread = onGuiThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(d.address(), QStringLiteral("127.0.0.2"));
        ++asked;
        return answer.load();
    };
    controller->setServices(s);
    const int a = create();
    WindowItem *window = controller->getWindowItem(a);
    QSignalSpy added(controller, &VideoWindowsController::viewItemAdded);
    const auto waitAdded = [&](int count) { return spinUntil([&] { return added.size() >= count; }, 10000); };

    // The tree claims one channel and the device reports six. The six tiles and the grid of 9 show
    // that the reported count wins over the stored one.
    controller->addDeviceChannels(a, device("127.0.0.2", 1, 0));
    EXPECT_EQ(window->size(), 0) << "nothing before the answer";
    ASSERT_TRUE(waitAdded(1));
    EXPECT_EQ(added[0][0].toInt(), a);
    ASSERT_EQ(window->size(), 6);
    EXPECT_EQ(window->viewRef().viewType(), 9);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tileChannel(*window, i), i);
    EXPECT_FALSE(onGuiThread.load()) << "the GUI thread never waits for a device";

    controller->addDeviceChannels(a, device("127.0.0.3", 2, 7));
    EXPECT_EQ(added.size(), 2) << "a device with a family: at once";
    EXPECT_EQ(window->size(), 8);

    // A negative answer means the device gave no count, so the 3 channels from the tree are used:
    // 8 + 3 = 11 tiles.
    answer = -1;
    controller->addDeviceChannels(a, device("127.0.0.2", 3, 0));
    ASSERT_TRUE(waitAdded(3));
    EXPECT_EQ(window->size(), 11) << "no answer: the tree's count";
    answer = 100000;
    controller->addDeviceChannels(a, device("127.0.0.2", 3, 0));
    ASSERT_TRUE(waitAdded(4));
    // The reported 100000 is cut to 64 tiles for one device, which gives 75 in the window. Without
    // a bound, a single wrong answer would fill the view with that many tiles.
    EXPECT_EQ(window->size(), 11 + 64);
    EXPECT_EQ(asked.load(), 3);

    const int b = create();
    answer = 4;
    controller->addDeviceChannels(b, device("127.0.0.2", 1, 0));
    controller->deleteWindowItem(b);
    // The counter goes up before the answer is returned, so reaching 4 does not mean the task has
    // ended. The pool is waited for next, then the queued result is delivered, and only after that
    // does an unchanged count of additions prove anything.
    ASSERT_TRUE(spinUntil([&] { return asked.load() == 4; }, 10000));
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(added.size(), 4) << "the window went before the answer";
    EXPECT_EQ(controller->getWindowItem(b), nullptr);
}

// ------------------------------------------------------------------ the configuration file

QJsonObject tileJson(const QString &address, int channel, double x) {
    // Builds one tile as it stands in the file, wrapped in an object whose key names the tile's
    // type. The position is simply the channel number. The last key's spelling belongs to the file
    // format: the load test expects the visible flag to come back true from it.
    const QJsonObject dev{{"name", "Gate"},         {"udid", 7},          {"deviceType", "Unknown"},
                          {"connectionType", "IP"}, {"address", address}, {"velmoranID", ""},
                          {"mediaPort", 34567},     {"login", "admin"},   {"password", "pw"},
                          {"channelCount", 4}};
    return QJsonObject{{"ViewChannelExt", QJsonObject{{"name", ""},
                                                      {"channelID", channel},
                                                      {"position", channel},
                                                      {"device", dev},
                                                      {"x", x},
                                                      {"y", 0.5},
                                                      {"videoWindowX", 0.1},
                                                      {"videoWindowY", 0.2},
                                                      {"videoWindowW", 0.3},
                                                      {"videoWindowH", 0.4},
                                                      {"videoWindowVisisble", true}}}};
}

QJsonObject windowJson(int id, const QJsonValue &view, int type = 0) {
    // The window state 4 is QWindow::Maximized, and the load test checks that it is restored as
    // such.
    QJsonObject w{{"enabled", true},
                  {"windowGeometry", QJsonObject{{"x", 5}, {"y", 6}, {"width", 700}, {"height", 500}}},
                  {"windowState", 4},
                  {"windowID", id},
                  {"videoMapImageBase64", "iVBORw0KGgo="},
                  {"windowType", type},
                  {"windowLogHeight", 120}};
    // An undefined value leaves the "View" key out altogether, while a null value is written as
    // null. The loader has to cope with both, so the two cases must stay distinguishable here.
    if (!view.isUndefined())
        w.insert("View", view);
    return w;
}

QJsonObject viewJson(const QJsonArray &children) {
    return QJsonObject{{"name", ""}, {"viewType", 4}, {"children", children}};
}

// The client's wiring: the configuration carries the windows, and a change of a window
// writes the file.
struct WindowsConfig {
    explicit WindowsConfig(const QString &path) : path(path) {
        config.setHost(&host);
        VideoWindowsController::Services s;
        // Inside the constructor the bare name means the parameter, which the lambda does not
        // capture. this->path names the member, which lives as long as the object that installed
        // the service.
        s.saveConfig = [this] { config.saveToFile(this->path); };
        VideoWindowsController::instance()->setServices(s);
    }
    // The service captures this object and the controller outlives it, so the service is removed
    // first. The configuration is then detached from the host, because members are destroyed in
    // reverse order and the host goes before the configuration.
    ~WindowsConfig() {
        VideoWindowsController::instance()->setServices({});
        config.setHost(nullptr);
    }
    struct Host : PassThroughConfigHost {
        using PassThroughConfigHost::PassThroughConfigHost;
        // Only the video windows hook is replaced. It hands out the shared controller, so loading
        // and saving the configuration work on the same windows the test reads.
        VideoWindowsHooks &videoWindows() override { return *VideoWindowsController::instance(); }
    };
    const QString path;
    // The order of these members matters: the host is built from a reference to the configuration,
    // so the configuration has to be declared before it.
    Config config;
    Host host{config};
};

TEST(VideoWindowsConfig, HandWrittenArrayLoadsSavesAndReloads) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testApp();
    const QString path = home.filePath(QStringLiteral("config.dat"));
    WindowsConfig wired(path);
    Config &config = wired.config;
    VideoWindowsController *controller = VideoWindowsController::instance();

    QJsonArray big;
    for (int i = 0; i < 1025; ++i)
        big.append(tileJson("127.0.0.2", i % 4, 0.5));
    // The ids are deliberately unsorted and one is negative. The table must follow the order of
    // the array, so a loader that sorted by id would fail the index checks below.
    const QJsonArray windows{
        windowJson(900, viewJson({tileJson("127.0.0.2", 0, 0.25), tileJson("127.0.0.2", 1, 0.75)}), 1),
        windowJson(12, QJsonValue::Undefined), // no "View"
        windowJson(4000, viewJson(big)),       // more tiles than a view may hold
        windowJson(-7, QJsonValue::Null)};
    const QJsonObject file{{"config", QJsonObject{{"configVersion", "0.0.4"}, {"videoWindows", windows}}}};
    {
        // The inner block closes the file, which flushes it, before the configuration reads the
        // same path. The text is plain JSON, so the loader is shown to accept that besides the
        // encoded form it writes.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(file).toJson());
    }
    QSignalSpy reset(controller, &VideoWindowsController::resetConfig);
    ASSERT_TRUE(config.loadFromFile(path));
    EXPECT_EQ(reset.size(), 1);
    // All four windows are kept although three of them have no usable view. A missing, null or
    // oversized view costs the window its tiles, not its place, id or other settings.
    ASSERT_EQ(controller->getWindowCount(), 4);
    EXPECT_TRUE(controller->getIsFull());
    EXPECT_EQ(controller->indexToID(0), 900);
    EXPECT_EQ(controller->indexToID(1), 12);
    EXPECT_EQ(controller->indexToID(2), 4000);
    EXPECT_EQ(controller->indexToID(3), -7);
    WindowItem *map = controller->getWindowItem(900);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWindowType(), WindowItem::VideoMap);
    EXPECT_EQ(map->getWindowGeometry(), QRect(5, 6, 700, 500));
    EXPECT_EQ(map->getWindowState(), QWindow::Maximized);
    EXPECT_TRUE(map->getWindowEnabled());
    EXPECT_EQ(map->getWindowLogHeight(), 120);
    ASSERT_EQ(map->size(), 2);
    EXPECT_EQ(map->getChannelCoord(1), QPointF(0.75, 0.5));
    EXPECT_TRUE(map->getVideoWindowState(0));
    for (int id : {12, 4000, -7}) {
        ASSERT_NE(controller->getWindowItem(id), nullptr) << id;
        EXPECT_EQ(controller->getWindowItem(id)->size(), 0) << id << ": an empty view";
    }

    // A change of a loaded window writes the file.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Nothing in the test calls save. The new geometry has to reach the file through the window's
    // change signal, the controller and the saveConfig service, and this comparison covers that
    // whole path.
    map->setWindowGeometry(QRect(1, 2, 800, 600));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_NE(written.readAll(), before) << "saved on the geometry change";
    written.close();

    // The written array: number order, "View" first, every field.
    const QJsonObject plain =
        QJsonDocument::fromJson(Config::descramble(QByteArray::fromBase64(config.toJson()))).object();
    const QJsonArray saved = plain["config"].toObject()["videoWindows"].toArray();
    ASSERT_EQ(saved.size(), 4);
    EXPECT_EQ(saved[0].toObject()["windowID"].toInt(), 900);
    EXPECT_EQ(saved[3].toObject()["windowID"].toInt(), -7);
    // QJsonObject walks its keys in sorted order, and an upper-case V sorts before lower-case
    // letters. That is why "View" comes first without anything placing it there.
    EXPECT_EQ(saved[0].toObject().begin().key(), "View");
    EXPECT_EQ(saved[0].toObject()["windowGeometry"].toObject(),
              (QJsonObject{{"x", 1}, {"y", 2}, {"width", 800}, {"height", 600}}));
    EXPECT_EQ(saved[0].toObject()["View"].toObject()["children"].toArray().size(), 2);
    EXPECT_EQ(saved[1].toObject()["View"].toObject()["children"].toArray().size(), 0);

    // A window grown past the tile limit is written with a null view.
    DeviceTree::Device many = device("127.0.0.9", 1025);
    controller->addViewItem(-7, many);
    const QJsonArray grown =
        QJsonDocument::fromJson(Config::descramble(QByteArray::fromBase64(config.toJson())))
            .object()["config"]
            .toObject()["videoWindows"]
            .toArray();
    EXPECT_TRUE(grown[3].toObject()["View"].isNull());

    // Restart: the file as it was left.
    controller->setViewItem(-7, device("127.0.0.9", 2));
    ASSERT_TRUE(config.loadFromFile(path));
    ASSERT_EQ(controller->getWindowCount(), 4);
    // The item is looked up again by id, because loading rebuilds the table and the pointer from
    // before must not be relied on.
    map = controller->getWindowItem(900);
    EXPECT_EQ(map->getWindowGeometry(), QRect(1, 2, 800, 600));
    EXPECT_EQ(map->getVideoMapImageBase64(), "iVBORw0KGgo=");
    EXPECT_EQ(map->getChannelCoord(0), QPointF(0.25, 0.5));
    EXPECT_EQ(map->getVideoWindowRect(0), QRectF(double(0.1f), double(0.2f), double(0.3f), double(0.4f)));
    EXPECT_EQ(controller->getWindowItem(-7)->size(), 2);
    EXPECT_EQ(controller->indexToID(3), -7);
}

// ------------------------------------------------------------------ map windows

class MapWindows : public vsdk_test::SessionTest {
protected:
    void SetUp() override {
        testApp();
        SessionTest::SetUp();
        controller = VideoWindowsController::instance();
        VideoWindowsController::Services s;
        s.saveConfig = [] {};
        controller->setServices(s);
        controller->load(QJsonArray());
    }
    void TearDown() override {
        // Closing keeps the windows in the table, so the count and the indexes stay valid during
        // the loop. Only after it are the pool emptied and the queued results delivered, while the
        // windows they belong to still exist.
        for (int i = 0; i < controller->getWindowCount(); ++i)
            controller->closeConnections(controller->indexToID(i));
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        controller->load(QJsonArray());
        // No event loop runs here, so objects released with deleteLater would stay alive. Sending
        // the deferred deletions by hand destroys them before the scripted devices are taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SessionTest::TearDown();
    }
    // Needs a free place among the four windows, since the id is not checked for -1. The window
    // starts without tiles, becomes a map, and then takes over the tiles of the view.
    int mapWindow(const DeviceTree::View &view) {
        const int id = controller->generateWindowID();
        controller->createWindowItem(id, QRect());
        controller->getWindowItem(id)->setWindowType(WindowItem::VideoMap);
        controller->setViewItem(id, view);
        return id;
    }
    // Runs doLogins and waits for the queued results of its tasks.
    void logins(int id) {
        // The order counts: the login tasks must finish on the pool before their results are
        // waiting for this thread, and processEvents then applies them. Without it the logins
        // would have happened but no tile would know.
        controller->doLogins(id);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    VideoWindowsController *controller = nullptr;
};

TEST_F(MapWindows, OneLoginPerDeviceCamerasAndNames) {
    TestDevices::scriptLogin("127.0.0.2", 7, VSDK_Result{});
    TestDevices::scriptLogin("127.0.0.3", 7, VSDK_Result{});
    const DeviceTree::Device recorder = device("127.0.0.2", 4, 7, "Yard");
    // The finished window has six tiles: 0 to 3 are the recorder's, 4 has the same address with
    // another family, and 5 is the unnamed device at 127.0.0.3. They need three logins, because
    // the four recorder tiles share one.
    DeviceTree::View view = viewOf(recorder, {0, 1, 2, 3});
    // Same address, another family: a connection of its own (which fails).
    view.appendChild(new DeviceTree::ViewChannel(
        *static_cast<DeviceTree::ViewChannel *>(viewOf(device("127.0.0.2", 1, 14), {0}).child(0))));
    TestDevices::scriptLogin("PID-77", 7, VSDK_Result{});
    DeviceTree::View pid = viewOf(device("PID-77", 1, 7, "", 3), {0});
    const int id = mapWindow(view);
    controller->addViewItem(id, viewOf(device("127.0.0.3", 1, 7, ""), {1}));
    QSignalSpy connected(controller, &VideoWindowsController::connected);
    logins(id);
    auto attempts = TestDevices::attempts();
    // The logins run side by side on the pool, so the order of the attempts is not fixed and has
    // to be sorted away before comparing.
    std::sort(attempts.begin(), attempts.end());
    EXPECT_EQ(attempts, (std::vector<std::string>{"14@127.0.0.2", "7@127.0.0.2", "7@127.0.0.3"}))
        << "port 0: the bare address";
    ASSERT_EQ(connected.size(), 5);
    // The recorder's tiles in tile order (the other device's answer may come first).
    QList<int> recorderTiles;
    for (const auto &args : connected) {
        EXPECT_EQ(args[0].toInt(), id);
        if (args[1].toInt() < 4)
            recorderTiles << args[1].toInt();
    }
    EXPECT_EQ(recorderTiles, (QList<int>{0, 1, 2, 3}));
    const VSDK_LoginId recorderLogin = controller->loginOf(id, 0);
    ASSERT_NE(recorderLogin, 0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(controller->loginOf(id, i), recorderLogin);
        ASSERT_NE(controller->cameraOf(id, i), nullptr);
        EXPECT_EQ(controller->cameraOf(id, i)->getChannel(), i);
        EXPECT_EQ(controller->cameraOf(id, i)->getLoginId(), recorderLogin);
        EXPECT_FALSE(controller->cameraOf(id, i)->isRunning()) << "its thread starts with a preview";
        EXPECT_EQ(controller->getDeviceName(id, i), "Yard");
    }
    EXPECT_EQ(controller->getCameraName(id, 0), "Camera 1");
    EXPECT_EQ(controller->getCameraName(id, 1), "Camera 2");
    EXPECT_EQ(controller->getCameraName(id, 3), QString()) << "the device names two channels";
    EXPECT_EQ(controller->loginOf(id, 4), 0u) << "the other family refused";
    EXPECT_EQ(controller->cameraOf(id, 4), nullptr);
    EXPECT_EQ(controller->getDeviceName(id, 5), "127.0.0.3") << "no name: the address";
    EXPECT_EQ(controller->getCameraName(99, 0), QString());

    // A PID device without a name gets no device name (and no login here).
    const int second = mapWindow(pid);
    logins(second);
    ASSERT_NE(controller->loginOf(second, 0), 0u);
    EXPECT_EQ(controller->getDeviceName(second, 0), QString());

    // Closing logs out once per login and keeps the names.
    EXPECT_EQ(TestDevices::liveBackends(), 3);
    controller->closeConnections(id);
    EXPECT_EQ(TestDevices::liveBackends(), 1);
    EXPECT_EQ(controller->cameraOf(id, 0), nullptr);
    EXPECT_EQ(controller->loginOf(id, 0), 0u);
    EXPECT_EQ(controller->getCameraName(id, 1), "Camera 2");
    controller->closeConnections(id);
    controller->closeConnections(4242);
}

// Logins that no tile holds are logged out: an unreadable channel list, a second
// doLogins, a window deleted (or its map closed) before the result came.
TEST_F(MapWindows, NoLoginIsLeftOpen) {
    TestDevices::scriptLogin("127.0.0.2", 7, VSDK_Result{});
    const DeviceTree::Device recorder = device("127.0.0.2", 4, 7, "Yard");
    const int id = mapWindow(viewOf(recorder, {0, 1}));

    // The login itself succeeds and only the channel list that follows is refused. The session is
    // therefore already open when the failure is noticed, and it has to be closed although no tile
    // ever received it.
    SlotScript refuse;
    refuse.ok = false;
    refuse.result.code = 18;
    TestDevices::scriptSessions("getChannelsInfo", refuse);
    QSignalSpy connected(controller, &VideoWindowsController::connected);
    logins(id);
    // Handling the queued results can put a logout on the pool, so the pool is waited for once
    // more before the sessions are counted.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(connected.size(), 0);
    EXPECT_EQ(controller->loginOf(id, 0), 0u);
    EXPECT_EQ(controller->cameraOf(id, 0), nullptr);
    EXPECT_EQ(TestDevices::liveBackends(), 0) << "the login is logged out";

    TestDevices::scriptSessions("getChannelsInfo", SlotScript{});
    logins(id);
    const VSDK_LoginId first = controller->loginOf(id, 0);
    ASSERT_NE(first, 0u);
    // Holding the shared pointer keeps the first camera alive after the controller has replaced
    // it, so the test can still ask whether it was stopped.
    std::shared_ptr<FFmpegCamera> firstCamera = controller->cameraOf(id, 0);
    controller->playPreview(id, 0, QVariant(), 1);
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_TRUE(firstCamera->isRunning());
    logins(id);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_NE(controller->loginOf(id, 0), first);
    EXPECT_NE(controller->cameraOf(id, 0), firstCamera);
    EXPECT_FALSE(firstCamera->isRunning()) << "the replaced camera was stopped first";
    EXPECT_EQ(TestDevices::backendOf(first), nullptr) << "the replaced login is logged out";
    EXPECT_EQ(TestDevices::liveBackends(), 1);
    firstCamera.reset();

    // Results for a deleted window and for a closed map.
    controller->doLogins(id);
    controller->closeConnections(id);
    // The first wait ends the login, processEvents delivers a result that no tile wants any more,
    // and the second wait covers the logout that this causes. The count of 0 also covers the
    // earlier login, which closeConnections ended.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(TestDevices::liveBackends(), 0);
    EXPECT_EQ(controller->cameraOf(id, 0), nullptr);

    controller->doLogins(id);
    controller->deleteWindowItem(id);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(controller->getWindowItem(id), nullptr);
    EXPECT_EQ(controller->getWindowCount(), 0);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

TEST_F(MapWindows, PreviewsAndAlarms) {
    TestDevices::scriptLogin("127.0.0.2", 7, VSDK_Result{});
    const DeviceTree::Device recorder = device("127.0.0.2", 4, 7, "Yard");
    // Tile index and channel differ on purpose: tile 0 shows channel 3, tile 1 channel 0 and tile
    // 2 channel 2. Previews are asked for by tile, while the device is asked by channel.
    const int id = mapWindow(viewOf(recorder, {3, 0, 2}));
    logins(id);
    const VSDK_LoginId login = controller->loginOf(id, 0);
    ScriptedBackend *backend = TestDevices::backendOf(login);
    ASSERT_NE(backend, nullptr);

    // A painted view with videoType 0 binds nothing but the preview still plays.
    VideoStreamView painted;
    controller->playPreview(id, 2, QVariant::fromValue<QObject *>(&painted), 0);
    controller->playPreview(id, 0, QVariant::fromValue<QObject *>(&painted), 1);
    QThreadPool::globalInstance()->waitForDone();
    auto plays = backend->livePlays();
    ASSERT_EQ(plays.size(), 2u);
    std::set<int> channels;
    for (const auto &p : plays) {
        channels.insert(p.channel);
        EXPECT_EQ(p.stream, 1) << "sub-stream";
    }
    // Tiles 2 and 0 were started, which are channels 2 and 3. A set is compared because the two
    // plays run on the pool and may reach the device in either order.
    EXPECT_EQ(channels, (std::set<int>{2, 3}));
    EXPECT_TRUE(controller->cameraOf(id, 2)->isRunning());

    // Alarms reach the tile of their camera once; others nobody.
    QSignalSpy alarms(controller, &VideoWindowsController::alarm);
    // Only the first alarm matches both the login and a channel shown in the view. Channel 7 has
    // no tile, and the third login id is unknown. Delivery reports true for all three, so the
    // return value does not tell whether a tile was found.
    EXPECT_TRUE(vsdk::deliverAlarm(login, 2, 3, "{\"data\":{},\"source\":\"CAM_HUMAN_EVENT\"}"));
    EXPECT_TRUE(vsdk::deliverAlarm(login, 7, 3, "{}"));
    EXPECT_TRUE(vsdk::deliverAlarm(login + 1000, 2, 3, "{}"));
    ASSERT_TRUE(spinUntil(
        [&] {
            QCoreApplication::processEvents();
            return alarms.size() >= 1;
        },
        5000));
    // Another round of events gives the two unmatched alarms a chance to show up. Without it the
    // count of 1 could be read before a wrong second signal arrived.
    QCoreApplication::processEvents();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms[0][0].toInt(), id);
    EXPECT_EQ(alarms[0][1].toInt(), 2);
    EXPECT_EQ(alarms[0][2].toInt(), 3);
    EXPECT_EQ(alarms[0][3].toString(), "{\"data\":{},\"source\":\"CAM_HUMAN_EVENT\"}");

    // Stopped, it can start again; a start asked for and then stopped does not run.
    controller->stopPreview(id, 2);
    EXPECT_FALSE(controller->cameraOf(id, 2)->isRunning());
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 1);
    controller->playPreview(id, 2, QVariant(), 1);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(controller->cameraOf(id, 2)->isRunning());
    // The list records every play made and does not shrink on a stop: the two first previews and
    // this restart make three.
    EXPECT_EQ(backend->livePlays().size(), 3u);

    // The view lost the tile meanwhile: nothing starts for it.
    controller->stopPreview(id, 2);
    controller->setViewItem(id, viewOf(recorder, {3}));
    controller->playPreview(id, 2, QVariant(), 1);
    controller->playPreview(id, 7, QVariant(), 1);
    QThreadPool::globalInstance()->waitForDone();
    // Tile 2 is gone from the view and tile 7 never existed, so the count stays at 3. The camera
    // of tile 2 is still held by the controller, which is why it can be asked below.
    EXPECT_EQ(backend->livePlays().size(), 3u);
    EXPECT_FALSE(controller->cameraOf(id, 2)->isRunning());
    // A start asked for and stopped at once never outlives the stop.
    controller->stopPreview(id, 0);
    // The play may or may not reach the device before the stop, so the number of plays is not
    // checked. What must hold either way is that the camera is not running once the pool is empty.
    controller->playPreview(id, 0, QVariant(), 1);
    controller->stopPreview(id, 0);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(controller->cameraOf(id, 0)->isRunning());

    controller->closeConnections(id);
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

// A device that takes long to answer a play: stopping the preview, closing the map or
// stopping and starting again on the GUI thread returns at once; the play that comes back
// after the stop is stopped, no picture reaches the view after the stop, nor a frame the
// decoder (the device sends without pause from the stop until the late play's own stop,
// which takes a while, so a frame let in would leave the decoder started), and the login
// is logged out only once the play is back.
TEST_F(MapWindows, StopWhileAPlayIsInFlightDoesNotWaitForIt) {
    enum class Action { Stop, Close, StopAndStartAgain };
    const struct {
        const char *name;
        Action action;
    } cases[] = {
        {"stopPreview", Action::Stop},
        {"closeConnections", Action::Close},
        {"stopPreview then playPreview", Action::StopAndStartAgain},
    };
    constexpr int playMs = 1500;
    TestDevices::scriptLogin("127.0.0.2", 7, VSDK_Result{});
    const DeviceTree::Device recorder = device("127.0.0.2", 4, 7, "Yard");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int id = mapWindow(viewOf(recorder, {1}));
        logins(id);
        const VSDK_LoginId login = controller->loginOf(id, 0);
        ScriptedBackend *backend = TestDevices::backendOf(login);
        ASSERT_NE(backend, nullptr);
        // The test keeps its own reference, because closing the map drops the controller's and the
        // camera's state is still examined afterwards.
        const std::shared_ptr<FFmpegCamera> camera = controller->cameraOf(id, 0);
        ASSERT_NE(camera, nullptr);
        SlotScript slow;
        slow.delayMs = playMs;
        backend->script("doLiveVideoPlay", slow);
        // The view is local to one round, so the preview must have let go of it before the round
        // ends; closeConnections at the bottom makes sure of that.
        VideoStreamView view;
        controller->playPreview(id, 0, QVariant::fromValue<QObject *>(&view), 1);
        // Stopping before the play has reached the device would test a different case. From here
        // on the call is inside its delay of 1500 ms, so the stop below falls into it.
        ASSERT_TRUE(spinUntil([&] { return backend->callCount("doLiveVideoPlay") == 1; }, 5000))
            << "the play reached the device";
        EXPECT_EQ(camera->videoDecoder().videoOutput(), &view);

        SlotScript slowStop;
        slowStop.delayMs = 300;
        backend->script("doLiveVideoStop", slowStop);

        QElapsedTimer gui;
        gui.start();
        if (c.action == Action::Close)
            controller->closeConnections(id);
        else
            controller->stopPreview(id, 0);
        // The limit is 500 ms against a play of 1500 ms. That leaves room for a slow machine, yet
        // a stop that waited for the play would clearly exceed it.
        EXPECT_LT(gui.elapsed(), playMs / 3) << "the GUI thread waited for the play";
        EXPECT_EQ(camera->videoDecoder().videoOutput(), nullptr) << "the view is free at once";
        if (c.action == Action::Close) {
            EXPECT_NE(TestDevices::backendOf(login), nullptr) << "no logout under a play in flight";
        }
        int decoderStarted = 0;
        if (c.action == Action::StopAndStartAgain) {
            // The second play is scripted without delay and is asked for while the first is still
            // held up by its own. It must not be cancelled by the first one's late stop.
            backend->script("doLiveVideoPlay", SlotScript{});
            controller->playPreview(id, 0, QVariant::fromValue<QObject *>(&view), 1);
        } else {
            // Key frames until the late play's stop has begun (the slow stop keeps the
            // backend until then), then the decoder watched while that stop runs.
            QElapsedTimer sending;
            sending.start();
            // The loop normally ends when the late play is stopped. The limit of 6000 ms only
            // keeps the test from hanging if that stop does not come.
            while (backend->callCount("doLiveVideoStop") == 0 && sending.elapsed() < playMs * 4) {
                backend->deliverLiveFrames(1);
                decoderStarted += camera->videoDecoder().isInitialised() ? 1 : 0;
            }
            // The timer starts on the first pass, so the body runs at least once. It watches for
            // 150 ms, half of the 300 ms the scripted stop takes, and asks only the decoder, since
            // after a close the backend may go away once that stop is done.
            for (QElapsedTimer watch; !watch.isValid() || watch.elapsed() < slowStop.delayMs / 2;) {
                if (!watch.isValid())
                    watch.start();
                decoderStarted += camera->videoDecoder().isInitialised() ? 1 : 0;
                QThread::msleep(1);
            }
        }
        EXPECT_EQ(decoderStarted, 0) << "frames of the stopped preview reached the decoder";
        QThreadPool::globalInstance()->waitForDone();

        switch (c.action) {
        case Action::Stop:
            EXPECT_FALSE(camera->isRunning());
            // stopPreview had no running play to end at that moment, so the single stop counted
            // here is the one sent when the late play came back.
            EXPECT_EQ(backend->callCount("doLiveVideoStop"), 1) << "the late play was stopped";
            EXPECT_EQ(camera->videoDecoder().videoOutput(), nullptr);
            break;
        case Action::Close:
            EXPECT_FALSE(camera->isRunning());
            // The logout has destroyed the scripted session, so the backend pointer must not be
            // used in this case. The session is looked up by its login id instead.
            EXPECT_EQ(TestDevices::backendOf(login), nullptr) << "logged out once the play was back";
            EXPECT_EQ(controller->cameraOf(id, 0), nullptr);
            break;
        case Action::StopAndStartAgain:
            EXPECT_TRUE(camera->isRunning()) << "the second start runs after the first play's stop";
            // Both plays reached the device and one stop was sent, which belongs to the first. A
            // second stop would mean that the restarted preview was ended as well.
            EXPECT_EQ(backend->livePlays().size(), 2u);
            EXPECT_EQ(backend->callCount("doLiveVideoStop"), 1);
            EXPECT_EQ(camera->videoDecoder().videoOutput(), &view);
            break;
        }
        controller->closeConnections(id);
        EXPECT_FALSE(camera->isRunning());
        EXPECT_EQ(TestDevices::liveBackends(), 0);
        // Each round creates a window of its own, and deleting it keeps the rounds apart and the
        // table of four from filling up.
        controller->deleteWindowItem(id);
    }
}

} // namespace
