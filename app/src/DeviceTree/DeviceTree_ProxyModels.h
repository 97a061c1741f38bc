#pragma once

#include "DeviceTree/DeviceTree_Models.h"

#include <QCollator>
#include <QSortFilterProxyModel>

#include <memory>

namespace DeviceTree {

// Sorting and filtering proxy over a local tree model, forwarding the model's invokables
// with the proxy's own indexes. Rows are sorted folders, views, devices, each by name.
class ProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ProxyModel(QAbstractItemModel *sourceModel);

    Model *model() const { return m_model; }

    Q_INVOKABLE QModelIndex index(int row, int column,
                                  const QModelIndex &parent = QModelIndex()) const override;
    Q_INVOKABLE QModelIndex parent(const QModelIndex &index) const override;
    Q_INVOKABLE int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    Q_INVOKABLE DeviceTree::Item item(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Folder itemAsFolder(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::Device itemAsDevice(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::DeviceChannel itemAsDeviceChannel(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::View itemAsView(const QModelIndex &index) const;
    Q_INVOKABLE DeviceTree::ViewChannel itemAsViewChannel(const QModelIndex &index) const;
    Q_INVOKABLE void setDevice(const DeviceTree::Device &device, const QModelIndex &index);
    Q_INVOKABLE void setFolder(const DeviceTree::Folder &folder, const QModelIndex &index);
    Q_INVOKABLE void setView(const DeviceTree::View &view, const QModelIndex &index);
    Q_INVOKABLE void setHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearHighlighted();
    Q_INVOKABLE QModelIndex getHighlighted() const;
    Q_INVOKABLE void setAltHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearAltHighlighted();
    Q_INVOKABLE void setExpanded(const QModelIndex &index, bool expanded);
    Q_INVOKABLE void setChecked(const QModelIndex &index, bool checked);
    Q_INVOKABLE bool isAllChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE bool isAnyChecked(const QModelIndex &baseIndex = QModelIndex()) const;
    Q_INVOKABLE void setAllChecked(bool checked, const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void setEnabled(const QModelIndex &index, bool enabled);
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
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);
    Q_INVOKABLE bool qmlForEach(const QJSValue &func, const QModelIndex &baseIndex = QModelIndex());
    Q_INVOKABLE void updateDeviceChannels(const QModelIndex &index);
    Q_INVOKABLE int getDeviceChannelsCount(const QModelIndex &index);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    // The item of a source index; null for the invalid index.
    const Item *sourceItem(const QModelIndex &sourceIndex) const;
    // The index of one of our rows in the source; the invalid index stays invalid.
    QModelIndex toSource(const QModelIndex &proxyIndex) const;

private:
    Model *m_model;
    // The collator QString::localeAwareCompare would use, held here rather than in Qt's
    // per-thread storage (which is never freed for the main thread).
    QCollator m_collator;
    std::unique_ptr<Root> m_fallbackRoot;
    std::unique_ptr<Model> m_fallbackModel;
};

// The main tree: folders, devices, views and map tiles, filtered by a text.
class FilterProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit FilterProxyModel(QAbstractItemModel *sourceModel);

    Q_INVOKABLE void setFilter(const QString &filter);
    QString filter() const { return m_filter; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    // The text test of the main tree: the item, something below it or an ancestor matches.
    bool passesFilter(const QModelIndex &sourceIndex) const;

private:
    bool matches(const Item *item) const;
    bool anyBelowMatches(const Item *item) const;

    QString m_filter;
};

// The export and import selection: the main tree without views.
class ExportImportProxyModel : public FilterProxyModel {
    Q_OBJECT
public:
    explicit ExportImportProxyModel(QAbstractItemModel *sourceModel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Folders only (the folder chooser).
class FolderProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit FolderProxyModel(QAbstractItemModel *sourceModel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Everything, channels and placeholder rows included (the views page).
class ViewProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit ViewProxyModel(QAbstractItemModel *sourceModel);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace DeviceTree
