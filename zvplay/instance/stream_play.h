#pragma once
// The stream player family: CNetStreamPlay and the file and decode players that are it
// with another type, frame-queue capacity and pacing. Frames pushed by the caller wait in
// the frame queue; a decode work item turns them into at most 2 waiting pictures; a
// display work item shows one and asks the pacer when to show the next. None of them has
// a thread of its own.
#include "audio/audio_device_set.h"
#include "file/local_file_source.h"
#include "input/decoder_holder.h"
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
// The queue's byte limit (0xC800000).
constexpr int64_t kQueueByteLimit = 209715200;
constexpr uint32_t kMaxPayload = 16777216;
constexpr int kOverFullCount = 200;
constexpr int kDrainedCount = 100;
constexpr int kDefaultCapacity = 250;
constexpr int64_t kOutOfMemoryAnswer = int64_t(0x8007000E);
} // namespace zvplay

class CNetStreamPlay : public CPlayInstance {
public:
    CNetStreamPlay() : CNetStreamPlay(ZVPLAY_NET_STREAM, zvplay::kDefaultCapacity, false) {}
    ~CNetStreamPlay() override;

    int SetNetPlayBufNum(int n) override;                                          // 1
    int SetPlayWnd(ZVPlayWindow window) override;                                  // 2
    int StartPlay() override;                                                      // 3
    int StopPlay() override;                                                       // 4
    int InputNetFrame(const uint8_t *frame, int size) override;                    // 5
    int SetCushionRange(int enable, int ms) override;                              // 6
    int SetCallbackMessage(ZVPlayWindow window, int message, void *user) override; // 7
    int SetCallbackMessageEx(ZVPlayMessageCallback callback, void *user) override; // 8
    int SetCrossDayCallbackMessageEx(ZVPlayMessageCallback callback, void *user) override; // 9
    int SetPlayMode(int mode, int extra) override;                                 // 10
    int GetPlayMode() override;                                                    // 11
    int GetPlayPicSize(int *width, int *height) override;                          // 12
    int CapturePicture(const char *path) override;                                 // 13
    int CapturePictureToBuf(ZVPlayPictureBufCallback callback, void *user, int format) override; // 14
    int CapturePictureEx(const char **path) override;                             // 15
    int64_t GetCurPlayedTime() override;                                           // 16
    int OpenSound() override;                                                      // 20
    int CloseSound() override;                                                     // 21
    int SetPlayVolume(int volume) override;                                        // 22
    int GetPlayVolume() override;                                                  // 23
    int SetMute(bool mute) override;                                               // 24
    int GetMute() override;                                                        // 25
    int GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) override;         // 31
    int SetOsdString(int index, const void *osd) override;                         // 38
    int RemoveOsdString(int index) override;                                       // 39
    int GetAllOsdString(void *records, void *used) override;                       // 40
    int RegisterDrawFun(ZVPlayDrawCallback callback, void *user, int extra) override; // 41
    int AdjustViewArea(int left, int right, int top, int bottom) override;         // 42
    int RenderActualProportion(int mode) override;                                 // 44
    int StartLocalRecord(const ZVPlayLocalRecordParam *param) override;            // 47
    int StartLocalRecordFileEx(const ZVPlayRecordParam *param) override;           // 48
    int StopLocalRecord(uint64_t *beginUs, uint64_t *endUs) override;              // 50
    int SwitchRecordFile(const ZVPlaySwitchRecordParam *param) override;           // 51
    int SetCapturePictureCallback(ZVPlayCapturePictureCallback callback, void *user, int format) override; // 55
    int GetFrameRate() override;                                                   // 56
    int GetBitRate() override;                                                     // 57
    int FishSetMode(int mode) override;                                            // 58
    int FishControl(const void *param) override;                                   // 59
    int ClearFrameBuffer() override;                                               // 60
    int ClearTime() override;                                                      // 61
    int ClearFlagEx(int flags) override;                                           // 62: answers 0, does nothing
    int RegisterBeforeRenderCallback(ZVPlayDrawCallback callback, void *user) override; // 63
    int RegisterSdkwrapperDrawCallback(ZVPlayDrawCallback callback, void *user) override; // 67
    int UploadPictureFromMemory(const void *data, int size) override;              // 68
    int DeletePicture(int slot) override;                                          // 69
    int SetColor(const float *rgb) override;                                       // 70
    int DrawLine(const float *lines, int count) override;                          // 71
    int DrawRect(const float *rects, int count) override;                          // 72
    int DrawSolidRect(const float *rects, int count, float alpha) override;        // 73
    int DrawHollowCircle(const float *circles, int count) override;                // 74
    int DrawText(const char *text, const float *rect) override;                    // 75
    int DrawPicture(int slot, const float *rect, float alpha) override;            // 76
    int RegisterPictureCallback(const ZVPlayPictureCallbackParam *param) override; // 77
    int SetZoomCallback(const ZVPlayZoomCallbackParam *param) override;            // 78
    int GetFrameInfo(ZVPlayFrameInfo *info) override;                              // 80
    int GetNetFrameInfo(ZVPlayFrameInfo *info) override;                           // 81
    int RegisterManyCallbacks(const ZVPlayManyCallbacks *callbacks) override;      // 82
    int SetPlayWndEx(ZVPlayWindow window, const ZVPlayWndParam *param) override;   // 83
    int GetNetPlayBufNum() override;                                               // 84
    void OnMonitorsChanged(const zvplay::MonitorList &monitors) override;          // 85

    // Slot 86: the next frame to decode; true when it sent message 1.
    virtual bool PopNextFrame(uint8_t *&frame);

    int queueCapacity();
    bool pacedByTime();
    AudioDeviceSet &audio() { return audio_; }
    zvplay::RenderHost &renderHost() { return host_; }
    zvplay::DecoderHolder &decoderHolder() { return holder_; }
    int channel() const { return channel_; }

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
    bool playing() const { return playing_; } // under the instance lock
    bool displayRunning() const { return displayRunning_; } // under the instance lock
    void setDisplayRunning(bool on) { displayRunning_ = on; } // under the instance lock
    // Group dispatches: the next picture, a redraw of the current one (or the
    // placeholder), or the black picture; each clears the display-running mark.
    void queueGroupDisplay();
    void queueGroupRedraw(bool black);
    void sendInstanceMessage(int code) { sendMessage(code); }
    // Out of the group (under no lock): its own pacer takes over.
    void leaveGroup();
    // The black 32x32 picture in the window, now.
    void drawBlack() { groupRedraw(true); }

