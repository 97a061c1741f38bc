#pragma once
// The live-view manager: plays shared by (device, channel, stream type), the monitor
// start, pause and stop on the device, raw and frame (V2) delivery, and PTZ with the
// 300 ms repeat of continuous moves. One instance, owned by the SDK object.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "core/sdk/feature_managers.h"
#include "core/session/sync_records.h"
#include "core/util/para_timer.h"

class CDvrChannel;
class CDvrDevice;
class ISdkServices;

// The record handed to V2 callbacks (88 bytes), valid only during the call; data
// points into the play's parser buffer.
struct OptrinetFrameInfo {
    int32_t frameType; // 1 key, 3 predicted, 2 bi-predicted, 10 audio, 0 other
    const uint8_t *data;
    uint32_t length;
    int32_t year, month, day, hour, minute, second;
    int32_t timeReserved;
    int32_t reserved1;
    uint32_t timeStamp;
    int32_t frameRate;
    uint16_t width, height;
    int32_t encodeType;
    uint8_t reserved2[20];
};
static_assert(sizeof(OptrinetFrameInfo) == 88, "the callers' frame record");

using RealDataCallback = int32_t (*)(int64_t play, int32_t kind, unsigned char *data, int32_t length,
                                     void *user);
using RealDataCallbackV2 = int32_t (*)(int64_t play, const void *frame, void *user);

// One instance of the outside frame parser.
class FrameParser {
public:
    FrameParser();
    ~FrameParser();
    FrameParser(const FrameParser &) = delete;
    FrameParser &operator=(const FrameParser &) = delete;
    bool Valid() const { return handle_ != nullptr; }
    void Feed(const void *data, int32_t length);
    // Fills the zeroed record from the next whole frame; false when none is buffered.
    // encodeType is passed on only on live play.
    bool Next(OptrinetFrameInfo *info, bool withEncodeType);

private:
    void *handle_;
};

struct RealDataCallbackEntry {
    RealDataCallback raw = nullptr;
    void *rawUser = nullptr;
    RealDataCallbackV2 v2 = nullptr;
    void *v2User = nullptr;
};

struct RealPlayEntry {
    CDvrDevice *device = nullptr;
    CDvrChannel *media = nullptr; // its address is the play handle; null once closed
    int32_t channelNo = 0;
    int32_t streamType = 0;
    int32_t combine = 0;
    int32_t v2 = 0;
    int32_t refCount = 1;
    bool stopping = false; // guarded by CRealPlay's play lock: ending, no handle finds it
    // Guarded by lock. Replaced, never changed in place: a delivery keeps the list it
    // took while a callback adds or removes entries, and takes it without allocating.
    std::shared_ptr<const std::vector<RealDataCallbackEntry>> callbacks;
    FrameParser parser; // the delivering thread's only
    std::mutex lock;
};

struct PtzRepeatEntry {
    CDvrDevice *device = nullptr;
    ControlOpenInfo form;
};

int32_t OnRealData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *user);
int32_t OnRealPlayReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);
void OnPTZRepeatTimer(int id, void *user, CParaTimerImp::Timer *timer);

class CRealPlay : public IDeviceFeature {
public:
    // Unknown devices and last errors go to sdk, which outlives the manager.
    explicit CRealPlay(ISdkServices &sdk) : sdk_(sdk) {}
    ~CRealPlay() override;
    CRealPlay(const CRealPlay &) = delete;
    CRealPlay &operator=(const CRealPlay &) = delete;

    int64_t RealPlay(CDvrDevice *device, int32_t channelNo, int32_t streamType, int32_t combine);
    int32_t StopRealPlay(int64_t play);
    int32_t PauseRealPlay(int64_t play, bool pause);
    int32_t AddRealDataCallback(int64_t play, RealDataCallback callback, void *user);
    int32_t RemoveRealDataCallback(int64_t play, RealDataCallback callback, void *user);
    int32_t AddRealDataCallbackV2(int64_t play, RealDataCallbackV2 callback, void *user);
    int32_t RemoveRealDataCallbackV2(int64_t play, RealDataCallbackV2 callback, void *user);
    // The exports' form: v2 picks the callback kind.
    int32_t SetDataCallback(int64_t play, void *callback, void *user, bool v2);
    int32_t DelDataCallback(int64_t play, void *callback, void *user, bool v2);
    int32_t PTZControl(CDvrDevice *device, int32_t channelNo, int32_t command, int32_t p1, int32_t p2,
                       int32_t p3, bool stop);
    int32_t PTZPosition(CDvrDevice *device, int32_t channelNo, const void *position);
    int32_t DropDevice(CDvrDevice *device) override;

    void RepeatPTZCommands();

private:
    // The code as the calling thread's last error; the code.
    int32_t SetError(int32_t code);
    RealPlayEntry *Find(int64_t play); // with playLock_ held
    int32_t SendStop(RealPlayEntry *entry);
    int32_t SendPTZCommand(CDvrDevice *device, const ControlOpenInfo &form, bool record);
    int32_t RemovePTZRepeat(CDvrDevice *device, int32_t channelNo);
    // Registers the repeat timer while moves are recorded and deletes it when none
    // is left; every change of the list is followed by it, so the last call sees the
    // list as it stays. 0, or -10006 when no timer could be registered.
    int32_t SyncPTZTimer();
    template <typename Change> int32_t WithEntry(int64_t play, Change change);

    // Ends entries marked as stopping (playLock_ not held) and takes them out of the list.
    void EndStopping(std::vector<RealPlayEntry *> entries);

    ISdkServices &sdk_;
    std::mutex playLock_;             // before any entry's lock; never held over a stop
    std::condition_variable stopped_; // an entry marked as stopping has gone
    std::list<std::unique_ptr<RealPlayEntry>> plays_;
    std::mutex ptzLock_;
    std::list<std::unique_ptr<PtzRepeatEntry>> repeats_;
    // Guards the timer id; taken before ptzLock_ and the registry's lock, never after:
    // the timer thread runs the repeat with the registry locked, and takes ptzLock_.
    std::mutex timerLock_;
    int32_t timerId_ = -1;
};
