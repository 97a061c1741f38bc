#pragma once
// The configuration manager: configuration get and set by command id, and the two
// synchronous request primitives every configuration, status, ability and operation
// request goes through (Query over a search channel, SendOperation over a
// configuration-set channel). One instance, owned by the SDK object, without state.
//
// Command ids 1 to 239 address a record, status item, ability list or operation: the
// command table (ResolveCommand, ResolveAbility) turns one into the request's message
// id, the name it carries and the buffer size the caller must pass.
#include <cstdint>
#include <string>

#include "OptrinetAPI.h"
#include "core/sdk/feature_managers.h"
#include "core/session/sync_records.h"

class CDvrChannel;
class CDvrDevice;
class ISdkServices;

// The request of SendOperation: data (dataLength bytes) is the record to send.
struct OperationRequest {
    int32_t messageId = 0;
    const char *name = "";
    int32_t channel = -1;
    const void *data = nullptr;
    int32_t dataLength = 0;
    int32_t waitMs = 0;
    int32_t channelCount = 0;
    int32_t commandId = 0;
};

// How the manager reaches its channels: the session's channel opening. Tests put a
// stand-in in its place.
class ConfigChannelPort {
public:
    virtual ~ConfigChannelPort() = default;
    // The new channel with one reference for the caller, or null (the request was not
    // sent). type: 2 search, 8 configuration set.
    virtual CDvrChannel *Open(CDvrDevice *device, int32_t type, ChannelOpenInfo &info,
                              int32_t channelCount) = 0;
    // Takes the channel out of its session; false when it was already gone.
    virtual bool Close(CDvrChannel *channel) = 0;
};

// True when the time, read as local time, is not before 4 August 2011 00:00:00.
bool IsValidDeviceTime(const SDK_SYSTEM_TIME *time);

// The reply callbacks (channel, record, length, pointer to the parser's 32-bit status,
// the SyncReplyContext); -1 without a context.
int32_t OnQueryReply(CDvrChannel *channel, char *record, int32_t length, void *status, void *user);
int32_t OnQueryPage(CDvrChannel *channel, char *record, int32_t length, void *status, void *user);
int32_t OnOperationReply(CDvrChannel *channel, char *record, int32_t length, void *status, void *user);
// The searches': the parser's count goes to the found-count target (resultLength)
// when there is one; a record that fits the buffer is copied (ret 0, result 1).
int32_t OnSearchReply(CDvrChannel *channel, char *record, int32_t length, void *status, void *user);
// The library photo's: the body is copied up to the capacity; its 64-byte text at
// byte 104 is converted only when the body reaches byte 168.
int32_t OnLibPhotoReply(CDvrChannel *channel, char *record, int32_t length, void *status, void *user);

// Result sizes of the searches.
constexpr int32_t kFindByTimeResultSize = 23172;
constexpr int32_t kLogPageResultSize = 20484;
constexpr int32_t kPhotoRecordResultSize = 2780005;

class Cdeviceconfig : public IConfigQueries {
public:
    static constexpr int32_t kFirstCommand = 1;
    static constexpr int32_t kLastCommand = 239;
    static constexpr int32_t kAccountsCommand = 21;
    static constexpr int32_t kGeneralCommand = 38;
    static constexpr int32_t kAbilityMessage = 1360;
    static constexpr int32_t kAccountsSize = 466228;
    static constexpr int32_t kPeopleCountingPage = 38916;
    static constexpr int32_t kPeopleCountingPages = 4;

    // The session's own channel opening unless a port is given (the port outlives the
    // manager). Unknown devices and the searches' last errors go to sdk.
    explicit Cdeviceconfig(ISdkServices &sdk, ConfigChannelPort *port = nullptr);
    ~Cdeviceconfig() override = default;

    // 0 with the message id and name written, or -10002 for a size the row does not
    // take. An id without a row answers the default message (1040 set, 1042 get), an
    // empty name and no size check. name is empty on entry.
    static int32_t ResolveCommand(int32_t commandId, uint32_t size, int32_t channel, int32_t *messageId,
                                  std::string *name, int32_t isSet, int32_t deviceType);
    // 0, -10002 for a size that does not fit, -1 for an id without an ability row; the
    // message id is always 1360.
    static int32_t ResolveAbility(int32_t commandId, uint32_t size, int32_t channel, int32_t *messageId,
                                  std::string *name);
    // True when the entry point of that direction refuses the id (-1).
    static bool IsRefused(int32_t commandId, bool isSet);
    static bool IsAbilityCommand(int32_t commandId);

    // The buffer cleared, then filled from the reply; a reply that does not read whole
    // (-10010) leaves the buffer as the caller gave it.
    virtual int32_t GetDevConfig(CDvrDevice *device, int32_t commandId, int32_t channel, void *buffer,
                                 int32_t size, uint32_t *returnedSize, int32_t timeoutMs);
    int32_t SetDevConfig(CDvrDevice *device, int32_t commandId, int32_t channel, const void *data,
                         int32_t size, int32_t timeoutMs) override;
    // 0 for Ret 100 (or a timeout of 0), a negative code otherwise.
    int32_t Query(CDvrDevice *device, QueryRequest &request) override;
    // 1 for Ret 100 (and the names that get no answer), a negative code otherwise.
    virtual int32_t SendOperation(CDvrDevice *device, const OperationRequest &request);

    // One page of the device log (20484 bytes).
    virtual int32_t FindDVRLog(CDvrDevice *, void *, void *, int32_t);
    int32_t FindFile(CDvrDevice *, const void *, void *, int32_t, int32_t *, int32_t);
    int32_t FindFileByTime(CDvrDevice *, const void *, void *, int32_t);
    int32_t RecordInfo(CDvrDevice *, const void *, void *, int32_t);
    int32_t FindPicture(CDvrDevice *, const void *, void *, int32_t, int32_t *, int32_t);
    int32_t QueryPhotoRecord(CDvrDevice *, const void *, void *, int32_t, int32_t);
    int32_t QueryLibPhoto(CDvrDevice *, const void *, void *, int32_t);
    // The rights, groups and users (messages 1470, 1474, 1472) into the 466228-byte
    // AccountsRecord; 0 or the first failing query's code.
    int32_t GetAccounts(CDvrDevice *device, void *buffer, int32_t timeoutMs);

private:
    bool KnownDevice(CDvrDevice *device) const;
    // The result of a search export: 1, or 0 with the code as the last error.
    int32_t Reported(int32_t code);
    // GetDevConfig once its arguments are there.
    int32_t GetDevConfigInto(CDvrDevice *device, int32_t commandId, int32_t channel, void *buffer,
                             int32_t size, uint32_t *returnedSize, int32_t timeoutMs);
    int32_t GetGeneral(CDvrDevice *device, void *buffer, int32_t timeoutMs);
    int32_t SetGeneral(CDvrDevice *device, const void *data, int32_t timeoutMs);
    // One search: opens the search channel, waits, closes; 0 or the last error.
    int32_t Search(CDvrDevice *device, QueryOpenInfo &info, SyncReplyContext &ctx, int32_t timeoutMs);

    ISdkServices &sdk_;
    ConfigChannelPort *port_;
};
