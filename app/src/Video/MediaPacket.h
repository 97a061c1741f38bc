#pragma once
// One received frame as the camera hands it to its decoder. `data` wraps the device
// layer's buffer without copying, so a packet made by fromFrame is valid only while
// that frame record is (the frame callback); whoever keeps the bytes copies them.
#include <QByteArray>
#include <QMetaType>
#include <QObject>

struct VSDK_FrameInfo;

class MediaPacket {
    Q_GADGET
public:
    QByteArray data;
    int width = 0;
    int height = 0;
    int isAudio = 0;          // 1 audio, 0 video
    int presentationTime = 0; // low 32 bits of the record's timestampMs
    int codecId = 0;          // FFmpeg codec id: 27 H.264, 173 H.265, 7 MJPEG
    int frameType = 0;        // 1 key frame
    qint64 frameCounter = 0;  // frame counter or device time stamp
    int hour = 0;
    int minute = 0;
    int second = 0;

    static MediaPacket fromFrame(const VSDK_FrameInfo &frame);
};

Q_DECLARE_METATYPE(MediaPacket)
