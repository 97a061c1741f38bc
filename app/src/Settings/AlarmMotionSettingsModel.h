#pragma once
// The motion-detection page: per channel the detection switch, sensitivity, grid,
// weekday periods, PTZ actions, the channels that record on motion and the e-mail notice.
// The models live on the GUI thread; the manager reads and writes the whole list on the
// pages' lane, one call after another.
#include "Settings/PageJobs.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QHash>
#include <QObject>

#include <memory>
#include <vector>

class QQmlContext;

// The detection grid of one channel: bit c of mask r is cell (r, c).
class AlarmMotionRegionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum AlarmMotionRegionRoles { RegionRole = Qt::UserRole + 1 };
    Q_ENUM(AlarmMotionRegionRoles)
    static constexpr int kMaxCells = 64;

    AlarmMotionRegionModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void selectNone();

    void load(const VSDK_ChannelMotionSettings &channel);
    void store(VSDK_ChannelMotionSettings &channel) const;
    uint64_t mask(int row) const { return row >= 0 && row < kMaxCells ? m_masks[row] : 0; }

signals:
    void regionChanged();

private:
    void selectRows(uint64_t value);

    int32_t m_rows = 0;
    int32_t m_columns = 0;
    uint64_t m_masks[kMaxCells] = {};
};

// A copy of one channel's PTZ links, one row per channel of the device.
class AlarmMotionActivePtzModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum AlarmMotionPTZRoles { PTZValueRole = Qt::UserRole + 1, PTZTypeRole };
    Q_ENUM(AlarmMotionPTZRoles)

    AlarmMotionActivePtzModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setLinks(std::vector<VSDK_MotionPtzLink> links);
    const std::vector<VSDK_MotionPtzLink> &links() const { return m_links; }

signals:
    void ptzValueChanged();
    void ptzTypeChanged();

private:
    std::vector<VSDK_MotionPtzLink> m_links;
};

// A copy of one channel's weekday periods, shown rotated by one: row r is entry r + 1,
// the last row entry 0.
class AlarmMotionScheduleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum AlarmMotionScheduleRoles {
        ScheduleNumberRole = Qt::UserRole + 1,
        BeginHourRole,
        BeginMinuteRole,
        EndHourRole,
        EndMinuteRole,
        AlarmCheckRole,
    };
    Q_ENUM(AlarmMotionScheduleRoles)

    AlarmMotionScheduleModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setPeriods(std::vector<VSDK_RecordPeriod> periods);
    const std::vector<VSDK_RecordPeriod> &periods() const { return m_periods; }

signals:
    void beginHourChanged();
    void beginMinuteChanged();
    void endHourChanged();
    void endMinuteChanged();

private:
    // The list entry a row shows; -1 for a row outside the list.
    int entryOf(const QModelIndex &index) const;
    std::vector<VSDK_RecordPeriod> m_periods;
};

// The open channel's record flags, edited in place.
class AlarmRecordModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum AlarmRecordRoles { ChannelNumberRole = Qt::UserRole + 1, RecordEnebledRole };
    Q_ENUM(AlarmRecordRoles)

    AlarmRecordModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // Inside a model reset; a null flag array gives no rows.
    void point(uint8_t *flags, int rows);

signals:
    void recordEnebledChanged();

private:
    uint8_t *m_flags = nullptr;
    int32_t m_rows = 0;
};

// One row per channel of the manager's current list.
class AlarmMotionSettingsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum AlarmMotionRoles {
        ChannelNumberRole = Qt::UserRole + 1,
        MotionEnabledRole,
        RegionEnabledRole,
        SensitivityRole,
        AlarmScheduleRole,
        ActivePTZSettingsRole,
        SendEmailEnableRole,
    };
    Q_ENUM(AlarmMotionRoles)

    AlarmMotionSettingsModel() = default;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // GUI thread: points at a new list (reset) and lets the record model go of the old one.
    void setList(VSDK_MotionSettings *list);

    AlarmMotionRegionModel &regionModel() { return m_region; }
    AlarmMotionActivePtzModel &ptzModel() { return m_ptz; }
    AlarmMotionScheduleModel &scheduleModel() { return m_schedule; }
    AlarmRecordModel &recordModel() { return m_record; }

    Q_INVOKABLE void getAlarmMotionRegion(uint channel);
    Q_INVOKABLE void getAlarmMotionPTZ(uint channel);
    Q_INVOKABLE void getAlarmMotionSchedule(uint channel);
    Q_INVOKABLE void getAlarmMotionRecord(uint channel);
    Q_INVOKABLE void setAlarmMotionRegion(uint channel);
    Q_INVOKABLE void setAlarmMotionPTZ(uint channel);
    Q_INVOKABLE void setAlarmMotionSchedule(uint channel);

signals:
    void motionEnabledChanged();
    void sensitivityChanged();
    void alarmScheduleChanged();
    void activePTZSettingsChanged();
    void recordChannelChanged();
    void sendEmailEnableChanged();

private:
    VSDK_ChannelMotionSettings *channelAt(uint channel) const;

    VSDK_MotionSettings *m_list = nullptr;
    AlarmMotionRegionModel m_region;
    AlarmMotionActivePtzModel m_ptz;
    AlarmMotionScheduleModel m_schedule;
    AlarmRecordModel m_record;
};

class AlarmSettingsManager : public QObject {
    Q_OBJECT
public:
    AlarmSettingsManager(UiChannel &ui, PageJobs &jobs) : ui(ui), m_jobs(jobs) {}

    // The "AlarmMotion" 1.0 role types and the five context properties.
    void registerQmlNames(QQmlContext *context);
    // Both ask on the pages' lane and answer true at once; the answer is the lane's
    // readDone / writeDone. The lane runs one call at a time: a read started after a
    // save sees what the save left.
    bool loadMotionSettings(VSDK_LoginId loginId);
    bool saveMotionSettings();
    // Waits for the calls asked so far (tests, shutdown).
    void waitForJobs() { m_jobs.waitForDone(); }

    AlarmMotionSettingsModel &model() { return m_model; }
    std::shared_ptr<VSDK_MotionSettings> list() const { return m_list; }

private:
    UiChannel &ui; // the main window's waits and messages
    void takeList(std::shared_ptr<VSDK_MotionSettings> list);

    VSDK_LoginId m_loginId = 0;
    std::shared_ptr<VSDK_MotionSettings> m_list; // GUI thread only
    AlarmMotionSettingsModel m_model;
    PageJobs &m_jobs;
};
