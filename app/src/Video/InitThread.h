#pragma once
// Runs one grid set-up (FFmpegCameraManager::initCameras) on a thread of its own, so the
// device logins, the channel and disk queries and the camera creation never block the
// GUI thread. Deletes itself once finished; its finished() is also the manager's
// initFinished(). It waits for a set-up of the same grid that is still running, then
// lets go of the grid it replaces (its logouts and camera stops wait on the devices).
#include "DeviceController/ConnectionInfo.h"
#include "DeviceController/DeviceServices.h"
#include "Video/FFmpegCameraManager.h"

#include <QList>
#include <QThread>

#include <cstdint>

class InitThread : public QThread {
    Q_OBJECT
public:
    // ticket: the set-up's turn among the manager's set-ups; retired: the grid it replaces.
    InitThread(FFmpegCameraManager *manager, QList<ConnectionInfo> connections, KnownLogins knownLogins,
               uint64_t ticket, FFmpegCameraManager::Retired retired);
    ~InitThread() override;

protected:
    void run() override;

private:
    FFmpegCameraManager *const manager; // not owned
    const QList<ConnectionInfo> connections;
    const KnownLogins knownLogins;
    const uint64_t ticket;
    FFmpegCameraManager::Retired retired;
};
