/*
 * Drives CloudModel and its three proxies over one small tree that the fixture builds anew for
 * each test. Items are put straight into the root between beginReset and endReset, then reached by
 * path or through a proxy index. The tests cover getters, marks, insertion, filtering, sorting,
 * connecting and reset, and a counter shows whether the save callback was called. Where a
 * QAbstractItemModelTester is attached, it aborts the run as soon as a model breaks the Qt model
 * rules.
 */
#include "DeviceTree/DeviceTree_ProxyCloudModel.h"
#include "devicetree_test_support.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>

#include <gtest/gtest.h>

using namespace DeviceTree;

namespace {

// Returns a bare new item; the caller has to append it to a folder or root at once.
CloudDevice *cloudDevice(const QString &name, const QString &mac) {
    auto *d = new CloudDevice;
    d->setName(name);
    d->setConnectionString(mac);
    return d;
}

// Flattens the tree depth first, a parent before its children, with two spaces per level. Yard cam
// inside Groups becomes "  Yard cam", so one list comparison checks order and nesting together.
QStringList rows(const TreeProxyModel &m, const QModelIndex &parent = QModelIndex(), int depth = 0) {
    QStringList out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        out << QString(depth * 2, ' ') + m.item(i).name();
        out << rows(m, i, depth + 1);
    }
    return out;
}

// Groups/{Yard cam}, "" (AA:BB:..), Preset view with one tile, Alpha device, Zulu group.
class DeviceTreeCloudModel : public ::testing::Test, private WithCoreApplication {
protected:
    // The application object exists by now, because the WithCoreApplication base is constructed
    // before the members.
    DeviceTreeCloudModel() : model(nullptr, &root) {
        // Items are appended to the root behind the model's back, so the reset pair is what tells
        // views to read it again. beginReset also empties the root, which is why the filling has
        // to come after it.
        model.beginReset();
        auto *groups = new CloudFolder;
        groups->setName("Groups");
        groups->appendChild(cloudDevice("Yard cam", "00:00:00:00:00:01"));
        root.appendChild(groups);
        root.appendChild(cloudDevice("", "AA:BB:CC:DD:EE:FF"));
        auto *preset = new CloudView;
        preset->setName("Preset");
        auto *tile = new CloudViewChannel;
        tile->setName("tile");
        preset->appendChild(tile);
        root.appendChild(preset);
        root.appendChild(cloudDevice("Alpha", "00:00:00:00:00:02"));
        auto *zulu = new CloudFolder;
        zulu->setName("Zulu");
        root.appendChild(zulu);
        model.endReset();
        // Installed after the tree is built, so saves counts only what a test itself causes.
        model.setSaveConfig([this] { ++saves; });
    }
    // Runs before the members are destroyed, so the model still exists while the root is emptied.
    ~DeviceTreeCloudModel() override { root.clear(); }

    // Must stay declared before model, which receives its address: root is then constructed first
    // and destroyed last.
    CloudRoot root;
    CloudModel model;
    int saves = 0;
};

} // namespace

TEST_F(DeviceTreeCloudModel, DataAndGetters) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    // The display role yields a valid variant holding an empty string. That differs from the
    // invalid variant returned for an invalid index or for a role the model does not serve.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole), QVariant(QString()));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::UserRole).isValid());
    const QModelIndex groups = model.indexByPath("/Groups");
    EXPECT_TRUE(model.itemAsFolder(groups).isValid());
    // A getter of the wrong kind returns an item that reports itself invalid, so callers have to
    // test isValid().
    EXPECT_FALSE(model.itemAsDevice(groups).isValid());
    EXPECT_EQ(model.itemAsDevice(model.indexByPath("/Groups/Yard cam")).connectionString(),
              "00:00:00:00:00:01");
    EXPECT_TRUE(model.itemAsViewChannel(model.indexByPath("/Preset/tile")).isValid());
    EXPECT_EQ(model.itemAsView(model.indexByPath("/Preset")).childCount(), 1);
}

