#pragma once
// The PTZ controls QML drives as "ptzController": it follows the current tile of the main
// video grid it is handed and sends each command straight to the VSDK layer on the
// calling thread (the GUI thread; the device answers quickly, as a button press expects).
#include "vsdk/api/VSDK_types.h"

#include <QObject>

class FFmpegCameraManager;

class PTZController : public QObject {
    Q_OBJECT
    Q_PROPERTY(uchar speed READ getSpeed WRITE setSpeed NOTIFY speedChanged)

public:
    enum Command {
        UP = 0,
        DOWN = 1,
        LEFT = 2,
        RIGHT = 3,
        LEFT_TOP = 4,
        LEFT_DOWN = 5,
        RIGHT_TOP = 6,
        RIGHT_DOWN = 7,
        ZOOM_IN = 8,
        ZOOM_OUT = 9,
        FOCUS_NEAR = 10,
        FOCUS_FAR = 11,
    };
    Q_ENUM(Command)

    // mainGrid: the main window's camera manager (not owned; outlives the controller).
    explicit PTZController(FFmpegCameraManager &mainGrid, QObject *parent = nullptr);

    uchar getSpeed() const { return speed; }
    void setSpeed(uchar value);
    VSDK_LoginId currentLoginId() const { return loginId; }
    int currentChannel() const { return channel; }

signals:
    void speedChanged(uchar speed);

public slots:
    // Follows the tile at a position of the main grid.
    void init(int channelNo);
    void init();

public:
    // Spelled out: QML passes its enum values only to a parameter of the registered type.
    Q_INVOKABLE bool startCommand(PTZController::Command command);
    Q_INVOKABLE bool stopCommand(PTZController::Command command);

private:
    bool send(Command command, bool stop);

    FFmpegCameraManager &main;
    VSDK_LoginId loginId = 0;
    int channel = -1; // the device channel of the followed tile
    uchar speed = 4;
};
