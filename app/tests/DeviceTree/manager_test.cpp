// The tree manager: paths, root switching, connections handed to the device
// controller, the configuration's tree array, and the device export file.
#include "Config/Config.h"
#include "Config/PassThroughHooks.h"
#include "DeviceTree/DeviceTree_ImportExportDevicesController.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "devicetree_test_support.h"
#include "test_app.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace DeviceTree;

namespace {

// Exercises the tree manager on a sample of three top rows: a folder holding a recorder, a device
// and a view. The fixture loads it from JSON before each test and gives the manager callbacks that
// count every handover in seen, so a test asks for a connection and then reads what arrived and
// for which window. Export tests write to a temporary directory and decode the file again to look
// inside. Cloud items go through their own tree and model but end in the same counters. The last
// test carries the tree through a whole configuration file.
QJsonArray sampleTree() {
    QFile file(appTestDir() + QStringLiteral("/DeviceTree/devicetree_sample.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Counts per kind of call, plus the window and name of the latest one. The window starts at -1 so
// that a handover to window 0 can be told from none at all.
struct Connections {
    int devices = 0, views = 0, cloudDevices = 0, cloudViews = 0, disconnects = 0, refusals = 0;
    int lastWindow = -1;
    QString lastName;
};

class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() {
        testApp();
        // The callbacks are matched by position: device, view, cloud device, cloud view,
        // disconnect, refusal. The last two both take an int, so swapping them would still
        // compile.
        manager.setController({
            [this](const Device &d, int w) { ++seen.devices, seen.lastWindow = w, seen.lastName = d.name(); },
            [this](const View &v, int w) { ++seen.views, seen.lastWindow = w, seen.lastName = v.name(); },
            [this](const CloudDevice &d) {
                // This callback gets no window, so the 0 is written here and does not come from
                // the manager.
                ++seen.cloudDevices, seen.lastWindow = 0, seen.lastName = d.name();
            },
            [this](const CloudView &v, int w) {
                ++seen.cloudViews, seen.lastWindow = w, seen.lastName = v.name();
            },
            [this](int) { ++seen.disconnects; },
            [this](int w) { ++seen.refusals, seen.lastWindow = w; },
        });
        manager.model().setSaveConfig([this] { ++saves; });
        // Mode 0 replaces the tree; mode 1 adds to it.
        EXPECT_TRUE(manager.loadFromJson(sampleTree(), 0));
    }
    // Looks the row up afresh at each call, so at(1) names another item once a row above it, or
    // the row itself, is removed.
    QModelIndex at(int row, const QModelIndex &parent = {}) { return manager.model().index(row, 0, parent); }
    QJsonArray tree() {
        QJsonArray out;
        manager.saveToJson(out);
        return out;
    }
    // Undoes the export's two layers, base64 outside and scrambling inside. A file that cannot be
    // opened gives empty bytes, which parse to an empty array and fail the size checks.
    static QByteArray decodedFile(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return Config::descramble(QByteArray::fromBase64(file.readAll()));
    }

    Config config;
    // Declared after config because it holds its address, and so destroyed first.
    Manager manager{&config};
    Connections seen;
    int saves = 0;
    QTemporaryDir dir;
};

TEST(ManagerPaths, NormalizePath) {
    testApp();
    Manager manager(nullptr);
    // Runs of slashes collapse to one, a leading slash is added, a trailing one is dropped and
    // letter case is kept. The empty path becomes the root.
    const std::pair<const char *, const char *> cases[] = {
        {"", "/"}, {"/", "/"}, {"//a///b/", "/a/b"}, {"a/b", "/a/b"}, {"a//", "/a"}, {"/A/b", "/A/b"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(manager.normalizePath(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(ManagerTest, RootTypeIsAnnouncedOnEveryCall) {
    EXPECT_EQ(manager.currentRootType(), ItemType::Root);
    QSignalSpy changed(&manager, &Manager::currentRootTypeChanged);
    QSignalSpy roots(&manager, &Manager::rootChanged);
    // Setting the type that is already current still emits the signal, hence two signals for two
    // calls.
    manager.setRootType(ItemType::Root);
    manager.setRootType(ItemType::Root);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(manager.initConfigRoot());
    EXPECT_EQ(roots.count(), 1);
    // No cloud accounts behind it: refused, nothing changes.
    EXPECT_FALSE(manager.initCloudRoot(3));
    EXPECT_EQ(manager.currentRootType(), ItemType::Root);
}

TEST_F(ManagerTest, LoadResetsThePickerAndKeepsTheArray) {
    config.storeDevicePicker(2);
    // Created after the picker was stored, so the single change counted below is the load's own.
    QSignalSpy picker(&config, &Config::devicePickerChanged);
    const QJsonArray before = tree();
    ASSERT_EQ(before.size(), 3);
    EXPECT_TRUE(manager.loadFromJson(before, 0));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(picker.count(), 1);
    EXPECT_EQ(config.getDevicePicker(), -1);
    // Mode 1 keeps the three rows and appends the same three, giving 6.
    EXPECT_TRUE(manager.loadFromJson(before, 1));
    EXPECT_EQ(tree().size(), 6);
}

TEST_F(ManagerTest, ConnectDispatchesByItemType) {
    manager.model().connectItem(at(0), 2); // a folder
    // A folder reaches neither the device nor the view callback.
    EXPECT_EQ(seen.devices + seen.views, 0);
    manager.model().connectItem(at(0, at(0)), 2);
    EXPECT_EQ(seen.devices, 1);
    EXPECT_EQ(seen.lastWindow, 2);
    EXPECT_EQ(seen.lastName, QStringLiteral("Recorder hall"));
    manager.model().connectItem(at(2), 5);
    EXPECT_EQ(seen.views, 1);
    EXPECT_EQ(seen.lastWindow, 5);
}

// The tree of the model that asks decides, not the tree opened last: a local device
// connects while a cloud account's tree is current (and makes the local tree current,
// which the settings read); what cannot connect is refused out loud.
TEST_F(ManagerTest, ConnectWorksWhicheverTreeIsCurrentAndRefusesOutLoud) {
    manager.setRootType(ItemType::CloudRoot);
    // Created after the switch to the cloud tree, so the one signal counted is the switch back
    // that connecting a local device makes.
    QSignalSpy rootType(&manager, &Manager::currentRootTypeChanged);
    manager.model().connectItem(at(1), 1);
    EXPECT_EQ(seen.devices, 1);
    EXPECT_EQ(manager.currentRootType(), ItemType::Root);
    EXPECT_EQ(rootType.count(), 1);
    manager.setRootType(ItemType::CloudRoot);
    manager.model().connectItem(at(2), 4);
    EXPECT_EQ(seen.views, 1);
    EXPECT_EQ(seen.lastWindow, 4);
    EXPECT_EQ(seen.refusals, 0);

    // Nothing handed over: a folder, an index of no tree, a model of no tree.
    manager.model().connectItem(at(0), 2);
    EXPECT_EQ(seen.refusals, 1);
    EXPECT_EQ(seen.lastWindow, 2);
    // An invalid index stands for the root, which is nothing to connect.
    manager.connectItem(&manager.cloudModel(), QModelIndex(), 3); // the cloud root itself
    Root otherRoot;
    Model other(nullptr, &otherRoot);
    // This model belongs to neither of the manager's trees, so its item is refused. With the
    // folder and the cloud root that makes three refusals.
    manager.connectItem(&other, QModelIndex(), 5);
    EXPECT_EQ(seen.refusals, 3);
    EXPECT_EQ(seen.lastWindow, 5);
    // Still the two accepted requests from above: a refusal hands nothing over.
    EXPECT_EQ(seen.devices + seen.views + seen.cloudDevices + seen.cloudViews, 2);
}

TEST_F(ManagerTest, ConnectionResultReachesTheRememberedDeviceOnly) {
    const QModelIndex device = at(1);
    manager.model().connectItem(device, 1);
    // A copy, as a connection would return it: changing its login leaves the tree alone until
    // updateConnectedDevice() writes it back.
    Device result = manager.model().itemAsDevice(device);
    result.setLogin(QStringLiteral("operator"));
    QSignalSpy changed(&manager.model(), &QAbstractItemModel::dataChanged);
    manager.updateConnectedDevice(result);
    EXPECT_EQ(manager.model().itemAsDevice(device).login(), QStringLiteral("operator"));
    EXPECT_EQ(changed.count(), 1);

    // Disconnecting also forgets which device was connected, so the result that follows has no row
    // to land on.
    manager.disconnectItem(7);
    EXPECT_EQ(seen.disconnects, 1);
    result.setLogin(QStringLiteral("later"));
    manager.updateConnectedDevice(result);
    EXPECT_EQ(manager.model().itemAsDevice(device).login(), QStringLiteral("operator"));

    // A removed device invalidates what was remembered.
    manager.model().connectItem(at(1), 1);
    // The rows below move up, so a remembered row number would now point at another item. That is
    // why every top row is checked and not just this one.
    manager.model().removeItem(at(1));
    manager.updateConnectedDevice(result);
    for (int row = 0; row < manager.model().rowCount(); ++row)
        EXPECT_NE(manager.model().itemAsDevice(at(row)).login(), QStringLiteral("later"));
}

TEST_F(ManagerTest, ExportHoldsCheckedFoldersAndDevicesOnly) {
    // Checking the recorder alone leaves its folder partially checked; the folder is still
    // exported, as the parent of the checked child.
    manager.model().setChecked(at(0, at(0)), true); // the hall recorder: its folder is partial
    manager.model().setChecked(at(1), true);
    manager.model().setChecked(at(2), true); // a view is never exported
    const QString path = dir.filePath(QStringLiteral("devices.dat"));
    ASSERT_TRUE(manager.saveSelectedDevices(path));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Owner read and write, nothing for others; the file carries device passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The whole export is a single line of text.
    EXPECT_FALSE(raw.readAll().contains('\n'));

    const QJsonArray items = QJsonDocument::fromJson(decodedFile(path)).array();
    ASSERT_EQ(items.size(), 2);
    // Each entry is an object with one key that names its kind, "Folder" or "Device", and the
    // item's values beneath it.
    const QJsonObject folder = items[0].toObject()[QStringLiteral("Folder")].toObject();
    EXPECT_EQ(folder[QStringLiteral("name")].toString(), QStringLiteral("Head office"));
    const QJsonArray children = folder[QStringLiteral("children")].toArray();
    // Only the checked child goes along with a partially checked folder.
    ASSERT_EQ(children.size(), 1);
    const QJsonObject hall = children[0].toObject()[QStringLiteral("Device")].toObject();
    EXPECT_EQ(hall[QStringLiteral("password")].toString(), QStringLiteral("Hall-2024"));
    EXPECT_FALSE(hall.contains(QStringLiteral("children")));
    EXPECT_TRUE(items[1].toObject().contains(QStringLiteral("Device")));
}

TEST_F(ManagerTest, ExportOfNothingWritesNoFile) {
    manager.model().setAllChecked(false);
    const QString path = dir.filePath(QStringLiteral("none.dat"));
    EXPECT_FALSE(manager.saveSelectedDevices(path));
    EXPECT_FALSE(QFile::exists(path));
    manager.model().setChecked(at(1), true);
    // Something is checked now, so this failure comes from the missing directory, which the export
    // does not create.
    EXPECT_FALSE(manager.saveSelectedDevices(dir.filePath(QStringLiteral("missing/dir/x.dat"))));
}

TEST_F(ManagerTest, ExistingExportFileBecomesOwnerOnly) {
    const QString path = dir.filePath(QStringLiteral("old.dat"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // If old bytes stayed behind a shorter export, they would spoil the decoding at the end of
    // this test.
    old.write("old content that is longer than the export might be ........");
    old.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);
    manager.model().setChecked(at(1), true);
    ASSERT_TRUE(manager.saveSelectedDevices(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // A mode given at creation does not apply to a file that already exists, so the 0644 set above
    // has to be narrowed explicitly.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QJsonDocument::fromJson(decodedFile(path)).array().size(), 1);
}

TEST_F(ManagerTest, ImportRoundTripsReplacingOrAdding) {
    manager.model().setChecked(at(0), true);
    manager.model().setChecked(at(1), true);
    const QString path = dir.filePath(QStringLiteral("devices.dat"));
    ASSERT_TRUE(manager.saveSelectedDevices(path));

    QAbstractItemModelTester tester(&manager.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy roots(&manager, &Manager::rootChanged);
    const int before = manager.model().rowCount();
    // False adds: the file holds the folder and the device, so 3 rows become 5. True, below,
    // replaces them all and leaves 2.
    ASSERT_TRUE(manager.loadDeviceFromFile(path, false));
    EXPECT_EQ(manager.model().rowCount(), before + 2);
    ASSERT_TRUE(manager.loadDeviceFromFile(path, true));
    EXPECT_EQ(manager.model().rowCount(), 2);
    // One signal for each import, whether it adds or replaces.
    EXPECT_EQ(roots.count(), 2);
    // Channels are not in the file: none until the device is refreshed.
    EXPECT_EQ(manager.model().rowCount(at(0, at(0))), 0);
}

TEST_F(ManagerTest, BadImportFileLeavesTheTreeAsItWas) {
    const QJsonArray before = tree();
    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    EXPECT_FALSE(manager.loadDeviceFromFile(missing, true));
    const QString bad = dir.filePath(QStringLiteral("bad.dat"));
    // In turn: text that is no export, an object where a list is expected, a list cut short, and
    // an empty file.
    for (const QByteArray &content : {QByteArray("not base64 !!"), Config::scramble("{\"Device\": {}}"),
                                      Config::scramble("[1, 2"), QByteArray()}) {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Not even a reset may be seen, so the file has to be read and checked in full before the
        // model is touched. Replacing is asked for because it would otherwise empty the tree.
        QSignalSpy reset(&manager.model(), &QAbstractItemModel::modelReset);
        EXPECT_FALSE(manager.loadDeviceFromFile(bad, true)) << content.constData();
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(ManagerTest, ControllerReportsAndRemembersTheFile) {
    ImportExportDevicesController controller(&manager, nullptr);
    QSignalSpy status(&controller, &ImportExportDevicesController::status);
    manager.model().setAllChecked(false);
    const QString path = dir.filePath(QStringLiteral("x.dat"));
    controller.exportDevices(path);
    ASSERT_EQ(status.count(), 1);
    // Taking the signal out empties the spy, so each later takeFirst() reads the report of the
    // call just before it.
    EXPECT_FALSE(status.takeFirst().at(0).toBool());
    // The path is remembered even though this export failed.
    EXPECT_EQ(controller.lastFile(), path);
    manager.model().setChecked(at(1), true);
    controller.exportDevices(path);
    EXPECT_TRUE(status.takeFirst().at(0).toBool());
    controller.importDevice(path, true);
    EXPECT_TRUE(status.takeFirst().at(0).toBool());
    // The file held the one checked device, and replacing leaves only that.
    EXPECT_EQ(manager.model().rowCount(), 1);
}

TEST_F(ManagerTest, CloudTreeIsCopiedAndConnectsWindowZero) {
    CloudRoot source;
    auto *group = new CloudFolder();
    group->setName(QStringLiteral("Group"));
    auto *camera = new CloudDevice();
    camera->setName(QStringLiteral("Cloud cam"));
    group->appendChild(camera);
    source.appendChild(group);
    auto *preset = new CloudView();
    preset->setName(QStringLiteral("Preset"));
    source.appendChild(preset);
    source.appendChild(new DeviceChannel()); // not a cloud item: copying stops here
    // Follows the foreign item and so is not copied: the cloud root ends with two children, the
    // group and the preset.
    auto *late = new CloudView();
    source.appendChild(late);

    QSignalSpy roots(&manager, &Manager::rootChanged);
    ASSERT_TRUE(manager.load(source));
    // Clearing the source before the checks shows that the manager holds its own copies, nested
    // children included.
    source.clear();
    EXPECT_EQ(manager.currentRootType(), ItemType::CloudRoot);
    ASSERT_EQ(manager.cloudRoot().childCount(), 2);
    EXPECT_EQ(manager.cloudRoot().child(0)->childCount(), 1);
    EXPECT_EQ(roots.count(), 1);

    CloudModel &cloud = manager.cloudModel();
    cloud.connectItem(cloud.index(1, 0), 3);
    EXPECT_EQ(seen.cloudViews, 1);
    // Window 3 was asked for, but the manager passes 0 for a cloud view.
    EXPECT_EQ(seen.lastWindow, 0);
    const QModelIndex cam = cloud.index(0, 0, cloud.index(0, 0));
    cloud.connectItem(cam, 2);
    EXPECT_EQ(seen.cloudDevices, 1);
    CloudDevice result = cloud.itemAsDevice(cam);
    result.setName(QStringLiteral("Renamed"));
    // The cloud type of the result selects the cloud tree, where the camera connected last is
    // updated.
    manager.updateConnectedDevice(result);
    EXPECT_EQ(cloud.itemAsDevice(cam).name(), QStringLiteral("Renamed"));
    // A local result does not land in the cloud tree.
    manager.updateConnectedDevice(Device());
    EXPECT_EQ(cloud.itemAsDevice(cam).name(), QStringLiteral("Renamed"));
    EXPECT_EQ(manager.sourceIndex(manager.cloudTreeModel().index(0, 0)), cloud.index(0, 0));
}

// The configuration file carries the manager's tree, and a reload brings it back.
TEST(ManagerConfig, ConfigurationFileRoundTripsTheTree) {
    testApp();
    QTemporaryDir dir;
    Config config;
    Manager manager(&config);
    // Passes everything through except the device tree, which is the manager under test, so saving
    // and loading the configuration reach its tree.
    struct Host : PassThroughConfigHost {
        Host(Config &c, Manager &m) : PassThroughConfigHost(c), manager(m) {}
        DeviceTreeHooks &deviceTree() override { return manager; }
        Manager &manager;
    } host(config, manager);
    config.setHost(&host);
    ASSERT_TRUE(manager.loadFromJson(sampleTree(), 0));
    manager.model().insertFolder(QStringLiteral("/Added"));
    const QString path = dir.filePath(QStringLiteral("config.dat"));
    ASSERT_TRUE(config.saveToFile(path));
    manager.loadFromJson({}, 0);
    // The tree is empty here, so the four rows found after loading, three from the sample and the
    // added folder, can only come from the file.
    EXPECT_EQ(manager.model().rowCount(), 0);
    ASSERT_TRUE(config.loadFromFile(path));
    EXPECT_EQ(manager.model().rowCount(), 4);
    EXPECT_TRUE(manager.model().indexByPath(QStringLiteral("/Added")).isValid());
    // The host is destroyed before config, which would otherwise be left pointing at it.
    config.setHost(nullptr);
}

} // namespace
