#pragma once
// The wired network settings of a device: one holder object that the network page binds
// to, and short-lived writers (the same class, on their own thread) that send a copy of
// the holder's values to the device.
#include "Utils/FencedThread.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QString>

#include <cstdint>

namespace NetworkText {

// Four bytes as "a.b.c.d", first octet first.
QString dotted(const uint8_t (&bytes)[4]);
// Exactly four decimal parts of 0..255 ("192.168.001.010" is 192.168.1.10); anything
// else is refused and leaves the bytes alone.
bool parseDotted(const QString &text, uint8_t (&bytes)[4]);

} // namespace NetworkText

class NetworkSettings : public FencedThread {
    Q_OBJECT
    Q_PROPERTY(bool isDHCPenable READ isDHCPenable WRITE setDHCPenable NOTIFY DHCPchanged)
    Q_PROPERTY(QString ipAdress READ ipAdress WRITE setIpAdress NOTIFY ipAdressChanged)
    Q_PROPERTY(QString subnetMask READ subnetMask WRITE setSubnetMask NOTIFY subnetMaskChanged)
    Q_PROPERTY(
        QString defaultGateway READ defaultGateway WRITE setDefaultGateway NOTIFY defaultGatewayChanged)
    Q_PROPERTY(QString DNS1 READ DNS1 WRITE setDNS1 NOTIFY DNS1Changed)
    Q_PROPERTY(QString DNS2 READ DNS2 WRITE setDNS2 NOTIFY DNS2Changed)

public:
    // The holder; its values start at zero.
    explicit NetworkSettings(UiChannel &ui, QObject *parent = nullptr);
    explicit NetworkSettings(QObject *parent = nullptr) : NetworkSettings(UiChannel::program(), parent) {}
    // A writer with its own copy of the values.
    NetworkSettings(bool dhcp, const VSDK_DeviceIpInfo &info, VSDK_LoginId loginId, UiChannel &ui);
    ~NetworkSettings() override;

    bool isDHCPenable() const { return m_dhcp; }
    QString ipAdress() const { return NetworkText::dotted(m_info.address); }
    QString subnetMask() const { return NetworkText::dotted(m_info.mask); }
    QString defaultGateway() const { return NetworkText::dotted(m_info.gateway); }
    QString DNS1() const { return NetworkText::dotted(m_info.dns1); }
    QString DNS2() const { return NetworkText::dotted(m_info.dns2); }

    void setDHCPenable(bool value) { m_dhcp = value; }
    void setIpAdress(const QString &text);
    void setSubnetMask(const QString &text);
    void setDefaultGateway(const QString &text);
    void setDNS1(const QString &text);
    void setDNS2(const QString &text);

    // The record as the device reads and writes it.
    VSDK_DeviceIpInfo &ipInfo() { return m_info; }
    const VSDK_DeviceIpInfo &ipInfo() const { return m_info; }
    bool &dhcpFlag() { return m_dhcp; }
    // Whether every address text written since the last read was four numbers 0..255.
    bool addressesValid() const { return m_invalid == 0; }
    void clearInvalid() { m_invalid = 0; }
    // Tells the page's bindings that a read from the device replaced the values.
    void announce();

signals:
    void DHCPchanged(bool isDHCPenable);
    void ipAdressChanged(QString iPadress);
    void subnetMaskChanged(QString subnetMask);
    void defaultGatewayChanged(QString defaultGateway);
    void DNS1Changed(QString DNS1);
    void DNS2Changed(QString DNS2);
    void resultReady();

protected:
    void work() override;

private:
    UiChannel &ui; // the main window's waits and messages
    void store(int field, uint8_t (&bytes)[4], const QString &text);

    VSDK_LoginId m_loginId = 0;
    bool m_dhcp = false;
    VSDK_DeviceIpInfo m_info;
    // One bit per address field whose last written text was refused.
    unsigned m_invalid = 0;
};
