#include "platform/audio/wave_audio.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIODevice>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

void ThreadMessageQueue::post(uint32_t message, uintptr_t param) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(message, param);
    cv_.notify_one();
}

bool ThreadMessageQueue::get(uint32_t &message, uintptr_t &param, uint32_t timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return !messages_.empty(); };
    if (timeout_ms == kInfinite)
        cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready))
        return false;
    message = messages_.front().first;
    param = messages_.front().second;
    messages_.pop_front();
    return true;
}

struct WaveOutDevice {
    WaveOutCallback callback = nullptr;
    uintptr_t instance = 0;
    QAudioFormat format;
    std::mutex mutex;              // guards pending, offset, volume
    std::deque<WAVEHDR *> pending; // written, not yet handed to the output
    uint32_t offset = 0;           // bytes of pending.front() already handed over
    uint32_t volume = 0xFFFFFFFFu;
    // Audio thread only:
    QAudioOutput *output = nullptr;
    QIODevice *io = nullptr;
    QTimer *pump = nullptr;
};

struct WaveInDevice {
    ThreadMessageQueue *notify = nullptr;
    QAudioFormat format;
    std::mutex mutex;             // guards queued
    std::deque<WAVEHDR *> queued; // buffers waiting to be filled, oldest first
    // Audio thread only:
    QAudioInput *input = nullptr;
    QIODevice *io = nullptr;
};

namespace {

// Owner of the audio thread. Qt objects of the devices are made, used and deleted there.
// Calls reach it through a queue of our own and an eventfd it watches, never through Qt's
// cross-thread calls: the queue's mutex orders every hand-over between the threads.
class AudioHost {
public:
    static AudioHost &instance() {
        static AudioHost host;
        return host;
    }

    // Runs fn on the audio thread and waits for it; false when there is no audio thread.
    bool run(const std::function<void()> &fn) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            fn();
            return true;
        }
        Call call{&fn, false};
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running_)
            return false;
        calls_.push_back(&call);
        wake();
        done_.wait(lock, [&] { return call.done; });
        return true;
    }

    // The parent of the Qt objects; audio thread only.
    QObject *context() const { return context_; }

    // Ends the audio thread; the devices' Qt objects go with it, later calls find no thread.
    void stop() {
        if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
            wake();
        }
        thread_.join();
    }

    // Qt Multimedia's sound back end (PulseAudio's engine) is a process-wide object that the
    // first open makes on the audio thread and the exit destroys on the main thread. Its own
    // work on the audio thread (the clean-up after a lost server) must not run beside that,
    // so the thread ends first: statics end in the reverse order of their making, and this
    // guard is made after the back end.
    void endBeforeTheSoundBackEnd() {
        static const struct Guard {
            ~Guard() { AudioHost::instance().stop(); }
        } guard;
    }

    bool addOut(WaveOutDevice *d) { return add(outs_, d); }
    bool addIn(WaveInDevice *d) { return add(ins_, d); }
    bool knownOut(WaveOutDevice *d) {
        std::lock_guard<std::mutex> lock(mutex_);
        return d && outs_.count(d);
    }
    bool knownIn(WaveInDevice *d) {
        std::lock_guard<std::mutex> lock(mutex_);
        return d && ins_.count(d);
    }
    void forgetOut(WaveOutDevice *d) {
        std::lock_guard<std::mutex> lock(mutex_);
        outs_.erase(d);
    }
    void forgetIn(WaveInDevice *d) {
        std::lock_guard<std::mutex> lock(mutex_);
        ins_.erase(d);
    }