protected:
    CNetStreamPlay(int type, int capacity, bool paced);

    // Sends a message to the caller's window or callback (never under the instance lock).
    void sendMessage(int code);
    // Whether the instance has an output: a window or a picture callback.
    bool hasOutput();
    void reset(); // under the instance lock
    void freeFrames(); // under the instance lock
    // Local recording on the input side: whether it runs, and the write of one frame
    // (header and payload). Both under the instance lock; the recorder overrides them.
    virtual bool recordingInput() { return record_.recording && !record_.decodeSide; }
    virtual void recordInputFrame(const uint8_t *frame, size_t size) {
        (void)size;
        recordFrame(frame);
    }
    // One frame into the record (under the instance lock); its messages wait for
    // flushRecordEvents, which runs without the lock.
    void recordFrame(const uint8_t *frame);
    void flushRecordEvents();
    std::atomic<bool> recordEvents_{false}; // a message of the recorder waits
    // The current picture (not the placeholder) copied into a picture of our own; null
    // when there is none or memory is short (what names the failure in its line).
    uint8_t *copyCurrentPicture(const char *what);

    struct RecordSink {
        bool recording = false;
        std::unique_ptr<CBaseRecordFile> writer;
        bool decodeSide = false;
        bool newFile = true;
        uint64_t maxBytes = 0, writtenBytes = 0;
        std::string currentName, currentPassword, pictureTemplate, pendingPicture;
        std::vector<uint8_t> backInfo; // 512 bytes or empty
        bool switchPending = false;
        std::string switchName, switchPassword;
        ZVPlayMessageCallback dayCallback = nullptr;
        void *dayUser = nullptr;
        int pendingNotCreated = 0, pendingWriteFailed = 0, pendingDayChanges = 0;
    };
    RecordSink record_; // guarded by mutex_
    int openRecord(const char *path, const char *picture, const char *password, bool decodeSide);
    // The capture-picture callback of decoded pictures (guarded by captureMutex_).
    ZVPlayCapturePictureCallback pictureCallback_ = nullptr;
    void *pictureCallbackUser_ = nullptr;
    int pictureCallbackFormat_ = 0;
    // Hands a decoded picture to the capture-picture callback; false when none is set.
    bool deliverToPictureCallback(const uint8_t *picture, uint64_t timeUs);
    // The callback and the picture encoded in its format; false when none is set.
    bool encodeForPictureCallback(const uint8_t *picture, std::vector<uint8_t> &bytes,
                                  ZVPlayCapturePictureCallback &callback, void *&user);
    // Set under the instance lock when the queue fell back below 100 frames.
    bool drainedNow_ = false;
    SyncSide sync_;

    // Guarded by mutex_ (the instance lock) unless said otherwise.
    std::mutex mutex_;
    int capacity_;
    bool paced_;
    std::deque<uint8_t *> frames_; // null entries are end markers
    int64_t queuedBytes_ = 0;
    bool overFull_ = false;
    uint32_t lastFrameNumber_ = 0;
    std::atomic<int> channel_{-1}; // for diagnostics, read without the lock
    bool skipOlderFrames_ = false;
    bool reverse_ = false;

    bool playing_ = false;
    int mode_ = 1, previousMode_ = 1;
    bool keyFramesOnly_ = false, keyFramesUsed_ = false;
    int cushionMs_ = 100;
    bool decodeRunning_ = false, displayRunning_ = false;
    bool waiting_ = false, stepPending_ = false, discardDecoding_ = false;
    bool endSeen_ = false, decodedOnce_ = false;
    bool drained_ = false; // after the end marker: the decoder gave back what it held
    uint8_t *lastKeyFrame_ = nullptr;
    std::deque<uint8_t *> pictures_; // decoded pictures waiting for display
    size_t pictureLimit_ = 2;
    uint64_t dueUs_ = 0, lastClock_ = 0;
    bool lastWasKey_ = false;

    std::mutex displayMutex_; // the display lock: guards the pictures below
    uint8_t *currentPicture_ = nullptr;
    uint8_t *placeholderPicture_ = nullptr;
    uint8_t *renderingPicture_ = nullptr;    // drawn now, with no lock held
    std::vector<uint8_t *> renderLeftovers_; // replaced while drawn: freed after the render
    // Under the display lock: an old picture still being drawn waits for the render's end
    // (old becomes null).
    void retireShown(uint8_t *&old);
    int renderOutsideLocks(uint8_t *picture, zvplay::CaptureList &requests);
    // Work items queued and not yet finished.
    std::atomic<int> itemsInFlight_{0};
    bool queueItem(void (*item)(void *));
    std::vector<uint8_t> externalPicture_; // the decode item's picture of the caller's decoder
    // The size the renderer was last readied for, and its pictures' video flags: written by
    // the decode item under the instance lock, read there by the prepare item.
    int preparedWidth_ = 0, preparedHeight_ = 0;
    uint16_t preparedFlags_ = 0;
    bool preparing_ = false; // the prepare item is queued or running: nothing is shown meanwhile

    std::mutex timeMutex_; // the time lock: guards played time and both statistics
    uint64_t playedTime_ = 0;
    struct Window {
        int64_t startMs = 0;
        int64_t frames = 0, bytes = 0;
    };
    ZVPlayFrameInfo frameInfo_{}, netInfo_{};
    Window frameWindow_, netWindow_;
    uint32_t lastCountedNumber_ = 0;
    bool counted_ = false;
    char keyKinds_[2] = {0, 0};

    std::mutex captureMutex_; // the capture lock: guards captureRequests_
    zvplay::CaptureList captureRequests_;

    std::mutex messageMutex_; // guards the message target
    ZVPlayWindow messageWindow_ = nullptr;
    int messageNumber_ = 0;
    void *messageUser_ = nullptr;
    ZVPlayMessageCallback messageCallback_ = nullptr;
    void *messageCallbackUser_ = nullptr;

    std::atomic<bool> soundOpen_{false};

    std::mutex holderMutex_;       // guards holder_: the decode item and the set-up slots
    zvplay::DecoderHolder holder_;
    std::mutex poolMutex_; // guards the spare pictures
    std::vector<uint8_t *> sparePictures_; // freed pictures kept for the next ones
    int spareWidth_ = 0, spareHeight_ = 0;
    std::atomic<bool> outputWindow_{false}, outputPicture_{false};
    zvplay::RenderHost host_;
    AudioDeviceSet audio_{false};
    uint8_t *blankPicture_ = nullptr;

