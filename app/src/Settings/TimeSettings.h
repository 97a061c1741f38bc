#pragma once
// The time page's object ("timeSettings"): the device clock, its time-zone code, NTP and
// daylight saving as one record, read and written on the pool. The record is touched on
// the GUI thread only; the tasks work on a copy that comes back queued.
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QFutureSynchronizer>
#include <QObject>
#include <QString>

#include <functional>

class TimeSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString systemDate READ systemDate WRITE setSystemDate NOTIFY systemDateChanged)
    Q_PROPERTY(QString systemTime READ systemTime WRITE setSystemTime NOTIFY systemTimeChanged)
    Q_PROPERTY(bool isNTPenable READ isNTPenable WRITE setNTPenable NOTIFY NTPenableChanged)
    Q_PROPERTY(int ntpServerName READ ntpServerName WRITE setNtpServerName NOTIFY ntpServerNameChanged)
    Q_PROPERTY(bool isDSTenable READ isDSTenable WRITE setDSTenable NOTIFY isDSTenableChanged)
    Q_PROPERTY(int timeZone READ timeZone WRITE setTimeZone NOTIFY timeZoneChanged)

public:
    // loginId is asked on the GUI thread when an operation starts.
    TimeSettings(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent = nullptr);
    explicit TimeSettings(std::function<VSDK_LoginId()> loginId, QObject *parent = nullptr)
        : TimeSettings(std::move(loginId), UiChannel::program(), parent) {}
    ~TimeSettings() override;

    QString systemDate() const;
    QString systemTime() const;
    bool isNTPenable() const { return m_record.ntpEnabled != 0; }
    int ntpServerName() const { return m_record.ntpServer; }
    bool isDSTenable() const { return m_record.daylightSaving != 0; }
    int timeZone() const { return m_record.timeZone; }
    void setSystemDate(const QString &text);
    void setSystemTime(const QString &text);
    void setNTPenable(bool value) { m_record.ntpEnabled = value ? 1 : 0; }
    void setNtpServerName(int index) { m_record.ntpServer = index == 1 || index == 2 ? index : 0; }
    void setDSTenable(bool value) { m_record.daylightSaving = value ? 1 : 0; }
    void setTimeZone(int code) { m_record.timeZone = code; }

    Q_INVOKABLE void getTimeSettings();
    Q_INVOKABLE void setTimeSettings();
    Q_INVOKABLE void getLocalSystemTime();

    const VSDK_TimeSettings &record() const { return m_record; }
    void waitForJobs() { m_jobs.waitForFinished(); }

signals:
    void systemDateChanged();
    void systemTimeChanged();
    void NTPenableChanged();
    void ntpServerNameChanged();
    void isDSTenableChanged();
    void timeZoneChanged();

private:
    UiChannel &ui; // the main window's waits and messages
    std::function<VSDK_LoginId()> m_loginId;
    VSDK_TimeSettings m_record;
    QFutureSynchronizer<void> m_jobs;
};
