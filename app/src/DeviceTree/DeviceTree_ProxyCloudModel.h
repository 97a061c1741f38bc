#pragma once

#include "DeviceTree/DeviceTree_CloudModel.h"
#include "DeviceTree/DeviceTree_TypedProxyModel.h"

namespace DeviceTree {

// Sorting and filtering proxy over the cloud tree model.
class ProxyCloudModel : public TypedProxyModel<CloudModel> {
    Q_OBJECT
public:
    explicit ProxyCloudModel(QAbstractItemModel *sourceModel) : ProxyCloudModel(sourceModel, nullptr) {}

    Q_INVOKABLE DeviceTree::CloudFolder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudDevice itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudView itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudViewChannel itemAsViewChannel(const QModelIndex &index) const;
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);

protected:
    ProxyCloudModel(QAbstractItemModel *sourceModel, KeepKind keepKind);
};

// The cloud tree filtered by a text; tiles and placeholder rows hidden.
class FilterProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit FilterProxyCloudModel(QAbstractItemModel *sourceModel);

    Q_INVOKABLE void setFilter(const QString &filter) { setTextFilter(filter); }
    QString filter() const { return textFilter(); }
};

// The camera groups only.
class CloudFolderProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit CloudFolderProxyCloudModel(QAbstractItemModel *sourceModel);
};

// Every row, tiles included.
class CloudViewProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit CloudViewProxyCloudModel(QAbstractItemModel *sourceModel);
};

} // namespace DeviceTree
