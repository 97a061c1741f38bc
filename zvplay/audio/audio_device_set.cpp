/*
 * Routes received sound frames to a loudspeaker player and hands out a microphone recorder, both
 * made on demand through factories. Calls that reach a device first copy settings and raw pointers
 * under the set's mutex, let it go, then work on the device. Settings are also kept in the set, so
 * a device made later gets the values given before it existed. Pointers handed out by recorder()
 * and player() are dead after Release.
 */
#include "audio/audio_device_set.h"

#include "audio/wave_audio.h"

#include "frame_head.h"

// The set's mutex guards its fields and pointers only: it is never held while a device's
// object lock is taken, because device callbacks run under that lock and may call back
// into the set. The devices live until Release, with the instance.

AudioDeviceSet::AudioDeviceSet(bool echoCancelAllowed, DeviceFactory makePlayer, DeviceFactory makeRecorder)
    : echoCancelAllowed_(echoCancelAllowed), makePlayer_(std::move(makePlayer)),
      makeRecorder_(std::move(makeRecorder)) {
    // An empty std::function throws when called, so both factories are filled here, before
    // PlayFrame or recorder() can use them.
    if (!makePlayer_)
        makePlayer_ = [] { return std::unique_ptr<BaseAudio>(new WaveAudioPlay); };
    if (!makeRecorder_)
        makeRecorder_ = [] { return std::unique_ptr<BaseAudio>(new WaveAudioRecord); };
}

AudioDeviceSet::~AudioDeviceSet() {
    Release();
}

int AudioDeviceSet::Start() {
    BaseAudio *recorder = nullptr;
    bool external = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (talkFormat_ == 10)
            return -4;
        recorder = recorder_.get();
        external = externalCapture_;
    }
    if (recorder) {
        // Activation comes before the worker: SupplyPcm drops blocks and chunkLoop encodes nothing
        // while the object is inactive.
        recorder->activate();
        recorder->startSupplyWorker();
        if (!external) {
            BaseAudio::DeviceLock device(recorder);
            recorder->Open(); // a microphone that cannot open leaves the recorder silent
        }
    }
    // Also the answer when no recorder has been made: Start does not create one.
    return 0;
}

int AudioDeviceSet::PlayFrame(const uint8_t *frame, size_t size) {
    if (!frame || size < 40)
        return -1;
    BaseAudio *player = nullptr;
    bool changed = false, restart = false;
    int volume = 50;
    bool mute = false;
    ZVPlayManyCallbacks callbacks{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int32_t channels = frame[36], bits = frame[37];
        const int32_t rate = int32_t(recordfile::rd32(frame + 32));
        // The fields start at 0, so a first frame of 1 channel, 16 bits and 8000 Hz differs and
        // makes the player. The same format again changes nothing; 16000 Hz next keeps the object
        // and sets restart.
        if (channels != channels_ || bits != bits_ || rate != sampleRate_) {
            channels_ = channels;
            bits_ = bits;
            sampleRate_ = rate;
            changed = true;
            if (!player_)
                player_ = makePlayer_();
            else
                restart = true;
        }
        player = player_.get();
        volume = storedVolume_;
        mute = storedMute_;
        callbacks = callbacks_;
    }
    if (!player)
        return -1;
    if (restart) {
        // Stop takes the object lock itself and waits for running callbacks, so it comes before
        // DeviceLock below. It also clears the active flag, and without activate DecodeAndPlay
        // would drop the frame with answer 0.
        player->Stop();
        player->activate();
    }
    BaseAudio::DeviceLock device(player);
    if (changed) {
        player->SetVolume(volume);
        player->SetMute(mute);
        player->setCallbacks(callbacks);
    }
    return player->DecodeAndPlay(frame, size);
}

void AudioDeviceSet::Stop() {
    BaseAudio *devices[3];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        devices[0] = recorder_.get();
        devices[1] = echoCancel_.get();
        devices[2] = player_.get();
    }
    // Called without the mutex, since a stop waits for callbacks that may themselves be calling
    // into the set.
    for (BaseAudio *d : devices)
        if (d)
            d->Stop();
}

