#pragma once
// The two-way talk manager: one talk per device. The caller's audio blocks go to the
// device on the talk channel as they are, the device's audio to the caller's callback;
// the talk request starts and stops it. One instance, owned by the SDK object.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "core/sdk/feature_managers.h"

class CDvrChannel;
class CDvrDevice;
class ISdkServices;

// (talk handle, data, length, data kind (always 1), user).
using TalkDataCallback = int32_t (*)(int64_t talk, char *data, int32_t length, int32_t kind, void *user);

struct TalkEntry {
    CDvrDevice *device = nullptr;
    CDvrChannel *channel = nullptr; // null once closed
    int32_t channelNo = 0;
    TalkDataCallback callback = nullptr;
    void *user = nullptr;
};

int32_t OnTalkData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *user);
int32_t OnTalkReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);

class CTalkManager : public IDeviceFeature {
public:
    // Last errors go to sdk, which outlives the manager.
    explicit CTalkManager(ISdkServices &sdk) : sdk_(sdk) {}
    CTalkManager(const CTalkManager &) = delete;
    CTalkManager &operator=(const CTalkManager &) = delete;

    // The talk handle, 0 when the device already has a talk, or a negative code.
    int64_t StartVoiceCom(CDvrDevice *device, void *callback, void *user);
    // The length, 0 when the channel refused the block, -1 with the code recorded.
    int32_t SendData(int64_t talk, const void *data, int32_t length);
    // 1, or 0 with -10007 recorded.
    int32_t StopVoiceCom(int64_t talk);
    bool SetTalkMode(CDvrDevice *device, const void *format);
    int32_t DropDevice(CDvrDevice *device) override;

private:
    // The code as the calling thread's last error; the code.
    int32_t SetError(int32_t code);
    int32_t SendStop(TalkEntry *entry);
    // StopVoiceCom with lock_ held.
    int32_t StopVoiceComLocked(int64_t talk);

    ISdkServices &sdk_;
    // Guards talks_ and each talk's channel; held through starts, sends, stops and the
    // drop, the device exchanges included. The delivery of the device's audio does not
    // take it: the caller's callback never runs under it. StopVoiceComLocked expects it
    // held (a failed start and the drop stop their talk with it).
    std::mutex lock_;
    std::list<std::unique_ptr<TalkEntry>> talks_;
};
