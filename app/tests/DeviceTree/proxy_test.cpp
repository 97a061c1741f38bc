/*
 * Checks what several proxies over one device tree show, and that edits made through a proxy reach
 * the source model. The fixture builds a fixed tree by hand under a Root, then lays a Model over
 * it with a save counter and a script engine. Each test puts its own proxies on that model, and
 * rows() turns what a proxy shows into indented names to compare. The highlight is kept behind the
 * proxies, so one set through one of them is read through another.
 */
#include "DeviceTree/DeviceTree_ProxyModels.h"
#include "devicetree_test_support.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

using namespace DeviceTree;

namespace {

// The item has no parent yet: the caller hands it to one with appendChild.
Folder *folder(const QString &name) {
    auto *f = new Folder;
    f->setName(name);
    return f;
}

Device *device(const QString &name, const QString &address = "10.0.0.1",
               ConnectionType::Enum connection = ConnectionType::IP) {
    auto *d = new Device;
    d->setName(name);
    d->setAddress(address);
    d->setConnectionType(connection);
    return d;
}

// Gives the view one tile of each kind, because the main tree hides a ViewChannel and shows a
// ViewChannelExt: of "Alpha tile" and "Alpha map tile" it lists just the second.
View *view(const QString &name) {
    auto *v = new View;
    v->setName(name);
    auto *tile = new ViewChannel;
    tile->setName(name + " tile");
    v->appendChild(tile);
    auto *mapTile = new ViewChannelExt;
    mapTile->setName(name + " map tile");
    v->appendChild(mapTile);
    return v;
}

// Names of the rows under parent, depth first, children indented.
QStringList rows(const QAbstractItemModel &m, const QModelIndex &parent = QModelIndex(), int depth = 0) {
    QStringList out;
    // The cast is unchecked: m must be a ProxyModel, and passing another kind of model is
    // undefined behaviour.
    const auto *proxy = static_cast<const ProxyModel *>(&m);
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        // A nameless device leaves only its indent, two spaces at depth 1, so rows() cannot tell
        // the two devices in Office apart.
        out << QString(depth * 2, ' ') + proxy->item(i).name();
        out << rows(m, i, depth + 1);
    }
    return out;
}

// Base classes are built before members, so what WithCoreApplication sets up is in place before
// the script engine is made.
class DeviceTreeProxies : public ::testing::Test, private WithCoreApplication {
protected:
    DeviceTreeProxies() : model(nullptr, &root) {
        // Zeta/{Beta/{camera B}, device a, Alpha view, ch}, Office/{nameless PID, nameless IP}, Lobby view,
        // Spare
        Folder *zeta = folder("Zeta");
        Folder *beta = folder("Beta");
        beta->appendChild(device("Camera B"));
        zeta->appendChild(beta);
        Device *a = device("device a");
        auto *channel = new DeviceChannel;
        channel->setName("channel 1");
        a->appendChild(channel);
        auto *placeholder = new Item;
        placeholder->setName("placeholder");
        a->appendChild(placeholder);
        zeta->appendChild(a);
        zeta->appendChild(view("Alpha"));
        root.appendChild(zeta);
        Folder *office = folder("Office");
        office->appendChild(device("", "10.0.0.9"));
        office->appendChild(device("", "", ConnectionType::PID));
        // Relies on the order of the appends above: child 1 is the PID device, and the cast does
        // not check it.
        static_cast<Device *>(office->child(1))->setVelmoranID("VM-XYZ");
        root.appendChild(office);
        root.appendChild(device("Spare"));
        root.appendChild(view("Lobby"));
        // Set once the tree is filled, so saves counts only what a test does afterwards.
        model.setSaveConfig([this] { ++saves; });
        model.setScriptEngine(&engine);
    }
    // Runs while the model still exists, since members are destroyed after this body.
    ~DeviceTreeProxies() override { root.clear(); }

    // Declared before the model, which takes its address: it is built earlier and destroyed later.
    Root root;
    Model model;
    QJSEngine engine;
    int saves = 0;
};

} // namespace