private:
    struct Call {
        const std::function<void()> *fn;
        bool done; // guarded by mutex_
    };

    AudioHost() {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        thread_ = std::thread([this] { loop(); });
        done_.wait(lock, [this] { return started_; });
    }

    ~AudioHost() {
        stop();
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
    }

    void wake() {
        const uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
            // the counter is already set: the thread wakes anyway
        }
    }

    void loop() {
        // Qt needs an application object; when the host program runs Qt, it has one.
        std::unique_ptr<QCoreApplication> app;
        static int argc = 1;
        static char name[] = "zvaudio";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        QEventLoop events;
        {
            QObject context;
            QSocketNotifier notifier(wakeFd_, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, &context,
                             [this, &events] { drain(events); });
            {
                std::lock_guard<std::mutex> lock(mutex_);
                context_ = &context;
                running_ = true;
                started_ = true;
                done_.notify_all();
            }
            events.exec();
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
            context_ = nullptr;
            // Calls that came with the quit are answered; their devices are gone with us.
            for (Call *c : calls_)
                c->done = true;
            calls_.clear();
            done_.notify_all();
        } // the devices' Qt objects, children of context, go here
    }

    void drain(QEventLoop &events) {
        uint64_t count = 0;
        if (::read(wakeFd_, &count, sizeof count) < 0) {
            // nothing pending: a spurious wake-up
        }
        for (;;) {
            Call *call = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (quit_) {
                    events.quit();
                    return;
                }
                if (calls_.empty())
                    return;
                call = calls_.front();
                calls_.pop_front();
            }
            (*call->fn)();
            std::lock_guard<std::mutex> lock(mutex_);
            call->done = true;
            done_.notify_all();
        }
    }

    template <class T> bool add(std::set<T *> &set, T *d) {
        std::lock_guard<std::mutex> lock(mutex_);
        return set.insert(d).second;
    }

    int wakeFd_ = -1;
    std::thread thread_;
    std::mutex mutex_; // guards everything below, and every Call
    std::condition_variable done_;
    std::deque<Call *> calls_;
    bool started_ = false, running_ = false, quit_ = false;
    QObject *context_ = nullptr;
    std::set<WaveOutDevice *> outs_;
    std::set<WaveInDevice *> ins_;
};

bool toQtFormat(const WAVEFORMATEX *f, QAudioFormat &out) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 8 ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) || f->nSamplesPerSec < 1000 ||
        f->nSamplesPerSec > 192000)
        return false;
    out.setCodec("audio/pcm");
    out.setChannelCount(f->nChannels);
    out.setSampleRate(int(f->nSamplesPerSec));
    out.setSampleSize(f->wBitsPerSample);
    out.setByteOrder(QAudioFormat::LittleEndian);
    out.setSampleType(f->wBitsPerSample == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return true;
}

int bufferBytesFor(const QAudioFormat &f) {
    // About 250 ms in the device: enough against scheduling hiccups, short enough to follow live audio.
    return std::max(1920, f.bytesForDuration(250000));
}

// Hands queued bytes to the output as far as it takes them (audio thread).
void pumpOut(WaveOutDevice *d) {
    if (!d->output)
        return;
    if (!d->io) {
        d->io = d->output->start();
        if (!d->io)
            return;
    }
    std::vector<WAVEHDR *> finished;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        while (!d->pending.empty()) {
            const int room = d->output->bytesFree();
            if (room <= 0)
                break;
            WAVEHDR *h = d->pending.front();
            const qint64 n = std::min<qint64>(room, qint64(h->dwBufferLength) - d->offset);
            const qint64 w = n > 0 ? d->io->write(h->lpData + d->offset, n) : 0;
            if (w < 0)
                break;
            d->offset += uint32_t(w);
            if (d->offset < h->dwBufferLength) {
                if (w == 0)
                    break;
                continue;
            }
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            finished.push_back(h);
            d->pending.pop_front();
            d->offset = 0;
        }
    }
    for (WAVEHDR *h : finished)
        if (d->callback)
            d->callback(d, MM_WOM_DONE, d->instance, reinterpret_cast<uintptr_t>(h), 0);
}

// Moves recorded bytes into the queued buffers (audio thread).
void drainIn(WaveInDevice *d) {
    if (!d->io)
        return;
    char scratch[4096];
    for (;;) {
        WAVEHDR *full = nullptr;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->queued.empty()) {
                // No buffer to fill: the bytes are lost, as with a device that ran dry.
                if (d->io->read(scratch, sizeof scratch) <= 0)
                    return;
                continue;
            }
            WAVEHDR *h = d->queued.front();
            const uint32_t have = h->dwBytesRecorded;
            const qint64 n = d->io->read(h->lpData + have, qint64(h->dwBufferLength) - have);
            if (n <= 0)
                return;
            h->dwBytesRecorded = have + uint32_t(n);
            if (h->dwBytesRecorded == h->dwBufferLength) {
                h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
                d->queued.pop_front();
                full = h;
            }
        }
        if (full)
            d->notify->post(MM_WIM_DATA, reinterpret_cast<uintptr_t>(full));
    }
}

} // namespace

