/*
 * Restarts or resets a device on a worker thread while the wait overlay is shown. Both work()
 * methods send the command, wait out the time the device needs, close the overlay and then signal
 * completion. A refused command shows a general error and ends without the signal.
 */
#include "SettingsController/RebootThread.h"

#include "Utils/DeviceSettings.h"
#include "vsdk/api/VSDK.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>

namespace {

// The device's own time to restart; an owner that goes away (client exit) ends it early.
void pause(QThread *self, int ms) {
    QDeadlineTimer deadline(ms);
    // Slices of 1 to 50 ms keep the thread responsive to an interruption: 120 ms left is slept as
    // about 50, 50 and 20.
    while (!deadline.hasExpired() && !self->isInterruptionRequested())
        QThread::msleep(static_cast<unsigned long>(qBound<qint64>(1, deadline.remainingTime(), 50)));
}

void generalError(UiChannel &ui) {
    ui.showMessageId("devices.settings.config.general_error");
}

} // namespace

RebootThread::RebootThread(void *loginId, UiChannel &ui, std::function<void()> disconnect)
    : m_loginId(reinterpret_cast<VSDK_LoginId>(loginId)), ui(ui), m_disconnect(std::move(disconnect)) {
    qDebug() << "reboot thread made";
}

void RebootThread::work() {
    ui.showUncanceledWait(qtTrId("devices.firmware.stages.rebooting"), QString());
    qDebug() << "started";
    VSDK_Result result;
    // Nothing is disconnected before the device has accepted the reboot, so a refusal leaves the
    // connection alone.
    if (!VSDK_rebootDevice(m_loginId, &result)) {
        generalError(ui);
        qDebug() << "VSDK_rebootDevice() error:" << result.code << result.subcode;
        ui.closeWait();
        return;
    }
    // The tree and the windows belong to the GUI thread: posted there, not awaited.
    if (m_disconnect)
        QMetaObject::invokeMethod(QCoreApplication::instance(), m_disconnect, Qt::QueuedConnection);
    // Starts without waiting for the posted disconnect. An interruption only shortens the pause;
    // the overlay is still closed and deviceReboted still emitted.
    pause(this, Utils::rebootWaitMs());
    qDebug() << "emit deviceReboted();";
    qDebug() << "finished";
    ui.closeWait();
    emit deviceReboted();
}

ResetThread::ResetThread(void *loginId, UiChannel &ui)
    : m_loginId(reinterpret_cast<VSDK_LoginId>(loginId)), ui(ui) {
    qDebug() << "reset thread made";
}

void ResetThread::work() {
    qDebug() << "started";
    ui.showUncanceledWait(qtTrId("devices.firmware.stages.resetting"), QString());
    VSDK_Result result;
    if (!VSDK_resetDevice(m_loginId, &result)) {
        generalError(ui);
        qDebug() << "VSDK_resetDevice() error:" << result.code << result.subcode;
        ui.closeWait();
        return;
    }
    // Unlike the reboot, no disconnect is posted before this wait.
    pause(this, Utils::resetWaitMs());
    qDebug() << "finished";
    ui.closeWait();
    emit deviceReseted();
}
