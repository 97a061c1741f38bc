#include "DeviceController/DeviceServices.h"

#include "Utils/Utils.h"
#include "platform/host_network.h"
#include "vsdk/api/VSDK.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QtEndian>

LoginHoldingCameraManager::~LoginHoldingCameraManager() { clean(); }

void LoginHoldingCameraManager::clean() {
    QList<VSDK_LoginId> out;
    {
        QMutexLocker l(&mutex);
        out.swap(held);
        current.clear();
    }
    for (VSDK_LoginId id : out)
        VSDK_logout(id, nullptr);
}

void LoginHoldingCameraManager::takeOver(QList<ConnectionInfo> list, const KnownLogins &known) {
    QMutexLocker l(&mutex);
    current = std::move(list);
    for (auto it = known.begin(); it != known.end(); ++it)
        if (it.value() && !held.contains(it.value()))
            held.append(it.value());
}

void LoginHoldingCameraManager::startInit(QList<ConnectionInfo> list, KnownLogins known, bool) {
    clean();
    takeOver(std::move(list), known);
    // No cameras to start here: the initialisation ends at once, seen from the event loop.
    QMetaObject::invokeMethod(this, "initFinished", Qt::QueuedConnection);
}

void LoginHoldingCameraManager::initCameras(QList<ConnectionInfo> list, KnownLogins known, bool,
                                            std::vector<DeviceTree::CloudCamera>) {
    clean();
    takeOver(std::move(list), known);
}

QList<ConnectionInfo> LoginHoldingCameraManager::cameras() {
    QMutexLocker l(&mutex);
    return current;
}

QList<VSDK_LoginId> LoginHoldingCameraManager::logins() {
    QMutexLocker l(&mutex);
    return held;
}

CameraManager *DefaultDeviceServices::cameraManager(int windowID) {
    QMutexLocker l(&mutex);
    auto &slot = managers[windowID];
    if (!slot)
        slot = std::make_unique<LoginHoldingCameraManager>();
    return slot.get();
}

QString DefaultDeviceServices::defaultGateway(const QString &address) { return defaultGatewayForAddress(address); }

QString defaultGatewayForAddress(const QString &address) {
    std::vector<platform::Ipv4AdapterAddress> addresses;
    std::vector<platform::Ipv4Route> routes;
    if (!platform::readIpv4Addresses(addresses) || !platform::readIpv4Routes(routes))
        return QString();
    const quint32 wanted = Utils::ipToNumber(address);
    for (const auto &a : addresses) {
        if (qbswap(a.address) != wanted)
            continue;
        for (const auto &r : routes)
            if (r.destination == 0 && r.mask == 0 && r.gateway != 0 && r.interfaceName == a.interfaceName)
                return Utils::ipToString(qbswap(r.gateway));
    }
    return QString();
}
