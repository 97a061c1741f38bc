// The two stages that go through a dialog: the operating mode and the IP channels.
// The rows are copied on the GUI thread, the reads and writes run on the pool.
#include "Controllers/smartwizardcontroller.h"

#include "Controllers/smartwizardcontroller_jobs.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardoperatingmode.h"
#include "vsdk/api/VSDK.h"

#include <QtDebug>

using namespace SmartWizardJobs;

// Each of the two stages runs in two halves with a dialog between them. The get half copies the
// rows, gives the stage object the device model and reads the settings in a pool job; if that read
// succeeds, a signal asks for the dialog. The set half snapshots what the dialog holds and starts
// a second job that writes it. A null stage object ends either half before a job starts. Only the
// operating mode can go on to a reboot and the wait after it.
QVector<SmartWizardDeviceModelItem> SmartWizardController::rowsMarkingChecked(int status) {
    QVector<SmartWizardDeviceModelItem> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        SmartWizardDeviceModelItem item = model->item(row);
        if (item.checked)
            report(this, item, status);
        // Unchecked rows are copied too, so index i here is model row i: three rows with only row
        // 1 checked give three items and one report.
        rows.append(item);
    }
    return rows;
}

// --- operating mode ----------------------------------------------------------------------

void SmartWizardController::getOperatingMode() {
    const QVector<SmartWizardDeviceModelItem> rows = rowsMarkingChecked(Status::GET_OPERATION_MODE);
    SmartWizardOperatingMode *modes = stages.modes;
    if (!modes)
        return;
    modes->setDeviceModel(model.get());
    startJob([this, modes, rows] { getOperatingModeThread(modes, rows); });
}

void SmartWizardController::getOperatingModeThread(SmartWizardOperatingMode *modes,
                                                   QVector<SmartWizardDeviceModelItem> rows) {
    // This runs on a pool thread, so under Qt's default connection type a receiver living on the
    // GUI thread gets the signal queued.
    if (modes->getOperatingModeSettings(this, rows))
        emit showDialogOperationMode();
}

void SmartWizardController::setOperatingMode() {
    emit setCurrentStateInprogress(QStringLiteral("OPERATING MODE"));
    SmartWizardOperatingMode *modes = stages.modes;
    if (!modes)
        return;
    // The dialog has closed: the recorder row and the checked mode are copied here.
    const SmartWizardDeviceModelItem recorder = model->item(modes->getRecorderRow());
    const int chosen = modes->chosenMode();
    // The recorder and mode are captured by value, but the stage object by raw pointer, so it must
    // outlive the job.
    startJob([this, modes, recorder, chosen] { setOperatingModeThread(modes, recorder, chosen); });
}

void SmartWizardController::setOperatingModeThread(SmartWizardOperatingMode *modes,
                                                   SmartWizardDeviceModelItem recorder, int chosenMode) {
    int row = -1;
    VSDK_Result result{};
    void *handle = modes->setOperatingModeSettings(this, recorder, chosenMode, &row, &result);
    // Any other result code, or a null handle, ends the job here without a reboot.
    if (result.code != VSDK_ERR_REBOOT || !handle)
        return;
    // The handle is never dereferenced; its pointer value itself is the login id.
    const auto loginId = VSDK_LoginId(reinterpret_cast<uintptr_t>(handle));
    report(this, recorder, Status::REBOOTING);
    VSDK_Result reboot{};
    VSDK_rebootDevice(loginId, &reboot);
    qDebug().noquote() << "Start rebooting " + recorder.mac;
    // This login is closed before the wait, which makes its own logins and keeps this job busy
    // until it ends.
    logout(loginId);
    rebootThread(recorder);
}

// --- IP channels -------------------------------------------------------------------------

void SmartWizardController::getDigitalChannels() {
    const QVector<SmartWizardDeviceModelItem> rows = rowsMarkingChecked(Status::GET_DIGITAL_SETTINGS);
    SmartWizardDigitChannelModel *channels = stages.channels;
    if (!channels)
        return;
    channels->setDeviceModel(model.get());
    startJob([this, channels, rows] { getDigitalChannelsThread(channels, rows); });
}

void SmartWizardController::getDigitalChannelsThread(SmartWizardDigitChannelModel *channels,
                                                     QVector<SmartWizardDeviceModelItem> rows) {
    if (channels->getDigitalChannelSettings(this, rows)) {
        qDebug() << "getDigitalChannelSettings true";
        emit showDialogDigitalChannels();
        return;
    }
    qDebug() << "swDigitChannelModel->getDigitalChannelSettings error";
    // A failed read opens no dialog; every checked row gets the error instead.
    for (const SmartWizardDeviceModelItem &item : rows)
        if (item.checked)
            reportRow(this, item, Status::WRITE_CONFIG_ERROR);
}

void SmartWizardController::setDigitalChannelSettings() {
    emit setCurrentStateInprogress(QStringLiteral("GET DIGITAL SETTINGS"));
    SmartWizardDigitChannelModel *channels = stages.channels;
    if (!channels)
        return;
    // The dialog has closed: its assignments and names are copied here.
    SmartWizardDigitChannelModel::WriteInput input = channels->writeInput();
    startJob([this, channels, input] { channels->setDigitalChannelSettingsThread(this, input); });
}
