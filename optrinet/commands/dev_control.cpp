/*
 * Runs control operations on a device and keeps the table of running upgrades. Most methods fill a
 * ControlOpenInfo and a SyncReplyContext on the stack; Exchange then opens a control channel,
 * blocks until a reply callback sets the event or the wait runs out, and closes the channel before
 * the context goes away. Transparent serial, upload and upgrade channels outlive the call that
 * opens them, report through the caller's callback and have their own closing methods. serialLock_
 * guards the kept serial configurations and listLock_ the upgrade table, whose sessions are
 * reference counted so that a callback may close its own upgrade.
 */
#include "commands/dev_control.h"

#include "OptrinetAPI.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands/device_config.h"
#include "commands/request_senders.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/channels.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/qdtools.h"
#include "exchange/exchange_al.h"
#include "exchange/message_records.h"

namespace {

constexpr int32_t kControlWaitMs = 5000;
constexpr int32_t kShortWaitMs = 2000;
constexpr int32_t kSerialConfigWaitMs = 1000;
constexpr int32_t kAnnounceWaitMs = 30000;
// Counts the terminating zero: a name of 255 characters passes and one of 256 is refused.
constexpr size_t kUpgradeNameMax = 256;
constexpr int32_t kSnapshotTooShort = 63; // an answer of exactly this size is no picture
constexpr int32_t kErrSerialKind = -11404;
constexpr int32_t kErrSerialConfig = -11405;

// After its close no message finds the channel, but one may still be in delivery on
// the deal thread, holding the dispatcher's reference: wait until ours is the last.
void AwaitDelivery(CDvrChannel *channel, int32_t ours) {
    constexpr int kMaxWaits = 10000; // 10 s; a callback only copies and signals
    for (int i = 0; i < kMaxWaits && channel->RefCount() > ours; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Maps the device's 102, and 103 on request, to SDK errors. Any other status gives 0, so a caller
// that needs to notice further codes has to look at ctx.ret itself.
int32_t RetMapped(int32_t ret, bool map103) {
    if (ret == 102)
        return OPTRINET_DEV_RET_102;
    if (map103 && ret == 103)
        return OPTRINET_DEV_RET_103;
    return 0;
}

// The serial configurations the transparent channel replaces.
struct SerialPort {
    int32_t command;
    int32_t channel;
    int32_t size;
    // Start of four 4-byte words inside the record. They must fit in size: 36 + 16 = 52 of 104 for
    // the first port, and 44 + 16 = 60, exactly the end, for the second.
    size_t attributeOffset;
};
// Indexed by the serial kind, so a kind must be checked to be 0 or 1 before it is used here.
constexpr SerialPort kPorts[2] = {{42, -1, 104, 36}, {105, 0, 60, 44}};

// The "Ret" of a JSON answer other than success, else 0.
int32_t RefusalRet(const char *data, int32_t length) {
    DefaultResponse reply{};
    // The answer need not end with a zero: strnlen stops at the first zero byte or at length,
    // whichever comes first.
    TExchangeAL<DefaultResponse>::fromJson(std::string(data, strnlen(data, size_t(length))), &reply);
    return reply.Ret == kOptrinetRetOk ? 0 : reply.Ret;
}

} // namespace

// Replies.

int32_t OnControlReply(CDvrChannel *, char *, int32_t, void *status, void *user) {
    // Takes the status and ignores the body. A missing status becomes -1, which Exchange reports
    // as OPTRINET_DEV_VER_NOMATCH.
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    // The first answer wins: a later one must not change ret while the woken caller is reading it.
    if (ctx->replyEvent.isSet())
        return -1;
    ctx->ret = status ? *static_cast<int32_t *>(status) : -1;
    // Set last, because the waiting thread may read the context as soon as the event is set.
    ctx->replyEvent.set();
    return 1;
}

// Works like OnControlReply but also copies the body, cut to the buffer: a 200-byte answer for a
// capacity of 164 copies 164 bytes and still succeeds.
int32_t OnCopyReply(CDvrChannel *, char *data, int32_t length, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    if (ctx->replyEvent.isSet())
        return -1;
    ctx->ret = status ? *static_cast<int32_t *>(status) : -1;
    if (ctx->buffer && data && length > 0) {
        const int32_t n = length < ctx->capacity ? length : ctx->capacity;
        std::memcpy(ctx->buffer, data, size_t(n));
        if (ctx->resultLength)
            *ctx->resultLength = n;
    }
    ctx->replyEvent.set();
    return 1;
}

// Serves three receivers: picture parts for a file, picture parts for memory, and a single serial
// answer. A status pointer marks a picture part, and ctx->file selects the file form. resultLength
// doubles as the running position, so callers set it to 0 first. An empty part ends a picture and
// wakes the caller; until then ret -2 marks a picture that has already failed.
int32_t OnSnapReply(CDvrChannel *, char *data, int32_t length, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    if (ctx->replyEvent.isSet())
        return -1;
    const bool part = status != nullptr; // snapshot parts carry the channel's flag
    // A picture never starts with a brace: such a first part is the device's refusal.
    const bool first = !ctx->resultLength || *ctx->resultLength == 0;
    // Checked on the first part alone, since a later part may begin with any byte. Text whose Ret
    // means success is handled as data below.
    if (part && first && data && length > 0 && data[0] == '{') {
        const int32_t ret = RefusalRet(data, length);
        if (ret != 0) {
            // The pointer is cleared with the close, so that CatchPic does not close the same file
            // again.
            if (ctx->file) {
                std::fclose(ctx->file);
                ctx->file = nullptr;
            }
            // The device's own code goes to the caller, where RetMapped turns 102 or 103 into an
            // SDK error.
            ctx->ret = ret;
            ctx->replyEvent.set();
            return 1;
        }
    }
    if (ctx->file) {
        // File form: the parts go straight into the file; the empty part ends it.
        if (data && length > 0) {
            // After one short write the -2 stays: further parts are taken without touching the
            // file until the empty part arrives.
            if (ctx->ret == -2 || std::fwrite(data, 1, size_t(length), ctx->file) != size_t(length))
                ctx->ret = -2;
            else if (ctx->resultLength)
                *ctx->resultLength += length;
            return 1;
        }
        // At the end the result length stops being a byte count and becomes a flag, 1 for a
        // complete file and 0 otherwise. The close counts as well, because buffered data may fail
        // to reach the disk only then.
        const bool written = ctx->ret != -2 && ctx->resultLength && *ctx->resultLength > 0;
        const bool closed = std::fclose(ctx->file) == 0;
        ctx->file = nullptr;
        if (ctx->resultLength)
            *ctx->resultLength = written && closed ? 1 : 0;
        // Stays 1 even after a failed write, so Exchange returns 0 and the failure shows in the
        // zero result length, which CatchPic checks.
        ctx->ret = 1;
        ctx->replyEvent.set();
        return 1;
    }
    // With nowhere to put data, the status alone is the answer.
    if (!ctx->resultLength || !ctx->buffer) {
        ctx->ret = part ? *static_cast<int32_t *>(status) : -1;
        ctx->replyEvent.set();
        return 1;
    }
    auto *out = static_cast<char *>(ctx->buffer);
    if (!part) { // a serial read: one answer
        // An answer larger than the buffer is refused whole here, not cut as in OnCopyReply. An
        // empty one succeeds with length 0.
        if (!data || length < 0 || length > ctx->capacity) {
            *ctx->resultLength = 0;
            ctx->ret = -1;
        } else {
            if (length)
                std::memcpy(out, data, size_t(length));
            *ctx->resultLength = length;
            ctx->ret = 0;
        }
        ctx->replyEvent.set();
        return 1;
    }
    if (data && length > 0) {
        // The parts of one picture are gathered in order; one past the buffer fails it.
        const int64_t at = *ctx->resultLength;
        // The sum is made in 64 bits and cannot overflow. With 900 bytes gathered and a capacity
        // of 1000, a part of 200 gives 1100 and fails the picture; smaller parts after it are
        // dropped too, so no picture with a hole is returned.
        if (ctx->ret == -2 || at + length > ctx->capacity) {
            ctx->ret = -2;
            return 1;
        }
        std::memcpy(out + at, data, size_t(length));
        *ctx->resultLength = int32_t(at + length);
        return 1;
    }
    // The empty part ends the picture. A failed one reports length 0 and -1, so that the partial
    // bytes in the buffer are not taken for a result.
    if (ctx->ret == -2 || *ctx->resultLength == kSnapshotTooShort || *ctx->resultLength == 0) {
        *ctx->resultLength = 0;
        ctx->ret = -1;
    } else {
        ctx->ret = 0;
    }
    ctx->replyEvent.set();
    return 1;
}

// The manager.

CDevControl::CDevControl(ISdkServices &sdk, Cdeviceconfig &config) : sdk_(sdk), config_(config) {}

CDevControl::~CDevControl() {
    CloseAll();
}

// Returns the code so that a caller can store and return it in one statement; the form
// "SetError(x), 0" stores it but returns the method's own failure value.
int32_t CDevControl::SetError(int32_t code) {
    sdk_.SetLastError(code);
    return code;
}

// Makes one request and waits for its answer. A return of 0 means that some status other than -1
// arrived, not that the device agreed: the status stays in ctx.ret for the caller to judge.
int32_t CDevControl::Exchange(CDvrDevice *device, ControlOpenInfo &info, SyncReplyContext &ctx,
                              int32_t waitMs) {
    if (!device)
        return OPTRINET_UNKNOWN_HANDLE;
    info.user = &ctx;
    CDvrChannel *channel = device->OpenChannel(kChannelControl, &info, 16);
    if (!channel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    // A negative wait becomes 0; cast directly, -1 would turn into 4294967295 ms, about 49 days.
    const bool answered = ctx.replyEvent.wait(uint32_t(waitMs < 0 ? 0 : waitMs));
    channel->Close();
    // The callback writes into ctx, which lives on the caller's stack, so the close and this wait
    // must come before the return.
    AwaitDelivery(channel, 1);
    channel->channel_DecRef();
    ctx.replyEvent.reset();
    // Decided by the wait's result: an answer that slips in between the end of the wait and the
    // close still counts as a timeout.
    if (!answered)
        return OPTRINET_TIMEOUT;
    if (ctx.ret == -1)
        return OPTRINET_DEV_VER_NOMATCH;
    return 0;
}

// With a channel, the picture is gathered in a work buffer and written to the file once complete.
// Without one, the parts go straight into the file and mode travels in the channel field. Returns
// 1 or -1, with the reason in the last error.
int32_t CDevControl::CatchPic(CDvrDevice *device, const int32_t *channel, const char *file, int32_t mode) {
    if (!file || !*file)
        return SetError(OPTRINET_BAD_ARGUMENT);
    int32_t returned = 0;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ctx.resultLength = &returned;
    QDTools::ZeroedBytes work;
    ControlOpenInfo info;
    info.callback = OnSnapReply;
    info.kind = 5;
    if (channel) {
        work = QDTools::MakeZeroedBytes(size_t(kSnapshotWorkBufferSize));
        if (!work)
            return SetError(OPTRINET_NO_MEMORY), -1;
        ctx.buffer = work.get();
        ctx.capacity = kSnapshotWorkBufferSize;
        info.channel = *channel;
    } else {
        // This form empties an existing file before the device is asked; the buffer form opens the
        // file after a whole picture has arrived.
        ctx.file = std::fopen(file, "wb+");
        if (!ctx.file)
            return SetError(OPTRINET_FILE_ERROR), -1;
        info.channel = mode;
    }
    int32_t code = Exchange(device, info, ctx, kControlWaitMs);
    // OnSnapReply clears the pointer whenever it closes the file, so a file is closed once on
    // either path.
    if (ctx.file) { // a picture that never ended
        std::fclose(ctx.file);
        ctx.file = nullptr;
    }
    if (code == 0)
        code = RetMapped(ctx.ret, true);
    // Catches what passed the checks above without a picture: a refusal RetMapped does not know,
    // such as 105, or a file form that ended with flag 0.
    if (code == 0 && returned <= 0)
        code = OPTRINET_TIMEOUT;
    if (code == 0 && channel) {
        FILE *out = std::fopen(file, "wb+");
        if (!out)
            code = OPTRINET_FILE_ERROR;
        else {
            if (std::fwrite(work.get(), 1, size_t(returned), out) != size_t(returned))
                code = OPTRINET_FILE_ERROR;
            // The last buffered bytes are written at the close, so its result matters as much as
            // that of fwrite.
            if (std::fclose(out) != 0)
                code = OPTRINET_FILE_ERROR;
        }
    }
    SetError(code);
    return code == 0 ? 1 : -1;
}

// Gathers the picture directly in the caller's buffer and leaves its byte count in returned. A
// null channel means channel 0 here, while in CatchPic it selects the file form. Returns 1 or 0.
int32_t CDevControl::CatchPicInBuffer(CDvrDevice *device, const int32_t *channel, void *buffer, int32_t size,
                                      int32_t *returned) {
    if (!buffer || size <= 0 || !returned)
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    *returned = 0;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ctx.buffer = buffer;
    ctx.capacity = size;
    ctx.resultLength = returned;
    ControlOpenInfo info;
    info.callback = OnSnapReply;
    info.kind = 5;
    info.channel = channel ? *channel : 0;
    int32_t code = Exchange(device, info, ctx, kControlWaitMs);
    // A refusal is no picture: 103 fails like the file form.
    if (code == 0)
        code = RetMapped(ctx.ret, true);
    if (code == 0 && *returned <= 0)
        code = OPTRINET_DEV_VER_NOMATCH;
    SetError(code);
    return code == 0 ? 1 : 0;
}

// Reads the port's configuration, keeps it, writes a "Transparent" variant, tells the device to
// start and last opens the local channel that carries the callback. CloseTransComChannel undoes
// these steps and needs the same serial kind.
bool CDevControl::OpenTransComChannel(CDvrDevice *device, const void *params, void *callback, void *user) {
    if (!device || !params)
        return SetError(OPTRINET_BAD_ARGUMENT), false;
    // Copied bytewise out of an untyped pointer; the caller must provide at least sizeof p
    // readable bytes.
    TransComParams p;
    std::memcpy(&p, params, sizeof p);
    if (p.serialKind != 0 && p.serialKind != 1)
        return SetError(kErrSerialKind), false;
    const SerialPort &port = kPorts[p.serialKind];
    std::vector<uint8_t> current(size_t(port.size), 0);
    uint32_t got = 0;
    // Comes before any change to the device, because without the old configuration there would be
    // nothing to put back.
    if (config_.GetDevConfig(device, port.command, port.channel, current.data(), port.size, &got,
                             kSerialConfigWaitMs) < 0)
        return SetError(kErrSerialConfig), false;
    {
        std::lock_guard<std::mutex> l(serialLock_);
        // The local copy serves a failure within this call, and the member copy serves the later
        // CloseTransComChannel.
        std::memcpy(p.serialKind == 0 ? keptComm_ : keptRs485, current.data(), current.size());
        kept_[p.serialKind] = true;
    }
    std::vector<uint8_t> transparent = current;
    // The whole 32-byte name is cleared first, so that no end of a longer old name stays behind
    // the 11 letters. Fields outside the name and the attributes keep the values just read.
    std::memset(transparent.data(), 0, 32);
    std::memcpy(transparent.data(), "Transparent", 11);
    // The four values go to "Attribute" elements 0, 2, 3 and 1, which the attribute
    // mapping keeps in the record's words 3, 0, 1 and 2.
    static constexpr size_t kWord[4] = {3, 0, 1, 2};
    // For kind 0, with offset 36, attributes[0] lands at 36 + 4 * 3 = 48, and attributes[1], [2]
    // and [3] land at 36, 40 and 44.
    for (size_t i = 0; i < 4; ++i)
        std::memcpy(transparent.data() + port.attributeOffset + 4 * kWord[i], &p.attributes[i], 4);
    if (config_.SetDevConfig(device, port.command, port.channel, transparent.data(), port.size,
                             kSerialConfigWaitMs) < 0) {
        // A set that reports failure may still have reached the device, so the old record is
        // written back. Its result is not used, as the call fails anyway.
        config_.SetDevConfig(device, port.command, port.channel, current.data(), port.size,
                             kSerialConfigWaitMs);
        return SetError(kErrSerialConfig), false;
    }
    // From here on a failure puts the kept configuration back: the port must not
    // stay "Transparent" without a channel to carry it.
    auto restore = [&](int32_t code) {
        config_.SetDevConfig(device, port.command, port.channel, current.data(), port.size,
                             kSerialConfigWaitMs);
        SetError(code);
        return false;
    };
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 11;
    info.value1 = p.serialKind;
    // 1 goes with the start of the transparent mode; CloseTransComChannel sends 0.
    info.value2 = 1;
    const int32_t code = Exchange(device, info, ctx, kShortWaitMs);
    if (code != 0)
        return restore(code);
    KindOpenInfo open;
    open.kind = p.serialKind;
    open.kindCallback = reinterpret_cast<OptrinetKindCallback>(callback);
    open.kindUser = user;
    CDvrChannel *channel = device->OpenChannel(kChannelTransSerial, &open, 16);
    if (!channel)
        return restore(OPTRINET_OPEN_CHANNEL_ERROR);
    channel->channel_DecRef(); // the session's table keeps it until the close
    SetError(0);
    return true;
}

// Tells the device to stop, removes the local callback and then writes the kept configuration
// back. Returns RemoveCallback's value when that is not 0, -1 when it is 0, and 0 when an earlier
// step fails.
int32_t CDevControl::CloseTransComChannel(CDvrDevice *device, int32_t serialKind) {
    if (!device)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    if (serialKind != 0 && serialKind != 1)
        return SetError(kErrSerialKind), 0;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 11;
    info.value1 = serialKind;
    info.value2 = 0;
    const int32_t code = Exchange(device, info, ctx, kShortWaitMs);
    // Without an answer to the stop, the callback, the channel and the kept configuration stay as
    // they are, so the call can be repeated.
    if (code != 0)
        return SetError(code), 0;
    CDvrChannel *channel = device->GetChannel(kChannelTransSerial, 0, 0);
    if (!channel)
        return 0;
    const int32_t left = static_cast<CTransChannel *>(channel)->RemoveCallback(serialKind);
    // The channel is closed on a 2 alone; otherwise it stays open and just the reference from
    // GetChannel is given back.
    if (left == 2)
        channel->Close();
    channel->channel_DecRef();
    if (left == 0)
        return -1;
    // Sized for the larger of the two records; kind 1 fills the first 60 bytes.
    uint8_t kept[104];
    bool have = false;
    {
        // Copied out under the lock, so that the exchange with the device below does not hold it.
        std::lock_guard<std::mutex> l(serialLock_);
        have = kept_[serialKind];
        std::memcpy(kept, serialKind == 0 ? keptComm_ : keptRs485, size_t(kPorts[serialKind].size));
    }
    if (have) {
        const SerialPort &port = kPorts[serialKind];
        config_.SetDevConfig(device, port.command, port.channel, kept, port.size, kSerialConfigWaitMs);
    }
    SetError(0);
    return left;
}

int32_t CDevControl::SerialWrite(CDvrDevice *device, int32_t serialType, const void *data, int32_t length) {
    if (!data || length <= 0)
        return SetError(OPTRINET_BAD_ARGUMENT);
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    // Type 1 writes with kind 7 and reads with kind 6; any other type uses 9 and 8.
    info.kind = serialType == 1 ? 7 : 9;
    info.entry = const_cast<void *>(data);
    info.value2 = length;
    // Any status other than -1 counts as written, since the device's code is not looked at
    // further.
    return SetError(Exchange(device, info, ctx, kControlWaitMs));
}

// An answer without a status takes the serial branch of OnSnapReply: up to size bytes are copied
// and counted in returned, and a longer answer fails with OPTRINET_DEV_VER_NOMATCH.
int32_t CDevControl::SerialRead(CDvrDevice *device, int32_t serialType, void *buffer, int32_t size,
                                int32_t *returned) {
    if (!buffer || size <= 0 || !returned)
        return SetError(OPTRINET_BAD_ARGUMENT);
    *returned = 0;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ctx.buffer = buffer;
    ctx.capacity = size;
    ctx.resultLength = returned;
    ControlOpenInfo info;
    info.callback = OnSnapReply;
    info.kind = serialType == 1 ? 6 : 8;
    info.value1 = size; // travels as its low byte
    return SetError(Exchange(device, info, ctx, kShortWaitMs));
}

int32_t CDevControl::MakeKeyFrame(CDvrDevice *device, int32_t channel, int32_t stream) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 10;
    info.value1 = channel;
    info.value2 = stream;
    return SetError(Exchange(device, info, ctx, kShortWaitMs));
}

// Opens the local channel before asking the device to send, so the callback is in place when the
// first data arrives. Returns 1, or 0 with the last error set.
int32_t CDevControl::StartUploadData(CDvrDevice *device, int32_t type, void *callback, void *user) {
    if (!device)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    KindOpenInfo open;
    open.kind = type;
    open.kindCallback = reinterpret_cast<OptrinetKindCallback>(callback);
    open.kindUser = user;
    CDvrChannel *upload = device->OpenChannel(kChannelUpload, &open, 16);
    if (!upload)
        return SetError(OPTRINET_OPEN_CHANNEL_ERROR), 0;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 12;
    info.value1 = type;
    info.value2 = 1;
    const int32_t code = Exchange(device, info, ctx, kShortWaitMs);
    if (code != 0) {
        // Undoes this type's registration and closes the channel if RemoveKind returns 2; in other
        // cases the channel stays open.
        if (static_cast<CUploadChannel *>(upload)->RemoveKind(type) == 2)
            upload->Close();
        upload->channel_DecRef();
        return SetError(code), 0;
    }
    // Drops this call's reference and not the channel, which StopUploadData and DropDevice later
    // find again through GetChannel.
    upload->channel_DecRef();
    SetError(0);
    return 1;
}

// Works in the opposite order to StartUploadData: the device is told to stop first, and the
// callback is removed once it has answered.
int32_t CDevControl::StopUploadData(CDvrDevice *device, int32_t type) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 12;
    info.value1 = type;
    info.value2 = 0;
    const int32_t code = Exchange(device, info, ctx, kShortWaitMs);
    if (code != 0)
        return SetError(code), 0;
    CDvrChannel *upload = device->GetChannel(kChannelUpload, 0, 0);
    if (!upload)
        return 0;
    const int32_t left = static_cast<CUploadChannel *>(upload)->RemoveKind(type);
    if (left == 2)
        upload->Close();
    upload->channel_DecRef();
    SetError(0);
    // 0 already stands for failure in this method, so RemoveKind's 0 is passed on as -1.
    return left == 0 ? -1 : left;
}

// A null device is skipped and the result is still true.
bool CDevControl::SetKeepLifeTime(CDvrDevice *device, int32_t periodSeconds, int32_t idleTimeoutSeconds) {
    if (device)
        device->SendKeepAlive(periodSeconds, idleTimeoutSeconds);
    return true;
}

// The result buffer must have room for 82804 bytes. A shorter answer leaves the rest of it
// untouched, and its length is not reported.
bool CDevControl::SearchDeviceEx(CDvrDevice *device, void *result, int32_t value, int32_t waitMs) {
    constexpr int32_t kResultSize = 82804;
    if (!result)
        return SetError(OPTRINET_BAD_ARGUMENT), false;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ctx.buffer = result;
    ctx.capacity = kResultSize;
    ControlOpenInfo info;
    info.callback = OnCopyReply;
    info.kind = 13;
    info.channel = -1;
    info.value1 = value;
    return SetError(Exchange(device, info, ctx, waitMs)) == 0;
}

bool CDevControl::DevTalk(CDvrDevice *device, int32_t action, int32_t channel, int32_t waitMs) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 14;
    info.value1 = action;
    info.value2 = channel;
    int32_t code = Exchange(device, info, ctx, waitMs);
    // 102 and 103 fail the call; other statuses that Exchange lets through count as success.
    if (code == 0)
        code = RetMapped(ctx.ret, true);
    return SetError(code) == 0;
}

