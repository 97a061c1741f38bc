#include "DeviceTree/DeviceTree_Models.h"

#include <QDebug>
#include <QJSEngine>
#include <QPersistentModelIndex>

#include <limits>

namespace DeviceTree {

// ---- construction and Qt model overrides --------------------------------------------------

Model::Model(Manager *manager, Item *root) : TreeModel(manager, root) {
    connect(this, &QAbstractItemModel::dataChanged, this, &Model::onDataChanged, Qt::DirectConnection);
}

QVariant Model::data(const QModelIndex &, int role) const {
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

void Model::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                          const QVector<int> &roles) {
    qDebug() << "DeviceTreeModel onDataChanged " << topLeft << bottomRight << " " << roles;
    requestSave();
}

// ---- getters ----------------------------------------------------------------------------

Folder Model::itemAsFolder(const QModelIndex &index) const {
    return itemAs<Folder>(itemFromIndex(index));
}

Device Model::itemAsDevice(const QModelIndex &index) const {
    return itemAs<Device>(itemFromIndex(index));
}

DeviceChannel Model::itemAsDeviceChannel(const QModelIndex &index) const {
    // View tiles derive from the channel class but are no channels.
    const Item *found = itemFromIndex(index);
    return itemAs<DeviceChannel>(found && found->type() == ItemType::DeviceChannel ? found : nullptr);
}

View Model::itemAsView(const QModelIndex &index) const {
    return itemAs<View>(itemFromIndex(index));
}

ViewChannel Model::itemAsViewChannel(const QModelIndex &index) const {
    return itemAs<ViewChannel>(itemFromIndex(index));
}

// ---- replacing values -------------------------------------------------------------------

void Model::setDevice(const Device &device, const QModelIndex &index) {
    auto *target = dynamic_cast<Device *>(itemFromIndex(index));
    if (!target) {
        qDebug() << "Index does not point to device instance." << index;
        return;
    }
    // As copyFrom, but the node keeps its place whatever the value says.
    target->copyBaseValues(device);
    target->copyDeviceFields(device);
    emit dataChanged(index, index);
}

void Model::setFolder(const Folder &folder, const QModelIndex &index) {
    auto *target = dynamic_cast<Folder *>(itemFromIndex(index));
    if (!target) {
        qDebug() << "Index does not point to folder instance." << index;
        return;
    }
    target->copyBaseValues(folder);
    emit dataChanged(index, index);
}

void Model::setView(const View &view, const QModelIndex &index) {
    auto *target = dynamic_cast<View *>(itemFromIndex(index));
    if (!target) {
        qDebug() << "Index does not point to view instance." << index;
        return;
    }
    target->copyBaseValues(view);
    target->setViewType(view.viewType());
    emit dataChanged(index, index);
}

// ---- check states -----------------------------------------------------------------------

namespace {

// Any and all of the states below an item, in one walk that stops once both are known.
struct CheckTally {
    bool any = false;
    bool all = true;
    bool seen = false;
};

void tally(const Item *item, CheckTally &t) {
    for (const Item *child : item->children()) {
        t.seen = true;
        if (child->checked() != CheckBoxState::UNSELECTED && child->type() != ItemType::Root)
            t.any = true;
        if (child->checked() == CheckBoxState::UNSELECTED)
            t.all = false;
        if (t.any && !t.all)
            return;
        tally(child, t);
        if (t.any && !t.all)
            return;
    }
}

} // namespace

bool Model::isAnyChecked(const QModelIndex &baseIndex) const {
    const Item *base = itemFromIndex(baseIndex);
    if (!base)
        return false;
    CheckTally t;
    tally(base, t);
    return t.any;
}

bool Model::isAllChecked(const QModelIndex &baseIndex) const {
    const Item *base = itemFromIndex(baseIndex);
    if (!base || (base->type() == ItemType::Root && !base->hasChildren()))
        return false;
    CheckTally t;
    tally(base, t);
    return t.all;
}

CheckBoxState::Enum Model::derivedState(const Item *item) const {
    CheckTally t;
    tally(item, t);
    if (!t.any)
        return CheckBoxState::UNSELECTED;
    return t.all ? CheckBoxState::SELECTED : CheckBoxState::PARTIAL_SELECTED;
}

// The state spreads through folders; a folder the spread reached ends with the state its
// subtree gives it, as it would after every child had updated its ancestors.
void Model::applyCheck(Item *item, CheckBoxState::Enum state, bool force, QVector<Item *> &touched) {
    item->setChecked(state);
    touched.append(item);
    if (!force || item->type() != ItemType::Folder || !item->hasChildren())
        return;
    for (Item *child : item->children())
        applyCheck(child, state, true, touched);
    item->setChecked(derivedState(item));
}

void Model::updateAncestors(Item *item) {
    for (Item *ancestor = item->parent(); ancestor && ancestor != root(); ancestor = ancestor->parent()) {
        ancestor->setChecked(derivedState(ancestor));
        changed(ancestor);
    }
}

void Model::setChecked(const QModelIndex &index, bool checked, bool force) {
    Item *item = itemFromIndex(index);
    if (!item || item == root())
        return;
    SaveBatch batch(*this);
    QVector<Item *> touched;
    applyCheck(item, checked ? CheckBoxState::SELECTED : CheckBoxState::UNSELECTED, force, touched);
    updateAncestors(item);
    for (auto it = touched.crbegin(); it != touched.crend(); ++it)
        changed(*it);
}

void Model::setAllChecked(bool checked, const QModelIndex &baseIndex) {
    Item *base = itemFromIndex(baseIndex);
    if (!base)
        return;
    const CheckBoxState::Enum state = checked ? CheckBoxState::SELECTED : CheckBoxState::UNSELECTED;
    SaveBatch batch(*this);
    // Every item below the base gets the state, so no intermediate states are needed: set
    // them in one walk, announce each parent's rows as one range, then fix the ancestors.
    std::function<void(Item *)> apply = [&](Item *item) {
        for (Item *child : item->children()) {
            child->setChecked(state);
            apply(child);
        }
        changedChildren(item);
    };
    if (base != root())
        base->setChecked(state);
    apply(base);
    if (base != root()) {
        updateAncestors(base);
        changed(base);
    }
}

// ---- paths ------------------------------------------------------------------------------

QModelIndex Model::indexByNumericPath(const QString &path) const {
    const QStringList parts = treePathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    const Item *current = root();
    for (const QString &part : parts) {
        bool ok = false;
        const uint row = part.toUInt(&ok);
        if (!ok || row > uint(std::numeric_limits<int>::max()))
            return QModelIndex();
        current = current->child(int(row));
        if (!current)
            return QModelIndex();
    }
    return indexOfItem(current);
}

// ---- structure --------------------------------------------------------------------------

QModelIndex Model::moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex, bool moveToFolder,
                            bool moveBefore) {
    if (sourceIndex == targetIndex)
        return QModelIndex();
    if (!sourceIndex.isValid()) {
        qWarning() << "Invalid source index." << sourceIndex;
        return QModelIndex();
    }
    if (!targetIndex.isValid() && !moveToFolder) {
        qWarning() << "Invalid target index." << targetIndex;
        return QModelIndex();
    }
    Item *source = itemFromIndex(sourceIndex);
    Item *target = itemFromIndex(targetIndex);
    if (!source || !target)
        return QModelIndex();
    if (!source->parent()) {
        qWarning() << "Invalid source item's parent." << sourceIndex;
        return QModelIndex();
    }
    if (!target->parent() && !moveToFolder) {
        qWarning() << "Invalid target item's parent." << targetIndex;
        return QModelIndex();
    }
    if (target->isDescendantOf(source) || (moveToFolder && target == source->parent()))
        return QModelIndex();

    Item *fromParent = source->parent();
    const int fromRow = source->row();
    const bool intoTarget = moveToFolder && (target == root() || target->type() == ItemType::Folder ||
                                             target->type() == ItemType::Root);
    Item *toParent = intoTarget ? target : target->parent();
    if (!toParent)
        return QModelIndex();
    // Row in the list without the source, then the same place in Qt's before-the-move terms.
    int finalRow = toParent->childCount() - (toParent == fromParent ? 1 : 0);
    if (!intoTarget) {
        const int targetRow = target->row() - (toParent == fromParent && target->row() > fromRow ? 1 : 0);
        finalRow = moveBefore ? targetRow : targetRow + 1;
    }
    const int destination = (toParent == fromParent && finalRow >= fromRow) ? finalRow + 1 : finalRow;
    if (toParent == fromParent && (destination == fromRow || destination == fromRow + 1))
        return sourceIndex; // already there

    // A move, not a removal and an insertion, so persistent indexes follow the item.
    if (!beginMoveRows(indexOfItem(fromParent), fromRow, fromRow, indexOfItem(toParent), destination))
        return QModelIndex();
    Item *moved = fromParent->takeChild(fromRow);
    toParent->insertChild(moved, finalRow);
    endMoveRows();
    requestSave();
    return indexOfItem(moved);
}

