#pragma once
// What the wizard's stage models need of the controller, and the helpers their pool jobs
// share with the controller's own: a row's new state reported to the controller's (GUI)
// thread, and the one-login helpers. SmartWizardController is the reporter.
#include "Controllers/smartwizarddevicemodel.h"
#include "vsdk/api/VSDK.h"

#include <QtDebug>

// Where a job's rows go. Any thread; the row reaches the GUI thread queued, and a row
// still queued when the reporter goes is dropped.
class SmartWizardRowReports {
public:
    virtual void postItem(const SmartWizardDeviceModelItem &item) = 0;

protected:
    ~SmartWizardRowReports() = default;
};

namespace SmartWizardJobs {

using Status = SmartWizardDeviceModel::SmartWizardDeviceStatusCode;

// The row type of a recorder.
constexpr int kRecorderType = 1;

inline void report(SmartWizardRowReports *controller, const SmartWizardDeviceModelItem &item) {
    controller->postItem(item);
}

inline void report(SmartWizardRowReports *controller, SmartWizardDeviceModelItem &item, int status) {
    item.status = status;
    report(controller, item);
}

// The row reported with status; the caller's copy keeps its own.
inline void reportRow(SmartWizardRowReports *controller, SmartWizardDeviceModelItem item, int status) {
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
inline bool loginRow(SmartWizardRowReports *controller, const SmartWizardDeviceModelItem &item,
                     VSDK_LoginInfo &info, const char *failureLine = nullptr) {
    info = wizardLoginInfo(item);
    VSDK_Result result{};
    if (login(info, result, failureLine))
        return true;
    reportRow(controller, item, Status::CONNECTION_TIMEOUT);
    return false;
}

// A stage's job on one row: its first status, then loginRow.
inline bool beginStage(SmartWizardRowReports *controller, SmartWizardDeviceModelItem &item, int status,
                       VSDK_LoginInfo &info) {
    report(controller, item, status);
    return loginRow(controller, item, info);
}

inline void logout(VSDK_LoginId loginId) {
    VSDK_Result result{};
    VSDK_logout(loginId, &result);
}

} // namespace SmartWizardJobs
