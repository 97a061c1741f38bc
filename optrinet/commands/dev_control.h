#pragma once
// The device-control manager: the short control requests (snapshot, transparent
// serial port, serial read and write, key frame, data upload, device talk, audio
// files, GPIO, the raw operations) over the session's control channel, and the
// firmware upgrade sessions. One instance, owned by the SDK object.
//
// Upgrade handles are numbers of our own table (non-zero, 32 bits), never addresses:
// the progress callback and its callers keep them in 32-bit values.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "core/sdk/feature_managers.h"
#include "core/session/sync_records.h"

class CDvrChannel;
class CDvrDevice;
class Cdeviceconfig;
class ISdkServices;

// The caller's serial record of the transparent channel: serial kind (0 RS-232,
// 1 RS-485), then four attribute values for the attribute array's elements 0, 2, 3
// and 1 (element 1 the parity code).
struct TransComParams {
    int32_t serialKind;
    int32_t attributes[4];
};

// Work buffer of the buffer-form snapshot.
constexpr int32_t kSnapshotWorkBufferSize = 20971520;

// The reply callbacks (channel callback form; the user pointer is the SyncReplyContext).
int32_t OnControlReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);
int32_t OnCopyReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);
// Snapshot parts (status: the channel's flag) and serial reads (no status). A
// snapshot's parts are gathered up to its empty end part, into the context's file
// when one is open, else into its buffer; a serial read is copied at once.
int32_t OnSnapReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);

class CDevControl : public IUpgradeFeature {
public:
    // The serial configuration goes through config; last errors go to sdk. Both
    // outlive the manager.
    CDevControl(ISdkServices &sdk, Cdeviceconfig &config);
    ~CDevControl() override;
    CDevControl(const CDevControl &) = delete;
    CDevControl &operator=(const CDevControl &) = delete;

    // 1, or -1 with the code in the last error (-10002 for a missing file name).
    int32_t CatchPic(CDvrDevice *device, const int32_t *channel, const char *file, int32_t mode);
    // 1, or 0 with the code in the last error.
    int32_t CatchPicInBuffer(CDvrDevice *device, const int32_t *channel, void *buffer, int32_t size,
                             int32_t *returned);
    bool OpenTransComChannel(CDvrDevice *device, const void *params, void *callback, void *user);
    // 1 or 2 when the channel had that kind, -1 when not, 0 on failure.
    int32_t CloseTransComChannel(CDvrDevice *device, int32_t serialKind);
    int32_t SerialWrite(CDvrDevice *device, int32_t serialType, const void *data, int32_t length);
    int32_t SerialRead(CDvrDevice *device, int32_t serialType, void *buffer, int32_t size, int32_t *returned);
    int32_t MakeKeyFrame(CDvrDevice *device, int32_t channel, int32_t stream);
    int32_t StartUploadData(CDvrDevice *device, int32_t type, void *callback, void *user);
    int32_t StopUploadData(CDvrDevice *device, int32_t type);
    // The keep-alive of the main connection with the caller's values.
    bool SetKeepLifeTime(CDvrDevice *device, int32_t periodSeconds, int32_t idleTimeoutSeconds);
    bool SearchDeviceEx(CDvrDevice *device, void *result, int32_t value, int32_t waitMs);
    bool DevTalk(CDvrDevice *device, int32_t action, int32_t channel, int32_t waitMs);
    bool FindAudioFile(CDvrDevice *device, void *result, int32_t waitMs);
    bool ControlAudio(CDvrDevice *device, const void *control, int32_t waitMs);
    // Always 0: the last error tells whether the request went out.
    int32_t GPIOControl(CDvrDevice *device, int32_t value);
    // Kinds 23, 25, 26: 0 or a negative code.
    int32_t ControlOperation(CDvrDevice *device, int32_t kind, int32_t value, const void *data);

    // The handle (non-zero, 32 bits), or 0 with the code in the last error.
    int64_t Upgrade(CDvrDevice *device, int32_t type, const char *file, void *callback, void *user,
                    void *extra);
    int32_t GetUpgradeState(int64_t handle);
    int32_t CloseUpgrade(int64_t handle);
    // 0, or -1 when a channel was already gone.
    int32_t CloseAll();
    void CloseAllUpgrades() override { CloseAll(); }
    int32_t DropDevice(CDvrDevice *device) override;

    struct UpgradeSession;

private:
    // The code as the calling thread's last error; the code.
    int32_t SetError(int32_t code);
    // Opens a control channel with the form, waits, closes: 0, -10005, -11000 or
    // -11200; the device's Ret stays in the context.
    int32_t Exchange(CDvrDevice *device, ControlOpenInfo &info, SyncReplyContext &ctx, int32_t waitMs);
    // Closes the session's channel (an event in progress on another thread ends
    // first) and lets the list's reference go; false when the channel was already gone.
    bool Release(UpgradeSession *session);
    template <typename Match> int32_t CloseMatching(Match match);

    ISdkServices &sdk_;
    Cdeviceconfig &config_;
    std::mutex serialLock_; // guards the kept serial configurations
    uint8_t keptComm_[104] = {};
    uint8_t keptRs485[60] = {};
    bool kept_[2] = {};

    std::mutex listLock_; // before any session's lock
    std::map<uint32_t, UpgradeSession *> sessions_;
    uint32_t nextHandle_ = 1;
};

// The upgrade channel's callback: (channel, first value, second value, event, session).
int32_t OnUpgradeEvent(CDvrChannel *channel, int32_t first, int32_t second, int32_t event, void *user);
