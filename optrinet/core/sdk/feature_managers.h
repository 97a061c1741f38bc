#pragma once
// What the SDK object asks of the feature managers above it (configuration, device
// control, live view, playback, talk, alarms and subscriptions). They are made where
// the library is composed, in the order of SdkFeatures, and handed to the SDK object,
// which owns them and reaches them only through these interfaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDvrDevice;
class ISdkServices;

// A manager that keeps something per device: told to let a device go at its logout.
class IDeviceFeature {
public:
    virtual ~IDeviceFeature() = default;
    // Stops and frees what the manager holds for the session; the logout ignores the result.
    virtual int32_t DropDevice(CDvrDevice *device) = 0;
};

// The alarm manager also closes every alarm subscription when the SDK stops.
class IAlarmFeature : public IDeviceFeature {
public:
    virtual int32_t CloseAll() = 0;
};

// The device-control manager also closes every firmware upgrade when the SDK stops.
class IUpgradeFeature : public IDeviceFeature {
public:
    virtual void CloseAllUpgrades() = 0;
};

// The request of a configuration query: the reply record goes into data (size bytes).
struct QueryRequest {
    int32_t messageId = 0;
    std::string name;
    int32_t channel = -1;
    void *data = nullptr;
    int32_t size = 0;
    uint32_t *returnedSize = nullptr;
    int32_t timeoutMs = 0; // 0: sent without waiting
    int32_t channelCount = 0;
    int32_t deviceType = 0;
    int32_t commandId = 0; // 0 when the request does not come from a command id
};

// The playback manager also joins the threads that move downloads to their next files
// when the SDK stops.
class IPlayBackFeature : public IDeviceFeature {
public:
    virtual void JoinMoves() = 0;
};

// The configuration manager as the logins use it: the device information of a new
// session, and the clock of a device that registered itself.
class IConfigQueries {
public:
    virtual ~IConfigQueries() = default;
    // 0 for Ret 100 (or a timeout of 0), a negative code otherwise.
    virtual int32_t Query(CDvrDevice *device, QueryRequest &request) = 0;
    virtual int32_t SetDevConfig(CDvrDevice *device, int32_t commandId, int32_t channel, const void *data,
                                 int32_t size, int32_t timeoutMs) = 0;
};

// The managers in the order they are made; a logout drops a device from each but the
// configuration manager, which holds nothing per device.
struct SdkFeatures {
    std::unique_ptr<IConfigQueries> config;
    std::unique_ptr<IDeviceFeature> realPlay;
    std::unique_ptr<IPlayBackFeature> playBack;
    std::unique_ptr<IUpgradeFeature> devControl;
    std::unique_ptr<IAlarmFeature> alarm;
    std::unique_ptr<IDeviceFeature> talk;
    std::unique_ptr<IDeviceFeature> facePicture;
    std::unique_ptr<IDeviceFeature> faceCompare;
    std::unique_ptr<IDeviceFeature> blackWhiteList;
    std::unique_ptr<IDeviceFeature> carPlate;
    std::unique_ptr<IDeviceFeature> faceMonitor;
};

// Makes the managers, each handed the SDK object's services.
using SdkFeatureMaker = std::function<SdkFeatures(ISdkServices &sdk)>;
