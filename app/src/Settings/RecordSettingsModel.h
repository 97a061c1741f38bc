#pragma once
// The recording page: per channel the record mode and the weekly schedule, and a last
// row for all cameras folded from every channel. The models live on the GUI thread; the
// device calls run on the pages' lane (PageJobs), which hands each answer back.
#include "Settings/PageJobs.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <map>
#include <memory>
#include <vector>

class QQmlContext;

using RecordDaySchedule = std::map<int, std::vector<VSDK_RecordPeriod>>; // day 0 = Sunday .. 6

// The periods of one day of the bound schedule (a channel's or the all-cameras one).
class RecordScheduleModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum RecordScheduleRoles {
        ScheduleNumberRole = Qt::UserRole + 1,
        BeginHourRole,
        BeginMinuteRole,
        EndHourRole,
        EndMinuteRole,
        RegularCheckRole,
        AlarmCheckRole,
        MotionCheckRole,
        ScheduleNumber,
    };
    Q_ENUM(RecordScheduleRoles)

    RecordScheduleModel() = default;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // The page's day box: 0 Monday .. 5 Saturday, 6 Sunday, 7 all days.
    Q_INVOKABLE void setScheduleDay(uint index);
    // Binds the day map edited from now on; the rows change at the next setScheduleDay.
    void setSchedule(RecordDaySchedule *schedule);
    // Writes the rows back into the bound schedule (every day when all days are chosen).
    void commitDay();
    int currentDay() const { return m_currentDay; }
    RecordDaySchedule *schedule() const { return m_schedule; }
    // A row was changed since the day was loaded.
    bool edited() const { return m_edited; }

signals:
    void beginHourChanged();
    void beginMinuteChanged();
    void endHourChanged();
    void endMinuteChanged();
    void regularCheckChanged();
    void alarmCheckChanged();
    void motionCheckChanged();

private:
    std::vector<VSDK_RecordPeriod> m_periods;
    RecordDaySchedule *m_schedule = nullptr;
    int m_currentDay = -1;
    bool m_edited = false;
    const QStringList m_names{QStringLiteral("devices.settings.recording.schedule1"),
                              QStringLiteral("devices.settings.recording.schedule2"),
                              QStringLiteral("devices.settings.recording.schedule3"),
                              QStringLiteral("devices.settings.recording.schedule4")};
};

// One row per channel plus the all-cameras row.
class RecordSettingsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum RecordSettingsRoles {
        ChannelNumberRole = Qt::UserRole + 1,
        RedundancyRole,
        PreRecordRole,
        RecordModeRole,
    };
    Q_ENUM(RecordSettingsRoles)

    RecordSettingsModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setSettings(VSDK_RecordSettings *settings);
    RecordScheduleModel &scheduleModel() { return m_scheduleModel; }
    const RecordDaySchedule &allSchedule() const { return m_allSchedule; }
    // True while the schedule model edits the all-cameras schedule.
    bool allCamerasBound() const { return m_scheduleModel.schedule() == &m_allSchedule; }

    // Copies the all-cameras schedule of one day (7: every day) into every channel.
    void spreadAllSchedule(int day);

    Q_INVOKABLE void setRecordSchedule(uint channel);
    Q_INVOKABLE void initAllRecordItem();

public slots:
    void onScheduleModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                    const QVector<int> &roles);
    void onScheduleModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

signals:
    void redundancyChanged();
    void preRecordChanged();
    void recordModeChanged();

private:
    bool writeChannel(VSDK_ChannelRecordSettings &channel, const QVariant &value, int role);

    VSDK_RecordSettings *m_settings = nullptr;
    RecordScheduleModel m_scheduleModel;
    bool m_allPreRecord = false;
    bool m_allRedundancy = false;
    int32_t m_allPackTime = 0;
    int32_t m_allRecordMode = 0;
    RecordDaySchedule m_allSchedule;
};

class RecordSettingsManager : public QObject {
    Q_OBJECT
public:
    RecordSettingsManager(UiChannel &ui, PageJobs &jobs) : ui(ui), jobs(jobs) {}

    // The "RecordModel" 1.0 role types and the two context properties.
    void registerContext(QQmlContext *context);
    // Both ask the device on the lane and return at once; the answer is the lane's
    // readDone / writeDone.
    bool getRecordSettings(VSDK_LoginId loginId);
    bool setRecordSettings();

    RecordSettingsModel &model() { return m_model; }
    const VSDK_RecordSettings *settings() const { return m_settings.get(); }

private:
    UiChannel &ui; // the main window's waits and messages
    PageJobs &jobs;
    RecordSettingsModel m_model;
    VSDK_LoginId m_loginId = 0;
    std::shared_ptr<VSDK_RecordSettings> m_settings;
};
