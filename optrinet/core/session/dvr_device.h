#pragma once
// The session of one logged-in device: its main connection and sub-connections,
// what the login told about it, one table of open channels per channel type, the
// reference count, the keep-alive packet and the wait state of channel opening.
// The device handle the exports hand out is the session's address.
//
// Locks: each channel table has its own lock (the playback table's before the
// download table's); subConnLock_ guards the sub-connection slots and is taken
// after any table lock. No table lock is held while a connection is closed.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "core/conn/socket_interface.h"
#include "core/session/dvr_channel.h"
#include "core/session/sync_records.h"
#include "core/util/qdtools.h"
#include "exchange/json_exchanger.h"
#include "platform/sync.h"

// (device, connection role, channel number, user)
using OptrinetDeviceEventCallback = void (*)(CDvrDevice *device, int32_t role, int32_t channel, void *user);

// The audio format sent with talk requests.
struct OptrinetTalkFormat {
    int32_t BitRate;
    int32_t SampleRate;
    int32_t SampleBit;
    int32_t EncodeType;
};
static_assert(sizeof(OptrinetTalkFormat) == 16, "16-byte talk format");

class CDvrDevice {
public:
    static constexpr int kSlots = 64;
    static constexpr size_t kAddressMax = 119;

    enum ParamKind : int32_t { kParamSessionId = 6, kParamTalkFormat = 11, kParamKeepAliveTick = 16 };

    // Takes the main connection; the user and password texts are not kept.
    CDvrDevice(int32_t loginPath, const DeviceLoginInfo &info, std::unique_ptr<ISocketInterface> connection,
               const char *address, const char *p2pIdentifier, int32_t port, const char *user,
               const char *password, OptrinetDeviceEventCallback eventCallback, void *eventUser,
               int32_t socketKind);
    virtual ~CDvrDevice();
    CDvrDevice(const CDvrDevice &) = delete;
    CDvrDevice &operator=(const CDvrDevice &) = delete;

    // The new count, or 0 (nothing changed) once the session is being destroyed.
    int32_t device_AddRef();
    // The new count; at 0 the session is destroyed and 0 returned.
    int32_t device_DecRef();
    int32_t RefCount() const { return refs_.load(); }
    // A logout of the session has begun: the managers start nothing new on it.
    void MarkDropping() { dropping_.store(true); }
    bool Dropping() const { return dropping_.load(); }

    // The channel with one more reference for the caller, or null.
    CDvrChannel *GetChannel(int32_t type, int32_t index, int32_t queryKind);
    // Files a new channel in its table; the table holds a reference of its own.
    // False (nothing filed) for a type without a table, a slot out of range or a
    // taken slot.
    bool FileChannel(CDvrChannel *channel);
    // Takes the channel out of its table (dropping the table's reference) and lets
    // go of its sub-connection where it has one.
    void CloseChannel(CDvrChannel *channel);

    // A new channel of the type, its connection claimed and filed; the one reference
    // it was built with is the caller's. Null on failure, the code (where there is
    // one) in GetOpenError. info is the type's form of the open information.
    CDvrChannel *OpenChannel(int32_t type, ChannelOpenInfo *info, int32_t option);
    // Type 1: a media channel is open on the record's channel number.
    bool HasChannel(int32_t type, const ChannelOpenInfo *info);
    // One control exchange at a time per session: a control open takes the slot
    // (waiting up to the setting's time), its channel gives it back.
    bool AcquireControlSlot();
    void ReleaseControlSlot();
    // Detaches and closes every connection of the session; 0.
    int32_t CloseAll();

    int32_t GetParam(int32_t kind, uint32_t *out);
    int32_t SetParam(int32_t kind, const void *value);
    // The flag form of kind 16.
    int32_t SetParamFlag(int32_t kind, bool flag);

    // Installs the keep-alive packet (message 1006) on the main connection.
    void SendKeepAlive(int32_t periodSeconds, int32_t idleTimeoutSeconds);

    int32_t getChannelNum() const;
    int32_t getDigChannelNum() const;
    int32_t GetOpenError() const { return claimResult_.load(); }

    // Session fields the creators fill in after a login.
    DeviceLoginInfo LoginInfo() const;
    void SetLoginInfo(const DeviceLoginInfo &info);
    void SetVideoInChannel(int32_t count);
    void SetBuildTime(const SDK_SYSTEM_TIME &time);
    SDK_SYSTEM_TIME BuildTime() const;
    void SetBindAddress(const char *address, int32_t port);
    uint32_t SessionId() const { return sessionId_.load(); }
    int32_t NextSequence() { return sequence_.fetch_add(1); }

    int32_t LoginPath() const { return loginPath_; }
    int32_t SocketKind() const { return socketKind_; }
    const char *Address() const { return address_; }
    int32_t Port() const { return port_; }
    int32_t P2PLocalPort() const { return p2pLocalPort_.load(); }
    void ClearP2PLocalPort() { p2pLocalPort_.store(0); }
    // The mapped port, once: the logout gives it back to the P2P service.
    int32_t TakeP2PLocalPort() { return p2pLocalPort_.exchange(0); }
    const std::string &P2PIdentifier() const { return p2pIdentifier_; }
    // The address or identifier text the session was opened with.
    const std::string &OpenedWith() const { return openedWith_; }
    OptrinetTalkFormat TalkFormat() const;
    ISocketInterface *MainConnection() const { return main_.get(); }