uint32_t waveOutOpen(HWAVEOUT *device, const WAVEFORMATEX *format, WaveOutCallback callback,
                     uintptr_t instance) {
    if (!device)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    auto d = std::make_unique<WaveOutDevice>();
    if (!toQtFormat(format, d->format))
        return WAVERR_BADFORMAT;
    d->callback = callback;
    d->instance = instance;
    AudioHost &host = AudioHost::instance();
    uint32_t result = MMSYSERR_BADDEVICEID;
    host.run([&] {
        const QAudioDeviceInfo info = QAudioDeviceInfo::defaultOutputDevice();
        if (info.isNull() || !host.context())
            return;
        if (!info.isFormatSupported(d->format)) {
            result = WAVERR_BADFORMAT;
            return;
        }
        d->output = new QAudioOutput(info, d->format, host.context());
        d->output->setBufferSize(bufferBytesFor(d->format));
        d->io = d->output->start();
        if (!d->io || d->output->error() != QAudio::NoError) {
            delete d->output;
            d->output = nullptr;
            d->io = nullptr;
            result = MMSYSERR_ERROR;
            return;
        }
        d->pump = new QTimer(host.context());
        WaveOutDevice *raw = d.get();
        QObject::connect(d->pump, &QTimer::timeout, d->pump, [raw] { pumpOut(raw); });
        d->pump->start(5);
        result = MMSYSERR_NOERROR;
    });
    host.endBeforeTheSoundBackEnd();
    if (result != MMSYSERR_NOERROR)
        return result;
    *device = d.release();
    host.addOut(*device);
    return MMSYSERR_NOERROR;
}

uint32_t waveOutPrepareHeader(HWAVEOUT device, WAVEHDR *header, uint32_t) {
    if (!AudioHost::instance().knownOut(device))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    header->dwFlags = WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR *header, uint32_t) {
    if (!AudioHost::instance().knownOut(device))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags = header->dwFlags & ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutWrite(HWAVEOUT device, WAVEHDR *header, uint32_t) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownOut(device))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        device->pending.push_back(header);
    }
    return MMSYSERR_NOERROR; // the device's pump takes it within 5 ms
}

uint32_t waveOutReset(HWAVEOUT device) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownOut(device))
        return MMSYSERR_INVALHANDLE;
    std::vector<WAVEHDR *> dropped;
    host.run([&] {
        if (device->output) {
            device->output->stop();
            device->io = nullptr; // started again by the next pump
        }
        std::lock_guard<std::mutex> lock(device->mutex);
        dropped.assign(device->pending.begin(), device->pending.end());
        device->pending.clear();
        device->offset = 0;
        for (WAVEHDR *h : dropped)
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    });
    for (WAVEHDR *h : dropped)
        if (device->callback)
            device->callback(device, MM_WOM_DONE, device->instance, reinterpret_cast<uintptr_t>(h), 0);
    return MMSYSERR_NOERROR;
}

uint32_t waveOutClose(HWAVEOUT device) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownOut(device))
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!device->pending.empty())
            return WAVERR_STILLPLAYING;
    }
    host.forgetOut(device);
    host.run([device] {
        delete device->pump;
        if (device->output)
            device->output->stop();
        delete device->output;
        device->pump = nullptr;
        device->output = nullptr;
        device->io = nullptr;
    });
    delete device;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutSetVolume(HWAVEOUT device, uint32_t volume) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownOut(device))
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->volume = volume;
    }
    // One level for the stream: the louder of the two channels.
    const qreal level = qreal(std::max(volume & 0xFFFFu, volume >> 16)) / 65535.0;
    host.run([device, level] {
        if (device->output)
            device->output->setVolume(level);
    });
    return MMSYSERR_NOERROR;
}

