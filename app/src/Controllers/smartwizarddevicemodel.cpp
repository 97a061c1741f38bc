/*
 * Holds the found devices as table rows identified by MAC, with a proxy that filters and sorts
 * them for the page. Row contents and statuses enter through setItem, setStatus and appendItem,
 * which derive inProgress from the status; isAnyInProgress then tells the controller whether work
 * is left. The checked flags follow their own rule, that checking one recorder unchecks the
 * others. A row number outside the list is ignored on writing and gives an empty value on reading.
 * The closing function turns a row into the parameters of an SDK login.
 */
#include "Controllers/smartwizarddevicemodel.h"

#include "Utils/Utils.h"

#include <algorithm>

SmartWizardDeviceModel::SmartWizardDeviceModel(QObject *parent) : QAbstractTableModel(parent) {}

// Every status not listed, such as WAITING or REBOOTING, counts as still running. A new end status
// must be added here, or its rows stay in progress and keep the controller's pending flag set.
bool SmartWizardDeviceModel::isFinalStatus(int status) {
    switch (status) {
    case NO_ERRORS:
    case CONNECTION_TIMEOUT:
    case FILE_NOT_FOUND:
    case STORAGE_NOT_FOUND:
    case WRONG_LOGIN_OR_PASSWORD:
    case FIRMWARE_NOT_FOUND:
    case FIRMWARE_SERVICE_IS_NOT_REACHABLE:
    case FIRMWARE_FAILED:
    case WRITE_CONFIG_ERROR:
    case NOT_SUPPORTED:
        return true;
    default:
        return false;
    }
}

bool SmartWizardDeviceModel::isErrorStatus(int status) {
    // NOT_SUPPORTED and the missing-file and missing-storage statuses count as errors too;
    // NO_ERRORS is the one final status that does not.
    return status != NO_ERRORS && isFinalStatus(status);
}

int SmartWizardDeviceModel::rowCount(const QModelIndex &) const {
    return rows.size();
}

int SmartWizardDeviceModel::columnCount(const QModelIndex &) const {
    return 7;
}

QVariant SmartWizardDeviceModel::data(const QModelIndex &index, int role) const {
    // Only the row is used: values are chosen by role, so each column of a row gives the same
    // answer.
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const SmartWizardDeviceModelItem &row = rows.at(index.row());
    switch (role) {
    case CheckedRole:
        return row.checked;
    case IpRole:
        return row.ip;
    case MacRole:
        return row.mac;
    case StatusRole:
        return row.status;
    case DHCPRole:
        return row.dhcp;
    case TypeRole:
        return row.deviceType;
    case isVisible:
        return true;
    default:
        return {};
    }
}

QVariant SmartWizardDeviceModel::headerData(int, Qt::Orientation, int role) const {
    switch (role) {
    case CheckedRole:
        return QStringLiteral("Checked untr");
    case IpRole:
        return QStringLiteral("IP untr");
    case MacRole:
        return QStringLiteral("MAC untr");
    case StatusRole:
        return QStringLiteral("Status untr");
    case DHCPRole:
        return QStringLiteral("DHCP untr");
    case TypeRole:
        return QStringLiteral("Type untr");
    default:
        return QStringLiteral("unknown");
    }
}

QHash<int, QByteArray> SmartWizardDeviceModel::roleNames() const {
    // Views address the roles by these names, so renaming one breaks their bindings without a
    // compile error.
    return {{CheckedRole, "checked"}, {IpRole, "ip"},     {MacRole, "mac"},
            {StatusRole, "status"},   {DHCPRole, "dhcp"}, {TypeRole, "deviceType"},
            {isVisible, "isVisible"}};
}

// Upper and lower case are equal, so "AA:0B" finds "aa:0b". The first match wins, and two rows
// without a MAC would count as the same device.
int SmartWizardDeviceModel::rowOfMac(const QString &mac) const {
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).mac.compare(mac, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void SmartWizardDeviceModel::updateItem(SmartWizardDeviceModelItem item) {
    const int row = rowOfMac(item.mac);
    // A result for a row that has been cleared meanwhile is dropped here, not appended.
    if (row >= 0)
        setItem(row, std::move(item));
}

void SmartWizardDeviceModel::setItem(int row, SmartWizardDeviceModelItem item) {
    if (!validRow(row))
        return;
    // The caller's inProgress is overwritten, but everything else, the checked flag included,
    // replaces the stored row; a partly filled item would wipe the rest.
    item.inProgress = !isFinalStatus(item.status);
    rows[row] = std::move(item);
    emit dataChanged(index(row, 0), index(row, 0));
}

void SmartWizardDeviceModel::setStatus(int row, int status) {
    if (!validRow(row))
        return;
    rows[row].status = status;
    rows[row].inProgress = !isFinalStatus(status);
    emit dataChanged(index(row, 0), index(row, 0), {StatusRole});
}

int SmartWizardDeviceModel::appendItem(SmartWizardDeviceModelItem item) {
    // The size before the insertion is the new row's number, and Qt must be told of it before the
    // list grows.
    const int n = rows.size();
    item.inProgress = !isFinalStatus(item.status);
    beginInsertRows(QModelIndex(), n, n);
    rows.append(std::move(item));
    endInsertRows();
    return n;
}

bool SmartWizardDeviceModel::containsMac(const SmartWizardDeviceModelItem &item) const {
    return rowOfMac(item.mac) >= 0;
}

void SmartWizardDeviceModel::clear() {
    beginResetModel();
    rows.clear();
    endResetModel();
}

SmartWizardDeviceModelItem SmartWizardDeviceModel::item(int row) const {
    return validRow(row) ? rows.at(row) : SmartWizardDeviceModelItem();
}

QVariantList SmartWizardDeviceModel::networkConfig(int row) const {
    if (!validRow(row))
        return {};
    const SmartWizardDeviceModelItem &r = rows.at(row);
    // setNetworkConfigThread reads a list in this order by position, so neither side can be
    // reordered alone.
    return {r.ip, r.netmask, r.gateway, r.dns1, r.dns2, r.login, r.password};
}

bool SmartWizardDeviceModel::isAnyInProgress() const {
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const SmartWizardDeviceModelItem &r) { return r.inProgress; });
}

