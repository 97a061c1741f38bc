#pragma once
// The operating-mode page of a hybrid recorder: the modes as the wizard's table, one
// checked, written back on save; a mode the device must restart for reboots it.
// The model lives on the GUI thread; the device calls run on the pages' lane.
#include "Controllers/operatingmodemodel.h"
#include "Settings/PageJobs.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QObject>

#include <memory>

class QQmlContext;

// The wizard's table model with model signals on every fill.
class HVRModeModel : public OperatingModeModel {
    Q_OBJECT
public:
    enum HVRModeRoles {
        CheckedRole = OperatingModeModel::CheckedRole,
        MaxPlayChannelRole = OperatingModeModel::MaxPlayChannelRole,
        HeaderNameRole = OperatingModeModel::HeaderNameRole,
    };
    Q_ENUM(HVRModeRoles)

    HVRModeModel() = default;

    void setModes(QVector<OperatingModeRow> rows, QVector<int32_t> ipFormats, QVector<int32_t> analogFormats);
    const QVector<OperatingModeRow> &modeRows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    Q_INVOKABLE int getColumnCount() const { return m_formatColumnCount; }
    Q_INVOKABLE int getCurrecnMode() const { return getCurrentMode(); }
    Q_INVOKABLE uint getDigitalFormatCount() const { return m_ipFormatCount; }
    Q_INVOKABLE uint getAnalogFormatCount() const { return m_analogFormatCount; }

private:
    // The rows as the user checked them, for the manager's write.
    QVector<OperatingModeRow> m_rows;
    int m_formatColumnCount = 0;
    uint m_ipFormatCount = 0;
    uint m_analogFormatCount = 0;
};

class OperatingModeSettingsManager : public QObject {
    Q_OBJECT
public:
    OperatingModeSettingsManager(UiChannel &ui, PageJobs &jobs) : ui(ui), jobs(jobs) {}

    void registerTypes(QQmlContext *context);
    // Asks on the lane and returns at once; the answer is the lane's readDone.
    bool getOperatingModeSettings(VSDK_LoginId loginId);
    // False when nothing could be sent (no read yet); true when the write went to the
    // lane (its answer is writeDone) or there was nothing to write.
    bool setOperatingModeSettings();

    HVRModeModel &model() { return m_model; }

private:
    UiChannel &ui; // the main window's waits and messages
    PageJobs &jobs;
    VSDK_LoginId m_loginId = 0;
    std::unique_ptr<VSDK_OperatingModeSettings> m_settings;
    quint64 m_reads = 0; // successful reads so far
    HVRModeModel m_model;
    OperatingModeTable m_table;
};
