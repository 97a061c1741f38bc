#pragma once
// The cloud REST client as the VSDK core sees it. The REST client of the cloud
// subsystem derives from this class and installs its factory; until it does, the
// base answers every request with noCloudService and fills nothing.
// A fresh object is not logged in; accessDevice and probeDevice need no login.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vsdk/api/VSDK_types.h"

// Relay request of a hardware-id device, in the order the cloud request takes it.
struct CloudAccessRequest {
    uint8_t connectionFlag = 0; // sent as connection_count = flag + 1
    uint16_t devicePort = 0;
    uint64_t hardwareId = 0; // numeric form, sent in decimal
    int32_t timeoutMs = 5000;
    std::string deviceAddress; // used by extAccessDevice only
};

// Written only when the request returns 0.
struct CloudAccessReply {
    std::string serverAddress;
    int32_t serverPort = 0;
};

class ApiCloud {
public:
    // Answer of a client that has no cloud service behind it.
    static constexpr int noCloudService = -1;

    virtual ~ApiCloud() = default;

    // 0 success; 2 or 4000 not registered; 3 or 4001 offline; anything else a failure.
    virtual int accessDevice(CloudAccessReply &reply, const CloudAccessRequest &request);
    virtual int extAccessDevice(CloudAccessReply &reply, const std::string &clientKey,
                                const CloudAccessRequest &request);
    // On success fills the record; on failure leaves it as it was.
    virtual int probeDevice(VSDK_GeneralDeviceInfo *info, const std::string &hardwareId);
    // Token-guarded; on failure the text stays untouched.
    virtual int getPrivateStream(int32_t cameraId, std::string &streamUrl);
    // The newest firmware the firmware server lists for a device code: true when
    // the record was filled; status 8 when the server could not be asked, 2 when
    // its answer could not be read.
    virtual bool getLastFirmware(VSDK_FirmwareVersionInfo *info, const std::string &deviceCode);

    // A new client from the installed factory (the base class when none is).
    static std::unique_ptr<ApiCloud> create();
    using Factory = std::function<std::unique_ptr<ApiCloud>()>;
    // An empty factory restores the base class. Thread-safe.
    static void setFactory(Factory factory);
};
