#pragma once
// The search list QML shows: the found devices, optionally only the checked ones.
#include "DeviceTree/DeviceTree_ProxyModels.h"
#include "DeviceTree/DeviceTree_SearchModel.h"

namespace DeviceTree {

class SearchProxyModel : public ProxyModel {
    Q_OBJECT
public:
    explicit SearchProxyModel(SearchModel *sourceModel);

    Q_INVOKABLE void setFilterCheckedItems(bool enable);
    Q_INVOKABLE void startSearch(const QVariantList &credList);
    Q_INVOKABLE void stopSearch();
    Q_INVOKABLE void testConnection(const QModelIndex &index);
    Q_INVOKABLE void testLogin(const QModelIndex &index);
    Q_INVOKABLE void testConnectionAll();
    Q_INVOKABLE void testLoginAll();
    Q_INVOKABLE bool isTesting(const QModelIndex &index) const;

signals:
    void deviceFound(QModelIndex index, int deviceCount);
    void searchFinished(bool complete, int deviceCount);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private slots:
    void onDeviceFound(const QModelIndex &index, int deviceCount);

private:
    SearchModel *m_search;
    bool m_filterCheckedItems = false;
};

} // namespace DeviceTree
