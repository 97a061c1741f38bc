#include "Settings/AlarmMotionSettingsModel.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>
#include <QtQml>

#include <algorithm>

namespace {

// A grid size from the device, bounded by the 64 masks of 64 bits.
int gridBound(int32_t value) {
    return std::clamp<int32_t>(value, 0, AlarmMotionRegionModel::kMaxCells);
}

} // namespace

// --- grid ---------------------------------------------------------------------------

int AlarmMotionRegionModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : gridBound(m_rows);
}

int AlarmMotionRegionModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : gridBound(m_columns);
}

QVariant AlarmMotionRegionModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || role != RegionRole || index.row() < 0 || index.row() >= rowCount() ||
        index.column() < 0 || index.column() >= columnCount())
        return {};
    return (m_masks[index.row()] >> index.column() & 1u) != 0;
}

bool AlarmMotionRegionModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid())
        return false;
    const bool inside =
        index.row() >= 0 && index.row() < rowCount() && index.column() >= 0 && index.column() < columnCount();
    if (role == RegionRole && inside) {
        const uint64_t bit = uint64_t(1) << index.column();
        if (value.toBool())
            m_masks[index.row()] |= bit;
        else
            m_masks[index.row()] &= ~bit;
        emit regionChanged();
    }
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> AlarmMotionRegionModel::roleNames() const {
    return {{RegionRole, "regionItem"}};
}

void AlarmMotionRegionModel::selectRows(uint64_t value) {
    const int rows = rowCount();
    for (int r = 0; r < rows; ++r)
        m_masks[r] = value;
    if (rows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {});
}

void AlarmMotionRegionModel::selectAll() {
    selectRows(~uint64_t(0));
}
void AlarmMotionRegionModel::selectNone() {
    selectRows(0);
}

void AlarmMotionRegionModel::load(const VSDK_ChannelMotionSettings &channel) {
    beginResetModel();
    m_rows = channel.regionRows;
    m_columns = channel.regionColumns;
    std::copy(std::begin(channel.regionMasks), std::end(channel.regionMasks), std::begin(m_masks));
    endResetModel();
}

void AlarmMotionRegionModel::store(VSDK_ChannelMotionSettings &channel) const {
    channel.regionRows = m_rows;
    channel.regionColumns = m_columns;
    std::copy(std::begin(m_masks), std::end(m_masks), std::begin(channel.regionMasks));
}

// --- PTZ links ------------------------------------------------------------------------

int AlarmMotionActivePtzModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_links.size());
}

QVariant AlarmMotionActivePtzModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_links.size())
        return {};
    const VSDK_MotionPtzLink &l = m_links[size_t(index.row())];
    if (role == PTZValueRole)
        return int(l.ptzValue);
    if (role == PTZTypeRole)
        return int(l.ptzType);
    return {};
}

bool AlarmMotionActivePtzModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_links.size())
        return false;
    VSDK_MotionPtzLink &l = m_links[size_t(index.row())];
    if (role == PTZValueRole) {
        qDebug() << "PTZValueRole set " << value;
        l.ptzValue = value.toInt();
        emit ptzValueChanged();
    } else if (role == PTZTypeRole) {
        qDebug() << "PTZTypeRole set " << value;
        l.ptzType = value.toInt();
        emit ptzTypeChanged();
    }
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> AlarmMotionActivePtzModel::roleNames() const {
    return {{PTZValueRole, "ptzValue"}, {PTZTypeRole, "ptzType"}};
}

void AlarmMotionActivePtzModel::setLinks(std::vector<VSDK_MotionPtzLink> links) {
    beginResetModel();
    m_links = std::move(links);
    endResetModel();
}

// --- weekday periods ----------------------------------------------------------------

int AlarmMotionScheduleModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_periods.size());
}

int AlarmMotionScheduleModel::entryOf(const QModelIndex &index) const {
    const int size = int(m_periods.size());
    if (!index.isValid() || index.row() < 0 || index.row() >= size)
        return -1;
    // The page starts the week on Monday, the device on Sunday.
    return index.row() == size - 1 ? 0 : index.row() + 1;
}

QVariant AlarmMotionScheduleModel::data(const QModelIndex &index, int role) const {
    const int entry = entryOf(index);
    if (entry < 0)
        return {};
    qDebug() << "model index " << index.row() << "vector index " << entry;
    const VSDK_RecordPeriod &p = m_periods[size_t(entry)];
    switch (role) {
    case ScheduleNumberRole:
        return entry;
    case BeginHourRole:
        return int(p.start.hour);
    case BeginMinuteRole:
        return int(p.start.minute);
    case EndHourRole:
        return int(p.end.hour);
    case EndMinuteRole:
        return int(p.end.minute);
    case AlarmCheckRole:
        return p.alarm != 0;
    default:
        return {};
    }
}

