/*
 * Declares the BaseAudio devices that play and record PCM through a ring of fixed buffers. The
 * player learns from a device callback that a buffer is free again, while the recorder has a
 * thread that reads buffer messages from a queue.
 */
#pragma once
// The loudspeaker and microphone devices: 20 buffers of 960 bytes each way.
#include "audio/base_audio.h"

#include "platform/audio/wave_audio.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

constexpr int kWaveRingBuffers = 20;

class WaveAudioPlay : public BaseAudio {
public:
    WaveAudioPlay();
    ~WaveAudioPlay() override;
    int Write(const uint8_t *pcm, uint32_t n) override;
    int SetVolume(int volume) override;
    int GetVolume() override;
    int SetMute(bool mute) override;
    int GetMute() override;
    int Open() override;
    int Close() override;

    bool isOpen() const { return device_ != nullptr; }
    // The device's volume word (tests).
    uint32_t deviceVolume() const;

private:
    static void onDeviceDone(platform::HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t header,
                             uintptr_t);
    int applyVolume(int volume, bool mute);

    platform::HWAVEOUT device_ = nullptr;
    std::unique_ptr<uint8_t[]> block_;
    platform::WAVEHDR headers_[kWaveRingBuffers];
    // Index of the buffer the next Write fills; it moves on only after the device took the chunk.
    int ring_ = 0;
    int volume_ = 50;
    bool mute_ = false;
    // Set when volume or mute changes with no device open; the next Open applies both.
    bool settingsPending_ = false;
    // A ring buffer is handed to the device again only once the device has finished it.
    std::mutex ringMutex_;
    std::condition_variable ringDone_;
    bool busy_[kWaveRingBuffers] = {}; // guarded by ringMutex_
};

class WaveAudioRecord : public BaseAudio {
public:
    WaveAudioRecord();
    ~WaveAudioRecord() override;
    int Open() override;
    int Close() override;

    bool isOpen() const { return device_ != nullptr; }

private:
    void messageThread(platform::ThreadMessageQueue *queue);
    bool capturing() const override { return running_; }

    platform::HWAVEIN device_ = nullptr;
    std::unique_ptr<uint8_t[]> block_;
    platform::WAVEHDR headers_[kWaveRingBuffers];
    int ring_ = 0;
    std::atomic<bool> running_{false};
    // The thread uses a raw pointer to this queue, so it must be joined before the queue is
    // replaced.
    std::unique_ptr<platform::ThreadMessageQueue> queue_;
    std::thread thread_;
};
