#pragma once
// AudioDeviceSet: the microphone recorder, the loudspeaker player and the settings that go
// with them, one per play or talk instance. The player is made on the first received
// 'A' frame and made anew (stopped and restarted) when the frame format changes.
#include "audio/base_audio.h"

#include <functional>
#include <memory>
#include <mutex>

class AudioDeviceSet {
public:
    using DeviceFactory = std::function<std::unique_ptr<BaseAudio>()>;

    // Empty factories make the wave devices.
    explicit AudioDeviceSet(bool echoCancelAllowed, DeviceFactory makePlayer = {},
                            DeviceFactory makeRecorder = {});
    ~AudioDeviceSet();
    AudioDeviceSet(const AudioDeviceSet &) = delete;
    AudioDeviceSet &operator=(const AudioDeviceSet &) = delete;

    // Activates the recorder (and opens the microphone unless it is fed by the caller);
    // -4 for talk format 10.
    int Start();
    // One received 'A' frame of size bytes; -1 without a player.
    int PlayFrame(const uint8_t *frame, size_t size);
    // Stop of every device; they stay allocated.
    void Stop();
    // Stop, then delete them.
    void Release();

    int SetVolume(int volume);
    int GetVolume();
    int SetMute(bool mute);
    int GetMute();

    // The recorder, made when absent.
    BaseAudio *recorder();
    BaseAudio *existingRecorder();
    BaseAudio *player();

    void setTalkFormat(int32_t format);
    int32_t talkFormat();
    void setExternalCapture(bool on);
    bool externalCapture();
    void setDuplex(int32_t duplexKind, int32_t echoCancelKind);
    int32_t duplexKind();
    void setCallbacks(const ZVPlayManyCallbacks &callbacks);
    // Stored values back to their defaults (volume 50, not muted) and the format forgotten.
    void resetStored();
    bool echoCancelAllowed() const { return echoCancelAllowed_; }

private:
    const bool echoCancelAllowed_;
    DeviceFactory makePlayer_, makeRecorder_;

    std::mutex mutex_; // guards everything below; taken before a device's object lock
    std::unique_ptr<BaseAudio> recorder_;
    std::unique_ptr<BaseAudio> player_;
    std::unique_ptr<BaseAudio> echoCancel_; // never filled: there is no echo canceller
    int32_t channels_ = 0, bits_ = 0, sampleRate_ = 0;
    int32_t talkFormat_ = 1;
    int32_t duplexKind_ = 0, echoCancelKind_ = 0;
    int storedVolume_ = 50;
    bool storedMute_ = false;
    bool externalCapture_ = false;
    ZVPlayManyCallbacks callbacks_{};
};
