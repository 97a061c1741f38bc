#include "streams/real_play.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "core/engine/tp_engine.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "platform/optrivision_parser.h"

namespace {

constexpr int32_t kRetOk = 100;
constexpr int32_t kRetNoChannel = 121;
constexpr int32_t kActionStart = 0;
constexpr int32_t kActionStop = 1;
constexpr int32_t kLastMoveCommand = 13; // 0 to 13: directions, zoom, focus, iris
constexpr int64_t kPtzPosition = 31;
constexpr int32_t kParserMode = 2;
// The id under which the repeat timer is registered (the registry's own range).
constexpr int32_t kPtzTimerId = 0x50545A;
constexpr int32_t kPtzTimerIds = 16;

bool IsMove(int32_t command) {
    return command >= 0 && command <= kLastMoveCommand;
}

// What the monitor request names of a play; a copy, as a stop on another thread may
// end the play while its start waits.
struct MonitorTarget {
    int32_t channelNo;
    int32_t streamType;
    int32_t combine;
};

MonitorTarget TargetOf(const RealPlayEntry &entry) {
    return MonitorTarget{entry.channelNo, entry.streamType, entry.combine};
}

// The monitor request on a control channel; false when none could be opened.
bool MonitorExchange(CDvrDevice *device, const MonitorTarget &target, int32_t action, SyncReplyContext &ctx,
                     uint32_t waitMs, bool *answered) {
    ControlOpenInfo info;
    info.callback = OnRealPlayReply;
    info.user = &ctx;
    info.channel = target.channelNo;
    info.kind = 0;
    info.param = target.streamType;
    info.value1 = target.combine;
    info.value2 = action;
    CDvrChannel *control = device->OpenChannel(kChannelControl, &info, 16);
    if (!control)
        return false;
    *answered = ctx.replyEvent.wait(waitMs);
    ctx.replyEvent.reset();
    control->Close();
    AwaitDelivery(control);
    control->channel_DecRef();
    return true;
}

} // namespace

// Frame parser.

FrameParser::FrameParser() : handle_(platform::optrivision::CreateParser(kParserMode)) {}

FrameParser::~FrameParser() {
    if (handle_)
        platform::optrivision::DestroyParser(handle_);
}

void FrameParser::Feed(const void *data, int32_t length) {
    if (handle_)
        platform::optrivision::FeedData(handle_, data, length);
}

bool FrameParser::Next(OptrinetFrameInfo *info, bool withEncodeType) {
    const platform::optrivision::ParsedFrame *f =
        handle_ ? platform::optrivision::NextFrame(handle_) : nullptr;
    if (!f)
        return false;
    std::memset(info, 0, sizeof *info);
    if (f->mediaType == 1)
        info->frameType = f->subtype == 0 ? 1 : f->subtype == 1 ? 3 : f->subtype == 2 ? 2 : 0;
    else if (f->mediaType == 2)
        info->frameType = 10;
    info->data = f->data;
    info->length = f->length;
    info->year = f->year;
    info->month = f->month;
    info->day = f->day;
    info->hour = f->hour;
    info->minute = f->minute;
    info->second = f->second;
    info->timeReserved = f->timeReserved;
    info->timeStamp = f->timeStamp;
    info->frameRate = f->frameRate;
    info->width = uint16_t(f->width);
    info->height = uint16_t(f->height);
    info->encodeType = withEncodeType ? f->encodeType : 0;
    return true;
}

// Callbacks.

namespace {

// With the entry's lock held: the list is copied, edited and put in place whole.
template <typename Edit> void EditCallbacks(RealPlayEntry &e, Edit edit) {
    auto next = e.callbacks ? std::make_shared<std::vector<RealDataCallbackEntry>>(*e.callbacks)
                            : std::make_shared<std::vector<RealDataCallbackEntry>>();
    edit(*next);
    e.callbacks = std::move(next);
}

} // namespace

