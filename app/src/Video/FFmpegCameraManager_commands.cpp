// The command forwarders (ids 0 to 27) and the actions on the current camera.
#include "Video/FFmpegCamera.h"
#include "Video/FFmpegCameraManager.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

// Packs the id and arguments into a Command and queues it on the camera, so the caller does not
// wait for the work. A position without a camera drops the command silently. The arguments are
// matched by place, so their order here must stay in step with the code that unpacks them.
void FFmpegCameraManager::send(int pos, int id, QVariantList arguments) {
    const CameraPtr camera = cameraAt(pos);
    if (!camera)
        return;
    Command command;
    command.commandId = id;
    command.arguments = std::move(arguments);
    camera->addCommand(std::move(command));
}

void FFmpegCameraManager::sendCurrent(int id, QVariantList arguments) {
    // The channel is read once, at the time of the call: a later change of current camera does not
    // redirect a command already queued.
    send(getCurrentChannel(), id, std::move(arguments));
}

void FFmpegCameraManager::setVideoOutput2(int pos, VideoStreamView *view) {
    if (const CameraPtr camera = cameraAt(pos))
        camera->setVideoOutput(view);
}

void FFmpegCameraManager::setVideoOutput(int pos, OpenGLVideoStreamView *view) {
    if (const CameraPtr camera = cameraAt(pos))
        camera->setVideoOutput(view);
}

void FFmpegCameraManager::pauseLive(int pos, bool pause) {
    send(pos, 0, {pause});
}
void FFmpegCameraManager::stopLive(int pos) {
    send(pos, 1);
}
void FFmpegCameraManager::playLive(int pos, bool quality) {
    send(pos, 2, {quality});
}

void FFmpegCameraManager::initPlayback(int pos, QDate date, int fileType) {
    int minutes;
    bool useMinutes;
    {
        // Both values are copied under one lock so that the minute and its flag belong together.
        // The lock is released before the command is sent.
        std::lock_guard<std::mutex> lock(gridMutex);
        minutes = currentMinutes;
        useMinutes = useCurrentMinutes;
    }
    // The flag decides whether the minute counts: when it is false, FFmpegCamera::initPlayback
    // looks for a start near the end of the day's last record.
    send(pos, 3, {date, fileType, minutes, useMinutes});
}

void FFmpegCameraManager::stopPlayback(int pos) {
    send(pos, 4);
}
void FFmpegCameraManager::pausePlayback(int pos) {
    send(pos, 5);
}

void FFmpegCameraManager::setPositionPlayback(int pos, int minutes, bool forced) {
    int seconds;
    {
        // The seconds are not in the caller's arguments; they come from the manager's shared
        // position. The camera uses them only for an unforced move and starts a forced one at
        // second 0.
        std::lock_guard<std::mutex> lock(gridMutex);
        seconds = currentSeconds;
    }
    send(pos, 6, {minutes, forced, seconds});
}

void FFmpegCameraManager::getPlaybackMap(int pos) {
    send(pos, 7);
}

void FFmpegCameraManager::exportArchive(QDateTime startDate, QDateTime endDate, int fileType,
                                        bool forceEncode) {
    sendCurrent(8, {startDate, endDate, fileType, forceEncode});
}

void FFmpegCameraManager::fastUpPlayback(int pos) {
    send(pos, 9);
}
void FFmpegCameraManager::slowDownPlayback(int pos) {
    send(pos, 10);
}
void FFmpegCameraManager::continuePlayback(int pos) {
    send(pos, 11);
}

void FFmpegCameraManager::initScreenshot(int pos, QDate date) {
    // Unlike the archive and cloud starts, this sends the minute without the flag that says
    // whether to use it.
    send(pos, 13, {date, getCurrentMinutes()});
}

void FFmpegCameraManager::playScreenshot(int pos) {
    send(pos, 14);
}
void FFmpegCameraManager::stopScreenshot(int pos) {
    send(pos, 15);
}
void FFmpegCameraManager::getScreenshotsMap(int pos) {
    send(pos, 16);
}
void FFmpegCameraManager::setPositionScreenshots(int pos, int minutes, int sec) {
    send(pos, 17, {minutes, sec});
}

void FFmpegCameraManager::initCloudPlayback(int pos, QDate date, int fileType) {
    int minutes;
    bool useMinutes;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        minutes = currentMinutes;
        useMinutes = useCurrentMinutes;
    }
    // Same argument order as initPlayback, but the camera's cloud starts ignore the file type and
    // the flag, so the minute alone sets where play begins.
    send(pos, 18, {date, fileType, minutes, useMinutes});
}

void FFmpegCameraManager::setPositionCloudPlayback(int pos, int minutes, bool forced) {
    int seconds;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        seconds = currentSeconds;
    }
    send(pos, 19, {minutes, forced, seconds});
}

void FFmpegCameraManager::stopCloudPlayback(int pos) {
    send(pos, 20);
}
void FFmpegCameraManager::getCloudPlaybackMap(int pos) {
    send(pos, 21);
}
void FFmpegCameraManager::fastUpCloudPlayback(int pos) {
    send(pos, 22);
}
void FFmpegCameraManager::slowDownCloudPlayback(int pos) {
    send(pos, 23);
}
void FFmpegCameraManager::pauseCloudPlayback(int pos) {
    send(pos, 24);
}
void FFmpegCameraManager::continueCloudPlayback(int pos) {
    send(pos, 25);
}

