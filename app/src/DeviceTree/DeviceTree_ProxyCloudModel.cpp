#include "DeviceTree/DeviceTree_ProxyCloudModel.h"

#include <QDebug>

namespace DeviceTree {

ProxyCloudModel::ProxyCloudModel(QAbstractItemModel *sourceModel)
    : TreeProxyModel(sourceModel, qobject_cast<CloudModel *>(sourceModel),
                     [](Item *root) { return std::make_unique<CloudModel>(nullptr, root); }) {}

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

void ProxyCloudModel::connectItem(const QModelIndex &index, int windowID) {
    qDebug() << "ProxyCloudModel::connectItem ";
    TreeProxyModel::connectItem(index, windowID);
}

FilterProxyCloudModel::FilterProxyCloudModel(QAbstractItemModel *sourceModel) : ProxyCloudModel(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
}

void FilterProxyCloudModel::setFilter(const QString &filter) {
    m_filter = filter;
    invalidateFilter();
}

bool FilterProxyCloudModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const Item *item = sourceItem(index);
    if (!item || item->type() == ItemType::Unknown || item->type() == ItemType::CloudViewChannel)
        return false;
    return passesFilter(index, m_filter);
}

CloudFolderProxyCloudModel::CloudFolderProxyCloudModel(QAbstractItemModel *sourceModel)
    : ProxyCloudModel(sourceModel) {
    invalidateFilter();
}

bool CloudFolderProxyCloudModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const Item *item = sourceItem(sourceModel()->index(sourceRow, 0, sourceParent));
    return item && item->type() == ItemType::CloudFolder;
}

CloudViewProxyCloudModel::CloudViewProxyCloudModel(QAbstractItemModel *sourceModel)
    : ProxyCloudModel(sourceModel) {
    invalidateFilter();
}

bool CloudViewProxyCloudModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    return sourceModel()->index(sourceRow, 0, sourceParent).isValid();
}

} // namespace DeviceTree
