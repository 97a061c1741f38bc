/*
 * Edits the local device tree through Qt's item model and asks recorders for their channels in the
 * background. Structural edits find the item behind an index and change it between the matching
 * begin and end calls; value edits announce themselves by dataChanged, which also leads to the
 * save. Check marks go down through folders, then the ancestors are worked out again from below. A
 * device question is noted under a ticket, runs on the model's lane with copied login data, and
 * returns as a queued call that looks the device up again. The lane's jobs hold this model's
 * pointer, so endRefreshes has to come before its end.
 */
#include "DeviceTree/DeviceTree_Models.h"

#include <QDebug>
#include <QJSEngine>
#include <QPersistentModelIndex>

#include <limits>

namespace DeviceTree {

// ---- construction and Qt model overrides --------------------------------------------------

Model::Model(Manager *manager, Item *root) : TreeModel(manager, root) {
    // The direct connection runs the slot inside each emit, so code that emits dataChanged needs
    // no save request of its own. Row insertions, moves and removals do not emit that signal,
    // which is why moveItem, removeItem, appendDevice and appendView ask for the save themselves.
    connect(this, &QAbstractItemModel::dataChanged, this, &Model::onDataChanged, Qt::DirectConnection);
}

// A refresh still asking its device holds this model: it ends first.
Model::~Model() {
    endRefreshes();
}

// The index plays no part: the display role gives an empty string and other roles an invalid
// value. Item values are read through the itemAs getters instead.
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
    // The result is a copy, as with the other itemAs getters: changing it leaves the tree alone
    // until it is handed back through the matching setter, here setFolder.
    return itemAs<Folder>(itemFromIndex(index));
}

Device Model::itemAsDevice(const QModelIndex &index) const {
    return itemAs<Device>(itemFromIndex(index));
}

DeviceChannel Model::itemAsDeviceChannel(const QModelIndex &index) const {
    // View tiles derive from the channel class but are no channels.
    const Item *found = itemFromIndex(index);
    // The type is checked by its enum value because a cast to the channel class would accept a
    // view tile as well.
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
    // Only the fields are taken over, and the emit that follows is also what gets the change
    // saved.
    target->copyDeviceFields(device);
    emit dataChanged(index, index);
}

void Model::setFolder(const Folder &folder, const QModelIndex &index) {
    // A dynamic cast of a null pointer gives null, so an index without an item and one of another
    // kind leave by the same exit, with the tree unchanged.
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
    // The view type is not among the base values copied above and has to be set separately;
    // appendView does the same.
    target->setViewType(view.viewType());
    emit dataChanged(index, index);
}

// ---- check states -----------------------------------------------------------------------

namespace {

// Any and all of the states below an item, in one walk that stops once both are known.
struct CheckTally {
    // The start values are those of an empty set: nothing checked yet, and nothing found that is
    // unchecked. Callers with no children below their item therefore get any false and all true.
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
        // Once something checked and something unchecked have been met, no further item can change
        // the result. With only unchecked items so far the walk must go on, since a checked one
        // may still follow deeper down.
        if (t.any && !t.all)
            return;
        tally(child, t);
        if (t.any && !t.all)
            return;
    }
}

} // namespace

// Looks at the items below the base, not at the base's own mark.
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
    // An empty root is answered with false, while an empty folder counts as all checked, since no
    // child clears the flag.
    if (!base || (base->type() == ItemType::Root && !base->hasChildren()))
        return false;
    CheckTally t;
    tally(base, t);
    return t.all;
}

CheckBoxState::Enum Model::derivedState(const Item *item) const {
    CheckTally t;
    tally(item, t);
    // The test for any comes first because an item with nothing below it has all still true and
    // must end unselected. One checked and one unchecked device give any true and all false, hence
    // partly selected.
    if (!t.any)
        return CheckBoxState::UNSELECTED;
    return t.all ? CheckBoxState::SELECTED : CheckBoxState::PARTIAL_SELECTED;
}

