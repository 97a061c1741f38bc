// Live play and alarms.
#include "Video/FFmpegCamera.h"

#include "Video/CameraErrors.h"

#include "vsdk/api/VSDK.h"
#include "vsdk/api/cloud_cameras.h"

#include <QDebug>

void FFmpegCamera::playStream(bool quality_) {
    qDebug().noquote() << Q_FUNC_INFO << quality_;
    quality = quality_;
    if (!workerRunning())
        return;
    emit message(position, 3002);
    stopStream();
    stopPlayback();
    stopCloudPlayback();
    // The device sends at its own pace: a decoder that falls behind drops to a key frame.
    decoder.setLive(true);

    VSDK_LivePlayInfo info;
    info.channel = uint16_t(channel.load());
    info.stream = quality_ ? 0 : 1;
    info.callback = &FFmpegCamera::frameCallback;
    info.userData = this;
    qDebug() << "FFmpegCamera::playStream() currentChannel " << channel.load();
    qDebug() << "FFmpegCamera::playStream() userData " << static_cast<void *>(this);
    // The VSDK layer finds a cloud camera's stream by the play's user data.
    if (cloudCameraId != 0) {
        vsdk::registerCloudCamera(this, int64_t(cloudCameraId));
        cloudCameraRegistered = true;
    }
    VSDK_Result result;
    if (VSDK_liveVideoPlay(loginId, &info, &result)) {
        livePlayHandle = info.playHandle;
        emit message(position, 1);
        watchLive(true);
        return;
    }
    qDebug() << "VSDK_liveStreamPlay() error:" << result.code << result.subcode;
    decoder.setLive(false);
    if (cloudCameraRegistered) {
        vsdk::unregisterCloudCamera(this);
        cloudCameraRegistered = false;
    }
    emit message(position, 0);
}

void FFmpegCamera::stopStream() {
    if (livePlayHandle == 0)
        return;
    watchLive(false);
    VSDK_Result result;
    if (!VSDK_liveVideoStop(loginId, livePlayHandle, &result))
        qDebug() << "VSDK_liveStreamStop() res:" << result.code << result.subcode;
    livePlayHandle = 0;
    if (cloudCameraRegistered) {
        vsdk::unregisterCloudCamera(this);
        cloudCameraRegistered = false;
    }
    decoder.stop();
    decoder.setLive(false);
}

void FFmpegCamera::watchLive(bool on) {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (!on) {
        liveWatch.store(LiveOff);
        return;
    }
    lostAfterMs = services->streamLostWaitMs();
    watchedFrames = liveFrames.load();
    framesMovedAt = std::chrono::steady_clock::now();
    liveWatch.store(LiveWatching);
    // A direct caller's play: the worker may be asleep without a time-out. Under its
    // queue lock, so a worker between its look at the watch and its sleep gets the wake.
    { std::lock_guard<std::mutex> queue(queueMutex); }
    queueCondition.notify_one();
}

// The worker's look at the live play: frames that stopped coming for the wait mark it lost.
void FFmpegCamera::checkLive() {
    std::lock_guard<std::mutex> lock(watchMutex);
    const uint64_t frames = liveFrames.load();
    const auto now = std::chrono::steady_clock::now();
    if (frames != watchedFrames) {
        watchedFrames = frames;
        framesMovedAt = now;
        return;
    }
    if (now - framesMovedAt < std::chrono::milliseconds(lostAfterMs))
        return;
    int watching = LiveWatching;
    if (liveWatch.compare_exchange_strong(watching, LiveLost)) {
        qDebug() << "Live stream lost: no picture for" << lostAfterMs << "ms; channel" << channel.load()
                 << "index" << position.load();
        emit message(position, CameraErrors::STREAM_LOST);
    }
}

void FFmpegCamera::liveFrameSeen() {
    liveFrames.fetch_add(1, std::memory_order_relaxed);
    if (liveWatch.load(std::memory_order_relaxed) != LiveLost)
        return;
    // Rare: the worker's mark goes out before this answer to it.
    std::lock_guard<std::mutex> lock(watchMutex);
    int lost = LiveLost;
    if (liveWatch.compare_exchange_strong(lost, LiveWatching)) {
        qDebug() << "Live stream back; channel" << channel.load() << "index" << position.load();
        emit message(position, CameraErrors::OK);
    }
}

void FFmpegCamera::liveStreamEnded() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (dropFrames)
            return;
    }
    {
        // Nothing brings an ended stream back: the watch ends with it, so the tile is
        // never said to reconnect, nor to be live again.
        std::lock_guard<std::mutex> lock(watchMutex);
        liveWatch.store(LiveOff);
    }
    qDebug() << "Live stream ended; channel" << channel.load() << "index" << position.load();
    // The tile must not go on showing its last picture as live.
    emit message(position, CameraErrors::NO_CONNECTION);
}

void FFmpegCamera::alarmCallback(VSDK_LoginId loginId, int channel, int alarmType, std::string eventJson,
                                 void *userData) {
    auto *camera = static_cast<FFmpegCamera *>(userData);
    if (!camera || channel != camera->channel.load() || loginId != camera->loginId.load())
        return;
    emit camera->alarm(camera, alarmType, QString::fromUtf8(eventJson.c_str()));
}
