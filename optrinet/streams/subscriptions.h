#pragma once
// The event subscriptions of a logged-in device: the alarm channel (CAlarmDeal) and
// the per-channel streams of plates, face pictures, face compare results and face
// monitor records (the black and white lists are streams/wb_list.h). Each manager
// keeps one DealSubscription per (device, channel), reference counted by its
// starts, with a stream channel claimed on its own sub-connection and a start and
// stop request on the control channel. Data callbacks run on the deal thread inside
// the channel's delivery, from a copy of the callbacks taken under the
// subscription's lock, with no lock of ours held.
//
// Locks: the manager's lock before a subscription's. A stop and a device drop mark
// the subscription as ending (no handle finds it, a start of its pair waits for it)
// and wait for its stop request without the manager's lock, holding a reference on
// the session; a device drop first waits for the starts and stops of the device
// under way, so the session outlives every exchange of this manager.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "OptrinetAPI.h"
#include "core/sdk/feature_managers.h"
#include "core/session/sync_records.h"
#include "core/util/qdtools.h"

class CDvrChannel;
class CDvrDevice;
class ISdkServices;

// The callback forms of the exports (the user value is the one given at registration).
using OptrinetSubscriptionFn = OptrinetSubscriptionCallback;
using OptrinetFaceImageFn = OptrinetFaceImageCallback;
using OptrinetListFn = OptrinetListCallback;

// The caller's start records.
struct FaceCompareStartInfo {
    int32_t AlarmEn;
    int32_t CaptureEn;
    int32_t FeatureEn;
    int32_t LibPicEn;
};
static_assert(sizeof(FaceCompareStartInfo) == 16, "16-byte start record");

struct FaceMonitorStartInfo {
    int32_t Kept;
    int32_t Unused;
    int32_t StreamId;
    int32_t FaceAttrEn;
    int32_t FaceCmpInfoEn;
    int32_t CaptureEn;
    int32_t FramePicEn;
    int32_t LibPicEn;
    int32_t BodyPicEn;
    int32_t UserExDataEn1;
};
static_assert(sizeof(FaceMonitorStartInfo) == 40, "40-byte start record");

struct DealCallback {
    void *fn;
    void *user;
};

struct DealSubscription {
    CDvrDevice *device = nullptr;
    CDvrChannel *channel = nullptr; // guarded by lock; holds one reference
    int32_t channelNo = 0;
    int32_t refCount = 1;                          // guarded by the manager's lock
    std::vector<DealCallback> callbacks;           // guarded by lock
    std::vector<DealCallback> managementCallbacks; // list sessions only; guarded by lock
    std::mutex lock;
    int64_t handle = 0;    // guarded by both locks
    bool starting = true;  // guarded by the manager's lock: not found by handle yet
    bool stopping = false; // guarded by the manager's lock: ending, no longer found by handle
    // Reassembly (face pictures, list answers); the deal thread's, under lock.
    QDTools::ZeroedBytes buffer;
    uint32_t total = 0;
    uint32_t expected = 0;
    uint32_t offset = 0;
    uint32_t headSize = 0;   // face pictures: 256 or 3328
    uint32_t recordSize = 0; // list answers: 128 or 2048
    uint16_t answerId = 0;   // list answers: the message in progress
};

// What tells the five managers apart.
struct DealKind {
    int32_t channelType;
    int32_t commandKind;
    OptrinetChannelCallback handler;
    bool narrowHandles;  // handles pass through signed 32-bit values
    bool clearAfterWait; // callbacks stay until the stop request's wait is over
};

class CDealManager {
public:
    // Unknown devices and last errors go to sdk, which outlives the manager.
    CDealManager(ISdkServices &sdk, const DealKind &kind) : sdk_(sdk), kind_(kind) {}
    ~CDealManager();
    CDealManager(const CDealManager &) = delete;
    CDealManager &operator=(const CDealManager &) = delete;

    // The handle, or 0 (last error set), or a negative code when the start request failed.
    int64_t Start(CDvrDevice *device, int32_t channelNo, ShortOpenInfo open);
    int32_t Stop(int64_t handle);
    int32_t AddCallback(int64_t handle, void *fn, void *user, bool management = false);
    int32_t RemoveCallback(int64_t handle, void *fn, void *user, bool management = false);
    int32_t DropDevice(CDvrDevice *device);
    // 1, or -11201 when the stream channel's close failed; mode -1 empties the callbacks.
    int32_t SendStop(DealSubscription *sub, int32_t mode);

