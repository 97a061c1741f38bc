#include "Video/AudioThread.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QDebug>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

void freePacket(AVPacket *packet) {
    av_packet_free(&packet);
}

} // namespace

AudioThread::AudioThread() : samples(size_t(blockSamples)) {}

AudioThread::~AudioThread() {
    // The owner stops and releases first; this only guards against an owner that did not.
    if (QThread::isRunning())
        stopThread();
    release();
    clear();
}

int AudioThread::unpackALaw(uchar *data, int size) {
    if (!data || size <= 0)
        return 0;
    if (size >= voiceHeadSize && data[0] == 0x00 && data[1] == 0x01) {
        const int words = data[2] | (data[3] << 8);
        const int block = voiceHeadSize + 2 * words;
        bool blocks = words > 0 && size % block == 0;
        for (int at = 0; blocks && at < size; at += block)
            blocks = std::memcmp(data + at, data, voiceHeadSize) == 0;
        if (blocks) {
            // Skipping a fixed header here would lose the first samples of every block.
            int out = 0;
            for (int at = 0; at < size; at += block) {
                std::memmove(data + out, data + at + voiceHeadSize, size_t(block - voiceHeadSize));
                out += block - voiceHeadSize;
            }
            return out;
        }
    }
    if (size <= headerSize)
        return 0;
    std::memmove(data, data + headerSize, size_t(size - headerSize));
    return size - headerSize;
}

void AudioThread::expandALaw(const uchar *in, int count, qint16 *out) {
    for (int i = 0; i < count; ++i) {
        const int x = in[i] ^ 0x55;
        int t = ((x & 0x0F) << 4) + 8;
        const int segment = (x >> 4) & 7;
        if (segment > 0)
            t = (t + 256) << (segment - 1);
        out[i] = qToLittleEndian<qint16>(qint16((x & 0x80) ? t : -t));
    }
}

qint64 AudioThread::playBlock(const uchar *alaw, int count, std::vector<qint16> &buffer, const Writer &write,
                              const std::function<bool()> &keepGoing) {
    qint64 total = 0;
    const int piece = int(buffer.size());
    for (int done = 0; done < count && piece > 0;) {
        const int n = std::min(piece, count - done);
        expandALaw(alaw + done, n, buffer.data());
        const char *bytes = reinterpret_cast<const char *>(buffer.data());
        qint64 left = qint64(n) * 2;
        while (left > 0) {
            if (!keepGoing())
                return total;
            const qint64 written = write(bytes, left);
            if (written < 0) {
                qDebug() << "Audio write failed";
                return total;
            }
            if (written == 0) {
                // The output's buffer is full: wait for it to play instead of spinning.
                QThread::msleep(5);
                continue;
            }
            bytes += written;
            left -= written;
            total += written;
        }
        done += n;
    }
    return total;
}

void AudioThread::init() {
    format = QAudioFormat();
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    std::unique_lock<std::mutex> lock(queueMutex);
    state = Output::Opening;
}

void AudioThread::startThread() {
    std::unique_lock<std::mutex> lock(queueMutex);
    running = true;
    start(QThread::InheritPriority);
}

void AudioThread::stopThread() {
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        running = false;
        queueCondition.notify_all();
    }
    // Ends the loop, also one not entered yet.
    quit();
    wait();
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        ended = false; // the thread's end seen: its writes are ours now
    }
    clear();
}

void AudioThread::release() {
    // The output went with its thread; what is left is the state of the next init.
    std::unique_lock<std::mutex> lock(queueMutex);
    state = Output::Opening;
}

void AudioThread::addPacket(AVPacket *packet) {
    if (!packet)
        return;
    std::vector<AVPacket *> dropped; // allocates only when something is dropped
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (running && state != Output::Failed) {
            queue.push_back(packet);
            queueBytes += packet->size;
            packet = nullptr;
            // Sound comes faster than it plays: the oldest goes, so what plays stays current.
            while (queueBytes > maxQueuedBytes && queue.size() > 1) {
                queueBytes -= queue.front()->size;
                dropped.push_back(queue.front());
                queue.pop_front();
            }
            droppedCount += dropped.size();
            // Only an event posted to the loop, under the lock: the loop forgets its
            // timer under it before the timer goes.
            if (waker && !wakePosted.exchange(true))
                QMetaObject::invokeMethod(waker, "start", Qt::QueuedConnection, Q_ARG(int, 0));
        }
    }
    if (packet)
        freePacket(packet);
    for (AVPacket *p : dropped)
        freePacket(p);
}

