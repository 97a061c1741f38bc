#include "streams/playback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "commands/device_config.h"
#include "core/sdk/sdk_errors.h"
#include "core/sdk/sdk_services.h"
#include "core/session/channels.h"
#include "core/session/dvr_channel.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"

namespace {

// The download whose next-file failure this thread reports now.
thread_local DownloadEntry *t_reporting = nullptr;
// The move this thread runs, if it is a move's.
thread_local const void *t_move = nullptr;

// A download's move that this thread does not wait for: the one whose failure it
// reports, or, from a report, another one that reports (two reports would wait for
// each other). Under the download lock.
bool Unwaited(const DownloadEntry &d) {
    return &d == t_reporting || (t_reporting && d.reporting);
}

} // namespace

namespace {

constexpr int32_t kRetOk = 100;
constexpr int32_t kActionStart = 0;
constexpr int32_t kActionStop = 1;
constexpr int32_t kClaimLost = -11204;
constexpr int32_t kPauseFailed = -11500;
constexpr int32_t kControlFailed = -10007;
constexpr int32_t kLocalFileFailed = -11402;
constexpr int32_t kNoFileInRange = -11501;
constexpr uint32_t kJpegHead = 16; // a picture's stream starts with a head of its own
constexpr int32_t kFilePage = 64;
constexpr int32_t kMaxFiles = 256;
constexpr uint32_t kNextFileWaitMs = 200; // between two local files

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

int32_t CPlayBack::SetError(int32_t code) {
    sdk_.SetLastError(code);
    return code;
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
    std::lock_guard<std::mutex> l(lock_);
    // A logout past its drop would never stop it (the drop follows the mark).
    if (device->Dropping())
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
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
    StopPlayBackLocked(handle);
    return code; // told apart from a handle by its sign
}

int64_t CPlayBack::PlayBackByName(CDvrDevice *device, const void *file, void *position, void *frames,
                                  void *user) {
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
    if (sdk_.CheckDevice(entry->device, 1) != 0)
        return SetError(OPTRINET_UNKNOWN_HANDLE), 0;
    int32_t ret = -1;
    bool answered = false;
    // The playback channel sends its stop itself and leaves the tables.
    PlaybackExchange(entry->device, entry->channelNo, entry->playMode, false, kActionStop, channel, 0,
                     OptrinetSettings().playbackStopWaitMs.load(), &ret, &answered);
    channel->Close();
    channel->channel_DecRef();
    entry->channel = nullptr;
    entry->position = nullptr;
    entry->frames = nullptr;
    entry->device->device_DecRef();
    return 0;
}

int32_t CPlayBack::StopPlayBack(int64_t play) {
    std::lock_guard<std::mutex> l(lock_);
    return StopPlayBackLocked(play);
}

int32_t CPlayBack::StopPlayBackLocked(int64_t play) {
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
    std::lock_guard<std::mutex> l(lock_);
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
        return e->channel.load()->Control(action, reinterpret_cast<void *>(intptr_t(value))) == 1
                   ? 0
                   : kControlFailed;
    default:
        return 0;
    }
}

int32_t CPlayBack::DropDevice(CDvrDevice *device) {
    {
        std::lock_guard<std::mutex> l(lock_);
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
        if (entry->received < 0)
            return 1; // ended already
        CPlayBack *owner = entry->owner;
        std::unique_lock<std::mutex> l(owner->downloadLock_);
        if (entry->index != entry->opened)
            return 1; // a second end of a file already ended
        ++entry->index;
        if (entry->index < entry->fileCount && !entry->files.empty()) {
            if (entry->file && !entry->merge) {
                std::fclose(entry->file);
                entry->file = nullptr;
            }
            // Opening the next file waits for the device: not here, under this
            // channel's lock on the delivering thread. A stop or a drop under way has
            // the download: no move behind it.
            if (entry->stopping || entry->switching || owner->QueueNextFile(*entry))
                return 1;
            entry->files.clear(); // no thread for the move: nothing more arrives
            owner->SetError(OPTRINET_OPEN_CHANNEL_ERROR);
            return 0;
        }
        // The last file: a merged file is complete now too, not only at the stop.
        if (entry->file) {
            std::fclose(entry->file);
            entry->file = nullptr;
        }
        PosCallback position = entry->position;
        void *positionUser = entry->user;
        entry->position = nullptr;
        entry->user = nullptr;
        entry->received = -1;
        entry->files.clear();
        l.unlock();
        if (position)
            position(reinterpret_cast<int64_t>(channel), int32_t(entry->totalKb), -1, positionUser);
        return 1;
    }
    if (length < 0 || (length > 0 && !data))
        return -1;
    if (entry->received < 0)
        return 1; // the last file has ended: nothing more is kept
    // A block after its file's end mark, before the next file is open, belongs to no
    // file; the move meanwhile sets up the next one's local file.
    if (entry->index.load() != entry->opened.load())
        return 1;
    // Every picture file starts with the device's head, not only the first.
    if (entry->picture && entry->fileBytes == 0) {
        const int32_t skip = length < int32_t(kJpegHead) ? length : int32_t(kJpegHead);
        data += skip;
        length -= skip;
    }
    entry->fileBytes += uint64_t(length);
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
        if (entry.first == entry.channel)
            entry.first = nullptr;
        entry.channel = nullptr;
    }
    if (entry.first) {
        entry.first->channel_DecRef(); // left its table at the move to the second file
        entry.first = nullptr;
    }
    if (entry.file) {
        std::fclose(entry.file);
        entry.file = nullptr;
    }
    entry.position = nullptr;
}

