/*
 * Builds a table of the cameras around a recorder and exports it as CSV. refreshModel empties the
 * table and starts gather on a pool thread; the finished items return through a queued call, which
 * stores them in m_arrived and lets onRefreshDone swap them in. The job never touches m_items, so
 * the rows need no lock. Row numbers serve as device ids for the getters and hold only until the
 * next refresh.
 */
#include "DigitalChannelSettings/DigitalChannelConnectList.h"

#include "DigitalChannelSettings/DigitlChannelList.h"
#include "Utils/Csv.h"
#include "Utils/DeviceSettings.h"
#include "Utils/Utils.h"
#include "platform/private_file.h"
#include "vsdk/api/VSDK.h"

#include <QDate>
#include <QDebug>
#include <QtConcurrent>
#include <QtQml>

#include <algorithm>
#include <map>

namespace {

quint32 addressValue(const uint8_t a[4]) {
    return (quint32(a[0]) << 24) | (quint32(a[1]) << 16) | (quint32(a[2]) << 8) | quint32(a[3]);
}

// Channels count from 0 inside and from 1 for the user, so 0 gives "1"; a negative channel means
// not attached and gives an empty text.
QString channelText(int channel) {
    return channel < 0 ? QString() : QString::number(channel + 1);
}

} // namespace

DigitalChannelConnectList::DigitalChannelConnectList(std::function<VSDK_LoginId()> loginId, UiChannel &ui,
                                                     QObject *parent)
    : QAbstractTableModel(parent), ui(ui), m_loginId(std::move(loginId)) {}

DigitalChannelConnectList::~DigitalChannelConnectList() {
    // Running jobs use this object and ui, so both must outlive them. A queued result still
    // undelivered is dropped when the QObject goes.
    m_jobs.waitForFinished();
}

void DigitalChannelConnectList::registerTypes() {
    qRegisterMetaType<DigitalChannelConnectItem *>();
    qmlRegisterUncreatableMetaObject(DigitalChannelConnectItem::staticMetaObject, "FoundDeviceType", 1, 0,
                                     "FoundDeviceType", QString());
}

int DigitalChannelConnectList::rowCount(const QModelIndex &) const {
    return static_cast<int>(m_items.size());
}

int DigitalChannelConnectList::columnCount(const QModelIndex &) const {
    return 10;
}

QHash<int, QByteArray> DigitalChannelConnectList::roleNames() const {
    return {{Index1Role, "index1"},         {ProtocolRole, "protocol"},
            {MacAdressRole, "macAdress"},   {IpAdressRole, "ipAdress"},
            {DevicePortRole, "devicePort"}, {HasCredentialsRole, "hasCredentials"},
            {ChannelRole, "channel"},       {FirmwareRole, "firmware"},
            {DeviceTypeRole, "deviceType"}, {ActualFirmwareRole, "actualFirmware"}};
}

const DigitalChannelConnectItem *DigitalChannelConnectList::item(int deviceId) const {
    // The pointer returned below refers into m_items and is valid only until the next reset;
    // callers should not keep it.
    if (deviceId < 0 || deviceId >= rowCount())
        return nullptr;
    return &m_items[static_cast<size_t>(deviceId)];
}

QVariant DigitalChannelConnectList::data(const QModelIndex &index, int role) const {
    const DigitalChannelConnectItem *it = item(index.row());
    if (!it)
        return QString();
    switch (role) {
    case Index1Role:
        return index.row() + 1;
    case ProtocolRole:
        return it->protocol != 0 ? QStringLiteral("Onvif") : QStringLiteral("Native");
    case MacAdressRole:
        return it->macAdress;
    case IpAdressRole:
        return it->ipAdress;
    case DevicePortRole:
        return it->port;
    case HasCredentialsRole:
        return it->hasCredentials;
    case ChannelRole:
        return it->channel < 0 ? QVariant(QString()) : QVariant(it->channel + 1);
    case FirmwareRole:
        return it->firmware;
    case DeviceTypeRole:
        return it->deviceType;
    case ActualFirmwareRole:
        return it->actualFirmware;
    default:
        return QVariant();
    }
}

