/*
 * Keeps one subscription per device and channel for an event stream: a start opens a stream
 * channel and then asks the device over a short-lived control channel to begin, and the last stop
 * undoes both. Incoming data reaches a free handler with the subscription as its user value; the
 * handler checks or reassembles it under the subscription's lock, copies the callbacks and calls
 * them once the lock is let go. A record is listed before its channel opens and removed after it
 * closes, and its starting and stopping marks hold back other starts and drops meanwhile. Alarm
 * channels take a simpler path: one a device, without a count or callbacks, their data going to
 * the SDK's queue.
 */
#include "streams/subscriptions.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "core/engine/tp_engine.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "mappings/face_records.h"

namespace {

// Start and stop travel in value2 of the control request; the claim goes in the kind field of the
// stream channel's own open record.
constexpr int32_t kActionStart = 0;
constexpr int32_t kActionStop = 1;
constexpr int32_t kActionClaim = 2;
constexpr int32_t kRetNoChannel = 121;
// The two head forms differ by the extension: 256 + 3072 = 3328.
constexpr uint32_t kFaceHeadSize = 256;
constexpr uint32_t kFaceHeadWithExtension = 3328;
constexpr uint32_t kFaceHeadExtension = 3072;
constexpr uint32_t kLargestFrame = 2097152;
// A compare record must hold at least 220 + 16 = 236 bytes for the address to be written into it.
constexpr size_t kSnapTimeAddressOffset = 220;
constexpr size_t kAddressTextBytes = 16;

// Copied rather than cast, as the word may lie at any alignment in the received data; it is read
// in the host's byte order.
uint32_t ReadU32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A finished picture taken out of the subscription (sub.lock held), delivered after
// the lock is let go.
struct FacePicture {
    QDTools::ZeroedBytes buffer;
    uint32_t total = 0;
    uint32_t headSize = 0;
};

// Moves the buffer out, so the picture outlives the lock and the next one gets memory of its own.
// The zeroed counts make later pieces without a head be ignored until a new head arrives.
FacePicture TakeFacePicture(DealSubscription &sub) {
    FacePicture p;
    p.buffer = std::move(sub.buffer);
    p.total = sub.total;
    p.headSize = sub.headSize;
    sub.total = sub.expected = sub.offset = 0;
    return p;
}

// The callbacks get pointers into the picture's buffer and into two local arrays, all gone after
// the call, so a receiver must copy what it keeps. The same arrays go to each callback in turn.
void DeliverFacePicture(const FacePicture &p, const std::vector<DealCallback> &callbacks, int64_t handle) {
    char *b = p.buffer.get();
    const uint32_t imageLength = p.total - p.headSize;
    // Stays all zero for a picture with the short head, so callbacks get a readable block in both
    // cases.
    char extension[kFaceHeadExtension] = {};
    if (p.headSize == kFaceHeadWithExtension)
        std::memcpy(extension, b + kFaceHeadSize, kFaceHeadExtension);
    char head[kFaceHeadSize];
    std::memcpy(head, b, kFaceHeadSize);
    // A head without an image is still delivered, with a null image and length 0.
    char *image = imageLength ? b + p.headSize : nullptr;
    for (const DealCallback &c : callbacks)
        reinterpret_cast<OptrinetFaceImageFn>(c.fn)(handle, image, int32_t(imageLength), head, extension,
                                                    c.user);
}

// Every callback of the copy with (handle, data, length, user), no lock held: a
// callback may stop its subscription or change the callbacks.
void CallAll(const std::vector<DealCallback> &callbacks, int64_t handle, char *data, int32_t length) {
    for (const DealCallback &c : callbacks)
        reinterpret_cast<OptrinetSubscriptionFn>(c.fn)(handle, data, length, c.user);
}

} // namespace

// Replies and data.

int32_t OnSubscriptionReply(CDvrChannel *, char *, int32_t, void *status, void *context) {
    auto *ctx = static_cast<SyncReplyContext *>(context);
    if (!ctx)
        return -1;
    // Stored before the event is set, because the waiting thread reads ret as soon as it wakes. A
    // reply without a status counts as 0.
    ctx->ret = status ? *static_cast<int32_t *>(status) : 0;
    ctx->replyEvent.set();
    return 1;
}

