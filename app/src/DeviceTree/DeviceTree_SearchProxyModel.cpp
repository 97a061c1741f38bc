#include "DeviceTree/DeviceTree_SearchProxyModel.h"

namespace DeviceTree {

SearchProxyModel::SearchProxyModel(SearchModel *sourceModel)
    : ProxyModel(sourceModel), m_search(sourceModel) {
    // The base built its rows with its own filter; build them again with ours.
    invalidateFilter();
    connect(sourceModel, &SearchModel::deviceFound, this, &SearchProxyModel::onDeviceFound);
    connect(sourceModel, &SearchModel::searchFinished, this, &SearchProxyModel::searchFinished);
}

bool SearchProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const Item *item = sourceItem(sourceModel()->index(sourceRow, 0, sourceParent));
    if (!item || item->type() != ItemType::Device)
        return false;
    return !m_filterCheckedItems || item->checked() != CheckBoxState::UNSELECTED;
}

void SearchProxyModel::onDeviceFound(const QModelIndex &index, int deviceCount) {
    emit deviceFound(mapFromSource(index), deviceCount);
}

void SearchProxyModel::setFilterCheckedItems(bool enable) {
    m_filterCheckedItems = enable;
    invalidateFilter();
}

void SearchProxyModel::startSearch(const QVariantList &credList) {
    m_search->startSearch(credList);
}
void SearchProxyModel::stopSearch() {
    m_search->stopSearch();
}
void SearchProxyModel::testConnection(const QModelIndex &index) {
    m_search->testConnection(mapToSource(index));
}
void SearchProxyModel::testLogin(const QModelIndex &index) {
    m_search->testLogin(mapToSource(index));
}
bool SearchProxyModel::isTesting(const QModelIndex &index) const {
    return m_search->isTesting(mapToSource(index));
}

void SearchProxyModel::testConnectionAll() {
    for (int row = 0; row < m_search->rowCount(); ++row) {
        const QModelIndex source = m_search->index(row, 0);
        if (mapFromSource(source).isValid())
            m_search->testConnection(source);
    }
}

void SearchProxyModel::testLoginAll() {
    for (int row = 0; row < m_search->rowCount(); ++row) {
        const QModelIndex source = m_search->index(row, 0);
        if (mapFromSource(source).isValid())
            m_search->testLogin(source);
    }
}

} // namespace DeviceTree