// The state spreads through folders; a folder the spread reached ends with the state its
// subtree gives it, as it would after every child had updated its ancestors.
void Model::applyCheck(Item *item, CheckBoxState::Enum state, bool force, QVector<Item *> &touched) {
    // The item is set and noted before its children, so the list holds every parent ahead of its
    // descendants; setChecked relies on that order. Without force, or on anything but a folder
    // with children, the state stops here.
    item->setChecked(state);
    touched.append(item);
    if (!force || item->type() != ItemType::Folder || !item->hasChildren())
        return;
    for (Item *child : item->children())
        applyCheck(child, state, true, touched);
    item->setChecked(derivedState(item));
}

void Model::updateAncestors(Item *item) {
    // Goes from the nearest ancestor upwards, because derivedState also counts the folders in
    // between and so needs their states to be settled first. The root is left out and keeps its
    // own state.
    for (Item *ancestor = item->parent(); ancestor && ancestor != root(); ancestor = ancestor->parent()) {
        ancestor->setChecked(derivedState(ancestor));
        changed(ancestor);
    }
}

void Model::setChecked(const QModelIndex &index, bool checked, bool force) {
    Item *item = itemFromIndex(index);
    if (!item || item == root())
        return;
    // The batch object lives to the end of the method and so spans all the announcements made
    // below.
    SaveBatch batch(*this);
    QVector<Item *> touched;
    applyCheck(item, checked ? CheckBoxState::SELECTED : CheckBoxState::UNSELECTED, force, touched);
    // All states in the branch are set by now, so the ancestors are worked out from final values.
    // The loop below then announces the touched items in reverse, descendants first and the chosen
    // item last.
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
        // The state goes to every item at every depth, devices and views included, unlike
        // applyCheck, which goes down through folders only. A parent's rows are announced after
        // their own branches are done.
        for (Item *child : item->children()) {
            child->setChecked(state);
            apply(child);
        }
        changedChildren(item);
    };
    if (base != root())
        base->setChecked(state);
    apply(base);
    // Only a base below the root has a mark of its own and ancestors to bring up to date.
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
    // Each part is a row number under the item reached so far: the parts "0" and "2" lead to the
    // third child of the root's first child. A part that is no unsigned number, or a row that does
    // not exist, gives an invalid index.
    const Item *current = root();
    for (const QString &part : parts) {
        bool ok = false;
        const uint row = part.toUInt(&ok);
        // The upper bound keeps the conversion to int from turning a huge number into a negative
        // row.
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
    // An invalid target index is let through only for a move into a folder; a place before or
    // after something needs a real neighbour.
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
    // An item cannot go below itself, as its branch would be cut off from the tree. A move into
    // the folder that already holds it is refused too, so it does not jump to that folder's end.
    if (target->isDescendantOf(source) || (moveToFolder && target == source->parent()))
        return QModelIndex();

    Item *fromParent = source->parent();
    const int fromRow = source->row();
    // Asking to move into something that is no folder, such as a device, falls back to a place
    // beside it under its parent.
    const bool intoTarget = moveToFolder && (target == root() || target->type() == ItemType::Folder ||
                                             target->type() == ItemType::Root);
    Item *toParent = intoTarget ? target : target->parent();
    if (!toParent)
        return QModelIndex();
    // Row in the list without the source, then the same place in Qt's before-the-move terms.
    int finalRow = toParent->childCount() - (toParent == fromParent ? 1 : 0);
    if (!intoTarget) {
        // When source and target share a parent, taking out the source shifts later rows up by
        // one. With A, B, C, D, moving A behind C gives target row 2 - 1 = 1 and final row 2.
        const int targetRow = target->row() - (toParent == fromParent && target->row() > fromRow ? 1 : 0);
        finalRow = moveBefore ? targetRow : targetRow + 1;
    }
    // Qt counts the destination with the source still in its old row, so a move down within one
    // parent needs one more: the final row 2 of A above becomes 3, and the list ends as B, C, A,
    // D. Moving D before B gives 1 for both.
    const int destination = (toParent == fromParent && finalRow >= fromRow) ? finalRow + 1 : finalRow;
    if (toParent == fromParent && (destination == fromRow || destination == fromRow + 1))
        return sourceIndex; // already there

    // A move, not a removal and an insertion, so persistent indexes follow the item.
    if (!beginMoveRows(indexOfItem(fromParent), fromRow, fromRow, indexOfItem(toParent), destination))
        return QModelIndex();
    // The source is already out of the list when it is put back, so finalRow is the right position
    // here and destination would be one too far on a move down.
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
    // The root has no parent and cannot be removed.
    if (!parentItem) {
        qWarning() << "Invalid item's parent." << index;
        return;
    }
    // The row is read before the removal starts, since Qt has to be told the old position while
    // the item is still there.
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
    // The new row is the child count before the append: a parent with three children gets row 3.
    const int row = parentItem->childCount();
    auto *added = new Item(item.plainCopy());
    beginInsertRows(parentIndex, row, row);
    parentItem->appendChild(added);
    endInsertRows();
    return indexOfItem(added);
}