int64_t CPlayBack::StartDownload(std::unique_ptr<DownloadEntry> entry, bool byName) {
    CDvrDevice *device = entry->device;
    entry->owner = this;
    if (device->Dropping()) { // checked again where it is listed
        CloseDownload(*entry);
        SetError(OPTRINET_UNKNOWN_HANDLE);
        return byName ? OPTRINET_UNKNOWN_HANDLE : 0;
    }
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
    entry->first = channel;
    entry->handle = reinterpret_cast<int64_t>(channel);
    const int64_t handle = entry->handle;
    const int32_t channelNo = entry->channelNo;
    OptrinetFileRecord record = entry->record;
    {
        std::unique_lock<std::mutex> l(downloadLock_);
        // A logout past its drop would never stop it (the drop follows the mark).
        if (device->Dropping()) {
            l.unlock();
            CloseDownload(*entry);
            SetError(OPTRINET_UNKNOWN_HANDLE);
            return byName ? OPTRINET_UNKNOWN_HANDLE : 0;
        }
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
    return byName ? code : 0; // by name the code is told apart from a handle by its sign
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
    return StartDownload(std::move(entry), true);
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
    DownloadEntry *stopping = nullptr;
    {
        std::unique_lock<std::mutex> l(downloadLock_);
        // A move to the next file in progress is waited for (it waits at most for its
        // Start), unless a failure report would wait for itself or for another report.
        for (bool waiting = true; waiting;) {
            waiting = false;
            for (auto &d : downloads_) {
                if (d->handle != download || d->stopping)
                    continue;
                if (d->switching && !Unwaited(*d)) {
                    waiting = true;
                    moved_.wait(l);
                } else {
                    d->stopping = true;
                    stopping = d.get();
                }
                break;
            }
        }
    }
    if (!stopping)
        return OPTRINET_UNKNOWN_HANDLE;
    CloseStopped(*stopping);
    return 0;
}

void CPlayBack::CloseStopped(DownloadEntry &entry) {
    // Outside the lock: the close waits out a callback in progress, then sends the stop
    // through the session, which a logout does not drop while the entry is listed.
    CloseDownload(entry);
    std::unique_ptr<DownloadEntry> gone;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        if (entry.switching) {
            entry.closed = true; // its move takes it out once its report has returned
        } else {
            for (auto it = downloads_.begin(); it != downloads_.end(); ++it)
                if (it->get() == &entry) {
                    gone = std::move(*it);
                    downloads_.erase(it);
                    break;
                }
        }
    }
    moved_.notify_all();
}