// This getter and those after it take their bounds check from item(): an unknown id gives an empty
// text, 0 or false.
QString DigitalChannelConnectList::getIpAdress(int id) const {
    return item(id) ? item(id)->ipAdress : QString();
}
QString DigitalChannelConnectList::getMacAdress(int id) const {
    return item(id) ? item(id)->macAdress : QString();
}
int DigitalChannelConnectList::getPort(int id) const {
    return item(id) ? item(id)->port : 0;
}
int DigitalChannelConnectList::getDeviceProtocol(int id) const {
    return item(id) ? item(id)->protocol : 0;
}
int DigitalChannelConnectList::getUDID(int id) const {
    return item(id) ? item(id)->udid : 0;
}
QString DigitalChannelConnectList::getLogin(int id) const {
    return item(id) ? item(id)->login : QString();
}
QString DigitalChannelConnectList::getPassword(int id) const {
    return item(id) ? item(id)->password : QString();
}
bool DigitalChannelConnectList::hasCredentials(int id) const {
    return item(id) && item(id)->hasCredentials;
}
bool DigitalChannelConnectList::isFirmwareActual(int id) const {
    return item(id) && item(id)->actualFirmware;
}

QString DigitalChannelConnectList::firmwareCode(const VSDK_GeneralDeviceInfo &info) {
    if (info.cloudProtocol < 2)
        return QString();
    // The number is filled in first, then the four texts in a single arg call, so that a "%3"
    // occurring inside one of them is not taken for a placeholder. The date loses its hyphens:
    // yyyy-MM-dd becomes yyyyMMdd.
    return QStringLiteral("U.%1.B.%2.C.%3.S.%4.D.%5")
        .arg(info.udid)
        .arg(QString::fromStdString(info.firmwareBoard), QString::fromStdString(info.cloudModuleName),
             QString::fromStdString(info.firmwareStamp),
             QString::fromStdString(info.firmwareDate).remove(QLatin1Char('-')));
}

bool DigitalChannelConnectList::firmwareIsActual(const std::string &deviceDate,
                                                 const std::string &latestDate) {
    const QString format = QStringLiteral("yyyy-MM-dd");
    const QDate device = QDate::fromString(QString::fromStdString(deviceDate), format);
    const QDate latest = QDate::fromString(QString::fromStdString(latestDate), format);
    // Without a readable newest date there is nothing to compare with, and the camera counts as up
    // to date. If only the camera's own date is unreadable, it counts as outdated; equal dates
    // count as up to date.
    if (!latest.isValid())
        return true;
    return device.isValid() && device >= latest;
}