QModelIndex Model::appendDevice(const Device &device, const QModelIndex &parentIndex) {
    // The type is checked before anything is allocated, so a refused value leaves nothing to free.
    // The tree then gets its own device filled from the argument, and the caller's object stays
    // apart from it.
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
        // A fresh tile is made for each value, and one that cannot be converted stays a default
        // tile. Three values with an unusable second one still give three tiles, so the others
        // keep their positions in the view.
        ViewChannel tile;
        if (value.userType() == qMetaTypeId<ViewChannel>())
            tile = value.value<ViewChannel>();
        else if (value.canConvert<ViewChannel>())
            tile = value.value<ViewChannel>();
        added->appendChild(new ViewChannel(tile));
    }
    // The tiles are attached already, so one inserted row brings in the complete view and views
    // never see it half filled.
    const int row = parentItem->childCount();
    beginInsertRows(parentIndex, row, row);
    parentItem->appendChild(added);
    endInsertRows();
    qDebug() << "appendView save enter";
    requestSave();
    return indexOfItem(added);
}

// ---- recorder refresh -------------------------------------------------------------------

namespace {

// The login record of a tree device: address and port, credentials, one connection.
VSDK_LoginInfo loginRecord(const Device &device) {
    VSDK_LoginInfo info;
    info.loginId = 0;
    info.sdkType = static_cast<uint32_t>(device.udid());
    // A port of 0 or below means that none is appended: "host" stays "host", while port 8000 gives
    // "host:8000".
    const QString address = device.mediaPort() <= 0
                                ? device.address()
                                : device.address() + QLatin1Char(':') + QString::number(device.mediaPort());
    info.connectStr = address.toStdString();
    info.userName = device.login().toStdString();
    info.password = device.password().toStdString();
    info.extraConnection = 1;
    return info;
}

bool questionUnderWay(const QHash<quint64, QPersistentModelIndex> &questions, const QModelIndex &index) {
    // A persistent index whose row is gone is invalid and would compare equal to an invalid
    // argument, so that case is answered first.
    if (!index.isValid())
        return false;
    for (const QPersistentModelIndex &place : questions)
        if (place == index)
            return true;
    return false;
}

} // namespace

// The device's side of a refresh: login, kind, channel names, logout. It blocks for as
// long as the device takes, so it only runs on the model's lane.
Model::Refresh Model::askDevice(const DeviceSdk &sdk, VSDK_LoginInfo info, bool withChannels) {
    // The answer starts with infoRead false, and a failed login or a failed device query returns
    // it like that; finishRefresh and finishCount then leave the device's kind alone.
    Refresh answer;
    VSDK_Result result;
    sdk.login(&info, &result);
    if (result.code != 0) {
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
        return answer;
    }
    if (!sdk.getDeviceInfo(info.loginId, &answer.info, &result)) {
        qDebug() << "VSDK_getDeviceInfo() error:" << result.code << result.subcode;
        // From a successful login onwards each way out has to log out, or the session would stay
        // open on the device.
        sdk.logout(info.loginId, nullptr);
        return answer;
    }
    answer.infoRead = true;
    answer.sdkType = info.sdkType;
    if (withChannels && answer.info.kind != DeviceType::IPC && answer.info.channelCount > 0 &&
        !sdk.getChannelsInfo(info.loginId, &answer.channels, &result)) {
        qDebug() << "VSDK_getChannelsInfo() error:" << result.code << result.subcode;
        // Names that could not be read do not spoil the answer: the list is emptied, infoRead
        // stays true, and finishRefresh makes up a name for each channel.
        answer.channels.clear();
    }
    sdk.logout(info.loginId, nullptr);
    return answer;
}

