#include "DeviceTree/DeviceTree_TreeModel.h"

#include <QDebug>
#include <QJSEngine>
#include <QStringList>

#include <memory>

namespace DeviceTree {

QStringList treePathParts(const QString &path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

TreeModel::TreeModel(Manager *manager, Item *root) : m_manager(manager), m_root(root) {}

// ---- save batching ----------------------------------------------------------------------

TreeModel::SaveBatch::SaveBatch(TreeModel &model) : m_model(model) {
    ++m_model.m_batchDepth;
}

TreeModel::SaveBatch::~SaveBatch() {
    if (--m_model.m_batchDepth == 0 && m_model.m_savePending) {
        m_model.m_savePending = false;
        m_model.requestSave();
    }
}

void TreeModel::requestSave() {
    if (m_batchDepth > 0) {
        m_savePending = true;
        return;
    }
    if (m_saveConfig)
        m_saveConfig();
}

Item *TreeModel::itemFromIndex(const QModelIndex &index) const {
    if (!index.isValid())
        return m_root;
    if (index.model() != this) {
        // A proxy's or another tree's index would be read as our pointer.
        qWarning() << "Index of another model." << index;
        return nullptr;
    }
    return static_cast<Item *>(index.internalPointer());
}

QModelIndex TreeModel::indexOfItem(const Item *item) const {
    if (!item || item == m_root || item->row() < 0)
        return QModelIndex();
    return createIndex(item->row(), 0, const_cast<Item *>(item));
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    const Item *parentItem = itemFromIndex(parent);
    Item *child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &index) const {
    if (!index.isValid())
        return QModelIndex();
    const Item *item = itemFromIndex(index);
    Item *parentItem = item ? item->parent() : nullptr;
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex &parent) const {
    if (parent.column() > 0)
        return 0;
    const Item *item = itemFromIndex(parent);
    return item ? item->childCount() : 0;
}

int TreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

void TreeModel::changed(const Item *item) {
    const QModelIndex index = indexOfItem(item);
    if (index.isValid())
        emit dataChanged(index, index);
}

void TreeModel::changedChildren(const Item *parent) {
    if (!parent->hasChildren())
        return;
    const QModelIndex parentIndex = indexOfItem(parent);
    emit dataChanged(index(0, 0, parentIndex), index(parent->childCount() - 1, 0, parentIndex));
}

Item TreeModel::item(const QModelIndex &index) const {
    const Item *found = itemFromIndex(index);
    return found ? *found : Item();
}

// ---- highlight marks --------------------------------------------------------------------

void TreeModel::clearMark(Item *item, bool alt) {
    if (alt ? item->altHighlighted() : item->highlighted()) {
        alt ? item->setAltHighlighted(false) : item->setHighlighted(false);
        changed(item);
    }
    for (Item *child : item->children())
        clearMark(child, alt);
}

void TreeModel::setMark(const QModelIndex &index, bool alt) {
    Item *item = itemFromIndex(index);
    if (!item)
        return;
    SaveBatch batch(*this);
    if (item == m_root) {
        clearMark(m_root, alt);
        return;
    }
    if (alt ? item->altHighlighted() : item->highlighted())
        return;
    clearMark(m_root, alt);
    alt ? item->setAltHighlighted(true) : item->setHighlighted(true);
    emit dataChanged(index, index);
}

void TreeModel::setHighlighted(const QModelIndex &index) {
    setMark(index, false);
}

void TreeModel::setAltHighlighted(const QModelIndex &index) {
    setMark(index, true);
}

void TreeModel::clearHighlighted(const QModelIndex &baseIndex) {
    if (Item *base = itemFromIndex(baseIndex)) {
        SaveBatch batch(*this);
        clearMark(base, false);
    }
}

void TreeModel::clearAltHighlighted(const QModelIndex &baseIndex) {
    if (Item *base = itemFromIndex(baseIndex)) {
        SaveBatch batch(*this);
        clearMark(base, true);
    }
}

QModelIndex TreeModel::getHighlighted(const QModelIndex &baseIndex) const {
    const Item *base = itemFromIndex(baseIndex);
    if (!base)
        return QModelIndex();
    if (base != m_root && base->highlighted())
        return baseIndex;
    for (int row = 0; row < base->childCount(); ++row) {
        const QModelIndex found = getHighlighted(index(row, 0, baseIndex));
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

// ---- expanded, enabled ------------------------------------------------------------------

void TreeModel::setExpanded(const QModelIndex &index, bool expanded) {
    Item *item = itemFromIndex(index);
    if (item && item != m_root)
        item->setExpanded(expanded);
}

void TreeModel::setEnabled(const QModelIndex &index, bool enabled) {
    Item *item = itemFromIndex(index);
    if (!item || item == m_root || item->enabled() == enabled)
        return;
    item->setEnabled(enabled);
    emit dataChanged(index, index);
}

QModelIndex TreeModel::indexByPath(const QString &path) const {
    const QStringList parts = treePathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    const Item *current = m_root;
    for (const QString &part : parts) {
        const Item *next = nullptr;
        for (const Item *child : current->children()) {
            if (child->name() == part) {
                next = child;
                break;
            }
        }
        if (!next)
            return QModelIndex();
        current = next;
    }
    return indexOfItem(current);
}

void TreeModel::clearChildren(const QModelIndex &index) {
    Item *item = itemFromIndex(index);
    if (!item || !item->hasChildren())
        return;
    beginRemoveRows(index, 0, item->childCount() - 1);
    item->clear();
    endRemoveRows();
}

void TreeModel::connectItem(const QModelIndex &index, int windowID) {
    if (!m_connectItem) {
        qWarning() << "No device controller to connect" << index;
        return;
    }
    m_connectItem(this, index, windowID);
}

// ---- walks ------------------------------------------------------------------------------

bool TreeModel::forEachBelow(const QModelIndex &base,
                             const std::function<bool(const QModelIndex &)> &f) const {
    const Item *baseItem = itemFromIndex(base);
    if (!baseItem)
        return false;
    // The count is read again at each step: f may change the tree.
    for (int row = 0; row < rowCount(base); ++row) {
        const QModelIndex child = index(row, 0, base);
        if (!f(child) || !forEachBelow(child, f))
            return false;
    }
    return true;
}

QJSEngine *TreeModel::scriptEngine() const {
    return m_engine ? m_engine : qjsEngine(this);
}

bool TreeModel::qmlForEach(const QJSValue &func, const QModelIndex &baseIndex) {
    QJSEngine *engine = scriptEngine();
    if (!engine) {
        qWarning() << "qmlForEach: no script engine";
        return false;
    }
    return forEachBelow(baseIndex, [&](const QModelIndex &child) {
        if (!func.isCallable())
            return false;
        QJSValue callable = func;
        return callable.call({engine->toScriptValue(child)}).toBool();
    });
}

void TreeModel::endReset() {
    endResetModel();
}

QVariant TreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return QVariant();
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

QModelIndex TreeModel::insertFolderPath(const QString &path, ItemType::Enum folderType,
                                        const std::function<Item *()> &makeFolder, bool save) {
    const QStringList parts = treePathParts(path);
    if (parts.isEmpty())
        return QModelIndex();
    Item *current = m_root;
    for (const QString &part : parts) {
        Item *next = nullptr;
        for (Item *child : current->children()) {
            if (child->type() == folderType && child->name() == part) {
                next = child;
                break;
            }
        }
        if (!next) {
            Item *folder = makeFolder();
            folder->setName(part);
            const int row = current->childCount();
            beginInsertRows(indexOfItem(current), row, row);
            current->appendChild(folder);
            endInsertRows();
            next = folder;
        }
        current = next;
    }
    if (save)
        requestSave();
    return indexOfItem(current);
}

QModelIndex TreeModel::insertDropped(Item *added, const QModelIndex &targetIndex, bool insertToFolder,
                                     bool insertBefore, ItemType::Enum folderType, bool save) {
    std::unique_ptr<Item> owned(added);
    qDebug() << "insertDevice target valid:" << (targetIndex.isValid() ? 1 : 0);
    if (!targetIndex.isValid() && m_root->hasChildren()) {
        qWarning() << "Invalid target index." << targetIndex;
        return QModelIndex();
    }
    Item *target = itemFromIndex(targetIndex);
    if (!target)
        return QModelIndex();
    if (!target->parent() && m_root->hasChildren()) {
        qWarning() << "Invalid target item's parent." << targetIndex;
        return QModelIndex();
    }
    const bool intoTarget = insertToFolder && (target == m_root || target->type() == folderType);
    Item *parentItem = intoTarget ? target : target->parent();
    if (!parentItem) {
        // An empty tree has nothing to insert beside.
        qWarning() << "Invalid target index." << targetIndex;
        return QModelIndex();
    }
    const int row =
        intoTarget ? parentItem->childCount() : (insertBefore ? target->row() : target->row() + 1);
    beginInsertRows(indexOfItem(parentItem), row, row);
    parentItem->insertChild(owned.release(), row);
    endInsertRows();
    if (save)
        requestSave();
    return indexOfItem(added);
}

} // namespace DeviceTree
