/*
 * Plays and records PCM through wave devices, each with its own ring of buffers. Playback copies a
 * chunk into the next ring buffer and queues it, and the device's done callback marks that buffer
 * free again. Recording runs a thread that takes filled buffers in ring order, passes them to
 * ProcessCaptured under the object lock and queues them again. Open and Close run under the object
 * lock, so the done callback takes only ringMutex_, and the recording thread stops trying for the
 * object lock once running_ is false.
 */
#include "audio/wave_audio.h"

#include "core/settings.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace platform;

namespace {
constexpr uint32_t kQuitMessage = 0x12; // ends a recorder's message thread

WAVEFORMATEX pcmFormat(const BaseAudio::Format &f) {
    // For 1 channel, 16 bits and 8000 Hz the block is 1 * 16 / 8 = 2 bytes and the byte rate
    // 16000.
    WAVEFORMATEX w;
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = uint16_t(f.channels);
    w.nSamplesPerSec = uint32_t(f.sampleRate);
    w.wBitsPerSample = uint16_t(f.bits);
    w.nBlockAlign = uint16_t(f.channels * f.bits / 8);
    w.nAvgBytesPerSec = uint32_t(w.nBlockAlign) * w.nSamplesPerSec;
    return w;
}

uint32_t volumeWord(int volume) {
    // The same level goes in both 16-bit halves, one for each channel, so the product must fit 16
    // bits: 100 gives 65500 (0xFFDC) and the word 0xFFDCFFDC.
    const uint32_t v = uint32_t(volume) * 655;
    return v | (v << 16);
}
} // namespace

// ---- WaveAudioPlay ----

WaveAudioPlay::WaveAudioPlay() : BaseAudio(kPlayer) {}

WaveAudioPlay::~WaveAudioPlay() {
    std::lock_guard<std::mutex> lock(objectLock_);
    // Closed here because BaseAudio's destructor can no longer reach this class's Close through
    // the virtual slot.
    WaveAudioPlay::Close();
}

void WaveAudioPlay::onDeviceDone(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t header,
                                 uintptr_t) {
    if (message != MM_WOM_DONE)
        return;
    auto *self = reinterpret_cast<WaveAudioPlay *>(instance);
    const auto *h = reinterpret_cast<const WAVEHDR *>(header);
    // The header's position in the array is its ring index; a header outside the array is ignored.
    const ptrdiff_t i = h - self->headers_;
    if (i < 0 || i >= kWaveRingBuffers)
        return;
    std::lock_guard<std::mutex> lock(self->ringMutex_);
    self->busy_[i] = false;
    self->ringDone_.notify_all();
}

int WaveAudioPlay::Open() {
    if (device_)
        return 0;
    const WAVEFORMATEX format = pcmFormat(playback_);
    if (waveOutOpen(&device_, &format, &WaveAudioPlay::onDeviceDone, reinterpret_cast<uintptr_t>(this)) !=
        MMSYSERR_NOERROR) {
        device_ = nullptr;
        return -1;
    }
    block_.reset(new uint8_t[kWaveRingBuffers * zvplay::kAudioChunkBytes]());
    for (int i = 0; i < kWaveRingBuffers; ++i) {
        headers_[i].lpData = reinterpret_cast<char *>(block_.get() + i * zvplay::kAudioChunkBytes);
        headers_[i].dwBufferLength = zvplay::kAudioChunkBytes;
        if (waveOutPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            Close();
            return -1;
        }
    }
    // Volume and mute set while no device was open take effect here, and a failure to apply them
    // fails the whole Open.
    if (settingsPending_ && applyVolume(volume_, mute_) != 0) {
        Close();
        return -1;
    }
    settingsPending_ = false;
    return 0;
}

