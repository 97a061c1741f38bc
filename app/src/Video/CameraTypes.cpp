/*
 * Makes the video classes known to QML and to Qt's meta-type system.
 */
#include "Video/CameraTypes.h"

#include "Video/CameraErrors.h"
#include "Video/FFmpegCameraManager.h"
#include "Video/MediaPacket.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"

#include <QtQml>

int registerCameraTypes() {
    qmlRegisterType<FFmpegCameraManager>("FFmpegCameraManager", 1, 0, "FFmpegCameraManager");
    qmlRegisterType<OpenGLVideoStreamView>("OpenGLVideoStreamView", 1, 0, "OpenGLVideoStreamView");
    qmlRegisterType<VideoStreamView>("VideoStreamView", 1, 0, "VideoStreamView");
    // QML reads the enum values through the type name, so no instance is needed.
    qmlRegisterType<CameraErrors>("CameraErrors", 1, 0, "CameraErrors");
    // Queued connections can copy a MediaPacket between threads only once it is registered.
    return qRegisterMetaType<MediaPacket>("MediaPacket");
}