// The result buffer must hold 164 bytes. The body is copied before the status is judged, so the
// buffer may have changed even when the call returns false.
bool CDevControl::FindAudioFile(CDvrDevice *device, void *result, int32_t waitMs) {
    constexpr int32_t kResultSize = 164;
    if (!result)
        return SetError(OPTRINET_BAD_ARGUMENT), false;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ctx.buffer = result;
    ctx.capacity = kResultSize;
    ControlOpenInfo info;
    info.callback = OnCopyReply;
    info.kind = 16;
    int32_t code = Exchange(device, info, ctx, waitMs);
    // 101 is tested by hand because RetMapped would turn it into 0.
    if (code == 0 && ctx.ret == 101)
        code = OPTRINET_DEV_RET_101;
    return SetError(code) == 0;
}

bool CDevControl::ControlAudio(CDvrDevice *device, const void *control, int32_t waitMs) {
    if (!control)
        return SetError(OPTRINET_BAD_ARGUMENT), false;
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 15;
    info.entry = const_cast<void *>(control);
    int32_t code = Exchange(device, info, ctx, waitMs);
    if (code == 0)
        code = RetMapped(ctx.ret, true);
    return SetError(code) == 0;
}

// Opening the channel sends the request, and no reply context is set up. The return value is 0 in
// both cases, so the outcome can be told from the last error alone.
int32_t CDevControl::GPIOControl(CDvrDevice *device, int32_t value) {
    ControlOpenInfo info;
    info.kind = 21;
    info.value1 = value;
    CDvrChannel *channel = device ? device->OpenChannel(kChannelControl, &info, 16) : nullptr;
    if (!channel) {
        SetError(OPTRINET_OPEN_CHANNEL_ERROR);
        return 0;
    }
    channel->Close(); // nobody waits for an answer
    channel->channel_DecRef();
    SetError(0);
    return 0;
}

