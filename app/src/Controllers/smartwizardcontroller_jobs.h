#pragma once
// What the wizard's pool jobs share: the queued posts to the controller, the row
// reports, the one-login helpers and the reboot wait. For the controller's own files only.
#include "Controllers/smartwizardcontroller.h"
#include "vsdk/api/VSDK.h"

#include <QMetaObject>
#include <QtDebug>

#include <functional>

namespace SmartWizardJobs {

using Status = SmartWizardDeviceModel::SmartWizardDeviceStatusCode;

// Runs fn on the GUI thread of the controller; dropped when the controller is gone.
template <class Fn> void post(SmartWizardController *controller, Fn fn) {
    QMetaObject::invokeMethod(controller, std::move(fn), Qt::QueuedConnection);
}

inline void report(SmartWizardController *controller, const SmartWizardDeviceModelItem &item) {
    QMetaObject::invokeMethod(controller, "updateItem", Qt::QueuedConnection,
                              Q_ARG(SmartWizardDeviceModelItem, item));
}

inline void report(SmartWizardController *controller, SmartWizardDeviceModelItem &item, int status) {
    item.status = status;
    report(controller, item);
}

// One login with the row's pair; the debug line carries only the codes.
inline bool login(VSDK_LoginInfo &info) {
    VSDK_Result result{};
    if (VSDK_login(&info, &result) && result.code == VSDK_SUCCESS)
        return true;
    qDebug().noquote() << "Login error = " << result.subcode << "code" << result.code;
    return false;
}

inline void logout(VSDK_LoginId loginId) {
    VSDK_Result result{};
    VSDK_logout(loginId, &result);
}

inline void logFailure(const char *call, const VSDK_Result &result) {
    qDebug().noquote() << QLatin1String(call) << result.code << result.subcode;
}

// The result of one wait, or -1 when the controller is going away.
int rebootWait(SmartWizardDeviceModelItem &item, const std::function<bool(qint64)> &pause,
               const SmartWizardController::Credentials &attempts);

} // namespace SmartWizardJobs