int32_t CPlayBack::GetDownloadPos(int64_t download) {
    std::lock_guard<std::mutex> l(downloadLock_);
    for (auto &d : downloads_) {
        if (d->handle != download || d->stopping)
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
    std::vector<DownloadEntry *> moving; // closed here, taken out by their moves
    {
        std::unique_lock<std::mutex> l(downloadLock_);
        // Stops under way on the device end first: they send through its session. So do
        // its moves, unless a failure report would wait for itself or another report.
        moved_.wait(l, [&] {
            for (auto &d : downloads_)
                if (d->device == device && ((d->stopping && !d->closed) || (d->switching && !Unwaited(*d))))
                    return false;
            return true;
        });
        for (auto it = downloads_.begin(); it != downloads_.end();) {
            DownloadEntry &d = **it;
            if (d.device != device || d.stopping) { // stopping: closed, left to its move
                ++it;
                continue;
            }
            d.stopping = true; // no move starts behind the drop
            if (d.switching) {
                moving.push_back(&d);
                ++it;
            } else {
                gone.push_back(std::move(*it));
                it = downloads_.erase(it);
            }
        }
    }
    for (DownloadEntry *d : moving)
        CloseStopped(*d);
    for (auto &d : gone)
        CloseDownload(*d);
}

// Downloads by time.

namespace {

SDK_SYSTEM_TIME TimeOf(const int32_t t[6]) {
    SDK_SYSTEM_TIME s{};
    s.year = t[0], s.month = t[1], s.day = t[2], s.hour = t[3], s.minute = t[4], s.second = t[5];
    return s;
}

bool EnsureDirectory(const std::string &directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec); // level by level
    return std::filesystem::is_directory(directory, ec);
}

std::string JoinPath(const std::string &directory, const char *name) {
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

// "%02d_%04d%02d%02d_%02d%02d%02d" and the extension: channel plus 1 and a begin time.
void LocalName(char (&out)[64], int32_t channel, const SDK_SYSTEM_TIME &t, bool picture) {
    std::snprintf(out, sizeof out, "%02d_%04d%02d%02d_%02d%02d%02d.%s", channel + 1, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, picture ? "jpg" : "h264");
}

bool SameFile(const OptrinetFileRecord &a, const OptrinetFileRecord &b) {
    return a.channel == b.channel && std::strncmp(a.fileName, b.fileName, sizeof a.fileName) == 0 &&
           CalendarSeconds(a.begin) == CalendarSeconds(b.begin);
}

} // namespace

void ClipFileTime(OptrinetFileRecord *files, int32_t count, const int32_t begin[6], const int32_t end[6]) {
    if (!files || count <= 0)
        return;
    const SDK_SYSTEM_TIME from = TimeOf(begin), to = TimeOf(end);
    if (CalendarSeconds(files[0].begin) < CalendarSeconds(from))
        files[0].begin = from;
    if (CalendarSeconds(files[0].end) > CalendarSeconds(to))
        files[0].end = to;
    if (count >= 2 && CalendarSeconds(files[count - 1].end) > CalendarSeconds(to))
        files[count - 1].end = to;
}

int32_t CPlayBack::FindFiles(CDvrDevice *device, const FindFileCondition &condition, OptrinetFileRecord *list,
                             int32_t max) {
    if (!device || !list || max <= 0)
        return 0;
    // Pages move the begin time of a copy: the caller's condition stays as given.
    FindFileCondition paged = condition;
    std::vector<OptrinetFileRecord> page(kFilePage);
    int32_t held = 0;
    while (held < max) {
        int32_t found = 0;
        if (!config_.FindFile(device, &paged, page.data(), kFilePage, &found,
                              int32_t(OptrinetSettings().fileSearchWaitMs.load())) ||
            found <= 0)
            break;
        found = std::min(found, kFilePage);
        int32_t from = 0;
        // The next page starts at the last file's begin time and so repeats that file.
        if (held > 0 && SameFile(page[0], list[held - 1]))
            from = 1;
        for (int32_t i = from; i < found && held < max; ++i)
            list[held++] = page[size_t(i)];
        if (found < kFilePage || from == found)
            break;
        const SDK_SYSTEM_TIME &last = list[held - 1].begin;
        const int32_t moved[6] = {last.year, last.month, last.day, last.hour, last.minute, last.second};
        std::memcpy(paged.begin, moved, sizeof moved);
    }
    ClipFileTime(list, held, condition.begin, condition.end);
    return held;
}

int64_t CPlayBack::GetFileByTime(CDvrDevice *device, void *condition, const char *directory, bool merge,
                                 void *position, int32_t user, void *data) {
    const bool withDirectory = directory && *directory;
    if (!device || !condition || (!withDirectory && !data))
        return 0;
    FindFileCondition c;
    std::memcpy(&c, condition, sizeof c);
    std::vector<OptrinetFileRecord> files(kMaxFiles);
    const int32_t count = FindFiles(device, c, files.data(), kMaxFiles);
    if (count <= 0)
        return SetError(kNoFileInRange), 0;
    files.resize(size_t(count));
    std::unique_ptr<DownloadEntry> entry(new (std::nothrow) DownloadEntry);
    if (!entry)
        return SetError(OPTRINET_NO_MEMORY), 0;
    const bool pictures = c.fileType >= 10;
    char name[64];
    LocalName(name, c.channel, files[0].begin, pictures);
    entry->picture = pictures;
    entry->merge = pictures ? false : merge;
    if (withDirectory) {
        entry->directory = directory;
        // A directory that cannot be made is a local file that cannot be made.
        if (!EnsureDirectory(entry->directory))
            return SetError(kLocalFileFailed), 0;
        auto *caller = static_cast<FindFileCondition *>(condition);
        if (strnlen(c.fileName, sizeof c.fileName) == 0) {
            const size_t n = std::min(std::strlen(name), sizeof caller->fileName - 1); // at most 31
            std::memcpy(caller->fileName, name, n);
            caller->fileName[n] = '\0';
        } else {
            std::snprintf(name, sizeof name, "%.*s", int(sizeof c.fileName), c.fileName);
        }
        entry->file = std::fopen(JoinPath(entry->directory, name).c_str(), "wb+");
        if (!entry->file)
            return SetError(kLocalFileFailed), 0;
    }
    uint64_t total = 0;
    for (const OptrinetFileRecord &f : files)
        total += uint32_t(f.sizeKb);
    entry->device = device;
    entry->channelNo = files[0].channel;
    entry->record = files[0];
    entry->totalKb = total;
    entry->fileCount = count;
    entry->files = std::move(files);
    entry->position = reinterpret_cast<PosCallback>(position);
    entry->data = reinterpret_cast<RealDataCallback>(data);
    entry->user = reinterpret_cast<void *>(intptr_t(user));
    return StartDownload(std::move(entry), false);
}

void CPlayBack::ReportNextFileFailure(DownloadEntry &entry, int32_t code) {
    PosCallback position;
    void *user;
    int64_t handle;
    int32_t totalKb;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        position = entry.position;
        user = entry.user;
        handle = entry.handle;
        totalKb = int32_t(entry.totalKb);
        entry.reporting = position != nullptr;
    }
    if (!position)
        return;
    moved_.notify_all(); // a report waiting for this move no longer waits
    // The code in place of a position: below the end (-1) and the full disk (-2).
    // The move is still marked, so a stop or a logout on another thread waits for this
    // call; one made from it closes the download at once and leaves it to this move.
    t_reporting = &entry;
    position(handle, totalKb, code, user);
    t_reporting = nullptr;
    std::lock_guard<std::mutex> l(downloadLock_);
    entry.reporting = false;
}

