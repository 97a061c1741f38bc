/*
 * Serves camera managers from the windows list and finds a gateway by going from address to
 * adapter to default route.
 */
#include "DeviceController/DeviceServices.h"

#include "Utils/Utils.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "platform/host_network.h"
#include "vsdk/api/VSDK.h"

#include <QtEndian>

CameraManager *DefaultDeviceServices::cameraManager(int windowID) {
    return windows.getManager(windowID);
}

QList<int> DefaultDeviceServices::cameraWindows() {
    return windows.windowIds();
}

QString DefaultDeviceServices::defaultGateway(const QString &address) {
    return defaultGatewayForAddress(address);
}

QString defaultGatewayForAddress(const QString &address) {
    std::vector<platform::Ipv4AdapterAddress> addresses;
    std::vector<platform::Ipv4Route> routes;
    if (!platform::readIpv4Addresses(addresses) || !platform::readIpv4Routes(routes))
        return QString();
    const quint32 wanted = Utils::ipToNumber(address);
    for (const auto &a : addresses) {
        // The adapter table's byte order is the reverse of ipToNumber's, so swap before comparing.
        if (qbswap(a.address) != wanted)
            continue;
        // Destination 0 with mask 0 matches every address; a zero gateway names no next hop, so it
        // is passed over. The first match wins.
        for (const auto &r : routes)
            if (r.destination == 0 && r.mask == 0 && r.gateway != 0 && r.interfaceName == a.interfaceName)
                return Utils::ipToString(qbswap(r.gateway));
    }
    return QString();
}