int WaveAudioPlay::Write(const uint8_t *pcm, uint32_t n) {
    if (!pcm || n == 0 || n > zvplay::kAudioChunkBytes)
        return -1;
    if (!device_ && Open() != 0)
        return -1;
    {
        // The caller holds the object lock during this wait. The wait can still end early because
        // onDeviceDone needs only ringMutex_, which wait_for releases. On a timeout ring_ stays
        // put, so the next call tries the same buffer.
        std::unique_lock<std::mutex> lock(ringMutex_);
        const auto wait = std::chrono::milliseconds(zvplay::timings().ringBufferWaitMs.load());
        if (!ringDone_.wait_for(lock, wait, [&] { return !busy_[ring_]; }))
            return -1; // the device stands still: this chunk is dropped, not written over queued sound
        busy_[ring_] = true;
    }
    WAVEHDR &h = headers_[ring_];
    std::memcpy(h.lpData, pcm, n);
    h.dwBufferLength = n;
    if (waveOutWrite(device_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        std::lock_guard<std::mutex> lock(ringMutex_);
        // The device did not take the buffer, so no done message will free it; left busy, it would
        // hold up the next Write until the timeout.
        busy_[ring_] = false;
        return -1;
    }
    ring_ = (ring_ + 1) % kWaveRingBuffers;
    return 0;
}

int WaveAudioPlay::applyVolume(int volume, bool mute) {
    return waveOutSetVolume(device_, mute ? 0 : volumeWord(volume)) == MMSYSERR_NOERROR ? 0 : -1;
}

int WaveAudioPlay::SetVolume(int volume) {
    volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    if (!device_) {
        volume_ = volume;
        settingsPending_ = true;
        return 0;
    }
    if (waveOutSetVolume(device_, volumeWord(volume)) != MMSYSERR_NOERROR)
        return -1;
    volume_ = volume;
    return 0;
}

int WaveAudioPlay::GetVolume() {
    return volume_;
}

int WaveAudioPlay::SetMute(bool mute) {
    if (!device_) {
        mute_ = mute;
        settingsPending_ = true;
        return 0;
    }
    if (applyVolume(volume_, mute) != 0)
        return -1;
    mute_ = mute;
    return 0;
}

int WaveAudioPlay::GetMute() {
    return mute_ ? 1 : 0;
}

uint32_t WaveAudioPlay::deviceVolume() const {
    uint32_t v = 0;
    if (device_)
        waveOutGetVolume(device_, &v);
    return v;
}

int WaveAudioPlay::Close() {
    if (device_) {
        // The reset gives back queued buffers before they are unprepared and their memory is
        // freed. It runs without ringMutex_, which onDeviceDone takes for each buffer.
        waveOutReset(device_);
        for (WAVEHDR &h : headers_)
            waveOutUnprepareHeader(device_, &h, sizeof(WAVEHDR));
        waveOutClose(device_);
        device_ = nullptr;
    }
    block_.reset();
    {
        std::lock_guard<std::mutex> lock(ringMutex_);
        for (bool &b : busy_)
            b = false;
    }
    ring_ = 0;
    // Volume and mute fall back to their defaults, so settings made on this device do not carry
    // over to the next Open.
    volume_ = 50;
    mute_ = false;
    settingsPending_ = false;
    return 0;
}

// ---- WaveAudioRecord ----

WaveAudioRecord::WaveAudioRecord() : BaseAudio(kRecorder) {}

WaveAudioRecord::~WaveAudioRecord() {
    {
        std::lock_guard<std::mutex> lock(objectLock_);
        WaveAudioRecord::Close();
    }
    // Joined after the object lock is released, since the worker may need that lock to finish a
    // chunk.
    endSupplyWorker();
}

int WaveAudioRecord::Open() {
    if (device_)
        return 0;
    // A fresh queue: messages of an earlier device do not reach the new thread.
    queue_ = std::make_unique<ThreadMessageQueue>();
    const WAVEFORMATEX format = pcmFormat(capture_);
    if (waveInOpen(&device_, &format, queue_.get()) != MMSYSERR_NOERROR) {
        device_ = nullptr;
        return -1;
    }
    block_.reset(new uint8_t[kWaveRingBuffers * zvplay::kAudioChunkBytes]());
    for (int i = 0; i < kWaveRingBuffers; ++i) {
        headers_[i].lpData = reinterpret_cast<char *>(block_.get() + i * zvplay::kAudioChunkBytes);
        headers_[i].dwBufferLength = zvplay::kAudioChunkBytes;
        if (waveInPrepareHeader(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
            waveInAddBuffer(device_, &headers_[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            Close();
            return -1;
        }
    }
    // Running before the first buffer can come back: the thread ends at a message it
    // meets while not running.
    running_ = true;
    thread_ = std::thread([this, q = queue_.get()] { messageThread(q); });
    if (waveInStart(device_) != MMSYSERR_NOERROR) {
        Close();
        return -1;
    }
    return 0;
}

void WaveAudioRecord::messageThread(ThreadMessageQueue *queue) {
    uint32_t message = 0;
    uintptr_t param = 0;
    while (queue->get(message, param)) {
        if (message != MM_WIM_DATA || !running_)
            break;
        WAVEHDR &h = headers_[ring_];
        // Close holds the object lock while it waits for this thread: give up once it runs.
        bool locked = false;
        while (running_ && !(locked = objectLock_.try_lock()))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!locked)
            break;
        if (!ProcessCaptured(reinterpret_cast<const uint8_t *>(h.lpData), h.dwBytesRecorded))
            break; // Close has the lock and waits for this thread
        objectLock_.unlock();
        if (waveInAddBuffer(device_, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
            break;
        ring_ = (ring_ + 1) % kWaveRingBuffers;
    }
}

int WaveAudioRecord::Close() {
    // The flag goes first so that a thread trying for the object lock gives up; the message then
    // wakes one blocked in get. The join precedes the reset, so the thread cannot queue or read a
    // buffer that is being unprepared or freed.
    running_ = false;
    if (thread_.joinable()) {
        queue_->post(kQuitMessage, 0);
        thread_.join();
    }
    if (device_) {
        waveInReset(device_);
        for (WAVEHDR &h : headers_)
            waveInUnprepareHeader(device_, &h, sizeof(WAVEHDR));
        waveInClose(device_);
        device_ = nullptr;
    }
    block_.reset();
    ring_ = 0;
    return 0;
}
