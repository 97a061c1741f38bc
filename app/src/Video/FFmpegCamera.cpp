// The camera's object, queue and worker loop, its command table and the small
// accessors of the manager. Live, archive, export, cloud and the picture (decode) are
// in the files beside.
#include "Video/FFmpegCamera.h"

#include "vsdk/api/VSDK.h"
#include "vsdk/api/cloud_cameras.h"

#include <QDebug>
#include <QDir>
#include <QFile>

namespace {

// Arguments each command's row reads; -1: not a command.
constexpr int argumentCounts[] = {
    1,  0, 1, 4, 0, 0, 3, 0, 4, 0, 0, 0, // 0-11 live and archive
    -1,                                  // 12
    2,  0, 0, 0, 2,                      // 13-17 screenshot mode
    4,  3, 0, 0, 0, 0, 0, 0, 4, 0,       // 18-27 cloud archive
};
constexpr int commandCount = int(sizeof(argumentCounts) / sizeof(argumentCounts[0]));
static_assert(commandCount == 28, "ids 0 to 27");

} // namespace

FFmpegCamera::FFmpegCamera(CameraServices *given)
    : services(given ? given : &CameraServices::mainController()),
      cloudCacheDir(QDir::tempPath() + QStringLiteral("/velmoran-cloud-XXXXXX")) {
    qRegisterMetaType<FFmpegCamera *>();
    qRegisterMetaType<Command>();
    archivePlayInfo.recordType = 1;
    qDebug().noquote() << Q_FUNC_INFO << static_cast<void *>(this);
    // A failed registration only means this tile gets no alarms.
    VSDK_registerAlarmCallback(&FFmpegCamera::alarmCallback, this, nullptr);
}

FFmpegCamera::~FFmpegCamera() {
    qDebug().noquote() << Q_FUNC_INFO << static_cast<void *>(this);
    // The owner stops and waits for the thread first; this covers one that did not.
    if (QThread::isRunning()) {
        stopThread();
        wait();
    }
    stopStream();
    stopPlayback();
    stopCloudPlayback();
    // The tile's own picture file; with no folder set there is nothing of ours to remove.
    if (!savedPath.isEmpty()) {
        const QString snapshot = savedPath + QStringLiteral("/%1.jpg").arg(position.load());
        if (QFile::exists(snapshot))
            QFile::remove(snapshot);
    }
    // Waits for an alarm delivery under way: none reaches this camera afterwards.
    VSDK_unregisterAlarmCallback(&FFmpegCamera::alarmCallback, this, nullptr);
    vsdk::unregisterCloudCamera(this);
}

// ------------------------------------------------------------------ queue and thread

void FFmpegCamera::startThread() {
    std::lock_guard<std::mutex> lock(queueMutex);
    running = true;
    start(QThread::InheritPriority);
}

void FFmpegCamera::stopThread() {
    std::lock_guard<std::mutex> lock(queueMutex);
    running = false;
    queueCondition.notify_one();
}

void FFmpegCamera::addCommand(Command command) {
    qDebug() << "CommandID =" << command.commandId << "channel =" << channel.load()
             << "index =" << position.load();
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        commandQueue.push_back(std::move(command));
    }
    queueCondition.notify_one();
}

bool FFmpegCamera::workerRunning() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return running;
}

void FFmpegCamera::run() {
    // How often a live play is looked at: a lost stream is marked within a quarter second
    // of its wait.
    constexpr auto watchTick = std::chrono::milliseconds(250);
    for (;;) {
        std::unique_lock<std::mutex> lock(queueMutex);
        while (running && commandQueue.empty()) {
            if (liveWatch.load() == LiveOff) {
                queueCondition.wait(lock);
                continue;
            }
            queueCondition.wait_for(lock, watchTick);
            lock.unlock();
            checkLive();
            lock.lock();
        }
        if (!running)
            break;
        const Command command = std::move(commandQueue.front());
        commandQueue.pop_front();
        lock.unlock();
        runCommand(command);
    }
    // Stopping: what was queued before the stop still runs, in order.
    for (;;) {
        Command command;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            if (commandQueue.empty())
                break;
            command = std::move(commandQueue.front());
            commandQueue.pop_front();
        }
        qDebug() << "Run command = " << command.commandId;
        runCommand(command);
        qDebug() << "End command = " << command.commandId;
    }
    qDebug() << "queue Thread died!";
}

void FFmpegCamera::runCommand(const Command &command) {
    const int id = command.commandId;
    qDebug() << "runCommand" << id;
    if (id < 0 || id >= commandCount || argumentCounts[id] < 0) {
        qDebug() << "Unknown command";
        return;
    }
    const QVariantList &a = command.arguments;
    // The manager always sends a full row; a short one is refused, not read past its end.
    if (a.size() < argumentCounts[id]) {
        qDebug() << "Command" << id << "refused: it has" << a.size() << "arguments of" << argumentCounts[id];
        return;
    }
    switch (id) {
    case 0:
        if (a[0].toBool())
            stopStream();
        else
            playStream(quality);
        break;
    case 1:
        stopStream();
        break;
    case 2:
        playStream(a[0].toBool());
        break;
    case 3:
        initPlayback(a[0].toDate(), a[1].toInt(), a[2].toInt(), a[3].toBool());
        break;
    case 4:
        stopPlayback();
        break;
    case 5:
        pausePlayback();
        break;
    case 6:
        setPositionPlayback(a[0].toInt(), a[1].toBool(), a[2].toInt());
        break;
    case 7:
        getPlaybackMap();
        break;
    case 8:
        exportArchive(a[0].toDateTime(), a[1].toDateTime(), a[2].toInt(), a[3].toBool());
        break;
    case 9:
        fastUp();
        break;
    case 10:
        slowDown();
        break;
    case 11:
        continuePlayback();
        break;
    case 13: // screenshot mode: read and left alone
        (void)a[0].toDate();
        (void)a[1].toInt();
        break;
    case 14:
    case 15:
    case 16:
        break;
    case 17:
        (void)a[0].toInt();
        (void)a[1].toInt();
        break;
    case 18: {
        const bool useCurrentMinutes = a[3].toInt() != 0;
        if (usesHLS)
            initCloudPlaybackExt(a[0].toDate(), a[1].toInt(), a[2].toInt(), useCurrentMinutes);
        else
            initCloudPlaybackURL(a[0].toDate(), a[1].toInt(), a[2].toInt(), useCurrentMinutes);
        break;
    }
    case 19:
        setCloudPosition(a[0].toInt(), a[1].toBool(), a[2].toInt());
        break;
    case 20:
        stopCloudPlayback();
        break;
    case 21:
        getCloudPlaybackMap();
        break;
    case 22:
        cloudSpeedUp();
        break;
    case 23:
        cloudSpeedDown();
        break;
    case 24:
        pauseCloudPlayback();
        break;
    case 25:
        continueCloudPlayback();
        break;
    case 26:
        exportCloudArchive(a[0].toDateTime(), a[1].toDateTime(), a[2].toInt(), a[3].toBool());
        break;
    case 27:
        stopCloudExport();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ accessors

void FFmpegCamera::setCurrent(bool value) {
    std::lock_guard<std::mutex> lock(stateMutex);
    current = value;
}

bool FFmpegCamera::isCurrent() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return current;
}

void FFmpegCamera::updatePlaybackPosition(int minutes, int seconds) {
    const QDateTime now = services->now();
    std::lock_guard<std::mutex> lock(stateMutex);
    positionMinutes = minutes;
    positionSeconds = seconds;
    lastMinutesEmit = now;
}