// Needs sub->lock held. The channel is null until Start stores it and again after SendStop, so a
// checked delivery outside that span gets 0 and is dropped.
int64_t CDealManager::HandleOf(DealSubscription *sub, CDvrChannel *channel, bool checkChannel) {
    if (checkChannel && channel != sub->channel)
        return 0;
    return sub->handle;
}

// Returns -1 for unusable input and 1 both for a delivered record and for one dropped because it
// came from another channel. An empty record with non-null data is still delivered.
int32_t OnCarPlateData(CDvrChannel *channel, char *data, int32_t length, void *, void *subscription) {
    auto *sub = static_cast<DealSubscription *>(subscription);
    if (!sub)
        return -1;
    std::vector<DealCallback> callbacks;
    int64_t handle;
    {
        std::lock_guard<std::mutex> l(sub->lock);
        handle = CDealManager::HandleOf(sub, channel, true);
        if (!handle)
            return 1;
        if (!data || length < 0)
            return -1;
        callbacks = sub->callbacks;
    }
    CallAll(callbacks, handle, data, length);
    return 1;
}

namespace {

// One piece of a face picture into the subscription (sub.lock held): -1 when memory
// ran out, 1 when a picture is now whole in the buffer, else 0.
int32_t TakeFacePiece(DealSubscription &sub, const char *data, uint32_t n) {
    // The picture's state is in total, offset and expected: a head sets them, and each later piece
    // moves offset up and expected down by the same amount.
    const auto *u = reinterpret_cast<const uint8_t *>(data);
    // The length test comes first because the last word read ends at byte 256. Byte 2 is not
    // compared.
    if (n >= kFaceHeadSize && u[0] == 0x50 && u[1] == 0x4A && u[3] == 0x4A &&
        ReadU32(data + 252) == 0x0000FEFE) {
        // A new head drops a picture still unfinished, so a lost piece costs that picture and not
        // the ones after it.
        sub.buffer.reset();
        sub.total = sub.expected = sub.offset = 0;
        // The form is told by the piece's length alone: exactly 256 bytes means the short head,
        // anything longer the 3328-byte one.
        const uint32_t headSize = n <= kFaceHeadSize ? kFaceHeadSize : kFaceHeadWithExtension;
        const uint32_t imageLength = ReadU32(data + 12);
        // The device's length word: nothing larger than a frame can carry is taken
        // (and head + length + 1 never wraps).
        if (imageLength > kLargestFrame)
            return 0;
        // With the long head and an image of 100000 bytes, total is 103328 and the buffer has
        // 103329 bytes.
        const uint32_t total = headSize + imageLength;
        sub.buffer = QDTools::MakeZeroedBytes(size_t(total) + 1);
        if (!sub.buffer)
            return -1;
        // A piece shorter than its head form, say 1000 bytes of 3328, leaves the rest of the head
        // zero from the allocation.
        std::memcpy(sub.buffer.get(), data, std::min(headSize, n));
        sub.headSize = headSize;
        sub.total = total;
        sub.offset = headSize;
        sub.expected = imageLength;
        // Nothing more will come for an empty image, so the picture is whole with its head.
        return imageLength == 0 ? 1 : 0;
    }
    if (!sub.buffer || sub.expected == 0)
        return 0; // no image in progress
    // Bytes beyond the announced image are ignored: with 100000 expected, pieces of 60000 and
    // 50000 bytes give 60000, then 40000, and the second returns 1.
    const uint32_t take = std::min(n, sub.expected);
    std::memcpy(sub.buffer.get() + sub.offset, data, take);
    sub.offset += take;
    sub.expected -= take;
    return sub.expected == 0 ? 1 : 0;
}

} // namespace

int32_t OnFacePictureData(CDvrChannel *channel, char *data, int32_t length, void *, void *subscription) {
    auto *sub = static_cast<DealSubscription *>(subscription);
    if (!sub || !data || length <= 0)
        return -1;
    // Like the device's own receiver, the channel is not compared: the handle is the
    // subscription's whichever of its channels delivers.
    (void)channel;
    // Owns the finished picture outside the lock, so the memory lasts through the callbacks and is
    // freed on return.
    FacePicture done;
    std::vector<DealCallback> callbacks;
    int64_t handle;
    {
        std::lock_guard<std::mutex> l(sub->lock);
        handle = sub->handle;
        const int32_t taken = TakeFacePiece(*sub, data, uint32_t(length));
        // An unfinished picture or an ignored piece is a normal result for the channel, so 0
        // becomes 1 here; only the failed allocation is reported as -1.
        if (taken <= 0)
            return taken < 0 ? -1 : 1;
        done = TakeFacePicture(*sub);
        callbacks = sub->callbacks;
    }
    DeliverFacePicture(done, callbacks, handle);
    return 1;
}