// Follows the same steps as Exchange, but also checks whether the channel was still open and maps
// every device status other than success to an SDK error. value is the byte length of data.
int32_t CDevControl::ControlOperation(CDvrDevice *device, int32_t kind, int32_t value, const void *data) {
    if (kind != 23 && kind != 25 && kind != 26)
        return SetError(OPTRINET_BAD_ARGUMENT);
    auto ctx = std::make_unique<SyncReplyContext>();
    ctx->ret = -1;
    ctx->buffer = const_cast<void *>(data);
    ctx->capacity = value;
    ControlRawData raw{data, value};
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = kind;
    info.entry = &raw;
    info.user = ctx.get();
    CDvrChannel *channel = device ? device->OpenChannel(kChannelControl, &info, 16) : nullptr;
    if (!channel)
        return SetError(OPTRINET_OPEN_CHANNEL_ERROR);
    const bool answered = ctx->replyEvent.wait(uint32_t(kControlWaitMs));
    const bool wasOpen = channel->Close();
    AwaitDelivery(channel, 1);
    channel->channel_DecRef();
    // A channel that was already closed before this call closed it is reported first, ahead of a
    // timeout or any status.
    if (!wasOpen)
        return SetError(OPTRINET_CLOSE_CHANNEL_ERROR);
    if (!answered)
        return SetError(OPTRINET_TIMEOUT);
    if (ctx->ret == -1)
        return SetError(OPTRINET_DEV_VER_NOMATCH);
    return SetError(ctx->ret == kOptrinetRetOk ? 0 : DevRetToSdkError(ctx->ret));
}

