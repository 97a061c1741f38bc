#pragma once
// The flat list of devices a LAN search found, with reachability and login tests.
// The scan itself runs on a background worker behind the Backend hooks; its results
// come back to the GUI thread as queued calls.
#include "DeviceTree/DeviceTree_Models.h"

#include <QPair>
#include <QVariantList>
#include <QVector>

#include <functional>

namespace DeviceTree {

class SearchModel : public Model {
    Q_OBJECT
public:
    using Found = std::function<void(const Device &device, int deviceCount)>;
    using Finished = std::function<void(bool complete, int deviceCount)>;
    struct Backend {
        // Starts a scan; found and finished may be called from the scan's own thread.
        std::function<void(const QString &login, const QString &password, Found found, Finished finished)> start;
        std::function<void()> stop;
        std::function<bool(const QString &address, int timeoutMs)> ping;
    };
    static constexpr int pingTimeoutMs = 2000;

    SearchModel(Manager *manager, Item *root);
    ~SearchModel() override;

    void setBackend(Backend backend) { m_backend = std::move(backend); }
    bool isSearching() const { return m_searching; }
    const QVector<QPair<QString, QString>> &credentials() const { return m_credentials; }

    Q_INVOKABLE void startSearch(const QVariantList &credList);
    Q_INVOKABLE void stopSearch();
    Q_INVOKABLE void testConnection(const QModelIndex &index);
    Q_INVOKABLE void testConnectionAll();
    Q_INVOKABLE void testLogin(const QModelIndex &index);
    Q_INVOKABLE void testLoginAll();

signals:
    void deviceFound(QModelIndex index, int deviceCount);
    void searchFinished(bool complete, int deviceCount);

public slots:
    void onDeviceFound(const DeviceTree::Device &device, int deviceCount);
    void onSearchFinished(bool complete, int deviceCount);

private:
    Device *deviceAt(const QModelIndex &index) const;
    bool tryLogin(Device *device, const QString &login, const QString &password);

    Backend m_backend;
    QVector<QPair<QString, QString>> m_credentials;
    // Each search has its own number; results of an earlier one are dropped, so a
    // restarted search never mixes with the list it replaced.
    quint64 m_generation = 0;
    bool m_searching = false;
};

} // namespace DeviceTree