    // Runs f(subscription) under the manager's lock; code when no subscription has the handle.
    template <typename F> int32_t WithSubscription(int64_t handle, int32_t code, F f) {
        std::lock_guard<std::mutex> l(lock_);
        DealSubscription *sub = Find(handle);
        return sub ? f(*sub) : code;
    }
    size_t Count();

    // The callbacks' handle of a delivery: null when the delivery is not the subscription's.
    static int64_t HandleOf(DealSubscription *sub, CDvrChannel *channel, bool checkChannel);

private:
    // The code as the calling thread's last error; the code.
    int32_t SetError(int32_t code);
    DealSubscription *Find(int64_t handle);
    int64_t NextNarrowHandle();
    // The start or stop request: 0, -1 no control channel, -10005, -11200 or the refusal.
    int32_t ControlExchange(CDvrDevice *device, int32_t channelNo, int32_t action, uint32_t waitMs,
                            bool *opened);
    void Remove(DealSubscription *sub);
    // Ends subscriptions marked as stopping (the manager's lock not held) and takes
    // them out of the list.
    void EndStopping(const std::vector<DealSubscription *> &subs);

    ISdkServices &sdk_;
    const DealKind kind_;
    std::mutex lock_;
    std::condition_variable changed_;    // a start or a stop is over
    std::list<DealSubscription *> subs_; // guarded by lock_
    int32_t lastHandle_ = 0;             // guarded by lock_
};

int32_t OnSubscriptionReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *context);
int32_t OnCarPlateData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *subscription);
int32_t OnFacePictureData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *subscription);
int32_t OnFaceCompareData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *subscription);
int32_t OnFaceMonitorData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *subscription);
int32_t OnAlarmChannelData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *sdk);

// The shape of the four receive managers.
class CReceiveDeal : public IDeviceFeature {
public:
    int32_t StopReceive(int64_t handle) { return deal_.Stop(handle); }
    int32_t AddCallback(int64_t handle, void *fn, void *user) { return deal_.AddCallback(handle, fn, user); }
    int32_t RemoveCallback(int64_t handle, void *fn, void *user) {
        return deal_.RemoveCallback(handle, fn, user);
    }
    int32_t SendStop(DealSubscription *sub, int32_t mode) { return deal_.SendStop(sub, mode); }
    int32_t DropDevice(CDvrDevice *device) override { return deal_.DropDevice(device); }
    CDealManager &Deal() { return deal_; }

protected:
    CReceiveDeal(ISdkServices &sdk, const DealKind &kind) : deal_(sdk, kind) {}
    CDealManager deal_;
};

class CCarPlateDeal : public CReceiveDeal {
public:
    explicit CCarPlateDeal(ISdkServices &sdk);
    int64_t StartReceive(CDvrDevice *device, int32_t channelNo, const void * = nullptr);
};

class CFacePictureDeal : public CReceiveDeal {
public:
    explicit CFacePictureDeal(ISdkServices &sdk);
    // extra: the 32-bit feature flag, or null for 0.
    int64_t StartReceive(CDvrDevice *device, int32_t channelNo, const void *featureFlag = nullptr);
};

class CFaceCompareDeal : public CReceiveDeal {
public:
    explicit CFaceCompareDeal(ISdkServices &sdk);
    int64_t StartReceive(CDvrDevice *device, int32_t channelNo, const void * = nullptr);
    int64_t StartReceiveEx(CDvrDevice *device, int32_t channelNo, const FaceCompareStartInfo *info);
};

class CFaceMonitorDeal : public CReceiveDeal {
public:
    explicit CFaceMonitorDeal(ISdkServices &sdk);
    int64_t StartReceive(CDvrDevice *device, int32_t channelNo, const void *info);
};

class CAlarmDeal : public IAlarmFeature {
public:
    // Unknown devices go to sdk, and alarms to its queue; it outlives the manager.
    explicit CAlarmDeal(ISdkServices &sdk) : sdk_(sdk) {}
    ~CAlarmDeal() override;
    int32_t SetupAlarmChan(CDvrDevice *device);
    int32_t CloseAlarmChan(CDvrDevice *device);
    int32_t CloseAll() override;
    // Logout: the device's alarm channel, if it has one.
    int32_t DropDevice(CDvrDevice *device) override;

private:
    struct Holder {
        CDvrDevice *device;
        CDvrChannel *channel; // one reference
    };
    ISdkServices &sdk_;
    std::mutex lock_;
    std::list<Holder> holders_; // guarded by lock_
};
