#pragma once

#include "DeviceTree/DeviceTree_CloudModel.h"
#include "DeviceTree/DeviceTree_TreeProxyModel.h"

namespace DeviceTree {

// Sorting and filtering proxy over the cloud tree model.
class ProxyCloudModel : public TreeProxyModel {
    Q_OBJECT
public:
    explicit ProxyCloudModel(QAbstractItemModel *sourceModel);

    CloudModel *model() const { return static_cast<CloudModel *>(treeModel()); }

    Q_INVOKABLE DeviceTree::CloudFolder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudDevice itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudView itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::CloudViewChannel itemAsViewChannel(const QModelIndex &index) const;
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);
};

// The cloud tree filtered by a text; tiles and placeholder rows hidden.
class FilterProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit FilterProxyCloudModel(QAbstractItemModel *sourceModel);

    Q_INVOKABLE void setFilter(const QString &filter);
    QString filter() const { return m_filter; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_filter;
};

// The camera groups only.
class CloudFolderProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit CloudFolderProxyCloudModel(QAbstractItemModel *sourceModel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Every row, tiles included.
class CloudViewProxyCloudModel : public ProxyCloudModel {
    Q_OBJECT
public:
    explicit CloudViewProxyCloudModel(QAbstractItemModel *sourceModel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace DeviceTree
