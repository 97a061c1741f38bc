// Archive playback of the camera's channel: one day at a time, from a minute, with
// pause, resume, speed, seeks, the day's record map and the day checks of the calendar.
#include "Video/FFmpegCamera.h"

#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>

#include <algorithm>

namespace {

// The fields are narrowed without checks, so the time must already be in range; minutes that may
// fall outside the day go through setTime instead.
VSDK_DateTime dateTimeOf(const QDate &date, int hour, int minute, int second) {
    VSDK_DateTime t;
    t.year = uint16_t(date.year());
    t.month = uint8_t(date.month());
    t.day = uint8_t(date.day());
    t.hour = uint8_t(hour);
    t.minute = uint8_t(minute);
    t.second = uint8_t(second);
    return t;
}

// A minute of the day kept inside the day, so no hour 24 or negative time reaches the device.
int dayMinute(int minutes) {
    return std::clamp(minutes, 0, 24 * 60 - 1);
}

// Changes only the time and leaves the date alone. Minute 605 becomes 10:05, 1440 is held at 23:59
// and -1 becomes 00:00; seconds are held to 0 to 59.
void setTime(VSDK_DateTime &t, int minutes, int second) {
    minutes = dayMinute(minutes);
    t.hour = uint8_t(minutes / 60);
    t.minute = uint8_t(minutes % 60);
    t.second = uint8_t(std::clamp(second, 0, 59));
}

// Works on a copy, so a whole-day search can be built from the play record's date without moving
// its start.
VSDK_DateTime withTime(VSDK_DateTime t, int hour, int minute, int second) {
    t.hour = uint8_t(hour);
    t.minute = uint8_t(minute);
    t.second = uint8_t(second);
    return t;
}

} // namespace

// False means the request failed, and records is then left as it was. True with an empty list
// means the device answered and has nothing in that span. checkArchiveDate depends on the
// difference.
bool FFmpegCamera::search(const VSDK_DateTime &start, const VSDK_DateTime &end,
                          std::vector<VSDK_ArchiveRecord> &records) {
    VSDK_ArchiveSearchInfo info;
    // The tile's own channel: the play record holds it only once a day has been played,
    // and the calendar asks before that.
    info.channel = uint16_t(channel.load());
    {
        // A pool thread's day check reads this while the worker may be rewriting the record.
        std::lock_guard<std::mutex> lock(playInfoMutex);
        info.recordType = archivePlayInfo.recordType;
    }
    info.start = start;
    info.end = end;
    VSDK_Result result;
    if (!VSDK_archiveSearch(loginId, &info, &result)) {
        qDebug() << "VSDK_archiveSearch() error:" << result.code << result.subcode;
        return false;
    }
    records.swap(info.records);
    return true;
}

// Searches from the play's start to its end, not the whole day, so a start after the last record
// gives false even if the day has earlier records.
bool FFmpegCamera::checkPlayback() {
    std::vector<VSDK_ArchiveRecord> records;
    return search(archivePlayInfo.start, archivePlayInfo.end, records) && !records.empty();
}

int FFmpegCamera::getLastAvailbaleMinutes() {
    std::vector<VSDK_ArchiveRecord> records;
    if (!search(withTime(archivePlayInfo.start, 0, 0, 0), withTime(archivePlayInfo.start, 23, 59, 59),
                records) ||
        records.empty())
        return -1;
    // Takes the last entry in the order the device listed them, not the largest end minute. The -1
    // above covers both a failed search and an empty day.
    return records.back().endMinute;
}

