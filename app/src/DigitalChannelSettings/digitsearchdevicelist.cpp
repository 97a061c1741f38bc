/*
 * Shows the cameras a recorder reports as a table and looks for a free IPv4 address for the
 * address dialog. Both searches run as jobs on the global thread pool while a wait is shown. They
 * leave the model alone and queue their results to the GUI thread, where replaceDevices() swaps
 * the list and storeFreeAddress() fills the temporary settings. Those settings exist only from
 * newTempSettings() until delete_pDigitDepiceList(); an address that arrives without them is
 * dropped.
 */
#include "DigitalChannelSettings/digitsearchdevicelist.h"

#include "DeviceController/DeviceServices.h"
#include "DigitalChannelSettings/DigitlChannelList.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "Workers/FindFreeIpWorker.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTime>
#include <QtConcurrent>

namespace {
QMutex seamLock; // guards randomSource
// Empty unless setRandomSource() has set it; pingIp() then draws from its own generator.
std::function<quint32()> randomSource;
} // namespace

QString getDefaultGateway(QString localAddress) {
    return defaultGatewayForAddress(localAddress);
}

DigitSearchDeviceList::DigitSearchDeviceList(std::function<VSDK_LoginId()> loginId, UiChannel &ui,
                                             QObject *parent)
    : QAbstractTableModel(parent), ui(ui), m_loginId(std::move(loginId)) {}

DigitSearchDeviceList::~DigitSearchDeviceList() {
    // The jobs capture this and use ui, so they have to end before the members go. A result still
    // queued by then is discarded together with the QObject.
    m_jobs.waitForFinished();
}

int DigitSearchDeviceList::rowCount(const QModelIndex &) const {
    // There is no list before the first search or after delete_pDigitDepiceList(), which counts as
    // zero rows.
    return m_devices ? static_cast<int>(m_devices->size()) : 0;
}

int DigitSearchDeviceList::columnCount(const QModelIndex &) const {
    return 6;
}

QHash<int, QByteArray> DigitSearchDeviceList::roleNames() const {
    return {{Index1Role, "index1"},
            {ProtocolRole, "protocol"},
            {MacAdressRole, "macAdress"},
            {IpAdressRole, "ipAdress"},
            {DevicePortRole, "devicePort"}};
}

// The one bounds check behind data() and the getters. The pointer leads into the vector, so it is
// good only until the list is replaced or deleted and must not be kept.
const VSDK_DigitalChannelSearchDevice *DigitSearchDeviceList::device(int deviceId) const {
    if (!m_devices || deviceId < 0 || deviceId >= rowCount())
        return nullptr;
    return &(*m_devices)[static_cast<size_t>(deviceId)];
}

QVariant DigitSearchDeviceList::data(const QModelIndex &index, int role) const {
    // An invalid index has row -1, which device() turns into null.
    const VSDK_DigitalChannelSearchDevice *d = device(index.row());
    if (!d)
        return QString();
    switch (role) {
    case Index1Role:
        // Rows count from 0, the shown number from 1.
        return index.row() + 1;
    case ProtocolRole:
        return d->protocol != 0 ? QStringLiteral("Onvif") : QStringLiteral("Native");
    case MacAdressRole:
        return QString::fromStdString(d->macAddress);
    case IpAdressRole:
        return DigitlChannelList::dotted(d->ipAddress);
    case DevicePortRole:
        return d->port;
    default:
        return QVariant();
    }
}

void DigitSearchDeviceList::refreshModel() {
    beginResetModel();
    endResetModel();
}

// Drops the temporary settings along with the list: from here their setters do nothing and their
// getters give empty values.
void DigitSearchDeviceList::delete_pDigitDepiceList() {
    beginResetModel();
    m_devices.reset();
    m_temp.reset();
    endResetModel();
}

void DigitSearchDeviceList::newTempSettings() {
    // Earlier settings are replaced by blank ones, with empty texts and port 0.
    m_temp = std::make_unique<DigitTempSettings>();
}

QString DigitSearchDeviceList::getDeviceName(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? QString::fromStdString(d->name) : QString();
}
QString DigitSearchDeviceList::getIpAdress(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? DigitlChannelList::dotted(d->ipAddress) : QString();
}
QString DigitSearchDeviceList::getMacAdress(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? QString::fromStdString(d->macAddress) : QString();
}
QString DigitSearchDeviceList::getSubmask(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? DigitlChannelList::dotted(d->subnetMask) : QString();
}
QString DigitSearchDeviceList::getGateway(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? DigitlChannelList::dotted(d->gateway) : QString();
}
int DigitSearchDeviceList::getPort(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? d->port : 0;
}
int DigitSearchDeviceList::getDeviceType(int deviceId) const {
    const auto *d = device(deviceId);
    if (!d)
        return 0;
    // Translates the device's type number into the one handed to the caller: 1 stays 1, 5 becomes
    // 3, and everything else, like a missing row, gives 0.
    return d->deviceType == 1 ? 1 : d->deviceType == 5 ? 3 : 0;
}
int DigitSearchDeviceList::getDeviceProtocol(int deviceId) const {
    const auto *d = device(deviceId);
    return d ? d->protocol : 0;
}

QString DigitSearchDeviceList::factoryUserName() const {
    return Utils::factoryUserName();
}
QString DigitSearchDeviceList::factoryPassword() const {
    return Utils::factoryPassword();
}

void DigitSearchDeviceList::replaceDevices(std::vector<VSDK_DigitalChannelSearchDevice> devices) {
    beginResetModel();
    m_devices = std::make_unique<std::vector<VSDK_DigitalChannelSearchDevice>>(std::move(devices));
    endResetModel();
}