void AudioThread::clear() {
    std::deque<AVPacket *> dropped;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        dropped.swap(queue);
        queueBytes = 0;
    }
    for (AVPacket *p : dropped)
        freePacket(p);
}

bool AudioThread::hasOutputDevice() const {
    return !QAudioDeviceInfo::defaultOutputDevice().isNull();
}

int AudioThread::queuedPackets() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return int(queue.size());
}

bool AudioThread::outputOpen() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    queueCondition.wait_for(lock, std::chrono::seconds(5),
                            [this] { return state != Output::Opening || !running; });
    return state == Output::Open;
}

AVPacket *AudioThread::takePacket() {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (!running || queue.empty())
        return nullptr;
    AVPacket *packet = queue.front();
    queue.pop_front();
    queueBytes -= packet->size;
    return packet;
}

void AudioThread::dropPlaying() {
    if (playing)
        freePacket(playing);
    playing = nullptr;
    alawAt = alawBytes = 0;
    pcmAt = pcmEnd = 0;
}

bool AudioThread::feed(QAudioOutput &out, QIODevice &device) {
    wakePosted = false;
    for (;;) {
        if (pcmAt == pcmEnd) {
            // The next piece of the packet being played, or the next packet.
            if (playing && alawAt >= alawBytes)
                dropPlaying();
            if (!playing) {
                playing = takePacket();
                if (!playing)
                    return false;
                alawBytes = unpackALaw(playing->data, playing->size);
                if (alawBytes <= 0) {
                    dropPlaying();
                    continue;
                }
            }
            const int n = std::min(int(samples.size()), alawBytes - alawAt);
            expandALaw(playing->data + alawAt, n, samples.data());
            alawAt += n;
            pcmAt = 0;
            pcmEnd = qint64(n) * 2;
        }
        if (!keepPlaying())
            return false;
        const qint64 room = std::min<qint64>(out.bytesFree(), pcmEnd - pcmAt);
        if (room <= 0)
            return true; // full: played on, there is room again shortly
        const qint64 written = device.write(reinterpret_cast<const char *>(samples.data()) + pcmAt, room);
        if (written < 0) {
            qDebug() << "Audio write failed";
            dropPlaying();
            continue;
        }
        if (written == 0)
            return true;
        pcmAt += written;
    }
}

bool AudioThread::keepPlaying() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return running;
}

void AudioThread::run() {
    playOutput();
    // The thread's last writes (the output and its timer gone with playOutput's scope)
    // before this lock, which stopThread takes after wait(): Qt's own end-of-thread
    // handshake is invisible to ThreadSanitizer, the lock is not.
    std::unique_lock<std::mutex> lock(queueMutex);
    ended = true;
}

void AudioThread::playOutput() {
    // Made on this thread, so its timers run in this thread's loop and stop here too.
    QAudioOutput out(QAudioDeviceInfo::defaultOutputDevice(), format);
    out.setBufferSize(bufferBytes);
    QIODevice *device = out.start();
    wakePosted = false;
    const bool open = device != nullptr && out.error() != QAudio::OpenError;
    if (!open)
        qDebug() << "Audio output cannot be opened:" << out.error();

    // The pump: a packet queued from another thread starts it at once (one start posted
    // until the loop has run it), a full output has it try again a little later.
    QTimer pumpTimer;
    pumpTimer.setSingleShot(true);
    const auto pump = [&] {
        if (feed(out, *device))
            pumpTimer.start(10);
    };
    QObject::connect(&pumpTimer, &QTimer::timeout, pump);
    bool loop;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        state = open ? Output::Open : Output::Failed;
        queueCondition.notify_all();
        loop = open && running;
        if (loop)
            waker = &pumpTimer;
    }
    if (!open)
        clear();
    if (loop) {
        pump(); // what came while the output opened
        exec();
    }
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        waker = nullptr;
    }
    dropPlaying();
    if (open)
        out.stop();
}
