// The names QML reaches on the device-tree proxies (class names and invokables), and a
// text filter set the way QML sets it, on the local and the cloud tree alike.
#include "DeviceTree/DeviceTree_ProxyCloudModel.h"
#include "DeviceTree/DeviceTree_ProxyModels.h"
#include "devicetree_test_support.h"

#include <QMetaObject>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <vector>

using namespace DeviceTree;

namespace {

// One expected QML surface per proxy class. The meta-object is enough for these checks, so no
// proxy or model has to be built.
struct Surface {
    const QMetaObject *meta;
    const char *className;
    bool textFilter; // has setFilter
    std::vector<const char *> methods;
};

TEST(DeviceTreeProxyNames, EveryProxyKeepsItsQmlSurface) {
    // Signatures are in Qt's normalized form, because indexOfMethod compares text: const
    // references are written as plain types and there is no space after a comma. A parameter added
    // to or retyped in one of these methods makes the lookup fail just as a rename does.
    const std::vector<const char *> shared = {"item(QModelIndex)",
                                              "setHighlighted(QModelIndex)",
                                              "connectItem(QModelIndex,int)",
                                              "qmlForEach(QJSValue,QModelIndex)",
                                              "rowCount(QModelIndex)",
                                              "index(int,int,QModelIndex)"};
    const std::vector<const char *> local = {"itemAsDevice(QModelIndex)",
                                             "itemAsDeviceChannel(QModelIndex)",
                                             "setChecked(QModelIndex,bool)",
                                             "isAllChecked(QModelIndex)",
                                             "moveItem(QModelIndex,QModelIndex,bool,bool)",
                                             "appendView(DeviceTree::View,QVariantList,QModelIndex)",
                                             "insertFolder(QString)",
                                             "getDeviceChannelsCount(QModelIndex)"};
    // Listing a method here only requires it on the cloud proxies. Local methods left out, such as
    // setChecked, are not asserted to be absent.
    const std::vector<const char *> cloud = {"itemAsFolder(QModelIndex)", "itemAsDevice(QModelIndex)",
                                             "itemAsView(QModelIndex)", "itemAsViewChannel(QModelIndex)"};
    const Surface cases[] = {
        {&ProxyModel::staticMetaObject, "DeviceTree::ProxyModel", false, local},
        {&FilterProxyModel::staticMetaObject, "DeviceTree::FilterProxyModel", true, local},
        {&ExportImportProxyModel::staticMetaObject, "DeviceTree::ExportImportProxyModel", true, local},
        {&FolderProxyModel::staticMetaObject, "DeviceTree::FolderProxyModel", false, local},
        {&ViewProxyModel::staticMetaObject, "DeviceTree::ViewProxyModel", false, local},
        {&ProxyCloudModel::staticMetaObject, "DeviceTree::ProxyCloudModel", false, cloud},
        {&FilterProxyCloudModel::staticMetaObject, "DeviceTree::FilterProxyCloudModel", true, cloud},
        {&CloudFolderProxyCloudModel::staticMetaObject, "DeviceTree::CloudFolderProxyCloudModel", false,
         cloud},
        {&CloudViewProxyCloudModel::staticMetaObject, "DeviceTree::CloudViewProxyCloudModel", false, cloud},
    };
    for (const Surface &c : cases) {
        SCOPED_TRACE(c.className);
        // The class name carries its namespace, so moving a class out of DeviceTree fails here
        // too.
        EXPECT_STREQ(c.meta->className(), c.className);
        EXPECT_TRUE(c.meta->inherits(&TreeProxyModel::staticMetaObject));
        EXPECT_TRUE(c.meta->inherits(&QSortFilterProxyModel::staticMetaObject));
        // indexOfMethod also searches base classes and gives -1 when nothing matches, so a method
        // may be declared on a shared base and still pass.
        for (const auto *list : {&shared, &c.methods})
            for (const char *m : *list)
                EXPECT_GE(c.meta->indexOfMethod(m), 0) << m;
        // Compared in both directions: a proxy with textFilter false fails if it gains
        // setFilter(QString), even through a base class.
        EXPECT_EQ(c.meta->indexOfMethod("setFilter(QString)") >= 0, c.textFilter);
    }
}

// Names of the top-level rows.
QStringList topRows(const TreeProxyModel &proxy) {
    // Rows are read in the proxy's own order, so comparing the result checks sorting as well as
    // filtering.
    QStringList out;
    for (int r = 0; r < proxy.rowCount(); ++r)
        out << proxy.item(proxy.index(r, 0)).name();
    return out;
}

template <class D> void addDevices(Root &root, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        auto *d = new D;
        d->setName(QString::fromLatin1(name));
        root.appendChild(d);
    }
}

TEST(DeviceTreeProxyNames, FilterSetThroughTheMetaObjectFiltersLocalAndCloudTrees) {
    ensureCoreApplication();
    // Each root is declared before the model that points to it, and the models before their
    // proxies. Locals are destroyed in reverse, so nothing outlives what it was built on.
    Root localRoot;
    addDevices<Device>(localRoot, {"Lobby", "Garage"});
    Model local(nullptr, &localRoot);
    Root cloudRoot;
    addDevices<CloudDevice>(cloudRoot, {"Lobby cam", "Garage cam"});
    CloudModel cloud(nullptr, &cloudRoot);

    FilterProxyModel localProxy(&local);
    FilterProxyCloudModel cloudProxy(&cloud);
    struct Case {
        TreeProxyModel *proxy;
        QStringList all;
        QStringList garage;
    };
    // Devices are added as Lobby, Garage but expected as Garage, Lobby, so the proxies must sort
    // by name.
    const Case cases[] = {
        {&localProxy, {"Garage", "Lobby"}, {"Garage"}},
        {&cloudProxy, {"Garage cam", "Lobby cam"}, {"Garage cam"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proxy->metaObject()->className());
        EXPECT_EQ(topRows(*c.proxy), c.all);
        // Lower-case "gara" must match "Garage", which takes a case-insensitive partial match. The
        // call runs directly on this thread, so the rows can be read right after it. invokeMethod
        // returns false if no method fits, and the assertion then ends the test, since the later
        // row checks would mean nothing.
        ASSERT_TRUE(QMetaObject::invokeMethod(c.proxy, "setFilter", Q_ARG(QString, QStringLiteral("gara"))));
        EXPECT_EQ(topRows(*c.proxy), c.garage);
        // A null string must clear the filter and bring both rows back in sorted order.
        ASSERT_TRUE(QMetaObject::invokeMethod(c.proxy, "setFilter", Q_ARG(QString, QString())));
        EXPECT_EQ(topRows(*c.proxy), c.all);
    }
}

} // namespace
