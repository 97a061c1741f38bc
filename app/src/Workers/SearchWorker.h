#pragma once
// One LAN device search for the device tree's search page: starts the VSDK scan, turns
// each device found into a tree device for the model and reports the end of the scan.
// Deletes itself when the scan is over.
#include "Config/Config.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/search/VSDK_search.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class SearchWorker : public QThread {
    Q_OBJECT
public:
    // model: the search model; it receives deviceFound and searchFinished through its
    // slots onDeviceFound(DeviceTree::Device,int) and onSearchFinished(bool,int).
    // searchTime_s: the configuration's scan time.
    SearchWorker(QObject *model, QString login, QString password,
                 int searchTime_s = Config::defaultSearchTime_s);
    ~SearchWorker() override;

    static void scanCallback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device, void *userData);
    // The tree device of one search result.
    static DeviceTree::Device toTreeDevice(const VSDK_Search_DeviceInfo &info);

signals:
    void deviceFound(DeviceTree::Device device, int deviceCount);
    void searchFinished(bool complete, int deviceCount);

protected:
    void run() override;

private:
    QString login;
    QString password;
    const int searchTime_s;
    int count = 0; // guarded by mutex
    QMutex mutex;
    QWaitCondition condition;
    bool scanEnded = false; // guarded by mutex
    bool starting = false;  // VSDK_search_startScan has not returned yet; guarded by mutex
    bool endHeld = false;   // the end-of-scan event came while starting; guarded by mutex
};
