/*
 * Reads the operating modes of the checked recorder into a model for the wizard's dialog and later
 * writes the chosen mode back. The read stores the recorder's row in recorderRow, which the write
 * needs, so it must run first. No session stays open between the two: the read logs out before it
 * returns, and the write logs in again and fetches the settings afresh. If the recorder asks for a
 * reboot after the write, the open login is handed to the caller, who has to finish the row.
 */
#include "Controllers/smartwizardoperatingmode.h"

#include "Controllers/smartwizardrows.h"
#include "vsdk/api/VSDK.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtDebug>

using namespace SmartWizardJobs;

namespace {

constexpr int kOperatingModesCapability = 20;

} // namespace

// The enum types are registered even without a QML context; only the model's context property is
// skipped then.
void SmartWizardOperatingMode::registerTypes() {
    qmlRegisterUncreatableType<OperatingModeModel>(
        "OperatingModeModel", 1, 0, "OperatingModeRoles",
        QStringLiteral("Cannot create an instance of OperatingModeModel.OperatingModeModel"));
    qRegisterMetaType<OperatingModeModel::OperatingModeRoles>("OperatingModeModel::OperatingModeRoles");
    if (!qmlContext)
        return;
    // The model is a member of this object, so the QML engine must never delete it. The context
    // property holds only a pointer, so this object has to outlive its use in QML.
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    qmlContext->setContextProperty(QStringLiteral("hvrModeModel"), &model);
}

// A copy of the rows, empty when the device model is gone or of another class. Call it on the GUI
// thread, where that model lives.
QVector<SmartWizardDeviceModelItem> SmartWizardOperatingMode::deviceRows() const {
    QVector<SmartWizardDeviceModelItem> rows;
    auto *devices = qobject_cast<SmartWizardDeviceModel *>(deviceModel.data());
    if (!devices)
        return rows;
    for (int r = 0; r < devices->rowCount(); ++r)
        rows.append(devices->item(r));
    return rows;
}

SmartWizardDeviceModelItem SmartWizardOperatingMode::recorderItem() const {
    auto *devices = qobject_cast<SmartWizardDeviceModel *>(deviceModel.data());
    return devices ? devices->item(recorderRow.load()) : SmartWizardDeviceModelItem();
}

// The table's parts are moved into the model, so the local table must not be used afterwards.
void SmartWizardOperatingMode::fillOperatingModeModel(const VSDK_OperatingModeSettings &settings) {
    OperatingModeTable table = buildOperatingModeTable(settings);
    model.setModes(std::move(table.rows), std::move(table.ipFormats), std::move(table.analogFormats));
}

bool SmartWizardOperatingMode::getOperatingModeSettings(SmartWizardRowReports *controller) {
    return getOperatingModeSettings(controller, deviceRows());
}

// Returns true only when the model has been filled and the dialog can open. On false there is
// nothing to choose.
bool SmartWizardOperatingMode::getOperatingModeSettings(SmartWizardRowReports *controller,
                                                        const QVector<SmartWizardDeviceModelItem> &rows) {
    // Cleared first: while it is -1, setOperatingModeSettings returns before it tries to log in.
    recorderRow = -1;
    // A single device gets no mode dialog; if checked, it is reported as done.
    if (rows.size() < 2) {
        for (const SmartWizardDeviceModelItem &item : rows)
            if (item.checked)
                reportRow(controller, item, Status::NO_ERRORS);
        qDebug() << "Do not found NVR";
        return false;
    }
    for (int r = 0; r < rows.size(); ++r) {
        const SmartWizardDeviceModelItem &item = rows.at(r);
        if (!item.checked)
            continue;
        if (item.deviceType == kRecorderType) {
            recorderRow = r; // the last checked recorder wins
            reportRow(controller, item, Status::GET_OPERATION_MODE);
        } else {
            // This stage has no work for cameras, so their rows are finished before the recorder
            // is contacted.
            reportRow(controller, item, Status::NO_ERRORS);
        }
    }
    if (recorderRow < 0) {
        qDebug() << "Do not found NVR";
        return false;
    }
    const SmartWizardDeviceModelItem &recorder = rows.at(recorderRow);
    VSDK_Result result{};
    VSDK_LoginInfo info;
    if (!loginRow(controller, recorder, info, "VSDK_login() error:"))
        return false;
    const VSDK_LoginId loginId = info.loginId;
    // A recorder without this capability is not a failure: its row is reported as NO_ERRORS and
    // the dialog is skipped.
    if (!VSDK_getSupported(loginId, kOperatingModesCapability)) {
        logout(loginId);
        qDebug() << "Do not support";
        reportRow(controller, recorder, Status::NO_ERRORS);
        return false;
    }
    VSDK_OperatingModeSettings settings;
    result = VSDK_Result{};
    const bool ok = VSDK_getOperatingModeSettings(loginId, &settings, &result);
    // Logged out before the result is checked, so neither path leaves a session open while the
    // user decides.
    logout(loginId);
    if (!ok) {
        qDebug().noquote() << "VSDK_getOperatingModeSettings error" << result.code << result.subcode;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return false;
    }
    fillOperatingModeModel(settings);
    return true; // the row keeps GET_OPERATION_MODE while the dialog is open
}

