/*
 * Keeps one record of the device's clock settings, converts its date and time to and from text,
 * and exchanges it with the device. Reads and writes run as pool tasks behind the wait overlay,
 * while getLocalSystemTime asks on the calling thread. A read hands its result back through a
 * queued call, and a write works on a copy taken at the start. The setters change only the record;
 * setTimeSettings has to be called to send it.
 */
#include "Settings/TimeSettings.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QStringList>
#include <QtConcurrent>

namespace {

QString twoDigits(unsigned v) {
    // Pads with zeros but does not cut: 7 becomes "07" and 12 stays "12".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Part i of a split text as a decimal number; missing or not a number gives 0.
unsigned part(const QStringList &parts, int i) {
    // The bounds check lets the setters take short texts: "14" as a time gives hour 14 and minute
    // 0.
    return i < parts.size() ? parts[i].toUInt(nullptr, 10) : 0u;
}

} // namespace

TimeSettings::TimeSettings(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent)
    : QObject(parent), ui(ui), m_loginId(std::move(loginId)) {}

TimeSettings::~TimeSettings() {
    // The read task uses this object, so it must not be destroyed before the tasks have ended.
    m_jobs.waitForFinished();
}

QString TimeSettings::systemDate() const {
    const VSDK_DateTime &t = m_record.deviceTime;
    return twoDigits(t.day) + QLatin1Char('.') + twoDigits(t.month) + QLatin1Char('.') +
           QString::number(t.year);
}

QString TimeSettings::systemTime() const {
    const VSDK_DateTime &t = m_record.deviceTime;
    return twoDigits(t.hour) + QLatin1Char(':') + twoDigits(t.minute);
}

void TimeSettings::setSystemDate(const QString &text) {
    // "05.11.2024" gives day 5, month 11 and year 2024. The ranges are not checked, and the casts
    // keep only the low bits, so a day of 300 is stored as 44.
    const QStringList parts = text.split(QLatin1Char('.'));
    VSDK_DateTime &t = m_record.deviceTime;
    t.day = static_cast<uint8_t>(part(parts, 0));
    t.month = static_cast<uint8_t>(part(parts, 1));
    t.year = static_cast<uint16_t>(part(parts, 2));
}

void TimeSettings::setSystemTime(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    VSDK_DateTime &t = m_record.deviceTime;
    t.hour = static_cast<uint8_t>(part(parts, 0));
    t.minute = static_cast<uint8_t>(part(parts, 1));
}

void TimeSettings::getTimeSettings() {
    ui.showUncanceledWait(QString(), QString());
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    m_jobs.addFuture(QtConcurrent::run([this, id] {
        VSDK_TimeSettings read;
        VSDK_Result result;
        // Both the return value and a zero code are needed for the read to count as good.
        const bool ok = VSDK_GetTimeAndTimeSettings(id, &read, &result) && result.code == 0;
        QMetaObject::invokeMethod(
            this,
            [this, ok, read, result] {
                // A failed read keeps the record as it was.
                if (ok)
                    m_record = read;
                else {
                    ui.showMessageId("devices.settings.config.read_config_error");
                    qDebug() << "VSDK_GetTimeAndTimeSettings() error:" << result.code << result.subcode;
                }
                ui.closeWait();
                // Sent after a failed read as well, so bound fields go back to what the record
                // holds.
                emit systemDateChanged();
                emit systemTimeChanged();
                emit NTPenableChanged();
                emit ntpServerNameChanged();
                emit isDSTenableChanged();
                emit timeZoneChanged();
            },
            Qt::QueuedConnection);
    }));
}

void TimeSettings::setTimeSettings() {
    ui.showUncanceledWait(QString(), QString());
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    VSDK_TimeSettings copy = m_record;
    // The task captures the channel and a copy of the record, not this object, so edits made
    // meanwhile do not change what is sent. It is mutable because the call takes a non-const
    // pointer to the copy.
    m_jobs.addFuture(QtConcurrent::run([&ui = ui, id, copy]() mutable {
        VSDK_Result result;
        VSDK_SetTimeAndTimeSettings(id, &copy, &result);
        // The code alone decides between the error and the success message.
        if (result.code != 0) {
            ui.showMessageId("devices.settings.config.write_config_error");
            qDebug() << "VSDK_SetTimeAndTimeSettings() error:" << result.code << result.subcode;
        }
        ui.closeWait();
        if (result.code == 0)
            ui.showMessageId("devices.settings.config.write_config_success");
    }));
}

void TimeSettings::getLocalSystemTime() {
    VSDK_SystemTimeInfo now;
    if (VSDK_GetSystemtimeAndTimezone(m_loginId ? m_loginId() : 0, &now)) {
        m_record.deviceTime = now.dateTime;
        m_record.timeZone = now.timeZone;
    }
    emit timeZoneChanged();
    // With NTP on, date and time are not announced, though the record has taken the new clock.
    if (!m_record.ntpEnabled) {
        emit systemDateChanged();
        emit systemTimeChanged();
    }
}
