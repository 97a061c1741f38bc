#pragma once
// What the device connection code needs of its neighbours: the camera manager of each
// video window, the device tree manager and the settings pages. Their owners plug in
// through DeviceServices; until they do, the stand-ins below keep the connection code
// whole (the windows' camera managers come from FFmpegCameraManagerWindowsList).
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Utils/UiChannel.h"
#include "vsdk/api/VSDK_types.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

using KnownLogins = QMap<ConnectionInfo, VSDK_LoginId>;

// The cameras of one video window. Called from the GUI thread and from the device
// worker's thread, so implementations guard their own state. The manager owns every
// login it is handed and logs it out when cleaned.
class CameraManager {
public:
    virtual ~CameraManager() = default;
    // Stops the cameras and logs out the logins the manager holds.
    virtual void clean() = 0;
    // Cleans, then logs in and starts the cameras on a thread of the manager's own;
    // reports the end through initFinished.
    virtual void startInit(QList<ConnectionInfo> list, KnownLogins known) = 0;
    // Cleans, then starts the cameras on the caller's thread; takes over the known logins.
    virtual void initCameras(QList<ConnectionInfo> list, KnownLogins known,
                             std::vector<DeviceTree::CloudCamera> cameras) = 0;
    // Calls slot on context's thread whenever a set-up of startInit has ended.
    virtual QMetaObject::Connection connectInitFinished(QObject *context, std::function<void()> slot) = 0;
    // The manager as a QObject (its destroyed() ends the subscriptions).
    virtual QObject *object() = 0;
};

class DeviceServices {
public:
    virtual ~DeviceServices() = default;
    // The camera manager of a window, made at the first request; never null.
    virtual CameraManager *cameraManager(int windowID) = 0;
    // The windows whose camera manager has been made so far, in ascending order.
    virtual QList<int> cameraWindows() = 0;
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
    // The main window's channel of the connection messages and dialogs (any thread);
    // the program's unless an owner hands its own.
    virtual UiChannel &ui() { return UiChannel::program(); }
    // The configuration's number of channels a recorder opens on the video page; a new
    // configuration's unless an owner hands its own.
    virtual int videoPageChannelLimit() { return 4; }
};

// Stand-in services: the windows' camera managers, no tree, no settings pages, the
// gateway from the kernel's route table, the program's UI channel.
class DefaultDeviceServices : public DeviceServices {
public:
    CameraManager *cameraManager(int windowID) override;
    QList<int> cameraWindows() override;
    int currentRootType() override { return 1; }
    void updateConnectedDevice(const DeviceTree::Device &) override {}
    void updateConnectedDevice(const DeviceTree::CloudDevice &) override {}
    void setDevice(const DeviceTree::Device &) override {}
    void setCloudDevice(const DeviceTree::CloudDevice &) override {}
    void clearCloudInfo() override {}
    void initDeviceSettings(VSDK_LoginId) override {}
    void buildSettingsMenu() override {}
    QString defaultGateway(const QString &address) override;
};

// The kernel's default route whose adapter holds the address; empty when there is none.
QString defaultGatewayForAddress(const QString &address);
