#pragma once
// The records that travel between a device session, channel opening and the command
// and stream layers: the parameters of a channel open, the wait record of a
// synchronous request, what the login told about a device, and the subscription
// entry of the plate and face managers.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sync.h"

class CDvrChannel;
class CDvrDevice;

// (channel, data, length, extra, user) -> status.
using OptrinetChannelCallback = int32_t (*)(CDvrChannel *channel, char *data, int32_t length, void *extra,
                                            void *user);

// The head every form shares.
struct ChannelOpenInfo {
    OptrinetChannelCallback callback = nullptr;
    void *user = nullptr; // a SyncReplyContext for synchronous openers
};

// Types 1, 4, 6, 10, 11, 20, 21, 22, 23, 24, 26.
// values: 1 combine mode; 21 FeatureEn; 22 CaptureEn, LibPicEn, AlarmEn, FeatureEn;
// 26 FaceAttrEn, FaceCmpInfoEn, UserExDataEn1, CaptureEn, FramePicEn, LibPicEn,
// BodyPicEn, ChannelId (StreamId in streamId).
struct ShortOpenInfo : ChannelOpenInfo {
    int32_t channel = 0;
    int32_t kind = 0; // stream type (1); claim action (21 to 24, 26); serial or upload kind (10, 20)
    int32_t values[8] = {};
    int32_t streamId = 0;
};

// Type 4: the firmware file and the progress callback (channel, total, done, state, user).
using OptrinetChannelUpgradeCallback = int32_t (*)(CDvrChannel *channel, int32_t total, int32_t done,
                                                   int32_t state, void *user);
struct UpgradeOpenInfo : ShortOpenInfo {
    OptrinetChannelUpgradeCallback upgradeCallback = nullptr;
    char filePath[260] = {};
    uint32_t fileSize = 0;
};

// Types 10 and 20: their callbacks get the session's handle, not the channel.
// (device handle, serial or upload kind, data, length, user): the host's own form, so
// its user pointer arrives whole.
using OptrinetKindCallback = void (*)(int64_t device, int32_t kind, char *data, int32_t length, void *user);
struct KindOpenInfo : ShortOpenInfo {
    OptrinetKindCallback kindCallback = nullptr;
    void *kindUser = nullptr;
};

// Type 7; also the live-view manager's PTZ operations.
struct ControlOpenInfo : ChannelOpenInfo {
    int32_t channel = 0;
    int32_t kind = 0;  // command kind
    int64_t param = 0; // an integer or a pointer by command kind
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t value4 = 0;
    uint8_t flag = 0;
    void *entry = nullptr;
    int32_t value5 = 0;
    std::string name;
};

// Type 2.
struct QueryOpenInfo : ChannelOpenInfo {
    int64_t channel = 0; // 255: all channels
    int32_t queryKind = 0;
    int32_t messageId = 0;
    uint8_t condition[384] = {};
    std::string name;
    int32_t deviceType = 0; // the login's device type
    int32_t commandId = 0;  // the configuration command id, 0 when none
};

// Type 8.
struct ConfigSetOpenInfo : ChannelOpenInfo {
    int32_t channel = 0;
    int32_t kind = 5;
    int32_t messageId = 0;
    const void *data = nullptr;
    int32_t dataLength = 0;
    int32_t count = 0;
    std::string name;
    int32_t commandId = 0; // the configuration command id, 0 when none
};

// Types 3 and 19.
struct PlaybackOpenInfo : ChannelOpenInfo {
    uint8_t entry[180] = {}; // first 32-bit value: the channel number
    int32_t values[3] = {};  // play mode, download flag, start value
};

// The wait record of one synchronous request: a reply callback fills it on the deal
// thread and sets the event; the opener waits, then reads.
struct SyncReplyContext {
    void *buffer = nullptr;
    int32_t capacity = 0;
    int32_t *resultLength = nullptr;
    platform::ManualResetEvent replyEvent;
    int32_t ret = 0;
    FILE *file = nullptr;

    SyncReplyContext() = default;
    SyncReplyContext(const SyncReplyContext &) = delete;
    SyncReplyContext &operator=(const SyncReplyContext &) = delete;

    bool IsValid() const { return true; }
};

// The copying reply callback: the reply goes into the context's buffer when it fits
// (ret 0); a reply that does not fit is not copied and ret becomes -11000, so the
// opener never reports success with an empty buffer. Null context: -1, nothing done.
int32_t CopyReplyToContext(SyncReplyContext *context, const char *data, int32_t length);

// What the login told about a device. The defaults stand until the reply carries a
// member: a reply without ChannelNum keeps 1, without DeviceType keeps 2 ("IPC").
struct DeviceLoginInfo {
    int32_t DeviceType = 2;
    int32_t ChannelNum = 1;
    int32_t ExtraChannel = 0;
    int32_t VideoInChannel = 0;
    int32_t SmartDevType = 0;
};

// One subscribed channel of the plate and face managers.
struct SubscriptionEntry {
    using Callback = int32_t (*)(int64_t handle, char *data, int32_t length, void *user);

    CDvrDevice *device = nullptr;
    CDvrChannel *channel = nullptr;
    int32_t channelNo = 0;
    int32_t refCount = 1;
    std::vector<std::pair<Callback, void *>> callbacks; // guarded by lock
    std::mutex lock;
};
