#pragma once
// The feature managers behind the command, media and subscription exports (the
// configuration manager is commands/device_config.h). Each is made and deleted by the SDK object. Their work comes with the command and
// stream layers; until then every operation fails with a negative code that it
// records as the calling thread's last error, and DropDevice holds nothing (0).
// Operations that take a device have a session reference held by the caller.
// Live view and PTZ are streams/real_play.h, playback streams/playback.h, two-way
// talk streams/talk_manager.h.
#include <cstdint>

#include "commands/dev_control.h"
#include "commands/device_config.h"
#include "streams/playback.h"
#include "streams/real_play.h"
#include "streams/talk_manager.h"

class CDvrDevice;
struct SDK_SYSTEM_TIME;

// A device operation that has no channel to run on yet.
constexpr int32_t kOptrinetNoChannel = -11200;
// A handle no manager issued.
constexpr int32_t kOptrinetNoHandle = -10003;

int32_t RecordNotBuilt(int32_t code);

class CAlarmDeal {
public:
    int32_t SetupAlarmChan(CDvrDevice *) { return RecordNotBuilt(kOptrinetNoChannel); }
    int32_t CloseAlarmChan(CDvrDevice *) { return RecordNotBuilt(kOptrinetNoHandle); }
    void CloseAll() {}
    int32_t DropDevice(CDvrDevice *) { return 0; }
};

// The shape the five subscription managers share until their streams land.
class CSubscriptionManagerBase {
public:
    int64_t StartReceive(CDvrDevice *, int32_t, const void * = nullptr) { return RecordNotBuilt(kOptrinetNoChannel), 0; }
    int32_t StopReceive(int64_t) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t AddCallback(int64_t, void *, void *) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t RemoveCallback(int64_t, void *, void *) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t DropDevice(CDvrDevice *) { return 0; }
};

class CFacePictureDeal : public CSubscriptionManagerBase {};
class CFaceCompareDeal : public CSubscriptionManagerBase {};
class CCarPlateDeal : public CSubscriptionManagerBase {};
class CFaceMonitorDeal : public CSubscriptionManagerBase {};
class CBlackWhiteListDeal : public CSubscriptionManagerBase {
public:
    int32_t Operate(int64_t, int32_t, int32_t, int32_t, int32_t, const char *, int32_t) {
        return RecordNotBuilt(kOptrinetNoHandle);
    }
    int32_t OperateEx(int64_t, const void *, int32_t, const char *) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t ManagementData(int64_t, const void *, int32_t, const char *) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t AddListCallback(int64_t, void *, void *) { return RecordNotBuilt(kOptrinetNoHandle); }
    int32_t RemoveListCallback(int64_t, void *, void *) { return RecordNotBuilt(kOptrinetNoHandle); }
};
