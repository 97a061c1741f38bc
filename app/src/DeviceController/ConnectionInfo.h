#pragma once
// One camera connection: which device, which channel, which login. It keys the camera
// manager's map of open logins, so every channel of one device finds the same login:
// keys compare by address (or MAC) and port only.
#include <QMetaType>
#include <QString>

struct ConnectionInfo {
    int mediaPort = 0;
    QString address;
    QString login;
    QString password;
    int channel = 0;
    int connectionType = 0; // DeviceTree::ConnectionType
    int udid = 0;           // DeviceTree::UDID
    QString name;

    bool operator==(const ConnectionInfo &o) const { return address == o.address && mediaPort == o.mediaPort; }
    bool operator<(const ConnectionInfo &o) const {
        return address != o.address ? address < o.address : mediaPort < o.mediaPort;
    }
};

Q_DECLARE_METATYPE(ConnectionInfo)
