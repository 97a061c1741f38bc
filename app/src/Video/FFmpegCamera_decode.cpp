// The picture side of the camera: the frame intake shared by live, archive and cloud
// play, which starts the decoder and feeds it, the picture's output, brightness,
// contrast and sound, and snapshots.
#include "Video/FFmpegCamera.h"

#include <QDebug>

void FFmpegCamera::frameCallback(uint64_t, const VSDK_FrameInfo *frame, void *userData) {
    if (frame && userData)
        static_cast<FFmpegCamera *>(userData)->takeFrame(*frame);
}

// The hot path: no copy here (the decoder copies once), the clock read only on
// every tenth frame of the current camera.
void FFmpegCamera::takeFrame(const VSDK_FrameInfo &frame) {
    if (frame.frameType == VSDK_FRAME_STREAM_END) {
        liveStreamEnded();
        return;
    }
    // Before the lock: a stream reported lost reports OK again with no lock held.
    if (!frame.isAudio) {
        liveFrameSeen();
        // A paced play (archive, cloud) waits here, unlocked, while the decoder is a
        // whole queue behind; a live one drops instead (in the decoder).
        decoder.waitForRoom(int(frame.size));
    }
    std::unique_lock<std::mutex> lock(stateMutex);
    if (dropFrames)
        return;
    if (!frame.isAudio && frame.frameType == 1) {
        if (!decoder.isInitialised()) {
            codecId = frame.codecId;
            decoder.init(frame.width, frame.height, AVCodecID(codecId), frame.extraData,
                         int(frame.extraDataSize));
        } else if (frame.codecId != codecId) {
            // This key frame is dropped; the next one starts the decoder with the new codec.
            decoder.stop();
        }
    }
    decoder.addPacket(MediaPacket::fromFrame(frame));

    if (current && !frame.isAudio && frame.frameNumber % 10 == 0) {
        const QDateTime now = services->now();
        if (!lastMinutesEmit.isValid() || lastMinutesEmit.addSecs(10) < now) {
            lastMinutesEmit = now;
            const int minutes = frame.dateTime.hour * 60 + frame.dateTime.minute;
            if (minutes >= positionMinutes) {
                // Emitted unlocked: a receiver on this thread may hand the minute
                // straight back through updatePlaybackPosition.
                lock.unlock();
                emit minutesChanged(minutes, frame.dateTime.second);
            }
        }
    }
}

void FFmpegCamera::setFramesDropped(bool drop) {
    // Under the frame callback's lock: a frame being taken in now is done when this returns.
    std::lock_guard<std::mutex> lock(stateMutex);
    dropFrames = drop;
}

void FFmpegCamera::setVideoOutput(IVideoStreamView *view) {
    decoder.setVideoOutput(view);
}

void FFmpegCamera::setBrightness(int percent) {
    decoder.setBrightness(percent);
}

void FFmpegCamera::setContrast(int percent) {
    decoder.setContrast(percent);
}

int FFmpegCamera::brightness() const {
    const int offset = decoder.brightness();
    if (offset == 0)
        return 50;
    return int(double(offset + 127) / 255.0 * 100.0);
}

int FFmpegCamera::contrast() const {
    const float factor = decoder.contrast();
    if (factor == 0)
        return 50;
    return int((double(factor) + 1.0) * 0.5 * 100.0);
}

void FFmpegCamera::switchSound(bool on) {
    decoder.setAudioEnabled(on);
}

bool FFmpegCamera::getSnapshot(QString path, bool fullPath) {
    if (!fullPath)
        path += QLatin1Char('/') + services->now().toString(QStringLiteral("yyyy.MM.dd_hh-mm-ss")) +
                QStringLiteral(".jpg");
    return decoder.saveSnapshot(path, fullPath);
}
