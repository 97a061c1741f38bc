// Cloud archive of the tile's cloud camera (commands 18 to 27): the two kinds of
// cloud play (HLS or a list of fragments), seek, speed, pause, the day's timeline
// and the export, all through the VSDK layer's cloud calls on the worker thread.
#include "Video/FFmpegCamera.h"

#include "Utils/Dialog.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK_cloud.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <exception>

namespace {

std::string cloudDateText(const QDateTime &when) {
    // The text is local time and carries no zone offset.
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toStdString();
}

// Does not clamp as the archive's setTime does, so the minute must be 0 to 1439. Minute 605 gives
// 10:05, while 1440 would ask QTime for hour 24, which it does not accept.
QDateTime startOf(const QDate &date, int minutes) {
    return QDateTime(date, QTime(minutes / 60, minutes % 60, 0), Qt::LocalTime);
}

const char *cloudFormat(int fileType) {
    switch (fileType) {
    case 0:
        return "avi";
    case 1:
        return "mov";
    default:
        return "";
    }
}

} // namespace

// Starts the kind of play that is asked for by a single start time. The request is a member
// because getCloudPlaybackMap later takes the camera and date from it.
void FFmpegCamera::initCloudPlaybackExt(QDate date, int, int minutes, bool) {
    qDebug().noquote() << Q_FUNC_INFO << date << minutes;
    try {
        stopStream();
        stopPlayback();
        stopCloudPlayback();
        emit message(position, 3002);
        extRequest.date = cloudDateText(startOf(date, minutes));
        extRequest.cameraId = cloudCameraId;
        extRequest.flag = false;
        startCloudPlayback(extRequest);
    } catch (const std::exception &e) {
        qDebug() << e.what();
    }
}

// The other kind of play asks for a range, from the chosen minute to 23:59:59 of the same day. The
// order is the same: stop what is running, announce the wait, then start.
void FFmpegCamera::initCloudPlaybackURL(QDate date, int, int minutes, bool) {
    qDebug().noquote() << Q_FUNC_INFO << date << minutes;
    try {
        stopStream();
        stopPlayback();
        stopCloudPlayback();
        emit message(position, 3002);
        urlRequest.dateTo = cloudDateText(QDateTime(date, QTime(23, 59, 59), Qt::LocalTime));
        urlRequest.dateFrom = cloudDateText(startOf(date, minutes));
        urlRequest.cameraId = cloudCameraId;
        urlRequest.flag = false;
        startCloudPlayback(urlRequest);
    } catch (const std::exception &e) {
        qDebug() << e.what();
    }
}

// Common end of both starts. The caller must have stopped the earlier cloud play, because its
// handle is overwritten here.
void FFmpegCamera::startCloudPlayback(VSDK_CLOUD_getVideoPlaybackRequest &request) {
    VSDK_CLOUD_PlayInfo info;
    info.callback = &FFmpegCamera::frameCallback;
    info.cacheDir = cloudCacheDir.path().toUtf8().toStdString();
    info.userData = this;
    // Creates missing parent folders too and does nothing if the folder is already there.
    QDir().mkpath(cloudCacheDir.path());
    qDebug() << "Cloud cache dir = " << cloudCacheDir.path();
    const VSDK_CLOUD_error code = VSDK_CLOUD_archiveVideoPlay(&request, info, &cloudPlayHandle);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Forgets the position of the previous play, whose later minute would otherwise hold back
        // the reports of this one.
        positionMinutes = -1;
    }
    // A play that never starts is not reported as playing; its handle stays for the stop.
    if (code != SUCCESS) {
        qDebug() << "VSDK_CLOUD_archiveVideoPlay() error:" << code;
        emit message(position, 3001);
        return;
    }
    emit message(position, 1);
}

// Moves within the open play instead of stopping and starting it, as the archive seek does. Minute
// 605 with 20 seconds goes out as 10, 5, 20, or as 10, 5, 0 when forced.
void FFmpegCamera::setCloudPosition(int minutes, bool forced, int seconds) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        positionMinutes = minutes;
    }
    // Ends decoding of the old position before the seek; the next key frame starts the decoder
    // again through takeFrame.
    decoder.stop();
    VSDK_CLOUD_archiveVideoSeek(cloudPlayHandle, minutes / 60, minutes % 60, forced ? 0 : seconds);
}

void FFmpegCamera::stopCloudPlayback() {
    if (cloudPlayHandle == 0)
        return;
    // Back to the middle step, so the next play's speed changes count from there and not from
    // where this one ended.
    cloudSpeed = 4;
    VSDK_CLOUD_archiveVideoStop(cloudPlayHandle);
    cloudPlayHandle = 0;
    decoder.stop();
}

