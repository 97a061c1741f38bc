#pragma once
// The channel classes a session opens (one per channel type): what each keeps of
// its open information, how it turns a routed message into its opener's callback,
// and the requests it sends itself (pause, stop, locate, talk audio, firmware).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/conn/socket_interface.h"
#include "core/session/dvr_channel.h"
#include "core/session/face_compare_assembly.h"
#include "core/session/sync_records.h"
#include "core/util/owned_thread.h"
#include "exchange/message_records.h"
#include "platform/sync.h"

class CDvrSearchChannel;

// The command layer installs these: the query and configuration-set requests, the
// control requests this layer does not send itself, and the search reply parser.
using QueryRequestSender = bool (*)(CDvrDevice *device, const QueryOpenInfo &info, int32_t sequence,
                                    uint32_t sessionId);
using ConfigSetRequestSender = bool (*)(CDvrDevice *device, const ConfigSetOpenInfo &info, int32_t sequence,
                                        uint32_t sessionId, int32_t option);
using ControlRequestSender = bool (*)(CDvrDevice *device, const ControlOpenInfo &info, uint32_t sessionId);
using SearchReplyParser = int32_t (*)(CDvrSearchChannel *channel, char *body, int32_t length);
void SetChannelRequestSenders(QueryRequestSender query, ConfigSetRequestSender configSet,
                              ControlRequestSender control);
QueryRequestSender GetQueryRequestSender();
ConfigSetRequestSender GetConfigSetRequestSender();
ControlRequestSender GetControlRequestSender();
void SetSearchReplyParser(SearchReplyParser parser);

// The argument of the talk channel's Control: one block of audio.
struct TalkAudioBlock {
    char *data;
    int32_t length;
};

// The argument of the download channel's locate (Control action 2).
struct LocateRequest {
    uint32_t value;
    uint32_t isPercent;
};

// Seconds since 1970-01-01 of a calendar time (no time zone), and back.
int64_t CalendarSeconds(const SDK_SYSTEM_TIME &t);
SDK_SYSTEM_TIME CalendarTime(int64_t seconds);

// Media, talk, face picture, face compare and plate: the body straight to the callback.
class CStreamChannel : public CDvrChannel {
public:
    CStreamChannel(CDvrDevice *device, int32_t type, int32_t channelNo, const ChannelOpenInfo &info);
    int32_t OnData(char *data, int32_t length) override;
    bool Close() override;
    bool IsOpen() const { return open_.load(); }

protected:
    int32_t Call(char *data, int32_t length, void *extra);
    const OptrinetChannelCallback callback_;
    void *user_;
    DeliveryGate gate_; // no call into the opener after Close
    std::atomic<bool> open_{true};
};

class CDvrMediaChannel : public CStreamChannel {
public:
    CDvrMediaChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info);
    int32_t Pause(bool pause) override;

private:
    int32_t streamType_;
    int32_t combine_;
};

class CDvrTalkChannel : public CStreamChannel {
public:
    CDvrTalkChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info);
    int32_t Control(int32_t action, void *argument) override; // argument: a TalkAudioBlock
};

class CDvrFacePictureChannel : public CStreamChannel {
public:
    CDvrFacePictureChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
        : CStreamChannel(device, type, info.channel, info) {}
};

class CDvrCarLicensePlateChannel : public CStreamChannel {
public:
    CDvrCarLicensePlateChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
        : CStreamChannel(device, type, info.channel, info) {}
};

class CDvrFaceCompareResultChannel : public CStreamChannel {
public:
    CDvrFaceCompareResultChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
        : CStreamChannel(device, type, info.channel, info) {}
    FaceCompareAssembly *FaceCompareState() override { return &assembly_; }

private:
    FaceCompareAssembly assembly_; // the deal thread's only
};

class CdvrFaceBlackAndWhiteListChannel : public CStreamChannel {
public:
    // Fills the list-import callback record from the 2123 body (its mapping comes
    // with the face list records; until installed the record stays zeroed).
    using ImportRecordParser = void (*)(const char *text, size_t length, std::vector<char> *record);
    static void SetImportRecordParser(ImportRecordParser parser);

    CdvrFaceBlackAndWhiteListChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info)
        : CStreamChannel(device, type, info.channel, info) {}
    int32_t OnData(char *, int32_t) override { return -1; }
    // The whole frame and the message id.
    int32_t OnDataEx(char *frame, int32_t length, int32_t messageId) override;
};

// Face monitor messages span frames: 0xF1 opens one, 0xFD continues it.
class CDvrFaceMonitorChannel : public CStreamChannel {
public:
    static constexpr uint32_t kBufferSize = 2u * 1024 * 1024;
    static constexpr uint32_t kHeadSize = 256;

    CDvrFaceMonitorChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info);
    // The whole frame, header included.
    int32_t OnData(char *frame, int32_t length) override;

private:
    void ConvertTexts(uint32_t firstLength);
    ShortOpenInfo info_;
    std::vector<char> buffer_; // kBufferSize, the deal thread's only
    uint32_t collected_ = 0;
    uint64_t expected_ = 0; // 0: no message in progress
    uint32_t dirty_ = 0;    // bytes of buffer_ that may hold an earlier message
};

class CDvrAlarmChannel : public CDvrChannel {
public:
    CDvrAlarmChannel(CDvrDevice *device, int32_t type, const ShortOpenInfo &info);
    int32_t OnData(char *body, int32_t length) override;
    bool Close() override;

private:
    OptrinetChannelCallback callback_;
    void *user_;
    int32_t kind_;
};

