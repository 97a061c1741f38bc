// The wizard's device list, its proxy and the QR codes of the final page.
#include "Controllers/smartwizarddevicemodel.h"
#include "Controllers/swadddevicetotree.h"
#include "test_app.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using Model = SmartWizardDeviceModel;

// Sets only the fields the tests vary and leaves the rest at the item's defaults. The default
// status is WAITING, so a row made without one counts as in progress once it is in the model.
SmartWizardDeviceModelItem row(const char *mac, int type, const char *ip = "10.0.0.1",
                               int status = Model::WAITING) {
    SmartWizardDeviceModelItem item;
    item.mac = QString::fromLatin1(mac);
    item.deviceType = type;
    item.ip = QString::fromLatin1(ip);
    item.status = status;
    return item;
}

// Each test gets an empty model of its own. gtest constructs the fixture before SetUp runs, so the
// model exists before testApp() is called.
class WizardModel : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }
    // No QAbstractItemModelTester: the row count ignores its parent, as the list's
    // callers (the proxy and the page's flat list) expect.
    Model model;
};

TEST(WizardStatus, FinalAndErrorMarks) {
    // The sweep covers every number from -1 to 1000, named or not, so a new final status in that
    // range has to be added here. For example 0 is final but no error, 4 (WAITING) is neither, and
    // 101 is both.
    const int finals[] = {0, 2, 3, 13, 101, 200, 201, 204, 206, 900};
    for (int status = -1; status <= 1000; ++status) {
        const bool final = std::find(std::begin(finals), std::end(finals), status) != std::end(finals);
        EXPECT_EQ(Model::isFinalStatus(status), final) << status;
        EXPECT_EQ(Model::isErrorStatus(status), final && status != 0) << status;
    }
}