int32_t OnRealData(CDvrChannel *channel, char *data, int32_t length, void *, void *user) {
    auto *entry = static_cast<RealPlayEntry *>(user);
    if (!entry)
        return -1;
    // The callbacks run from the list taken under the lock, with no lock of ours held:
    // they may stop the play, or add and remove callbacks of this play or another one.
    // The channel's close waits for this call, so the entry outlives it.
    std::shared_ptr<const std::vector<RealDataCallbackEntry>> callbacks;
    bool v2;
    {
        std::lock_guard<std::mutex> l(entry->lock);
        if (channel != entry->media || length < 0)
            return 1;
        callbacks = entry->callbacks;
        v2 = entry->v2 != 0;
    }
    const int64_t play = reinterpret_cast<int64_t>(channel);
    if (callbacks)
        for (const RealDataCallbackEntry &c : *callbacks)
            if (c.raw)
                c.raw(play, 0, reinterpret_cast<unsigned char *>(data), length, c.rawUser);
    if (v2) {
        try {
            // Only this thread feeds and reads the parser.
            entry->parser.Feed(data, length);
            OptrinetFrameInfo info;
            while (entry->parser.Next(&info, true)) {
                {
                    std::lock_guard<std::mutex> l(entry->lock);
                    if (entry->media != channel)
                        break;
                    callbacks = entry->callbacks;
                }
                if (callbacks)
                    for (const RealDataCallbackEntry &c : *callbacks)
                        if (c.v2)
                            c.v2(play, &info, c.v2User);
            }
        } catch (...) {
            // The play goes on; the next block is delivered as usual.
        }
    }
    return 1;
}

int32_t OnRealPlayReply(CDvrChannel *, char *, int32_t, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    ctx->ret = status ? *static_cast<int32_t *>(status) : 0;
    ctx->replyEvent.set();
    return 1;
}

void OnPTZRepeatTimer(int, void *user, CParaTimerImp::Timer *) {
    try {
        if (user)
            static_cast<CRealPlay *>(user)->RepeatPTZCommands();
    } catch (...) {
    }
}

// Plays.

CRealPlay::~CRealPlay() {
    std::lock_guard<std::mutex> l(timerLock_);
    if (timerId_ >= 0)
        CParaTimerImp::Instance().DelTimer(timerId_);
    timerId_ = -1;
}

int32_t CRealPlay::SetError(int32_t code) {
    sdk_.SetLastError(code);
    return code;
}

RealPlayEntry *CRealPlay::Find(int64_t play) {
    for (auto &e : plays_)
        if (e && !e->stopping && e->media && reinterpret_cast<int64_t>(e->media) == play)
            return e.get();
    return nullptr;
}

int64_t CRealPlay::RealPlay(CDvrDevice *device, int32_t channelNo, int32_t streamType, int32_t combine) {
    if (sdk_.CheckDevice(device, 0) != 0)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    {
        std::unique_lock<std::mutex> l(playLock_);
        // A play of the same key that is ending still holds its media channel: its
        // stop is waited for.
        for (;;) {
            auto it =
                std::find_if(plays_.begin(), plays_.end(), [&](const std::unique_ptr<RealPlayEntry> &e) {
                    return e && e->device == device && e->channelNo == channelNo &&
                           e->streamType == streamType;
                });
            if (it == plays_.end())
                break;
            if (!(*it)->stopping && (*it)->media) {
                ++(*it)->refCount;
                return reinterpret_cast<int64_t>((*it)->media);
            }
            if (!(*it)->stopping)
                break;
            // The stop waits for the delivery this thread may be inside of.
            if (OnTPDealThread())
                return SetError(OPTRINET_BAD_ARGUMENT), 0;
            stopped_.wait(l);
        }
    }
    std::unique_ptr<RealPlayEntry> entry(new (std::nothrow) RealPlayEntry);
    if (!entry || !entry->parser.Valid())
        return SetError(OPTRINET_NO_MEMORY), 0;
    entry->device = device;
    entry->channelNo = channelNo;
    entry->streamType = streamType;
    entry->combine = combine;

    ShortOpenInfo media;
    media.callback = OnRealData;
    media.user = entry.get();
    media.channel = channelNo;
    media.kind = streamType;
    media.values[0] = combine;
    CDvrChannel *channel = device->OpenChannel(kChannelMedia, &media, 16);
    if (!channel)
        return SetError(device->GetOpenError()), 0;
    {
        // The entry is found by its channel; data may flow from here on.
        std::lock_guard<std::mutex> el(entry->lock);
        entry->media = channel;
    }
    const int64_t handle = reinterpret_cast<int64_t>(channel);
    const MonitorTarget target = TargetOf(*entry);
    {
        std::unique_lock<std::mutex> l(playLock_);
        // A logout under way has dropped (or is dropping) the plays it found: none
        // may start behind it.
        if (device->Dropping()) {
            l.unlock();
            channel->Close();
            channel->channel_DecRef();
            return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
        }
        plays_.push_back(std::move(entry));
    }

    SyncReplyContext ctx;
    ctx.ret = -1;
    bool answered = false;
    int32_t code;
    if (!MonitorExchange(device, target, kActionStart, ctx, OptrinetSettings().liveStartWaitMs.load(),
                         &answered))
        code = -1;
    else if (!answered)
        code = OPTRINET_TIMEOUT;
    else if (ctx.ret == kRetOk)
        code = 0;
    else if (ctx.ret == kRetNoChannel)
        code = OPTRINET_OPEN_CHANNEL_ERROR;
    else
        code = DevRetToSdkError(ctx.ret);
    if (code == 0)
        return handle;
    StopRealPlay(handle);
    SetError(code);
    return code; // told apart from a handle by its sign
}

