#pragma once
// The video side's QML types, one module per type ("FFmpegCameraManager",
// "OpenGLVideoStreamView", "VideoStreamView", "CameraErrors", each 1.0), registered
// before the main QML file loads; also the MediaPacket meta-type, whose id it returns.
int registerCameraTypes();
