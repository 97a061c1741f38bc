#pragma once

#include "DeviceTree/DeviceTree_TreeProxyModel.h"

#include <memory>

namespace DeviceTree {

// What the local and the cloud proxies share over TreeProxyModel: the tree model of their
// own kind behind them, and the rows their variants keep (items of the kinds a variant
// shows that pass its text filter). Carries no Q_OBJECT: the concrete proxies do.
template <class M> class TypedProxyModel : public TreeProxyModel {
public:
    M *model() const { return static_cast<M *>(treeModel()); }

protected:
    // The kinds of item a variant shows; null shows every row.
    using KeepKind = bool (*)(ItemType::Enum type);

    TypedProxyModel(QAbstractItemModel *sourceModel, KeepKind keepKind)
        : TreeProxyModel(sourceModel, qobject_cast<M *>(sourceModel),
                         [](Item *root) { return std::make_unique<M>(nullptr, root); }),
          m_keepKind(keepKind) {
        // The base built its rows before the rule was known; build them again with it.
        if (m_keepKind)
            this->invalidateFilter();
    }

    QString textFilter() const { return m_filter; }
    void setTextFilter(const QString &filter) {
        m_filter = filter;
        this->invalidateFilter();
    }

    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override {
        const QModelIndex index = this->sourceModel()->index(sourceRow, 0, sourceParent);
        if (!m_keepKind)
            return index.isValid();
        const Item *item = this->sourceItem(index);
        return item && m_keepKind(item->type()) && this->passesFilter(index, m_filter);
    }

private:
    const KeepKind m_keepKind;
    QString m_filter; // set by the filter variants only
};

} // namespace DeviceTree
