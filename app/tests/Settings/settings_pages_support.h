#pragma once
// The scripted VSDK device for the settings pages: it keeps network, Wi-Fi, time and
// upgrade records of its own, records every record it is handed byte for byte, and plays
// an upgrade's states on a thread of its own. Also: a fake UI channel's signals as a log
// of events, and the settings pages loaded offscreen over a controller.
#include "SettingsController/SettingsController.h"
#include "fake_ui_channel.h"
#include "qt_waits.h"
#include "test_app.h"
#include "vsdk/backend/play_records.h"
#include "vsdk/tests/scripted_backend.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace settingspages {

struct UpgradeStep {
    VSDK_FirmwareStates state;
    uint8_t percent;
    bool withResult = false;
    int32_t code = 0;
};

// What the device holds and what it was sent; one per process, guarded by lock.
struct DeviceBook {
    std::mutex lock;
    bool dhcp = false;
    VSDK_DeviceIpInfo ip;
    std::vector<bool> dhcpWrites;
    std::vector<VSDK_DeviceIpInfo> ipWrites;
    VSDK_WifiSettings wifi;
    VSDK_WifiSettings scan;
    std::vector<VSDK_WifiSettings> wifiWrites;
    VSDK_TimeSettings time;
    std::vector<VSDK_TimeSettings> timeWrites;
    std::vector<int> formats;
    std::vector<UpgradeStep> steps;
    std::vector<VSDK_FirmwareUpgradeInfo> upgrades;
    int playersEnded = 0; // upgrades whose steps are played or stopped: they report no more
    static DeviceBook &get() {
        static DeviceBook b;
        return b;
    }
    void reset() {
        std::lock_guard<std::mutex> l(lock);
        dhcp = false;
        ip = VSDK_DeviceIpInfo();
        dhcpWrites.clear();
        ipWrites.clear();
        wifi = VSDK_WifiSettings();
        scan = VSDK_WifiSettings();
        wifiWrites.clear();
        time = VSDK_TimeSettings();
        timeWrites.clear();
        formats.clear();
        steps.clear();
        upgrades.clear();
        playersEnded = 0;
    }
};

class PageBackend : public vsdk_test::ScriptedBackend {
public:
    using ScriptedBackend::ScriptedBackend;
    ~PageBackend() override { stopPlayer(); }
    bool getDhcpState(bool *enabled, VSDK_Result *r) override {
        if (!ScriptedBackend::getDhcpState(enabled, r))
            return false;
        std::lock_guard<std::mutex> l(book().lock);
        *enabled = book().dhcp;
        return true;
    }
    bool setDhcpState(bool enabled, VSDK_Result *r) override {
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().dhcpWrites.push_back(enabled);
        }
        return ScriptedBackend::setDhcpState(enabled, r);
    }
    bool getDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *r) override {
        if (!ScriptedBackend::getDeviceIpInfo(info, r))
            return false;
        std::lock_guard<std::mutex> l(book().lock);
        *info = book().ip;
        return true;
    }
    bool setDeviceIpInfo(VSDK_DeviceIpInfo *info, VSDK_Result *r) override {
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().ipWrites.push_back(*info);
        }
        return ScriptedBackend::setDeviceIpInfo(info, r);
    }
    bool getWIFIsettings(VSDK_WifiSettings *s, VSDK_Result *r) override {
        const bool ok = ScriptedBackend::getWIFIsettings(s, r);
        if (ok) {
            std::lock_guard<std::mutex> l(book().lock);
            *s = book().wifi;
        }
        return ok;
    }
    bool setWIFIsettings(VSDK_WifiSettings *s, VSDK_Result *r) override {
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().wifiWrites.push_back(*s);
        }
        return ScriptedBackend::setWIFIsettings(s, r);
    }
    bool wifiScan(VSDK_WifiSettings *s, VSDK_Result *r) override {
        if (!ScriptedBackend::wifiScan(s, r))
            return false;
        std::lock_guard<std::mutex> l(book().lock);
        s->networkCount = book().scan.networkCount;
        std::memcpy(s->networks, book().scan.networks, sizeof s->networks);
        return true;
    }
    bool GetTimeAndTimeSettings(VSDK_TimeSettings *s, VSDK_Result *r) override {
        if (!ScriptedBackend::GetTimeAndTimeSettings(s, r))
            return false;
        std::lock_guard<std::mutex> l(book().lock);
        *s = book().time;
        return true;
    }
    bool SetTimeAndTimeSettings(VSDK_TimeSettings *s, VSDK_Result *r) override {
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().timeWrites.push_back(*s);
        }
        return ScriptedBackend::SetTimeAndTimeSettings(s, r);
    }
    bool formatStorage(VSDK_StorageList *list, int disk, VSDK_Result *r) override {
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().formats.push_back(disk);
        }
        return ScriptedBackend::formatStorage(list, disk, r);
    }
    // The book's steps are played after every start the layer accepted, reported
    // through the record as the real backends do (its end lets the unpacked files go).
    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *) override {
        std::vector<UpgradeStep> steps;
        {
            std::lock_guard<std::mutex> l(book().lock);
            book().upgrades.push_back(*info);
            steps = book().steps;
        }
        stopPlayer();
        {
            std::lock_guard<std::mutex> l(playerLock);
            stopping = false;
        }
        player = std::thread([this, steps, info] {
            play(steps, info);
            std::lock_guard<std::mutex> l(book().lock);
            ++book().playersEnded;
        });
        return true;
    }
    // The record goes after this: its player ends first.
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *, VSDK_Result *) override {
        stopPlayer();
        return true;
    }