// The model derives inProgress from the status on append, on replacement and on setStatus, and
// overrides what the caller put in the record.
TEST_F(WizardModel, InProgressFollowsTheStatusWhateverTheRecordSays) {
    SmartWizardDeviceModelItem item = row("aa:00:00:00:00:01", 2);
    item.inProgress = false; // a waiting row is in progress
    EXPECT_EQ(model.appendItem(item), 0);
    EXPECT_TRUE(model.item(0).inProgress);
    EXPECT_TRUE(model.isAnyInProgress());

    item.status = Model::NO_ERRORS;
    item.inProgress = true;
    model.setItem(0, item);
    EXPECT_FALSE(model.item(0).inProgress);
    EXPECT_FALSE(model.isAnyInProgress());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setStatus(0, Model::REBOOTING);
    EXPECT_TRUE(model.item(0).inProgress);
    ASSERT_EQ(changed.size(), 1);
    // Argument 2 of dataChanged is the list of changed roles; a status change names StatusRole
    // alone.
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{Model::StatusRole});
    model.setStatus(0, Model::WRONG_LOGIN_OR_PASSWORD);
    EXPECT_FALSE(model.item(0).inProgress);
    model.setStatus(5, Model::WAITING); // outside: nothing
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(WizardModel, UpdatesFindTheirRowByMacInAnyLetterCase) {
    model.appendItem(row("aa:bb:cc:00:00:01", 2, "10.0.0.1"));
    model.appendItem(row("aa:bb:cc:00:00:02", 2, "10.0.0.2"));
    // The update differs from the stored address in letter case only, and must still hit row 1
    // rather than add a third row.
    SmartWizardDeviceModelItem update = row("AA:BB:CC:00:00:02", 1, "10.0.0.9", Model::NO_ERRORS);
    update.login = QStringLiteral("admin");
    update.firmwareId = QStringLiteral("U.7.B.b");
    update.checked = true;
    EXPECT_TRUE(model.containsMac(update));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateItem(update);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    // In Qt an empty role list means that any role may have changed, which fits a record replaced
    // as a whole.
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());
    const SmartWizardDeviceModelItem stored = model.item(1);
    EXPECT_EQ(stored.mac, QStringLiteral("AA:BB:CC:00:00:02")); // every field, the key too
    EXPECT_EQ(stored.ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(stored.deviceType, 1);
    EXPECT_EQ(stored.login, QStringLiteral("admin"));
    EXPECT_EQ(stored.firmwareId, QStringLiteral("U.7.B.b"));
    EXPECT_TRUE(stored.checked);
    EXPECT_EQ(model.item(0).ip, QStringLiteral("10.0.0.1"));

    model.updateItem(row("aa:bb:cc:00:00:09", 2)); // unknown: nothing
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(WizardModel, RolesHeadersAndRowsOutsideTheList) {
    SmartWizardDeviceModelItem item = row("aa:00:00:00:00:01", 2, "10.0.0.5", Model::CONNECTION_TIMEOUT);
    item.dhcp = true;
    item.netmask = QStringLiteral("255.0.0.0");
    item.gateway = QStringLiteral("10.0.0.254");
    item.dns1 = QStringLiteral("1.1.1.1");
    item.dns2 = QStringLiteral("8.8.8.8");
    item.login = QStringLiteral("admin");
    item.password = QStringLiteral("pw");
    model.appendItem(item);
    const QModelIndex i = model.index(0, 0);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.data(i, Model::CheckedRole), QVariant(false));
    EXPECT_EQ(model.data(i, Model::IpRole), QVariant(QStringLiteral("10.0.0.5")));
    EXPECT_EQ(model.data(i, Model::MacRole), QVariant(QStringLiteral("aa:00:00:00:00:01")));
    EXPECT_EQ(model.data(i, Model::StatusRole), QVariant(2));
    EXPECT_EQ(model.data(i, Model::DHCPRole), QVariant(true));
    EXPECT_EQ(model.data(i, Model::TypeRole), QVariant(2));
    EXPECT_EQ(model.data(i, Model::isVisible), QVariant(true));
    EXPECT_FALSE(model.data(i, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Model::IpRole).isValid());

    const QHash<int, QByteArray> names = model.roleNames();
    // Qt::UserRole is 256, so the model's own roles start at 257.
    const QHash<int, QByteArray> expected{{257, "checked"},  {258, "ip"},   {259, "mac"},
                                          {260, "status"},   {261, "dhcp"}, {262, "deviceType"},
                                          {263, "isVisible"}};
    EXPECT_EQ(names, expected);
    const char *headers[] = {"Checked untr", "IP untr",   "MAC untr", "Status untr",
                             "DHCP untr",    "Type untr", "unknown"};
    // The role picks the header text: role 257 gives entry 0, and role 263, isVisible, gives entry
    // 6, the same "unknown" that DisplayRole gets.
    for (int role = 257; role <= 263; ++role)
        EXPECT_EQ(model.headerData(3, Qt::Vertical, role).toString(), QLatin1String(headers[role - 257]));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("unknown"));

    // The order matters because the values come without keys: address, netmask, gateway, two DNS
    // servers, login, password.
    EXPECT_EQ(model.networkConfig(0),
              (QVariantList{"10.0.0.5", "255.0.0.0", "10.0.0.254", "1.1.1.1", "8.8.8.8", "admin", "pw"}));
    // The indexes -1 and 1 lie on either side of the only row. Reading there yields an empty list
    // or a record with udid 1 that counts as in progress, so a caller can tell it from a real row
    // by its empty MAC address.
    for (int outside : {-1, 1}) {
        EXPECT_TRUE(model.networkConfig(outside).isEmpty());
        EXPECT_TRUE(model.item(outside).mac.isEmpty());
        EXPECT_EQ(model.item(outside).udid, 1);
        EXPECT_TRUE(model.item(outside).inProgress);
    }
}

