// The wait for a rebooting device that follows every stage that restarts one: a pause,
// then LAN scans by MAC and logins with the typed, the factory and the row's own pair.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizardcontroller_jobs.h"
#include "Utils/DeviceSettings.h"
#include "vsdk/api/VSDK.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QtDebug>

namespace SmartWizardJobs {

// The result of one wait, or -1 when the controller is going away.
int rebootWait(SmartWizardDeviceModelItem &item, const std::function<bool(qint64)> &pause,
               const SmartWizardController::Credentials &attempts) {
    qDebug() << "enter void SmartWizardController::rebootThread";
    if (!pause(Utils::wizardRebootSleepMs()))
        return -1;
    const qint64 limit = Utils::wizardRebootLimitMs();
    int scanMs = 3000;
    VSDK_getTimeout(6, &scanMs, nullptr);
    QElapsedTimer clock;
    clock.start();
    bool refused = false;
    for (;;) {
        if (clock.elapsed() >= limit)
            return refused ? Status::WRONG_LOGIN_OR_PASSWORD : Status::CONNECTION_TIMEOUT;
        qDebug().noquote() << "TRY CONNECT timeElapsed sec " << clock.elapsed() / 1000;
        QElapsedTimer pass;
        pass.start();
        VSDK_Search_MacQuery query;
        query.mac = item.mac.toStdString();
        VSDK_Result result{};
        if (!VSDK_search_startScanByMAC(&query, &result)) {
            qDebug() << "device not found";
        } else {
            const VSDK_Search_DeviceInfo &found = query.device;
            item.ip = QString::fromStdString(found.ipAddress);
            item.netmask = QString::fromStdString(found.netmask);
            item.gateway = QString::fromStdString(found.gateway);
            item.dns1 = QString::fromStdString(found.dns1);
            item.dns2 = QString::fromStdString(found.dns2);
            item.port = found.port;
            for (const auto &pair : attempts) {
                item.login = pair.first;
                item.password = pair.second;
                refused = false;
                SmartWizardController::checkConnection(
                    item, [&](SmartWizardDeviceModelItem checked, VSDK_Error code) {
                        refused = code == VSDK_ERR_LOGIN_CREDENTIALS;
                        item = std::move(checked);
                    });
                // Back only once a login worked; any other failure is looked at again next pass.
                if (item.status == Status::NO_ERRORS)
                    return Status::NO_ERRORS;
                if (!refused)
                    break;
            }
            // The row keeps its own pair while the wait goes on.
            item.login = attempts.last().first;
            item.password = attempts.last().second;
        }
        // A pass that came back at once (no scan possible, instant refusals) still takes
        // the scan time, so the wait never spins.
        if (!pause(qMax<qint64>(0, scanMs - pass.elapsed())))
            return -1;
    }
}

} // namespace SmartWizardJobs

using namespace SmartWizardJobs;

SmartWizardController::Credentials
SmartWizardController::rebootAttempts(const SmartWizardDeviceModelItem &item) {
    Credentials attempts;
    {
        QMutexLocker locker(&credentialsLock);
        attempts = attemptList(typedLogin, typedPassword, defaultCredentials);
    }
    attempts.append({item.login, item.password});
    return attempts;
}

void SmartWizardController::rebootThread(SmartWizardDeviceModelItem item) {
    const int status = rebootWait(
        item, [this](qint64 ms) { return pauseUnlessStopping(ms); }, rebootAttempts(item));
    if (status < 0)
        return;
    report(this, item, status);
}
