#pragma once

#include "DeviceTree/DeviceTree_TreeModel.h"

#include <QCollator>
#include <QSortFilterProxyModel>

#include <functional>
#include <memory>

namespace DeviceTree {

// What the proxies of the local and the cloud tree share: the model's common invokables
// forwarded with the proxy's own indexes, the sort order (folders, views, devices, each by
// name) and the text filter test.
class TreeProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using MakeFallback = std::function<std::unique_ptr<TreeModel>(Item *root)>;

    // typedSource is sourceModel as the tree model the derived proxy expects, or null; then
    // calls go to an empty tree of our own rather than being checked at every call.
    TreeProxyModel(QAbstractItemModel *sourceModel, TreeModel *typedSource, const MakeFallback &makeFallback);

    Q_INVOKABLE QModelIndex index(int row, int column,
                                  const QModelIndex &parent = QModelIndex()) const override;
    Q_INVOKABLE QModelIndex parent(const QModelIndex &index) const override;
    Q_INVOKABLE int rowCount(const QModelIndex &parent = QModelIndex()) const override;

    Q_INVOKABLE DeviceTree::Item item(const QModelIndex &index) const;
    Q_INVOKABLE void setHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearHighlighted();
    Q_INVOKABLE QModelIndex getHighlighted() const;
    Q_INVOKABLE void setAltHighlighted(const QModelIndex &index);
    Q_INVOKABLE void clearAltHighlighted();
    Q_INVOKABLE void setExpanded(const QModelIndex &index, bool expanded);
    Q_INVOKABLE void setEnabled(const QModelIndex &index, bool enabled);
    Q_INVOKABLE void connectItem(const QModelIndex &index, int windowID);
    Q_INVOKABLE bool qmlForEach(const QJSValue &func, const QModelIndex &baseIndex = QModelIndex());

protected:
    TreeModel *treeModel() const { return m_tree; }
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    // The item of a source index; null for the invalid index.
    const Item *sourceItem(const QModelIndex &sourceIndex) const;
    // The index of one of our rows in the source; the invalid index stays invalid.
    QModelIndex toSource(const QModelIndex &proxyIndex) const;
    // The text test of the main trees: the item, something below it or an ancestor matches.
    bool passesFilter(const QModelIndex &sourceIndex, const QString &filter) const;

private:
    TreeModel *m_tree;
    // The collator QString::localeAwareCompare would use, held here rather than in Qt's
    // per-thread storage (which is never freed for the main thread).
    QCollator m_collator;
    std::unique_ptr<Root> m_fallbackRoot;
    std::unique_ptr<TreeModel> m_fallbackModel;
};

} // namespace DeviceTree
