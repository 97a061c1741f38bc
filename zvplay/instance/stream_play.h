#pragma once
// The stream player family: CNetStreamPlay and the file and decode players that are it
// with another type, frame-queue capacity and pacing. CNetStreamPlay composes one object
// per stage: the input (the frame queue), the decoder, the display (the pictures waiting
// and shown, and the pacer), the render host and the sound, with the statistics, the
// capture targets and the local recording beside them. Frames pushed by the caller wait
// in the frame queue; a decode work item turns them into at most 2 waiting pictures; a
// display work item shows one and asks the pacer when to show the next. None of them has
// a thread of its own.
//
// Threads: the caller's threads call the slots; the decode, prepare and display items
// run on pool threads (at most one decode and one display item at a time, marked by
// decodeRunning_ and displayRunning_); the timer queue's worker queues delayed display
// items; a file player's reader item pushes frames as a caller does; a group's clock item
// queues its members' display items; the registry's watcher tells of monitor changes.
//
// Locks, outermost first; each is taken only after those above it, or alone:
//   1. a group's lock (CSyncPlay); a file player's file lock
//   2. the instance lock (mutex_): the play state below, the recording, the input checks
//   3. under the instance lock, briefly and one at a time: the display lock (display_),
//      the queue lock (input_.queue), the time lock (stats_), the work-pool lock, and the
//      timer-queue lock (with the work-pool lock under it when the stop runs this
//      instance's timers); the recording writes its file there too
//   4. the pool lock, under any of these, when a picture goes back to its pool
// With none of the instance's locks held: the decoder lock (decoder_; after the file
// lock for a thumbnail), the capture locks (captures_, pictureCallback_, the latter also
// under the decoder lock), the message lock (messages_), the sound gate (soundGate_), the
// sound's locks (audio_) and the host lock (host_; under the registry lock for the
// monitor watcher, which is taken under no lock of an instance). No caller's callback
// runs under any of these: the render step lets the host lock go around each of its
// callbacks, and the sound devices their object locks.
#include "audio/audio_device_set.h"
#include "capture/capture_requests.h"
#include "capture/record_sink.h"
#include "decode/stream_decoder.h"
#include "display/pacer.h"
#include "display/play_statistics.h"
#include "display/stream_display.h"
#include "file/local_file_source.h"
#include "input/stream_input.h"
#include "instance/message_target.h"
#include "instance/play_instance.h"
#include "render/render_host.h"

#include "base_record_file.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSyncPlay;

namespace zvplay {
constexpr int kDefaultCapacity = 250;
constexpr int64_t kOutOfMemoryAnswer = int64_t(0x8007000E);
} // namespace zvplay

class CNetStreamPlay : public CPlayInstance {
public:
    CNetStreamPlay() : CNetStreamPlay(ZVPLAY_NET_STREAM, zvplay::kDefaultCapacity, false) {}
    ~CNetStreamPlay() override;