void FFmpegCamera::initPlayback(QDate date, int, int minutes, bool useCurrentMinutes) {
    qDebug().noquote() << Q_FUNC_INFO << date << minutes << useCurrentMinutes;
    // Live, archive and cloud play share one decoder and one frame intake, so whatever is running
    // must end before a new play starts.
    stopStream();
    stopPlayback();
    stopCloudPlayback();

    VSDK_ArchivePlayInfo info;
    info.start = dateTimeOf(date, 0, 0, 0);
    setTime(info.start, minutes, 0);
    info.end = dateTimeOf(date, 23, 59, 59);
    info.channel = uint16_t(channel.load());
    info.callback = &FFmpegCamera::frameCallback;
    info.userData = this;
    // The record is built aside and replaced in one step, which also returns fields not set above,
    // such as recordType, to their defaults.
    changePlayInfo([&](VSDK_ArchivePlayInfo &record) { record = info; });

    emit message(position, 3002);

    if (!useCurrentMinutes) {
        // This search needs the new date and channel, so it must follow the record change above. A
        // last record ending at minute 600 gives a start at 595, or 09:55; one ending at 3 gives
        // 0. With no record the caller's minute stays.
        const int last = getLastAvailbaleMinutes();
        // Five minutes before the end of the day's last record.
        if (last >= 0)
            minutes = last <= 5 ? 0 : last - 5;
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            // At -1 any minute of the day passes the position test, so the first frames of the new
            // play can report their time.
            positionMinutes = -1;
        }
        changePlayInfo([&](VSDK_ArchivePlayInfo &record) { setTime(record.start, minutes, 0); });
    }

    VSDK_Result result;
    if (VSDK_archiveVideoPlay(loginId, &archivePlayInfo, &result)) {
        qDebug() << "VSDK_archiveVideoPlay() handle : " << archivePlayInfo.playHandle;
        // A play can start where nothing is recorded, so the outcome reported also depends on a
        // search: 1 with records, 3001 without. The play handle stays open in both cases.
        emit message(position, checkPlayback() ? 1 : 3001);
        emit minutesChanged(minutes, 0);
        return;
    }
    qDebug() << "VSDK_archiveVideoPlay() error:" << result.code << result.subcode;
    emit message(position, 3001);
}

void FFmpegCamera::stopPlayback() {
    qDebug().noquote() << Q_FUNC_INFO;
    const uint64_t handle = archivePlayInfo.playHandle;
    if (handle == 0)
        return;
    qDebug() << "VSDK_archiveVideoPlay closing handle: " << handle;
    VSDK_Result result;
    if (!VSDK_archiveVideoStop(loginId, handle, &result))
        qDebug() << "VSDK_archiveVideoStop() error:" << result.code << result.subcode;
    // Cleared even when the device refused the stop, so the next start does not try to close the
    // same handle again.
    changePlayInfo([](VSDK_ArchivePlayInfo &record) { record.playHandle = 0; });
    paused = false;
    // Stopped after the stream, because a key frame still coming in would make takeFrame start the
    // decoder again.
    decoder.stop();
}

void FFmpegCamera::setPositionPlayback(int minutes, bool forced, int seconds) {
    const bool isCurrentCamera = isCurrent();
    // The current camera is the one that reports the minutes. They are handed back to every
    // camera, so without this test it would seek to its own report over and over.
    if (isCurrentCamera && !forced)
        return;
    emit message(position, 3002);
    stopPlayback();
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Set before the new play starts: frames with an earlier minute than the target then no
        // longer move the reported position back.
        positionMinutes = minutes;
    }
    const int s = (forced || isCurrentCamera) ? 0 : seconds;
    changePlayInfo([&](VSDK_ArchivePlayInfo &record) {
        record.callback = &FFmpegCamera::frameCallback;
        record.userData = this;
        // For a camera that is not current, an unforced move to minute 600 with 20 seconds plays
        // 10:00:20 to 10:01:20. The current camera plays on from the chosen minute to 23:59:00.
        setTime(record.start, minutes, s);
        if (isCurrentCamera) {
            setTime(record.end, 23 * 60 + 59, 0);
        } else if (dayMinute(minutes) == 24 * 60 - 1) {
            // The day's last minute ends with the day, not at 24:00.
            setTime(record.end, 23 * 60 + 59, 59);
        } else {
            // A camera that is not current plays only the minute it was moved to.
            setTime(record.end, minutes + 1, s);
        }
    });
    qDebug() << "VSDK_archiveVideoPlay() before setPosition handle : " << archivePlayInfo.playHandle;
    VSDK_Result result;
    if (VSDK_archiveVideoPlay(loginId, &archivePlayInfo, &result)) {
        qDebug() << "VSDK_archiveVideoPlay() setPosition handle : " << archivePlayInfo.playHandle;
        emit message(position, checkPlayback() ? 1 : 3001);
        return;
    }
    qDebug() << "VSDK_archiveVideoPlay() error:" << result.code << result.subcode;
    emit message(position, 3001);
}