// Changes the received record in place before delivery: the callbacks see the device's address
// where the last 16 bytes of the capture time were.
int32_t OnFaceCompareData(CDvrChannel *channel, char *data, int32_t length, void *, void *subscription) {
    auto *sub = static_cast<DealSubscription *>(subscription);
    if (!sub)
        return -1;
    std::vector<DealCallback> callbacks;
    int64_t handle;
    {
        std::lock_guard<std::mutex> l(sub->lock);
        handle = CDealManager::HandleOf(sub, channel, true);
        if (!handle)
            return 1;
        if (!data || length < int32_t(kSnapTimeAddressOffset + kAddressTextBytes))
            return -1;
        // The device's address text in the second half of the capture time.
        char address[kAddressTextBytes] = {};
        if (sub->device) {
            const char *text = sub->device->Address();
            // At most 16 bytes are taken and the rest stays zero: 11 characters leave 5 zero
            // bytes, while a text of 16 or more has no terminator.
            std::memcpy(address, text, strnlen(text, kAddressTextBytes));
        }
        std::memcpy(data + kSnapTimeAddressOffset, address, kAddressTextBytes);
        callbacks = sub->callbacks;
    }
    CallAll(callbacks, handle, data, length);
    return 1;
}

// The extra argument must be present for the delivery to count, though it is not passed to the
// callbacks.
int32_t OnFaceMonitorData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *subscription) {
    auto *sub = static_cast<DealSubscription *>(subscription);
    if (!sub || !extra)
        return -1;
    std::vector<DealCallback> callbacks;
    int64_t handle;
    {
        std::lock_guard<std::mutex> l(sub->lock);
        handle = CDealManager::HandleOf(sub, channel, true);
        if (!handle)
            return 1;
        callbacks = sub->callbacks;
    }
    CallAll(callbacks, handle, data, length);
    return 1;
}

// Here the user value is the SDK's services, not a subscription, so alarms of all devices meet in
// one queue and are told apart by the device value in the entry.
int32_t OnAlarmChannelData(CDvrChannel *channel, char *data, int32_t length, void *, void *sdk) {
    auto *manager = static_cast<ISdkServices *>(sdk);
    if (!manager || !channel)
        return -1;
    std::unique_ptr<AlarmQueueEntry> entry(new (std::nothrow) AlarmQueueEntry());
    if (!entry)
        return -1;
    entry->device = reinterpret_cast<int64_t>(channel->Device());
    // Longer alarm data is cut to the entry's size. An alarm without data is queued all the same.
    if (data && length > 0)
        std::memcpy(entry->info, data, std::min<size_t>(size_t(length), sizeof entry->info));
    manager->PushMessage(std::move(entry));
    return 1;
}

// The subscription pattern.

CDealManager::~CDealManager() {
    std::lock_guard<std::mutex> l(lock_);
    // Each channel is closed before its record is deleted, since the record is the user value its
    // deliveries are given. No stop request is sent to the device here.
    for (DealSubscription *sub : subs_) {
        if (sub->channel) {
            sub->channel->Close();
            sub->channel->channel_DecRef();
        }
        delete sub;
    }
    subs_.clear();
}

// Needs lock_ held. Handle 0 is refused because a record still starting may carry it.
DealSubscription *CDealManager::Find(int64_t handle) {
    if (handle == 0)
        return nullptr;
    for (DealSubscription *sub : subs_)
        if (!sub->starting && !sub->stopping && sub->handle == handle)
            return sub;
    return nullptr;
}

// Counts starting and stopping subscriptions too.
size_t CDealManager::Count() {
    std::lock_guard<std::mutex> l(lock_);
    return subs_.size();
}

// Needs lock_ held. Runs from 1 up to 2147483647 and then begins again at 1, stepping over handles
// still listed, so a handle is never 0, negative or shared by two listed records.
int64_t CDealManager::NextNarrowHandle() {
    for (;;) {
        lastHandle_ = lastHandle_ == INT32_MAX ? 1 : lastHandle_ + 1;
        const int64_t h = lastHandle_;
        if (std::none_of(subs_.begin(), subs_.end(),
                         [h](const DealSubscription *s) { return s->handle == h; }))
            return h;
    }
}