bool SmartWizardDeviceModel::isAnyChecked() const {
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const SmartWizardDeviceModelItem &r) { return r.checked; });
}

int SmartWizardDeviceModel::checkedCount(int deviceType) const {
    return int(std::count_if(rows.cbegin(), rows.cend(), [deviceType](const SmartWizardDeviceModelItem &r) {
        return r.checked && r.deviceType == deviceType;
    }));
}

void SmartWizardDeviceModel::select(int row, bool checked) {
    if (!validRow(row))
        return;
    // Checking a recorder first unchecks all recorders, this one included, so the assignment below
    // must come after the loop. Other devices keep their flags, and unchecking touches only the
    // given row.
    if (checked && isRecorderType(rows.at(row).deviceType))
        for (SmartWizardDeviceModelItem &r : rows)
            if (isRecorderType(r.deviceType))
                r.checked = false;
    rows[row].checked = checked;
    // Several rows may have changed, so all are announced; validRow has already ruled out an empty
    // list.
    emit dataChanged(index(0, 0), index(rows.size() - 1, 0), {CheckedRole});
}

void SmartWizardDeviceModel::selectAll(bool checked) {
    for (SmartWizardDeviceModelItem &r : rows)
        if (!isRecorderType(r.deviceType))
            r.checked = checked;
    // An empty list has no last row, and index(-1, 0) would be invalid.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, 0), {CheckedRole});
}

// --- proxy ---------------------------------------------------------------------------

void ProxySmartWizardDeviceModel::setShowOnlyChecked(bool value) {
    showOnlyChecked = value;
    invalidateFilter();
}

void ProxySmartWizardDeviceModel::sortByRole(int role, Qt::SortOrder order) {
    // The role is set before sorting because lessThan compares by it; column 0 serves for every
    // role.
    setSortRole(role);
    sort(0, order);
}

bool ProxySmartWizardDeviceModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const {
    const auto *source = qobject_cast<const SmartWizardDeviceModel *>(sourceModel());
    if (!source)
        return true;
    const SmartWizardDeviceModelItem row = source->item(sourceRow);
    // Hidden recorders stay hidden even when checked; this test comes before the checked filter.
    if (!source->getIsShowDVR() && SmartWizardDeviceModel::isRecorderType(row.deviceType))
        return false;
    return !showOnlyChecked || row.checked;
}

bool ProxySmartWizardDeviceModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const QVariant l = sourceModel()->data(left, sortRole());
    const QVariant r = sourceModel()->data(right, sortRole());
    switch (sortRole()) {
    case SmartWizardDeviceModel::IpRole:
        // Addresses are compared as numbers: as text, one ending in .10 would sort before one
        // ending in .9.
        return Utils::ipToNumber(l.toString()) < Utils::ipToNumber(r.toString());
    case SmartWizardDeviceModel::MacRole:
        return Utils::macToNumber(l.toString()) < Utils::macToNumber(r.toString());
    case SmartWizardDeviceModel::StatusRole:
    case SmartWizardDeviceModel::TypeRole:
        return l.toInt() < r.toInt();
    default:
        // For any other role no row is less than another, so sorting by it does not rank them.
        return false;
    }
}

VSDK_LoginInfo wizardLoginInfo(const SmartWizardDeviceModelItem &item, uint8_t connections) {
    VSDK_LoginInfo info;
    info.loginId = 0;
    // The login uses the row's udid as SDK type; checkConnection later sets it to 0 for its
    // general request.
    info.sdkType = uint32_t(item.udid);
    // The target has the form ip:port, so both must be filled in the row before a login.
    info.connectStr = (item.ip + QLatin1Char(':') + QString::number(item.port)).toStdString();
    info.userName = item.login.toStdString();
    info.password = item.password.toStdString();
    info.extraConnection = connections;
    return info;
}
