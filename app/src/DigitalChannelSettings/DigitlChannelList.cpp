/*
 * Keeps an editable copy of a recorder's IP-channel table, shows it as list rows and exchanges it
 * with the device. setCurrentConfiguration selects a row, and the digit... getters and setters,
 * addNewDevice and deleteDevice then work on that entry in m_config alone. Nothing reaches the
 * recorder until setDigitalChannelSettings sends the whole table and reads it back. Device calls
 * run on pool threads, and their results return by a queued call to replaceConfig.
 */
#include "DigitalChannelSettings/DigitlChannelList.h"

#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QStringList>
#include <QtConcurrent>

namespace {
constexpr int kChannelTablePage = 16;
}

DigitlChannelList::DigitlChannelList(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent)
    : QAbstractListModel(parent), ui(ui), m_loginId(std::move(loginId)) {}

DigitlChannelList::~DigitlChannelList() {
    // The jobs use this object and ui, so the destructor must not go on while one is running.
    m_jobs.waitForFinished();
}

int DigitlChannelList::rowCount(const QModelIndex &) const {
    return static_cast<int>(m_config.channels.size());
}

int DigitlChannelList::columnCount(const QModelIndex &) const {
    return 4;
}

QHash<int, QByteArray> DigitlChannelList::roleNames() const {
    return {{ChannelNumberRole, "channelNumber"},
            {StatusRole, "status"},
            {ProtocolRole, "protocol"},
            {IpAdressRole, "ipAdress"},
            {PortRole, "port"}};
}

QVariant DigitlChannelList::data(const QModelIndex &index, int role) const {
    const int row = index.row();
    if (row < 0 || row >= rowCount())
        return QVariant();
    const VSDK_DigitalChannelEntry &e = m_config.channels[static_cast<size_t>(row)];
    // The number comes from the row position, not from the entry: with a channelOffset of 4 the
    // first row shows "5". It is answered before the enable test, so a disabled channel still
    // shows its number.
    if (role == ChannelNumberRole)
        return QString::number(int(m_config.channelOffset) + row + 1);
    // Relies on the roles from StatusRole to PortRole being declared in one run; it also lets the
    // default branch further down stand for PortRole.
    if (role < StatusRole || role > PortRole)
        return QVariant();
    // A disabled channel shows blank cells, whatever values its entry still holds.
    if (!e.enable)
        return QString();
    switch (role) {
    case StatusRole:
        switch (e.status) {
        case 0:
            return qtTrId("devices.settings.video_settings.digital_channels.status.ok");
        case 1:
            return qtTrId("devices.settings.video_settings.digital_channels.status.none");
        case 2:
            return qtTrId("devices.settings.video_settings.digital_channels.status.error");
        default:
            return QVariant();
        }
    case ProtocolRole:
        return e.protocol != 0 ? qtTrId("Onvif") : qtTrId("Native");
    case IpAdressRole:
        return dotted(e.ipAddress);
    default:
        return e.port;
    }
}

void DigitlChannelList::setCurrentConfiguration(int value) {
    // The value is stored unchecked, because current() tests it at each use. Both signals go out
    // even for an unchanged value, which makes bound properties read the entry again.
    m_currentConfiguration = value;
    emit currentConfigurationChanged();
    emit isDigitCameraChanged();
}

// Null when no existing row is selected; the setters then do nothing and the getters return an
// empty text or 0. The pointer refers into m_config.channels, so it must not be kept across a
// reload of the table.
VSDK_DigitalChannelEntry *DigitlChannelList::current() {
    if (m_currentConfiguration < 0 || m_currentConfiguration >= rowCount())
        return nullptr;
    return &m_config.channels[static_cast<size_t>(m_currentConfiguration)];
}

const VSDK_DigitalChannelEntry *DigitlChannelList::current() const {
    return const_cast<DigitlChannelList *>(this)->current();
}

bool DigitlChannelList::isDigitCamera() const {
    const VSDK_DigitalChannelEntry *e = current();
    return e && e->enable;
}