bool AlarmMotionScheduleModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    const int entry = entryOf(index);
    if (entry < 0)
        return false;
    qDebug() << "model index " << index.row() << "vector index " << entry;
    VSDK_RecordPeriod &p = m_periods[size_t(entry)];
    // Times are cut to their byte, as the device stores them.
    const auto byte = uint8_t(value.toInt());
    switch (role) {
    case BeginHourRole:
        p.start.hour = byte;
        emit beginHourChanged();
        break;
    case BeginMinuteRole:
        p.start.minute = byte;
        emit beginMinuteChanged();
        break;
    case EndHourRole:
        qDebug() << "EndHourRole " << value;
        p.end.hour = byte;
        emit endHourChanged();
        break;
    case EndMinuteRole:
        p.end.minute = byte;
        emit endMinuteChanged();
        break;
    default:
        break;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> AlarmMotionScheduleModel::roleNames() const {
    return {{ScheduleNumberRole, "scheduleNum"},
            {BeginHourRole, "beginHour"},
            {BeginMinuteRole, "beginMinute"},
            {EndHourRole, "endHour"},
            {EndMinuteRole, "endMinute"}};
}

void AlarmMotionScheduleModel::setPeriods(std::vector<VSDK_RecordPeriod> periods) {
    beginResetModel();
    m_periods = std::move(periods);
    endResetModel();
}

// --- record channels ----------------------------------------------------------------

int AlarmRecordModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_flags ? 0 : m_rows;
}

QVariant AlarmRecordModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    if (role == ChannelNumberRole)
        return index.row() + 1;
    if (role == RecordEnebledRole)
        return m_flags[index.row()] != 0;
    return {};
}

bool AlarmRecordModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return false;
    if (role == RecordEnebledRole) {
        qDebug() << "RecordEnebledRole " << value;
        m_flags[index.row()] = value.toBool() ? 1 : 0;
        emit recordEnebledChanged();
    }
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> AlarmRecordModel::roleNames() const {
    return {{ChannelNumberRole, "channelNumber"}, {RecordEnebledRole, "recordEnabled"}};
}

void AlarmRecordModel::point(uint8_t *flags, int rows) {
    beginResetModel();
    m_flags = flags;
    m_rows = flags ? std::clamp(rows, 0, 64) : 0;
    endResetModel();
}

// --- channels -----------------------------------------------------------------------

int AlarmMotionSettingsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() || !m_list ? 0 : int(m_list->channels.size());
}

VSDK_ChannelMotionSettings *AlarmMotionSettingsModel::channelAt(uint channel) const {
    if (!m_list || channel >= m_list->channels.size())
        return nullptr;
    return &m_list->channels[channel];
}

QVariant AlarmMotionSettingsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0)
        return {};
    const VSDK_ChannelMotionSettings *c = channelAt(uint(index.row()));
    if (!c)
        return {};
    switch (role) {
    case ChannelNumberRole:
        return index.row() + 1;
    case MotionEnabledRole:
        return int(c->motionEnabled);
    case RegionEnabledRole:
        return int(c->regionEnabled);
    case SensitivityRole:
        return int(c->sensitivity);
    case AlarmScheduleRole:
        return int(c->alarmSchedule);
    case ActivePTZSettingsRole:
        return int(c->activePTZSettings);
    case SendEmailEnableRole:
        return int(c->sendEmailEnable);
    default:
        return {};
    }
}