// The recorder behind an index that a refresh may log in to; null (logged) otherwise.
Device *Model::refreshable(const QModelIndex &index) {
    Item *item = itemFromIndex(index);
    if (!item || item->type() != ItemType::Device)
        return nullptr;
    auto *device = dynamic_cast<Device *>(item);
    if (!device) {
        qDebug() << "Invalid device." << index;
        return nullptr;
    }
    // A device of this kind gets no channel rows, so a refresh has nothing to log in for.
    if (device->deviceType() == DeviceType::IPC)
        return nullptr;
    if (!m_sdk.isComplete()) {
        qWarning() << "No device SDK to log in with.";
        return nullptr;
    }
    qDebug() << "device:" << device->toString(QStringLiteral("; "));
    return device;
}

void Model::updateDeviceChannels(const QModelIndex &index) {
    if (questionUnderWay(m_refreshing, index))
        return; // one question a device at a time: its answer fills the rows
    Device *device = refreshable(index);
    if (!device)
        return;
    ask(m_refreshing, index, *device, true, &Model::finishRefresh);
}

void Model::ask(QHash<quint64, QPersistentModelIndex> &pending, const QModelIndex &index,
                const Device &device, bool withChannels, void (Model::*finish)(quint64, const Refresh &)) {
    const quint64 ticket = ++m_lastTicket;
    // The question is noted before the row is announced, because isLoadingChannels reads this
    // table when the row is drawn again. The persistent index follows the device if rows move
    // while the answer is on its way.
    pending.insert(ticket, QPersistentModelIndex(index));
    emit dataChanged(index, index); // the row shows that it is loading
    // The lane's job holds copies only: the answer finds the device again by its ticket.
    m_lane.post([this, sdk = m_sdk, info = loginRecord(device), ticket, withChannels, finish]() {
        Refresh answer = askDevice(sdk, info, withChannels);
        // The queued call takes the answer from the lane to the thread this model lives in, the
        // only one that changes the tree.
        QMetaObject::invokeMethod(
            this, [this, ticket, answer, finish]() { (this->*finish)(ticket, answer); },
            Qt::QueuedConnection);
    });
}

Device *Model::answered(QHash<quint64, QPersistentModelIndex> &pending, quint64 ticket,
                        QPersistentModelIndex &place) {
    // Taking the entry ends the question, so the row no longer counts as loading. A ticket not in
    // the table, as after endRefreshes, gives an invalid index and leads to null like a removed
    // row.
    place = pending.take(ticket);
    // A device removed, or a tree reset, while its answer was on the way: nothing to fill.
    return dynamic_cast<Device *>(place.isValid() ? itemFromIndex(place) : nullptr);
}

