#pragma once
// The message ids a camera sends with message(position, id); QML reads them as
// CameraErrors.NO_PLAYBACK and so on.
#include <QObject>

class CameraErrors : public QObject {
    Q_OBJECT
public:
    enum CameraError {
        NO_CONNECTION = 0,  // the live stream failed to start or was lost
        OK = 1,             // the stream or playback started
        NO_PLAYBACK = 3001, // archive playback failed to start, or the range holds no record
        CONNECTING = 3002,  // a start is under way
        STREAM_LOST =
            3003, // the live stream delivers nothing (offline, reconnecting); OK follows its next frame
    };
    Q_ENUM(CameraError)

    using QObject::QObject;
};