void Model::removeItem(const QModelIndex &index) {
    if (!index.isValid()) {
        qWarning() << "Invalid index." << index;
        return;
    }
    Item *item = itemFromIndex(index);
    if (!item)
        return;
    Item *parentItem = item->parent();
    if (!parentItem) {
        qWarning() << "Invalid item's parent." << index;
        return;
    }
    const int row = item->row();
    beginRemoveRows(indexOfItem(parentItem), row, row);
    parentItem->removeChild(row);
    endRemoveRows();
    requestSave();
}

QModelIndex Model::appendItem(const Item &item, const QModelIndex &parentIndex) {
    Item *parentItem = itemFromIndex(parentIndex);
    if (!parentItem)
        return QModelIndex();
    const int row = parentItem->childCount();
    auto *added = new Item(item.plainCopy());
    beginInsertRows(parentIndex, row, row);
    parentItem->appendChild(added);
    endInsertRows();
    return indexOfItem(added);
}

QModelIndex Model::appendDevice(const Device &device, const QModelIndex &parentIndex) {
    if (device.type() != ItemType::Device) {
        qDebug() << "Invalid device.";
        return QModelIndex();
    }
    Item *parentItem = itemFromIndex(parentIndex);
    if (!parentItem)
        return QModelIndex();
    auto *added = new Device;
    added->copyFrom(device);
    const int row = parentItem->childCount();
    beginInsertRows(parentIndex, row, row);
    parentItem->appendChild(added);
    endInsertRows();
    requestSave();
    return indexOfItem(added);
}