TEST_F(DeviceTreeProxies, MainTreeHidesChannelsPlainTilesAndPlaceholders) {
    FilterProxyModel main(&model);
    // The tester follows the proxy's signals for the whole test and aborts the run at the first
    // breach of Qt's model rules.
    QAbstractItemModelTester tester(&main, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Folders, then views, then devices; each by name; a nameless device by its address.
    EXPECT_EQ(rows(main),
              QStringList({"Office", "  ", "  ", "Zeta", "  Beta", "    Camera B", "  Alpha",
                           "    Alpha map tile", "  device a", "Lobby", "  Lobby map tile", "Spare"}));
}

TEST_F(DeviceTreeProxies, FilterShowsMatchesWithTheirFoldersAndFolderContents) {
    FilterProxyModel main(&model);
    QAbstractItemModelTester tester(&main, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The name is stored as "Camera B", so this also shows that case is ignored.
    main.setFilter("CAMERA");
    EXPECT_EQ(rows(main), QStringList({"Zeta", "  Beta", "    Camera B"}));
    main.setFilter("beta"); // a folder: everything inside stays
    EXPECT_EQ(rows(main), QStringList({"Zeta", "  Beta", "    Camera B"}));
    main.setFilter("zeta");
    // Zeta, Beta, Camera B, Alpha, Alpha map tile and device a: the folder's match keeps its
    // contents but does not bring hidden rows back.
    EXPECT_EQ(rows(main).size(), 6);
    main.setFilter("vm-x"); // a nameless PID device by its peer id
    EXPECT_EQ(rows(main), QStringList({"Office", "  "}));
    EXPECT_EQ(main.itemAsDevice(main.index(0, 0, main.index(0, 0))).velmoranID(), "VM-XYZ");
    main.setFilter("10.0.0.9"); // a nameless IP device by its address
    EXPECT_EQ(rows(main), QStringList({"Office", "  "}));
    main.setFilter("channel 1"); // a hidden channel still makes its device match
    EXPECT_EQ(rows(main), QStringList({"Zeta", "  device a"}));
    main.setFilter("nothing like it");
    EXPECT_EQ(main.rowCount(), 0);
    main.setFilter("");
    // Clearing the filter brings back the four top rows: Office, Zeta, Lobby and Spare.
    EXPECT_EQ(main.rowCount(), 4);
}

TEST_F(DeviceTreeProxies, OtherKindsOfRows) {
    ExportImportProxyModel exportModel(&model);
    FolderProxyModel folders(&model);
    ViewProxyModel all(&model);
    QAbstractItemModelTester t1(&exportModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&folders, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t3(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows(exportModel),
              QStringList({"Office", "  ", "  ", "Zeta", "  Beta", "    Camera B", "  device a", "Spare"}));
    EXPECT_EQ(rows(folders), QStringList({"Office", "Zeta", "  Beta"}));
    // Four spaces mean depth 2, inside Zeta and its device or view. These three rows are the kinds
    // the main tree hides.
    EXPECT_TRUE(rows(all).contains("    channel 1"));
    EXPECT_TRUE(rows(all).contains("    placeholder"));
    EXPECT_TRUE(rows(all).contains("    Alpha tile"));
}

TEST_F(DeviceTreeProxies, OperationsGoThroughTheProxy) {
    FilterProxyModel main(&model);
    QAbstractItemModelTester tester(&main, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex zeta = main.indexByPath("/Zeta");
    ASSERT_TRUE(zeta.isValid());
    EXPECT_EQ(zeta.model(), &main);
    main.setChecked(zeta, true);
    // Read from the source tree in append order, Zeta, Beta, Camera B, to prove that the check
    // went down two levels and past the proxy.
    EXPECT_EQ(root.child(0)->child(0)->child(0)->checked(), CheckBoxState::SELECTED);
    main.setChecked(zeta, false); // force is always on
    EXPECT_EQ(root.child(0)->child(0)->child(0)->checked(), CheckBoxState::UNSELECTED);
    EXPECT_FALSE(main.isAnyChecked());
    main.setAllChecked(true);
    EXPECT_TRUE(main.isAllChecked());
    // One save for each of the two setChecked calls and one for setAllChecked, however many items
    // each changed.
    EXPECT_EQ(saves, 3);

    // A highlighted row the proxy hides gives the invalid index.
    ViewProxyModel all(&model);
    all.setHighlighted(all.indexByPath("/Zeta/device a/channel 1"));
    EXPECT_FALSE(main.getHighlighted().isValid());
    all.setHighlighted(all.indexByPath("/Spare"));
    EXPECT_EQ(main.getHighlighted(), main.indexByPath("/Spare"));

    // Adding through the proxy.
    const QModelIndex added = main.insertFolder("/New/Inner");
    EXPECT_EQ(main.item(added).name(), "Inner");
    Device d;
    d.setName("Added");
    const QModelIndex dev = main.appendDevice(d, added);
    EXPECT_EQ(main.parent(dev), added);
    EXPECT_EQ(main.itemAsDevice(dev).name(), "Added");

    // An index of the source given to the proxy is refused.
    main.removeItem(model.index(0, 0));
    // The four original top items plus "New", which insertFolder created along with "Inner": the
    // refused call removed nothing.
    EXPECT_EQ(root.childCount(), 5);
}

TEST_F(DeviceTreeProxies, MovesKeepTheProxysPersistentIndexes) {
    FilterProxyModel main(&model);
    QAbstractItemModelTester tester(&main, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QPersistentModelIndex spare(main.indexByPath("/Spare"));
    QPersistentModelIndex camera(main.indexByPath("/Zeta/Beta/Camera B"));
    const QModelIndex moved = main.moveItem(spare, main.indexByPath("/Office"), true, false);
    ASSERT_TRUE(moved.isValid());
    // The persistent index must follow the row to its new parent, not go invalid as it would if
    // the move were a removal and an insertion.
    EXPECT_EQ(QModelIndex(spare), moved);
    EXPECT_EQ(main.item(spare).getPath(), "/Office/Spare");
    EXPECT_EQ(main.item(camera).name(), "Camera B");
    EXPECT_EQ(saves, 1);
}

TEST_F(DeviceTreeProxies, QmlForEachVisitsHiddenRowsAsInvalid) {
    FilterProxyModel main(&model);
    engine.evaluate("var valid = 0, invalid = 0;");
    // The counters are globals of the same engine the model was given, so they can be read back
    // after the walk.
    QJSValue count = engine.evaluate("(function(i) { if (i.valid) valid++; else invalid++; return true; })");
    EXPECT_TRUE(main.qmlForEach(count));
    // Hidden: the plain tiles of the two views, the channel and the placeholder.
    EXPECT_EQ(engine.evaluate("invalid").toInt(), 4);
    // With the four hidden rows this makes 16, the whole tree: no row is skipped.
    EXPECT_EQ(engine.evaluate("valid").toInt(), 12);
}
