#include "streams/playback.h"

#include <cerrno>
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
constexpr int32_t kLocalFileFailed = -11402;
constexpr uint32_t kJpegHead = 16; // a picture's stream starts with a head of its own

int32_t SetError(int32_t code) {
    CSdkManager::Instance().SetLastError(code);
    return code;
}

// The playback request on a control channel; false when none could be opened.
bool PlaybackExchange(CDvrDevice *device, int32_t channelNo, int32_t playMode, bool download, int32_t action,
                      void *target, int32_t value, uint32_t waitMs, int32_t *ret, bool *answered) {
    SyncReplyContext ctx;
    ctx.ret = -1;
    ControlOpenInfo info;
    info.callback = OnPlayBackReply;
    info.user = &ctx;
    info.channel = channelNo;
    info.kind = 1;
    info.param = download ? 1 : 0;
    info.value1 = playMode;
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

// The outcome of a Start exchange as 0 or the code to record.
int32_t StartOutcome(bool opened, bool answered, int32_t ret) {
    if (!opened)
        return -1;
    if (!answered)
        return OPTRINET_TIMEOUT;
    return ret == kRetOk ? 0 : DevRetToSdkError(ret);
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
    const bool opened = PlaybackExchange(device, filed->channelNo, filed->playMode, false, kActionStart,
                                         &filed->file, value, waitMs, &ret, &answered);
    const int32_t code = StartOutcome(opened, answered, ret);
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
    PlaybackExchange(entry->device, entry->channelNo, entry->playMode, false, kActionStop, channel, 0, OptrinetSettings().playbackStopWaitMs.load(),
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
    {
        std::lock_guard<std::recursive_mutex> l(lock_);
        for (auto it = plays_.begin(); it != plays_.end();) {
            if ((*it)->device == device) {
                SendPlaybackStop(it->get());
                it = plays_.erase(it);
            } else {
                ++it;
            }
        }
    }
    DropDownloads(device);
    return 0;
}

int32_t OnDownloadData(CDvrChannel *channel, char *data, int32_t length, void *, void *user) {
    auto *entry = static_cast<DownloadEntry *>(user);
    if (!channel || !entry)
        return -1;
    if (length == -1) {
        if (entry->file) {
            std::fclose(entry->file);
            entry->file = nullptr;
        }
        if (entry->position)
            entry->position(reinterpret_cast<int64_t>(channel), int32_t(entry->totalKb), -1, entry->user);
        entry->position = nullptr;
        entry->user = nullptr;
        entry->received = -1;
        return 1;
    }
    if (length < 0 || (length > 0 && !data))
        return -1;
    if (entry->received < 0)
        return 1; // the last file has ended: nothing more is kept
    if (entry->picture && entry->received == 0) {
        const int32_t skip = length < int32_t(kJpegHead) ? length : int32_t(kJpegHead);
        data += skip;
        length -= skip;
    }
    if (entry->file && length > 0) {
        errno = 0;
        bool failed = std::fwrite(data, 1, size_t(length), entry->file) != size_t(length);
        if (++entry->writes % 40 == 0)
            failed = std::fflush(entry->file) != 0 || failed;
        if (failed && errno == ENOSPC && entry->position)
            entry->position(reinterpret_cast<int64_t>(channel), int32_t(entry->totalKb), -2, entry->user);
    }
    if (entry->data)
        entry->data(entry->handle, 0, reinterpret_cast<unsigned char *>(data), length, entry->user);
    const int64_t received = entry->received.fetch_add(length) + length;
    if (entry->position)
        entry->position(reinterpret_cast<int64_t>(channel), int32_t(entry->totalKb), int32_t(received / 1024),
                        entry->user);
    return 1;
}

void CPlayBack::CloseDownload(DownloadEntry &entry) {
    // Closing the channel sends the stop and waits out a callback in progress.
    if (entry.channel) {
        entry.channel->Close();
        entry.channel->channel_DecRef();
        entry.channel = nullptr;
    }
    if (entry.file) {
        std::fclose(entry.file);
        entry.file = nullptr;
    }
    entry.position = nullptr;
}

int64_t CPlayBack::StartDownload(std::unique_ptr<DownloadEntry> entry) {
    CDvrDevice *device = entry->device;
    PlaybackOpenInfo form;
    form.callback = OnDownloadData;
    form.user = entry.get();
    std::memcpy(form.entry, &entry->record, sizeof form.entry);
    form.values[0] = 0;
    form.values[1] = 1; // a download
    form.values[2] = 0;
    CDvrChannel *channel = device->OpenChannel(kChannelDownload, &form, 16);
    if (!channel) {
        CloseDownload(*entry);
        return SetError(OPTRINET_OPEN_CHANNEL_ERROR), 0;
    }
    entry->channel = channel;
    entry->handle = reinterpret_cast<int64_t>(channel);
    const int64_t handle = entry->handle;
    const int32_t channelNo = entry->channelNo;
    OptrinetFileRecord record = entry->record;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        downloads_.push_back(std::move(entry));
    }
    int32_t ret = -1;
    bool answered = false;
    const bool opened = PlaybackExchange(device, channelNo, 0, true, kActionStart, &record, 0,
                                         OptrinetSettings().playbackStartWaitMs.load(), &ret, &answered);
    const int32_t code = StartOutcome(opened, answered, ret);
    if (code == 0)
        return handle;
    SetError(code);
    StopGetFile(handle);
    return code; // told apart from a handle by its sign
}

int64_t CPlayBack::GetFileByName(CDvrDevice *device, const void *file, const char *path, void *position,
                                 void *user, void *data) {
    if (!device || !file || ((!path || !*path) && !data))
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    std::unique_ptr<DownloadEntry> entry(new (std::nothrow) DownloadEntry);
    if (!entry)
        return SetError(OPTRINET_NO_MEMORY), 0;
    std::memcpy(&entry->record, file, sizeof entry->record);
    entry->record.fileName[sizeof entry->record.fileName - 1] = '\0';
    entry->picture = std::strstr(entry->record.fileName, ".jpg") != nullptr;
    if (path && *path) {
        entry->file = std::fopen(path, "wb+");
        if (!entry->file)
            return SetError(kLocalFileFailed), 0;
    }
    entry->device = device;
    entry->channelNo = entry->record.channel;
    entry->totalKb = uint64_t(uint32_t(entry->record.sizeKb));
    entry->fileCount = 1;
    entry->position = reinterpret_cast<PosCallback>(position);
    entry->data = reinterpret_cast<RealDataCallback>(data);
    entry->user = user;
    return StartDownload(std::move(entry));
}

int64_t CPlayBack::GetPicture(CDvrDevice *device, const void *picture, const char *path, void *user) {
    if (!device || !picture)
        return SetError(OPTRINET_BAD_ARGUMENT), 0;
    PictureInfoRecord p;
    std::memcpy(&p, picture, sizeof p);
    OptrinetFileRecord record{};
    record.channel = p.channel;
    record.sizeKb = p.sizeKb;
    std::memcpy(record.fileName, p.fileName, sizeof record.fileName);
    record.begin = p.time;
    record.end = p.time;
    // Without a data callback the path is required.
    return GetFileByName(device, &record, path, nullptr, user, nullptr);
}

int32_t CPlayBack::StopGetFile(int64_t download) {
    std::unique_ptr<DownloadEntry> gone;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
            if ((*it)->handle == download) {
                gone = std::move(*it);
                downloads_.erase(it);
                break;
            }
        }
    }
    if (!gone)
        return OPTRINET_UNKNOWN_HANDLE;
    CloseDownload(*gone);
    return 0;
}

int32_t CPlayBack::GetDownloadPos(int64_t download) {
    std::lock_guard<std::mutex> l(downloadLock_);
    for (auto &d : downloads_) {
        if (d->handle != download)
            continue;
        const int64_t received = d->received;
        if (received == -1)
            return 100;
        if (received <= 0 || d->totalKb == 0)
            return 0;
        return int32_t(uint64_t(received) / 1024 * 100 / d->totalKb); // not capped at 100
    }
    return OPTRINET_UNKNOWN_HANDLE;
}

void CPlayBack::DropDownloads(CDvrDevice *device) {
    std::list<std::unique_ptr<DownloadEntry>> gone;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            if ((*it)->device == device) {
                gone.push_back(std::move(*it));
                it = downloads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &d : gone)
        CloseDownload(*d);
}

// Downloads by time are not built yet.

int64_t CPlayBack::GetFileByTime(CDvrDevice *, const void *, const char *, bool, void *, int32_t, void *) {
    return RecordNotBuilt(kOptrinetNoChannel), 0;
}