// Needs lock_ held, and the record's channel already closed or never opened; the pointer is dead
// afterwards.
void CDealManager::Remove(DealSubscription *sub) {
    subs_.remove(sub);
    delete sub;
}

// Waits for the device, so it runs with neither the manager's nor a subscription's lock held.
// opened tells the caller whether the control channel was there, whatever the outcome.
int32_t CDealManager::ControlExchange(CDvrDevice *device, int32_t channelNo, int32_t action, uint32_t waitMs,
                                      bool *opened) {
    SyncReplyContext ctx;
    // The reply handler writes into this local through the user pointer, so no reply may still be
    // running when the function returns.
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnSubscriptionReply;
    info.user = &ctx;
    info.channel = channelNo;
    info.kind = kind_.commandKind;
    info.value2 = action;
    CDvrChannel *control = device->OpenChannel(kChannelControl, &info, 16);
    *opened = control != nullptr;
    if (!control)
        return -1;
    const bool answered = ctx.replyEvent.wait(waitMs);
    ctx.replyEvent.reset();
    // Order matters: the close comes first, then the wait for a reply being delivered, and only
    // then is the reference given up and ctx allowed to go.
    control->Close();
    AwaitDelivery(control);
    control->channel_DecRef();
    // The answer is judged by the wait alone: a reply landing during the close still counts as a
    // timeout.
    if (!answered)
        return OPTRINET_TIMEOUT;
    if (ctx.ret == kOptrinetRetOk)
        return 0;
    if (ctx.ret == kRetNoChannel)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    return DevRetToSdkError(ctx.ret);
}

int32_t CDealManager::SetError(int32_t code) {
    sdk_.SetLastError(code);
    return code;
}

// Of the caller's open record only the values and the stream id count; the callback, user, channel
// and kind are set here. Each successful start needs its own Stop.
int64_t CDealManager::Start(CDvrDevice *device, int32_t channelNo, ShortOpenInfo open) {
    // The comma expression records the error and returns 0, while a failed start request further
    // down returns its negative code.
    if (!device || sdk_.CheckDevice(device, 0) != 0)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    DealSubscription *sub = nullptr;
    {
        std::unique_lock<std::mutex> l(lock_);
        // A start or a stop of the same pair still in progress is waited for: the
        // pair ends with one subscription, never two.
        for (;;) {
            auto it = std::find_if(subs_.begin(), subs_.end(), [&](const DealSubscription *s) {
                return s->device == device && s->channelNo == channelNo;
            });
            if (it == subs_.end())
                break;
            if (!(*it)->starting && !(*it)->stopping) {
                // A further start only adds a reference: its open values are not sent, and the
                // subscription keeps those of the first start.
                ++(*it)->refCount;
                return (*it)->handle;
            }
            // A stop waits for the delivery this thread may be inside of.
            if (OnTPDealThread())
                return SetError(OPTRINET_BAD_ARGUMENT), 0;
            // The lock is free during the wait and the record may be deleted, so the search starts
            // over instead of using the old iterator.
            changed_.wait(l);
        }
        // A logout under way has dropped (or is dropping) what it found: nothing new
        // may start behind it.
        if (device->Dropping())
            return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
        sub = new (std::nothrow) DealSubscription;
        if (!sub)
            return SetError(OPTRINET_NO_MEMORY), 0;
        sub->device = device;
        sub->channelNo = channelNo;
        // Given before the channel opens, as a face picture delivery takes the handle without
        // comparing the channel.
        if (kind_.narrowHandles)
            sub->handle = NextNarrowHandle();
        // Listing the record while it is still starting reserves the pair, so the slow open and
        // exchange can run without the lock.
        subs_.push_back(sub);
    }
    // For an open that failed, when there is no channel to close. The waiters are woken because a
    // start of the same pair or a drop may be blocked on this record.
    auto forget = [&] {
        std::lock_guard<std::mutex> l(lock_);
        Remove(sub);
        changed_.notify_all();
    };

    open.callback = kind_.handler;
    open.user = sub;
    open.channel = channelNo;
    open.kind = kActionClaim;
    CDvrChannel *channel = device->OpenChannel(kind_.channelType, &open, 16);
    if (!channel) {
        forget();
        // A refusal the open did not record (a channel number out of range) is still one.
        const int32_t code = device->GetOpenError();
        return SetError(code < 0 ? code : OPTRINET_OPEN_CHANNEL_ERROR), 0;
    }
    int64_t handle;
    {
        // The handle is read under either lock, by Find under the manager's and by deliveries
        // under the subscription's, so writing it takes both, in that order.
        std::lock_guard<std::mutex> l(lock_);
        std::lock_guard<std::mutex> sl(sub->lock);
        sub->channel = channel;
        // Wide handles are the channel's address, which is known only now and needs the full 64
        // bits.
        if (!kind_.narrowHandles)
            sub->handle = reinterpret_cast<int64_t>(channel);
        handle = sub->handle;
    }
    bool opened = false;
    const int32_t code = ControlExchange(device, channelNo, kActionStart,
                                         OptrinetSettings().subscriptionStartWaitMs.load(), &opened);
    if (code < 0) {
        // Ended at once, as at its last stop; a start waiting for it begins afresh.
        SendStop(sub, -1);
        std::lock_guard<std::mutex> l(lock_);
        Remove(sub);
        changed_.notify_all();
        SetError(code);
        return code;
    }
    std::lock_guard<std::mutex> l(lock_);
    // From here the handle can be found. AddCallback needs that, so data arriving earlier is
    // delivered to an empty list.
    sub->starting = false;
    changed_.notify_all();
    return handle;
}