private:
    // The parts of InputNetFrame and of the decode and display work.
    int inputFrame(const uint8_t *frame, int size);
    // A group member that is not playing: true, with an end marker queued when asked.
    bool heldForGroup(bool endMarker);
    void updateNetStatistics(uint32_t length);
    void dropOldest(); // under the instance lock
    void freePicture(uint8_t *picture);
    uint8_t *newPicture(int width, int height);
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
    void countDisplayed(const uint8_t *picture);
    uint64_t referenceTime();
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
    int StartPlay() override;                                          // 3
    int StopPlay() override;                                           // 4
    int SetCurPlayedTime(uint64_t timeUs) override;                    // 17
    int SetCurPlayedTimeEX(uint64_t timeUs) override;                  // 18
    int OpenPlayFile(const char *path, const char *password, int extra) override; // 26
    int NewOpenPlayFileListExV1(const ZVPlayFileList *list) override;  // 27
    int NewOpenPlayFileListEx(const void *list) override;              // 28
    int OpenPlayFileListEx(const void *items, int count) override;     // 29
    int ClosePlayFile() override;                                      // 30
    int GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) override; // 31
    int CreatePicByLocalFile(const void *names) override;              // 49
    int ConvertFileStart(const char *source, const char *target, void *user,
                         ZVPlayProgressCallback progress) override;    // 53
    int ConvertFileStop() override;                                    // 54
    int GetKeyFrameCount() override;                                   // 65
    int SeekByKeyFrameIndex(int index) override;                       // 66
    bool PopNextFrame(uint8_t *&frame) override;                       // 86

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

    std::mutex fileMutex_; // guards source_; taken before mutex_
    zvplay::LocalFileSource source_;
    bool readerRunning_ = false; // under mutex_
    std::condition_variable readerStopped_;

    std::mutex convertMutex_; // guards the conversion below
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
    int StartPlay() override;                                          // 3
    int StopPlay() override;                                           // 4
    int SetCurPlayedTime(uint64_t timeUs) override;                    // 17
    int SetCurPlayedTimeEX(uint64_t timeUs) override;                  // 18
    int OpenPlayFile(const char *path, const char *password, int extra) override; // 26
    int NewOpenPlayFileListExV1(const ZVPlayFileList *list) override;  // 27
    int NewOpenPlayFileListEx(const void *list) override;              // 28
    int OpenPlayFileListEx(const void *items, int count) override;     // 29
    int ClosePlayFile() override;                                      // 30
    int CreatePicByLocalFile(const void *names) override;              // 49
    int ConvertFileStart(const char *source, const char *target, void *user,
                         ZVPlayProgressCallback progress) override;    // 53
    int ConvertFileStop() override;                                    // 54
    int GetKeyFrameCount() override;                                   // 65
    int SeekByKeyFrameIndex(int index) override;                       // 66

private:
    int openList(std::vector<zvplay::LocalFileItem> items);
    static void workerItem(void *self);
    void workerLoop();

    std::mutex fileMutex_; // guards source_
    zvplay::LocalFileSource source_;
    std::atomic<bool> running_{false};
    platform::AutoResetEvent wake_, done_;
    std::mutex requestMutex_; // guards requests_
    std::deque<uint64_t> requests_;
    uint64_t lastDelivered_ = ~uint64_t(0);
};
