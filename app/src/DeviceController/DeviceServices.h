#pragma once
// What the device connection code needs of its neighbours: the camera manager of each
// video window, the device tree manager and the settings pages. Their owners plug in
// through DeviceServices; until they do, the stand-ins below keep the connection code
// whole (the stand-in camera manager owns the logins it is handed and logs them out
// when cleaned, so no session is left without an owner).
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/api/VSDK_types.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <vector>

using KnownLogins = QMap<ConnectionInfo, VSDK_LoginId>;

// The cameras of one video window. Called from the GUI thread and from the device
// worker's thread, so implementations guard their own state.
class CameraManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops the cameras and logs out the logins the manager holds.
    virtual void clean() = 0;
    // Cleans, then logs in and starts the cameras on a thread of the manager's own;
    // emits initFinished when that thread ends.
    virtual void startInit(QList<ConnectionInfo> list, KnownLogins known, bool flag) = 0;
    // Cleans, then starts the cameras on the caller's thread; takes over the known logins.
    virtual void initCameras(QList<ConnectionInfo> list, KnownLogins known, bool flag,
                             std::vector<DeviceTree::CloudCamera> cameras) = 0;

signals:
    void initFinished();
};

class DeviceServices {
public:
    virtual ~DeviceServices() = default;
    // The camera manager of a window, made at the first request; never null.
    virtual CameraManager *cameraManager(int windowID) = 0;
    // The device tree manager's current root type (1 local tree, 8 cloud tree).
    virtual int currentRootType() = 0;
    virtual void updateConnectedDevice(const DeviceTree::Device &device) = 0;
    virtual void updateConnectedDevice(const DeviceTree::CloudDevice &device) = 0;
    // Settings pages.
    virtual void setDevice(const DeviceTree::Device &device) = 0;
    virtual void setCloudDevice(const DeviceTree::CloudDevice &device) = 0;
    virtual void clearCloudInfo() = 0;
    virtual void initDeviceSettings(VSDK_LoginId loginId) = 0;
    virtual void buildSettingsMenu() = 0;
    // The default gateway of the route that leaves through the adapter holding address.
    virtual QString defaultGateway(const QString &address) = 0;
};

// Holds the logins it was handed and logs them out when cleaned.
class LoginHoldingCameraManager : public CameraManager {
    Q_OBJECT
public:
    using CameraManager::CameraManager;
    ~LoginHoldingCameraManager() override;
    void clean() override;
    void startInit(QList<ConnectionInfo> list, KnownLogins known, bool flag) override;
    void initCameras(QList<ConnectionInfo> list, KnownLogins known, bool flag,
                     std::vector<DeviceTree::CloudCamera> cameras) override;

    QList<ConnectionInfo> cameras();
    QList<VSDK_LoginId> logins();

private:
    void takeOver(QList<ConnectionInfo> list, const KnownLogins &known);

    QMutex mutex; // guards current and held
    QList<ConnectionInfo> current;
    QList<VSDK_LoginId> held;
};

// Stand-in services: camera managers that only hold logins, no tree, no settings pages,
// the gateway from the kernel's route table.
class DefaultDeviceServices : public DeviceServices {
public:
    CameraManager *cameraManager(int windowID) override;
    int currentRootType() override { return 1; }
    void updateConnectedDevice(const DeviceTree::Device &) override {}
    void updateConnectedDevice(const DeviceTree::CloudDevice &) override {}
    void setDevice(const DeviceTree::Device &) override {}
    void setCloudDevice(const DeviceTree::CloudDevice &) override {}
    void clearCloudInfo() override {}
    void initDeviceSettings(VSDK_LoginId) override {}
    void buildSettingsMenu() override {}
    QString defaultGateway(const QString &address) override;

private:
    QMutex mutex; // guards managers
    std::map<int, std::unique_ptr<LoginHoldingCameraManager>> managers;
};

// The kernel's default route whose adapter holds the address; empty when there is none.
QString defaultGatewayForAddress(const QString &address);
