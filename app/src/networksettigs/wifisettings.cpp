/*
 * Reads, writes and scans a device's Wi-Fi settings in pool tasks and shows the networks found as
 * a list model. Each task takes the login id and a copy of the record on the calling thread, makes
 * its blocking call, and a read or scan posts the result back to the object's own thread. Both
 * then emit refreshWIFI, on which ScanWifi resets itself. ScanWifi keeps no networks of its own:
 * it caches the row count and reads the entries from the shared record.
 */
#include "networksettigs/wifisettings.h"

#include "Utils/Dialog.h"
#include "networksettigs/networksettings.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxNetworks = 32;

// A NUL-terminated text inside its field, never past it.
template <size_t N> QString fieldText(const char (&field)[N]) {
    // The search stops at the field's end, so a field filled to its last byte without a terminator
    // gives all N characters.
    const void *end = std::memchr(field, 0, N);
    const int length = end ? int(static_cast<const char *>(end) - field) : int(N);
    return QString::fromLatin1(field, length);
}

// The whole field is zeroed first and at most N - 1 bytes are copied, so the last byte is always a
// terminator and nothing of a longer old text remains. In a field of 32 bytes, a text of 40 bytes
// keeps its first 31.
template <size_t N> void setFieldText(char (&field)[N], const QString &text) {
    std::memset(field, 0, N);
    const QByteArray bytes = text.toLocal8Bit();
    std::memcpy(field, bytes.constData(), std::min<size_t>(size_t(bytes.size()), N - 1));
}

} // namespace

WifiSettings::WifiSettings(std::function<VSDK_LoginId()> loginId, UiChannel &ui, QObject *parent)
    : QObject(parent), ui(ui), m_loginId(std::move(loginId)) {}

// The tasks use this object and its ui, so they must end before the members go. Results still
// queued by then are dropped with the QObject.
WifiSettings::~WifiSettings() {
    m_jobs.waitForFinished();
}

QString WifiSettings::wifiIPadress() const {
    return NetworkText::dotted(m_record.address);
}
QString WifiSettings::subnetMask() const {
    return NetworkText::dotted(m_record.mask);
}
QString WifiSettings::defaultGateway() const {
    return NetworkText::dotted(m_record.gateway);
}
QString WifiSettings::networkTitle() const {
    return fieldText(m_record.networkName);
}
QString WifiSettings::password() const {
    return fieldText(m_record.password);
}

// A refused text leaves the old bytes and sets the field's bit: a bad mask makes m_invalid 2. Any
// set bit blocks setWifiSettings() until that field gets a good text or a read replaces the
// record.
void WifiSettings::storeAddress(int field, uint8_t (&bytes)[4], const QString &text) {
    if (NetworkText::parseDotted(text, bytes))
        m_invalid &= ~(1u << field);
    else
        m_invalid |= 1u << field;
}

void WifiSettings::setWifiIPadress(const QString &text) {
    storeAddress(0, m_record.address, text);
}
void WifiSettings::setSubnetMask(const QString &text) {
    storeAddress(1, m_record.mask, text);
}
void WifiSettings::setDefaultGateway(const QString &text) {
    storeAddress(2, m_record.gateway, text);
}
void WifiSettings::setNetworkTitle(const QString &text) {
    setFieldText(m_record.networkName, text);
}
void WifiSettings::setPassword(const QString &text) {
    setFieldText(m_record.password, text);
}

// The count in the record comes from the device call and is used to index the array, so it is
// bounded here: 40 gives 32. Use this rather than the raw field.
int WifiSettings::networkCount() const {
    return std::clamp<int>(m_record.networkCount, 0, kMaxNetworks);
}

void WifiSettings::getWifiSettings() {
    ui.showUncanceledWait(qtTrId(""), QString());
    // An empty function counts as login id 0.
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    VSDK_WifiSettings copy = m_record;
    m_jobs.addFuture(QtConcurrent::run([this, id, copy]() mutable {
        VSDK_Result result;
        VSDK_getWIFIsettings(id, &copy, &result);
        QMetaObject::invokeMethod(
            this,
            [this, copy, result] {
                // What the call left there is shown, failed or not.
                m_record = copy;
                // The refused texts went with the old record, so their bits go too.
                m_invalid = 0;
                // Set on each read, so a later good read allows writing again.
                m_readFailed = result.code != 0;
                if (result.code != 0) {
                    ui.showMessageId("devices.settings.config.read_config_error");
                    qDebug() << "VSDK_getWIFIsettings() error:" << result.code << result.subcode;
                }
                ui.closeWait();
                // The signals come after the record and both flags are updated, because bindings
                // call the getters again as soon as they fire. refreshWIFI is last and brings the
                // network list in line with the new record.
                emit isWIFIenableChanged();
                emit isDHCPenableChanged();
                emit wifiIPadressChanged();
                emit subnetMaskChanged();
                emit defaultGatewayChanged();
                emit networkTitleChanged();
                emit passwordChanged();
                emit refreshWIFI();
            },
            Qt::QueuedConnection);
    }));
}