    int SetNetPlayBufNum(int n) override;                                                        // 1
    int SetPlayWnd(ZVPlayWindow window) override;                                                // 2
    int StartPlay() override;                                                                    // 3
    int StopPlay() override;                                                                     // 4
    int InputNetFrame(const uint8_t *frame, int size) override;                                  // 5
    int SetCushionRange(int enable, int ms) override;                                            // 6
    int SetCallbackMessage(ZVPlayWindow window, int message, void *user) override;               // 7
    int SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) override;               // 8
    int SetCrossDayCallbackMessageEx(ZVPlayMessageCallback callback, void *user) override;       // 9
    int SetPlayMode(int mode, int extra) override;                                               // 10
    int GetPlayMode() override;                                                                  // 11
    int GetPlayPicSize(int *width, int *height) override;                                        // 12
    int CapturePicture(const char *path) override;                                               // 13
    int CapturePictureToBuf(ZVPlayPictureBufCallback callback, void *user, int format) override; // 14
    int CapturePictureEx(const char **path) override;                                            // 15
    int64_t GetCurPlayedTime() override;                                                         // 16
    int OpenSound() override;                                                                    // 20
    int CloseSound() override;                                                                   // 21
    int SetPlayVolume(int volume) override;                                                      // 22
    int GetPlayVolume() override;                                                                // 23
    int SetMute(bool mute) override;                                                             // 24
    int GetMute() override;                                                                      // 25
    int GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) override;                       // 31
    int SetOsdString(int index, const void *osd) override;                                       // 38
    int RemoveOsdString(int index) override;                                                     // 39
    int GetAllOsdString(void *records, void *used) override;                                     // 40
    int RegisterDrawFun(ZVPlayDrawCallback callback, void *user, int extra) override;            // 41
    int AdjustViewArea(int left, int right, int top, int bottom) override;                       // 42
    int RenderActualProportion(int mode) override;                                               // 44
    int StartLocalRecord(const ZVPlayLocalRecordParam *param) override;                          // 47
    int StartLocalRecordFileEx(const ZVPlayRecordParam *param) override;                         // 48
    int StopLocalRecord(uint64_t *beginUs, uint64_t *endUs) override;                            // 50
    int SwitchRecordFile(const ZVPlaySwitchRecordParam *param) override;                         // 51
    int SetCapturePictureCallback(ZVPlayCapturePictureCallback callback, void *user,
                                  int format) override; // 55
    int GetFrameRate() override;                        // 56
    int GetBitRate() override;                          // 57
    int FishSetMode(int mode) override;                 // 58
    int FishControl(const void *param) override;        // 59
    int ClearFrameBuffer() override;                    // 60
    int ClearTime() override;                           // 61
    int ClearFlagEx(int flags) override;                // 62: answers 0, does nothing
    int RegisterBeforeRenderCallback(ZVPlayDrawCallback callback, void *user) override;   // 63
    int RegisterSdkwrapperDrawCallback(ZVPlayDrawCallback callback, void *user) override; // 67
    int UploadPictureFromMemory(const void *data, int size) override;                     // 68
    int DeletePicture(int slot) override;                                                 // 69
    int SetColor(const float *rgb) override;                                              // 70
    int DrawLine(const float *lines, int count) override;                                 // 71
    int DrawRect(const float *rects, int count) override;                                 // 72
    int DrawSolidRect(const float *rects, int count, float alpha) override;               // 73
    int DrawHollowCircle(const float *circles, int count) override;                       // 74
    int DrawText(const char *text, const float *rect) override;                           // 75
    int DrawPicture(int slot, const float *rect, float alpha) override;                   // 76
    int RegisterPictureCallback(const ZVPlayPictureCallbackParam *param) override;        // 77
    int SetZoomCallback(const ZVPlayZoomCallbackParam *param) override;                   // 78
    int GetFrameInfo(ZVPlayFrameInfo *info) override;                                     // 80
    int GetNetFrameInfo(ZVPlayFrameInfo *info) override;                                  // 81
    int RegisterManyCallbacks(const ZVPlayManyCallbacks *callbacks) override;             // 82
    int SetPlayWndEx(ZVPlayWindow window, const ZVPlayWndParam *param) override;          // 83
    int GetNetPlayBufNum() override;                                                      // 84
    void OnMonitorsChanged(const zvplay::MonitorList &monitors) override;                 // 85

    // Slot 86: the next frame to decode (empty: none); true when it sent message 1.
    virtual bool PopNextFrame(zvplay::FrameBuffer &frame);

    int queueCapacity() { return input_.queue.capacity(); }
    bool pacedByTime();
    AudioDeviceSet &audio() { return audio_; }
    zvplay::RenderHost &renderHost() { return host_; }
    int channel() const { return input_.channel(); }

    // Member side of a synchronised group: the group paces this instance instead of its
    // own pacer. All under the instance lock except the event.
    struct SyncSide {
        CSyncPlay *group = nullptr;
        platform::ManualResetEvent reportEvent;
        uint64_t nextTime = ~uint64_t(0);
        bool nextIsKey = false;
        bool reported = false;
    };
    SyncSide &syncSide() { return sync_; }
    std::mutex &instanceLock() { return mutex_; }
    bool playing() const { return playing_; }                 // under the instance lock
    bool displayRunning() const { return displayRunning_; }   // under the instance lock
    void setDisplayRunning(bool on) { displayRunning_ = on; } // under the instance lock
    // Group dispatches (under the instance lock): the next picture, a redraw of the
    // current one (or the placeholder), or the black picture; each clears the
    // display-running mark.
    void queueGroupDisplay();
    void queueGroupRedraw(bool black);
    void sendInstanceMessage(int code) { sendMessage(code); }
    // Out of the group (under no lock): its own pacer takes over.
    void leaveGroup();
    // The end marker of InputNetFrame(null), given by the group under its lock: nothing is
    // told from there (message 21 waits for the next input, which tells it).
    void giveEndMarker();
    // The black 32x32 picture in the window, now.
    void drawBlack() { groupRedraw(true); }

