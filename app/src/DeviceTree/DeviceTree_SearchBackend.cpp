#include "DeviceTree/DeviceTree_SearchBackend.h"

#include "Workers/SearchWorker.h"
#include "pingip/PingIP.h"
#include "vsdk/search/VSDK_search.h"

namespace DeviceTree {

SearchRelay::SearchRelay(SearchModel::Found found, SearchModel::Finished finished, QObject *parent)
    : QObject(parent), m_found(std::move(found)), m_finished(std::move(finished)) {}

void SearchRelay::onDeviceFound(const Device &device, int deviceCount) {
    m_found(device, deviceCount);
}

void SearchRelay::onSearchFinished(bool complete, int deviceCount) {
    m_finished(complete, deviceCount);
}

namespace {

// A worker whose start was asked and not made yet (the program ended first) goes with
// its request.
struct PendingScan {
    explicit PendingScan(SearchWorker *worker) : worker(worker) {}
    ~PendingScan() {
        if (!started)
            delete worker;
    }
    SearchWorker *worker;
    bool started = false;
};

} // namespace

SearchModel::Backend vsdkSearchBackend(QObject *owner, std::function<int()> searchTime_s) {
    SearchModel::Backend backend;
    // The stop waits for the device library, which a login elsewhere may hold for as long
    // as its device takes: it waits on the pool, and a scan asked after it starts after it.
    auto lane = std::make_shared<JobLane>();
    backend.start = [owner, searchTime_s, lane](const QString &login, const QString &password,
                                                SearchModel::Found found, SearchModel::Finished finished) {
        auto *relay = new SearchRelay(std::move(found), std::move(finished), owner);
        auto *worker = new SearchWorker(relay, login, password,
                                        searchTime_s ? searchTime_s() : Config::defaultSearchTime_s);
        QObject::connect(worker, &QObject::destroyed, relay, &QObject::deleteLater);
        auto scan = std::make_shared<PendingScan>(worker);
        lane->post([scan] {
            scan->started = true;
            scan->worker->start(QThread::InheritPriority);
        });
    };
    backend.stop = [lane] {
        lane->post([] {
            VSDK_Result result;
            VSDK_search_stopScan(&result);
        });
    };
    backend.ping = [](const QString &address, int timeoutMs) { return PingIP::ping(address, timeoutMs); };
    backend.end = [lane] { lane->end(); };
    return backend;
}

} // namespace DeviceTree
