#pragma once
// The wizard's operating-mode stage on the one checked hybrid recorder: reads its modes
// into the dialog's table and writes the mode the user checked. Both jobs run on the
// global pool; rows are reported to the controller by queued "updateItem" calls only.
#include "Controllers/operatingmodemodel.h"
#include "Controllers/smartwizarddevicemodel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QVector>

#include <atomic>

class SmartWizardRowReports;

class SmartWizardOperatingMode : public QObject {
    Q_OBJECT
public:
    explicit SmartWizardOperatingMode(QObject *parent = nullptr) : QObject(parent) {}

    // GUI thread: the QML module of the roles and the context property "hvrModeModel".
    Q_INVOKABLE void registerTypes();
    // The context registerTypes publishes the mode table in (the engine's root context).
    void setQmlContext(QQmlContext *context) { qmlContext = context; }
    void setDeviceModel(QAbstractItemModel *deviceModel) { this->deviceModel = deviceModel; }

    // Reads the recorder's modes into the table; true when the dialog can be shown.
    // This form copies the rows of the device model on the calling thread.
    bool getOperatingModeSettings(SmartWizardRowReports *controller);
    // The same on rows the caller copied on the GUI thread.
    bool getOperatingModeSettings(SmartWizardRowReports *controller,
                                  const QVector<SmartWizardDeviceModelItem> &rows);

    // Writes the checked mode. The recorder's login id, still open, when the device must
    // restart (result code 55); null otherwise. row receives the recorder's row.
    void *setOperatingModeSettings(SmartWizardRowReports *controller, int *row, VSDK_Result *result);
    // The same with the recorder row and the checked mode (rowCount when none) copied by the caller.
    void *setOperatingModeSettings(SmartWizardRowReports *controller,
                                   const SmartWizardDeviceModelItem &recorder, int chosenMode, int *row,
                                   VSDK_Result *result);

    // What the write needs, taken on the GUI thread after the dialog closed.
    int getRecorderRow() const { return recorderRow; }
    SmartWizardDeviceModelItem recorderItem() const;
    int chosenMode() const { return model.getCurrentMode(); }

    OperatingModeModel &operatingModeModel() { return model; }

private:
    QPointer<QQmlContext> qmlContext;
    void fillOperatingModeModel(const VSDK_OperatingModeSettings &settings);
    QVector<SmartWizardDeviceModelItem> deviceRows() const;

    std::atomic<int> recorderRow{-1}; // written by the read job, read by the write after the dialog
    QPointer<QAbstractItemModel> deviceModel;
    OperatingModeModel model;
};