private:
    static DeviceBook &book() { return DeviceBook::get(); }
    void play(const std::vector<UpgradeStep> &steps, VSDK_FirmwareUpgradeInfoInternal *info) {
        // A device takes a moment before it reports: the page's wait comes first.
        if (pause(50))
            return;
        for (const UpgradeStep &s : steps) {
            VSDK_Result result{s.code, 0, 0};
            {
                std::shared_lock<std::shared_mutex> hold(BaseSdkInterface::firmwareLock());
                if (info->callback)
                    info->callback(s.state, s.percent, s.withResult ? &result : nullptr, info->userData);
                info->reported(uint32_t(s.state));
            }
            if (pause(5))
                return;
        }
    }
    // True when a stop came during the pause.
    bool pause(int ms) {
        std::unique_lock<std::mutex> l(playerLock);
        return playerWake.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    void stopPlayer() {
        {
            std::lock_guard<std::mutex> l(playerLock);
            stopping = true;
        }
        playerWake.notify_all();
        if (player.joinable() && player.get_id() != std::this_thread::get_id())
            player.join();
    }
    std::mutex playerLock;
    std::condition_variable playerWake;
    bool stopping = false; // guarded by playerLock
    std::thread player;
};

// The channel's signals as "wait:<text>|<colour>", "uwait:<text>", "set:<text>",
// "close", "msg:<text>", "logout", in the order the GUI thread receives them.
class UiLog : public QObject {
public:
    explicit UiLog(test_ui::UiSignals *ui) {
        using S = test_ui::UiSignals;
        const auto q = Qt::QueuedConnection;
        connect(
            ui, &S::showWait, this,
            [this](QString m, Dialog::Context c, QString colour, bool) {
                events << QStringLiteral("wait:%1|%2").arg(m, colour);
                contexts << int(c.getId());
            },
            q);
        connect(
            ui, &S::showUncanceledWait, this, [this](QString m, QString) { events << "uwait:" + m; }, q);
        connect(
            ui, &S::setWaitMessage, this, [this](QString m) { events << "set:" + m; }, q);
        connect(
            ui, &S::closeWait, this, [this] { events << QStringLiteral("close"); }, q);
        connect(
            ui, &S::showMessage, this,
            [this](QString m, Dialog::Context c) {
                events << "msg:" + m;
                contexts << int(c.getId());
            },
            q);
        connect(
            ui, &S::logoutDevice, this, [this] { events << QStringLiteral("logout"); }, q);
    }
    QStringList messages() const { return events.filter(QRegularExpression("^msg:")); }
    QStringList events;
    QList<int> contexts;
};

