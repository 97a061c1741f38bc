/*
 * Sends new network settings to a device through the search call, then logs in at the new address
 * to switch DHCP off, on a thread of its own. The constructor copies the device, so run() does not
 * touch the caller's object. One result passes through all the steps, and the last one written
 * decides the reported text. The worker deletes itself once finished, so it must be created with
 * new and not deleted by its owner.
 */
#include "Workers/ApplyIpWorker.h"

#include "DeviceController/DeviceLogin.h"
#include "DeviceController/VsdkErrorText.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/search/VSDK_search.h"

#include <QDeadlineTimer>
#include <QtDebug>

#include <atomic>

namespace {
std::atomic<int> retryPauseMs{5000};
}

void ApplyIpWorker::setRetryPauseMs(int ms) {
    // A negative value restores the default; 0 retries at once.
    retryPauseMs = ms >= 0 ? ms : 5000;
}

ApplyIpWorker::ApplyIpWorker(const DeviceTree::Device &source) {
    qDebug() << "";
    device.copyFrom(source);
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

ApplyIpWorker::~ApplyIpWorker() {
    qDebug() << "";
}

void ApplyIpWorker::run() {
    VSDK_Search_DeviceAccess access;
    access.mac = device.hwid().toLower().toStdString();
    access.login = device.login().toStdString();
    access.password = device.password().toStdString();
    VSDK_Search_NetworkConfig settings;
    settings.ipAddress = device.address().toStdString();
    settings.netmask = device.mask().toStdString();
    settings.gateway = device.gateway().toStdString();
    settings.dns1 = device.dns1().toStdString();
    settings.dns2 = device.dns2().toStdString();
    VSDK_Result result;
    VSDK_search_setNetworkConfig(&access, &settings, &result);
    qDebug() << "address:" << Utils::traceable(device.address()) << "login:" << device.login()
             << "mask:" << device.mask() << "gateway:" << device.gateway() << "dns1:" << device.dns1()
             << "dns2:" << device.dns2();
    qDebug() << "VSDK_search_setNetworkConfig() result:" << result.code << result.subcode;

    QString message = qtTrId("devices.ip_address_changed");
    bool success = false;
    if (result.code == 0) {
        const VSDK_LoginInfo info = deviceLoginInfo(device, 1);
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A fresh copy for each attempt, as the login writes into the record.
            VSDK_LoginInfo record = info;
            VSDK_login(&record, &result);
            qDebug() << "VSDK_login() res:" << result.code << result.subcode;
            if (result.code == 0) {
                VSDK_setDhcpState(record.loginId, false, &result);
                qDebug() << "VSDK_setDhcpState() res:" << result.code << result.subcode;
                success = result.code == 0;
                // Passes no result, so that the outcome of the DHCP call stays in place for the
                // message below.
                VSDK_logout(record.loginId, nullptr);
                break;
            }
            // The pause ends early when the program shuts down.
            QDeadlineTimer pause(retryPauseMs.load());
            // Sleeps in slices of 1 to 50 ms: with 5000 ms left it takes 50, with 20 left it takes
            // 20.
            while (!pause.hasExpired() && !isInterruptionRequested())
                msleep(static_cast<unsigned long>(qMin<qint64>(50, qMax<qint64>(1, pause.remainingTime()))));
            if (isInterruptionRequested())
                break;
        }
    }
    if (result.code != 0)
        message = vsdkErrorText(result);
    emit applyIpFinished(success, message);
}