// Upgrade sessions.

struct CDevControl::UpgradeSession {
    CDvrDevice *device = nullptr;
    // Carries the reference that OpenChannel returned; Release gives it back.
    CDvrChannel *channel = nullptr;
    uint32_t handle = 0;
    OptrinetUpgradeCallback callback = nullptr;
    void *user = nullptr;
    std::atomic<int32_t> refs{1}; // the list's, plus one per event in delivery
    // Written while an event is delivered and read by GetUpgradeState on another thread, hence
    // atomic. It stays 0 until an event sets it to 1, 2 or 3.
    std::atomic<int32_t> state{0};
};

namespace {

void Unref(CDevControl::UpgradeSession *s) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (s->refs.fetch_sub(1) == 1)
        delete s;
}

// Cuts after the last slash of either kind: "fw/a\b.bin" gives "b.bin", and a path that ends in a
// slash gives an empty name.
std::string BaseName(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

} // namespace

// Translates a channel event into a session state and the two values for the caller's callback.
// Event 0 with 10 and 4 stores state 2 and passes 10 and 4; event 3 stores state 3 and passes 0
// and -2. An unlisted event changes nothing but still returns 1.
int32_t OnUpgradeEvent(CDvrChannel *channel, int32_t first, int32_t second, int32_t event, void *user) {
    auto *s = static_cast<CDevControl::UpgradeSession *>(user);
    if (!s)
        return -1;
    // The channel lets one event in at a time and none once it is closed, so the
    // session is alive here and the callbacks never overlap; the event's reference
    // keeps it for a close from inside the callback.
    s->refs.fetch_add(1);
    int32_t known = 0;
    CDvrDevice *device = channel ? channel->Device() : nullptr;
    // Without a callback the state is not updated either, so GetUpgradeState keeps returning 0.
    if (device && s->callback) {
        known = 1;
        int32_t state = -1, a = 0, b = 0;
        switch (event) {
        case 0:
            state = 2, a = first, b = second;
            break;
        case 2:
            state = 1, b = -1;
            break;
        case 3:
            state = 3, b = -2;
            break;
        case 4:
            state = 2, b = second;
            break;
        case 5:
            state = 1, b = -3;
            break;
        default:
            break;
        }
        if (state >= 0) {
            // Stored before the call, so that a callback asking for the state already gets the new
            // one.
            s->state.store(state);
            s->callback(reinterpret_cast<OptrinetHandle>(device), OptrinetHandle(s->handle), a, b, s->user);
        }
    }
    // Deletes the session if the callback closed the upgrade, so nothing may read s after this.
    Unref(s);
    return known;
}

