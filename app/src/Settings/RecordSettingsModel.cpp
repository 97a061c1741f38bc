/*
 * Shows a device's recording settings as two list models and carries them to and from the device.
 * A read hands a fresh record to the channel model, which points into it while the manager owns
 * it. Picking a channel binds the schedule model to that channel's week, or to the folded one, and
 * picking a day then copies that day's periods into rows. Period edits stay in those rows until a
 * save commits them to the bound week, spreads the folded week if it was edited, and sends a copy
 * of the record. Channel fields are written straight into the record.
 */
#include "Settings/RecordSettingsModel.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>
#include <QtQml>

#include <algorithm>

namespace {

// The fold's time rule: taken only when the hour is smaller and the minute not larger.
void foldTime(VSDK_DateTime &folded, const VSDK_DateTime &channel) {
    // Hour and minute are taken together or not at all: a folded 9:30 becomes 8:15 when a channel
    // has 8:15, but stays 9:30 against 8:45, because 45 is larger than 30.
    if (channel.hour < folded.hour && channel.minute <= folded.minute) {
        folded.hour = channel.hour;
        folded.minute = channel.minute;
    }
}

} // namespace

// --- schedule of one day --------------------------------------------------------------

int RecordScheduleModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_periods.size());
}

QVariant RecordScheduleModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_periods.size())
        return {};
    const VSDK_RecordPeriod &p = m_periods[size_t(index.row())];
    switch (role) {
    case ScheduleNumberRole:
        // There are four names, so a row past the fourth gets an empty label instead of an index
        // out of range.
        return index.row() < m_names.size() ? qtTrId(m_names.at(index.row()).toLatin1().constData())
                                            : QString();
    case BeginHourRole:
        return int(p.start.hour);
    case BeginMinuteRole:
        return int(p.start.minute);
    case EndHourRole:
        return int(p.end.hour);
    case EndMinuteRole:
        return int(p.end.minute);
    case RegularCheckRole:
        return p.regular != 0;
    case AlarmCheckRole:
        return p.alarm != 0;
    case MotionCheckRole:
        return p.motion != 0;
    case ScheduleNumber:
        return index.row() + 1;
    default:
        return {};
    }
}

bool RecordScheduleModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_periods.size())
        return false;
    // A control that writes back the value it already shows must not count as an edit, or a save
    // on the all-cameras row would spread a week nobody changed.
    if (value == data(index, role))
        return false;
    VSDK_RecordPeriod &p = m_periods[size_t(index.row())];
    switch (role) {
    case BeginHourRole:
        p.start.hour = uint8_t(value.toInt());
        emit beginHourChanged();
        break;
    case BeginMinuteRole:
        p.start.minute = uint8_t(value.toInt());
        emit beginMinuteChanged();
        break;
    case EndHourRole:
        p.end.hour = uint8_t(value.toInt());
        emit endHourChanged();
        break;
    case EndMinuteRole:
        p.end.minute = uint8_t(value.toInt());
        emit endMinuteChanged();
        break;
    case RegularCheckRole:
        p.regular = value.toBool();
        emit regularCheckChanged();
        break;
    case AlarmCheckRole:
        p.alarm = value.toBool();
        emit alarmCheckChanged();
        break;
    case MotionCheckRole:
        p.motion = value.toBool();
        emit motionCheckChanged();
        break;
    default:
        break;
    }
    // The bound schedule is still untouched here; the flag tells setRecordSettings that the rows
    // hold something to spread.
    m_edited = true;
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> RecordScheduleModel::roleNames() const {
    // The first and last names differ by one letter and carry different values: the translated
    // label and the row number counted from 1. QML finds the roles by these exact strings.
    return {{ScheduleNumberRole, "scheduleNumber"}, {BeginHourRole, "beginHour"},
            {BeginMinuteRole, "beginMinute"},       {EndHourRole, "endHour"},
            {EndMinuteRole, "endMinute"},           {RegularCheckRole, "regularCheck"},
            {AlarmCheckRole, "alarmCheck"},         {MotionCheckRole, "motionCheck"},
            {ScheduleNumber, "sheduleNumber"}};
}