void FFmpegCamera::getCloudPlaybackMap() {
    QVariantList map;
    // The two starts fill different requests, so the day must come from the one this camera's kind
    // of play uses. The map therefore follows the last cloud start and needs one to have been
    // made.
    if (usesHLS) {
        cloudSearchRequest.cameraId = extRequest.cameraId;
        cloudSearchRequest.date = extRequest.date;
    } else {
        cloudSearchRequest.cameraId = urlRequest.cameraId;
        cloudSearchRequest.date = urlRequest.dateFrom;
    }
    cloudSearchRequest.sliceDuration = 30;
    VSDK_CLOUD_ArchiveSearchInfo info;
    info.cameraId = cloudSearchRequest.cameraId;
    info.date = cloudSearchRequest.date;
    info.sliceDuration = cloudSearchRequest.sliceDuration;
    const VSDK_CLOUD_error code = VSDK_CLOUD_archiveSearch(&info);
    if (code != SUCCESS) {
        qDebug() << "VSDK_CLOUD_archiveSearch() error:" << code;
    } else {
        for (const auto &slice : info.slices) {
            ArchiveItem item;
            item.beginMinute = slice.startMinute;
            item.endMinute = slice.endMinute;
            item.recordType = slice.kind;
            map.append(QVariant::fromValue(item));
        }
    }
    // A failed search still sends an empty list, as getPlaybackMap does.
    emit playBackMapReady(map);
}

void FFmpegCamera::cloudSpeedUp() {
    // The step stays within 0 to 8. From 4, four calls reach 8, and further ones send 8 again.
    cloudSpeed = std::min(cloudSpeed + 1, 8);
    VSDK_CLOUD_archiveSetSpeed(cloudPlayHandle, cloudSpeed);
}

void FFmpegCamera::cloudSpeedDown() {
    cloudSpeed = std::max(cloudSpeed - 1, 0);
    VSDK_CLOUD_archiveSetSpeed(cloudPlayHandle, cloudSpeed);
}

void FFmpegCamera::pauseCloudPlayback() {
    VSDK_CLOUD_archivePause(cloudPlayHandle, true);
}

void FFmpegCamera::continueCloudPlayback() {
    // Resuming also drops any chosen speed and returns to step 4, set before the pause is lifted
    // so play does not first run on at the old speed.
    cloudSpeed = 4;
    VSDK_CLOUD_archiveSetSpeed(cloudPlayHandle, 4);
    VSDK_CLOUD_archivePause(cloudPlayHandle, false);
}

// Sends the range and format to the cloud layer and returns once the export has started; progress
// then arrives through archiveDownloadCallback. This uses its own request, so the current play and
// its map keep theirs.
void FFmpegCamera::exportCloudArchive(QDateTime startDate, QDateTime endDate, int fileType,
                                      bool forceEncode) {
    qDebug().noquote() << Q_FUNC_INFO << startDate << endDate << fileType << forceEncode;
    VSDK_CLOUD_getVideoPlaybackURLRequest request;
    request.cameraId = cloudCameraId;
    request.flag = false;
    request.dateTo = cloudDateText(endDate);
    request.dateFrom = cloudDateText(startDate);
    request.videoFormat = cloudFormat(fileType);
    request.fullEncoding = forceEncode ? 1 : 0;
    request.flag2 = 0;
    request.exportCallback = &FFmpegCamera::archiveDownloadCallback;
    request.targetPath = savedPath.toUtf8().toStdString();
    // The saved path is created as a folder, parents included, before the export is told to write
    // there.
    QDir().mkpath(savedPath);
    // The overlay opens before the export starts: an export refused at once closes it
    // from the downloader's thread, and that close must come after the open.
    services->showWait(qtTrId("gui.elements.playback.download_stages.converting"),
                       Dialog::Context(Dialog::ContextId::Downloading, QVariant()), QStringLiteral("white"),
                       true);
    // Cleared first so that an earlier export's handle cannot be taken for this one's if the start
    // fails.
    cloudExportHandle = 0;
    const VSDK_CLOUD_error code = VSDK_CLOUD_archiveVideoStartExport(request, &cloudExportHandle);
    if (code != SUCCESS) {
        // No export runs, so no end report will close the overlay.
        qDebug() << "VSDK_CLOUD_archiveVideoStartExport() error:" << code;
        cloudExportHandle = 0;
        services->showMessage(qtTrId("gui.elements.playback.io_error"), Dialog::Context());
        services->closeWait();
    }
}

void FFmpegCamera::stopCloudExport() {
    if (cloudExportHandle == 0)
        return;
    VSDK_CLOUD_archiveVideoStopExport(cloudExportHandle);
    // Makes a repeated stop return at the test above, which matters because cancelDownload queues
    // two.
    cloudExportHandle = 0;
}