class CDvrConfigChannel : public CDvrChannel {
public:
    CDvrConfigChannel(CDvrDevice *device, int32_t type, const ConfigSetOpenInfo &info, int32_t sequence);
    int32_t OnData(char *body, int32_t length) override;
    bool Close() override;
    const ConfigSetOpenInfo &Info() const { return info_; }

private:
    ConfigSetOpenInfo info_;
};

class CDvrSearchChannel : public CDvrChannel {
public:
    CDvrSearchChannel(CDvrDevice *device, int32_t type, const QueryOpenInfo &info, int32_t sequence);
    int32_t OnData(char *body, int32_t length) override;
    bool Close() override;
    int32_t GetMessageId() const { return info_.messageId; }
    const QueryOpenInfo &Info() const { return info_; }
    // The name without its ".[n]" index suffix.
    std::string GetConfigBaseName() const;
    int32_t replyCounters[3] = {}; // the reply parser's

private:
    QueryOpenInfo info_;
};

// Serves one control exchange of its session: built with the session's control slot
// held, which its Close (or its end) gives back.
class CDvrControlChannel : public CDvrChannel {
public:
    CDvrControlChannel(CDvrDevice *device, int32_t type, const ControlOpenInfo &info);
    ~CDvrControlChannel() override;
    int32_t OnData(char *body, int32_t length) override;
    bool Close() override;

private:
    void ReleaseSlot();
    ControlOpenInfo info_;
    std::atomic<bool> holdsSlot_{true};
};

class CDvrDownLoadChannel : public CDvrChannel {
public:
    CDvrDownLoadChannel(CDvrDevice *device, int32_t type, const PlaybackOpenInfo &info,
                        std::shared_ptr<ISocketInterface> connection);
    ~CDvrDownLoadChannel() override;
    int32_t OnData(char *body, int32_t length) override;
    bool Close() override;
    int32_t Pause(bool pause) override;
    int32_t Control(int32_t action, void *argument) override;
    // 1 when the stop request went out (the channel has left its table), else 0.
    int32_t Stop();
    bool IsOpen() const { return open_.load(); }

private:
    bool SendStop();
    bool Download() const { return GetType() == kChannelDownload; }
    const OptrinetChannelCallback callback_;
    void *user_;
    DeliveryGate gate_; // no call into the opener after Close
    uint8_t entry_[180];
    int32_t playMode_;
    int32_t downloadFlag_;
    int32_t startValue_;
    std::shared_ptr<ISocketInterface> connection_; // the shared sub-connection, held while open
    std::atomic<bool> open_{true};
};

class CDvrUpgradeChannel : public CDvrChannel {
public:
    CDvrUpgradeChannel(CDvrDevice *device, int32_t type, const UpgradeOpenInfo &info);
    ~CDvrUpgradeChannel() override;
    // Starts the sender thread; false when it could not be made or already runs.
    int32_t Control(int32_t action, void *argument) override;
    int32_t OnData(char *body, int32_t length) override;
    // Lets no progress out any more (one in progress on another thread ends first),
    // stops and joins the sender, sends a pending end packet, leaves the table.
    bool Close() override;

private:
    void Sender();
    void Notify(int32_t total, int32_t done, int32_t state);
    void StopSender();
    OptrinetChannelUpgradeCallback callback_;
    void *user_;
    std::string path_;
    uint32_t fileSize_;
    TurnGate gate_; // the sender's and the device's reports, one at a time, none after Close
    OwnedThread sender_;
    platform::ManualResetEvent stop_;
    platform::ManualResetEvent reply_;
    std::atomic<int32_t> lastCode_{0};
    std::atomic<bool> endPending_{false};
};

class CTransChannel : public CDvrChannel {
public:
    CTransChannel(CDvrDevice *device, int32_t type, const KindOpenInfo &info);
    int32_t OnDataEx(char *body, int32_t length, int32_t kind) override;
    bool Close() override;
    // Sets the callback of the record's serial kind (kind 0 or 1).
    bool AttachCallback(const KindOpenInfo &info);
    // 2 when neither kind has a callback left, 1 when one was cleared, 0 when none was set.
    int32_t RemoveCallback(int32_t kind);

private:
    struct Slot {
        OptrinetKindCallback callback = nullptr;
        void *user = nullptr;
    };
    Slot slots_[2]; // guarded by lock_
};

class CUploadChannel : public CDvrChannel {
public:
    CUploadChannel(CDvrDevice *device, int32_t type, const KindOpenInfo &info);
    ~CUploadChannel() override;
    int32_t OnDataEx(char *data, int32_t length, int32_t kind) override;
    // Stops the worker (a delivery in progress on another thread ends first) and
    // leaves the table: nothing is delivered after it.
    bool Close() override;
    bool AddKind(const KindOpenInfo &info);
    // 0 not registered, 2 none left (the caller closes the channel), 1 otherwise.
    int32_t RemoveKind(int32_t kind);

private:
    struct Item {
        int32_t kind;
        std::vector<char> data;
    };
    void Worker();
    void StopWorker();
    std::map<int32_t, std::pair<OptrinetKindCallback, void *>> kinds_; // guarded by lock_
    std::deque<Item> queue_;                                           // guarded by lock_
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> pending_{false};
    OwnedThread worker_;
};
