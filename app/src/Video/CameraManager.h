#pragma once
// The cameras of one video window as the connection code drives them: FFmpegCameraManager
// is the program's, the device controller and its worker reach it through this, and tests
// hand in their own.
#include "DeviceController/ConnectionInfo.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "vsdk/api/VSDK_types.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <vector>

using KnownLogins = QMap<ConnectionInfo, VSDK_LoginId>;

// Called from the GUI thread and from the device worker's thread, so implementations
// guard their own state. The manager owns every login it is handed and logs it out when
// cleaned.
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
