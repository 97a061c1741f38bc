#pragma once
// Shared by the wizard's tests: a controller over its own model and proxy, the debug
// output of the process captured, and waits that process the GUI thread's events.
#include "Controllers/smartwizardcontroller.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardoperatingmode.h"
#include "fake_ui_channel.h"
#include "test_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <memory>

namespace wizard_test {

// Processes events until done() holds or timeoutMs (scaled by the build's factor) has passed.
template <class Done> bool spinUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = scaledMs(timeoutMs);
    while (!done() && clock.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    return done();
}

// Every debug line of the process while alive; lines from threads that outlive it are dropped.
class LogCapture {
public:
    LogCapture() {
        QMutexLocker l(&guard());
        current() = this;
        previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        QMutexLocker l(&guard());
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    QString text() {
        QMutexLocker l(&guard());
        return lines.join(QLatin1Char('\n'));
    }

private:
    static QMutex &guard() {
        static QMutex m;
        return m;
    }
    static LogCapture *&current() {
        static LogCapture *c = nullptr; // guarded by guard()
        return c;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) {
        QMutexLocker l(&guard());
        if (LogCapture *c = current())
            c->lines.append(message);
    }
    QtMessageHandler previous = nullptr;
    QStringList lines; // guarded by guard()
};

// Asks a Wizard for operating-mode and IP-channel objects of its own.
struct OwnStageModels {};

// The controller over its own rows; its channel is a recording fake unless stages has one.
struct Wizard {
    explicit Wizard(OwnStageModels) : Wizard(SmartWizardStageModels{&modes, &channels}) {}
    explicit Wizard(SmartWizardStageModels stages = {}) {
        testApp();
        if (!stages.ui)
            stages.ui = &ui;
        qRegisterMetaType<SmartWizardDeviceModelItem>("SmartWizardDeviceModelItem");
        model = std::make_shared<SmartWizardDeviceModel>();
        proxy = std::make_shared<ProxySmartWizardDeviceModel>();
        proxy->setSourceModel(model.get());
        proxy->setDynamicSortFilter(true);
        proxy->setSortRole(SmartWizardDeviceModel::MacRole);
        controller = std::make_unique<SmartWizardController>(model, proxy, stages);
    }
    ~Wizard() {
        controller.reset(); // waits for its jobs
        QCoreApplication::processEvents();
    }
    // Before the controller: they outlive its jobs.
    test_ui::FakeUiChannel ui;
    SmartWizardOperatingMode modes;
    SmartWizardDigitChannelModel channels;
    std::shared_ptr<SmartWizardDeviceModel> model;
    std::shared_ptr<ProxySmartWizardDeviceModel> proxy;
    std::unique_ptr<SmartWizardController> controller;
};

// A row at ip, port 34567, SDK type udid, pair "admin"/password.
inline SmartWizardDeviceModelItem row(const char *mac, const char *ip, int type, const QString &password,
                                      int udid = 7, bool checked = true,
                                      int status = SmartWizardDeviceModel::WAITING) {
    SmartWizardDeviceModelItem item;
    item.mac = QString::fromLatin1(mac);
    item.ip = QString::fromLatin1(ip);
    item.port = 34567;
    item.udid = udid;
    item.deviceType = type;
    item.checked = checked;
    item.login = QStringLiteral("admin");
    item.password = password;
    item.status = status;
    return item;
}

// A checked row that logged in (NO_ERRORS) at ip, port 34567, SDK type 7, pair "admin"/"pw-<mac>".
inline SmartWizardDeviceModelItem readyRow(const char *mac, const char *ip, int type) {
    return row(mac, ip, type, QStringLiteral("pw-") + QString::fromLatin1(mac), 7, true,
               SmartWizardDeviceModel::NO_ERRORS);
}

// Two modes of a hybrid recorder: 4 x 1080P IP + 8 x 1080N analog (4 playback channels),
// 8 x 1080N analog (8); current is the index of the current one.
inline VSDK_OperatingModeSettings twoModes(int current = 0) {
    VSDK_OperatingModeSettings s;
    s.modeCount = 2;
    s.currentMode = current;
    VSDK_OperatingMode first;
    first.maxPlayChannel = 4;
    first.formats = {{3, 0, 4}, {10, 8, 0}};
    VSDK_OperatingMode second;
    second.maxPlayChannel = 8;
    second.formats = {{10, 8, 0}};
    s.modes = {first, second};
    return s;
}

inline QStringList statuses(const SmartWizardDeviceModel &model) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.item(r).mac.toLower() + QLatin1Char('=') + QString::number(model.item(r).status));
    out.sort();
    return out;
}

} // namespace wizard_test
