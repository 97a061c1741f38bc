#include "Video/AudioThread.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QDebug>
#include <QtEndian>

#include <algorithm>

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
    output = std::make_unique<QAudioOutput>(QAudioDeviceInfo::defaultOutputDevice(), format);
    output->setBufferSize(bufferBytes);
    device = output->start();
    opened = device != nullptr && output->error() != QAudio::OpenError;
    if (!opened)
        qDebug() << "Audio output cannot be opened:" << output->error();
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
        queueCondition.notify_one();
    }
    wait();
    clear();
}

void AudioThread::release() {
    if (output) {
        if (device && output->error() != QAudio::OpenError)
            device->close();
        output.reset();
    }
    device = nullptr;
    opened = false;
}

void AudioThread::addPacket(AVPacket *packet) {
    if (!packet)
        return;
    if (opened) {
        std::unique_lock<std::mutex> lock(queueMutex);
        if (running) {
            queue.push_back(packet);
            queueCondition.notify_one();
            return;
        }
    }
    freePacket(packet);
}

void AudioThread::clear() {
    std::deque<AVPacket *> dropped;
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        dropped.swap(queue);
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

bool AudioThread::keepPlaying() const {
    std::unique_lock<std::mutex> lock(queueMutex);
    return running;
}

void AudioThread::run() {
    const auto keepGoing = [this] { return keepPlaying(); };
    const Writer write = [this](const char *data, qint64 size) {
        return device ? device->write(data, size) : -1;
    };
    for (;;) {
        AVPacket *packet = nullptr;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            while (queue.empty() && running)
                queueCondition.wait(lock);
            if (!running)
                break;
            packet = queue.front();
            queue.pop_front();
        }
        if (packet->size > headerSize)
            playBlock(packet->data + headerSize, packet->size - headerSize, samples, write, keepGoing);
        freePacket(packet);
    }
}
