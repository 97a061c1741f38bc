#pragma once
// One ICMP echo to an address; used by the free-address search of the utilities and by
// the device tree's connection test. Blocks the calling thread up to the time-out.
#include <QString>

class PingIP {
public:
    // True only when an echo reply came back within timeout milliseconds.
    static bool ping(const QString &ip, int timeout);
};