void RecordScheduleModel::setScheduleDay(uint index) {
    beginResetModel();
    // Page day 0 (Monday) becomes 1, 5 (Saturday) becomes 6, and 6 (Sunday) wraps to 0. The value
    // 7 is no key of the map; it stands for the whole week in commitDay and spreadAllSchedule too.
    if (index != 7) {
        // The device counts from Sunday, the page from Monday.
        const int day = index == 6 ? 0 : int(index) + 1;
        if (m_schedule) {
            const auto it = m_schedule->find(day);
            // The rows are a copy, so choosing another day before commitDay leaves the bound
            // schedule as it was.
            if (it != m_schedule->end())
                m_periods = it->second;
        }
        m_currentDay = day;
        m_edited = false;
    } else {
        // All days keeps the rows shown, and whatever was edited in them.
        m_currentDay = 7;
    }
    // Tops the page up to four rows, one for each name; a day with more periods keeps them all.
    while (m_periods.size() < 4)
        m_periods.push_back(VSDK_RecordPeriod());
    endResetModel();
}

// The schedule is borrowed, not owned, so it must outlive the binding or be unbound with null
// first. Day -1 makes commitDay do nothing until setScheduleDay has loaded rows for the new
// binding, which keeps one channel's rows out of another's week.
void RecordScheduleModel::setSchedule(RecordDaySchedule *schedule) {
    m_schedule = schedule;
    m_currentDay = -1;
    m_edited = false;
}

void RecordScheduleModel::commitDay() {
    if (m_currentDay == -1 || !m_schedule)
        return;
    if (m_currentDay == 7) {
        // The size is taken before the loop because operator[] inserts a key that is absent. With
        // seven entries the keys written are 0 to 6.
        const int days = int(m_schedule->size());
        for (int k = 0; k < days; ++k)
            (*m_schedule)[k] = m_periods;
    } else {
        (*m_schedule)[m_currentDay] = m_periods;
    }
}

// --- channels and the all-cameras row ----------------------------------------------

RecordSettingsModel::RecordSettingsModel() {
    // Gives the all-cameras week seven days of four periods, so that it can be bound and shown
    // before a record has been read.
    for (int day = 0; day < 7; ++day)
        m_allSchedule[day] = std::vector<VSDK_RecordPeriod>(4);
}

int RecordSettingsModel::rowCount(const QModelIndex &parent) const {
    if (!m_settings || parent.isValid())
        return 0;
    // The extra row is the all-cameras one and comes last: with 4 channels, rows 0 to 3 are
    // channels and row 4 is all cameras.
    return int(m_settings->channels.size()) + 1;
}

QVariant RecordSettingsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    if (index.row() == rowCount() - 1) {
        switch (role) {
        case ChannelNumberRole:
            return qtTrId("devices.settings.video_settings.digital_channels.all_cameras");
        case RedundancyRole:
            return m_allRedundancy;
        case PreRecordRole:
            return m_allPreRecord;
        case RecordModeRole:
            return int(m_allRecordMode);
        default:
            return {};
        }
    }
    // The row number is the channel's key in the map, so a key that is absent yields an empty
    // value, not another channel's.
    const auto it = m_settings->channels.find(index.row());
    if (it == m_settings->channels.end())
        return {};
    switch (role) {
    case ChannelNumberRole:
        return index.row() + 1;
    case RedundancyRole:
        return it->second.redundancy;
    case PreRecordRole:
        return it->second.preRecord;
    case RecordModeRole:
        return int(it->second.recordMode);
    default:
        return {};
    }
}

// Serves both a single channel's row and the all-cameras row. The channel number cannot be
// written, so that role falls through to false.
bool RecordSettingsModel::writeChannel(VSDK_ChannelRecordSettings &channel, const QVariant &value, int role) {
    switch (role) {
    case RedundancyRole:
        channel.redundancy = value.toBool();
        emit redundancyChanged();
        return true;
    case PreRecordRole:
        channel.preRecord = value.toBool();
        emit preRecordChanged();
        return true;
    case RecordModeRole:
        channel.recordMode = value.toInt();
        emit recordModeChanged();
        return true;
    default:
        return false;
    }
}

