// The network, Wi-Fi, time and storage pages of the settings controller: the objects the
// pages bind to, and the calls that add the login id of the open device.
#include "SettingsController/SettingsController.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtConcurrent>

void SettingsController::registerSystemPages(QQmlContext *context) {
    // The pages' own resource file, kept in the static library by this reference.
    Q_INIT_RESOURCE(settings_system);
    // The page takes the holder from networkSettings(): the engine must never delete it.
    QQmlEngine::setObjectOwnership(&m_networkHolder, QQmlEngine::CppOwnership);
    context->setContextProperty(QStringLiteral("wifiSettings"), &m_wifiSettings);
    context->setContextProperty(QStringLiteral("wifiScan"), &m_wifiScan);
    context->setContextProperty(QStringLiteral("timeSettings"), &m_timeSettings);
    m_storageManager.registerContext(context);
}

void SettingsController::waitForPageJobs() {
    m_wifiSettings.waitForJobs();
    m_timeSettings.waitForJobs();
    m_storageManager.waitForFormats();
    for (const QPointer<FencedThread> &t : m_threads)
        if (t)
            t->joined(30000);
}

QObject *SettingsController::networkSettings() {
    // Both reads are device round trips: they run on the pool, the page binds to the
    // holder at once and follows it when the answer is in; the wait covers the page
    // meanwhile.
    m_ui.showUncanceledWait(QString(), QString());
    const VSDK_LoginId id = m_loginId;
    const VSDK_DeviceIpInfo previous = m_networkHolder.ipInfo();
    m_jobs.addFuture(QtConcurrent::run([this, id, previous] {
        VSDK_Result result;
        bool dhcp = false;
        const bool dhcpRead = VSDK_getDhcpState(id, &dhcp, &result);
        if (!dhcpRead)
            qDebug() << "VSDK_getDhcpState() error:" << result.code << result.subcode;
        result = VSDK_Result();
        VSDK_DeviceIpInfo read = previous;
        const bool ipRead = VSDK_getDeviceIpInfo(id, &read, &result);
        if (!ipRead)
            qDebug() << "VSDK_getDeviceIpInfo() error:" << result.code << result.subcode;
        QMetaObject::invokeMethod(
            this, [this, dhcpRead, dhcp, ipRead, read] { networkSettingsRead(dhcpRead, dhcp, ipRead, read); },
            Qt::QueuedConnection);
    }));
    return &m_networkHolder;
}

void SettingsController::networkSettingsRead(bool dhcpRead, bool dhcp, bool ipRead,
                                             const VSDK_DeviceIpInfo &read) {
    // What a failed read would have held stays as it was.
    if (dhcpRead)
        m_networkHolder.dhcpFlag() = dhcp;
    if (ipRead)
        m_networkHolder.ipInfo() = read;
    m_networkHolder.clearInvalid();
    m_networkHolder.announce();
    m_ui.closeWait();
    if (!dhcpRead)
        m_ui.showMessageId("devices.settings.config.read_config_error");
    if (!ipRead)
        m_ui.showMessageId("devices.settings.config.read_config_error");
}

void SettingsController::setNetworkSettings() {
    if (!m_networkHolder.addressesValid()) {
        // Not four numbers 0..255: nothing is sent.
        m_ui.showMessageId("devices.settings.config.write_config_error");
        return;
    }
    auto *writer =
        new NetworkSettings(m_networkHolder.isDHCPenable(), m_networkHolder.ipInfo(), m_loginId, m_ui);
    connect(writer, &NetworkSettings::resultReady, this, &SettingsController::networkSettingsHandleResults);
    connect(writer, &QThread::finished, writer, &QObject::deleteLater);
    track(writer);
    writer->start(QThread::InheritPriority);
}

void SettingsController::networkSettingsHandleResults() {
    m_ui.closeWait();
    m_ui.showMessageId("devices.settings.config.write_config_success");
}

void SettingsController::getStorageInfo() {
    // The disk list is a device round trip: read on the pool behind the wait, shown on
    // the GUI thread if it is still this device's.
    m_ui.showUncanceledWait(QString(), QString());
    const VSDK_LoginId id = m_loginId;
    const quint64 generation = m_generation;
    m_jobs.addFuture(QtConcurrent::run([this, id, generation] {
        VSDK_StorageList list;
        const bool read = StorageManager::readStorage(id, list);
        // The format button's capability: asked here, never from the page's binding.
        const bool formatting = VSDK_getSupported(id, 22);
        QMetaObject::invokeMethod(
            this,
            [this, id, generation, read, list, formatting] {
                if (generation == m_generation) {
                    m_formatSupported = formatting;
                    if (read)
                        m_storageManager.showStorage(id, list);
                }
                m_ui.closeWait();
            },
            Qt::QueuedConnection);
    }));
}
