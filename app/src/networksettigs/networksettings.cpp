/*
 * Holds a device's wired address record, turns page text into bytes and back, and sends the record
 * to the device. The same class plays two parts: the holder is edited through the setters, while a
 * writer gets its own copy and login id and runs work() once. Setters pass through store(), which
 * keeps a bit per refused field; work() does not look at those bits, so addressesValid() has to be
 * asked before a writer is made.
 */
#include "networksettigs/networksettings.h"

#include "Utils/Dialog.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QStringList>

namespace NetworkText {

QString dotted(const uint8_t (&b)[4]) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(unsigned(b[0]))
        .arg(unsigned(b[1]))
        .arg(unsigned(b[2]))
        .arg(unsigned(b[3]));
}

bool parseDotted(const QString &text, uint8_t (&bytes)[4]) {
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 4)
        return false;
    uint8_t out[4];
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        // At most three digits keeps the value at 999 or less, so toUInt() cannot overflow and the
        // 255 check below catches the rest.
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        const unsigned v = p.toUInt();
        if (v > 255)
            return false;
        out[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 4; ++i)
        bytes[i] = out[i];
    return true;
}

} // namespace NetworkText

NetworkSettings::NetworkSettings(UiChannel &ui, QObject *parent) : FencedThread(parent), ui(ui) {}

NetworkSettings::NetworkSettings(bool dhcp, const VSDK_DeviceIpInfo &info, VSDK_LoginId loginId,
                                 UiChannel &ui)
    : FencedThread(nullptr), ui(ui), m_loginId(loginId), m_dhcp(dhcp), m_info(info) {}

NetworkSettings::~NetworkSettings() = default;

// The bit number is the field number: a gateway of "10.0.0" has three parts, so bit 2 is set,
// m_invalid becomes 4 and the old gateway stays until a good text clears the bit.
void NetworkSettings::store(int field, uint8_t (&bytes)[4], const QString &text) {
    // A refused text is never stored as some other address: the save is refused instead.
    if (NetworkText::parseDotted(text, bytes))
        m_invalid &= ~(1u << field);
    else
        m_invalid |= 1u << field;
}

void NetworkSettings::setIpAdress(const QString &text) {
    store(0, m_info.address, text);
    emit ipAdressChanged(text);
}
void NetworkSettings::setSubnetMask(const QString &text) {
    store(1, m_info.mask, text);
    emit subnetMaskChanged(text);
}
void NetworkSettings::setDefaultGateway(const QString &text) {
    store(2, m_info.gateway, text);
    emit defaultGatewayChanged(text);
}
void NetworkSettings::setDNS1(const QString &text) {
    store(3, m_info.dns1, text);
    emit DNS1Changed(text);
}
void NetworkSettings::setDNS2(const QString &text) {
    store(4, m_info.dns2, text);
    emit DNS2Changed(text);
}

void NetworkSettings::work() {
    ui.showUncanceledWait(qtTrId(""), QString());
    VSDK_Result result;
    if (!VSDK_setDhcpState(m_loginId, m_dhcp, &result)) {
        ui.closeWait();
        ui.showMessageId("devices.settings.config.write_config_error");
        qDebug() << "VSDK_setDhcpState() error:" << result.code << result.subcode;
        return;
    }
    // The devices expect the addresses after the DHCP state, DHCP on or off.
    result = VSDK_Result();
    if (!VSDK_setDeviceIpInfo(m_loginId, &m_info, &result)) {
        ui.closeWait();
        ui.showMessageId("devices.settings.config.write_config_error");
        qDebug() << "VSDK_setDeviceIpInfo() error:" << result.code << result.subcode;
        return;
    }
    // Reached only when both calls succeeded; the wait is still showing here, unlike on the error
    // paths, which close it.
    emit resultReady();
}

// Needed because values changed through ipInfo() or dhcpFlag() emit nothing themselves. The
// refusal bits are left alone; clearInvalid() resets them.
void NetworkSettings::announce() {
    emit DHCPchanged(m_dhcp);
    emit ipAdressChanged(ipAdress());
    emit subnetMaskChanged(subnetMask());
    emit defaultGatewayChanged(defaultGateway());
    emit DNS1Changed(DNS1());
    emit DNS2Changed(DNS2());
}