// Types 1 and 5 exclude each other when checked, while types 2 and 4 can be checked beside them
// and each other.
TEST_F(WizardModel, OneRecorderAtATimeAndSelectAllForCamerasOnly) {
    model.appendItem(row("aa:00:00:00:00:01", 1)); // recorder
    model.appendItem(row("aa:00:00:00:00:02", 2)); // camera
    model.appendItem(row("aa:00:00:00:00:03", 5)); // counts as a recorder
    model.appendItem(row("aa:00:00:00:00:04", 4)); // camera
    auto checks = [&] {
        QList<bool> out;
        for (int r = 0; r < model.rowCount(); ++r)
            out.append(model.item(r).checked);
        return out;
    };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.select(0, true);
    model.select(1, true);
    EXPECT_EQ(checks(), (QList<bool>{true, true, false, false}));
    model.select(2, true); // the other recorder goes
    EXPECT_EQ(checks(), (QList<bool>{false, true, true, false}));
    model.select(2, false);
    EXPECT_EQ(checks(), (QList<bool>{false, true, false, false}));
    model.select(0, true);
    model.select(7, true); // outside: nothing
    // Five effective select calls give five signals: unchecking the other recorder gets no signal
    // of its own, and row 7 gets none. The last call selects row 0, yet its range reaches row 3,
    // the end of the list, so views refresh the other rows too.
    EXPECT_EQ(changed.size(), 5);
    EXPECT_EQ(changed.last().at(1).toModelIndex().row(), 3);
    EXPECT_EQ(changed.last().at(2).value<QVector<int>>(), QVector<int>{Model::CheckedRole});

    model.selectAll(false);
    // Row 0 is a recorder, so selectAll(false) leaves it checked; the next call likewise leaves
    // recorder row 2 unchecked.
    EXPECT_EQ(checks(), (QList<bool>{true, false, false, false}));
    model.selectAll(true);
    EXPECT_EQ(checks(), (QList<bool>{true, true, false, true}));
    // The count is by exact type, so the two checked cameras, types 2 and 4, are counted apart.
    EXPECT_EQ(model.checkedCount(1), 1);
    EXPECT_EQ(model.checkedCount(2), 1);
    EXPECT_EQ(model.checkedCount(4), 1);
    EXPECT_TRUE(model.isAnyChecked());
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.isAnyChecked());
    EXPECT_FALSE(model.isAnyInProgress());
    EXPECT_TRUE(model.getIsShowDVR()); // the mode flags outlive a clear
}

// Reads one role down the rows the proxy shows, in its order and as texts, so one comparison
// covers filter and sort at once.
QStringList proxyColumn(const QSortFilterProxyModel &proxy, int role) {
    QStringList out;
    for (int r = 0; r < proxy.rowCount(); ++r)
        out.append(proxy.data(proxy.index(r, 0), role).toString());
    return out;
}