bool RecordSettingsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return false;
    // Without a record rowCount is 0 and the check above has already returned, so m_settings is
    // not null from here on.
    if (index.row() == rowCount() - 1) {
        // The all-cameras row writes every channel; its own values follow at the next fold.
        for (auto &entry : m_settings->channels) {
            writeChannel(entry.second, value, role);
            emit dataChanged(index, index, {role});
        }
        return true;
    }
    const auto it = m_settings->channels.find(index.row());
    if (it != m_settings->channels.end())
        writeChannel(it->second, value, role);
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> RecordSettingsModel::roleNames() const {
    return {{ChannelNumberRole, "channelNumber"},
            {RedundancyRole, "redundancy"},
            {PreRecordRole, "preRecord"},
            {RecordModeRole, "recordMode"}};
}

void RecordSettingsModel::setSettings(VSDK_RecordSettings *settings) {
    beginResetModel();
    m_settings = settings;
    // The schedule model must not keep pointing into the record about to be released;
    // the page binds it again with setRecordSchedule.
    m_scheduleModel.setSchedule(nullptr);
    endResetModel();
    initAllRecordItem();
}

// Starts from the first channel and narrows it with each further one: a flag stays on only if all
// channels have it on, and numbers take the smallest, so record modes 2, 1 and 2 fold to 1. The
// result is assigned into m_allSchedule in place, so a schedule model bound to it keeps a valid
// pointer.
void RecordSettingsModel::initAllRecordItem() {
    if (!m_settings || m_settings->channels.empty())
        return;
    auto it = m_settings->channels.begin();
    const VSDK_ChannelRecordSettings &first = it->second;
    m_allPackTime = first.recordOption;
    m_allRedundancy = first.redundancy;
    m_allRecordMode = first.recordMode;
    m_allPreRecord = first.preRecord;
    m_allSchedule = first.weekSchedule;
    for (++it; it != m_settings->channels.end(); ++it) {
        const VSDK_ChannelRecordSettings &c = it->second;
        m_allPackTime = std::min(m_allPackTime, c.recordOption);
        m_allRedundancy = m_allRedundancy && c.redundancy;
        m_allRecordMode = std::min(m_allRecordMode, c.recordMode);
        m_allPreRecord = m_allPreRecord && c.preRecord;
        for (auto &day : m_allSchedule) {
            const auto other = c.weekSchedule.find(day.first);
            if (other == c.weekSchedule.end())
                continue;
            // Channels may hold different numbers of periods for a day; only the periods both have
            // are folded, and the rest stay as the first channel gave them.
            const size_t n = std::min(day.second.size(), other->second.size());
            for (size_t k = 0; k < n; ++k) {
                VSDK_RecordPeriod &f = day.second[k];
                const VSDK_RecordPeriod &p = other->second[k];
                f.alarm = std::min(f.alarm, p.alarm);
                f.motion = std::min(f.motion, p.motion);
                f.regular = std::min(f.regular, p.regular);
                foldTime(f.start, p.start);
                foldTime(f.end, p.end);
            }
        }
    }
}

void RecordSettingsModel::spreadAllSchedule(int day) {
    if (!m_settings)
        return;
    for (auto &entry : m_settings->channels) {
        RecordDaySchedule &schedule = entry.second.weekSchedule;
        // For the whole week only days the channel already has are overwritten, while a single day
        // is added to a channel that lacks it. A day absent from the all-cameras week, such as -1,
        // copies nothing.
        if (day == 7) {
            for (auto &d : schedule) {
                const auto all = m_allSchedule.find(d.first);
                if (all != m_allSchedule.end())
                    d.second = all->second;
            }
        } else {
            const auto all = m_allSchedule.find(day);
            if (all != m_allSchedule.end())
                schedule[day] = all->second;
        }
    }
}