// Sends the stop request, closes the stream channel and gives up its reference, but leaves the
// record listed for the caller to remove.
int32_t CDealManager::SendStop(DealSubscription *sub, int32_t mode) {
    // The record is listed (starting or stopping) while this runs, so a logout waits
    // for it and the session is still there; the reference keeps it so for the whole
    // exchange.
    const DeviceHold device(sub->device);
    CDvrChannel *channel;
    {
        std::lock_guard<std::mutex> sl(sub->lock);
        // For most kinds the callbacks go before the request, so data arriving during the exchange
        // reaches nobody. A delivery that has already copied them still finishes.
        if (mode == -1 && !kind_.clearAfterWait) {
            sub->callbacks.clear();
            sub->managementCallbacks.clear();
            sub->refCount = 0;
        }
        channel = sub->channel;
    }
    // A subscription without a channel has nothing to end, so a repeated call is harmless and
    // gives 1.
    if (!channel)
        return 1;
    bool opened = false;
    // The result is not used: the channel is closed whether the device agrees, refuses or stays
    // silent.
    if (device.get() && channel->Device())
        ControlExchange(device.get(), sub->channelNo, kActionStop,
                        OptrinetSettings().subscriptionStopWaitMs.load(), &opened);
    // The late form: callbacks go on receiving while the device is asked. When no control channel
    // opened they stay until the record is deleted.
    if (mode == -1 && kind_.clearAfterWait && opened) {
        std::lock_guard<std::mutex> sl(sub->lock);
        sub->callbacks.clear();
        sub->refCount = 0;
    }
    // The close waits for a delivery in progress and stops further ones.
    const bool closed = channel->Close();
    {
        // The pointer is cleared before the reference goes, so nobody holding the lock can pick up
        // a released channel. An unfinished picture is freed with it.
        std::lock_guard<std::mutex> sl(sub->lock);
        sub->channel = nullptr;
        sub->buffer.reset();
    }
    channel->channel_DecRef();
    return closed ? 1 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

// The caller must have marked each record as stopping under lock_. The mark keeps other stops and
// drops off it, so the pointers stay good while the lock is free.
void CDealManager::EndStopping(const std::vector<DealSubscription *> &subs) {
    // Outside the manager's lock: the stop waits for the device and for a delivery
    // in progress, whose callbacks may call into this manager.
    for (DealSubscription *sub : subs)
        SendStop(sub, -1);
    // All records are removed under one lock before the waiters are woken, so a waiting start
    // finds its pair free.
    std::lock_guard<std::mutex> l(lock_);
    for (DealSubscription *sub : subs)
        Remove(sub);
    changed_.notify_all();
}

int32_t CDealManager::Stop(int64_t handle) {
    DealSubscription *sub;
    {
        std::lock_guard<std::mutex> l(lock_);
        sub = Find(handle);
        if (!sub)
            return OPTRINET_UNKNOWN_HANDLE;
        // After two starts the first stop takes the count from 2 to 1 and returns 0 with the
        // stream still running; the second reaches 0 and ends it.
        if (--sub->refCount > 0)
            return 0;
        sub->stopping = true;
    }
    EndStopping({sub});
    return 0;
}

// Duplicates are kept: the same function and user added twice are called twice. The change applies
// from the next delivery that copies the list.
int32_t CDealManager::AddCallback(int64_t handle, void *fn, void *user, bool management) {
    return WithSubscription(handle, OPTRINET_UNKNOWN_HANDLE, [&](DealSubscription &sub) {
        std::lock_guard<std::mutex> sl(sub.lock);
        (management ? sub.managementCallbacks : sub.callbacks).push_back(DealCallback{fn, user});
        return 0;
    });
}

// Removes the first match only, and returns 0 when there is none. A delivery that copied the list
// earlier may still call the function after this returns.
int32_t CDealManager::RemoveCallback(int64_t handle, void *fn, void *user, bool management) {
    return WithSubscription(handle, OPTRINET_UNKNOWN_HANDLE, [&](DealSubscription &sub) {
        std::lock_guard<std::mutex> sl(sub.lock);
        auto &list = management ? sub.managementCallbacks : sub.callbacks;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const DealCallback &c) { return c.fn == fn && c.user == user; });
        if (it != list.end())
            list.erase(it);
        return 0;
    });
}