protected:
    CNetStreamPlay(int type, int capacity, bool paced);

    // Sends a message to the caller's window or callback (never under the instance lock).
    void sendMessage(int code) { messages_.send(code); }
    // Whether the instance has an output: a window or a picture callback.
    bool hasOutput() { return outputWindow_ || outputPicture_; }
    void reset(); // under the instance lock
    // Local recording on the input side: whether it runs, and the write of one frame
    // (header and payload). Both under the instance lock; the recorder overrides them.
    virtual bool recordingInput() { return record_.recording() && !record_.decodeSide(); }
    virtual void recordInputFrame(const uint8_t *frame, size_t size) {
        (void)size;
        record_.write(frame, lastKeyFrame_.get());
    }
    // The recorder's messages and day callbacks, sent with no lock held.
    void flushRecordEvents();
    // The callback and the picture encoded in its format; false when none is set.
    bool encodeForPictureCallback(const uint8_t *picture, std::vector<uint8_t> &bytes,
                                  ZVPlayCapturePictureCallback &callback, void *&user);

    // ---- the stages, each with its own lock (the order is at the top of this file) ----
    // The frame queue's lock: after the instance lock, or alone; the checks: mutex_.
    zvplay::StreamInput input_;
    zvplay::StreamDecoder decoder_;                  // the decoder lock: never with mutex_
    zvplay::StreamDisplay display_;                  // the display lock: after mutex_, or alone
    zvplay::PlayStatistics stats_;                   // the time lock: after mutex_, or alone
    zvplay::CaptureRequests captures_;               // the capture lock: alone
    zvplay::CapturePictureCallback pictureCallback_; // alone, or after the decoder lock
    zvplay::MessageTarget messages_;                 // the message lock: alone
    std::atomic<bool> soundOpen_{false};
    // The sound gate: taken alone, never across a callback. The decode item's sound frames
    // count in while they play; CloseSound waits for them.
    std::mutex soundGate_;
    std::condition_variable soundIdle_;
    int soundPlaying_ = 0; // guarded by soundGate_
    std::atomic<bool> outputWindow_{false}, outputPicture_{false};
    zvplay::RenderHost host_;     // the host lock: with none of the instance's held
    AudioDeviceSet audio_{false}; // its locks: with none of the instance's held

    // ---- the play state: the instance lock ----
    // Guarded by mutex_, all of it; the lock order is at the top of this file.
    std::mutex mutex_;
    bool paced_;
    bool reverse_ = false;
    bool playing_ = false;
    int mode_ = 1;
    bool keyFramesOnly_ = false, keyFramesUsed_ = false;
    int cushionMs_ = 100;
    bool decodeRunning_ = false, displayRunning_ = false;
    bool waiting_ = false, stepPending_ = false, discardDecoding_ = false;
    bool endSeen_ = false, decodedOnce_ = false;
    bool drained_ = false;    // after the end marker: the decoder gave back what it held
    bool drainedNow_ = false; // the queue fell back below 100 frames (a file player's reader goes on)
    zvplay::FrameBuffer lastKeyFrame_; // the last 'I' frame taken for decoding
    zvplay::Pacer pacer_;
    SyncSide sync_;
    zvplay::RecordSink record_;
    // The size the renderer was last readied for, and its pictures' video flags: written by
    // the decode item (which reads them without the lock), read by the prepare item.
    int preparedWidth_ = 0, preparedHeight_ = 0;
    uint16_t preparedFlags_ = 0;
    bool preparing_ = false; // the prepare item is queued or running: nothing is shown meanwhile

    // Work items queued and not yet finished; each counts itself out last.
    std::atomic<int> itemsInFlight_{0};
    bool queueItem(void (*item)(void *));

    // InputNetFrame without what it tells after: tell21 is set when message 21 is to go out
    // (only when mayTell; otherwise it stays armed for a later input). The reader of a file
    // player pushes this way under its file lock and tells with tellAfterInput once it let
    // the lock go.
    int inputFrame(const uint8_t *frame, int size, bool mayTell, bool &tell21);
    // Message 21 when asked, then the recorder's messages and day callbacks; no lock held.
    void tellAfterInput(bool message21);

