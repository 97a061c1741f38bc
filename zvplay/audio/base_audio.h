#pragma once
// BaseAudio: everything of a loudspeaker player or microphone recorder but the device.
// Received 'A' frames are decoded to PCM (G.711, the voice kit's ADPCM and G.726, packed
// G.726) and written to the device in 960-byte chunks once 1920 bytes are in hand;
// captured or supplied PCM is cut into 960-byte chunks, encoded (G.711 A-law or packed
// G.726) and sent as complete 'A' frames through the talk callback.
#include "ZVPlay.h"

#include "g726.h"

#include "platform/hisilicon/hi_voice.h"
#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zvplay {

constexpr uint32_t kAudioChunkBytes = 960; // 60 ms of 8 kHz 16-bit mono
constexpr uint32_t kFirstFillBytes = 1920; // playback starts with this much in hand
constexpr uint32_t kTalkFrameLimit = 1400; // a talk frame goes out before it passes this

// A growable byte buffer with read and write offsets; grows only.
class PcmBuffer {
public:
    PcmBuffer() : bytes_(2048) {}
    size_t buffered() const { return write_ - read_; }
    uint8_t *readPointer() { return bytes_.data() + read_; }
    // Room for n more bytes at writePointer(), moving or growing as needed.
    uint8_t *reserve(size_t n);
    uint8_t *writePointer() { return bytes_.data() + write_; }
    void produced(size_t n) { write_ += n; }
    void consumed(size_t n);
    void clear() { read_ = write_ = 0; }
    void append(const uint8_t *p, size_t n);

private:
    std::vector<uint8_t> bytes_;
    size_t read_ = 0, write_ = 0;
};

} // namespace zvplay

// The object lock guards a device's state. The caller's callbacks (decode, play, talk and
// level) run with it let go, so a callback may call any export and an export on another
// thread never waits for one; a stop waits for the callbacks under way on other threads.
class BaseAudio {
public:
    // The object lock, for the set-up and the device slots.
    class DeviceLock {
    public:
        explicit DeviceLock(BaseAudio *device) : device_(device) { device_->objectLock().lock(); }
        ~DeviceLock() { device_->objectLock().unlock(); }
        DeviceLock(const DeviceLock &) = delete;
        DeviceLock &operator=(const DeviceLock &) = delete;

    private:
        BaseAudio *device_;
    };

    enum Role : int32_t { kPlayer = 2, kRecorder = 4 };
    struct Format {
        int32_t channels = 0;
        int32_t bits = 0;
        int32_t sampleRate = 0;
        int32_t codec = 0;
    };

    explicit BaseAudio(int32_t role);
    BaseAudio(const BaseAudio &) = delete;
    BaseAudio &operator=(const BaseAudio &) = delete;

    // Slots. The device slots run under the object lock.
    virtual ~BaseAudio();                              // 0
    virtual int Write(const uint8_t *pcm, uint32_t n); // 1
    virtual int SetVolume(int volume);                 // 2
    virtual int GetVolume();                           // 3
    virtual int SetMute(bool mute);                    // 4
    virtual int GetMute();                             // 5
    virtual bool ReservedSlot6();                      // 6
    virtual int Open();                                // 7
    virtual int Close();                               // 8

    // Plays one received 'A' frame of size bytes (header and payload); under the object
    // lock, which it lets go around the caller's callbacks and holds again when it returns.
    int DecodeAndPlay(const uint8_t *frame, size_t size);
    // Closes the device, ends the supplied-PCM worker, forgets both formats; waits for the
    // callbacks under way on other threads. Refused from this object's own callbacks.
    void Stop();
    // n bytes of microphone PCM; under the object lock, which it lets go around the
    // callbacks. False when a stop under way took the lock meanwhile: this thread then
    // holds it no more (and should end).
    bool ProcessCaptured(const uint8_t *pcm, uint32_t n);
    // Caller-supplied PCM for the worker; dropped when inactive or the queue is busy.
    int SupplyPcm(const uint8_t *bytes, uint32_t n);
    // One chunk of 16-bit PCM into the talk frame being assembled; a frame that is complete
    // waits for sendFrame.
    int EncodeChunk(const uint8_t *pcm, uint32_t n);

