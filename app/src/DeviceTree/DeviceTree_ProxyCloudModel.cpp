/*
 * Answers for the cloud tree through a filtered view: an index of the proxy goes through toSource,
 * and the CloudModel behind model() does the work. The variants at the end set themselves apart by
 * the kind rule they pass down, which returns true for a row to keep.
 */
#include "DeviceTree/DeviceTree_ProxyCloudModel.h"

#include <QDebug>

namespace DeviceTree {

ProxyCloudModel::ProxyCloudModel(QAbstractItemModel *sourceModel, KeepKind keepKind)
    : TypedProxyModel(sourceModel, keepKind) {}

CloudFolder ProxyCloudModel::itemAsFolder(const QModelIndex &index) const {
    return model()->itemAsFolder(toSource(index));
}

CloudDevice ProxyCloudModel::itemAsDevice(const QModelIndex &index) const {
    return model()->itemAsDevice(toSource(index));
}

CloudView ProxyCloudModel::itemAsView(const QModelIndex &index) const {
    return model()->itemAsView(toSource(index));
}

CloudViewChannel ProxyCloudModel::itemAsViewChannel(const QModelIndex &index) const {
    return model()->itemAsViewChannel(toSource(index));
}

// The index is handed on as a proxy index, not mapped first as in the getters above.
void ProxyCloudModel::connectItem(const QModelIndex &index, int windowID) {
    qDebug() << "ProxyCloudModel::connectItem ";
    TreeProxyModel::connectItem(index, windowID);
}

FilterProxyCloudModel::FilterProxyCloudModel(QAbstractItemModel *sourceModel)
    : ProxyCloudModel(sourceModel, [](ItemType::Enum type) {
          // A CloudFolder passes both tests and stays; a CloudViewChannel fails the second and is
          // hidden.
          return type != ItemType::Unknown && type != ItemType::CloudViewChannel;
      }) {}

CloudFolderProxyCloudModel::CloudFolderProxyCloudModel(QAbstractItemModel *sourceModel)
    : ProxyCloudModel(sourceModel, [](ItemType::Enum type) { return type == ItemType::CloudFolder; }) {}

CloudViewProxyCloudModel::CloudViewProxyCloudModel(QAbstractItemModel *sourceModel)
    : ProxyCloudModel(sourceModel) {}

} // namespace DeviceTree