private:
    // The time of the picture shown, else the played time (under the instance lock).
    uint64_t referenceTime();
    // A group member that is not playing: true, with an end marker queued when asked.
    bool heldForGroup(bool endMarker);
    int openRecord(const char *path, const char *picture, const char *password, bool decodeSide);
    // Hands a decoded picture to the capture-picture callback; false when none is set.
    bool deliverToPictureCallback(const uint8_t *picture, uint64_t timeUs);
    // The shown picture copied into one of our own: empty when there is none or memory is
    // short (what names the failure in its line).
    zvplay::PictureRef copyCurrentPicture(const char *what);
    // The picture made from a decoded one: the one copy of its planes.
    zvplay::PictureRef displayPictureOf(const zvplay::DecodedPicture &decoded, const uint8_t (&header)[40]);
    // The picture through the render host, with no lock of the instance's held.
    void draw(const zvplay::PictureRef &picture, zvplay::CaptureList &requests);
    bool queueDecodeIfPossible(); // under the instance lock
    void runPacer();              // under the instance lock
    void queueDisplay();          // under the instance lock
    void scheduleDisplay(uint64_t dueMs);
    static void decodeItem(void *self);
    static void prepareItem(void *self);
    static void displayItem(void *self);
    static void timerFired(void *self);
    void decodeLoop();
    void displayOnce();
    void reportNext(); // under the instance lock: the group learns the next picture time
    static void groupDisplayItem(void *self);
    void groupDisplayOnce();
    static void groupRedrawItem(void *self);
    static void groupBlackItem(void *self);
    void groupRedraw(bool black);
};

class CNetFilePlay : public CNetStreamPlay {
public:
    CNetFilePlay() : CNetStreamPlay(ZVPLAY_NET_FILE, 10000, true) {}
    ~CNetFilePlay() override;
};

class CDecodePlay : public CNetStreamPlay {
public:
    CDecodePlay() : CNetStreamPlay(ZVPLAY_DECODE, 10000, true) {}
    ~CDecodePlay() override;
};