uint32_t waveOutGetVolume(HWAVEOUT device, uint32_t *volume) {
    if (!AudioHost::instance().knownOut(device))
        return MMSYSERR_INVALHANDLE;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lock(device->mutex);
    *volume = device->volume;
    return MMSYSERR_NOERROR;
}

uint32_t waveInOpen(HWAVEIN *device, const WAVEFORMATEX *format, ThreadMessageQueue *notify) {
    if (!device || !notify)
        return MMSYSERR_INVALPARAM;
    *device = nullptr;
    auto d = std::make_unique<WaveInDevice>();
    if (!toQtFormat(format, d->format))
        return WAVERR_BADFORMAT;
    d->notify = notify;
    AudioHost &host = AudioHost::instance();
    uint32_t result = MMSYSERR_BADDEVICEID;
    host.run([&] {
        const QAudioDeviceInfo info = QAudioDeviceInfo::defaultInputDevice();
        if (info.isNull() || !host.context())
            return;
        if (!info.isFormatSupported(d->format)) {
            result = WAVERR_BADFORMAT;
            return;
        }
        d->input = new QAudioInput(info, d->format, host.context());
        d->input->setBufferSize(bufferBytesFor(d->format));
        result = MMSYSERR_NOERROR;
    });
    host.endBeforeTheSoundBackEnd();
    if (result != MMSYSERR_NOERROR)
        return result;
    *device = d.release();
    host.addIn(*device);
    return MMSYSERR_NOERROR;
}

uint32_t waveInPrepareHeader(HWAVEIN device, WAVEHDR *header, uint32_t) {
    if (!AudioHost::instance().knownIn(device))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData)
        return MMSYSERR_INVALPARAM;
    header->dwFlags = WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveInUnprepareHeader(HWAVEIN device, WAVEHDR *header, uint32_t) {
    if (!AudioHost::instance().knownIn(device))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwFlags = header->dwFlags & ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveInAddBuffer(HWAVEIN device, WAVEHDR *header, uint32_t) {
    if (!AudioHost::instance().knownIn(device))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    std::lock_guard<std::mutex> lock(device->mutex);
    if (header->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    header->dwBytesRecorded = 0;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    device->queued.push_back(header);
    return MMSYSERR_NOERROR;
}

uint32_t waveInStart(HWAVEIN device) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownIn(device))
        return MMSYSERR_INVALHANDLE;
    uint32_t result = MMSYSERR_ERROR;
    host.run([&] {
        if (!device->input)
            return;
        if (!device->io) {
            device->io = device->input->start();
            if (!device->io || device->input->error() != QAudio::NoError) {
                device->io = nullptr;
                return;
            }
            QObject::connect(device->io, &QIODevice::readyRead, device->input, [device] { drainIn(device); });
        }
        result = MMSYSERR_NOERROR;
    });
    return result;
}

uint32_t waveInReset(HWAVEIN device) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownIn(device))
        return MMSYSERR_INVALHANDLE;
    std::vector<WAVEHDR *> returned;
    host.run([&] {
        if (device->input)
            device->input->stop();
        device->io = nullptr;
        std::lock_guard<std::mutex> lock(device->mutex);
        returned.assign(device->queued.begin(), device->queued.end());
        device->queued.clear();
        for (WAVEHDR *h : returned)
            h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    });
    for (WAVEHDR *h : returned)
        device->notify->post(MM_WIM_DATA, reinterpret_cast<uintptr_t>(h));
    return MMSYSERR_NOERROR;
}

uint32_t waveInClose(HWAVEIN device) {
    AudioHost &host = AudioHost::instance();
    if (!host.knownIn(device))
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        if (!device->queued.empty())
            return WAVERR_STILLPLAYING;
    }
    host.forgetIn(device);
    host.run([device] {
        if (device->input)
            device->input->stop();
        delete device->input;
        device->input = nullptr;
        device->io = nullptr;
    });
    device->notify->post(MM_WIM_CLOSE, 0);
    delete device;
    return MMSYSERR_NOERROR;
}

} // namespace platform