std::vector<DigitalChannelConnectItem> DigitalChannelConnectList::gather(VSDK_LoginId loginId,
                                                                         UiChannel &ui) {
    VSDK_Result result;
    VSDK_DigitalChannelSearch found;
    VSDK_digitChannelConfig_SearchDevice(loginId, &found, &result);
    if (result.code != 0)
        qDebug() << "VSDK_digitChannelConfig_SearchDevice() error:" << result.code << result.subcode;
    VSDK_DigitalChannelDecorderConfig config;
    VSDK_getDigitalChannelSettings(loginId, &config, &result);
    if (result.code != 0)
        qDebug() << "VSDK_getDigitalChannelSettings() error:" << result.code << result.subcode;

    // Keyed by MAC address, so a camera that is both found by the search and configured on a
    // channel is probed once.
    std::map<std::string, quint32> macToIp;
    for (const auto &d : found.devices)
        macToIp[d.macAddress] = addressValue(d.ipAddress);
    for (const auto &e : config.channels)
        if (!e.macAddress.empty() && e.status == 0)
            macToIp[e.macAddress] = addressValue(e.ipAddress);

    // Keyed by the dotted address, because the channel entries are matched by address further
    // down. If two MAC addresses share one address, the later in map order replaces the earlier.
    std::map<QString, DigitalChannelConnectItem> byIp;
    for (const auto &[mac, ip] : macToIp) {
        VSDK_GeneralDeviceInfo info;
        VSDK_probeDevice(mac, &info);
        if (info.deviceType != 2)
            continue;
        VSDK_FirmwareVersionInfo latest;
        if (!VSDK_getLastFirmwareVersion(&info, &latest, &result))
            qDebug() << "VSDK_getLastFirmwareVersion() error:" << result.code << result.subcode;
        DigitalChannelConnectItem it;
        it.ipAdress = Utils::ipToStringOrdered(ip, false);
        it.macAdress = QString::fromStdString(mac);
        it.port = VSDK_getDefaultPortByUDID(info.udid);
        it.udid = info.udid;
        it.firmware = firmwareCode(info);
        it.ipValue = ip;
        it.deviceType = DigitalChannelConnectItem::CameraInLan;
        it.actualFirmware = firmwareIsActual(info.firmwareDate, latest.date);
        byIp[it.ipAdress] = it;
    }
    for (const auto &e : config.channels) {
        // The lookup works only while dotted() and Utils::ipToStringOrdered(ip, false) write an
        // address the same way. Entries whose address has no accepted probe are passed over, so a
        // channel alone does not create a row.
        const auto at = byIp.find(DigitlChannelList::dotted(e.ipAddress));
        if (at == byIp.end())
            continue;
        DigitalChannelConnectItem &it = at->second;
        it.login = QString::fromStdString(e.userName);
        it.password = QString::fromStdString(e.password);
        // Set for each matched entry, even if its user name and password are empty. If several
        // entries have the same address, the last one supplies the login and the channel.
        it.hasCredentials = true;
        it.channel = e.channel;
        it.deviceType = DigitalChannelConnectItem::CameraOnDvr;
    }

    std::vector<DigitalChannelConnectItem> items;
    items.reserve(byIp.size());
    for (auto &entry : byIp)
        items.push_back(std::move(entry.second));
    std::sort(items.begin(), items.end(),
              [](const DigitalChannelConnectItem &a, const DigitalChannelConnectItem &b) {
                  // Attached cameras come first, by channel, then the others by address. Channels
                  // 2, -1 and 0 end up as 0, 2, -1; comparing the channel alone would put the
                  // unattached -1 at the top.
                  const bool attachedA = a.channel >= 0, attachedB = b.channel >= 0;
                  if (attachedA != attachedB)
                      return attachedA;
                  if (a.channel != b.channel)
                      return a.channel < b.channel;
                  return a.ipValue < b.ipValue;
              });
    if (result.code != 0)
        ui.showMessageId("devices.settings.config.read_config_error");
    return items;
}

void DigitalChannelConnectList::refreshModel() {
    // The old rows go at once, so the table is empty while the job runs.
    beginResetModel();
    m_items.clear();
    endResetModel();
    ui.showUncanceledWait(QString(), QString());
    // The id is fetched here and captured by value, so the callback is not called from the pool
    // thread; without a callback the id is 0.
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    m_jobs.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [id, this] {
        std::vector<DigitalChannelConnectItem> items = gather(id, ui);
        ui.closeWait();
        // Using this as the context runs the lambda in the list's own thread, where resetting a
        // model is allowed. The lambda is mutable so that the items can be moved rather than
        // copied. When refreshes overlap, the result delivered last stays.
        QMetaObject::invokeMethod(
            this,
            [this, items = std::move(items)]() mutable {
                m_arrived = std::move(items);
                onRefreshDone();
            },
            Qt::QueuedConnection);
    }));
}

void DigitalChannelConnectList::onRefreshDone() {
    beginResetModel();
    // The move lies between beginResetModel and endResetModel, so views do not see the rows change
    // outside a reset.
    m_items = std::move(m_arrived);
    m_arrived.clear();
    endResetModel();
}

// Writes one line per row in the current order, without a heading line: address, MAC address,
// login, password, channel counted from 1, firmware code. An empty login is replaced by the
// factory user name, while an empty password stays empty. With no rows the file is written with
// empty content.
bool DigitalChannelConnectList::exportCSV(QString filename) {
    QStringList lines;
    for (const DigitalChannelConnectItem &it : m_items)
        lines << Csv::line({it.ipAdress, it.macAdress,
                            it.login.isEmpty() ? Utils::factoryUserName() : it.login, it.password,
                            channelText(it.channel), it.firmware});
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    // The passwords are in it: private from its creation, and whole or not there.
    std::string error;
    if (!platform::writePrivateFile(filename.toStdString(), text.toStdString(), &error)) {
        qDebug().noquote() << "exportCSV:" << QString::fromStdString(error);
        return false;
    }
    return true;
}