    // Set-up.
    void setCaptureFormat(int32_t channels, int32_t bits, int32_t sampleRate, int32_t codec);
    void setTalkCallback(ZVPlayTalkCallback callback, void *user);
    void setLevelCallback(ZVPlayAudioDbCallback callback, void *user);
    void setCallbacks(const ZVPlayManyCallbacks &callbacks);
    void setExternalCapture(bool on) { externalCapture_ = on; }
    bool externalCapture() const { return externalCapture_; }
    // Active, first fill pending.
    void activate();
    bool active() const { return active_; }
    // Queues the supplied-PCM worker unless it runs.
    bool startSupplyWorker();

    int32_t role() const { return role_; }
    Format playbackFormat() const { return playback_; }
    Format captureFormat() const { return capture_; }
    uint32_t chunkBytes() const { return chunkBytes_; }
    std::mutex &objectLock() { return objectLock_; }

    // True on a thread that is inside one of this object's callbacks.
    bool insideOwnCallback() const;

    // The level reported for a chunk of 16-bit samples: 0 for silence, 100 at full scale.
    static int LevelOf(const uint8_t *pcm, uint32_t n);

protected:
    // Runs under objectLock_; false as ProcessCaptured.
    bool chunkLoop(zvplay::PcmBuffer &staging);
    // Under objectLock_: -1 refused, 0 decoded, 1 the object stopped meanwhile.
    int decodeBlock(const uint8_t *frame, const uint8_t *block, uint32_t blockSize, bool voiceHeads);
    void prepareDecoder(int32_t codec);
    // The assembled talk frame to the talk callback; false as ProcessCaptured.
    bool sendFrame();
    // f(), a caller's callback, with objectLock_ (held by this thread) let go, counted as
    // under way for Stop. The lock is taken again after; on the recorder's threads, which a
    // stop waits for while it holds the lock, a stop under way keeps it: false then.
    template <class F> bool outsideObjectLock(F &&f);
    // Whether this thread, a recorder's capture or supply thread, is to go on.
    virtual bool capturing() const { return true; }
    void supplyWorker();
    // Tells the supplied-PCM worker to end and joins it.
    void endSupplyWorker();

    const int32_t role_;
    Format playback_;
    Format capture_;
    zvplay::PcmBuffer pcm_; // playback PCM, or the microphone's staging
    bool firstFill_ = true;

    ZVPlayTalkCallback talkCallback_ = nullptr;
    void *talkUser_ = nullptr;

    HiVoiceDecState kitState_{};
    int g711Law_ = 0; // playback: 0 A-law (codec 1), 1 mu-law (codec 2)
    recordfile::G726State g726Decoder_;
    recordfile::G726State g726Encoder_;

    // The talk frame being assembled: the 40-byte header, then voice blocks.
    std::vector<uint8_t> talkFrame_;
    uint32_t talkPos_ = 40;
    bool talkReady_ = false; // the frame is complete: it goes out before the next chunk
    uint32_t talkLastBlock_ = 0;
    uint32_t talkCounter_ = 0;
    bool talkLogged_ = false;

    std::mutex objectLock_;
    std::atomic<bool> active_{true};
    // The caller's callbacks under way, with objectLock_ let go; Stop waits for them.
    std::atomic<int> callbacksRunning_{0};
    std::condition_variable_any callbacksDone_;

    // Supplied-PCM worker.
    std::mutex workerMutex_; // guards worker_; taken after objectLock_
    std::thread worker_;
    std::atomic<bool> workerRunning_{false};
    platform::AutoResetEvent workerWake_;
    platform::ManualResetEvent workerDone_{true};
    std::mutex queueLock_; // guards queue_
    std::deque<std::vector<uint8_t>> queue_;
    std::atomic<std::thread::id> workerThread_{};
    zvplay::PcmBuffer supplied_; // worker staging

    uint32_t chunkBytes_ = zvplay::kAudioChunkBytes;
    ZVPlayAudioDbCallback levelCallback_ = nullptr;
    void *levelUser_ = nullptr;
    ZVPlayManyCallbacks callbacks_{};
    bool externalCapture_ = false;

    // Reusable buffers of the decode, play and talk callbacks, lent to a callback while it
    // runs (one running meanwhile on another thread makes its own).
    std::vector<uint8_t> decodeIn_, decodeOut_, playOut_, talkOut_;
};