TEST_F(WizardModel, ProxyHidesRecordersInCameraModeAndSortsByNumbers) {
    ProxySmartWizardDeviceModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    model.appendItem(row("aa:00:00:00:00:10", 2, "10.0.0.20", Model::NO_ERRORS));
    model.appendItem(row("aa:00:00:00:00:09", 1, "10.0.0.3", Model::WRONG_LOGIN_OR_PASSWORD));
    model.appendItem(row("AA:00:00:00:00:0A", 5, "9.255.0.1", Model::CONNECTION_TIMEOUT));
    model.appendItem(row("aa:00:00:00:00:01", 3, "10.0.0.100", Model::WAITING));
    EXPECT_EQ(proxyColumn(proxy, Model::IpRole),
              (QStringList{"10.0.0.20", "10.0.0.3", "9.255.0.1", "10.0.0.100"}));

    proxy.sortByRole(Model::IpRole, Qt::AscendingOrder); // numbers, not texts
    EXPECT_EQ(proxyColumn(proxy, Model::IpRole),
              (QStringList{"9.255.0.1", "10.0.0.3", "10.0.0.20", "10.0.0.100"}));
    proxy.sortByRole(Model::MacRole, Qt::AscendingOrder);
    // By MAC address the last bytes run 01, 09, 0A, 10; the upper-case address takes its place by
    // value.
    EXPECT_EQ(proxyColumn(proxy, Model::IpRole),
              (QStringList{"10.0.0.100", "10.0.0.3", "9.255.0.1", "10.0.0.20"}));
    proxy.sortByRole(Model::StatusRole, Qt::DescendingOrder);
    EXPECT_EQ(proxyColumn(proxy, Model::StatusRole), (QStringList{"101", "4", "2", "0"}));
    proxy.sortByRole(Model::TypeRole, Qt::AscendingOrder);
    EXPECT_EQ(proxyColumn(proxy, Model::TypeRole), (QStringList{"1", "2", "3", "5"}));
    // Sorted rows stay sorted as they change.
    SmartWizardDeviceModelItem moved = model.item(3);
    moved.deviceType = 0;
    // The dataChanged from setItem makes the proxy sort again, because dynamic sorting is on; the
    // row goes from type 3 to 0 and so to the front.
    model.setItem(3, moved);
    EXPECT_EQ(proxyColumn(proxy, Model::TypeRole), (QStringList{"0", "1", "2", "5"}));

    model.select(1, true);
    // The mode flag lives in the source model; the setShowOnlyChecked call after each change makes
    // the proxy filter again, even when its own value stays true.
    model.setIsShowDVR(false);
    proxy.setShowOnlyChecked(false);                                         // re-filters
    EXPECT_EQ(proxyColumn(proxy, Model::TypeRole), (QStringList{"0", "2"})); // checked recorder hidden too
    model.select(0, true);
    proxy.setShowOnlyChecked(true);
    EXPECT_EQ(proxyColumn(proxy, Model::IpRole), (QStringList{"10.0.0.20"}));
    model.setIsShowDVR(true);
    proxy.setShowOnlyChecked(true);
    EXPECT_EQ(proxyColumn(proxy, Model::IpRole).size(), 2);
}

TEST(WizardQrCodes, PayloadsRowsAndRoles) {
    testApp();
    SwShowDeviceQrCode codes;
    QVector<SmartWizardDeviceModelItem> devices{row("aa:bb:cc:dd:ee:ff", 2), row("00-11-22-33-44-55", 1),
                                                row("00:11:22:33:44:66", 4)};
    devices[0].login = QStringLiteral("admin");
    devices[0].password = QStringLiteral("p;w");
    devices[1].login = QStringLiteral("op");
    QSignalSpy reset(&codes, &QAbstractItemModel::modelReset);
    codes.setDevices(devices);
    // The list is set without a modelReset, so a view cannot rely on that signal to learn of it.
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(codes.rowCount(), 3);
    EXPECT_EQ(codes.roleNames(), (QHash<int, QByteArray>{{257, "qrCode"}}));
    // The first field is 1 for type 2 and 2 for types 1 and 4. Colons are taken out of the MAC
    // address while dashes stay, and a missing login or password keeps its separator.
    EXPECT_EQ(codes.data(codes.index(0), 257).toString(), QStringLiteral("1;1;1;admin;p;w;aabbccddeeff"));
    EXPECT_EQ(codes.data(codes.index(1), 257).toString(), QStringLiteral("2;1;1;op;;00-11-22-33-44-55"));
    EXPECT_EQ(codes.data(codes.index(2), 257).toString(), QStringLiteral("2;1;1;;;001122334466"));
    // Another role on a real row gives an empty string, but a row outside the list gives an
    // invalid value.
    EXPECT_EQ(codes.data(codes.index(0), Qt::DisplayRole), QVariant(QString()));
    EXPECT_FALSE(codes.data(codes.index(3), 257).isValid());
    EXPECT_FALSE(codes.data(QModelIndex(), 257).isValid());
}

} // namespace