void Model::finishRefresh(quint64 ticket, const Refresh &answer) {
    QPersistentModelIndex place;
    Device *device = answered(m_refreshing, ticket, place);
    if (!device)
        return;
    const QModelIndex index = place;
    if (answer.infoRead) {
        device->setUdid(static_cast<UDID::Enum>(answer.sdkType));
        device->setDeviceType(static_cast<DeviceType::Enum>(answer.info.kind));
    }
    // The device's number is held between 0 and maxChannels, so a negative count adds no rows and
    // a huge one cannot flood the tree.
    const int count = qBound(0, answer.info.channelCount, maxChannels);
    if (answer.info.channelCount > maxChannels)
        qWarning() << "Device reports" << answer.info.channelCount << "channels; keeping" << maxChannels;
    if (answer.infoRead && answer.info.kind != DeviceType::IPC && count > 0) {
        // The rows really added: after whatever the device already holds.
        const int first = device->childCount();
        // Qt wants the first and the last new row: a device that holds 2 rows and reports 4
        // channels gets 2 to 5. With a count of 0 the last row would lie before the first, which
        // the condition above rules out.
        beginInsertRows(index, first, first + count - 1);
        for (int i = 0; i < count; ++i) {
            auto *channel = new DeviceChannel;
            channel->setChannelID(i);
            channel->setName(size_t(i) < answer.channels.size()
                                 ? QString::fromStdString(answer.channels[size_t(i)].name)
                                 : QStringLiteral("<channel %1>").arg(i + 1));
            device->appendChild(channel);
        }
        endInsertRows();
        // Asked for by opening the branch: it opens with its rows.
        device->setExpanded(true);
    }
    emit dataChanged(index, index); // the loading mark goes, the kind shows
}

bool Model::isLoadingChannels(const QModelIndex &index) const {
    return questionUnderWay(m_refreshing, index) || questionUnderWay(m_counting, index);
}

void Model::waitForRefreshes() {
    // Answers come back as queued calls, so they are applied only when this thread's event loop
    // runs again, not when this returns.
    m_lane.waitIdle();
}

void Model::endRefreshes() {
    // The lane ends first, so no job can post a new answer afterwards. An answer already queued
    // finds no ticket in the emptied tables and is ignored.
    m_lane.end();
    // The questions dropped never answer: their rows do not wait on into the next run.
    m_refreshing.clear();
    m_counting.clear();
}

// Returns the count known so far at once and lets channelsCountRefreshed report when a newer one
// has been asked for. An index that is no device gives 0 and no signal.
int Model::getDeviceChannelsCount(const QModelIndex &index) {
    Item *item = itemFromIndex(index);
    auto *known = item && item != root() ? dynamic_cast<Device *>(item) : nullptr;
    if (!known)
        return 0;
    const int count = known->channelCount();
    const QPersistentModelIndex place(index);
    if (questionUnderWay(m_counting, index))
        return count; // the answer under way ends this call too
    Device *device = refreshable(index);
    if (!device) {
        // Nothing to ask: the caller hears so as it would of an answer.
        QMetaObject::invokeMethod(
            this,
            [this, place]() {
                // The call is queued, so the signal reaches the caller after this method has
                // returned, as a real answer would. The row may have gone by then, which the
                // persistent index tells.
                if (place.isValid())
                    emit channelsCountRefreshed(place, false);
            },
            Qt::QueuedConnection);
        return count;
    }
    // Channel names are not requested, which spares the device one query; only the kind and the
    // number are needed.
    ask(m_counting, index, *device, false, &Model::finishCount);
    return count;
}

void Model::finishCount(quint64 ticket, const Refresh &answer) {
    QPersistentModelIndex place;
    Device *device = answered(m_counting, ticket, place);
    if (!device)
        return;
    const QModelIndex index = place;
    // If the device could not be read, its old kind and count stay, and the signal at the end
    // carries false.
    if (answer.infoRead) {
        device->setUdid(static_cast<UDID::Enum>(answer.sdkType));
        device->setDeviceType(static_cast<DeviceType::Enum>(answer.info.kind));
        device->setChannelCount(qBound(0, answer.info.channelCount, maxChannels));
        qDebug() << "device->channelCount " << device->channelCount();
    }
    emit dataChanged(index, index);
    // The signals above may have changed the tree: the place tells whether the row is still there.
    if (place.isValid())
        emit channelsCountRefreshed(place, answer.infoRead);
}

// ---- reset ------------------------------------------------------------------------------

void Model::beginReset(bool merge) {
    // The views are told before the items are deleted, since their indexes refer to them. With
    // merge true the present children stay and new ones can be added behind them. The caller has
    // to close the reset with endReset.
    beginResetModel();
    if (!merge)
        root()->clear();
}

} // namespace DeviceTree