// Takes the recorder and the chosen mode from the two models on the calling thread, so it belongs
// on the GUI thread. The longer overload gets both as arguments.
void *SmartWizardOperatingMode::setOperatingModeSettings(SmartWizardRowReports *controller, int *row,
                                                         VSDK_Result *result) {
    return setOperatingModeSettings(controller, recorderItem(), model.getCurrentMode(), row, result);
}

// Returns a login only when the recorder must reboot; that login is still open and the row has no
// closing status yet. A null return covers success, failure and nothing to do alike, with any
// login already closed, so the caller has to look at the result or the row's status to tell them
// apart.
void *SmartWizardOperatingMode::setOperatingModeSettings(SmartWizardRowReports *controller,
                                                         const SmartWizardDeviceModelItem &recorder,
                                                         int chosenMode, int *row, VSDK_Result *result) {
    VSDK_Result local{};
    // The caller may pass no result; the local one stands in, so the code below can use the
    // pointer without further checks.
    if (!result)
        result = &local;
    // Filled in before the check below, so the caller gets -1 when no recorder was found.
    if (row)
        *row = recorderRow;
    if (recorderRow < 0)
        return nullptr;
    VSDK_LoginInfo info = wizardLoginInfo(recorder);
    if (!login(info, *result, "VSDK_login() error:")) {
        reportRow(controller, recorder, Status::CONNECTION_TIMEOUT);
        return nullptr;
    }
    const VSDK_LoginId loginId = info.loginId;
    // Read again so that the write returns the recorder's present settings with only currentMode
    // changed.
    VSDK_OperatingModeSettings settings;
    *result = VSDK_Result{};
    if (!VSDK_getOperatingModeSettings(loginId, &settings, result)) {
        logout(loginId);
        qDebug().noquote() << "VSDK_getOperatingModeSettings error" << result->code << result->subcode;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return nullptr;
    }
    // No checked row: nothing to write. The row must still end, or the stage and the
    // wizard's close would wait on GET_OPERATION_MODE for ever.
    if (chosenMode < 0 || chosenMode >= model.rowCount()) {
        logout(loginId);
        reportRow(controller, recorder, Status::NO_ERRORS);
        return nullptr;
    }
    // The recorder already runs this mode, so nothing is sent and no reboot can result. If it
    // reports mode 2 and row 2 was chosen, the row simply ends.
    if (chosenMode == settings.currentMode) {
        reportRow(controller, recorder, Status::NO_ERRORS);
        logout(loginId);
        return nullptr;
    }
    settings.currentMode = chosenMode;
    *result = VSDK_Result{};
    if (!VSDK_setOperatingModeSettings(loginId, &settings, result)) {
        logout(loginId);
        qDebug().noquote() << "VSDK_setOperatingModeSettings error" << result->code << result->subcode;
        reportRow(controller, recorder, Status::WRITE_CONFIG_ERROR);
        return nullptr;
    }
    // Here the call has returned true and the code still says reboot: the mode was accepted.
    // Logging out at this point would take away the session the caller needs.
    if (result->code == VSDK_ERR_REBOOT)
        return reinterpret_cast<void *>(loginId); // the caller reboots through this login
    logout(loginId);
    reportRow(controller, recorder, Status::NO_ERRORS);
    return nullptr;
}
