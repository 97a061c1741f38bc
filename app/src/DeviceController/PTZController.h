#pragma once
// The PTZ controls QML drives as "ptzController": it follows the current tile of the main
// video grid it is handed. Each command waits for the device, which may never answer: it goes to the
// device's own lane on the thread pool, where the commands of one device are sent one at
// a time in the order pressed, so a stop never overtakes its start; a stop goes to the
// camera its start went to, even when another tile became current meanwhile.
#include "vsdk/api/VSDK_types.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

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
    ~PTZController() override;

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
    // True when the command was queued for its device: false without a tile, and for a
    // start (and then its stop) while its device's lane is full.
    Q_INVOKABLE bool startCommand(PTZController::Command command);
    Q_INVOKABLE bool stopCommand(PTZController::Command command);

    // Until every command queued so far was sent (tests).
    void waitForCommands();
    // Drops what was not sent yet and waits for the commands on their way (the end of a
    // run, before the device layer goes).
    void end();

    // Commands one device's lane holds before it refuses starts.
    static constexpr size_t kLaneBound = 32;

private:
    struct Target {
        VSDK_LoginId loginId = 0;
        int channel = -1;
    };
    bool queue(const Target &target, Command command, bool stop);
    void drain(VSDK_LoginId loginId);

    FFmpegCameraManager &main;
    VSDK_LoginId loginId = 0;
    int channel = -1; // the device channel of the followed tile
    uchar speed = 4;

    // GUI thread only: where each started command went (its stop goes there too), and
    // the commands whose start was refused (their stop is not sent either).
    std::map<int, Target> started;
    std::map<int, bool> refused;

    // One lane per device: the commands not sent yet; a lane with a drain on the pool is
    // running. Guarded by laneLock.
    struct Lane {
        std::deque<VSDK_PtzCommand> waiting;
        bool running = false;
    };
    std::mutex laneLock;
    std::condition_variable laneIdle;
    std::map<VSDK_LoginId, Lane> lanes;
};
