#include "DeviceTree/DeviceTree_Models.h"
#include "devicetree_test_support.h"
#include "wait_until.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QPersistentModelIndex>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace DeviceTree;

namespace {

QStringList g_modelMessages;
void collectModelMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
    g_modelMessages << message;
}

Folder *folder(const QString &name) {
    auto *f = new Folder;
    f->setName(name);
    return f;
}

Device *device(const QString &name, DeviceType::Enum kind = DeviceType::DVR) {
    auto *d = new Device;
    d->setName(name);
    d->setDeviceType(kind);
    d->setConnectionType(ConnectionType::IP);
    d->setAddress("10.0.0." + QString::number(qHash(name) % 200 + 1));
    d->setPassword("secret-" + name);
    return d;
}

// A fake device behind the SDK table: what it answers and what it was asked. The calls
// come from the pool's threads; the test reads the counts once the refresh is over.
struct FakeSdk {
    std::atomic<int> logins{0};
    std::atomic<int> logouts{0};
    // Closed: the login waits (bounded) until it opens, as a device that is slow to answer.
    DeviceGate gate;
    int loginCode = 0;
    bool infoOk = true;
    bool channelsOk = true;
    DeviceInfo info;
    std::vector<VSDK_ChannelInfo> channels;
    VSDK_LoginInfo lastLogin;

    DeviceSdk table() {
        DeviceSdk sdk;
        sdk.login = [this](VSDK_LoginInfo *li, VSDK_Result *r) {
            gate.pass();
            ++logins;
            lastLogin = *li;
            li->loginId = 77;
            li->sdkType = 7;
            r->code = loginCode;
            return loginCode == 0;
        };
        sdk.logout = [this](VSDK_LoginId id, VSDK_Result *) {
            EXPECT_EQ(id, 77u);
            ++logouts;
            return true;
        };
        sdk.getDeviceInfo = [this](VSDK_LoginId, DeviceInfo *out, VSDK_Result *r) {
            *out = info;
            r->code = infoOk ? 0 : 10;
            return infoOk;
        };
        sdk.getChannelsInfo = [this](VSDK_LoginId, std::vector<VSDK_ChannelInfo> *out, VSDK_Result *r) {
            *out = channels;
            r->code = channelsOk ? 0 : 11;
            return channelsOk;
        };
        return sdk;
    }
    void closeGate() { gate.close(); }
    void openGate() { gate.open(); }
    // Waits (bounded) until a login has begun, wherever it runs.
    bool loginBegun() { return gate.reached(); }
    std::thread::id lastLoginThread() { return gate.lastThread(); }
};