void WifiSettings::setWifiSettings() {
    if (m_invalid != 0) {
        // Not four numbers 0..255: nothing is sent.
        ui.showMessageId("devices.settings.config.write_config_error");
        return;
    }
    if (m_readFailed) {
        // The write sends the whole record: after a failed read its channel and
        // security fields are whatever the failure left, not the device's.
        ui.showMessageId("devices.settings.config.write_config_error");
        qDebug() << "VSDK_setWIFIsettings() not sent: the settings were not read";
        return;
    }
    ui.showUncanceledWait(qtTrId(""), QString());
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    VSDK_WifiSettings copy = m_record;
    // The copy is what gets sent, so edits made while the write runs do not reach it. It is not
    // handed back: m_record stays as the user left it.
    m_jobs.addFuture(QtConcurrent::run([this, id, copy]() mutable {
        VSDK_Result result;
        VSDK_setWIFIsettings(id, &copy, &result);
        if (result.code != 0) {
            ui.showMessageId("devices.settings.config.write_config_error");
            qDebug() << "VSDK_setWIFIsettings() error:" << result.code << result.subcode;
        }
        ui.closeWait();
        if (result.code == 0)
            ui.showMessageId("devices.settings.config.write_config_success");
    }));
}

void WifiSettings::wifiScan() {
    const VSDK_LoginId id = m_loginId ? m_loginId() : 0;
    VSDK_WifiSettings copy = m_record;
    m_jobs.addFuture(QtConcurrent::run([this, id, copy]() mutable {
        VSDK_Result result;
        VSDK_wifiScan(id, &copy, &result);
        QMetaObject::invokeMethod(
            this,
            [this, copy] {
                // Only the list is the scan's: the fields the user may be typing stay.
                m_record.networkCount = copy.networkCount;
                // The entries are copied together with their count, before refreshWIFI makes the
                // list read them.
                std::copy(std::begin(copy.networks), std::end(copy.networks), std::begin(m_record.networks));
                emit refreshWIFI();
            },
            Qt::QueuedConnection);
    }));
}

// --- the list of networks found ------------------------------------------------------

ScanWifi::ScanWifi(WifiSettings &settings, QObject *parent)
    : QAbstractListModel(parent), m_settings(settings) {
    connect(&settings, &WifiSettings::refreshWIFI, this, &ScanWifi::refreshWIFIList);
}

int ScanWifi::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ScanWifi::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant ScanWifi::data(const QModelIndex &index, int role) const {
    // Both limits are needed. A read replaces the record before the list is reset: with 10 rows
    // cached and 4 networks in the new record, row 7 is still within m_rows but must give an empty
    // value.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows ||
        index.row() >= m_settings.networkCount())
        return {};
    const VSDK_WifiNetwork &n = m_settings.record().networks[index.row()];
    if (role == SsidRole)
        return fieldText(n.name);
    if (role == RssiRole)
        return int(n.signalLevel);
    return {};
}

QHash<int, QByteArray> ScanWifi::roleNames() const {
    // These strings are the names QML delegates bind to, so their spelling has to match on both
    // sides.
    return {{SsidRole, "SSID"}, {RssiRole, "RSSI_SINGNAL"}};
}

// The cached count changes only between the begin and end calls, so views never see rows appear or
// vanish unannounced.
void ScanWifi::refreshWIFIList() {
    beginResetModel();
    m_rows = m_settings.networkCount();
    endResetModel();
}

// The highlight is no model role and has no change signal, so the reset is what makes the
// delegates ask isIndexHighlighted() again. A value of -1 matches no row.
void ScanWifi::setHighlightedIndex(int value) {
    beginResetModel();
    m_highlighted = value;
    endResetModel();
}

// The shared record's count is zeroed as well; otherwise the next refreshWIFIList() would bring
// the old networks back.
void ScanWifi::clearModel() {
    beginResetModel();
    m_settings.record().networkCount = 0;
    m_rows = 0;
    endResetModel();
}
