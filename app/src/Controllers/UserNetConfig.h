#pragma once
// The PC's own network settings (gateway, mask, DNS servers) that the client
// proposes when it moves a device into the PC's subnet. Addresses are kept in
// network order; format them with a byte swap and Utils::ipToString.
#include <QString>
#include <QStringList>
#include <QtGlobal>

class UserNetConfig {
public:
    UserNetConfig() = default;

    // True when every value came from the system; false when defaults
    // (192.168.0.1, 255.255.255.0, 8.8.8.8, 8.8.8.8) or partial values were left.
    bool initSettings();

    quint32 getGateway() const { return gateway; }
    quint32 getMask() const { return mask; }
    quint32 getDns1() const { return dns1; }
    quint32 getDns2() const { return dns2; }

private:
    void setDefaults();

    quint32 gateway = 0;
    quint32 mask = 0;
    quint32 dns1 = 0;
    quint32 dns2 = 0;
};

namespace UserNetConfigDetail {
// The DNS answer for a list of servers: none, one, or the first two distinct ones
// joined by ",".
QString joinDnsServers(const QStringList &servers);
} // namespace UserNetConfigDetail
