#pragma once

#include "DeviceTree/DeviceTree_Models.h"
#include "DeviceTree/DeviceTree_TypedProxyModel.h"

namespace DeviceTree {

// Sorting and filtering proxy over a local tree model, forwarding the model's invokables
// with the proxy's own indexes.
class ProxyModel : public TypedProxyModel<Model> {
    Q_OBJECT
public:
    explicit ProxyModel(QAbstractItemModel *sourceModel) : ProxyModel(sourceModel, nullptr) {}

    Q_INVOKABLE DeviceTree::Folder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Device itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::DeviceChannel itemAsDeviceChannel(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::View itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::ViewChannel itemAsViewChannel(const QModelIndex &index) const;
    Q_INVOKABLE void setDevice(const DeviceTree::Device &device, const QModelIndex &index);
    Q_INVOKABLE void setFolder(const DeviceTree::Folder &folder, const QModelIndex &index);
    Q_INVOKABLE void setView(const DeviceTree::View &view, const QModelIndex &index);
    Q_INVOKABLE void setChecked(const QModelIndex &index, bool checked);
    Q_INVOKABLE bool isAllChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE bool isAnyChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAllChecked(bool checked, const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE QModelIndex indexByPath(const QString &path) const;
    Q_INVOKABLE QModelIndex indexByNumericPath(const QString &path) const;
    Q_INVOKABLE QModelIndex moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex,
                                     bool moveToFolder, bool moveBefore);
    Q_INVOKABLE void removeItem(const QModelIndex &index);
    Q_INVOKABLE void clearChildren(const QModelIndex &index);
    Q_INVOKABLE QModelIndex appendItem(const DeviceTree::Item &item,
                                       const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex appendDevice(const DeviceTree::Device &device,
                                         const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex appendView(const DeviceTree::View &view, const QVariantList &viewChannels,
                                       const QModelIndex &parentIndex = QModelIndex());
    Q_INVOKABLE QModelIndex insertDevice(const DeviceTree::Device &device, const QModelIndex &targetIndex,
                                         bool insertToFolder, bool insertBefore);
    Q_INVOKABLE QModelIndex insertFolder(const QString &path);
    Q_INVOKABLE void updateDeviceChannels(const QModelIndex &index);
    Q_INVOKABLE bool isLoadingChannels(const QModelIndex &index) const;
    Q_INVOKABLE int getDeviceChannelsCount(const QModelIndex &index);

signals:
    // The model's, with this proxy's index (invalid for a row the proxy does not show).
    void channelsCountRefreshed(QModelIndex index, bool answered);

protected:
    ProxyModel(QAbstractItemModel *sourceModel, KeepKind keepKind);
};

// The main tree: folders, devices, views and map tiles, filtered by a text.
class FilterProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit FilterProxyModel(QAbstractItemModel *sourceModel);

    Q_INVOKABLE void setFilter(const QString &filter) { setTextFilter(filter); }
    QString filter() const { return textFilter(); }

protected:
    FilterProxyModel(QAbstractItemModel *sourceModel, KeepKind keepKind);
};

// The export and import selection: the main tree without views.
class ExportImportProxyModel : public FilterProxyModel {
    Q_OBJECT
public:
    explicit ExportImportProxyModel(QAbstractItemModel *sourceModel);
};

// Folders only (the folder chooser).
class FolderProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit FolderProxyModel(QAbstractItemModel *sourceModel);
};

// Everything, channels and placeholder rows included (the views page).
class ViewProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit ViewProxyModel(QAbstractItemModel *sourceModel);
};

} // namespace DeviceTree