bool CPlayBack::QueueNextFile(DownloadEntry &entry) {
    entry.switching = true;
    moves_.emplace_back();
    MoveThread *move = &moves_.back();
    DownloadEntry *moving = &entry;
    if (move->thread.Start([this, move, moving] {
            pthread_setname_np(pthread_self(), "optrinet-move");
            t_move = move;
            MoveToNextFiles(moving);
        }))
        return true;
    moves_.pop_back();
    entry.switching = false;
    return false;
}

void CPlayBack::JoinEndedMoves() {
    std::list<MoveThread> ended;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        for (auto it = moves_.begin(); it != moves_.end();) {
            auto next = std::next(it);
            if (it->done)
                ended.splice(ended.end(), moves_, it);
            it = next;
        }
    }
    // Each ended thread is joined as its record goes, outside the lock.
}

void CPlayBack::JoinMoves() {
    {
        std::unique_lock<std::mutex> l(downloadLock_);
        moved_.wait(l, [this] {
            for (const MoveThread &m : moves_)
                if (!m.done && &m != t_move)
                    return false;
            return true;
        });
    }
    JoinEndedMoves();
}

void CPlayBack::MoveToNextFiles(DownloadEntry *entry) {
    JoinEndedMoves(); // those of the files before
    std::unique_ptr<DownloadEntry> gone;
    std::unique_lock<std::mutex> l(downloadLock_);
    for (;;) {
        if (entry->stopping) {
            // Stopped or dropped from a failure report: taken out here once it is closed
            // (the close does not wait for this thread).
            moved_.wait(l, [entry] { return entry->closed; });
            for (auto it = downloads_.begin(); it != downloads_.end(); ++it)
                if (it->get() == entry) {
                    gone = std::move(*it);
                    downloads_.erase(it);
                    break;
                }
            break;
        }
        // Files ended meanwhile are skipped to the newest: only one channel is fetched at a time.
        if (entry->opened >= entry->index || entry->index >= entry->fileCount || entry->files.empty()) {
            entry->switching = false;
            break;
        }
        const int32_t index = entry->index;
        const OptrinetFileRecord &next = entry->files[size_t(index)];
        std::string path;
        if (!entry->directory.empty()) {
            if (!EnsureDirectory(entry->directory)) {
                entry->files.clear(); // the download receives nothing more
                l.unlock();
                ReportNextFileFailure(*entry, kLocalFileFailed);
                l.lock();
                continue; // it ends here, or is taken out if its report stopped it
            }
            char name[64];
            LocalName(name, entry->files[0].channel, next.begin,
                      std::strstr(next.fileName, ".jpg") != nullptr);
            path = JoinPath(entry->directory, name);
        }
        l.unlock();
        const bool kept = OpenNextDownloadFile(*entry, index, path);
        l.lock();
        if (!kept)
            break; // removed and destroyed
    }
    for (MoveThread &m : moves_)
        if (&m == t_move)
            m.done = true;
    moved_.notify_all();
    l.unlock();
    gone.reset();
}

