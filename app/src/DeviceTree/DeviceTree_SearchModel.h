#pragma once
// The flat list of devices a LAN search found, with reachability and login tests.
// The scan itself runs on a background worker behind the Backend hooks; its results
// come back to the GUI thread as queued calls. The tests ask the device off the GUI
// thread (logins on the model's device lane, pings on a lane of their own): the row is
// testing until its answer comes back, and an answer for a row that went is dropped.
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
        std::function<void(const QString &login, const QString &password, Found found, Finished finished)>
            start;
        // May return before the scan has stopped; a start asked later begins after it.
        std::function<void()> stop;
        std::function<bool(const QString &address, int timeoutMs)> ping;
        // At the end of a run: what was asked of the scan and has not begun is dropped,
        // what runs is waited for.
        std::function<void()> end;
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
    // A test of the device asked and not answered yet.
    Q_INVOKABLE bool isTesting(const QModelIndex &index) const;

    // Until the tests under way have asked their devices (the answers come through the
    // event loop as usual).
    void waitForTests();
    void endRefreshes() override;

signals:
    void deviceFound(QModelIndex index, int deviceCount);
    void searchFinished(bool complete, int deviceCount);

public slots:
    void onDeviceFound(const DeviceTree::Device &device, int deviceCount);
    void onSearchFinished(bool complete, int deviceCount);

private:
    enum class Test { Connection, Login };
    using Pairs = QVector<QPair<QString, QString>>;
    struct LoginAnswer {
        bool tried = false;
        bool valid = false;
        QString login;
        QString password;
    };
    struct Asked {
        QPersistentModelIndex place;
        Test kind;
    };

    Device *deviceAt(const QModelIndex &index) const;
    bool testUnderWay(const QModelIndex &index, Test kind) const;
    quint64 beginTest(const QModelIndex &index, Test kind);
    // The device of a test that has answered, or null when its row went meanwhile.
    Device *endTest(quint64 ticket, QModelIndex *index);
    // The pairs in turn until one logs in; the last one tried is the device's.
    static LoginAnswer tryLogins(const DeviceSdk &sdk, const QString &connection, uint32_t sdkType,
                                 const Pairs &pairs);

    Backend m_backend;
    QVector<QPair<QString, QString>> m_credentials;
    // Each search has its own number; results of an earlier one are dropped, so a
    // restarted search never mixes with the list it replaced.
    quint64 m_generation = 0;
    bool m_searching = false;
    // The tests under way by ticket. GUI thread only.
    QHash<quint64, Asked> m_tests;
    quint64 m_lastTest = 0;
    JobLane m_pingLane;
};

} // namespace DeviceTree