bool AlarmMotionSettingsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() < 0)
        return false;
    VSDK_ChannelMotionSettings *c = channelAt(uint(index.row()));
    if (!c)
        return false;
    switch (role) {
    case MotionEnabledRole:
        c->motionEnabled = value.toBool();
        emit motionEnabledChanged();
        break;
    case SensitivityRole:
        c->sensitivity = value.toInt();
        emit sensitivityChanged();
        break;
    case AlarmScheduleRole:
        c->alarmSchedule = value.toBool();
        emit alarmScheduleChanged();
        break;
    case ActivePTZSettingsRole:
        c->activePTZSettings = value.toBool();
        emit activePTZSettingsChanged();
        break;
    case SendEmailEnableRole:
        c->sendEmailEnable = value.toBool();
        emit sendEmailEnableChanged();
        break;
    default:
        break;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QHash<int, QByteArray> AlarmMotionSettingsModel::roleNames() const {
    return {{ChannelNumberRole, "channelNumber"},    {MotionEnabledRole, "motionEnabled"},
            {RegionEnabledRole, "regionEnabled"},    {SensitivityRole, "sensitivity"},
            {AlarmScheduleRole, "alarmSchedule"},    {ActivePTZSettingsRole, "activePTZSettings"},
            {SendEmailEnableRole, "sendEmailEnable"}};
}

void AlarmMotionSettingsModel::setList(VSDK_MotionSettings *list) {
    beginResetModel();
    m_list = list;
    endResetModel();
    m_record.point(nullptr, 0);
}

void AlarmMotionSettingsModel::getAlarmMotionRegion(uint channel) {
    if (const VSDK_ChannelMotionSettings *c = channelAt(channel))
        m_region.load(*c);
}

void AlarmMotionSettingsModel::setAlarmMotionRegion(uint channel) {
    if (VSDK_ChannelMotionSettings *c = channelAt(channel))
        m_region.store(*c);
}

void AlarmMotionSettingsModel::getAlarmMotionPTZ(uint channel) {
    const VSDK_ChannelMotionSettings *c = channelAt(channel);
    if (c && c->activePTZSettings)
        m_ptz.setLinks(c->ptzLinks);
}

void AlarmMotionSettingsModel::setAlarmMotionPTZ(uint channel) {
    VSDK_ChannelMotionSettings *c = channelAt(channel);
    if (c && c->activePTZSettings)
        c->ptzLinks = m_ptz.links();
}

void AlarmMotionSettingsModel::getAlarmMotionSchedule(uint channel) {
    const VSDK_ChannelMotionSettings *c = channelAt(channel);
    if (c && c->alarmSchedule)
        m_schedule.setPeriods(c->schedulePeriods);
}

void AlarmMotionSettingsModel::setAlarmMotionSchedule(uint channel) {
    VSDK_ChannelMotionSettings *c = channelAt(channel);
    if (c && c->alarmSchedule)
        c->schedulePeriods = m_schedule.periods();
}

void AlarmMotionSettingsModel::getAlarmMotionRecord(uint channel) {
    VSDK_ChannelMotionSettings *c = channelAt(channel);
    if (c)
        m_record.point(c->recordChannels, rowCount());
}

// --- manager ------------------------------------------------------------------------

void AlarmSettingsManager::registerQmlNames(QQmlContext *context) {
    qRegisterMetaType<AlarmMotionSettingsModel::AlarmMotionRoles>(
        "AlarmMotionSettingsModel::AlarmMotionRoles");
    qmlRegisterUncreatableType<AlarmMotionSettingsModel>(
        "AlarmMotion", 1, 0, "AlarmMotionRoles",
        QStringLiteral("Cannot create an instance of AlarmMotion.AlarmMotionRoles"));
    qRegisterMetaType<AlarmMotionRegionModel::AlarmMotionRegionRoles>(
        "AlarmMotionRegionModel::AlarmMotionRegionRoles");
    qmlRegisterUncreatableType<AlarmMotionRegionModel>(
        "AlarmMotion", 1, 0, "AlarmMotionRegionRoles",
        QStringLiteral("Cannot create an instance of AlarmMotion.AlarmMotionRegionRoles"));
    qRegisterMetaType<AlarmMotionScheduleModel::AlarmMotionScheduleRoles>(
        "AlarmMotionScheduleModel::AlarmMotionScheduleRoles");
    qmlRegisterUncreatableType<AlarmMotionScheduleModel>(
        "AlarmMotion", 1, 0, "AlarmMotionScheduleRoles",
        QStringLiteral("Cannot create an instance of AlarmMotion.AlarmMotionScheduleRoles"));
    qRegisterMetaType<AlarmRecordModel::AlarmRecordRoles>("AlarmRecordModel::AlarmRecordRoles");
    qmlRegisterUncreatableType<AlarmRecordModel>(
        "AlarmMotion", 1, 0, "AlarmRecordRoles",
        QStringLiteral("Cannot create an instance of AlarmMotion.AlarmRecordRoles"));
    if (!context)
        return;
    context->setContextProperty(QStringLiteral("alarmMotionSettingsModel"), &m_model);
    context->setContextProperty(QStringLiteral("alarmMotionRegionModel"), &m_model.regionModel());
    context->setContextProperty(QStringLiteral("alarmMotionActivePTZModel"), &m_model.ptzModel());
    context->setContextProperty(QStringLiteral("alarmMotionScheduleModel"), &m_model.scheduleModel());
    context->setContextProperty(QStringLiteral("alarmMotionRecordModel"), &m_model.recordModel());
}

void AlarmSettingsManager::takeList(std::shared_ptr<VSDK_MotionSettings> list) {
    // The model points at the new list before the old one may go.
    m_model.setList(list.get());
    m_list = std::move(list);
}

bool AlarmSettingsManager::loadMotionSettings(VSDK_LoginId loginId) {
    using List = std::shared_ptr<VSDK_MotionSettings>;
    m_loginId = loginId;
    m_jobs.read(
        [loginId] {
            return PageJobs::fetch<VSDK_MotionSettings>(
                "VSDK_getVideoMotionSettings()",
                [loginId](auto *s, auto *r) { return VSDK_getVideoMotionSettings(loginId, s, r); });
        },
        [this](const List &list) {
            if (!list) {
                ui.showMessageId("devices.settings.config.read_config_error");
                return false;
            }
            takeList(list);
            return true;
        });
    return true;
}

bool AlarmSettingsManager::saveMotionSettings() {
    // A copy goes: the models go on editing the list the page shows while the device answers.
    auto sent = m_list ? std::make_shared<VSDK_MotionSettings>(*m_list) : nullptr;
    m_jobs.write(
        [loginId = m_loginId, sent] {
            return PageJobs::send("VSDK_setVideoMotionSettings()", [&](auto *r) {
                return VSDK_setVideoMotionSettings(loginId, sent.get(), r);
            });
        },
        [this](bool ok) { return PageJobs::told(ui, ok); });
    return true;
}