template <class Pred> bool settle(Pred pred, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(10);
    return pred();
}

inline QString msg(const char *id) {
    return QStringLiteral("msg:") + qtTrId(id);
}

// One settings page in an offscreen window, handed the controller through init; the
// fake channel's signals stand in for the main window's object.
class PageWindow {
public:
    PageWindow(SettingsController &controller, test_ui::UiSignals *mainWindow, const QString &file) {
        // The English texts, as a person reads the pages (the tests compare qtTrId's answers).
        static QTranslator english;
        static const bool loaded =
            english.load(QCoreApplication::applicationDirPath() + "/lang/lang_en.qm") &&
            QCoreApplication::installTranslator(&english);
        (void)loaded;
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        controller.registerQmlTypes(engine.rootContext());
        engine.rootContext()->setContextProperty(QStringLiteral("mainController"), mainWindow);
        QQmlComponent wrapper(&engine);
        // The main window's dark theme, so the shots look as the client does.
        wrapper.setData(
            ("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
             "ApplicationWindow { width: 900; height: 560; visible: true; color: '#2b3439'\n"
             "  palette.window: '#2b3439'; palette.windowText: 'white'; palette.base: '#1c2327'\n"
             "  palette.text: 'white'; palette.button: '#3b474e'; palette.buttonText: 'white'\n"
             "  palette.highlight: '#1e88e5'; palette.highlightedText: 'white'; palette.mid: '#7d8b92'\n"
             "  palette.light: '#56636a'; palette.midlight: '#46535a'; palette.dark: '#161c1f'\n"
             "  property alias page: loader.item\n"
             "  Loader { id: loader; anchors.fill: parent; source: 'qrc:/qml/Pages/" +
             file + ".qml' } }")
                .toUtf8(),
            QUrl(QStringLiteral("qrc:/settings_pages_test/wrapper.qml")));
        window.reset(wrapper.create());
        errors = wrapper.errorString();
        if (!window)
            return;
        page = window->property("page").value<QObject *>();
        if (page)
            QMetaObject::invokeMethod(page, "init",
                                      Q_ARG(QVariant, QVariant::fromValue<QObject *>(&controller)));
    }
    // Delegates of views are items without an object parent: the item tree is searched too.
    QObject *child(const char *name) const {
        const QString wanted = QString::fromLatin1(name);
        if (QObject *o = window->findChild<QObject *>(wanted))
            return o;
        auto *w = qobject_cast<QQuickWindow *>(window.get());
        return w ? findItem(w->contentItem(), wanted) : nullptr;
    }
    static QQuickItem *findItem(QQuickItem *item, const QString &name) {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *c : item->childItems())
            if (QQuickItem *found = findItem(c, name))
                return found;
        return nullptr;
    }
    QVariant get(const char *name, const char *property) const {
        QObject *o = child(name);
        return o ? o->property(property) : QVariant(QStringLiteral("<none>"));
    }
    void set(const char *name, const char *property, const QVariant &value) const {
        QObject *o = child(name);
        ASSERT_NE(o, nullptr) << name;
        o->setProperty(property, value);
    }
    void click(const char *name) const {
        QObject *o = child(name);
        ASSERT_NE(o, nullptr) << name;
        QMetaObject::invokeMethod(o, "clicked");
    }
    // Kept in the build folder for a person to look at.
    void shot(const QString &name) const {
        auto *w = qobject_cast<QQuickWindow *>(window.get());
        if (!w)
            return;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
        // Switch handles slide: the picture once they have arrived.
        const QImage image = qtwaits::settledPicture(w);
        const QString dir = QStringLiteral(VELMORAN_TEST_ARTEFACTS) + QStringLiteral("/settings-pages");
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    }

    QQmlEngine engine;
    std::unique_ptr<QObject> window;
    QObject *page = nullptr;
    QString errors;
};

} // namespace settingspages