int32_t CDealManager::DropDevice(CDvrDevice *device) {
    if (sdk_.CheckDevice(device, 0) != 0)
        return -1;
    std::vector<DealSubscription *> gone;
    {
        std::unique_lock<std::mutex> l(lock_);
        // Starts and stops of this device still in progress end first: the session
        // must outlive their exchanges.
        changed_.wait(l, [&] {
            return std::none_of(subs_.begin(), subs_.end(), [&](const DealSubscription *s) {
                return s->device == device && (s->starting || s->stopping);
            });
        });
        for (DealSubscription *sub : subs_)
            if (sub->device == device) {
                // Counts are not looked at: however many starts are open, the subscription ends
                // and its handle becomes unknown. The lock has been held since the wait ended, so
                // no start slips in between.
                sub->stopping = true;
                gone.push_back(sub);
            }
    }
    EndStopping(gone);
    return 0;
}

// The four receive managers.

CCarPlateDeal::CCarPlateDeal(ISdkServices &sdk)
    : CReceiveDeal(sdk, DealKind{kChannelCarPlate, 20, OnCarPlateData, true, false}) {}

// The third parameter is not used; plates have no start options.
int64_t CCarPlateDeal::StartReceive(CDvrDevice *device, int32_t channelNo, const void *) {
    return deal_.Start(device, channelNo, ShortOpenInfo());
}

CFacePictureDeal::CFacePictureDeal(ISdkServices &sdk)
    : CReceiveDeal(sdk, DealKind{kChannelFacePicture, 17, OnFacePictureData, true, false}) {}

int64_t CFacePictureDeal::StartReceive(CDvrDevice *device, int32_t channelNo, const void *featureFlag) {
    ShortOpenInfo open;
    // Copied as bytes, so the caller's flag needs no alignment; without one the slot keeps its
    // default.
    if (featureFlag)
        std::memcpy(&open.values[0], featureFlag, sizeof(int32_t));
    return deal_.Start(device, channelNo, open);
}

CFaceCompareDeal::CFaceCompareDeal(ISdkServices &sdk)
    : CReceiveDeal(sdk, DealKind{kChannelFaceCompare, 18, OnFaceCompareData, false, false}) {
    // Done at construction, so the parsers are in place before this manager can open a compare
    // channel.
    InstallFaceRecordParsers();
}

int64_t CFaceCompareDeal::StartReceive(CDvrDevice *device, int32_t channelNo, const void *) {
    return StartReceiveEx(device, channelNo, nullptr);
}

// The device's order differs from the record's, so the fields are placed one by one: AlarmEn 1,
// CaptureEn 0, FeatureEn 0, LibPicEn 1 becomes 0, 1, 1, 0. A null record leaves the defaults.
int64_t CFaceCompareDeal::StartReceiveEx(CDvrDevice *device, int32_t channelNo,
                                         const FaceCompareStartInfo *info) {
    ShortOpenInfo open;
    if (info) {
        open.values[0] = info->CaptureEn;
        open.values[1] = info->LibPicEn;
        open.values[2] = info->AlarmEn;
        open.values[3] = info->FeatureEn;
    }
    return deal_.Start(device, channelNo, open);
}

