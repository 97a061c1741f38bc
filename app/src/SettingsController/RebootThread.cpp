#include "SettingsController/RebootThread.h"

#include "MainController/MainController.h"
#include "Utils/DeviceSettings.h"
#include "vsdk/api/VSDK.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>

namespace {

// The device's own time to restart; an owner that goes away (client exit) ends it early.
void pause(QThread *self, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !self->isInterruptionRequested())
        QThread::msleep(static_cast<unsigned long>(qBound<qint64>(1, deadline.remainingTime(), 50)));
}

void generalError() {
    emit MainController::instance()->showMessage(qtTrId("devices.settings.config.general_error"),
                                                 Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

} // namespace

RebootThread::RebootThread(void *loginId, std::function<void()> disconnect)
    : m_loginId(reinterpret_cast<VSDK_LoginId>(loginId)), m_disconnect(std::move(disconnect)) {
    qDebug() << "reboot thread made";
}

void RebootThread::run() {
    MainController *ui = MainController::instance();
    emit ui->showUncanceledWait(qtTrId("devices.firmware.stages.rebooting"), QString());
    qDebug() << "started";
    VSDK_Result result;
    if (!VSDK_rebootDevice(m_loginId, &result)) {
        generalError();
        qDebug() << "VSDK_rebootDevice() error:" << result.code << result.subcode;
        emit ui->closeWait();
        return;
    }
    // The tree and the windows belong to the GUI thread: posted there, not awaited.
    std::function<void()> disconnect = m_disconnect;
    if (!disconnect)
        disconnect = [] { MainController::instance()->deviceTreeManager().disconnectItem(0); };
    QMetaObject::invokeMethod(QCoreApplication::instance(), disconnect, Qt::QueuedConnection);
    pause(this, Utils::rebootWaitMs());
    qDebug() << "emit deviceReboted();";
    qDebug() << "finished";
    emit ui->closeWait();
    emit deviceReboted();
}

ResetThread::ResetThread(void *loginId) : m_loginId(reinterpret_cast<VSDK_LoginId>(loginId)) {
    qDebug() << "reset thread made";
}

void ResetThread::run() {
    MainController *ui = MainController::instance();
    qDebug() << "started";
    emit ui->showUncanceledWait(qtTrId("devices.firmware.stages.resetting"), QString());
    VSDK_Result result;
    if (!VSDK_resetDevice(m_loginId, &result)) {
        generalError();
        qDebug() << "VSDK_resetDevice() error:" << result.code << result.subcode;
        emit ui->closeWait();
        return;
    }
    pause(this, Utils::resetWaitMs());
    qDebug() << "finished";
    emit ui->closeWait();
    emit deviceReseted();
}