void DigitSearchDeviceList::searchDeviceDeviceList() {
    ui.showUncanceledWait(QString(), QString());
    // Read before the job starts, because the callback belongs to the GUI thread; the job gets
    // only the number, 0 when no callback was given.
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    m_jobs.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [id, this] {
        VSDK_DigitalChannelSearch found;
        VSDK_Result result;
        VSDK_digitChannelConfig_SearchDevice(id, &found, &result);
        // An error adds a message but does not end the job: the wait is closed and the list
        // replaced on this path too.
        if (result.code != 0) {
            qDebug() << "VSDK_digitChannelConfig_SearchDevice() error:" << result.code << result.subcode;
            ui.showMessageId("devices.settings.config.read_config_error");
        }
        ui.closeWait();
        // The model may be reset only on the GUI thread, so the devices are moved into a queued
        // call.
        QMetaObject::invokeMethod(
            this,
            [this, devices = std::move(found.devices)]() mutable { replaceDevices(std::move(devices)); },
            Qt::QueuedConnection);
    }));
}

// --- free address -----------------------------------------------------------------

void DigitSearchDeviceList::setRandomSource(std::function<quint32()> source) {
    // A job may be copying the source at this moment, hence the lock. An empty function brings the
    // seeded generator back.
    QMutexLocker l(&seamLock);
    randomSource = std::move(source);
}

QString DigitSearchDeviceList::ipToString(unsigned ip, bool lowByteFirst) {
    const QString text = Utils::ipToStringOrdered(ip, lowByteFirst);
    qDebug() << "ip_str = " << text;
    return text;
}

bool DigitSearchDeviceList::ping(QString ip) {
    qDebug() << "ping" << ip;
    return FindFreeIpWorker::probe(ip) != FindFreeIpWorker::Probe::Dead;
}

void DigitSearchDeviceList::pingIp(QString &ip, QNetworkAddressEntry &entry, QString &gateway) {
    std::function<quint32()> random;
    {
        // Only the copy is made under the lock; the slow probes below run without holding it.
        QMutexLocker l(&seamLock);
        random = randomSource;
    }
    // The seed is the millisecond part of the time, 0 to 999. The lambda refers to this local
    // generator, so random must not outlive the call.
    QRandomGenerator generator(static_cast<quint32>(QTime::currentTime().msec()));
    if (!random)
        random = [&generator]() { return generator.generate(); };

    const quint32 mask = entry.netmask().toIPv4Address();
    const quint32 network = Utils::ipToNumber(gateway) & mask;
    if (!FindFreeIpWorker::hasCandidates(mask))
        return;
    // Five draws at most, which bounds the time spent in a crowded network. Earlier draws are not
    // remembered, so an address can come up twice.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString text = FindFreeIpWorker::candidate(network, mask, random());
        ipToString(Utils::ipToNumber(text), false);
        if (!ping(text)) {
            qDebug() << "it's dead";
            ip = text;
            return;
        }
        qDebug() << "it's alive";
    }
}

void DigitSearchDeviceList::storeFreeAddress(const QString &ip, const QString &mask, const QString &gateway) {
    // The settings may have been deleted while the search was running.
    if (!m_temp)
        return;
    m_temp->ipAdress = ip;
    m_temp->submask = mask;
    m_temp->gatwey = gateway;
    // Sent after all three fields are set, so a handler reads a matching address, mask and
    // gateway.
    emit updateDialogChangeIP();
}

void DigitSearchDeviceList::findFreeIP() {
    // findFreeIPNow() closes this wait on both of its ways out.
    ui.showUncanceledWait(QString(), QString());
    m_jobs.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { findFreeIPNow(); }));
}

// Goes through the interfaces that are up and not loopback, and stops at the first one that yields
// a free address. With no hit the temporary settings stay as they were and only the wait is
// closed.
void DigitSearchDeviceList::findFreeIPNow() {
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        // Taken by value because pingIp() wants a non-const reference.
        for (QNetworkAddressEntry entry : iface.addressEntries()) {
            const QHostAddress host = entry.ip();
            if (host.isLoopback() || host.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString address = host.toString();
            qDebug() << address;
            QString gateway = getDefaultGateway(address);
            const QString prefix = address.left(address.lastIndexOf(QLatin1Char('.')) + 1);
            // Starts as the bare prefix, "192.168.1." for 192.168.1.20. pingIp() overwrites it
            // only on success, so an ip still equal to prefix means that nothing was found.
            QString ip = prefix;
            const quint32 mask = entry.netmask().toIPv4Address();
            const quint32 network = Utils::ipToNumber(gateway) & mask;
            // The gateway's network as the mask gives it, not three text parts (so /16
            // works): no default route, or one whose gateway lies outside this entry's
            // network, leaves nothing to search in.
            const bool routed = !gateway.isEmpty() && (host.toIPv4Address() & mask) == network;
            if (routed)
                pingIp(ip, entry, gateway);
            // A proposal only when a candidate stayed silent.
            const bool found = routed && ip != prefix && Utils::validateIPv4(ip) &&
                               (Utils::ipToNumber(ip) & mask) == network;
            if (found) {
                const QString maskText = ipToString(mask, false);
                // The texts are captured by value since this thread's locals are gone when the
                // call runs. It is queued before the wait is closed.
                QMetaObject::invokeMethod(
                    this, [this, ip, maskText, gateway] { storeFreeAddress(ip, maskText, gateway); },
                    Qt::QueuedConnection);
                ui.closeWait();
                return;
            }
            break; // only the first IPv4 entry of an interface is tried
        }
    }
    ui.closeWait();
}