// Announces the file to the device, creates a session, opens the upgrade channel, lists the
// session and last starts the sending. The file is merely measured here, and the channel receives
// its path. Returns a positive handle, or 0 with the last error set.
int64_t CDevControl::Upgrade(CDvrDevice *device, int32_t type, const char *file, void *callback, void *user,
                             void *extra) {
    // The channel carries the name in a 256-byte field: a longer one is refused
    // before anything reaches the device.
    if (!file || !*file || std::strlen(file) >= kUpgradeNameMax)
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    if (!device)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    FILE *f = std::fopen(file, "rb");
    if (!f)
        return SetError(OPTRINET_FILE_ERROR), 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fclose(f);
    // A failed seek or tell leaves -1, and the upper bound is needed because FileLength is an
    // int32_t.
    if (size < 0 || size > long(INT32_MAX))
        return SetError(OPTRINET_FILE_ERROR), 0;

    UpgradeControl announce{};
    announce.Type = type;
    announce.FileName = BaseName(file);
    announce.FileLength = int32_t(size);
    // Takes at most 64 characters and stops at a zero, so a full 64-character text needs no
    // terminator.
    if (extra)
        announce.Md5.assign(static_cast<const char *>(extra), strnlen(static_cast<const char *>(extra), 64));
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnControlReply;
    info.kind = 2;
    info.entry = &announce;
    int32_t code = Exchange(device, info, ctx, kAnnounceWaitMs);
    // A channel that did not open is reported as -1, a device refusal is mapped, and other errors
    // from Exchange keep their code.
    if (code == OPTRINET_OPEN_CHANNEL_ERROR)
        code = -1;
    else if (code == 0 && ctx.ret != kOptrinetRetOk)
        code = DevRetToSdkError(ctx.ret);
    if (code < 0)
        return SetError(code), 0;

    auto *session = new (std::nothrow) UpgradeSession;
    if (!session)
        return SetError(OPTRINET_NO_MEMORY), 0;
    session->device = device;
    session->callback = reinterpret_cast<OptrinetUpgradeCallback>(callback);
    session->user = user;
    {
        // Advancing nextHandle_ under the lock gives two concurrent calls different numbers,
        // although the session is listed later. Zero is skipped because it is the failure result,
        // and the counter reaches it when it wraps.
        std::lock_guard<std::mutex> l(listLock_);
        do { // the next free non-zero number
            session->handle = nextHandle_++;
        } while (session->handle == 0 || sessions_.count(session->handle));
    }
    UpgradeOpenInfo open;
    open.upgradeCallback = OnUpgradeEvent;
    open.user = session;
    // The length check at the top leaves at most 255 characters, so the zero fits as well.
    std::memcpy(open.filePath, file, std::strlen(file) + 1);
    open.fileSize = uint32_t(size);
    CDvrChannel *channel = device->OpenChannel(kChannelUpgrade, &open, 16);
    if (!channel) {
        // Deleted directly, because Release needs a channel to close.
        delete session;
        return SetError(OPTRINET_OPEN_CHANNEL_ERROR), 0;
    }
    session->channel = channel;
    // Copied out now, as the return value is needed when the session may already be gone.
    const uint32_t handle = session->handle;
    bool listed;
    {
        std::lock_guard<std::mutex> l(listLock_);
        // A logout past its drop would never close it: refused (the drop follows the mark).
        listed = !device->Dropping();
        if (listed)
            sessions_[handle] = session;
    }
    if (!listed) {
        // The session was not listed, so this call still owns it and must close the channel
        // itself.
        Release(session);
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    }
    // From here the sender's progress callback may close the upgrade and free the
    // session: nothing of it is read after the start.
    channel->Control(0, nullptr);
    SetError(0);
    return int64_t(handle);
}

