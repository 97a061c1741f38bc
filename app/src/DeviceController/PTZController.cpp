#include "DeviceController/PTZController.h"

#include "Video/FFmpegCameraManager.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>

PTZController::PTZController(FFmpegCameraManager &mainGrid, QObject *parent)
    : QObject(parent), main(mainGrid) {
    qRegisterMetaType<PTZController::Command>();
    init(main.getCurrentChannel());
    connect(&main, SIGNAL(currentChannelChanged(int)), this, SLOT(init(int)));
}

void PTZController::setSpeed(uchar value) {
    if (value == speed)
        return;
    speed = value;
    emit speedChanged(speed);
}

void PTZController::init(int channelNo) {
    loginId = main.getLoginID(channelNo);
    // The device moves the camera of the channel it is told, not of a grid position:
    // a view whose tiles are not in channel order needs the tile's own channel.
    channel = main.getChannel(channelNo);
}

void PTZController::init() {
    init(main.getCurrentChannel());
}

bool PTZController::startCommand(Command command) {
    qDebug() << "StartCommand()" << command;
    return send(command, false);
}

bool PTZController::stopCommand(Command command) {
    qDebug() << "StopCommand()" << command;
    return send(command, true);
}

bool PTZController::send(Command command, bool stop) {
    VSDK_PtzCommand record;
    record.channel = channel;
    record.command = int(command);
    record.speed = speed;
    record.stop = stop ? 1 : 0;
    return VSDK_PTZControl(loginId, &record, nullptr);
}