class DeviceTreeModel : public ::testing::Test, private WithCoreApplication {
protected:
    DeviceTreeModel() : model(nullptr, &root) {
        model.setSaveConfig([this] { ++saves; });
        model.setScriptEngine(&engine);
    }
    void SetUp() override {
        g_modelMessages.clear();
        previous = qInstallMessageHandler(collectModelMessage);
        // Any broken model contract aborts the test.
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override {
        tester.reset();
        qInstallMessageHandler(previous);
        root.clear();
    }
    // Office/{Hall, Store/{Door}}, Lobby view, Spare device.
    void buildSample() {
        model.beginReset(false);
        Folder *office = folder("Office");
        office->appendChild(device("Hall"));
        Folder *store = folder("Store");
        store->appendChild(device("Door", DeviceType::IPC));
        office->appendChild(store);
        root.appendChild(office);
        auto *view = new View;
        view->setName("Lobby");
        auto *tile = new ViewChannel;
        tile->setName("T");
        view->appendChild(tile);
        root.appendChild(view);
        root.appendChild(device("Spare"));
        model.endReset();
    }
    QModelIndex at(const QString &path) const { return model.indexByPath(path); }
    // A refresh asked and its answer taken in, as the GUI thread's loop would.
    void refresh(const QModelIndex &index) {
        model.updateDeviceChannels(index);
        settle();
    }
    // The sample tree, its devices answered by fake as recorders of `channels` channels.
    void useRecorder(FakeSdk &fake, int channels) {
        buildSample();
        model.setDeviceSdk(fake.table());
        fake.info.kind = 1;
        fake.info.channelCount = channels;
    }
    // The sample's recorder Hall, its channels Gate, Yard and Dock read from the device.
    QModelIndex hallWithThreeChannels(FakeSdk &fake) {
        useRecorder(fake, 3);
        fake.channels = {{"Gate"}, {"Yard"}, {"Dock"}};
        const QModelIndex hall = at("/Office/Hall");
        refresh(hall);
        return hall;
    }
    void settle() {
        model.waitForRefreshes();
        QCoreApplication::sendPostedEvents(&model);
    }
    // A device that takes its time: the ask, made twice, returns at once, asks once, off
    // this thread, and the device loads meanwhile. The gate stays closed.
    template <class Ask> void askWhileTheDeviceWaits(FakeSdk &fake, const QModelIndex &device, Ask ask) {
        fake.closeGate();
        QElapsedTimer asked;
        asked.start();
        ask();
        ask(); // while it loads: no second ask
        EXPECT_LT(asked.elapsed(), 1000) << "the call waited for the device";
        EXPECT_TRUE(model.isLoadingChannels(device));
        ASSERT_TRUE(fake.loginBegun());
        EXPECT_NE(fake.lastLoginThread(), std::this_thread::get_id());
    }
    CheckBoxState::Enum state(const QString &path) const { return model.itemFromIndex(at(path))->checked(); }

    Root root;
    Model model;
    QJSEngine engine;
    int saves = 0;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(DeviceTreeModel, ShapeAndData) {
    buildSample();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 1);
    const QModelIndex office = at("/Office");
    EXPECT_EQ(model.rowCount(office), 2);
    EXPECT_EQ(model.parent(office), QModelIndex());
    EXPECT_EQ(model.parent(at("/Office/Store")), office);
    EXPECT_EQ(model.data(office, Qt::DisplayRole), QVariant(QString()));
    EXPECT_FALSE(model.data(office, Qt::UserRole).isValid());
    EXPECT_EQ(model.roleNames().value(Qt::DisplayRole), "display");
    EXPECT_FALSE(model.index(5, 0).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
}

TEST_F(DeviceTreeModel, GettersTestTheClass) {
    buildSample();
    EXPECT_FALSE(model.itemAsDevice(at("/Office")).isValid());
    EXPECT_TRUE(model.itemAsFolder(at("/Office")).isValid());
    EXPECT_EQ(model.itemAsDevice(at("/Office/Hall")).password(), "secret-Hall");
    const QModelIndex tile = at("/Lobby/T");
    EXPECT_FALSE(model.itemAsDeviceChannel(tile).isValid());
    EXPECT_TRUE(model.itemAsViewChannel(tile).isValid());
    EXPECT_EQ(model.item(QModelIndex()).type(), ItemType::Root);
    EXPECT_EQ(model.item(at("/Lobby")).type(), ItemType::View);
    EXPECT_EQ(model.itemAsFolder(at("/Office")).childCount(), 2); // a deep copy
}

TEST_F(DeviceTreeModel, IndexesOfOtherModelsAreRefused) {
    buildSample();
    Root otherRoot;
    otherRoot.appendChild(folder("X"));
    Model other(nullptr, &otherRoot);
    const QModelIndex foreign = other.index(0, 0);
    EXPECT_EQ(model.itemFromIndex(foreign), nullptr);
    model.removeItem(foreign);
    EXPECT_FALSE(
        model.appendDevice(*static_cast<Device *>(at("/Spare").internalPointer()), foreign).isValid());
    EXPECT_EQ(otherRoot.childCount(), 1);
    EXPECT_EQ(otherRoot.child(0)->childCount(), 0);
    otherRoot.clear();
}

TEST_F(DeviceTreeModel, HighlightIsUniqueAndSavesOncePerCall) {
    buildSample();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setHighlighted(at("/Office/Hall"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(changed.count(), 1);
    model.setHighlighted(at("/Office/Hall")); // already: nothing
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(changed.count(), 1);
    model.setHighlighted(at("/Spare"));
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(changed.count(), 3); // the old mark cleared, the new one set
    EXPECT_EQ(model.getHighlighted(), at("/Spare"));
    EXPECT_FALSE(model.itemFromIndex(at("/Office/Hall"))->highlighted());
    model.setHighlighted(QModelIndex());
    EXPECT_FALSE(model.getHighlighted().isValid());
    model.setAltHighlighted(at("/Office"));
    EXPECT_TRUE(model.itemFromIndex(at("/Office"))->altHighlighted());
    model.clearAltHighlighted();
    EXPECT_FALSE(model.itemFromIndex(at("/Office"))->altHighlighted());
}

TEST_F(DeviceTreeModel, CheckStatesFollowTheChildren) {
    buildSample();
    EXPECT_FALSE(model.isAnyChecked());
    model.setChecked(at("/Office/Hall"), true);
    EXPECT_EQ(state("/Office"), CheckBoxState::PARTIAL_SELECTED);
    EXPECT_EQ(saves, 1); // one write for the item and its ancestor
    model.setChecked(at("/Office/Store/Door"), true);
    EXPECT_EQ(state("/Office/Store"), CheckBoxState::SELECTED);
    EXPECT_EQ(state("/Office"), CheckBoxState::SELECTED);
    model.setChecked(at("/Office/Hall"), false);
    EXPECT_EQ(state("/Office"), CheckBoxState::PARTIAL_SELECTED);
    model.setChecked(at("/Office/Store/Door"), false);
    EXPECT_EQ(state("/Office"), CheckBoxState::UNSELECTED);

    // Without force only the folder and its ancestors change.
    model.setChecked(at("/Office/Store"), true, false);
    EXPECT_EQ(state("/Office/Store/Door"), CheckBoxState::UNSELECTED);
    EXPECT_EQ(state("/Office/Store"), CheckBoxState::SELECTED);
    // With force the state spreads through nested folders.
    model.setChecked(at("/Office"), true);
    EXPECT_EQ(state("/Office/Store/Door"), CheckBoxState::SELECTED);
    EXPECT_EQ(state("/Office/Hall"), CheckBoxState::SELECTED);
    EXPECT_TRUE(model.isAllChecked(at("/Office")));

    // A device's channels are not reached by the spread: its folder ends partial.
    model.itemFromIndex(at("/Office/Hall"))->appendChild(new DeviceChannel);
    model.setChecked(at("/Office"), true);
    EXPECT_EQ(state("/Office"), CheckBoxState::PARTIAL_SELECTED);

    const int before = saves;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setChecked(QModelIndex(), true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(saves, before);
}

TEST_F(DeviceTreeModel, EmptyTreeIsNeitherAllNorAnyChecked) {
    EXPECT_FALSE(model.isAllChecked());
    EXPECT_FALSE(model.isAnyChecked());
}

TEST_F(DeviceTreeModel, SetAllCheckedReachesEveryItemAndSavesOnce) {
    buildSample();
    model.itemFromIndex(at("/Office/Hall"))->appendChild(new DeviceChannel);
    model.setAllChecked(true, at("/Office"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(model.itemFromIndex(at("/Office/Hall"))->child(0)->checked(), CheckBoxState::SELECTED);
    EXPECT_EQ(state("/Office"), CheckBoxState::SELECTED);
    EXPECT_EQ(state("/Spare"), CheckBoxState::UNSELECTED);
    model.setAllChecked(true);
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(model.isAllChecked());
    EXPECT_EQ(state("/Lobby/T"), CheckBoxState::SELECTED);
    model.setAllChecked(false);
    EXPECT_FALSE(model.isAnyChecked());
}

TEST_F(DeviceTreeModel, EnabledAndExpanded) {
    buildSample();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setEnabled(at("/Spare"), true); // unchanged
    EXPECT_EQ(changed.count(), 0);
    model.setEnabled(at("/Spare"), false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(saves, 1);
    model.setExpanded(at("/Office"), true);
    model.setExpanded(at("/Spare"), true);
    EXPECT_TRUE(model.itemFromIndex(at("/Office"))->expanded());
    EXPECT_FALSE(model.itemFromIndex(at("/Spare"))->expanded());
    EXPECT_EQ(saves, 1);
}

TEST_F(DeviceTreeModel, PathsResolveBothWays) {
    buildSample();
    const QModelIndex door = at("/Office/Store/Door");
    ASSERT_TRUE(door.isValid());
    EXPECT_EQ(at("//Office///Store/Door/"), door);
    EXPECT_EQ(at("Office/Store/Door"), door);
    EXPECT_FALSE(at("/office").isValid());
    EXPECT_FALSE(at("/").isValid());
    const Item *item = model.itemFromIndex(door);
    EXPECT_EQ(model.indexByNumericPath(item->getNumericPath()), door);
    EXPECT_EQ(model.indexByPath(item->getPath()), door);
    EXPECT_FALSE(model.indexByNumericPath("/0/x").isValid());
    EXPECT_FALSE(model.indexByNumericPath("/0/-1").isValid());
    EXPECT_FALSE(model.indexByNumericPath("/9").isValid());
}

TEST_F(DeviceTreeModel, InsertFolderFindsOrCreates) {
    buildSample();
    const QModelIndex first = model.insertFolder("/Branch/North");
    EXPECT_EQ(saves, 1);
    const QModelIndex second = model.insertFolder("Branch//North/");
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(model.insertFolder("//").isValid());
    EXPECT_EQ(saves, 2);
    // A device of the same name does not count as the folder.
    model.insertFolder("/Spare");
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(DeviceTreeModel, AppendAndInsertDevices) {
    Device value;
    value.setName("New");
    // Empty tree: the invalid target is the root.
    const QModelIndex added = model.insertDevice(value, QModelIndex(), true, false);
    ASSERT_TRUE(added.isValid());
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(model.insertDevice(value, QModelIndex(), true, false).isValid());
    EXPECT_TRUE(g_modelMessages.contains("Invalid target index. QModelIndex(-1,-1,0x0,QObject(0x0))"))
        << g_modelMessages.join('|').toStdString();

    value.setName("Before");
    const QModelIndex before = model.insertDevice(value, added, false, true);
    EXPECT_EQ(before.row(), 0);
    EXPECT_EQ(model.index(1, 0), model.insertDevice(value, before, false, false));

    const QModelIndex f = model.insertFolder("F");
    const QModelIndex inside = model.insertDevice(value, f, true, false);
    EXPECT_EQ(inside.parent(), f);
    // Into a device means beside it.
    const QModelIndex beside = model.insertDevice(value, added, true, true);
    EXPECT_EQ(beside.parent(), QModelIndex());

    Device invalid;
    invalid.markInvalid();
    EXPECT_FALSE(model.appendDevice(invalid).isValid());
    EXPECT_FALSE(model.insertDevice(invalid, f, true, true).isValid());
    const int rows = model.rowCount(f);
    EXPECT_TRUE(model.appendDevice(value, f).isValid());
    EXPECT_EQ(model.rowCount(f), rows + 1);
}

TEST_F(DeviceTreeModel, AppendViewAndItems) {
    buildSample();
    View view;
    view.setName("Wall");
    view.setViewType(16);
    ViewChannel tile;
    tile.setChannelID(3);
    tile.setPosition(5);
    Device d;
    d.setName("Cam");
    tile.setDevice(d);
    const QModelIndex added = model.appendView(
        view, {QVariant::fromValue(tile), QVariant(42), QVariant::fromValue(tile)}, at("/Office"));
    ASSERT_TRUE(added.isValid());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(model.rowCount(added), 3);
    const ViewChannel first = model.itemAsViewChannel(model.index(0, 0, added));
    EXPECT_EQ(first.channelID(), 3);
    EXPECT_EQ(first.device().name(), "Cam");
    EXPECT_EQ(model.itemAsViewChannel(model.index(1, 0, added)).channelID(), 0); // not a tile: default
    EXPECT_EQ(model.itemAsView(added).viewType(), 16);

    Item placeholder;
    placeholder.setName("...");
    const QModelIndex row = model.appendItem(placeholder, at("/Spare"));
    EXPECT_EQ(model.item(row).name(), "...");
    EXPECT_EQ(model.item(row).type(), ItemType::Unknown);
    EXPECT_EQ(saves, 1); // placeholders are not saved
    model.clearChildren(at("/Spare"));
    EXPECT_EQ(model.rowCount(at("/Spare")), 0);
    EXPECT_EQ(saves, 1);
}

TEST_F(DeviceTreeModel, ReplacingValuesKeepsThePlace) {
    buildSample();
    const QModelIndex hall = at("/Office/Hall");
    model.itemFromIndex(hall)->appendChild(new DeviceChannel);
    Device value;
    value.setName("Hall 2");
    value.setAddress("10.9.9.9");
    model.setDevice(value, hall);
    const Item *item = model.itemFromIndex(hall);
    EXPECT_EQ(item->name(), "Hall 2");
    EXPECT_EQ(item->parent(), model.itemFromIndex(at("/Office")));
    EXPECT_EQ(item->row(), 0);
    EXPECT_EQ(item->childCount(), 1);
    EXPECT_EQ(saves, 1);
    model.setDevice(value, at("/Office"));
    EXPECT_TRUE(g_modelMessages.last().startsWith("Index does not point to device instance."));
    Folder f;
    f.setName("HQ");
    model.setFolder(f, at("/Office"));
    EXPECT_TRUE(at("/HQ").isValid());
    View v;
    v.setViewType(9);
    v.setName("Lobby 2");
    model.setView(v, at("/Lobby"));
    EXPECT_EQ(model.itemAsView(at("/Lobby 2")).viewType(), 9);
    EXPECT_EQ(saves, 3);
}

TEST_F(DeviceTreeModel, MovesKeepPersistentIndexes) {
    buildSample();
    model.insertFolder("/Archive");
    saves = 0;
    QPersistentModelIndex spare(at("/Spare"));
    QPersistentModelIndex hall(at("/Office/Hall"));
    QPersistentModelIndex lobby(at("/Lobby"));

    // Into a folder.
    QModelIndex moved = model.moveItem(spare, at("/Archive"), true, false);
    EXPECT_EQ(moved, at("/Archive/Spare"));
    EXPECT_EQ(QModelIndex(spare), moved);
    EXPECT_EQ(saves, 1);
    // Into the folder that already holds it: nothing.
    EXPECT_FALSE(model.moveItem(spare, at("/Archive"), true, false).isValid());
    // A folder onto something inside it: nothing.
    EXPECT_FALSE(model.moveItem(at("/Office"), hall, false, true).isValid());
    EXPECT_FALSE(model.moveItem(at("/Office"), at("/Office/Store"), true, true).isValid());
    EXPECT_EQ(saves, 1);

    // Onto a sibling below it, before it: it ends directly above that sibling.
    // Rows now: Office, Lobby, Archive.
    moved = model.moveItem(at("/Office"), at("/Archive"), false, true);
    EXPECT_EQ(moved.row(), 1);
    EXPECT_EQ(model.index(2, 0), at("/Archive"));
    EXPECT_EQ(lobby.row(), 0);
    EXPECT_EQ(model.itemFromIndex(hall)->name(), "Hall");
    // After the last row.
    moved = model.moveItem(lobby, at("/Archive"), false, false);
    EXPECT_EQ(moved.row(), 2);
    EXPECT_EQ(QModelIndex(lobby), moved);
    // Out of a folder to the root.
    moved = model.moveItem(hall, QModelIndex(), true, false);
    EXPECT_EQ(moved.parent(), QModelIndex());
    EXPECT_EQ(QModelIndex(hall), moved);
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.itemFromIndex(model.index(row, 0))->row(), row);

    EXPECT_FALSE(model.moveItem(QModelIndex(), hall, false, false).isValid());
    EXPECT_TRUE(g_modelMessages.contains(
        QStringLiteral("Invalid source index. QModelIndex(-1,-1,0x0,QObject(0x0))")));
    EXPECT_FALSE(model.moveItem(hall, QModelIndex(), false, false).isValid());
    EXPECT_FALSE(model.moveItem(hall, hall, true, false).isValid());
}

TEST_F(DeviceTreeModel, RemovingAFolderRemovesOneRow) {
    buildSample();
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.removeItem(at("/Office"));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(saves, 1);
    model.removeItem(QModelIndex());
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(g_modelMessages.last().startsWith("Invalid index."));
}

TEST_F(DeviceTreeModel, QmlForEachStopsOnFalse) {
    buildSample();
    int calls = 0;
    QJSValue stopAtFirst = engine.evaluate("(function(i) { return false; })");
    EXPECT_FALSE(model.qmlForEach(stopAtFirst));
    QJSValue counter = engine.evaluate("var n = 0; (function(i) { n++; return true; })");
    EXPECT_TRUE(model.qmlForEach(counter));
    calls = engine.evaluate("n").toInt();
    EXPECT_EQ(calls, 7); // every item below the root, tiles included
    engine.evaluate("n = 0");
    QJSValue stopAfterOne = engine.evaluate("(function(i) { n++; return false; })");
    EXPECT_FALSE(model.qmlForEach(stopAfterOne));
    EXPECT_EQ(engine.evaluate("n").toInt(), 1);
    EXPECT_FALSE(model.qmlForEach(QJSValue(3)));
    EXPECT_TRUE(model.qmlForEach(QJSValue(3), at("/Spare"))); // no children: no call
}

TEST_F(DeviceTreeModel, UpdateDeviceChannelsFromTheDevice) {
    FakeSdk fake;
    useRecorder(fake, 4);
    fake.channels = {{"Gate"}, {"Yard"}};
    Device *hall = static_cast<Device *>(model.itemFromIndex(at("/Office/Hall")));
    hall->setMediaPort(34567);
    hall->setLogin("admin");

    refresh(at("/Office/Hall"));
    EXPECT_EQ(fake.logins, 1);
    EXPECT_EQ(fake.logouts, 1);
    EXPECT_EQ(fake.lastLogin.connectStr, hall->address().toStdString() + ":34567");
    EXPECT_EQ(fake.lastLogin.userName, "admin");
    EXPECT_EQ(fake.lastLogin.extraConnection, 1);
    EXPECT_EQ(hall->udid(), UDID::ZVSDK);
    ASSERT_EQ(hall->childCount(), 4);
    EXPECT_TRUE(hall->expanded()) << "the branch opens with its rows";
    const QStringList names{"Gate", "Yard", "<channel 3>", "<channel 4>"};
    for (int i = 0; i < 4; ++i) {
        const auto *channel = static_cast<const DeviceChannel *>(hall->child(i));
        EXPECT_EQ(channel->channelID(), i);
        EXPECT_EQ(channel->name(), names[i]);
    }
    for (const QString &m : g_modelMessages)
        EXPECT_FALSE(m.contains("secret-")) << m.toStdString();

    // A second refresh adds after the rows already there (the tester checks the signals);
    // a device's answer is bounded.
    fake.info.channelCount = 100000;
    fake.channelsOk = false;
    refresh(at("/Office/Hall"));
    EXPECT_EQ(hall->childCount(), 4 + Model::maxChannels);
    EXPECT_EQ(hall->child(4 + 2)->name(), "<channel 3>");

    // A camera has no channel rows and is not logged in to; its count is announced all
    // the same, as not answered by the device.
    refresh(at("/Office/Store/Door"));
    QSignalSpy counted(&model, &Model::channelsCountRefreshed);
    EXPECT_EQ(model.getDeviceChannelsCount(at("/Office/Store/Door")),
              model.itemAsDevice(at("/Office/Store/Door")).channelCount());
    settle();
    ASSERT_EQ(counted.count(), 1);
    EXPECT_FALSE(counted.takeFirst()[1].toBool());
    EXPECT_EQ(fake.logins, 2);

    // A recorder's count: its answer, a refusal, no information, and a count out of bounds.
    struct Count {
        int loginCode;
        bool infoOk;
        int reported;
        bool answered;
        int kept;
    };
    const Count counts[] = {{0, true, 8, true, 8},
                            {1, true, 9, false, 8},
                            {0, false, 9, false, 8},
                            {0, true, 100000, true, Model::maxChannels}};
    int refusals = fake.logins - fake.logouts;
    for (const Count &c : counts) {
        SCOPED_TRACE(c.reported);
        fake.loginCode = c.loginCode;
        fake.infoOk = c.infoOk;
        fake.info.channelCount = c.reported;
        model.getDeviceChannelsCount(at("/Spare"));
        settle();
        ASSERT_EQ(counted.count(), 1);
        const QList<QVariant> signal = counted.takeFirst();
        EXPECT_EQ(signal[0].toModelIndex(), at("/Spare"));
        EXPECT_EQ(signal[1].toBool(), c.answered);
        EXPECT_EQ(model.itemAsDevice(at("/Spare")).channelCount(), c.kept);
        refusals += c.loginCode != 0 ? 1 : 0;
        EXPECT_EQ(fake.logins, fake.logouts + refusals) << "a refused login is not logged out";
    }
    fake.loginCode = 0;
    fake.infoOk = true;

    // Without an SDK nothing happens.
    model.setDeviceSdk(DeviceSdk());
    refresh(at("/Spare"));
    EXPECT_EQ(model.rowCount(at("/Spare")), 0);
}

// Opening a recorder's branch asks the device on the pool: the call returns at once, the
// row is loading meanwhile (one ask a device), and the answer fills the rows later. An
// answer for a device that went meanwhile is dropped.
TEST_F(DeviceTreeModel, ChannelRefreshAsksOffTheCallersThreadAndFillsTheRowLater) {
    FakeSdk fake;
    useRecorder(fake, 2);
    const QModelIndex hall = at("/Office/Hall");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    askWhileTheDeviceWaits(fake, hall, [&] { model.updateDeviceChannels(hall); });
    EXPECT_FALSE(model.isLoadingChannels(at("/Spare")));
    EXPECT_EQ(changed.count(), 1) << "the row is told that it loads";
    EXPECT_EQ(model.rowCount(hall), 0);
    fake.openGate();
    settle();
    EXPECT_EQ(fake.logins, 1);
    EXPECT_EQ(fake.logouts, 1);
    EXPECT_FALSE(model.isLoadingChannels(hall));
    EXPECT_EQ(model.rowCount(hall), 2);
    EXPECT_TRUE(model.itemFromIndex(hall)->expanded());
    EXPECT_EQ(changed.count(), 2);

    // The device removed, and a tree reset, while their answers are on the way.
    fake.closeGate();
    model.updateDeviceChannels(at("/Spare"));
    model.removeItem(at("/Spare"));
    model.updateDeviceChannels(hall);
    model.beginReset(true);
    model.endReset();
    fake.openGate();
    settle();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowCount(at("/Office/Hall")), 2) << "no rows from an answer for a reset tree";
    EXPECT_FALSE(model.isLoadingChannels(at("/Office/Hall")));
    EXPECT_EQ(fake.logins, fake.logouts.load());

    // The end of a run of the client (a restart for a new language keeps the tree): the
    // question under way is waited for, the one not begun is forgotten, and the next run
    // asks afresh.
    const QModelIndex office = at("/Office/Hall");
    model.clearChildren(office);
    fake.closeGate();
    QSignalSpy counted(&model, &Model::channelsCountRefreshed);
    model.updateDeviceChannels(office);
    model.getDeviceChannelsCount(office); // waits behind the refresh on the lane
    ASSERT_TRUE(fake.loginBegun());
    std::thread opener([&] {
        // Once the end waits for the question under way, which waits at the gate.
        EXPECT_TRUE(testsupport::wait_threads_idle());
        fake.openGate();
    });
    model.endRefreshes();
    opener.join();
    settle();
    EXPECT_FALSE(model.isLoadingChannels(office));
    EXPECT_EQ(counted.count(), 0) << "the count not begun was asked";
    EXPECT_EQ(fake.logins, fake.logouts.load());
    refresh(office);
    EXPECT_EQ(model.rowCount(office), 2) << "a question after the end of a run was not asked";
}

// The search page's count before an add asks the device on the pool as well: the call
// returns at once, the device is loading until its answer, one ask a device; an answer for
// a device that went is dropped without a word.
TEST_F(DeviceTreeModel, ChannelCountAsksOffTheCallersThreadAndAnnouncesItsAnswer) {
    FakeSdk fake;
    useRecorder(fake, 6);
    const QModelIndex spare = at("/Spare");
    QSignalSpy counted(&model, &Model::channelsCountRefreshed);

    askWhileTheDeviceWaits(fake, spare, [&] { model.getDeviceChannelsCount(spare); });
    QCoreApplication::processEvents();
    EXPECT_EQ(counted.count(), 0);
    fake.openGate();
    settle();
    EXPECT_EQ(fake.logins, 1);
    EXPECT_FALSE(model.isLoadingChannels(spare));
    ASSERT_EQ(counted.count(), 1);
    EXPECT_TRUE(counted.takeFirst()[1].toBool());
    EXPECT_EQ(model.itemAsDevice(spare).channelCount(), 6);

    fake.closeGate();
    model.getDeviceChannelsCount(at("/Spare"));
    model.removeItem(at("/Spare"));
    fake.openGate();
    settle();
    EXPECT_EQ(counted.count(), 0);
    EXPECT_EQ(fake.logins, fake.logouts.load());
}

// QML calls the getters through the meta-object, which assigns the returned value into
// its own slot and drops the temporary: the value it then wraps keeps its channel rows.
TEST_F(DeviceTreeModel, GetterValuesThroughTheMetaObjectKeepTheirChildren) {
    FakeSdk fake;
    const QModelIndex hall = hallWithThreeChannels(fake);
    ASSERT_EQ(model.rowCount(hall), 3);
    for (int round = 0; round < 20; ++round) {
        Device value;
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "itemAsDevice", Qt::DirectConnection,
                                              Q_RETURN_ARG(DeviceTree::Device, value),
                                              Q_ARG(QModelIndex, hall)));
        const Device wrapped(value); // what the script's value type holds
        ASSERT_EQ(wrapped.childCount(), 3);
        EXPECT_EQ(wrapped.child(2)->name(), "Dock");
        Folder folder;
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "itemAsFolder", Qt::DirectConnection,
                                              Q_RETURN_ARG(DeviceTree::Folder, folder),
                                              Q_ARG(QModelIndex, at("/Office"))));
        const Folder folderCopy(folder);
        ASSERT_EQ(folderCopy.childCount(), 2);
        EXPECT_EQ(folderCopy.child(0)->childCount(), 3);
    }
}

// The tree page's own reads, in a QML engine: each row's label and detail come from a
// device value returned to the script (itemAsDevice), a recorder with channel rows among
// them. The values the script keeps hold their own channels, and those it drops never
// take the tree's rows with them.
TEST_F(DeviceTreeModel, ScriptReadsOfDeviceValuesLeaveTheRowsWhole) {
    qRegisterMetaType<Device>("DeviceTree::Device");
    FakeSdk fake;
    const QModelIndex hall = hallWithThreeChannels(fake);
    ASSERT_EQ(model.rowCount(hall), 3);
    QQmlEngine qml;
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    qml.globalObject().setProperty("treeModel", qml.newQObject(&model));
    const QJSValue kept = qml.evaluate(R"(
        (function() {
            var kept = []
            for (var round = 0; round < 50; ++round) {
                var office = treeModel.index(0, 0, treeModel.index(-1, 0))
                var hall = treeModel.index(0, 0, office)
                var d = treeModel.itemAsDevice(hall)
                var detail = d.address + (d.mediaPort > 0 ? ":" + d.mediaPort : "")
                if (treeModel.itemAsDevice(hall).name === "Hall" && detail !== "")
                    kept.push(d)
                gc()
            }
            return kept
        })()
    )");
    ASSERT_FALSE(kept.isError()) << kept.toString().toStdString();
    ASSERT_EQ(kept.property("length").toInt(), 50);
    for (int i = 0; i < 50; ++i) {
        const QVariant value = kept.property(quint32(i)).toVariant();
        ASSERT_TRUE(value.canConvert<Device>()) << i;
        const Device held = value.value<Device>();
        ASSERT_EQ(held.childCount(), 3) << i;
        EXPECT_EQ(held.child(0)->name(), "Gate") << i;
        EXPECT_EQ(held.child(2)->name(), "Dock") << i;
    }
    ASSERT_EQ(model.rowCount(hall), 3);
    EXPECT_EQ(model.itemFromIndex(model.index(2, 0, hall))->name(), "Dock");
}

TEST_F(DeviceTreeModel, ResetReplacesOrMerges) {
    buildSample();
    model.beginReset(true);
    root.appendChild(folder("Merged"));
    model.endReset();
    EXPECT_EQ(model.rowCount(), 4);
    model.beginReset(false);
    model.endReset();
    EXPECT_EQ(model.rowCount(), 0);
}