int32_t CRealPlay::SendStop(RealPlayEntry *entry) {
    // The entry is listed as stopping while this runs, so a logout waits for it and
    // the session is still there; the reference keeps it so for the whole exchange.
    const DeviceHold device(entry->device);
    CDvrChannel *media;
    {
        std::lock_guard<std::mutex> el(entry->lock);
        entry->callbacks.reset();
        entry->refCount = 0;
        media = entry->media;
    }
    if (!media)
        return 1;
    if (device.get() && media->Device()) {
        SyncReplyContext ctx;
        ctx.ret = -1;
        bool answered = false;
        MonitorExchange(device.get(), TargetOf(*entry), kActionStop, ctx,
                        OptrinetSettings().liveStopWaitMs.load(), &answered);
    }
    const bool closed = media->Close();
    {
        // A block still in delivery finishes before the entry lets the channel go.
        std::lock_guard<std::mutex> el(entry->lock);
        entry->media = nullptr;
    }
    media->channel_DecRef();
    return closed ? 1 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

void CRealPlay::EndStopping(std::vector<RealPlayEntry *> entries) {
    // Stopped outside the list's lock: the stop waits for the device and for a
    // delivery in progress, whose callbacks may call into this manager.
    for (RealPlayEntry *e : entries)
        SendStop(e);
    std::list<std::unique_ptr<RealPlayEntry>> gone;
    {
        std::lock_guard<std::mutex> l(playLock_);
        for (RealPlayEntry *e : entries) {
            auto it = std::find_if(plays_.begin(), plays_.end(),
                                   [e](const std::unique_ptr<RealPlayEntry> &p) { return p.get() == e; });
            if (it != plays_.end())
                gone.splice(gone.end(), plays_, it);
        }
    }
    stopped_.notify_all();
}

int32_t CRealPlay::StopRealPlay(int64_t play) {
    RealPlayEntry *ending = nullptr;
    {
        std::lock_guard<std::mutex> l(playLock_);
        for (auto &p : plays_) {
            RealPlayEntry *e = p.get();
            if (!e)
                return OPTRINET_NO_MEMORY;
            if (!e->stopping && e->media && reinterpret_cast<int64_t>(e->media) == play) {
                ending = e;
                break;
            }
        }
        if (!ending)
            return OPTRINET_UNKNOWN_HANDLE;
        if (--ending->refCount > 0)
            return 0;
        ending->stopping = true;
    }
    EndStopping({ending});
    return 0;
}

int32_t CRealPlay::PauseRealPlay(int64_t play, bool pause) {
    std::lock_guard<std::mutex> l(playLock_);
    RealPlayEntry *e = Find(play);
    if (!e)
        return OPTRINET_UNKNOWN_HANDLE;
    return e->media->Pause(pause) ? 0 : OPTRINET_CLOSE_CHANNEL_ERROR;
}

template <typename Change> int32_t CRealPlay::WithEntry(int64_t play, Change change) {
    std::lock_guard<std::mutex> l(playLock_);
    RealPlayEntry *e = Find(play);
    if (!e)
        return OPTRINET_UNKNOWN_HANDLE;
    std::lock_guard<std::mutex> el(e->lock);
    return change(*e);
}

int32_t CRealPlay::AddRealDataCallback(int64_t play, RealDataCallback callback, void *user) {
    return WithEntry(play, [&](RealPlayEntry &e) {
        RealDataCallbackEntry c;
        c.raw = callback;
        c.rawUser = user;
        EditCallbacks(e, [&](std::vector<RealDataCallbackEntry> &list) { list.push_back(c); });
        return 0;
    });
}

int32_t CRealPlay::RemoveRealDataCallback(int64_t play, RealDataCallback callback, void *user) {
    return WithEntry(play, [&](RealPlayEntry &e) {
        EditCallbacks(e, [&](std::vector<RealDataCallbackEntry> &list) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->raw == callback && it->rawUser == user) {
                    list.erase(it);
                    break;
                }
        });
        return 0;
    });
}