    // The connection-event path: calls the creator's event callback.
    void ReportEvent(int32_t role, int32_t channel);

    // Sub-connection slots (roles 1, 4 to 8 indexed by channel number; 3 the shared
    // download and playback one; 2 talk). The shared one is held by each of its users
    // and goes with the last of them.
    // A reference of the caller's own: a slot replaced meanwhile does not free it.
    std::shared_ptr<ISocketInterface> SubConnection(int32_t role, int32_t channel);
    bool SetSubConnection(int32_t role, int32_t channel, std::shared_ptr<ISocketInterface> connection);
    std::shared_ptr<ISocketInterface> DownloadConnection();
    void SetDownloadConnection(std::shared_ptr<ISocketInterface> connection);
    // The slot lets go of the shared connection (its connection reported an event).
    void DropDownloadConnection();

    // Wait state of channel opening.
    platform::ManualResetEvent &ClaimEvent() { return claimEvent_; }
    void SetClaimResult(int32_t ret) { claimResult_.store(ret); }
    void SetTalkClaimResult(int32_t ret) { talkClaimResult_.store(ret); }
    int32_t TalkClaimResult() const { return talkClaimResult_.load(); }
    QDTools::CMyReadWriteMutex &PendingLock() { return pendingLock_; }
    int32_t pendingSubConnection = 0; // guarded by PendingLock()
    std::atomic<uint8_t> waiting{0};

private:
    struct ArrayTable {
        QDTools::CMyReadWriteMutex lock;
        std::array<CDvrChannel *, kSlots> slots{}; // each holds a reference
    };
    struct ListTable {
        QDTools::CMyReadWriteMutex lock;
        std::list<CDvrChannel *> channels; // each holds a reference
    };
    struct SingleTable {
        QDTools::CMyReadWriteMutex lock;
        CDvrChannel *channel = nullptr; // holds a reference
    };

    ArrayTable *Array(int32_t type);
    SingleTable *Single(int32_t type);
    CDvrChannel *OpenOnSubConnection(int32_t type, ChannelOpenInfo *info);
    CDvrChannel *OpenListChannel(int32_t type, ChannelOpenInfo *info, int32_t option);
    CDvrChannel *OpenControl(ControlOpenInfo *info);
    CDvrChannel *OpenKindChannel(int32_t type, KindOpenInfo *info);
    // Files an opened channel by the type's rule; null (the channel destroyed) when
    // the slot refuses it.
    CDvrChannel *FileOpened(CDvrChannel *channel);
    int32_t ClaimWaitMs(int32_t ms) const;
    void BindAddress(char *out, size_t size, int32_t *port) const;
    std::array<std::shared_ptr<ISocketInterface>, kSlots> *SubArray(int32_t role);
    void CloseDownloadIfUnused();

    const int32_t loginPath_;
    const int32_t socketKind_;
    std::unique_ptr<ISocketInterface> main_;
    char address_[kAddressMax + 1] = {};
    const int32_t port_;
    std::string p2pIdentifier_;
    std::atomic<int32_t> p2pLocalPort_{0};
    std::string openedWith_;
    OptrinetDeviceEventCallback eventCallback_;
    void *eventUser_;

    mutable std::mutex fieldsLock_; // guards the fields below
    DeviceLoginInfo loginInfo_;
    SDK_SYSTEM_TIME buildTime_{};
    char bindAddress_[64] = {};
    int32_t bindPort_ = 0;
    OptrinetTalkFormat talkFormat_{128, 8000, 8, 11};

    std::atomic<uint32_t> sessionId_{0};
    std::atomic<int32_t> sequence_{0};
    std::atomic<int32_t> refs_{1};
    std::atomic<bool> dropping_{false};

    ArrayTable media_, download_, playback_, facePicture_, faceCompare_, wbList_, carPlate_, faceMonitor_;
    ListTable search_, configSet_;
    SingleTable upgrade_, alarm_, control_, transSerial_, talk_, upload_;

    std::mutex subConnLock_; // guards the sub-connection slots
    std::array<std::shared_ptr<ISocketInterface>, kSlots> subMedia_, subFacePicture_, subFaceCompare_,
        subWbList_, subCarPlate_, subFaceMonitor_;
    std::shared_ptr<ISocketInterface> subDownload_;
    std::shared_ptr<ISocketInterface> subTalk_;

    std::mutex claimLock_; // one claim or connect-back at a time; taken before any table lock
    std::mutex controlSlotLock_;
    std::condition_variable controlSlotFree_;
    bool controlBusy_ = false; // guarded by controlSlotLock_

    platform::ManualResetEvent claimEvent_;
    std::atomic<int32_t> claimResult_{0};
    std::atomic<int32_t> talkClaimResult_{0};
    QDTools::CMyReadWriteMutex pendingLock_;
};

// One reference on a session for the holder's life; empty when the session is
// already being destroyed.
class DeviceHold {
public:
    explicit DeviceHold(CDvrDevice *device)
        : device_(device && device->device_AddRef() > 0 ? device : nullptr) {}
    ~DeviceHold() {
        if (device_)
            device_->device_DecRef();
    }
    DeviceHold(const DeviceHold &) = delete;
    DeviceHold &operator=(const DeviceHold &) = delete;
    CDvrDevice *get() const { return device_; }

private:
    CDvrDevice *device_;
};