CFaceMonitorDeal::CFaceMonitorDeal(ISdkServices &sdk)
    : CReceiveDeal(sdk, DealKind{kChannelFaceMonitor, 22, OnFaceMonitorData, false, true}) {}

int64_t CFaceMonitorDeal::StartReceive(CDvrDevice *device, int32_t channelNo, const void *parameters) {
    // Zeroed first, so a null parameter asks with every switch at 0. Otherwise 40 bytes are read
    // from the caller.
    FaceMonitorStartInfo info{};
    if (parameters)
        std::memcpy(&info, parameters, sizeof info);
    ShortOpenInfo open;
    // The slots do not follow the record's order: UserExDataEn1, its last field, goes third. Kept
    // and Unused are not sent.
    open.values[0] = info.FaceAttrEn;
    open.values[1] = info.FaceCmpInfoEn;
    open.values[2] = info.UserExDataEn1;
    open.values[3] = info.CaptureEn;
    open.values[4] = info.FramePicEn;
    open.values[5] = info.LibPicEn;
    open.values[6] = info.BodyPicEn;
    open.values[7] = channelNo; // "ChannelId", as "DeviceId", carries the channel number
    open.streamId = info.StreamId;
    return deal_.Start(device, channelNo, open);
}

// The alarm channel.

CAlarmDeal::~CAlarmDeal() {
    CloseAll();
}

int32_t CAlarmDeal::SetupAlarmChan(CDvrDevice *device) {
    // Held over the open as well, so two callers cannot both find no holder and open two channels.
    // A repeated setup is not counted: one close ends the channel.
    std::lock_guard<std::mutex> l(lock_);
    if (std::any_of(holders_.begin(), holders_.end(), [&](const Holder &h) { return h.device == device; }))
        return 0; // one alarm channel a device
    // A logout under way has closed (or is closing) the device's channel: none may
    // open behind it.
    if (device->Dropping())
        return OPTRINET_UNKNOWN_HANDLE;
    ShortOpenInfo open;
    open.callback = OnAlarmChannelData;
    open.user = &sdk_;
    CDvrChannel *channel = device->OpenChannel(kChannelAlarm, &open, 16);
    if (!channel) {
        const int32_t code = device->GetOpenError();
        return code < 0 ? code : OPTRINET_OPEN_CHANNEL_ERROR;
    }
    try {
        // Until the holder is stored nothing else owns the channel, so a failed insertion closes
        // and releases it here.
        holders_.push_back(Holder{device, channel});
    } catch (const std::bad_alloc &) {
        channel->Close();
        channel->channel_DecRef();
        return OPTRINET_NO_MEMORY;
    }
    return 0;
}

int32_t CAlarmDeal::CloseAlarmChan(CDvrDevice *device) {
    if (sdk_.CheckDevice(device, 0) != 0)
        return OPTRINET_UNKNOWN_HANDLE;
    std::lock_guard<std::mutex> l(lock_);
    auto it =
        std::find_if(holders_.begin(), holders_.end(), [&](const Holder &h) { return h.device == device; });
    if (it == holders_.end())
        return OPTRINET_UNKNOWN_HANDLE;
    // The holder goes even when the close reports failure, so a second call for the device finds
    // nothing and returns the unknown handle code.
    const bool closed = it->channel->Close();
    it->channel->channel_DecRef();
    holders_.erase(it);
    return closed ? 0 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

int32_t CAlarmDeal::CloseAll() {
    std::lock_guard<std::mutex> l(lock_);
    bool failed = false;
    for (Holder &h : holders_) {
        // Close stands first in the condition so that it runs for every channel; the other way
        // round, one failure would skip the remaining closes.
        failed = !h.channel->Close() || failed;
        h.channel->channel_DecRef();
    }
    holders_.clear();
    return failed ? -1 : 0;
}

int32_t CAlarmDeal::DropDevice(CDvrDevice *device) {
    // The result is dropped, as a device without an alarm channel is an ordinary case at logout.
    CloseAlarmChan(device);
    return 0;
}
