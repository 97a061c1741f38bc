#pragma once
// What the device connection code needs of its neighbours: the camera manager of each
// video window, the device tree manager and the settings pages. Their owners plug in
// through DeviceServices; until they do, the stand-ins below keep the connection code
// whole (the camera managers of the windows list the device controller is handed).
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Utils/UiChannel.h"
#include "Video/CameraManager.h"
#include "vsdk/api/VSDK_types.h"

#include <QList>
#include <QString>

class FFmpegCameraManagerWindowsList;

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

// Stand-in services: the camera managers of the windows list it is handed (not owned),
// no tree, no settings pages, the gateway from the kernel's route table, the program's
// UI channel.
class DefaultDeviceServices : public DeviceServices {
public:
    explicit DefaultDeviceServices(FFmpegCameraManagerWindowsList &windows) : windows(windows) {}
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

private:
    FFmpegCameraManagerWindowsList &windows;
};

// The kernel's default route whose adapter holds the address; empty when there is none.
QString defaultGatewayForAddress(const QString &address);
