#pragma once
// What the login steps, the P2P service and the listening servers ask of the object
// that owns the device list (the SDK object, which is handed to each of them).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/conn/socket_interface.h"

class CDvrDevice;
class CNetServer;
struct DeviceLoginInfo;
struct _OPTRINET_DEVICEINFO;

class ISessionHost {
public:
    // Appends a made session to the device list (the list takes over its reference).
    virtual void AddDevice(CDvrDevice *device) = 0;
    // Every listed session, each with a reference for the caller.
    virtual std::vector<CDvrDevice *> ListedDevices() = 0;
    virtual int32_t Logout(CDvrDevice *device) = 0;
    // A device that registered itself: its session handle, or 0 and less.
    virtual int64_t AcceptActiveDevice(std::unique_ptr<ISocketInterface> connection,
                                       const DeviceLoginInfo &info, uint32_t sessionId,
                                       _OPTRINET_DEVICEINFO *deviceInfo, CNetServer *server) = 0;

protected:
    ~ISessionHost() = default;
};
