#include "streams/playback.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "core/sdk/managers.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_manager.h"
#include "core/session/channels.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"

namespace {

constexpr int32_t kRetOk = 100;
constexpr int32_t kActionStart = 0;
constexpr int32_t kActionStop = 1;
constexpr int32_t kClaimLost = -11204;
constexpr int32_t kPauseFailed = -11500;
constexpr int32_t kControlFailed = -10007;
constexpr uint32_t kJpegHead = 16; // a picture's stream starts with a head of its own

int32_t SetError(int32_t code) {
    CSdkManager::Instance().SetLastError(code);
    return code;
}

// The playback request on a control channel; false when none could be opened.
bool PlaybackExchange(CDvrDevice *device, PlayBackEntry &entry, int32_t action, void *target, int32_t value,
                      uint32_t waitMs, int32_t *ret, bool *answered) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnPlayBackReply;
    info.user = &ctx;
    info.channel = entry.channelNo;
    info.kind = 1;
    info.param = 0; // playback, not download
    info.value1 = entry.playMode;
    info.value2 = action;
    info.entry = target;
    info.value5 = value;
    CDvrChannel *control = device->OpenChannel(kChannelControl, &info, 16);
    if (!control)
        return false;
    *answered = ctx.replyEvent.wait(waitMs);
    ctx.replyEvent.reset();
    control->Close();
    for (int i = 0; i < 10000 && control->RefCount() > 1; ++i) // a reply still in delivery
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control->channel_DecRef();
    *ret = ctx.ret;
    return true;
}

} // namespace

int32_t OnPlayBackData(CDvrChannel *channel, char *data, int32_t length, void *, void *user) {
    auto *entry = static_cast<PlayBackEntry *>(user);
    if (!channel || !entry || channel != entry->channel)
        return -1;
    if (length == -1) {
        entry->ended = true;
        if (entry->position)
            entry->position(reinterpret_cast<int64_t>(channel), entry->totalKb, entry->totalKb, entry->user);
        return 1;
    }
    if (length < 0 || (length > 0 && !data))
        return -1;
    if (entry->byteCount == 0 && std::strstr(entry->file.fileName, ".jpg")) {
        const int32_t skip = length < int32_t(kJpegHead) ? length : int32_t(kJpegHead);
        data += skip;
        length -= skip;
    }
    const uint32_t delivered = entry->byteCount.fetch_add(uint32_t(length)) + uint32_t(length);
    int32_t last = 0;
    entry->parser.Feed(data, length);
    OptrinetFrameInfo info;
    while (entry->parser.Next(&info, false))
        if (entry->frames)
            last = entry->frames(entry->handle, &info, entry->user);
    // The position between start and end: the kilobytes delivered.
    if (entry->position)
        entry->position(reinterpret_cast<int64_t>(channel), entry->totalKb, int32_t(delivered / 1024),
                        entry->user);
    return last;
}

int32_t OnPlayBackReply(CDvrChannel *, char *, int32_t, void *status, void *user) {
    auto *ctx = static_cast<SyncReplyContext *>(user);
    if (!ctx)
        return -1;
    ctx->ret = status ? *static_cast<int32_t *>(status) : 0;
    ctx->replyEvent.set();
    return 1;
}

int64_t CPlayBack::Start(std::unique_ptr<PlayBackEntry> entry, int32_t value, uint32_t waitMs) {
    CDvrDevice *device = entry->device;
    PlaybackOpenInfo form;
    form.callback = OnPlayBackData;
    form.user = entry.get();
    std::memcpy(form.entry, &entry->file, sizeof form.entry);
    form.values[0] = entry->playMode;
    form.values[1] = 0;
    form.values[2] = value;
    std::lock_guard<std::recursive_mutex> l(lock_);
    CDvrChannel *channel = device->OpenChannel(kChannelPlayback, &form, 16);
    if (!channel) {
        SetError(device->GetOpenError() == kClaimLost ? kClaimLost : OPTRINET_OPEN_CHANNEL_ERROR);
        return 0;
    }
    entry->channel = channel;
    entry->handle = reinterpret_cast<int64_t>(channel);
    PlayBackEntry *filed = entry.get();
    plays_.push_back(std::move(entry));

    int32_t ret = -1;
    bool answered = false;
    int32_t code;
    if (!PlaybackExchange(device, *filed, kActionStart, &filed->file, value, waitMs, &ret, &answered))
        code = -1;
    else if (!answered)
        code = OPTRINET_TIMEOUT;
    else if (ret == kRetOk)
        code = 0;
    else
        code = DevRetToSdkError(ret);
    if (code == 0)
        return filed->handle;
    const int64_t handle = filed->handle;
    SetError(code);
    StopPlayBack(handle);
    return code; // told apart from a handle by its sign
}

int64_t CPlayBack::PlayBackByName(CDvrDevice *device, const void *file, void *position, void *frames, void *user) {
    if (!device || !file || !frames)
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    std::unique_ptr<PlayBackEntry> entry(new (std::nothrow) PlayBackEntry);
    if (!entry || !entry->parser.Valid())
        return SetError(OPTRINET_NO_MEMORY), 0;
    std::memcpy(&entry->file, file, sizeof entry->file);
    entry->file.fileName[sizeof entry->file.fileName - 1] = '\0';
    entry->device = device;
    entry->channelNo = entry->file.channel;
    entry->playMode = 0;
    entry->totalKb = entry->file.sizeKb;
    entry->position = reinterpret_cast<PosCallback>(position);
    entry->frames = reinterpret_cast<RealDataCallbackV2>(frames);
    entry->user = user;
    return Start(std::move(entry), 0, OptrinetSettings().playbackByNameWaitMs.load());
}

