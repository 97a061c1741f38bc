/*
 * Turns configuration reads, writes and searches into single exchanges over a channel of the
 * device's session. A request fills an open form, opens a channel through port_ and blocks on a
 * SyncReplyContext in its own call stack, while a reply callback copies the record, sets ret and
 * signals the event. After the wait the channel is closed and a callback still running is waited
 * for before that context may go away. GetDevConfig and SetDevConfig turn a command number into a
 * message id and name for Query and SendOperation. The find functions go through Search instead
 * and leave their code in the last error through Reported.
 */
#include "commands/device_config.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "commands/request_senders.h"
#include "commands/search_reply.h"
#include "commands/session_hooks.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/library_log.h"
#include "core/util/text_convert.h"
#include "mappings/general_records.h"

namespace {

constexpr int32_t kGeneralSize = int32_t(sizeof(GeneralSettingsRecord));
// GetGeneral lays the location answer over bytes 116 to 191 of the general record.
constexpr int32_t kLocationOffset = 116;
constexpr int32_t kLocationSize = 76;
constexpr int32_t kDeviceInfoCommand = 37;
// A device-information read gets the login's device type in bytes 332 to 335, so the buffer must
// hold at least 336 bytes for it.
constexpr size_t kDeviceTypeOffset = 332;
constexpr int32_t kQueryKindNamed = 5;
constexpr int32_t kGeneralSettleMs = 10;

// The session's own channel opening.
class SessionChannelPort final : public ConfigChannelPort {
public:
    // A null device gives a null channel, which the callers report as OPTRINET_OPEN_CHANNEL_ERROR.
    CDvrChannel *Open(CDvrDevice *device, int32_t type, ChannelOpenInfo &info,
                      int32_t channelCount) override {
        return device ? device->OpenChannel(type, &info, channelCount) : nullptr;
    }
    bool Close(CDvrChannel *channel) override { return channel && channel->Close(); }
};

// Holds no state, so every Cdeviceconfig made without a port of its own can share it.
SessionChannelPort g_sessionPort;

// A refusal as a code that never reads as success: a reply whose "Ret" is missing
// (0) or maps to nothing negative fails as an answer without a usable Ret.
int32_t RefusalCode(int32_t ret) {
    // Callers deal with kOptrinetRetOk before coming here and take only a negative result as
    // failure, so a mapped code of 0 or more must not get through.
    const int32_t code = DevRetToSdkError(ret);
    return code < 0 ? code : OPTRINET_DEV_VER_NOMATCH;
}

// A reply for a request nobody waits for (timeout 0): its channel is let go here, so
// it does not stay in the session's list until logout.
int32_t ReleaseUnwaited(CDvrChannel *channel) {
    if (channel && channel->Device())
        channel->Device()->CloseChannel(channel);
    return -1;
}

// After its close no reply finds the channel, but one may still be in its callback on
// the deal thread, holding the dispatcher's reference and writing the wait record on
// our stack: the record stays until that call is over.
void AwaitReplyInFlight(CDvrChannel *channel) {
    constexpr int kMaxWaits = 10000; // 10 s; a reply callback only copies and signals
    // The one reference left is the waiting caller's own, which it drops after this returns; a
    // count above 1 means a callback still holds the channel.
    for (int i = 0; i < kMaxWaits && channel->RefCount() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The match is exact and case-sensitive. The name must not be null; SendOperation passes an empty
// string in that case.
bool IsNoReplyName(const char *name) {
    static const char *const kNames[] = {"OPTimeSettingNoRTC", "DebugCamera", "DebugCameraSaveCmd",
                                         "PictureCompareData"};
    for (const char *n : kNames)
        if (std::strcmp(name, n) == 0)
            return true;
    return false;
}

} // namespace

// Accepts a build time from 4 August 2011, 00:00 local time, onwards. It gates commands 105 and
// 106, so an all-zero build time refuses them.
bool IsValidDeviceTime(const SDK_SYSTEM_TIME *t) {
    if (!t)
        return false;
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so August 2011 becomes 111 and 7.
    when.tm_year = t->year - 1900;
    when.tm_mon = t->month - 1;
    when.tm_mday = t->day;
    when.tm_hour = t->hour;
    when.tm_min = t->minute;
    when.tm_sec = t->second;
    // Lets mktime work out daylight saving for the date; the reference time does the same, so both
    // are compared on one basis.
    when.tm_isdst = -1;
    std::tm first{};
    first.tm_year = 2011 - 1900;
    first.tm_mon = 7;
    first.tm_mday = 4;
    first.tm_isdst = -1;
    const std::time_t a = std::mktime(&when);
    const std::time_t b = std::mktime(&first);
    // mktime gives -1 for a time it cannot represent. It carries out-of-range fields over rather
    // than refusing them, so 31 September counts as 1 October.
    return a != std::time_t(-1) && a >= b;
}

// Takes the whole answer in one message: status holds the device's Ret and record the data. A null
// user marks a request sent with timeout 0.
int32_t OnQueryReply(CDvrChannel *channel, char *record, int32_t length, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return ReleaseUnwaited(channel);
    if (ctx->replyEvent.isSet())
        return -1; // the answer is already decided
    const int32_t ret = status ? *static_cast<int32_t *>(status) : 0;
    // An empty record is accepted, so an answer that carries nothing but a Ret still delivers that
    // Ret.
    if (ctx->buffer && ctx->capacity > 0 && length >= 0 && length <= ctx->capacity &&
        (record || length == 0)) {
        ctx->ret = ret;
        if (ctx->resultLength)
            *ctx->resultLength = length;
        if (length)
            std::memcpy(ctx->buffer, record, size_t(length));
        // Signalled last, because the waiting thread may read ret, the length and the buffer as
        // soon as the event is set.
        ctx->replyEvent.set();
        return 1;
    }
    // A record the buffer cannot hold fails the request (no usable answer) instead of
    // reporting success with an empty buffer.
    ctx->ret = -1;
    // Query turns the -1 into OPTRINET_DEV_VER_NOMATCH at once instead of sitting out the timeout.
    ctx->replyEvent.set();
    return -1;
}

// Gathers an answer that comes in several messages. The buffer starts with a 4-byte page count,
// followed by pages of kPeopleCountingPage bytes. The count in the buffer is the only record of
// progress between calls, so it must be 0 before the first page, as GetDevConfigInto makes it.
int32_t OnQueryPage(CDvrChannel *channel, char *record, int32_t length, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return ReleaseUnwaited(channel);
    if (ctx->replyEvent.isSet())
        return -1;
    // Each message overwrites ret, so the status of the closing empty message decides the result.
    ctx->ret = status ? *static_cast<int32_t *>(status) : 0;
    // An empty message ends the answer; until it comes, good pages are stored without waking the
    // waiter.
    if (length == 0) {
        ctx->replyEvent.set();
        return 1;
    }
    auto *out = static_cast<uint8_t *>(ctx->buffer);
    int32_t pages = 0;
    if (out && ctx->capacity >= 4)
        std::memcpy(&pages, out, 4);
    // End of the page about to be stored: with two pages already in, the third ends at 4 + 3 *
    // kPeopleCountingPage. With a capacity below 4 the count stays 0 and the test below refuses
    // the page.
    const int64_t end = 4 + int64_t(pages + 1) * Cdeviceconfig::kPeopleCountingPage;
    if (!out || length < 0 || pages < 0 || pages >= Cdeviceconfig::kPeopleCountingPages ||
        end > ctx->capacity) {
        ctx->ret = -1;
        ctx->replyEvent.set();
        return -1;
    }
    uint8_t *page = out + 4 + size_t(pages) * size_t(Cdeviceconfig::kPeopleCountingPage);
    // A longer record is cut to one page; a shorter one leaves the rest of its page as it was.
    if (record)
        std::memcpy(page, record, size_t(std::min(length, Cdeviceconfig::kPeopleCountingPage)));
    ++pages;
    std::memcpy(out, &pages, 4);
    // Grows with each page, so the caller learns how much of the buffer is filled, count included.
    if (ctx->resultLength)
        *ctx->resultLength = uint32_t(end);
    return 1;
}

// Here the Ret is the first four bytes of the record, not the status as for queries. Nothing else
// of the reply is kept.
int32_t OnOperationReply(CDvrChannel *, char *record, int32_t length, void *, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    if (ctx->replyEvent.isSet())
        return -1;
    int32_t ret = -1; // a reply too short for its Ret has none
    if (record && length >= 4)
        std::memcpy(&ret, record, 4);
    ctx->ret = ret;
    ctx->replyEvent.set();
    return 1;
}

// Without a port the object uses the shared session port and installs the command hooks; with one
// it installs nothing. The port is not owned and must outlive the object.
Cdeviceconfig::Cdeviceconfig(ISdkServices &sdk, ConfigChannelPort *port)
    : sdk_(sdk), port_(port ? port : &g_sessionPort) {
    if (!port)
        InstallCommandHooks();
}

// Must pass before the device is used, for instance for LoginInfo. A null pointer never reaches
// CheckDevice, whose 0 means the device is known.
bool Cdeviceconfig::KnownDevice(CDvrDevice *device) const {
    return device && sdk_.CheckDevice(device, 0) == 0;
}

// Returns 0 or a negative code. The work is done in GetDevConfigInto, which clears the buffer
// first, hence the copy taken beforehand.
int32_t Cdeviceconfig::GetDevConfig(CDvrDevice *device, int32_t commandId, int32_t channel, void *buffer,
                                    int32_t size, uint32_t *returnedSize, int32_t timeoutMs) {
    if (!buffer || !returnedSize)
        return OPTRINET_BAD_ARGUMENT;
    // A reply that does not read whole gives the caller back the record it gave.
    std::vector<uint8_t> given;
    if (size > 0)
        given.assign(static_cast<const uint8_t *>(buffer), static_cast<const uint8_t *>(buffer) + size);
    const int32_t r = GetDevConfigInto(device, commandId, channel, buffer, size, returnedSize, timeoutMs);
    // Only this code brings the old record back; after other failures, such as an unknown handle,
    // the buffer stays cleared or holds what had arrived.
    if (r == OPTRINET_BAD_REPLY && !given.empty())
        std::memcpy(buffer, given.data(), given.size());
    return r;
}

int32_t Cdeviceconfig::GetDevConfigInto(CDvrDevice *device, int32_t commandId, int32_t channel, void *buffer,
                                        int32_t size, uint32_t *returnedSize, int32_t timeoutMs) {
    *returnedSize = 0;
    // Cleared before the checks, so a reply shorter than the record leaves zeros behind it, and
    // the page count OnQueryPage keeps in the first four bytes starts at 0.
    if (size > 0)
        std::memset(buffer, 0, size_t(size));
    if (!KnownDevice(device))
        return OPTRINET_UNKNOWN_HANDLE;
    if (IsRefused(commandId, false))
        return -1;
    // Accounts and general settings have readers of their own and demand the exact record size; a
    // positive result from them is folded into 0.
    if (commandId == kAccountsCommand) {
        if (size != kAccountsSize)
            return OPTRINET_DEV_VER_NOMATCH;
        const int32_t r = GetAccounts(device, buffer, timeoutMs);
        if (r >= 0)
            *returnedSize = uint32_t(kAccountsSize);
        return r < 0 ? r : 0;
    }
    if (commandId == kGeneralCommand) {
        if (size != kGeneralSize)
            return OPTRINET_DEV_VER_NOMATCH;
        const int32_t r = GetGeneral(device, buffer, timeoutMs);
        if (r >= 0)
            *returnedSize = uint32_t(kGeneralSize);
        return r < 0 ? r : 0;
    }
    // Both reads depend on the device's build time, while SetDevConfig applies the same test to
    // 105 only.
    if (commandId == 105 || commandId == 106) {
        const SDK_SYSTEM_TIME built = device->BuildTime();
        if (!IsValidDeviceTime(&built))
            return OPTRINET_DEV_RET_102;
    }
    const DeviceLoginInfo login = device->LoginInfo();
    QueryRequest q;
    q.channel = channel;
    q.data = buffer;
    q.size = size;
    q.returnedSize = returnedSize;
    q.timeoutMs = timeoutMs;
    q.channelCount = login.ChannelNum;
    q.deviceType = login.DeviceType;
    // Abilities are resolved by ResolveAbility, and on success the full buffer size is reported,
    // whatever length the reply had.
    if (IsAbilityCommand(commandId)) {
        const int32_t r = ResolveAbility(commandId, uint32_t(size), channel, &q.messageId, &q.name);
        if (r != 0)
            return r;
        const int32_t got = Query(device, q);
        if (got < 0)
            return got;
        *returnedSize = uint32_t(size);
        return 0;
    }
    const int32_t r =
        ResolveCommand(commandId, uint32_t(size), channel, &q.messageId, &q.name, 0, login.DeviceType);
    if (r != 0)
        return r;
    q.commandId = commandId;
    const int32_t got = Query(device, q);
    if (got < 0)
        return got;
    // The type known from the login replaces whatever the reply held there; a smaller buffer is
    // left alone.
    if (commandId == kDeviceInfoCommand && size >= int32_t(kDeviceTypeOffset + 4))
        std::memcpy(static_cast<uint8_t *>(buffer) + kDeviceTypeOffset, &login.DeviceType, 4);
    return 0;
}

// Returns 0 or a negative code. The general settings are sent by SetGeneral; other commands become
// one SendOperation.
int32_t Cdeviceconfig::SetDevConfig(CDvrDevice *device, int32_t commandId, int32_t channel, const void *data,
                                    int32_t size, int32_t timeoutMs) {
    if (!data && commandId >= 20)
        return -1;
    if (!KnownDevice(device))
        return OPTRINET_UNKNOWN_HANDLE;
    if (IsRefused(commandId, true))
        return -1;
    if (commandId == kGeneralCommand) {
        // A longer record is accepted, unlike in the read, because SetGeneral copies just the
        // first kGeneralSize bytes.
        if (size < kGeneralSize)
            return OPTRINET_BAD_ARGUMENT;
        return SetGeneral(device, data, timeoutMs);
    }
    if (commandId == 105) {
        const SDK_SYSTEM_TIME built = device->BuildTime();
        if (!IsValidDeviceTime(&built))
            return OPTRINET_DEV_RET_102;
    }
    const DeviceLoginInfo login = device->LoginInfo();
    int32_t messageId = 0;
    std::string name;
    const int32_t r =
        ResolveCommand(commandId, uint32_t(size), channel, &messageId, &name, 1, login.DeviceType);
    if (r != 0)
        return r;
    OperationRequest op;
    op.messageId = messageId;
    // Points into the local string, which must stay unchanged until SendOperation returns.
    op.name = name.c_str();
    op.channel = channel;
    op.data = data;
    op.dataLength = size;
    op.waitMs = timeoutMs;
    op.channelCount = login.ChannelNum;
    op.commandId = commandId;
    const int32_t sent = SendOperation(device, op);
    // SendOperation reports success as 1; callers of this method get 0.
    return sent < 0 ? sent : 0;
}

// Sends one named query and waits for its answer, which the callback writes straight into
// request.data. Returns 0 or a negative code; with timeout 0 the 0 means only that the query went
// out, and the buffer gets no answer.
int32_t Cdeviceconfig::Query(CDvrDevice *device, QueryRequest &request) {
    if (!KnownDevice(device))
        return OPTRINET_UNKNOWN_HANDLE;
    if (!request.data || !request.returnedSize)
        return OPTRINET_BAD_ARGUMENT;
    SyncReplyContext ctx;
    ctx.buffer = request.data;
    ctx.capacity = request.size;
    ctx.resultLength = reinterpret_cast<int32_t *>(request.returnedSize);
    ctx.ret = -1;
    *request.returnedSize = 0;

    QueryOpenInfo info;
    // Message 1630 is answered page by page, other messages with a single record.
    info.callback = request.messageId == 1630 ? OnQueryPage : OnQueryReply;
    // With timeout 0 this function returns before the reply, so the callback must not be given the
    // address of a local. The null also tells it to close the channel itself.
    info.user = request.timeoutMs == 0 ? nullptr : &ctx;
    info.channel = int64_t(request.channel);
    info.queryKind = kQueryKindNamed;
    info.messageId = request.messageId;
    info.name = request.name;
    info.deviceType = request.deviceType;
    info.commandId = request.commandId;
    CDvrChannel *channel = port_->Open(device, kChannelSearch, info, request.channelCount);
    if (!channel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    if (request.timeoutMs == 0) {
        channel->channel_DecRef(); // the session's list keeps it until its reply
        return 0;
    }
    // A negative timeout becomes a wait of 0 ms, yet unlike a timeout of exactly 0 it still closes
    // the channel here and gives OPTRINET_TIMEOUT unless the answer is already in.
    const bool answered = ctx.replyEvent.wait(uint32_t(request.timeoutMs < 0 ? 0 : request.timeoutMs));
    // Reset only once nothing can reach the record any more: a message still on its
    // way (the end after a refused page) finds the answer decided and is dropped.
    const bool wasOpen = port_->Close(channel);
    AwaitReplyInFlight(channel);
    ctx.replyEvent.reset();
    channel->channel_DecRef();
    // Tested before the answer, so a failed close is reported even when a reply arrived.
    if (!wasOpen)
        return OPTRINET_CLOSE_CHANNEL_ERROR;
    if (!answered)
        return OPTRINET_TIMEOUT;
    // -1 is both the starting value and the callbacks' mark for a record that did not fit.
    if (ctx.ret == -1)
        return OPTRINET_DEV_VER_NOMATCH;
    // Passed on unmapped, because GetDevConfig looks for exactly this code to restore the caller's
    // record.
    if (ctx.ret == OPTRINET_BAD_REPLY)
        return OPTRINET_BAD_REPLY;
    return ctx.ret == kOptrinetRetOk ? 0 : RefusalCode(ctx.ret);
}

// Sends one write and waits for the device's Ret. Returns 1 on success, otherwise a negative code.
int32_t Cdeviceconfig::SendOperation(CDvrDevice *device, const OperationRequest &request) {
    if (!KnownDevice(device))
        return OPTRINET_UNKNOWN_HANDLE;
    // Message 1050 alone may go out without data; the others need a pointer and a positive length.
    if ((request.dataLength <= 0 || !request.data) && request.messageId != 1050)
        return OPTRINET_BAD_ARGUMENT;
    const char *name = request.name ? request.name : "";
    int32_t result = 0;
    SyncReplyContext ctx;
    ctx.buffer = &result;
    ctx.capacity = int32_t(sizeof result);
    ctx.ret = -1;

    ConfigSetOpenInfo info;
    info.callback = OnOperationReply;
    info.user = &ctx;
    info.channel = request.channel;
    info.kind = kQueryKindNamed;
    info.messageId = request.messageId;
    info.data = request.data;
    info.dataLength = request.dataLength;
    info.commandId = request.commandId;
    info.name = name;
    CDvrChannel *channel = port_->Open(device, kChannelConfigSet, info, request.channelCount);
    if (!channel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    if (IsNoReplyName(name)) {
        // The device never answers these: success once sent.
        ctx.replyEvent.reset();
        port_->Close(channel);
        // The open form still carries the address of ctx, so even without waiting for an answer
        // the function may not return while a callback runs.
        AwaitReplyInFlight(channel);
        channel->channel_DecRef();
        return 1;
    }
    const bool answered = ctx.replyEvent.wait(uint32_t(request.waitMs < 0 ? 0 : request.waitMs));
    // As for a query: reset once no further answer can change the result.
    const bool wasOpen = port_->Close(channel);
    AwaitReplyInFlight(channel);
    ctx.replyEvent.reset();
    channel->channel_DecRef();
    if (!wasOpen)
        return OPTRINET_CLOSE_CHANNEL_ERROR;
    if (answered)
        return ctx.ret == kOptrinetRetOk ? 1 : RefusalCode(ctx.ret);
    // The device answers nothing for this name; callers rely on its success.
    return std::strcmp(name, "Storage.StorageNotExist") == 0 ? 1 : OPTRINET_TIMEOUT;
}

// Builds one record from three queries in turn and stops at the first failure, leaving the parts
// already copied in the buffer. Each query gets the full timeout, so 5000 ms can mean up to 15
// seconds.
int32_t Cdeviceconfig::GetGeneral(CDvrDevice *device, void *buffer, int32_t timeoutMs) {
    auto *out = static_cast<uint8_t *>(buffer);
    const DeviceLoginInfo login = device->LoginInfo();
    uint32_t returned = 0;
    QueryRequest q;
    q.channel = -1;
    q.returnedSize = &returned;
    q.timeoutMs = timeoutMs;
    q.channelCount = login.ChannelNum;
    q.deviceType = login.DeviceType;

    // Each answer goes into a local of its own size first, so a failing query leaves that part of
    // the caller's record untouched.
    uint8_t general[kGeneralSize] = {};
    q.messageId = 1042;
    q.name = "General.General";
    q.data = general;
    q.size = kGeneralSize;
    int32_t r = Query(device, q);
    if (r < 0)
        return r;
    std::memcpy(out, general, sizeof general);

    uint8_t location[kLocationSize] = {};
    q.name = "General.Location";
    q.data = location;
    q.size = kLocationSize;
    r = Query(device, q);
    if (r < 0)
        return r;
    // Must follow the copy of the general part, which covers the whole record and would wipe this
    // one out.
    std::memcpy(out + kLocationOffset, location, sizeof location);

    SDK_SYSTEM_TIME now{};
    q.messageId = 1452;
    q.name = "OPTimeQuery";
    q.data = &now;
    q.size = int32_t(sizeof now);
    r = Query(device, q);
    if (r < 0)
        return r;
    // The device's current time takes the start of the record, over the general bytes copied there
    // before.
    std::memcpy(out, &now, sizeof now);
    return 0;
}

// Sends the general part and the location as two separate writes. The second goes out even if the
// first fails; the result is 0 when both succeed, otherwise the code of the last failure.
int32_t Cdeviceconfig::SetGeneral(CDvrDevice *device, const void *data, int32_t timeoutMs) {
    GeneralSettingsRecord record;
    std::memcpy(&record, data, sizeof record);
    GeneralConfig config;
    GeneralConfigFromSettings(record, &config);
    const DeviceLoginInfo login = device->LoginInfo();
    OperationRequest op;
    op.messageId = 1040;
    op.channel = -1;
    op.waitMs = timeoutMs;
    op.channelCount = login.ChannelNum;
    op.name = "General.General";
    op.data = &config;
    op.dataLength = int32_t(sizeof config);
    int32_t failed = 0;
    int32_t r = SendOperation(device, op);
    if (r < 0)
        failed = r;
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(kGeneralSettleMs));
    op.name = "General.Location";
    op.data = record.Location;
    op.dataLength = kLocationSize;
    r = SendOperation(device, op);
    if (r < 0)
        failed = r;
    return failed;
}

// For searches the status is a number for the caller, such as the count found, not a Ret. Success
// is therefore marked by setting ret to 0 over the -1 Search put there.
int32_t OnSearchReply(CDvrChannel *, char *record, int32_t length, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    if (ctx->replyEvent.isSet())
        return -1; // the answer is already decided
    int32_t result = -1;
    if (ctx->buffer) {
        if (ctx->resultLength && status)
            *ctx->resultLength = *static_cast<int32_t *>(status);
        if (length >= 0 && length <= ctx->capacity && (record || length == 0)) {
            ctx->ret = 0;
            if (length)
                std::memcpy(ctx->buffer, record, size_t(length));
            result = 1;
        }
    }
    // Also set when the record did not fit: ret is then still -1 and Search fails at once rather
    // than timing out.
    ctx->replyEvent.set();
    return result;
}

int32_t OnLibPhotoReply(CDvrChannel *, char *record, int32_t length, void *, void *user) {
    constexpr int32_t kTextOffset = 104;
    constexpr int32_t kTextSize = 64;
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    if (ctx->replyEvent.isSet())
        return -1;
    // The caller's result has no size: never more than the photo-record result holds.
    if (!ctx->buffer || !record || length <= 0 || length > kPhotoRecordResultSize) {
        ctx->replyEvent.set();
        return -1;
    }
    auto *out = static_cast<char *>(ctx->buffer);
    std::memcpy(out, record, size_t(length));
    // The text takes bytes 104 to 167, so a reply under 168 bytes has no complete text and is left
    // unconverted.
    if (length >= kTextOffset + kTextSize) {
        // One byte more than the field, so a text filling all 64 bytes still ends in a zero.
        char text[kTextSize + 1] = {};
        std::memcpy(text, out + kTextOffset, kTextSize);
        // Starts zeroed and is copied back whole, so nothing of a longer UTF-8 text remains behind
        // the converted one.
        char local[kTextSize] = {};
        Utf8ToLocal(text, local, sizeof local);
        std::memcpy(out + kTextOffset, local, sizeof local);
    }
    ctx->ret = 0;
    ctx->replyEvent.set();
    return 1;
}

// Common exchange of the find functions, which set up the form and the context. Returns 0 or a
// negative code. Unlike Query, it keeps waiting for its own channel with timeout 0 too, and
// ignores the result of the close.
int32_t Cdeviceconfig::Search(CDvrDevice *device, QueryOpenInfo &info, SyncReplyContext &ctx,
                              int32_t timeoutMs) {
    if (!KnownDevice(device))
        return OPTRINET_UNKNOWN_HANDLE;
    ctx.ret = -1;
    info.user = &ctx;
    info.deviceType = device->LoginInfo().DeviceType;
    CDvrChannel *channel = port_->Open(device, kChannelSearch, info, 16);
    if (!channel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    const bool answered = ctx.replyEvent.wait(uint32_t(timeoutMs < 0 ? 0 : timeoutMs));
    port_->Close(channel);
    AwaitReplyInFlight(channel);
    channel->channel_DecRef();
    ctx.replyEvent.reset();
    if (!answered)
        return OPTRINET_TIMEOUT;
    if (ctx.ret == -1)
        return OPTRINET_DEV_VER_NOMATCH;
    return 0;
}

// Turns an internal code into the public result: 0 becomes 1, any other code becomes 0. The last
// error is written in both cases, so a success clears an earlier code.
int32_t Cdeviceconfig::Reported(int32_t code) {
    sdk_.SetLastError(code);
    return code == 0 ? 1 : 0;
}

namespace {

// Copies the caller's record byte for byte; size must not exceed info.condition.
void CopyCondition(QueryOpenInfo &info, const void *condition, size_t size) {
    std::memcpy(info.condition, condition, size);
}

// Copies the bytes because the caller's record need not be aligned for an int32_t.
int32_t I32Of(const void *p, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(p) + offset, sizeof v);
    return v;
}

} // namespace

int32_t Cdeviceconfig::FindFile(CDvrDevice *device, const void *condition, void *files, int32_t maxCount,
                                int32_t *found, int32_t timeoutMs) {
    // Bad arguments return 0 without touching the last error, whereas FindPicture reports them.
    if (!condition || !files || maxCount <= 0 || !found)
        return 0;
    *found = 0;
    SyncReplyContext ctx;
    ctx.buffer = files;
    // Multiplied in 64 bits and capped at 2147483647, so a large maxCount cannot wrap into a small
    // or negative capacity.
    ctx.capacity = int32_t(std::min<int64_t>(int64_t(maxCount) * kOptrinetFileRecordSize, INT32_MAX));
    ctx.resultLength = found;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 0;
    info.channel = I32Of(condition, 0);
    CopyCondition(info, condition, 88);
    return Reported(Search(device, info, ctx, timeoutMs));
}

int32_t Cdeviceconfig::FindFileByTime(CDvrDevice *device, const void *condition, void *result,
                                      int32_t timeoutMs) {
    if (!condition || !result)
        return 0;
    std::memset(result, 0, size_t(kFindByTimeResultSize));
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = kFindByTimeResultSize;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 16;
    // Packs two 32-bit values into one, the first in the high half: 1 and 5 give 4294967301. The
    // unsigned casts keep a negative second value from filling the high half with ones.
    info.channel = int64_t((uint64_t(uint32_t(I32Of(condition, 0))) << 32) | uint32_t(I32Of(condition, 4)));
    CopyCondition(info, condition, 80);
    return Reported(Search(device, info, ctx, timeoutMs));
}

int32_t Cdeviceconfig::RecordInfo(CDvrDevice *device, const void *condition, void *result,
                                  int32_t timeoutMs) {
    if (!condition || !result)
        return 0;
    std::memset(result, 0, size_t(kRecordStorageInfoSize));
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = kRecordStorageInfoSize;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 17;
    info.messageId = 1640;
    info.name = "OPNetSerach";
    // Packed as in FindFileByTime, the first value in the high half.
    info.channel = int64_t((uint64_t(uint32_t(I32Of(condition, 0))) << 32) | uint32_t(I32Of(condition, 4)));
    CopyCondition(info, condition, 80);
    return Reported(Search(device, info, ctx, timeoutMs));
}

// Has three kinds of result: 1 on success, 0 when the exchange fails, and a negative code taken
// from the result itself.
int32_t Cdeviceconfig::FindDVRLog(CDvrDevice *device, void *condition, void *result, int32_t timeoutMs) {
    if (!condition || !result)
        return 0;
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = kLogPageResultSize;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 1;
    CopyCondition(info, condition, 72);
    const int32_t code = Search(device, info, ctx, timeoutMs);
    if (code != 0)
        return Reported(code);
    // The result starts with its entry count; a negative count is an error code, stored as the
    // last error and returned as it is.
    const int32_t count = I32Of(result, 0);
    if (count < 0) {
        sdk_.SetLastError(count);
        return count;
    }
    return Reported(0);
}

int32_t Cdeviceconfig::FindPicture(CDvrDevice *device, const void *condition, void *result, int32_t maxCount,
                                   int32_t *found, int32_t timeoutMs) {
    if (!condition || !result || maxCount <= 0 || !found)
        return Reported(OPTRINET_BAD_ARGUMENT);
    *found = 0;
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = int32_t(std::min<int64_t>(int64_t(maxCount) * kPictureInfoRecordSize, INT32_MAX));
    ctx.resultLength = found;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 18;
    // This condition has its channel at byte 4, not at byte 0 as in FindFile.
    info.channel = I32Of(condition, 4);
    CopyCondition(info, condition, 146);
    return Reported(Search(device, info, ctx, timeoutMs));
}

int32_t Cdeviceconfig::QueryPhotoRecord(CDvrDevice *device, const void *condition, void *result,
                                        int32_t maxCount, int32_t timeoutMs) {
    if (!condition || !result || maxCount == 0)
        return Reported(OPTRINET_BAD_ARGUMENT);
    // The picture is checked here, so its faults reach the caller as their own codes
    // rather than as a channel that could not be opened.
    const char *path;
    // The record holds a pointer to the path at byte 80, not the text itself. A null path ends in
    // OPTRINET_FILE_ERROR, just like a file that does not open.
    std::memcpy(&path, static_cast<const uint8_t *>(condition) + 80, sizeof path);
    FILE *file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return Reported(OPTRINET_FILE_ERROR);
    // A file of exactly kPhotoFileMax bytes passes; a larger one, or one that cannot be sought,
    // gives OPTRINET_NO_MEMORY.
    const bool tooLarge = std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) > long(kPhotoFileMax);
    std::fclose(file);
    if (tooLarge)
        return Reported(OPTRINET_NO_MEMORY);
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = kPhotoRecordResultSize;
    QueryOpenInfo info;
    info.callback = OnSearchReply;
    info.queryKind = 20;
    info.channel = I32Of(condition, 0);
    CopyCondition(info, condition, kPhotoConditionSize);
    // Written after CopyCondition, so the condition's bytes cannot overwrite it.
    std::memcpy(info.condition + kFormExtraMaxCount, &maxCount, sizeof maxCount);
    return Reported(Search(device, info, ctx, timeoutMs));
}

// The condition is a 12-byte head, with the data length at byte 8, followed directly by the data.
int32_t Cdeviceconfig::QueryLibPhoto(CDvrDevice *device, const void *condition, void *result,
                                     int32_t timeoutMs) {
    if (!condition || !result)
        return Reported(OPTRINET_BAD_ARGUMENT);
    SyncReplyContext ctx;
    ctx.buffer = result;
    ctx.capacity = kPhotoRecordResultSize;
    QueryOpenInfo info;
    info.callback = OnLibPhotoReply;
    info.queryKind = 21;
    CopyCondition(info, condition, 12);
    const uint8_t *data = static_cast<const uint8_t *>(condition) + 12;
    // The form gets the address of the data, not a copy, so the caller's record must stay in place
    // until Search returns.
    std::memcpy(info.condition + kFormExtraData, &data, sizeof data);
    const int32_t length = I32Of(condition, 8);
    std::memcpy(info.condition + kFormExtraDataLength, &length, sizeof length);
    const int32_t code = Search(device, info, ctx, timeoutMs);
    if (code == OPTRINET_DEV_VER_NOMATCH)
        OptrinetLog::Write("OPTRINET_DEV_VER_NOMATCH\n");
    else if (code == OPTRINET_OPEN_CHANNEL_ERROR)
        OptrinetLog::Write("OPTRINET_OPEN_CHANNEL_ERROR\n");
    return Reported(code);
}
