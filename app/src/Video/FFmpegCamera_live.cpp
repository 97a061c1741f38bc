// Live play and alarms.
#include "Video/FFmpegCamera.h"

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
        return;
    }
    qDebug() << "VSDK_liveStreamPlay() error:" << result.code << result.subcode;
    if (cloudCameraRegistered) {
        vsdk::unregisterCloudCamera(this);
        cloudCameraRegistered = false;
    }
    emit message(position, 0);
}

void FFmpegCamera::stopStream() {
    if (livePlayHandle == 0)
        return;
    VSDK_Result result;
    if (!VSDK_liveVideoStop(loginId, livePlayHandle, &result))
        qDebug() << "VSDK_liveStreamStop() res:" << result.code << result.subcode;
    livePlayHandle = 0;
    if (cloudCameraRegistered) {
        vsdk::unregisterCloudCamera(this);
        cloudCameraRegistered = false;
    }
    decoder.stop();
}

void FFmpegCamera::alarmCallback(VSDK_LoginId loginId, int channel, int alarmType, std::string eventJson,
                                 void *userData) {
    auto *camera = static_cast<FFmpegCamera *>(userData);
    if (!camera || channel != camera->channel.load() || loginId != camera->loginId.load())
        return;
    emit camera->alarm(camera, alarmType, QString::fromUtf8(eventJson.c_str()));
}