QModelIndex Model::insertDevice(const Device &device, const QModelIndex &targetIndex, bool insertToFolder,
                                bool insertBefore) {
    if (device.type() != ItemType::Device) {
        qDebug() << "Invalid device.";
        return QModelIndex();
    }
    auto *added = new Device;
    added->copyFrom(device);
    return insertDropped(added, targetIndex, insertToFolder, insertBefore, ItemType::Folder, true);
}

QModelIndex Model::insertFolder(const QString &path) {
    return insertFolderPath(
        path, ItemType::Folder, [] { return new Folder; }, true);
}

QModelIndex Model::appendView(const View &view, const QVariantList &viewChannels,
                              const QModelIndex &parentIndex) {
    if (view.type() != ItemType::View) {
        qDebug() << "Invalid view.";
        return QModelIndex();
    }
    Item *parentItem = itemFromIndex(parentIndex);
    if (!parentItem)
        return QModelIndex();
    auto *added = new View;
    added->copyBaseValues(view);
    added->setViewType(view.viewType());
    for (const QVariant &value : viewChannels) {
        ViewChannel tile;
        if (value.userType() == qMetaTypeId<ViewChannel>())
            tile = value.value<ViewChannel>();
        else if (value.canConvert<ViewChannel>())
            tile = value.value<ViewChannel>();
        added->appendChild(new ViewChannel(tile));
    }
    const int row = parentItem->childCount();
    beginInsertRows(parentIndex, row, row);
    parentItem->appendChild(added);
    endInsertRows();
    qDebug() << "appendView save enter";
    requestSave();
    return indexOfItem(added);
}

