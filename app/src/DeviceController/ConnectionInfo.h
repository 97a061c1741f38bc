#pragma once
// One camera connection: which device, which channel, which login. It keys every login
// table (the camera managers', the video maps'), so every channel of one device finds
// the same login: only the connection type, the SDK family's low byte and the address
// (IPv4 numbers with the media port, or the six MAC octets) make the key.
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace DeviceTree {
class ViewChannel;
}

struct ConnectionInfo {
    int mediaPort = 0;
    QString address;
    QString login;
    QString password;
    int channel = 0;
    int connectionType = 0; // DeviceTree::ConnectionType
    int udid = 0;           // DeviceTree::UDID
    QString name;

    // The 64-bit key: type and family in the top 16 bits, the address below.
    int64_t key() const;
    // An IP or MAC address that is not in its type's form (a host name) also orders by
    // its case-folded text after the key; empty for every other record.
    QString keyText() const;

    bool operator<(const ConnectionInfo &o) const;
    bool operator==(const ConnectionInfo &o) const { return !(*this < o) && !(o < *this); }
    bool operator!=(const ConnectionInfo &o) const { return !(*this == o); }

    // The connection of a view tile: IP with the device's media port, MAC with port 0;
    // any other type gives the empty record.
    static ConnectionInfo fromTile(const DeviceTree::ViewChannel &tile);
};

Q_DECLARE_METATYPE(ConnectionInfo)