class CLocalFilePlay : public CNetStreamPlay {
public:
    CLocalFilePlay() : CNetStreamPlay(ZVPLAY_LOCAL_FILE, 800, true) {}
    ~CLocalFilePlay() override;
    int StartPlay() override;                                                     // 3
    int StopPlay() override;                                                      // 4
    int SetCurPlayedTime(uint64_t timeUs) override;                               // 17
    int SetCurPlayedTimeEX(uint64_t timeUs) override;                             // 18
    int OpenPlayFile(const char *path, const char *password, int extra) override; // 26
    int NewOpenPlayFileListExV1(const ZVPlayFileList *list) override;             // 27
    int NewOpenPlayFileListEx(const void *list) override;                         // 28
    int OpenPlayFileListEx(const void *items, int count) override;                // 29
    int ClosePlayFile() override;                                                 // 30
    int GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) override;        // 31
    int CreatePicByLocalFile(const void *names) override;                         // 49
    int ConvertFileStart(const char *source, const char *target, void *user,
                         ZVPlayProgressCallback progress) override; // 53
    int ConvertFileStop() override;                                 // 54
    int GetKeyFrameCount() override;                                // 65
    int SeekByKeyFrameIndex(int index) override;                    // 66
    bool PopNextFrame(zvplay::FrameBuffer &frame) override;         // 86

private:
    struct SavedState;
    SavedState saveState();
    void restartWith(const SavedState &state);
    template <class Seek> int seekWith(Seek &&seek);
    int openList(std::vector<zvplay::LocalFileItem> items);
    void queueReader();
    static void readerItem(void *self);
    void readerLoop();
    static void convertItem(void *self);
    void convertLoop();

    std::mutex fileMutex_; // the file lock: guards source_; taken before the instance lock
    zvplay::LocalFileSource source_;
    bool readerRunning_ = false; // under mutex_
    std::condition_variable readerStopped_;

    std::mutex convertMutex_; // the conversion lock: taken alone; guards the conversion below
    std::unique_ptr<CBaseRecordFile> convertSource_, convertTarget_;
    std::string convertTargetPath_;
    void *convertUser_ = nullptr;
    ZVPlayProgressCallback convertProgress_ = nullptr;
    std::atomic<bool> convertStop_{false};
    platform::ManualResetEvent convertDone_{true};
};

class CLocalFileThumbnail : public CNetStreamPlay {
public:
    CLocalFileThumbnail() : CNetStreamPlay(ZVPLAY_LOCAL_FILE_THUMBNAIL, 250, false) {}
    ~CLocalFileThumbnail() override;
    int StartPlay() override;                                                     // 3
    int StopPlay() override;                                                      // 4
    int SetCurPlayedTime(uint64_t timeUs) override;                               // 17
    int SetCurPlayedTimeEX(uint64_t timeUs) override;                             // 18
    int OpenPlayFile(const char *path, const char *password, int extra) override; // 26
    int NewOpenPlayFileListExV1(const ZVPlayFileList *list) override;             // 27
    int NewOpenPlayFileListEx(const void *list) override;                         // 28
    int OpenPlayFileListEx(const void *items, int count) override;                // 29
    int ClosePlayFile() override;                                                 // 30
    int CreatePicByLocalFile(const void *names) override;                         // 49
    int ConvertFileStart(const char *source, const char *target, void *user,
                         ZVPlayProgressCallback progress) override; // 53
    int ConvertFileStop() override;                                 // 54
    int GetKeyFrameCount() override;                                // 65
    int SeekByKeyFrameIndex(int index) override;                    // 66

private:
    int openList(std::vector<zvplay::LocalFileItem> items);
    static void workerItem(void *self);
    void workerLoop();
    // The frame read for wanted through the caller's decode callback, which runs with
    // neither the file lock (let go here) nor the decoder lock held.
    void decodeExternally(std::unique_lock<std::mutex> &fileLock, CBaseRecordFile &file,
                          zvplay::VideoDecodeCallback external, void *user, uint64_t wanted);

    std::mutex fileMutex_; // the file lock: guards source_; taken before the decoder lock
    zvplay::LocalFileSource source_;
    std::atomic<bool> running_{false};
    platform::AutoResetEvent wake_, done_;
    std::mutex requestMutex_; // the request lock: taken alone; guards requests_
    std::deque<uint64_t> requests_;
    uint64_t lastDelivered_ = ~uint64_t(0); // the worker's only
    std::vector<uint8_t> externalPicture_;  // the worker's only: the caller's decoder fills it
};