int32_t CRealPlay::AddRealDataCallbackV2(int64_t play, RealDataCallbackV2 callback, void *user) {
    return WithEntry(play, [&](RealPlayEntry &e) {
        RealDataCallbackEntry c;
        c.v2 = callback;
        c.v2User = user;
        EditCallbacks(e, [&](std::vector<RealDataCallbackEntry> &list) { list.push_back(c); });
        e.v2 = 1;
        return 0;
    });
}

int32_t CRealPlay::RemoveRealDataCallbackV2(int64_t play, RealDataCallbackV2 callback, void *user) {
    return WithEntry(play, [&](RealPlayEntry &e) {
        EditCallbacks(e, [&](std::vector<RealDataCallbackEntry> &list) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if (it->v2 == callback && it->v2User == user) {
                    list.erase(it);
                    break;
                }
        });
        return 0;
    });
}

int32_t CRealPlay::SetDataCallback(int64_t play, void *callback, void *user, bool v2) {
    return v2 ? AddRealDataCallbackV2(play, reinterpret_cast<RealDataCallbackV2>(callback), user)
              : AddRealDataCallback(play, reinterpret_cast<RealDataCallback>(callback), user);
}

int32_t CRealPlay::DelDataCallback(int64_t play, void *callback, void *user, bool v2) {
    return v2 ? RemoveRealDataCallbackV2(play, reinterpret_cast<RealDataCallbackV2>(callback), user)
              : RemoveRealDataCallback(play, reinterpret_cast<RealDataCallback>(callback), user);
}

// PTZ.

int32_t CRealPlay::PTZControl(CDvrDevice *device, int32_t channelNo, int32_t command, int32_t p1, int32_t p2,
                              int32_t p3, bool stop) {
    ControlOpenInfo form;
    form.channel = channelNo;
    form.kind = 3;
    form.param = command;
    form.value1 = p1;
    form.value2 = p2;
    form.value3 = p3;
    form.flag = stop ? 1 : 0;
    if (!stop)
        return SendPTZCommand(device, form, IsMove(command));
    if (!IsMove(command))
        return SendPTZCommand(device, form, false);
    SendPTZCommand(device, form, false);
    return RemovePTZRepeat(device, channelNo);
}

int32_t CRealPlay::SendPTZCommand(CDvrDevice *device, const ControlOpenInfo &form, bool record) {
    if (!device)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    ControlOpenInfo info = form;
    CDvrChannel *control = device->OpenChannel(kChannelControl, &info, 16);
    if (!control)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    control->Close();
    control->channel_DecRef();
    if (!record)
        return 0;
    {
        std::lock_guard<std::mutex> l(ptzLock_);
        // A logout under way has dropped (or is dropping) the device's moves: none
        // may be recorded behind it.
        if (device->Dropping())
            return 0;
        auto it = repeats_.begin();
        for (; it != repeats_.end(); ++it)
            if ((*it)->device == device && (*it)->form.channel == form.channel)
                break;
        if (it != repeats_.end() && (*it)->form.param == form.param) {
            (*it)->form.value1 = form.value1;
            (*it)->form.value2 = form.value2;
            (*it)->form.value3 = form.value3;
            (*it)->form.flag = 0;
        } else {
            if (it != repeats_.end())
                repeats_.erase(it); // one recorded move per channel: the new one replaces it
            std::unique_ptr<PtzRepeatEntry> entry(new (std::nothrow) PtzRepeatEntry);
            if (!entry)
                return OPTRINET_NO_MEMORY;
            entry->device = device;
            entry->form = form;
            repeats_.push_back(std::move(entry));
        }
    }
    return SyncPTZTimer();
}