// --- the current entry ------------------------------------------------------------

QString DigitlChannelList::digitConfigName() const {
    const auto *e = current();
    return e ? QString::fromStdString(e->configName) : QString();
}
void DigitlChannelList::setDigitConfigName(QString configName) {
    if (auto *e = current())
        e->configName = configName.toStdString();
}
int DigitlChannelList::digitConfigProtocol() const {
    const auto *e = current();
    return e ? e->protocol : 0;
}
void DigitlChannelList::setDigitConfigProtocol(int protocol) {
    if (auto *e = current())
        e->protocol = protocol;
}
int DigitlChannelList::digitStreamType() const {
    const auto *e = current();
    return e ? e->streamType : 0;
}
void DigitlChannelList::setDigitStreamType(int stream) {
    if (auto *e = current())
        e->streamType = stream;
}
QString DigitlChannelList::digitIpAdress() const {
    const auto *e = current();
    if (!e || e->ipAddress[0] == 0)
        return QString();
    return dotted(e->ipAddress);
}
bool DigitlChannelList::setDigitIpAdress(QString ipAdress) {
    auto *e = current();
    uint8_t octets[4];
    // The text is parsed into a local array first, so a malformed address leaves the entry as it
    // was. An empty text is accepted and sets 0.0.0.0.
    if (!e || !parseAddress(ipAdress, octets))
        return false;
    std::copy(octets, octets + 4, e->ipAddress);
    return true;
}
int DigitlChannelList::digitPort() const {
    const auto *e = current();
    return e ? e->port : 0;
}
void DigitlChannelList::setDigitPort(int port) {
    if (auto *e = current())
        e->port = port;
}
QString DigitlChannelList::digitUserName() const {
    const auto *e = current();
    return e ? QString::fromStdString(e->userName) : QString();
}
void DigitlChannelList::setDigitUserName(QString userName) {
    if (auto *e = current())
        e->userName = userName.toStdString();
}
QString DigitlChannelList::digitPassword() const {
    const auto *e = current();
    return e ? QString::fromStdString(e->password) : QString();
}
void DigitlChannelList::setDigitPassword(QString password) {
    if (auto *e = current())
        e->password = password.toStdString();
}
void DigitlChannelList::setDigitChannelEnable() {
    if (auto *e = current())
        e->enable = 1;
}

bool DigitlChannelList::addNewDevice(QString login, QString password, QString adress, int protocol, int port,
                                     QString confName, int stream) {
    auto *e = current();
    uint8_t octets[4];
    // Both checks come before the first assignment, so a refused call leaves the entry unchanged.
    if (!e || !parseAddress(adress, octets))
        return false;
    e->enable = 1;
    e->userName = login.toStdString();
    e->password = password.toStdString();
    std::copy(octets, octets + 4, e->ipAddress);
    e->protocol = protocol;
    e->port = port;
    e->configName = confName.toStdString();
    e->streamType = stream;
    // The stored MAC address belonged to whatever camera held the channel before.
    // DigitalChannelConnectList::gather takes no address from an entry without one.
    e->macAddress.clear();
    return true;
}

void DigitlChannelList::deleteDevice() {
    auto *e = current();
    if (!e)
        return;
    // The entry is emptied, not erased: channel numbers follow from row positions, and erasing it
    // would shift the channels after it.
    e->enable = 0;
    e->userName.clear();
    e->password.clear();
    e->configName.clear();
    std::fill(e->ipAddress, e->ipAddress + 4, uint8_t(0));
    e->protocol = 0;
    e->port = 0;
    e->streamType = 0;
    refreshModel();
    emit currentConfigurationChanged();
    emit isDigitCameraChanged();
}

void DigitlChannelList::refreshModel() {
    // An empty reset makes attached views read all rows again; the setters change entries without
    // any model signal.
    beginResetModel();
    endResetModel();
}