// Folds first, so the all-cameras week starts from what the channels hold now. The caller must
// follow with setScheduleDay, since binding alone loads no rows.
void RecordSettingsModel::setRecordSchedule(uint channel) {
    initAllRecordItem();
    // Compared as signed 64 bit: without a record the right side is -1, which as unsigned would be
    // huge and let the code go on to a null m_settings. Every channel then binds the all-cameras
    // week.
    if (int64_t(channel) >= int64_t(rowCount()) - 1) {
        m_scheduleModel.setSchedule(&m_allSchedule);
        return;
    }
    const auto it = m_settings->channels.find(int(channel));
    m_scheduleModel.setSchedule(it == m_settings->channels.end() ? nullptr : &it->second.weekSchedule);
}

void RecordSettingsModel::onScheduleModelDataChanged(const QModelIndex &, const QModelIndex &,
                                                     const QVector<int> &) {
    initAllRecordItem();
}

void RecordSettingsModel::onScheduleModelDataChanged(const QModelIndex &, const QModelIndex &) {
    initAllRecordItem();
}

// --- manager --------------------------------------------------------------------------

void RecordSettingsManager::registerContext(QQmlContext *context) {
    qRegisterMetaType<RecordSettingsModel::RecordSettingsRoles>("RecordSettingsModel::RecordSettingsRoles");
    qRegisterMetaType<RecordScheduleModel::RecordScheduleRoles>("RecordScheduleModel::RecordScheduleRoles");
    qmlRegisterUncreatableType<RecordSettingsModel>(
        "RecordModel", 1, 0, "RecordSettingsRoles",
        QStringLiteral("Cannot create an instance of RecordSettingsModel.RecordSettingsRoles"));
    qmlRegisterUncreatableType<RecordScheduleModel>(
        "RecordModel", 1, 0, "RecordScheduleRoles",
        QStringLiteral("Cannot create an instance of RecordScheduleModel.RecordScheduleRoles"));
    // The types are registered even without a context; only the properties need one.
    if (!context)
        return;
    // The context does not own the models, which are members here, so this manager must outlive
    // the QML that uses them.
    context->setContextProperty(QStringLiteral("recordSettingsModel"), &m_model);
    context->setContextProperty(QStringLiteral("recordScheduleModel"), &m_model.scheduleModel());
}

// True means only that the read was queued. The work captures just the login id, because it runs
// off the GUI thread, where the models must not be touched.
bool RecordSettingsManager::getRecordSettings(VSDK_LoginId loginId) {
    jobs.read(
        [loginId] {
            return PageJobs::fetch<VSDK_RecordSettings>(
                "VSDK_getRecordSettings()",
                [loginId](auto *s, auto *r) { return VSDK_getRecordSettings(loginId, s, r); });
        },
        [this, loginId](const std::shared_ptr<VSDK_RecordSettings> &settings) {
            // After a refusal the old record, its login id and the bound models all stay in place.
            if (!settings) {
                ui.showMessageId("devices.settings.config.read_config_error");
                return false;
            }
            // Kept together with the record, so that a save goes to the login the record was read
            // from.
            m_loginId = loginId;
            // The model lets go of the old record before it is released.
            m_model.setSettings(settings.get());
            m_settings = settings;
            return true;
        });
    return true;
}

bool RecordSettingsManager::setRecordSettings() {
    RecordScheduleModel &schedule = m_model.scheduleModel();
    // Edits made on the all-cameras row reach every channel, as its record mode does.
    const bool spread = m_model.allCamerasBound() && schedule.edited();
    // Commit comes before spread: the spread copies from m_allSchedule, which receives the edited
    // rows only here. The other way round the channels would get the week as it was before the
    // edits.
    schedule.commitDay();
    if (spread)
        m_model.spreadAllSchedule(schedule.currentDay());
    // A copy goes: the page may be edited on while the device answers.
    auto sent = m_settings ? std::make_shared<VSDK_RecordSettings>(*m_settings) : nullptr;
    // Login id and record copy are captured by value on the GUI thread, so a later read that
    // replaces both members cannot change what this save sends.
    jobs.write(
        [loginId = m_loginId, sent] {
            return PageJobs::send("VSDK_setRecordSettings()",
                                  [&](auto *r) { return VSDK_setRecordSettings(loginId, sent.get(), r); });
        },
        [this](bool ok) { return PageJobs::told(ui, ok); });
    return true;
}
