/*
 * Puts a device tree in display order, filters it by text, and lets callers work on it with the
 * proxy's own indexes. A forwarded call first turns its index into a source index through toSource
 * and then acts on the tree model; an index coming back goes through mapFromSource. Sorting and
 * filtering read the items themselves through sourceItem, because the tree model offers no data
 * roles to compare.
 */
#include "DeviceTree/DeviceTree_TreeProxyModel.h"

#include "DeviceTree/DeviceTree_CloudItems.h"

#include <QDebug>
#include <QJSEngine>

namespace DeviceTree {

namespace {

// Folders, then views, then devices; -1 for rows whose order is the source's.
int sortRank(ItemType::Enum type) {
    switch (type) {
    case ItemType::Folder:
    case ItemType::CloudFolder:
        return 0;
    case ItemType::View:
    case ItemType::CloudView:
        return 1;
    case ItemType::Device:
    case ItemType::CloudDevice:
        return 2;
    default:
        return -1;
    }
}

// The name, or for a nameless device what identifies it.
QString identifyingText(const Item *item, bool forFilter) {
    // A nameless device connected by PID is filtered by its velmoranID but sorted by its address,
    // since lessThan passes forFilter as false.
    if (!item->name().isEmpty())
        return item->name();
    if (const auto *device = dynamic_cast<const Device *>(item)) {
        if (forFilter && device->connectionType() == ConnectionType::PID)
            return device->velmoranID();
        return device->address();
    }
    if (const auto *cloud = dynamic_cast<const CloudDevice *>(item))
        return cloud->connectionString();
    return item->name();
}

bool matches(const Item *item, const QString &filter) {
    return identifyingText(item, true).contains(filter, Qt::CaseInsensitive);
}

// Searches depth first and stops at the first hit; the item itself is not tested, so the caller
// has to do that.
bool anyBelowMatches(const Item *item, const QString &filter) {
    for (const Item *child : item->children()) {
        if (matches(child, filter) || anyBelowMatches(child, filter))
            return true;
    }
    return false;
}

} // namespace

TreeProxyModel::TreeProxyModel(QAbstractItemModel *sourceModel, TreeModel *typedSource,
                               const MakeFallback &makeFallback)
    : m_tree(typedSource) {
    if (!m_tree) {
        qWarning() << "Device tree proxy over a model of another kind:" << sourceModel;
        // The model does not own its root, so the proxy keeps both. The root is the earlier member
        // and is therefore destroyed after the model that points to it.
        m_fallbackRoot = std::make_unique<Root>();
        m_fallbackModel = makeFallback(m_fallbackRoot.get());
        m_tree = m_fallbackModel.get();
    }
    setSourceModel(sourceModel);
    // Until a sort column is set, a QSortFilterProxyModel keeps the source order. m_tree must be
    // set by now, because lessThan reads items through it.
    sort(0, Qt::AscendingOrder);
}

QModelIndex TreeProxyModel::index(int row, int column, const QModelIndex &parent) const {
    return QSortFilterProxyModel::index(row, column, parent);
}

QModelIndex TreeProxyModel::parent(const QModelIndex &index) const {
    return QSortFilterProxyModel::parent(index);
}

int TreeProxyModel::rowCount(const QModelIndex &parent) const {
    return QSortFilterProxyModel::rowCount(parent);
}

const Item *TreeProxyModel::sourceItem(const QModelIndex &sourceIndex) const {
    // itemFromIndex answers the invalid index with the root; returning null here keeps the root
    // from being taken for a row.
    if (!sourceIndex.isValid())
        return nullptr;
    return m_tree->itemFromIndex(sourceIndex);
}

QModelIndex TreeProxyModel::toSource(const QModelIndex &proxyIndex) const {
    if (proxyIndex.isValid() && proxyIndex.model() != this) {
        qWarning() << "Index of another model." << proxyIndex;
        return QModelIndex();
    }
    return mapToSource(proxyIndex);
}

bool TreeProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const Item *l = sourceItem(left);
    const Item *r = sourceItem(right);
    if (!l || !r)
        return false;
    const int lr = sortRank(l->type());
    const int rr = sortRank(r->type());
    // Answering false in both directions makes the rows equal, and the stable sort of the base
    // class then leaves them in source order.
    if (lr < 0 || rr < 0)
        return false;
    if (lr != rr)
        return lr < rr;
    return m_collator.compare(identifyingText(l, false), identifyingText(r, false)) < 0;
}

bool TreeProxyModel::passesFilter(const QModelIndex &sourceIndex, const QString &filter) const {
    const Item *item = sourceItem(sourceIndex);
    if (!item)
        return false;
    if (filter.isEmpty() || matches(item, filter))
        return true;
    // With a folder "Office" holding a device "Gate", the filter "office" keeps Gate through this
    // loop, and "gate" keeps Office through the search below it. The loop ends before the root, so
    // the root's own name cannot let everything pass.
    const Item *root = m_tree->root();
    for (const Item *ancestor = item->parent(); ancestor && ancestor != root; ancestor = ancestor->parent()) {
        if (matches(ancestor, filter))
            return true;
    }
    return anyBelowMatches(item, filter);
}

Item TreeProxyModel::item(const QModelIndex &index) const {
    return m_tree->item(toSource(index));
}

void TreeProxyModel::setHighlighted(const QModelIndex &index) {
    m_tree->setHighlighted(toSource(index));
}

void TreeProxyModel::clearHighlighted() {
    m_tree->clearHighlighted();
}

QModelIndex TreeProxyModel::getHighlighted() const {
    // The result is invalid when nothing is highlighted, and also when the filter hides the
    // highlighted row.
    return mapFromSource(m_tree->getHighlighted());
}

void TreeProxyModel::setAltHighlighted(const QModelIndex &index) {
    m_tree->setAltHighlighted(toSource(index));
}

void TreeProxyModel::clearAltHighlighted() {
    m_tree->clearAltHighlighted();
}

void TreeProxyModel::setExpanded(const QModelIndex &index, bool expanded) {
    m_tree->setExpanded(toSource(index), expanded);
}

void TreeProxyModel::setEnabled(const QModelIndex &index, bool enabled) {
    m_tree->setEnabled(toSource(index), enabled);
}

void TreeProxyModel::connectItem(const QModelIndex &index, int windowID) {
    m_tree->connectItem(toSource(index), windowID);
}

// Walks the source subtree, hidden rows too; those reach func as the invalid index.
bool TreeProxyModel::qmlForEach(const QJSValue &func, const QModelIndex &baseIndex) {
    QJSEngine *engine = m_tree->scriptEngine();
    if (!engine) {
        qWarning() << "qmlForEach: no script engine";
        return false;
    }
    // The script function must return a true value to continue: one that returns nothing yields
    // undefined, which counts as false and ends the walk after the first row.
    return m_tree->forEachBelow(toSource(baseIndex), [&](const QModelIndex &child) {
        if (!func.isCallable())
            return false;
        QJSValue callable = func;
        return callable.call({engine->toScriptValue(mapFromSource(child))}).toBool();
    });
}

} // namespace DeviceTree
