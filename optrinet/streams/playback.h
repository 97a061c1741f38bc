#pragma once
// The recorded-video manager: playback of one record file, by name or by time, cut
// into frames for the caller, with pause, seek and speed; downloads of one record
// file by name, or of every file of a time range, into local files and/or a data
// callback, with their progress. One instance, owned by the SDK object.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OptrinetAPI.h"
#include "core/sdk/feature_managers.h"
#include "core/util/owned_thread.h"
#include "streams/real_play.h"

class CDvrChannel;
class CDvrDevice;
class Cdeviceconfig;
class ISdkServices;

// One file of the device's file list (180 bytes).
struct OptrinetFileRecord {
    int32_t channel;
    int32_t sizeKb;
    char fileName[108];
    SDK_SYSTEM_TIME begin;
    SDK_SYSTEM_TIME end;
};
static_assert(sizeof(OptrinetFileRecord) == 180, "the file search's record");

// One picture of the picture search (632 bytes); the time field holds the last time
// the search wrote into it.
struct PictureInfoRecord {
    int32_t channel;
    char fileName[108];
    SDK_SYSTEM_TIME time;
    int32_t sizeKb;
    uint8_t reserved[484];
};
static_assert(sizeof(PictureInfoRecord) == 632, "the picture search's record");

// The caller's search condition (88 bytes).
struct FindFileCondition {
    int32_t channel;
    int32_t fileType; // below 10 video, 10 and above pictures
    int32_t begin[6]; // year, month, day, hour, minute, second
    int32_t end[6];
    char fileName[32];
};
static_assert(sizeof(FindFileCondition) == 88, "the caller's condition");

// (handle or channel, total size in KB, position, user).
using PosCallback = void (*)(int64_t handle, int32_t total, int32_t position, void *user);

struct PlayBackEntry {
    CDvrDevice *device = nullptr;
    std::atomic<CDvrChannel *> channel{nullptr}; // read by the delivering thread
    std::atomic<int64_t> handle{0}; // set once its channel is open; read by the delivering thread
    int32_t channelNo = 0;
    int32_t playMode = 0; // 0 by name, 1 by time
    int32_t totalKb = 0;
    std::atomic<uint32_t> byteCount{0}; // since the start or the last seek; a seek clears it
    std::atomic<bool> ended{false};
    PosCallback position = nullptr;
    RealDataCallbackV2 frames = nullptr;
    void *user = nullptr;
    FrameParser parser; // the delivering thread's only
    OptrinetFileRecord file{};
};

class CPlayBack;

// One download. The data callbacks run on the delivering thread; the channel's own
// lock keeps them apart from a stop, which closes the channel before the entry goes.
// A download by time moves to its next file on a thread of its own (never under the
// finished channel's lock); a stop waits for a move in progress, unless it comes from
// that move's own failure report.
struct DownloadEntry {
    CPlayBack *owner = nullptr;
    CDvrDevice *device = nullptr;
    CDvrChannel *channel = nullptr; // the current file's
    CDvrChannel *first = nullptr;   // kept while the entry lives: its address is the handle
    std::atomic<int64_t> handle{0}; // set once its channel is open; read by the delivering thread
    int32_t channelNo = 0;
    FILE *file = nullptr;
    uint32_t writes = 0; // to the current local file
    uint64_t totalKb = 0;
    std::atomic<int64_t> received{0}; // -1 once the last file has ended
    uint64_t fileBytes = 0;           // of the current file (the delivering thread's)
    int32_t fileCount = 1;
    PosCallback position = nullptr;
    RealDataCallback data = nullptr;
    void *user = nullptr;
    bool picture = false; // the current file's name holds ".jpg"
    OptrinetFileRecord record{};
    // Download by time; index, opened, switching and files under the download lock. The
    // delivering thread reads index and opened without it: while they differ, a file
    // has ended and the next is not open, and the move may set up its local file.
    std::vector<OptrinetFileRecord> files;
    std::atomic<int32_t> index{0}; // the file being fetched (advanced at each end)
    std::atomic<int32_t> opened{
        0};                 // the file whose channel is open; its end is awaited while index == opened
    bool switching = false; // a move to the next file is queued or running
    // Under the download lock: its stop is under way and it stays listed until the stop
    // has been sent, so a logout's drop of its device waits for it.
    bool stopping = false;
    // Under the download lock: its move tells the host of a failure now.
    bool reporting = false;
    // Under the download lock: stopped (or its device dropped) while its move ran, from
    // a failure report, and closed since; the move takes it out once the report returned.
    bool closed = false;
    bool merge = false;
    std::string directory;
};

int32_t OnDownloadData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *user);
int32_t OnPlayBackData(CDvrChannel *channel, char *data, int32_t length, void *extra, void *user);
int32_t OnPlayBackReply(CDvrChannel *channel, char *data, int32_t length, void *status, void *user);