void FFmpegCamera::getPlaybackMap() {
    QVariantList list;
    std::vector<VSDK_ArchiveRecord> records;
    if (search(withTime(archivePlayInfo.start, 0, 0, 0), withTime(archivePlayInfo.start, 23, 59, 59),
               records)) {
        for (const VSDK_ArchiveRecord &r : records) {
            ArchiveItem item;
            item.beginMinute = r.beginMinute;
            item.endMinute = r.endMinute;
            item.recordType = r.recordType;
            list.append(QVariant::fromValue(item));
        }
    }
    // Emitted after a failed search too, with an empty list, so a receiver is not left showing
    // another day's map.
    emit playBackMapReady(list);
}

// Runs on a pool thread as well as beside the worker, so it builds its own times from the date and
// does not touch the play record's start. Both yes and no answers are cached by day.
bool FFmpegCamera::checkArchiveDate(QDate date) {
    const QByteArray key = date.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    {
        std::lock_guard<std::mutex> lock(archiveDateCacheMutex);
        const auto it = archiveDateCache.constFind(key);
        if (it != archiveDateCache.constEnd())
            return it.value();
    }
    std::vector<VSDK_ArchiveRecord> records;
    if (!search(dateTimeOf(date, 0, 0, 0), dateTimeOf(date, 23, 59, 59), records))
        return false; // not cached: the next check asks again
    const bool value = !records.empty();
    // The cache lock is not held during the search. Two threads may then ask for the same day at
    // once, and the later answer simply replaces the earlier one.
    std::lock_guard<std::mutex> lock(archiveDateCacheMutex);
    archiveDateCache.insert(key, value);
    return value;
}

void FFmpegCamera::pausePlayback() {
    if (archivePlayInfo.playHandle == 0 || paused)
        return;
    qDebug().noquote() << Q_FUNC_INFO;
    int command = 1;
    VSDK_Result result;
    if (VSDK_archiveVideoPlayControl(loginId, archivePlayInfo.playHandle, &command, &result))
        paused = true;
    else
        qDebug() << "VSDK_archiveVideoPlayControl() error:" << result.code << result.subcode;
}

void FFmpegCamera::fastUp() {
    if (archivePlayInfo.playHandle == 0)
        return;
    int command = 4;
    VSDK_Result result;
    if (!VSDK_archiveVideoPlayControl(loginId, archivePlayInfo.playHandle, &command, &result))
        qDebug() << "VSDK_archiveVideoPlayControl() error:" << result.code << result.subcode;
}

void FFmpegCamera::slowDown() {
    if (archivePlayInfo.playHandle == 0)
        return;
    int command = 3;
    VSDK_Result result;
    if (!VSDK_archiveVideoPlayControl(loginId, archivePlayInfo.playHandle, &command, &result))
        qDebug() << "VSDK_archiveVideoPlayControl() error:" << result.code << result.subcode;
}

void FFmpegCamera::continuePlayback() {
    // Resumes only what pausePlayback paused; stopPlayback clears the flag, so a new play starts
    // unpaused.
    if (archivePlayInfo.playHandle == 0 || !paused)
        return;
    qDebug().noquote() << Q_FUNC_INFO;
    int command = 2;
    VSDK_Result result;
    if (VSDK_archiveVideoPlayControl(loginId, archivePlayInfo.playHandle, &command, &result))
        paused = false;
    else
        qDebug() << "VSDK_archiveVideoPlayControl() error:" << result.code << result.subcode;
}

// Starts the play again from the last stored position up to 23:59:00. A position of -1, meaning
// none stored yet, is held to minute 0 by setTime. Only a failure is reported here.
void FFmpegCamera::restartPlayback() {
    stopPlayback();
    int minutes, seconds;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        minutes = positionMinutes;
        seconds = positionSeconds;
    }
    changePlayInfo([&](VSDK_ArchivePlayInfo &record) {
        setTime(record.start, minutes, seconds);
        setTime(record.end, 23 * 60 + 59, 0);
    });
    VSDK_Result result;
    if (!VSDK_archiveVideoPlay(loginId, &archivePlayInfo, &result)) {
        qDebug() << "VSDK_archiveVideoPlay() error:" << result.code << result.subcode;
        emit message(position, 3001);
    }
}

void FFmpegCamera::playbackTimeChanged(int hour, int minute, int second) {
    const int minutes = hour * 60 + minute;
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // After a seek to minute 600, a late time of 09:58 is minute 598 and is dropped. Cameras
        // that are not current stay silent, so one camera drives the shared position.
        report = current && minutes >= positionMinutes;
    }
    // Unlocked: the manager, on this thread, hands the minute back to every camera.
    if (report)
        emit minutesChanged(minutes, second);
}
