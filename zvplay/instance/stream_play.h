#pragma once
// The stream player family: CNetStreamPlay and the file and decode players that are it
// with another type, frame-queue capacity and pacing. Frames pushed by the caller wait in
// the frame queue; a decode work item turns them into at most 2 waiting pictures; a
// display work item shows one and asks the pacer when to show the next. None of them has
// a thread of its own.
#include "audio/audio_device_set.h"
#include "input/decoder_holder.h"
#include "instance/play_instance.h"
#include "render/render_host.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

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
    int SetPlayMode(int mode, int extra) override;                                 // 10
    int GetPlayMode() override;                                                    // 11
    int GetPlayPicSize(int *width, int *height) override;                          // 12
    int64_t GetCurPlayedTime() override;                                           // 16
    int OpenSound() override;                                                      // 20
    int CloseSound() override;                                                     // 21
    int SetPlayVolume(int volume) override;                                        // 22
    int GetPlayVolume() override;                                                  // 23
    int SetMute(bool mute) override;                                               // 24
    int GetMute() override;                                                        // 25
    int GetFrameRate() override;                                                   // 56
    int GetBitRate() override;                                                     // 57
    int FishSetMode(int mode) override;                                            // 58
    int ClearFrameBuffer() override;                                               // 60
    int ClearTime() override;                                                      // 61
    int ClearFlagEx(int flags) override;                                           // 62: answers 0, does nothing
    int RegisterPictureCallback(const ZVPlayPictureCallbackParam *param) override; // 77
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

protected:
    CNetStreamPlay(int type, int capacity, bool paced);

    // Sends a message to the caller's window or callback (never under the instance lock).
    void sendMessage(int code);
    // Whether the instance has an output: a window or a picture callback.
    bool hasOutput();
    // Local recording on the input side: whether it runs, and the write of one frame
    // (header and payload). Both under the instance lock; the recorder overrides them.
    virtual bool recordingInput() { return false; }
    virtual void recordInputFrame(const uint8_t *frame, size_t size) {
        (void)frame;
        (void)size;
    }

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
    uint8_t *lastKeyFrame_ = nullptr;
    std::deque<uint8_t *> pictures_; // decoded pictures waiting for display
    size_t pictureLimit_ = 2;
    uint64_t dueUs_ = 0, lastClock_ = 0;
    bool lastWasKey_ = false;

    std::mutex displayMutex_; // the display lock: guards the two pictures below
    uint8_t *currentPicture_ = nullptr;
    uint8_t *placeholderPicture_ = nullptr;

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
    void updateNetStatistics(uint32_t length);
    void dropOldest(); // under the instance lock
    void reset();      // under the instance lock
    void freeFrames();
    void freePicture(uint8_t *picture);
    uint8_t *newPicture(int width, int height);
    bool queueDecodeIfPossible(); // under the instance lock
    void runPacer();              // under the instance lock
    void queueDisplay();          // under the instance lock
    void scheduleDisplay(uint64_t dueMs);
    static void decodeItem(void *self);
    static void displayItem(void *self);
    static void timerFired(void *self);
    void decodeLoop();
    void displayOnce();
    void countDisplayed(const uint8_t *picture);
    uint64_t referenceTime();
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
    bool PopNextFrame(uint8_t *&frame) override;
};

class CLocalFileThumbnail : public CNetStreamPlay {
public:
    CLocalFileThumbnail() : CNetStreamPlay(ZVPLAY_LOCAL_FILE_THUMBNAIL, 250, false) {}
    ~CLocalFileThumbnail() override;
};
