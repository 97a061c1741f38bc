#pragma once
// What the wizard's pool jobs share: the queued posts to the controller, the row
// reports, the one-login helpers and the reboot wait. For the wizard's own files only.
#include "Controllers/smartwizardcontroller.h"
#include "vsdk/api/VSDK.h"

#include <QMetaObject>
#include <QtDebug>

#include <functional>

namespace SmartWizardJobs {

using Status = SmartWizardDeviceModel::SmartWizardDeviceStatusCode;

// The row type of a recorder.
constexpr int kRecorderType = 1;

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

// The row reported with status; the caller's copy keeps its own.
inline void reportRow(SmartWizardController *controller, SmartWizardDeviceModelItem item, int status) {
    report(controller, item, status);
}

inline void logFailure(const char *call, const VSDK_Result &result) {
    qDebug().noquote() << QLatin1String(call) << result.code << result.subcode;
}

// One login, the layer's answer left in result; a failure's debug line carries only the
// codes, after failureLine when one is given.
inline bool login(VSDK_LoginInfo &info, VSDK_Result &result, const char *failureLine = nullptr) {
    result = VSDK_Result{};
    if (VSDK_login(&info, &result) && result.code == VSDK_SUCCESS)
        return true;
    if (failureLine)
        logFailure(failureLine, result);
    else
        qDebug().noquote() << "Login error = " << result.subcode << "code" << result.code;
    return false;
}

inline bool login(VSDK_LoginInfo &info) {
    VSDK_Result result{};
    return login(info, result);
}

// One login with the row's pair into info; a failed one is reported on the row as a
// time-out.
inline bool loginRow(SmartWizardController *controller, const SmartWizardDeviceModelItem &item,
                     VSDK_LoginInfo &info, const char *failureLine = nullptr) {
    info = wizardLoginInfo(item);
    VSDK_Result result{};
    if (login(info, result, failureLine))
        return true;
    reportRow(controller, item, Status::CONNECTION_TIMEOUT);
    return false;
}

// A stage's job on one row: its first status, then loginRow.
inline bool beginStage(SmartWizardController *controller, SmartWizardDeviceModelItem &item, int status,
                       VSDK_LoginInfo &info) {
    report(controller, item, status);
    return loginRow(controller, item, info);
}

inline void logout(VSDK_LoginId loginId) {
    VSDK_Result result{};
    VSDK_logout(loginId, &result);
}

// The result of one wait, or -1 when the controller is going away.
int rebootWait(SmartWizardDeviceModelItem &item, const std::function<bool(qint64)> &pause,
               const SmartWizardController::Credentials &attempts);

} // namespace SmartWizardJobs