int32_t CDevControl::GetUpgradeState(int64_t handle) {
    std::lock_guard<std::mutex> l(listLock_);
    // The range is checked before the handle is narrowed to 32 bits; otherwise 4294967297 would
    // find the session with handle 1.
    auto it =
        handle > 0 && handle <= int64_t(UINT32_MAX) ? sessions_.find(uint32_t(handle)) : sessions_.end();
    if (it == sessions_.end())
        return OPTRINET_UNKNOWN_HANDLE;
    if (!it->second)
        return OPTRINET_NO_MEMORY;
    return it->second->state.load();
}

// Ends a session and gives back the list's reference. Call it once, after the session has left the
// table and without listLock_. Returns whether the channel was still open.
bool CDevControl::Release(UpgradeSession *s) {
    // After the close no event reaches the session but the one this thread may be
    // inside (closed from its own progress callback), whose reference keeps it; the
    // sender is joined, or from its own callback joined later by the library.
    const bool wasOpen = s->channel->Close();
    s->channel->channel_DecRef();
    s->channel = nullptr;
    Unref(s);
    return wasOpen;
}

int32_t CDevControl::CloseUpgrade(int64_t handle) {
    UpgradeSession *s = nullptr;
    std::unique_ptr<DeviceHold> device;
    {
        std::lock_guard<std::mutex> l(listLock_);
        auto it =
            handle > 0 && handle <= int64_t(UINT32_MAX) ? sessions_.find(uint32_t(handle)) : sessions_.end();
        if (it == sessions_.end())
            return OPTRINET_UNKNOWN_HANDLE;
        if (!it->second)
            return OPTRINET_NO_MEMORY;
        s = it->second;
        // Whoever erases the entry under the lock is the one to release it, so two closes cannot
        // both free the session.
        sessions_.erase(it); // a second close finds nothing
        // Taken while listed, before a logout's drop can pass: the close stops the
        // sender, which sends through the session.
        device = std::make_unique<DeviceHold>(s->device);
    }
    // Runs after the lock is gone, while the hold, declared outside the block, keeps the device
    // until the return.
    return Release(s) ? 0 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

// Moves the matching sessions out of the table under the lock, then releases them one by one.
// Returns -1 if any of their channels was already closed, else 0; the others are released all the
// same.
template <typename Match> int32_t CDevControl::CloseMatching(Match match) {
    std::vector<UpgradeSession *> closing;
    {
        std::lock_guard<std::mutex> l(listLock_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second && match(*it->second)) {
                closing.push_back(it->second);
                // erase returns the next entry, which keeps the walk valid while entries are
                // removed.
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Closed outside the list lock: a progress callback may be asking for a state.
    int32_t result = 0;
    for (UpgradeSession *s : closing)
        if (!Release(s))
            result = -1;
    return result;
}

int32_t CDevControl::CloseAll() {
    return CloseMatching([](const UpgradeSession &) { return true; });
}

// Ends the device's upload channel and its upgrades. It must run after the device is marked as
// dropping: Upgrade checks that mark under listLock_, so a session is either listed in time to be
// closed here or refused there. The result covers the upgrades, not the upload channel.
int32_t CDevControl::DropDevice(CDvrDevice *device) {
    // The upload's worker stops with the logout, whoever still holds the session.
    if (CDvrChannel *upload = device ? device->GetChannel(kChannelUpload, 0, 0) : nullptr) {
        upload->Close();
        upload->channel_DecRef();
    }
    return CloseMatching([device](const UpgradeSession &s) { return s.device == device; });
}
