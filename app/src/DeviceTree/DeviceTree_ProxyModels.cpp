#include "DeviceTree/DeviceTree_ProxyModels.h"

#include <QDebug>
#include <QJSEngine>

namespace DeviceTree {

namespace {

bool isHiddenKind(ItemType::Enum type) {
    return type == ItemType::Unknown || type == ItemType::ViewChannel || type == ItemType::DeviceChannel;
}

} // namespace

// ---- ProxyModel -------------------------------------------------------------------------

ProxyModel::ProxyModel(QAbstractItemModel *sourceModel) : m_model(qobject_cast<Model *>(sourceModel)) {
    if (!m_model) {
        // Forward to an empty tree of our own rather than check at every call.
        qWarning() << "Device tree proxy over a model that is no device tree model:" << sourceModel;
        m_fallbackRoot = std::make_unique<Root>();
        m_fallbackModel = std::make_unique<Model>(nullptr, m_fallbackRoot.get());
        m_model = m_fallbackModel.get();
    }
    setSourceModel(sourceModel);
    sort(0, Qt::AscendingOrder);
}

QModelIndex ProxyModel::index(int row, int column, const QModelIndex &parent) const {
    return QSortFilterProxyModel::index(row, column, parent);
}

QModelIndex ProxyModel::parent(const QModelIndex &index) const {
    return QSortFilterProxyModel::parent(index);
}

int ProxyModel::rowCount(const QModelIndex &parent) const {
    return QSortFilterProxyModel::rowCount(parent);
}

const Item *ProxyModel::sourceItem(const QModelIndex &sourceIndex) const {
    if (!sourceIndex.isValid())
        return nullptr;
    return m_model->itemFromIndex(sourceIndex);
}

QModelIndex ProxyModel::toSource(const QModelIndex &proxyIndex) const {
    if (proxyIndex.isValid() && proxyIndex.model() != this) {
        qWarning() << "Index of another model." << proxyIndex;
        return QModelIndex();
    }
    return mapToSource(proxyIndex);
}

bool ProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const {
    const Item *l = sourceItem(left);
    const Item *r = sourceItem(right);
    if (!l || !r || isHiddenKind(l->type()))
        return false;
    const auto rank = [](ItemType::Enum type) {
        switch (type) {
        case ItemType::Folder:
            return 0;
        case ItemType::View:
            return 1;
        case ItemType::Device:
            return 2;
        default:
            return -1;
        }
    };
    const int lr = rank(l->type());
    const int rr = rank(r->type());
    if (lr < 0 || rr < 0)
        return false;
    if (lr != rr)
        return lr < rr;
    const auto sortText = [](const Item *item) {
        if (item->type() == ItemType::Device && item->name().isEmpty()) {
            if (const auto *device = dynamic_cast<const Device *>(item))
                return device->address();
        }
        return item->name();
    };
    return m_collator.compare(sortText(l), sortText(r)) < 0;
}

Item ProxyModel::item(const QModelIndex &index) const {
    return m_model->item(toSource(index));
}

Folder ProxyModel::itemAsFolder(const QModelIndex &index) const {
    return m_model->itemAsFolder(toSource(index));
}

Device ProxyModel::itemAsDevice(const QModelIndex &index) const {
    return m_model->itemAsDevice(toSource(index));
}

DeviceChannel ProxyModel::itemAsDeviceChannel(const QModelIndex &index) const {
    return m_model->itemAsDeviceChannel(toSource(index));
}

View ProxyModel::itemAsView(const QModelIndex &index) const {
    return m_model->itemAsView(toSource(index));
}

ViewChannel ProxyModel::itemAsViewChannel(const QModelIndex &index) const {
    return m_model->itemAsViewChannel(toSource(index));
}

void ProxyModel::setDevice(const Device &device, const QModelIndex &index) {
    m_model->setDevice(device, toSource(index));
}

void ProxyModel::setFolder(const Folder &folder, const QModelIndex &index) {
    m_model->setFolder(folder, toSource(index));
}

void ProxyModel::setView(const View &view, const QModelIndex &index) {
    m_model->setView(view, toSource(index));
}

void ProxyModel::setHighlighted(const QModelIndex &index) {
    m_model->setHighlighted(toSource(index));
}

void ProxyModel::clearHighlighted() {
    m_model->clearHighlighted();
}

QModelIndex ProxyModel::getHighlighted() const {
    return mapFromSource(m_model->getHighlighted());
}

void ProxyModel::setAltHighlighted(const QModelIndex &index) {
    m_model->setAltHighlighted(toSource(index));
}

void ProxyModel::clearAltHighlighted() {
    m_model->clearAltHighlighted();
}

void ProxyModel::setExpanded(const QModelIndex &index, bool expanded) {
    m_model->setExpanded(toSource(index), expanded);
}

void ProxyModel::setChecked(const QModelIndex &index, bool checked) {
    m_model->setChecked(toSource(index), checked, true);
}

bool ProxyModel::isAllChecked(const QModelIndex &baseIndex) const {
    return m_model->isAllChecked(toSource(baseIndex));
}

bool ProxyModel::isAnyChecked(const QModelIndex &baseIndex) const {
    return m_model->isAnyChecked(toSource(baseIndex));
}

void ProxyModel::setAllChecked(bool checked, const QModelIndex &baseIndex) {
    m_model->setAllChecked(checked, toSource(baseIndex));
}

void ProxyModel::setEnabled(const QModelIndex &index, bool enabled) {
    m_model->setEnabled(toSource(index), enabled);
}

QModelIndex ProxyModel::indexByPath(const QString &path) const {
    return mapFromSource(m_model->indexByPath(path));
}

QModelIndex ProxyModel::indexByNumericPath(const QString &path) const {
    return mapFromSource(m_model->indexByNumericPath(path));
}

// The model moves the row; the proxy follows it as a layout change, so the views'
// persistent indexes stay valid (no reset).
QModelIndex ProxyModel::moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex,
                                 bool moveToFolder, bool moveBefore) {
    return mapFromSource(
        m_model->moveItem(toSource(sourceIndex), toSource(targetIndex), moveToFolder, moveBefore));
}

