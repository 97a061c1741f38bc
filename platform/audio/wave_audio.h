#pragma once
// Stand-in for the waveOut and waveIn PCM devices: the default output and input device
// opened with a PCM format; prepared buffers are handed over and come back marked done.
// Built on Qt Multimedia; its objects live on one audio thread of the process (with a
// Qt application object of its own when the host program has none).
#include "platform/sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace platform {

// Results.
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_BADDEVICEID = 2;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_INVALPARAM = 11;
constexpr uint32_t WAVERR_BADFORMAT = 32;
constexpr uint32_t WAVERR_STILLPLAYING = 33;
constexpr uint32_t WAVERR_UNPREPARED = 34;

// Notifications.
constexpr uint32_t MM_WOM_DONE = 0x3BD;
constexpr uint32_t MM_WIM_CLOSE = 0x3BF;
constexpr uint32_t MM_WIM_DATA = 0x3C0;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Header flags.
constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    uint16_t wFormatTag = WAVE_FORMAT_PCM;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct WAVEHDR {
    char *lpData = nullptr;
    uint32_t dwBufferLength = 0;
    std::atomic<uint32_t> dwBytesRecorded{0}; // set by the input device
    uintptr_t dwUser = 0;
    std::atomic<uint32_t> dwFlags{0}; // set by the device while the buffer is queued
};

// The queue a recorder's notifications are posted to (MM_WIM_DATA with the header,
// MM_WIM_CLOSE), read by the recorder's own thread.
class ThreadMessageQueue {
public:
    void post(uint32_t message, uintptr_t param);
    // False when nothing came within the time.
    bool get(uint32_t &message, uintptr_t &param, uint32_t timeout_ms = kInfinite);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<uint32_t, uintptr_t>> messages_; // guarded by mutex_
};

struct WaveOutDevice;
struct WaveInDevice;
using HWAVEOUT = WaveOutDevice *;
using HWAVEIN = WaveInDevice *;

// Called on the audio thread with MM_WOM_DONE and the header (param1) once its bytes
// went to the device; it must not call back into the device.
using WaveOutCallback = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                                 uintptr_t param2);

uint32_t waveOutOpen(HWAVEOUT *device, const WAVEFORMATEX *format, WaveOutCallback callback,
                     uintptr_t instance);
uint32_t waveOutPrepareHeader(HWAVEOUT device, WAVEHDR *header, uint32_t size);
uint32_t waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR *header, uint32_t size);
uint32_t waveOutWrite(HWAVEOUT device, WAVEHDR *header, uint32_t size);
// Drops what was not played yet; every queued header comes back done.
uint32_t waveOutReset(HWAVEOUT device);
uint32_t waveOutClose(HWAVEOUT device);
// Low word left, high word right, 0xFFFF full.
uint32_t waveOutSetVolume(HWAVEOUT device, uint32_t volume);
uint32_t waveOutGetVolume(HWAVEOUT device, uint32_t *volume);

uint32_t waveInOpen(HWAVEIN *device, const WAVEFORMATEX *format, ThreadMessageQueue *notify);
uint32_t waveInPrepareHeader(HWAVEIN device, WAVEHDR *header, uint32_t size);
uint32_t waveInUnprepareHeader(HWAVEIN device, WAVEHDR *header, uint32_t size);
uint32_t waveInAddBuffer(HWAVEIN device, WAVEHDR *header, uint32_t size);
uint32_t waveInStart(HWAVEIN device);
// Stops recording; queued headers come back done, the one being filled with what it has.
uint32_t waveInReset(HWAVEIN device);
uint32_t waveInClose(HWAVEIN device);

} // namespace platform
