/*
 * Puts a filtered face on the local tree and keeps no tree data here. Calls translate incoming
 * indexes with toSource, let the source Model act, and translate a resulting index back with
 * mapFromSource. The variants at the end choose the rows to show by the kind rule they hand to the
 * constructor.
 */
#include "DeviceTree/DeviceTree_ProxyModels.h"

#include <QDebug>

namespace DeviceTree {

namespace {

// Shared by FilterProxyModel and ExportImportProxyModel, so a kind added here disappears from
// both.
bool isHiddenKind(ItemType::Enum type) {
    return type == ItemType::Unknown || type == ItemType::ViewChannel || type == ItemType::DeviceChannel;
}

} // namespace

// ---- ProxyModel -------------------------------------------------------------------------

ProxyModel::ProxyModel(QAbstractItemModel *sourceModel, KeepKind keepKind)
    : TypedProxyModel(sourceModel, keepKind) {
    // The signal is relayed only where model() yields a Model; the forwarding methods below use
    // model() unchecked and so need one.
    if (model())
        connect(model(), &Model::channelsCountRefreshed, this,
                [this](const QModelIndex &index, bool answered) {
                    // Receivers hold indexes of this proxy, so the source index is mapped first;
                    // for a row the filter hides it arrives invalid, with answered unchanged.
                    emit channelsCountRefreshed(mapFromSource(index), answered);
                });
}

Folder ProxyModel::itemAsFolder(const QModelIndex &index) const {
    return model()->itemAsFolder(toSource(index));
}

// The device comes back by value; setDevice is the call that hands an edited one to the model.
Device ProxyModel::itemAsDevice(const QModelIndex &index) const {
    return model()->itemAsDevice(toSource(index));
}

DeviceChannel ProxyModel::itemAsDeviceChannel(const QModelIndex &index) const {
    return model()->itemAsDeviceChannel(toSource(index));
}

View ProxyModel::itemAsView(const QModelIndex &index) const {
    return model()->itemAsView(toSource(index));
}

ViewChannel ProxyModel::itemAsViewChannel(const QModelIndex &index) const {
    return model()->itemAsViewChannel(toSource(index));
}

void ProxyModel::setDevice(const Device &device, const QModelIndex &index) {
    model()->setDevice(device, toSource(index));
}

void ProxyModel::setFolder(const Folder &folder, const QModelIndex &index) {
    model()->setFolder(folder, toSource(index));
}

void ProxyModel::setView(const View &view, const QModelIndex &index) {
    model()->setView(view, toSource(index));
}

void ProxyModel::setChecked(const QModelIndex &index, bool checked) {
    // Force is fixed to true here, so callers of the proxy cannot choose it.
    model()->setChecked(toSource(index), checked, true);
}

bool ProxyModel::isAllChecked(const QModelIndex &baseIndex) const {
    return model()->isAllChecked(toSource(baseIndex));
}

bool ProxyModel::isAnyChecked(const QModelIndex &baseIndex) const {
    return model()->isAnyChecked(toSource(baseIndex));
}

// The source model gets no word of this proxy's filter, so hidden rows are not exempted here; the
// same goes for isAllChecked and isAnyChecked.
void ProxyModel::setAllChecked(bool checked, const QModelIndex &baseIndex) {
    model()->setAllChecked(checked, toSource(baseIndex));
}

// An invalid result can also mean that the row exists but is filtered out of this proxy.
QModelIndex ProxyModel::indexByPath(const QString &path) const {
    return mapFromSource(model()->indexByPath(path));
}

// The path is resolved by the source model, not against the row order this proxy shows.
QModelIndex ProxyModel::indexByNumericPath(const QString &path) const {
    return mapFromSource(model()->indexByNumericPath(path));
}

// The model moves the row; the proxy follows it as a layout change, so the views'
// persistent indexes stay valid (no reset).
QModelIndex ProxyModel::moveItem(const QModelIndex &sourceIndex, const QModelIndex &targetIndex,
                                 bool moveToFolder, bool moveBefore) {
    // Both places are mapped before the model changes and the result after it, since a mapping
    // holds only for the layout of its moment.
    return mapFromSource(
        model()->moveItem(toSource(sourceIndex), toSource(targetIndex), moveToFolder, moveBefore));
}

void ProxyModel::removeItem(const QModelIndex &index) {
    model()->removeItem(toSource(index));
}

void ProxyModel::clearChildren(const QModelIndex &index) {
    model()->clearChildren(toSource(index));
}

QModelIndex ProxyModel::appendItem(const Item &item, const QModelIndex &parentIndex) {
    return mapFromSource(model()->appendItem(item, toSource(parentIndex)));
}

// The row is added even where this proxy hides it: through FolderProxyModel a new device lands in
// the tree, but the index returned is invalid.
QModelIndex ProxyModel::appendDevice(const Device &device, const QModelIndex &parentIndex) {
    return mapFromSource(model()->appendDevice(device, toSource(parentIndex)));
}

QModelIndex ProxyModel::appendView(const View &view, const QVariantList &viewChannels,
                                   const QModelIndex &parentIndex) {
    return mapFromSource(model()->appendView(view, viewChannels, toSource(parentIndex)));
}

QModelIndex ProxyModel::insertDevice(const Device &device, const QModelIndex &targetIndex,
                                     bool insertToFolder, bool insertBefore) {
    return mapFromSource(model()->insertDevice(device, toSource(targetIndex), insertToFolder, insertBefore));
}

QModelIndex ProxyModel::insertFolder(const QString &path) {
    return mapFromSource(model()->insertFolder(path));
}

// New channel rows reach the proxy later, from the source model; proxies that filter with
// isHiddenKind do not show them.
void ProxyModel::updateDeviceChannels(const QModelIndex &index) {
    model()->updateDeviceChannels(toSource(index));
}

bool ProxyModel::isLoadingChannels(const QModelIndex &index) const {
    return model()->isLoadingChannels(toSource(index));
}

// Returns the count known so far; the end of the query is told by channelsCountRefreshed, relayed
// in the constructor.
int ProxyModel::getDeviceChannelsCount(const QModelIndex &index) {
    return model()->getDeviceChannelsCount(toSource(index));
}

// ---- the variants ----------------------------------------------------------------------

FilterProxyModel::FilterProxyModel(QAbstractItemModel *sourceModel)
    : FilterProxyModel(sourceModel, [](ItemType::Enum type) { return !isHiddenKind(type); }) {}

// The given rule replaces the default one instead of adding to it, which is why
// ExportImportProxyModel tests isHiddenKind again.
FilterProxyModel::FilterProxyModel(QAbstractItemModel *sourceModel, KeepKind keepKind)
    : ProxyModel(sourceModel, keepKind) {}

// A Device passes both tests and stays; a View is not a hidden kind but fails the second test and
// is dropped.
ExportImportProxyModel::ExportImportProxyModel(QAbstractItemModel *sourceModel)
    : FilterProxyModel(sourceModel,
                       [](ItemType::Enum type) { return !isHiddenKind(type) && type != ItemType::View; }) {}

FolderProxyModel::FolderProxyModel(QAbstractItemModel *sourceModel)
    : ProxyModel(sourceModel, [](ItemType::Enum type) { return type == ItemType::Folder; }) {}

ViewProxyModel::ViewProxyModel(QAbstractItemModel *sourceModel) : ProxyModel(sourceModel) {}

} // namespace DeviceTree