// ---- recorder refresh -------------------------------------------------------------------

bool Model::loginToDevice(const Device &device, VSDK_LoginInfo &info) {
    if (!m_sdk.isComplete()) {
        qWarning() << "No device SDK to log in with.";
        return false;
    }
    info.loginId = 0;
    info.sdkType = static_cast<uint32_t>(device.udid());
    const QString address = device.mediaPort() <= 0
                                ? device.address()
                                : device.address() + QLatin1Char(':') + QString::number(device.mediaPort());
    info.connectStr = address.toStdString();
    info.userName = device.login().toStdString();
    info.password = device.password().toStdString();
    info.extraConnection = 1;
    VSDK_Result result;
    m_sdk.login(&info, &result);
    if (result.code != 0) {
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
        return false;
    }
    return true;
}

// Logs in and reads the device's kind; on success the login is open and the item updated.
bool Model::refreshDevice(const QModelIndex &index, Device *&device, VSDK_LoginInfo &info,
                          DeviceInfo &deviceInfo) {
    Item *item = itemFromIndex(index);
    if (!item || item->type() != ItemType::Device)
        return false;
    device = dynamic_cast<Device *>(item);
    if (!device) {
        qDebug() << "Invalid device." << index;
        return false;
    }
    if (device->deviceType() == DeviceType::IPC)
        return false;
    qDebug() << "device:" << device->toString(QStringLiteral("; "));
    if (!loginToDevice(*device, info))
        return false;
    VSDK_Result result;
    if (!m_sdk.getDeviceInfo(info.loginId, &deviceInfo, &result)) {
        qDebug() << "VSDK_getDeviceInfo() error:" << result.code << result.subcode;
        m_sdk.logout(info.loginId, nullptr);
        return false;
    }
    device->setUdid(static_cast<UDID::Enum>(info.sdkType));
    device->setDeviceType(static_cast<DeviceType::Enum>(deviceInfo.kind));
    return true;
}

void Model::updateDeviceChannels(const QModelIndex &index) {
    Device *device = nullptr;
    VSDK_LoginInfo info;
    DeviceInfo deviceInfo;
    if (!refreshDevice(index, device, info, deviceInfo))
        return;
    emit dataChanged(index, index);

    const int count = qBound(0, deviceInfo.channelCount, maxChannels);
    if (deviceInfo.channelCount > maxChannels)
        qWarning() << "Device reports" << deviceInfo.channelCount << "channels; keeping" << maxChannels;
    if (deviceInfo.kind != DeviceType::IPC && count > 0) {
        std::vector<VSDK_ChannelInfo> channels;
        VSDK_Result result;
        if (!m_sdk.getChannelsInfo(info.loginId, &channels, &result)) {
            qDebug() << "VSDK_getChannelsInfo() error:" << result.code << result.subcode;
            channels.clear();
        }
        // The rows really added: after whatever the device already holds.
        const int first = device->childCount();
        beginInsertRows(index, first, first + count - 1);
        for (int i = 0; i < count; ++i) {
            auto *channel = new DeviceChannel;
            channel->setChannelID(i);
            channel->setName(size_t(i) < channels.size() ? QString::fromStdString(channels[size_t(i)].name)
                                                         : QStringLiteral("<channel %1>").arg(i + 1));
            device->appendChild(channel);
        }
        endInsertRows();
    }
    m_sdk.logout(info.loginId, nullptr);
}

int Model::getDeviceChannelsCount(const QModelIndex &index) {
    Device *device = nullptr;
    VSDK_LoginInfo info;
    DeviceInfo deviceInfo;
    if (!refreshDevice(index, device, info, deviceInfo))
        return 0;
    device->setChannelCount(deviceInfo.channelCount);
    qDebug() << "device->channelCount " << device->channelCount();
    emit dataChanged(index, index);
    m_sdk.logout(info.loginId, nullptr);
    return device->channelCount();
}

// ---- reset ------------------------------------------------------------------------------

void Model::beginReset(bool merge) {
    beginResetModel();
    if (!merge)
        root()->clear();
}

} // namespace DeviceTree