int32_t CRealPlay::SyncPTZTimer() {
    // The registry is called outside the PTZ lock: the timer thread holds the
    // registry's lock while it takes ours.
    std::lock_guard<std::mutex> tl(timerLock_);
    bool empty;
    {
        std::lock_guard<std::mutex> l(ptzLock_);
        empty = repeats_.empty();
    }
    if (empty) {
        if (timerId_ >= 0)
            CParaTimerImp::Instance().DelTimer(timerId_);
        timerId_ = -1;
        return 0;
    }
    if (timerId_ < 0) {
        // A timer stopped at a logout keeps its id until the registry's next poll.
        int id = -1;
        for (int32_t i = 0; i < kPtzTimerIds && id < 0; ++i)
            id = CParaTimerImp::Instance().AddTimer(kPtzTimerId + i, OptrinetSettings().ptzRepeatMs.load(),
                                                    OnPTZRepeatTimer, this);
        if (id < 0)
            return OPTRINET_NO_MEMORY; // the entry stays recorded
        timerId_ = id;
    }
    return 0;
}

int32_t CRealPlay::RemovePTZRepeat(CDvrDevice *device, int32_t channelNo) {
    {
        std::lock_guard<std::mutex> l(ptzLock_);
        auto it = repeats_.begin();
        for (; it != repeats_.end(); ++it) {
            if (!*it)
                return OPTRINET_NO_MEMORY;
            if ((*it)->device == device && (*it)->form.channel == channelNo)
                break;
        }
        if (it == repeats_.end())
            return OPTRINET_UNKNOWN_HANDLE;
        repeats_.erase(it);
    }
    SyncPTZTimer(); // the last move gone, so is the timer
    return 0;
}

void CRealPlay::RepeatPTZCommands() {
    // Sent from a copy: a control open may wait for the session's control slot, and
    // no caller's PTZ call should wait that long behind the repeat. A listed move's
    // session is still listed (a logout takes its moves out first), so a reference
    // taken here keeps it for the send.
    struct Due {
        std::unique_ptr<DeviceHold> device;
        ControlOpenInfo form;
    };
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> l(ptzLock_);
        due.reserve(repeats_.size());
        for (auto &e : repeats_)
            if (e)
                due.push_back(Due{std::make_unique<DeviceHold>(e->device), e->form});
    }
    for (Due &d : due)
        if (d.device->get())
            SendPTZCommand(d.device->get(), d.form, false);
}

int32_t CRealPlay::PTZPosition(CDvrDevice *device, int32_t channelNo, const void *position) {
    int32_t box[4] = {};
    if (position)
        std::memcpy(box, position, sizeof box);
    ControlOpenInfo info;
    info.channel = channelNo;
    info.kind = 3;
    info.param = kPtzPosition;
    info.value1 = box[0];
    info.value2 = box[1];
    info.value3 = box[2];
    info.value4 = box[3];
    CDvrChannel *control = device ? device->OpenChannel(kChannelControl, &info, 16) : nullptr;
    if (!control)
        return OPTRINET_OPEN_CHANNEL_ERROR;
    control->Close();
    control->channel_DecRef();
    return 1;
}

int32_t CRealPlay::DropDevice(CDvrDevice *device) {
    if (sdk_.CheckDevice(device, 0) != 0)
        return -1;
    {
        std::lock_guard<std::mutex> l(ptzLock_);
        repeats_.remove_if(
            [device](const std::unique_ptr<PtzRepeatEntry> &e) { return !e || e->device == device; });
    }
    SyncPTZTimer();
    int32_t result = 0;
    std::vector<RealPlayEntry *> ending;
    {
        std::unique_lock<std::mutex> l(playLock_);
        // Stops of this device under way end first: the session must outlive them.
        stopped_.wait(l, [&] {
            return std::none_of(plays_.begin(), plays_.end(), [&](const std::unique_ptr<RealPlayEntry> &e) {
                return e && e->device == device && e->stopping;
            });
        });
        for (auto &p : plays_) {
            RealPlayEntry *e = p.get();
            if (!e || e->stopping || !e->media)
                continue;
            CDvrDevice *owner = e->media->Device();
            if (!owner) {
                result = -1;
            } else if (owner == device) {
                e->stopping = true;
                ending.push_back(e);
            }
        }
    }
    EndStopping(std::move(ending));
    return result;
}
