/*
 * Gives the cloud tree typed access and insertion on top of TreeModel. An index is turned into an
 * item and handed out as a value of the wanted class, while insertions pass new cloud items to the
 * base class, which places them.
 */
#include "DeviceTree/DeviceTree_CloudModel.h"

#include <QDebug>

namespace DeviceTree {

CloudModel::CloudModel(Manager *manager, Item *root) : TreeModel(manager, root) {
    // A direct connection runs the slot inside the emit, before the code that changed the data
    // goes on.
    connect(this, &QAbstractItemModel::dataChanged, this, &CloudModel::onDataChanged, Qt::DirectConnection);
}

void CloudModel::onDataChanged(const QModelIndex &, const QModelIndex &, const QVector<int> &) {
    qDebug() << "CloudModel::onDataChanged ";
}

CloudFolder CloudModel::itemAsFolder(const QModelIndex &index) const {
    return itemAs<CloudFolder>(itemFromIndex(index));
}

CloudDevice CloudModel::itemAsDevice(const QModelIndex &index) const {
    return itemAs<CloudDevice>(itemFromIndex(index));
}

CloudView CloudModel::itemAsView(const QModelIndex &index) const {
    return itemAs<CloudView>(itemFromIndex(index));
}

CloudViewChannel CloudModel::itemAsViewChannel(const QModelIndex &index) const {
    return itemAs<CloudViewChannel>(itemFromIndex(index));
}

QModelIndex CloudModel::insertFolder(const QString &path) {
    return insertFolderPath(
        path, ItemType::CloudFolder, [] { return new CloudFolder; }, false);
}

QModelIndex CloudModel::insertDevice(const CloudDevice &device, const QModelIndex &targetIndex,
                                     bool insertToFolder, bool insertBefore) {
    if (device.type() != ItemType::CloudDevice) {
        qDebug() << "Invalid device.";
        return QModelIndex();
    }
    // The model gets its own item, with the fields of device but not its children.
    auto *added = new CloudDevice;
    added->copyFrom(device);
    return insertDropped(added, targetIndex, insertToFolder, insertBefore, ItemType::CloudFolder, false);
}

void CloudModel::beginReset() {
    // Must come before the clear, so that views are warned before the items behind their indexes
    // are deleted.
    beginResetModel();
    root()->clear();
}

} // namespace DeviceTree