bool DigitlChannelList::parseAddress(const QString &text, uint8_t out[4]) {
    // An empty text is valid and means no address, stored as four zeros.
    if (text.isEmpty()) {
        std::fill(out, out + 4, uint8_t(0));
        return true;
    }
    // Stored modulo 256, 192.168.1.300 would quietly become another camera's address.
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Empty parts are kept so that they count: "10.0..0.1" has five parts and is refused, whereas
    // without the empty one it would pass as 10.0.0.1.
    if (parts.size() != 4)
        return false;
    uint8_t octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 10);
        // toUInt alone would accept surrounding blanks and a leading plus sign, hence the two
        // extra tests. An empty part fails through ok.
        if (!ok || value > 255 || parts[i].trimmed() != parts[i] || parts[i].startsWith(QLatin1Char('+')))
            return false;
        octets[i] = static_cast<uint8_t>(value);
    }
    // Copied only once all four parts are valid, so out is untouched when the result is false.
    std::copy(octets, octets + 4, out);
    return true;
}

QString DigitlChannelList::dotted(const uint8_t a[4]) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

// --- jobs -------------------------------------------------------------------------

void DigitlChannelList::replaceConfig(VSDK_DigitalChannelDecorderConfig config) {
    // Must run in the list's own thread, which is why the jobs queue it. The whole table is
    // replaced, channelOffset included, so unsaved edits are lost.
    beginResetModel();
    m_config = std::move(config);
    endResetModel();
}

void DigitlChannelList::getDigitalChannelSettings() {
    ui.showUncanceledWait(QString(), QString());
    beginResetModel();
    m_config.channels.clear();
    endResetModel();
    // Fetched before the job starts and captured by value, so the job keeps the id that was
    // current at the call.
    const VSDK_LoginId id = loginId();
    m_jobs.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [id, this] {
        VSDK_DigitalChannelDecorderConfig read;
        VSDK_Result result;
        VSDK_getDigitalChannelSettings(id, &read, &result);
        if (result.code != 0) {
            qDebug() << "VSDK_getDigitalChannelSettings() error:" << result.code << result.subcode;
            ui.showMessageId("devices.settings.config.read_config_error");
        }
        // Reached after success and failure alike; otherwise a failed read would leave the wait
        // showing.
        ui.closeWait();
        QMetaObject::invokeMethod(
            // Queued on the list itself: dropped should the list be gone.
            this, [this, read]() mutable { replaceConfig(std::move(read)); }, Qt::QueuedConnection);
    }));
}

void DigitlChannelList::setDigitalChannelSettings() {
    ui.showUncanceledWait(QString(), QString());
    const VSDK_LoginId id = loginId();
    // The job sends its own copy of the table, so edits made meanwhile neither disturb the write
    // nor become part of it.
    m_jobs.addFuture(QtConcurrent::run(QThreadPool::globalInstance(), [id, this, copy = m_config]() mutable {
        VSDK_Result written;
        VSDK_setDigitalChannelSettings(id, &copy, &written);
        if (written.code != 0) {
            qDebug() << "VSDK_setDigitalChannelSettings() error:" << written.code << written.subcode;
            ui.showMessageId("devices.settings.config.write_config_error");
        }
        // The table is read back even after a failed write, so that the list shows what the
        // recorder holds rather than what was attempted.
        VSDK_DigitalChannelDecorderConfig read;
        VSDK_Result result;
        VSDK_getDigitalChannelSettings(id, &read, &result);
        const bool reread = result.code == 0;
        if (!reread) {
            qDebug() << "VSDK_getDigitalChannelSettings() error:" << result.code << result.subcode;
            ui.showMessageId("devices.settings.config.read_config_error");
        }
        ui.closeWait();
        QMetaObject::invokeMethod(
            this,
            [this, read, reread]() mutable {
                // The new table goes in before the page is requested, so the page finds it already
                // there. After a failed read back no page is requested.
                replaceConfig(std::move(read));
                if (reread)
                    showNewPage(kChannelTablePage, true);
            },
            Qt::QueuedConnection);
    }));
}