void ProxyModel::removeItem(const QModelIndex &index) {
    m_model->removeItem(toSource(index));
}

void ProxyModel::clearChildren(const QModelIndex &index) {
    m_model->clearChildren(toSource(index));
}

QModelIndex ProxyModel::appendItem(const Item &item, const QModelIndex &parentIndex) {
    return mapFromSource(m_model->appendItem(item, toSource(parentIndex)));
}

QModelIndex ProxyModel::appendDevice(const Device &device, const QModelIndex &parentIndex) {
    return mapFromSource(m_model->appendDevice(device, toSource(parentIndex)));
}

QModelIndex ProxyModel::appendView(const View &view, const QVariantList &viewChannels,
                                   const QModelIndex &parentIndex) {
    return mapFromSource(m_model->appendView(view, viewChannels, toSource(parentIndex)));
}

QModelIndex ProxyModel::insertDevice(const Device &device, const QModelIndex &targetIndex,
                                     bool insertToFolder, bool insertBefore) {
    return mapFromSource(m_model->insertDevice(device, toSource(targetIndex), insertToFolder, insertBefore));
}

QModelIndex ProxyModel::insertFolder(const QString &path) {
    return mapFromSource(m_model->insertFolder(path));
}

void ProxyModel::connectItem(const QModelIndex &index, int windowID) {
    m_model->connectItem(toSource(index), windowID);
}

// Walks the source subtree, hidden rows too; those reach func as the invalid index.
bool ProxyModel::qmlForEach(const QJSValue &func, const QModelIndex &baseIndex) {
    QJSEngine *engine = m_model->scriptEngine();
    if (!engine) {
        qWarning() << "qmlForEach: no script engine";
        return false;
    }
    return m_model->forEachBelow(toSource(baseIndex), [&](const QModelIndex &child) {
        if (!func.isCallable())
            return false;
        QJSValue callable = func;
        return callable.call({engine->toScriptValue(mapFromSource(child))}).toBool();
    });
}

void ProxyModel::updateDeviceChannels(const QModelIndex &index) {
    m_model->updateDeviceChannels(toSource(index));
}

int ProxyModel::getDeviceChannelsCount(const QModelIndex &index) {
    return m_model->getDeviceChannelsCount(toSource(index));
}

// ---- FilterProxyModel -------------------------------------------------------------------

FilterProxyModel::FilterProxyModel(QAbstractItemModel *sourceModel) : ProxyModel(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
}

void FilterProxyModel::setFilter(const QString &filter) {
    m_filter = filter;
    invalidateFilter();
}

bool FilterProxyModel::matches(const Item *item) const {
    QString text = item->name();
    if (text.isEmpty() && item->type() == ItemType::Device) {
        if (const auto *device = dynamic_cast<const Device *>(item))
            text = device->connectionType() == ConnectionType::PID ? device->velmoranID() : device->address();
    }
    return text.contains(m_filter, Qt::CaseInsensitive);
}

bool FilterProxyModel::anyBelowMatches(const Item *item) const {
    for (const Item *child : item->children()) {
        if (matches(child) || anyBelowMatches(child))
            return true;
    }
    return false;
}

bool FilterProxyModel::passesFilter(const QModelIndex &sourceIndex) const {
    const Item *item = sourceItem(sourceIndex);
    if (!item)
        return false;
    if (m_filter.isEmpty() || matches(item))
        return true;
    const Item *root = model()->root();
    for (const Item *ancestor = item->parent(); ancestor && ancestor != root; ancestor = ancestor->parent()) {
        if (matches(ancestor))
            return true;
    }
    return anyBelowMatches(item);
}

bool FilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const Item *item = sourceItem(index);
    if (!item || isHiddenKind(item->type()))
        return false;
    return passesFilter(index);
}

// ---- the others -------------------------------------------------------------------------

ExportImportProxyModel::ExportImportProxyModel(QAbstractItemModel *sourceModel)
    : FilterProxyModel(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
}

bool ExportImportProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const Item *item = sourceItem(index);
    if (!item || isHiddenKind(item->type()) || item->type() == ItemType::View)
        return false;
    return passesFilter(index);
}

FolderProxyModel::FolderProxyModel(QAbstractItemModel *sourceModel) : ProxyModel(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
}

bool FolderProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const Item *item = sourceItem(sourceModel()->index(sourceRow, 0, sourceParent));
    return item && item->type() == ItemType::Folder;
}

ViewProxyModel::ViewProxyModel(QAbstractItemModel *sourceModel) : ProxyModel(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
}

bool ViewProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    return sourceModel()->index(sourceRow, 0, sourceParent).isValid();
}

} // namespace DeviceTree