bool CPlayBack::OpenNextDownloadFile(DownloadEntry &entry, int32_t index, const std::string &path) {
    OptrinetFileRecord next;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        if (size_t(index) >= entry.files.size())
            return true;
        next = entry.files[size_t(index)];
    }
    entry.picture = std::strstr(next.fileName, ".jpg") != nullptr;
    if (!entry.merge) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kNextFileWaitMs));
        if (!path.empty())
            entry.file = std::fopen(path.c_str(), "wb+");
    }
    entry.writes = 0;
    entry.fileBytes = 0;
    CDvrChannel *channel = nullptr;
    if (path.empty() || entry.file || entry.merge) {
        PlaybackOpenInfo form;
        form.callback = OnDownloadData;
        form.user = &entry;
        std::memcpy(form.entry, &next, sizeof form.entry);
        form.values[0] = 0;
        form.values[1] = 1; // a download
        form.values[2] = 0;
        // The finished file's channel leaves the slot to this one; no stop between files.
        channel = entry.device->OpenChannel(kChannelDownload, &form, 16);
    }
    if (!channel) {
        const int32_t code =
            path.empty() || entry.file || entry.merge ? OPTRINET_OPEN_CHANNEL_ERROR : kLocalFileFailed;
        SetError(code);
        // The caller hears of it: nothing more arrives and the handle goes.
        ReportNextFileFailure(entry, code);
        std::unique_ptr<DownloadEntry> gone;
        {
            std::lock_guard<std::mutex> l(downloadLock_);
            if (entry.stopping)
                return true; // stopped from the report: the move takes it out
            for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
                if (it->get() == &entry) {
                    gone = std::move(*it);
                    downloads_.erase(it);
                    break;
                }
            }
        }
        if (gone) {
            gone->switching = false;
            CloseDownload(*gone);
        }
        return false;
    }
    CDvrChannel *finished = entry.channel;
    {
        std::lock_guard<std::mutex> l(downloadLock_);
        entry.channel = channel;
        entry.record = next;
        entry.opened = index; // before the Start: its end may come before this call returns
    }
    if (finished && finished != entry.first) {
        finished->Orphan(); // it sends nothing when it goes
        finished->channel_DecRef();
    } else if (finished) {
        finished->Orphan(); // the first stays referenced: its address is the handle
    }
    OptrinetFileRecord start = next;
    int32_t ret = -1;
    bool answered = false;
    const bool opened = PlaybackExchange(entry.device, next.channel, 0, true, kActionStart, &start, 0,
                                         OptrinetSettings().playbackStartWaitMs.load(), &ret, &answered);
    // A refusal or silence leaves the download registered, without further data: the
    // caller hears of it through the position callback.
    if (const int32_t code = StartOutcome(opened, answered, ret)) {
        SetError(code);
        ReportNextFileFailure(entry, code);
    }
    return true;
}

CPlayBack::~CPlayBack() {
    JoinMoves();
}
