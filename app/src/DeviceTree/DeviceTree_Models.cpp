#include "DeviceTree/DeviceTree_Models.h"

#include <QDebug>
#include <QJSEngine>
#include <QPersistentModelIndex>
#include <QStringList>

#include <limits>

namespace DeviceTree {

namespace {

QStringList pathParts(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

// ---- save batching ----------------------------------------------------------------------

Model::SaveBatch::SaveBatch(Model &model) : m_model(model) {
    ++m_model.m_batchDepth;
}

Model::SaveBatch::~SaveBatch() {
    if (--m_model.m_batchDepth == 0 && m_model.m_savePending) {
        m_model.m_savePending = false;
        m_model.requestSave();
    }
}

void Model::requestSave() {
    if (m_batchDepth > 0) {
        m_savePending = true;
        return;
    }
    if (m_saveConfig)
        m_saveConfig();
}

// ---- construction and Qt model overrides --------------------------------------------------

Model::Model(Manager *manager, Item *root) : m_manager(manager), m_root(root) {
    connect(this, &QAbstractItemModel::dataChanged, this, &Model::onDataChanged, Qt::DirectConnection);
}

Item *Model::itemFromIndex(const QModelIndex &index) const {
    if (!index.isValid())
        return m_root;
    if (index.model() != this) {
        // A proxy's or another tree's index would be read as our pointer.
        qWarning() << "Index of another model." << index;
        return nullptr;
    }
    return static_cast<Item *>(index.internalPointer());
}

QModelIndex Model::indexOfItem(const Item *item) const {
    if (!item || item == m_root || item->row() < 0)
        return QModelIndex();
    return createIndex(item->row(), 0, const_cast<Item *>(item));
}

QModelIndex Model::index(int row, int column, const QModelIndex &parent) const {
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const Item *parentItem = itemFromIndex(parent);
    Item *child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex Model::parent(const QModelIndex &index) const {
    if (!index.isValid())
        return QModelIndex();
    const Item *item = itemFromIndex(index);
    Item *parentItem = item ? item->parent() : nullptr;
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int Model::rowCount(const QModelIndex &parent) const {
    if (parent.column() > 0)
        return 0;
    const Item *item = itemFromIndex(parent);
    return item ? item->childCount() : 0;
}

int Model::columnCount(const QModelIndex &) const {
    return 1;
}

QVariant Model::data(const QModelIndex &, int role) const {
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

void Model::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                          const QVector<int> &roles) {
    qDebug() << "DeviceTreeModel onDataChanged " << topLeft << bottomRight << " " << roles;
    requestSave();
}

void Model::changed(const Item *item) {
    const QModelIndex index = indexOfItem(item);
    if (index.isValid())
        emit dataChanged(index, index);
}

void Model::changedChildren(const Item *parent) {
    if (!parent->hasChildren())
        return;
    const QModelIndex parentIndex = indexOfItem(parent);
    emit dataChanged(index(0, 0, parentIndex), index(parent->childCount() - 1, 0, parentIndex));
}

// ---- getters ----------------------------------------------------------------------------

Item Model::item(const QModelIndex &index) const {
    const Item *found = itemFromIndex(index);
    return found ? *found : Item();
}

namespace {

// A copy of the item as T, or a default T marked invalid.
template <typename T> T itemAs(const Item *item) {
    if (const T *typed = dynamic_cast<const T *>(item))
        return T(*typed);
    T invalid;
    invalid.markInvalid();
    return invalid;
}

} // namespace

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

// ---- highlight marks --------------------------------------------------------------------

void Model::clearMark(Item *item, bool alt) {
    if (alt ? item->altHighlighted() : item->highlighted()) {
        alt ? item->setAltHighlighted(false) : item->setHighlighted(false);
        changed(item);
    }
    for (Item *child : item->children())
        clearMark(child, alt);
}

void Model::setMark(const QModelIndex &index, bool alt) {
    Item *item = itemFromIndex(index);
    if (!item)
        return;
    SaveBatch batch(*this);
    if (item == m_root) {
        clearMark(m_root, alt);
        return;
    }
    if (alt ? item->altHighlighted() : item->highlighted())
        return;
    clearMark(m_root, alt);
    alt ? item->setAltHighlighted(true) : item->setHighlighted(true);
    emit dataChanged(index, index);
}

void Model::setHighlighted(const QModelIndex &index) {
    setMark(index, false);
}

void Model::setAltHighlighted(const QModelIndex &index) {
    setMark(index, true);
}

void Model::clearHighlighted(const QModelIndex &baseIndex) {
    if (Item *base = itemFromIndex(baseIndex)) {
        SaveBatch batch(*this);
        clearMark(base, false);
    }
}

void Model::clearAltHighlighted(const QModelIndex &baseIndex) {
    if (Item *base = itemFromIndex(baseIndex)) {
        SaveBatch batch(*this);
        clearMark(base, true);
    }
}

QModelIndex Model::getHighlighted(const QModelIndex &baseIndex) const {
    const Item *base = itemFromIndex(baseIndex);
    if (!base)
        return QModelIndex();
    if (base != m_root && base->highlighted())
        return baseIndex;
    for (int row = 0; row < base->childCount(); ++row) {
        const QModelIndex found = getHighlighted(index(row, 0, baseIndex));
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

// ---- expanded, enabled ------------------------------------------------------------------

void Model::setExpanded(const QModelIndex &index, bool expanded) {
    Item *item = itemFromIndex(index);
    if (item && item != m_root)
        item->setExpanded(expanded);
}

void Model::setEnabled(const QModelIndex &index, bool enabled) {
    Item *item = itemFromIndex(index);
    if (!item || item == m_root || item->enabled() == enabled)
        return;
    item->setEnabled(enabled);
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
    for (Item *ancestor = item->parent(); ancestor && ancestor != m_root; ancestor = ancestor->parent()) {
        ancestor->setChecked(derivedState(ancestor));
        changed(ancestor);
    }
}

void Model::setChecked(const QModelIndex &index, bool checked, bool force) {
    Item *item = itemFromIndex(index);
    if (!item || item == m_root)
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
    if (base != m_root)
        base->setChecked(state);
    apply(base);
    if (base != m_root) {
        updateAncestors(base);
        changed(base);
    }
}

// ---- paths ------------------------------------------------------------------------------

QModelIndex Model::indexByPath(const QString &path) const {
    const QStringList parts = pathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    const Item *current = m_root;
    for (const QString &part : parts) {
        const Item *next = nullptr;
        for (const Item *child : current->children()) {
            if (child->name() == part) {
                next = child;
                break;
            }
        }
        if (!next)
            return QModelIndex();
        current = next;
    }
    return indexOfItem(current);
}

QModelIndex Model::indexByNumericPath(const QString &path) const {
    const QStringList parts = pathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    const Item *current = m_root;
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
    const bool intoTarget = moveToFolder && (target == m_root || target->type() == ItemType::Folder ||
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

void Model::clearChildren(const QModelIndex &index) {
    Item *item = itemFromIndex(index);
    if (!item || !item->hasChildren())
        return;
    beginRemoveRows(index, 0, item->childCount() - 1);
    item->clear();
    endRemoveRows();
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
    qDebug() << "insertDevice target valid:" << (targetIndex.isValid() ? 1 : 0);
    if (!targetIndex.isValid() && m_root->hasChildren()) {
        qWarning() << "Invalid target index." << targetIndex;
        return QModelIndex();
    }
    Item *target = itemFromIndex(targetIndex);
    if (!target)
        return QModelIndex();
    if (!target->parent() && m_root->hasChildren()) {
        qWarning() << "Invalid target item's parent." << targetIndex;
        return QModelIndex();
    }
    const bool intoTarget = insertToFolder && (target == m_root || target->type() == ItemType::Folder ||
                                               target->type() == ItemType::Root);
    Item *parentItem = intoTarget ? target : target->parent();
    if (!parentItem) {
        // An empty tree has nothing to insert beside.
        qWarning() << "Invalid target index." << targetIndex;
        return QModelIndex();
    }
    const int row =
        intoTarget ? parentItem->childCount() : (insertBefore ? target->row() : target->row() + 1);
    auto *added = new Device;
    added->copyFrom(device);
    beginInsertRows(indexOfItem(parentItem), row, row);
    parentItem->insertChild(added, row);
    endInsertRows();
    requestSave();
    return indexOfItem(added);
}

QModelIndex Model::insertFolder(const QString &path) {
    const QStringList parts = pathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    Item *current = m_root;
    for (const QString &part : parts) {
        Item *next = nullptr;
        for (Item *child : current->children()) {
            if (child->type() == ItemType::Folder && child->name() == part) {
                next = child;
                break;
            }
        }
        if (!next) {
            auto *folder = new Folder;
            folder->setName(part);
            const int row = current->childCount();
            beginInsertRows(indexOfItem(current), row, row);
            current->appendChild(folder);
            endInsertRows();
            next = folder;
        }
        current = next;
    }
    requestSave();
    return indexOfItem(current);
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

void Model::connectItem(const QModelIndex &index, int windowID) {
    if (!m_connectItem) {
        qWarning() << "No device controller to connect" << index;
        return;
    }
    m_connectItem(this, index, windowID);
}

// ---- walks ------------------------------------------------------------------------------

bool Model::forEachBelow(const QModelIndex &base, const std::function<bool(const QModelIndex &)> &f) const {
    const Item *baseItem = itemFromIndex(base);
    if (!baseItem)
        return false;
    // The count is read again at each step: f may change the tree.
    for (int row = 0; row < rowCount(base); ++row) {
        const QModelIndex child = index(row, 0, base);
        if (!f(child) || !forEachBelow(child, f))
            return false;
    }
    return true;
}

QJSEngine *Model::scriptEngine() const {
    return m_engine ? m_engine : qjsEngine(this);
}

bool Model::qmlForEach(const QJSValue &func, const QModelIndex &baseIndex) {
    QJSEngine *engine = scriptEngine();
    if (!engine) {
        qWarning() << "qmlForEach: no script engine";
        return false;
    }
    return forEachBelow(baseIndex, [&](const QModelIndex &child) {
        if (!func.isCallable())
            return false;
        QJSValue callable = func;
        return callable.call({engine->toScriptValue(child)}).toBool();
    });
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
        m_root->clear();
}

void Model::endReset() {
    endResetModel();
}

} // namespace DeviceTree
