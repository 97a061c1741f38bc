/*
 * Adapts a tree of SettingsMenuItem nodes to Qt's item model interface and edits those nodes in
 * place. An index is turned into a node pointer by node(), and indexOf() makes the way back, so
 * both must agree that the root is the invalid index. Edits change the node first and then emit
 * dataChanged, so that listeners read the new value. Replacing the tree goes through a model
 * reset, which the constructor passes on as resetSettings.
 */
#include "Settings/SettingsTreeModel.h"

#include <QDebug>

SettingsTreeModel::SettingsTreeModel(QObject *parent) : QAbstractItemModel(parent) {
    connect(this, &QAbstractItemModel::modelReset, this, &SettingsTreeModel::resetSettings);
    // The slot is overloaded, so qOverload has to pick the three-argument version; a plain member
    // pointer would be ambiguous.
    connect(this, &QAbstractItemModel::dataChanged, this,
            qOverload<const QModelIndex &, const QModelIndex &, const QVector<int> &>(
                &SettingsTreeModel::onDataChanged));
}

SettingsMenuItem *SettingsTreeModel::node(const QModelIndex &index) const {
    if (!index.isValid())
        return m_root.get();
    // The cast is unchecked, so the index must come from this model and from the tree now set.
    return static_cast<SettingsMenuItem *>(index.internalPointer());
}

QModelIndex SettingsTreeModel::indexOf(SettingsMenuItem *n) const {
    if (!n || n == m_root.get())
        return {};
    return createIndex(n->row(), 0, n);
}

QModelIndex SettingsTreeModel::index(int row, int column, const QModelIndex &parent) const {
    // hasIndex tests against rowCount and columnCount: with three children, row 3 gives an invalid
    // index.
    if (!hasIndex(row, column, parent))
        return {};
    SettingsMenuItem *p = node(parent);
    SettingsMenuItem *c = p ? p->child(row) : nullptr;
    return c ? createIndex(row, column, c) : QModelIndex();
}

QModelIndex SettingsTreeModel::parent(const QModelIndex &index) const {
    if (!index.isValid())
        return {};
    const auto p = node(index)->parent();
    // Top-level nodes report no parent, because the root is never given a valid index.
    if (!p || p.get() == m_root.get())
        return {};
    return createIndex(p->row(), 0, p.get());
}

int SettingsTreeModel::rowCount(const QModelIndex &parent) const {
    // Without a root, node() would return null for the invalid index and the call below would
    // dereference it.
    if (!m_root || parent.column() > 0)
        return 0;
    return node(parent)->getChildCount();
}

int SettingsTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

QVariant SettingsTreeModel::data(const QModelIndex &, int role) const {
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

SettingsMenuItem SettingsTreeModel::item(const QModelIndex &index) const {
    SettingsMenuItem *n = node(index);
    return n ? *n : SettingsMenuItem();
}

SettingsSection SettingsTreeModel::itemAsSettingsSection(const QModelIndex &index) const {
    SettingsMenuItem *n = node(index);
    if (n && n->type() == SettingsType::SettingsSection)
        return SettingsSection(*n);
    return SettingsSection(SettingsMenuItem());
}

SettingsItem SettingsTreeModel::itemAsSettingsItem(const QModelIndex &index) const {
    SettingsMenuItem *n = node(index);
    if (n && n->type() == SettingsType::SettingsItem)
        return SettingsItem(*n);
    return SettingsItem(SettingsMenuItem());
}

void SettingsTreeModel::setSettingsSection(const SettingsSection &section, const QModelIndex &index) {
    SettingsMenuItem *n = node(index);
    // The type check keeps section values out of an item node. Only name and page id are taken
    // over, not highlight or expansion.
    if (!n || n->type() != SettingsType::SettingsSection) {
        qDebug() << "Index does not point to section instance." << index;
        return;
    }
    n->setName(section.name());
    n->setSettingsPageId(section.settingsPageId());
    emit dataChanged(index, index);
}

void SettingsTreeModel::setSettingsItem(const SettingsItem &item, const QModelIndex &index) {
    SettingsMenuItem *n = node(index);
    if (!n || n->type() != SettingsType::SettingsItem) {
        qDebug() << "Index does not point to item instance." << index;
        return;
    }
    n->setName(item.name());
    n->setSettingsPageId(item.settingsPageId());
    emit dataChanged(index, index);
}

void SettingsTreeModel::setHighlighted(const QModelIndex &index) {
    SettingsMenuItem *n = node(index);
    if (!n)
        return;
    // The invalid index stands for the root here and means that nothing shall be highlighted.
    if (n == m_root.get()) {
        clearHighlighted();
        return;
    }
    if (n->highlighted())
        return;
    // Clearing the whole tree first is what keeps the highlight on a single node.
    clearHighlighted();
    n->setHighlighted(true);
    emit dataChanged(index, index);
}

void SettingsTreeModel::clearHighlighted(const QModelIndex &baseIndex) {
    SettingsMenuItem *n = node(baseIndex);
    if (!n)
        return;
    if (n->highlighted()) {
        n->setHighlighted(false);
        const QModelIndex i = indexOf(n);
        emit dataChanged(i, i);
    }
    // Walks the whole subtree without stopping at a hit. Each child must be non-null, since
    // indexOf(nullptr) is the invalid index and would start again at the root.
    for (int row = 0; row < n->getChildCount(); ++row)
        clearHighlighted(indexOf(n->child(row)));
}

QModelIndex SettingsTreeModel::getHighlighted(const QModelIndex &baseIndex) const {
    SettingsMenuItem *n = node(baseIndex);
    if (!n)
        return {};
    if (n->highlighted())
        return indexOf(n);
    // Depth first in row order: a node is tested before its children, and the first hit ends the
    // search.
    for (int row = 0; row < n->getChildCount(); ++row) {
        const QModelIndex found = getHighlighted(indexOf(n->child(row)));
        if (found.isValid())
            return found;
    }
    return {};
}

void SettingsTreeModel::switchExpanded(const QModelIndex &index) {
    SettingsMenuItem *n = node(index);
    if (!n || n->type() != SettingsType::SettingsSection)
        return;
    n->setExpanded(!n->expanded());
    emit dataChanged(index, index);
}

int SettingsTreeModel::getSettingsSectionCount() const {
    return m_root ? m_root->getChildCount() : 0;
}

void SettingsTreeModel::setRoot(std::shared_ptr<SettingsRoot> root) {
    beginResetModel();
    // Old nodes may be destroyed by this assignment, so it stays between the reset calls, which
    // make views drop indexes that hold their addresses.
    m_root = std::move(root);
    endResetModel();
}
