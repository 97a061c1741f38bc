/*
 * Runs one scan: run() starts it and then sleeps until scanCallback reports the end. The callback
 * receives this object as its user data, so the thread must stay alive while events can still
 * arrive, which is why run() waits. Both sides share the count and the state flags under one
 * mutex. An end event that arrives before the start call has returned is held back, so that a
 * failed start is not reported as a finished scan.
 */
#include "Workers/SearchWorker.h"

#include "vsdk/api/VSDK.h"

#include <QtDebug>

SearchWorker::SearchWorker(QObject *model, QString user, QString pass, int searchTime_s)
    : login(std::move(user)), password(std::move(pass)), searchTime_s(searchTime_s) {
    qDebug() << "";
    // Queued signals can carry the type only once it is registered.
    qRegisterMetaType<DeviceTree::Device>("DeviceTree::Device");
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (model) {
        // Connected by name, so the model can be a plain QObject; a renamed slot fails at run time
        // and not when compiling.
        connect(this, SIGNAL(deviceFound(DeviceTree::Device, int)), model,
                SLOT(onDeviceFound(DeviceTree::Device, int)));
        connect(this, SIGNAL(searchFinished(bool, int)), model, SLOT(onSearchFinished(bool, int)));
    }
}

SearchWorker::~SearchWorker() {
    qDebug() << "";
}

DeviceTree::Device SearchWorker::toTreeDevice(const VSDK_Search_DeviceInfo &info) {
    DeviceTree::Device d;
    d.setUdid(static_cast<DeviceTree::UDID::Enum>(info.udid));
    // Type 1 is a recorder and 2 to 4 are cameras; 0, 5 and above become Unknown.
    if (info.deviceType == 1)
        d.setDeviceType(DeviceTree::DeviceType::DVR);
    else if (info.deviceType >= 2 && info.deviceType <= 4)
        d.setDeviceType(DeviceTree::DeviceType::IPC);
    else
        d.setDeviceType(DeviceTree::DeviceType::Unknown);
    d.setConnectionType(DeviceTree::ConnectionType::IP);
    d.setAddress(QString::fromLocal8Bit(info.ipAddress.c_str()));
    d.setMediaPort(info.port);
    d.setMask(QString::fromLocal8Bit(info.netmask.c_str()));
    d.setGateway(QString::fromLocal8Bit(info.gateway.c_str()));
    d.setDns1(QString::fromLocal8Bit(info.dns1.c_str()));
    d.setDns2(QString::fromLocal8Bit(info.dns2.c_str()));
    d.setIsVelmoranDevice(info.valid);
    d.setHwid(QString::fromStdString(info.macAddress));
    return d;
}

void SearchWorker::run() {
    qDebug() << "started";
    {
        // Reset before the scan starts, because events may come in while the start call is still
        // running. The lock is dropped again before that call, as the callback needs it.
        QMutexLocker l(&mutex);
        count = 0;
        scanEnded = false;
        starting = true;
        endHeld = false;
    }
    VSDK_setTimeout(4, searchTime_s * 500, nullptr);
    VSDK_Search_ScanParams params;
    params.login = login.toStdString();
    params.password = password.toStdString();
    params.callback = &SearchWorker::scanCallback;
    params.userData = this;
    params.flag = true;
    VSDK_Result result;
    const bool started = VSDK_search_startScan(&params, &result);
    qDebug() << "VSDK_search_startScan() result:" << result.code << result.subcode;
    QMutexLocker l(&mutex);
    starting = false;
    if (!started) {
        // No scan ran: the model hears of an end that is no finished scan, once, also
        // where the layer sent its end-of-scan event before it failed.
        emit searchFinished(false, count);
        scanEnded = true;
        return;
    }
    // The held end is reported now that the start is known to have worked. scanEnded is already
    // true then, so the loop below does not wait.
    if (endHeld)
        emit searchFinished(true, count);
    while (!scanEnded)
        condition.wait(&mutex);
    qDebug() << "finished";
}

void SearchWorker::scanCallback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device, void *userData) {
    auto *self = static_cast<SearchWorker *>(userData);
    if (!self)
        return;
    QMutexLocker l(&self->mutex);
    switch (event) {
    case VSDK_SEARCH_DEVICE_FOUND: {
        if (!device)
            return;
        qDebug() << "deviceInfo->ip:" << QString::fromLocal8Bit(device->ipAddress.c_str())
                 << "deviceInfo->udid:" << device->udid
                 << "deviceInfo->fwVersion:" << QString::fromStdString(device->firmwareVersion);
        const DeviceTree::Device tree = toTreeDevice(*device);
        qDebug() << tree.toString(QStringLiteral("; "));
        // Raised before the signal, so the first device is reported with a count of 1.
        self->count += 1;
        emit self->deviceFound(tree, self->count);
        break;
    }
    // Sends complete as false and leaves scanEnded alone, so run() goes on waiting.
    case VSDK_SEARCH_SDK_SCAN_STARTED:
        emit self->searchFinished(false, self->count);
        break;
    case VSDK_SEARCH_SCAN_FINISHED:
        // An end that comes before the start returned is told once its outcome is known.
        if (self->starting)
            self->endHeld = true;
        else
            emit self->searchFinished(true, self->count);
        // Set for a held end too, or run() would wait for a second end event.
        self->scanEnded = true;
        self->condition.wakeAll();
        break;
    default:
        break;
    }
}