// Raises the first file's begin to the requested begin and lowers the first file's
// end and, with two or more files, the last file's end to the requested end, where
// they lie outside (calendar times).
void ClipFileTime(OptrinetFileRecord *files, int32_t count, const int32_t begin[6], const int32_t end[6]);

class CPlayBack : public IPlayBackFeature {
public:
    // Unknown devices and last errors go to sdk; the file searches of downloads by time
    // through config. Both outlive the manager.
    CPlayBack(ISdkServices &sdk, Cdeviceconfig &config) : sdk_(sdk), config_(config) {}
    ~CPlayBack() override; // waits for the moves to a next file still running and joins them
    CPlayBack(const CPlayBack &) = delete;
    CPlayBack &operator=(const CPlayBack &) = delete;

    int64_t PlayBackByName(CDvrDevice *device, const void *file, void *position, void *frames, void *user);
    int64_t PlayBackByTime(CDvrDevice *device, const void *condition, void *frames, void *user,
                           void *position);
    int32_t StopPlayBack(int64_t play);
    int32_t PlayBackControl(int64_t play, int32_t action, int32_t value);

    int64_t GetFileByName(CDvrDevice *device, const void *file, const char *path, void *position, void *user,
                          void *data);
    // The condition's begin time is left as given; an empty file name in it receives
    // the generated local name. The user value is 32-bit, widened with its sign.
    int64_t GetFileByTime(CDvrDevice *device, void *condition, const char *directory, bool merge,
                          void *position, int32_t user, void *data);
    int32_t StopGetFile(int64_t download);
    int32_t GetDownloadPos(int64_t download);
    int64_t GetPicture(CDvrDevice *device, const void *picture, const char *path, void *user);
    int32_t DropDevice(CDvrDevice *device) override;
    // Waits for the moves to a next file (all but the caller's own, when it is one) and
    // joins their threads; the clean-up calls it once every device is gone.
    void JoinMoves() override;
    // Every file of the condition's range, in pages of 64, at most max, clipped to the
    // range; the number held. The condition itself is not changed.
    int32_t FindFiles(CDvrDevice *device, const FindFileCondition &condition, OptrinetFileRecord *list,
                      int32_t max);

private:
    friend int32_t OnDownloadData(CDvrChannel *, char *, int32_t, void *, void *);
    // The code as the calling thread's last error; the code.
    int32_t SetError(int32_t code);
    int64_t Start(std::unique_ptr<PlayBackEntry> entry, int32_t value, uint32_t waitMs);
    int32_t SendPlaybackStop(PlayBackEntry *entry);
    // StopPlayBack with lock_ held.
    int32_t StopPlayBackLocked(int64_t play);

    // The handle, or the code (byName) / 0 (by time) with the code recorded.
    int64_t StartDownload(std::unique_ptr<DownloadEntry> entry, bool byName);
    static void CloseDownload(DownloadEntry &entry);
    // Closes a download marked stopping and takes it out, or leaves it to its move
    // when that runs (a stop or a drop from a failure report).
    void CloseStopped(DownloadEntry &entry);
    void DropDownloads(CDvrDevice *device);
    // A next file that cannot be fetched, told to the download's position callback.
    void ReportNextFileFailure(DownloadEntry &entry, int32_t code);
    // Called from the end of a file, under the download lock: hands the next file to a
    // thread of its own; false when none could be made.
    bool QueueNextFile(DownloadEntry &entry);
    // The move's thread. The entry is not destroyed while it moves (switching), except
    // by the move itself.
    void MoveToNextFiles(DownloadEntry *entry);
    // Joins the threads of the moves that have ended.
    void JoinEndedMoves();
    // Opens the next file's local file and channel and starts it; false when the
    // download was removed (its local file or channel could not be opened).
    bool OpenNextDownloadFile(DownloadEntry &entry, int32_t index, const std::string &path);

    ISdkServices &sdk_;
    Cdeviceconfig &config_;
    // Guards plays_ (a play's channel is set and cleared only under it); held through
    // a play's start, stop, controls and drop, the device exchanges included, so that
    // a stop never meets a start half done. The delivery of frames and positions does
    // not take it: no callback runs under it. StopPlayBackLocked expects it held (a
    // failed start stops itself).
    std::mutex lock_;
    std::list<std::unique_ptr<PlayBackEntry>> plays_;
    std::mutex downloadLock_; // never held with lock_, nor while waiting for the device
    std::list<std::unique_ptr<DownloadEntry>> downloads_;
    std::condition_variable moved_; // with downloadLock_: a move or a stop ended
    // The threads of the moves to a next file, under downloadLock_; done once the move
    // has let go of its download, after which the thread only ends. Joined by the next
    // move, the clean-up and the destructor.
    struct MoveThread {
        OwnedThread thread;
        bool done = false;
    };
    std::list<MoveThread> moves_;
};
