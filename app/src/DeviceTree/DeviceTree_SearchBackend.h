#pragma once
// The LAN search of the running client: a SearchWorker thread per search, the ICMP
// echo of PingIP, the VSDK scan stop.
#include "DeviceTree/DeviceTree_SearchModel.h"

#include <QObject>

namespace DeviceTree {

// Takes one worker's results on the GUI thread and hands them to the model's
// callbacks; it goes when its worker goes.
class SearchRelay : public QObject {
    Q_OBJECT
public:
    SearchRelay(SearchModel::Found found, SearchModel::Finished finished, QObject *parent);

public slots:
    void onDeviceFound(const DeviceTree::Device &device, int deviceCount);
    void onSearchFinished(bool complete, int deviceCount);

private:
    SearchModel::Found m_found;
    SearchModel::Finished m_finished;
};

// searchTime_s: the configuration's scan time, read when a search starts.
SearchModel::Backend vsdkSearchBackend(QObject *owner, std::function<int()> searchTime_s = {});

} // namespace DeviceTree
