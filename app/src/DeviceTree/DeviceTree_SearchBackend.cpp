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

SearchModel::Backend vsdkSearchBackend(QObject *owner, std::function<int()> searchTime_s) {
    SearchModel::Backend backend;
    backend.start = [owner, searchTime_s](const QString &login, const QString &password,
                                          SearchModel::Found found, SearchModel::Finished finished) {
        auto *relay = new SearchRelay(std::move(found), std::move(finished), owner);
        auto *worker = new SearchWorker(relay, login, password,
                                        searchTime_s ? searchTime_s() : Config::defaultSearchTime_s);
        QObject::connect(worker, &QObject::destroyed, relay, &QObject::deleteLater);
        worker->start(QThread::InheritPriority);
    };
    backend.stop = [] {
        VSDK_Result result;
        VSDK_search_stopScan(&result);
    };
    backend.ping = [](const QString &address, int timeoutMs) { return PingIP::ping(address, timeoutMs); };
    return backend;
}

} // namespace DeviceTree