TEST_F(DeviceTreeCloudModel, MarksAndNoConfigurationWrites) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    FilterProxyCloudModel proxy(&model);
    const QModelIndex yard = model.indexByPath("/Groups/Yard cam");
    model.setHighlighted(yard);
    EXPECT_EQ(model.getHighlighted(), yard);
    model.setAltHighlighted(model.indexByPath("/Alpha"));
    // Called on the proxy but checked on the source item: the mark lives in the item, so it is
    // gone for the model and its proxies alike.
    proxy.clearAltHighlighted();
    EXPECT_FALSE(model.itemFromIndex(model.indexByPath("/Alpha"))->altHighlighted());
    EXPECT_EQ(model.getHighlighted(), yard); // the highlight stays
    // Passing an invalid index is the way to remove the highlight.
    model.setHighlighted(QModelIndex());
    EXPECT_FALSE(model.getHighlighted().isValid());
    // An invalid index also stands for the root in Qt models, yet these setters must leave the
    // root unchanged.
    model.setExpanded(QModelIndex(), true);
    model.setEnabled(QModelIndex(), false);
    EXPECT_TRUE(root.enabled());

    // Missing folders along the path are created too, so this call adds New as well as Inner.
    const QModelIndex created = model.insertFolder("/New/Inner");
    EXPECT_EQ(model.item(created).type(), ItemType::CloudFolder);
    EXPECT_EQ(model.item(model.indexByPath("/New")).type(), ItemType::CloudFolder);
    EXPECT_EQ(saves, 0); // the cloud tree is never written
}

TEST_F(DeviceTreeCloudModel, InsertDeviceTakesCloudDevicesOnly) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CloudDevice value;
    value.setName("Dropped");
    const QModelIndex groups = model.indexByPath("/Groups");
    const QModelIndex added = model.insertDevice(value, groups, true, false);
    EXPECT_EQ(added.parent(), groups);
    // Row 1, because Yard cam already occupies row 0 of Groups.
    EXPECT_EQ(added.row(), 1);
    // Alpha is a device and cannot take children, so the new item goes next to it at top level,
    // where the parent index is invalid.
    const QModelIndex beside = model.insertDevice(value, model.indexByPath("/Alpha"), true, true);
    EXPECT_EQ(beside.parent(), QModelIndex());
    CloudDevice local;
    local.markInvalid();
    // An item marked invalid is refused, and the caller learns of it through the invalid index
    // returned.
    EXPECT_FALSE(model.insertDevice(local, groups, true, false).isValid());
    EXPECT_FALSE(model.insertDevice(value, QModelIndex(), true, false).isValid()); // tree not empty
}

TEST_F(DeviceTreeCloudModel, ProxiesFilterAndSort) {
    FilterProxyCloudModel main(&model);
    CloudFolderProxyCloudModel folders(&model);
    CloudViewProxyCloudModel all(&model);
    QAbstractItemModelTester t1(&main, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(&folders, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t3(&all, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Folders, views, devices; the nameless device sorts by its MAC text (AA:BB... < Alpha).
    EXPECT_EQ(rows(main), QStringList({"Groups", "  Yard cam", "Zulu", "Preset", "", "Alpha"}));
    // Filtering by kind applies at every depth: Yard cam disappears from within Groups, not just
    // the devices and the view at top level.
    EXPECT_EQ(rows(folders), QStringList({"Groups", "Zulu"}));
    // Tiles appear in this proxy, while the list from main above shows Preset without its tile.
    EXPECT_TRUE(rows(all).contains("  tile"));
    // The filter ignores case and also looks at the MAC, which is how the nameless device can be
    // found.
    main.setFilter("aa:bb");
    EXPECT_EQ(main.rowCount(), 1);
    EXPECT_EQ(main.itemAsDevice(main.index(0, 0)).connectionString(), "AA:BB:CC:DD:EE:FF");
    // Groups does not match by itself but stays because a child does; without it the match could
    // not be reached in the tree.
    main.setFilter("YARD");
    EXPECT_EQ(rows(main), QStringList({"Groups", "  Yard cam"}));

    int connects = 0;
    // The callback must receive the source model and an index belonging to it, not those of the
    // proxy. The window number is passed on unchanged.
    model.setConnectItem([&](QAbstractItemModel *m, const QModelIndex &i, int window) {
        EXPECT_EQ(m, &model);
        EXPECT_EQ(model.item(i).name(), "Yard cam");
        EXPECT_EQ(window, 3);
        ++connects;
    });
    main.connectItem(main.index(0, 0, main.index(0, 0)), 3);
    // The checks inside the callback would pass unnoticed if it were never called, so the count
    // proves that it ran exactly once.
    EXPECT_EQ(connects, 1);
}

TEST_F(DeviceTreeCloudModel, ResetEmptiesTheCloudRoot) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // With nothing added between the two calls the tree stays empty, so whoever resets the model
    // must fill it again before endReset.
    model.beginReset();
    model.endReset();
    EXPECT_EQ(model.rowCount(), 0);
}