void AudioDeviceSet::Release() {
    Stop();
    std::unique_ptr<BaseAudio> recorder, echo, player;
    {
        // The pointers are only moved out here. The objects are destroyed when the locals go out
        // of scope, after the mutex is free, because a device's destructor waits for its worker
        // thread.
        std::lock_guard<std::mutex> lock(mutex_);
        recorder = std::move(recorder_);
        echo = std::move(echoCancel_);
        player = std::move(player_);
    }
}

int AudioDeviceSet::SetVolume(int volume) {
    BaseAudio *player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored even without a player: PlayFrame hands it to the one it makes later.
        storedVolume_ = volume;
        player = player_.get();
    }
    if (!player)
        return 0;
    BaseAudio::DeviceLock device(player);
    return player->SetVolume(volume);
}

int AudioDeviceSet::GetVolume() {
    BaseAudio *player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without a player the answer is the stored value; with one, whatever the device itself
        // reports.
        if (!player_)
            return storedVolume_;
        player = player_.get();
    }
    BaseAudio::DeviceLock device(player);
    return player->GetVolume();
}

int AudioDeviceSet::SetMute(bool mute) {
    BaseAudio *player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        storedMute_ = mute;
        player = player_.get();
    }
    if (!player)
        return 0;
    BaseAudio::DeviceLock device(player);
    return player->SetMute(mute);
}

int AudioDeviceSet::GetMute() {
    BaseAudio *player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!player_)
            return storedMute_ ? 1 : 0;
        player = player_.get();
    }
    BaseAudio::DeviceLock device(player);
    return player->GetMute();
}

BaseAudio *AudioDeviceSet::recorder() {
    BaseAudio *recorder;
    bool made = false;
    bool external;
    ZVPlayManyCallbacks callbacks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Made under the mutex, so two callers at once get the same recorder. A factory that
        // returns null leaves the pointer empty and the next call tries again.
        if (!recorder_) {
            recorder_ = makeRecorder_();
            made = recorder_ != nullptr;
        }
        recorder = recorder_.get();
        external = externalCapture_;
        callbacks = callbacks_;
    }
    if (made) {
        BaseAudio::DeviceLock device(recorder);
        recorder->setExternalCapture(external);
        recorder->setCallbacks(callbacks);
    }
    return recorder;
}

BaseAudio *AudioDeviceSet::existingRecorder() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_.get();
}

BaseAudio *AudioDeviceSet::player() {
    std::lock_guard<std::mutex> lock(mutex_);
    return player_.get();
}

void AudioDeviceSet::setTalkFormat(int32_t format) {
    std::lock_guard<std::mutex> lock(mutex_);
    talkFormat_ = format;
}

int32_t AudioDeviceSet::talkFormat() {
    std::lock_guard<std::mutex> lock(mutex_);
    return talkFormat_;
}

void AudioDeviceSet::setExternalCapture(bool on) {
    BaseAudio *recorder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Kept for a recorder made later and read by Start, which leaves the microphone closed
        // when it is set.
        externalCapture_ = on;
        recorder = recorder_.get();
    }
    if (recorder) {
        BaseAudio::DeviceLock device(recorder);
        recorder->setExternalCapture(on);
    }
}

bool AudioDeviceSet::externalCapture() {
    std::lock_guard<std::mutex> lock(mutex_);
    return externalCapture_;
}

void AudioDeviceSet::setDuplex(int32_t duplexKind, int32_t echoCancelKind) {
    std::lock_guard<std::mutex> lock(mutex_);
    duplexKind_ = duplexKind;
    echoCancelKind_ = echoCancelKind;
}

int32_t AudioDeviceSet::duplexKind() {
    std::lock_guard<std::mutex> lock(mutex_);
    return duplexKind_;
}

void AudioDeviceSet::setCallbacks(const ZVPlayManyCallbacks &callbacks) {
    BaseAudio *devices[2];
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks_ = callbacks;
        devices[0] = recorder_.get();
        devices[1] = player_.get();
    }
    for (BaseAudio *d : devices)
        if (d) {
            BaseAudio::DeviceLock device(d);
            d->setCallbacks(callbacks);
        }
}

void AudioDeviceSet::resetStored() {
    std::lock_guard<std::mutex> lock(mutex_);
    storedVolume_ = 50;
    storedMute_ = false;
    // With the format at 0 the next frame, say 1 channel, 16 bits, 8000 Hz, counts as changed: an
    // existing player is restarted and only then takes volume 50 and mute off.
    channels_ = bits_ = sampleRate_ = 0;
}