int64_t CPlayBack::PlayBackByTime(CDvrDevice *device, const void *condition, void *frames, void *user,
                                  void *position) {
    if (!device || !condition || !frames || !user)
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    FindFileCondition c;
    std::memcpy(&c, condition, sizeof c);
    std::unique_ptr<PlayBackEntry> entry(new (std::nothrow) PlayBackEntry);
    if (!entry || !entry->parser.Valid())
        return SetError(OPTRINET_NO_MEMORY), 0;
    OptrinetFileRecord &f = entry->file;
    f.channel = c.channel;
    f.begin.year = c.begin[0], f.begin.month = c.begin[1], f.begin.day = c.begin[2];
    f.begin.hour = c.begin[3], f.begin.minute = c.begin[4], f.begin.second = c.begin[5];
    f.end.year = c.end[0], f.end.month = c.end[1], f.end.day = c.end[2];
    f.end.hour = c.end[3], f.end.minute = c.end[4], f.end.second = c.end[5];
    std::snprintf(f.fileName, sizeof f.fileName, "%02d_%04d-%02d-%02d %02d:%02d:%02d", c.channel, c.begin[0],
                  c.begin[1], c.begin[2], c.begin[3], c.begin[4], c.begin[5]);
    entry->device = device;
    entry->channelNo = c.channel;
    entry->playMode = 1;
    entry->position = reinterpret_cast<PosCallback>(position);
    entry->frames = reinterpret_cast<RealDataCallbackV2>(frames);
    entry->user = user;
    return Start(std::move(entry), c.fileType, OptrinetSettings().playbackStartWaitMs.load());
}

int32_t CPlayBack::SendPlaybackStop(PlayBackEntry *entry) {
    CDvrChannel *channel = entry->channel;
    if (!channel)
        return 0;
    if (CSdkManager::Instance().CheckDevice(entry->device, 1) != 0)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    int32_t ret = -1;
    bool answered = false;
    // The playback channel sends its stop itself and leaves the tables.
    PlaybackExchange(entry->device, *entry, kActionStop, channel, 0, OptrinetSettings().playbackStopWaitMs.load(),
                     &ret, &answered);
    channel->Close();
    channel->channel_DecRef();
    entry->channel = nullptr;
    entry->position = nullptr;
    entry->frames = nullptr;
    entry->device->device_DecRef();
    return 0;
}

int32_t CPlayBack::StopPlayBack(int64_t play) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    for (auto it = plays_.begin(); it != plays_.end(); ++it) {
        if ((*it)->handle != play)
            continue;
        SendPlaybackStop(it->get());
        plays_.erase(it);
        return 0;
    }
    return OPTRINET_UNKNOWN_HANDLE;
}

int32_t CPlayBack::PlayBackControl(int64_t play, int32_t action, int32_t value) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    PlayBackEntry *e = nullptr;
    for (auto &p : plays_)
        if (p->handle == play)
            e = p.get();
    if (!e || !e->channel)
        return OPTRINET_UNKNOWN_HANDLE;
    switch (action) {
    case 0:
    case 1:
        return e->channel.load()->Pause(action == 0) ? 0 : kPauseFailed;
    case 2:
    case 5: {
        if (e->playMode == 1)
            return OPTRINET_DEV_RET_102;
        if (e->ended)
            e->channel.load()->Control(0, nullptr);
        LocateRequest locate{uint32_t(value), action == 5 ? 1u : 0u};
        if (e->channel.load()->Control(2, &locate) != 1)
            return kControlFailed;
        e->ended = false;
        e->byteCount = 0;
        return 0;
    }
    case 3:
    case 4:
        return e->channel.load()->Control(action, reinterpret_cast<void *>(intptr_t(value))) == 1 ? 0 : kControlFailed;
    default:
        return 0;
    }
}

int32_t CPlayBack::DropDevice(CDvrDevice *device) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    for (auto it = plays_.begin(); it != plays_.end();) {
        if ((*it)->device == device) {
            SendPlaybackStop(it->get());
            it = plays_.erase(it);
        } else {
            ++it;
        }
    }
    return 0;
}

// Downloads are not built yet.

int64_t CPlayBack::GetFileByName(CDvrDevice *, const void *, const char *, void *, void *, void *) {
    return RecordNotBuilt(kOptrinetNoChannel), 0;
}

int64_t CPlayBack::GetFileByTime(CDvrDevice *, const void *, const char *, bool, void *, int32_t, void *) {
    return RecordNotBuilt(kOptrinetNoChannel), 0;
}

int32_t CPlayBack::StopGetFile(int64_t) { return RecordNotBuilt(kOptrinetNoHandle); }

int32_t CPlayBack::GetDownloadPos(int64_t) { return RecordNotBuilt(kOptrinetNoHandle); }

int32_t CPlayBack::GetPicture(CDvrDevice *, const void *, const char *, void *) {
    return RecordNotBuilt(kOptrinetNoChannel);
}
