#include "DeviceController/PTZController.h"

#include "Video/FFmpegCameraManager.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>
#include <QThreadPool>

PTZController::PTZController(FFmpegCameraManager &mainGrid, QObject *parent)
    : QObject(parent), main(mainGrid) {
    qRegisterMetaType<PTZController::Command>();
    init(main.getCurrentChannel());
    connect(&main, SIGNAL(currentChannelChanged(int)), this, SLOT(init(int)));
}

PTZController::~PTZController() {
    end();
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
    const Target target{loginId, channel};
    refused.erase(int(command));
    if (!queue(target, command, false)) {
        refused[int(command)] = true;
        return false;
    }
    started[int(command)] = target;
    return true;
}

bool PTZController::stopCommand(Command command) {
    qDebug() << "StopCommand()" << command;
    // A start that was never sent needs no stop.
    if (refused.erase(int(command)))
        return false;
    Target target{loginId, channel};
    const auto it = started.find(int(command));
    if (it != started.end()) {
        target = it->second;
        started.erase(it);
    }
    return queue(target, command, true);
}

bool PTZController::queue(const Target &target, Command command, bool stop) {
    if (target.loginId == 0)
        return false; // no tile: the device layer would refuse it as an unknown login
    VSDK_PtzCommand record;
    record.channel = target.channel;
    record.command = int(command);
    record.speed = speed;
    record.stop = stop ? 1 : 0;
    std::lock_guard<std::mutex> lock(laneLock);
    Lane &lane = lanes[target.loginId];
    // A device that does not answer fills its lane: starts are refused then, the stops of
    // the starts it holds still go (twice the bound: every stop follows its start).
    if (lane.waiting.size() >= (stop ? 2 * kLaneBound : kLaneBound))
        return false;
    lane.waiting.push_back(record);
    if (!lane.running) {
        lane.running = true;
        const VSDK_LoginId id = target.loginId;
        QThreadPool::globalInstance()->start([this, id] { drain(id); });
    }
    return true;
}

void PTZController::drain(VSDK_LoginId id) {
    for (;;) {
        VSDK_PtzCommand record;
        {
            std::lock_guard<std::mutex> lock(laneLock);
            Lane &lane = lanes[id];
            if (lane.waiting.empty()) {
                lanes.erase(id);
                laneIdle.notify_all();
                return;
            }
            record = lane.waiting.front();
            lane.waiting.pop_front();
        }
        VSDK_PTZControl(id, &record, nullptr);
    }
}

void PTZController::waitForCommands() {
    std::unique_lock<std::mutex> lock(laneLock);
    laneIdle.wait(lock, [this] { return lanes.empty(); });
}

void PTZController::end() {
    {
        std::lock_guard<std::mutex> lock(laneLock);
        for (auto &entry : lanes)
            entry.second.waiting.clear();
    }
    waitForCommands();
    started.clear();
    refused.clear();
}