void FFmpegCameraManager::exportCloudArchive(QDateTime startDate, QDateTime endDate, int fileType,
                                             bool forceEncode) {
    sendCurrent(26, {startDate, endDate, fileType, forceEncode});
}

void FFmpegCameraManager::stopCloudExport() {
    sendCurrent(27);
}

// ------------------------------------------------------------------ current camera and the grid

void FFmpegCameraManager::switchSound(int pos, bool audio) {
    std::vector<CameraPtr> all;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // The copied shared pointers keep the cameras alive while they are called below without
        // the grid lock, even if the grid is changed meanwhile.
        all = cameras;
    }
    // Muting everything first leaves at most one camera with sound. A position outside the grid,
    // such as -1, therefore simply mutes the whole grid.
    for (const CameraPtr &camera : all)
        camera->switchSound(false);
    if (pos >= 0 && pos < int(all.size()))
        all[size_t(pos)]->switchSound(audio);
}

bool FFmpegCameraManager::getSnapshot(int channel, QString path, bool fullPath) {
    const CameraPtr camera = cameraAt(channel);
    return camera && camera->getSnapshot(path, fullPath);
}

void FFmpegCameraManager::stopExport() {
    // The two stops travel differently: the cloud one is queued as a command, while stopExport
    // below is called on the camera directly, on this thread.
    stopCloudExport();
    if (const CameraPtr camera = currentCamera())
        camera->stopExport();
}

void FFmpegCameraManager::cancelDownload() {
    stopCloudExport();
    if (const CameraPtr camera = currentCamera())
        camera->stopExport();
    // The second cloud stop is queued behind the first and catches an export start queued between
    // them. If nothing runs by then, the camera sees a zero handle and returns.
    stopCloudExport();
}

void FFmpegCameraManager::startRec(int) {}
void FFmpegCameraManager::stopRec(int) {}
void FFmpegCameraManager::startIntercom() {}
void FFmpegCameraManager::stopIntercom() {}

void FFmpegCameraManager::stopAll() {
    emit stopAllVideo();
}

void FFmpegCameraManager::setSavedPath(QString path) {
    std::vector<CameraPtr> all;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        savedPath = path;
        // The path and the camera list are taken in one locked step, so the cameras told below are
        // those in the grid when the path changed. They are called after the lock is released.
        all = cameras;
    }
    for (const CameraPtr &camera : all)
        camera->setSavedPath(path);
}

void FFmpegCameraManager::openSavedPath() {
    QString path;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        path = savedPath;
    }
    // A relative path is resolved against the working directory first, since a file URL needs an
    // absolute one.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void FFmpegCameraManager::saveLastSnapshot() {
    // The camera keeps no last snapshot of its own: getSnapshot saves the picture shown.
    qDebug() << "saveLastSnapshot: nothing to save";
}

void FFmpegCameraManager::setBrightness(int percent) {
    if (const CameraPtr camera = currentCamera())
        camera->setBrightness(percent);
}

void FFmpegCameraManager::setContrast(int percent) {
    if (const CameraPtr camera = currentCamera())
        camera->setContrast(percent);
}

int FFmpegCameraManager::getBrightness() {
    const CameraPtr camera = currentCamera();
    // Without a camera the answer is the middle of the scale, the same 50 that
    // FFmpegCamera::brightness gives for an unchanged picture.
    return camera ? camera->brightness() : 50;
}

int FFmpegCameraManager::getContrast() {
    const CameraPtr camera = currentCamera();
    return camera ? camera->contrast() : 50;
}

// Asks the current camera whether a day has records, on a pool thread because the check may wait
// for the device. The answer comes back through updateArchiveDateChecked as the archiveDateChecked
// signal. Without a valid current channel no signal follows.
void FFmpegCameraManager::checkArchiveDateAsync(QDate date) {
    std::lock_guard<std::mutex> lock(gridMutex);
    if (currentChannel < 0 || currentChannel >= int(cameras.size()))
        return;
    // The task holds the camera itself: a grid cleaned meanwhile frees it only after the task.
    CameraPtr camera = cameras[size_t(currentChannel)];
    // The task shares the guard rather than relying on this manager, which may be gone before the
    // device answers.
    std::shared_ptr<Guard> life = guard;
    QThreadPool::globalInstance()->start([camera, life, date]() {
        const bool result = camera->checkArchiveDate(date);
        qDebug() << "Debug: checkArchiveDateAsync date:" << date;
        // Locked only after the slow search, and held across the test and the post, so the manager
        // pointer cannot be cleared through the guard between the two.
        std::lock_guard<std::mutex> alive(life->mutex);
        if (life->manager)
            QMetaObject::invokeMethod(life->manager, "updateArchiveDateChecked", Qt::QueuedConnection,
                                      Q_ARG(QDate, date), Q_ARG(bool, result));
    });
}

// Reached by name through a queued call, so it runs on the manager's own thread. Renaming it or
// changing its parameters breaks that call at run time, not at build time.
void FFmpegCameraManager::updateArchiveDateChecked(QDate date, bool bRes) {
    emit archiveDateChecked(date, bRes);
}
