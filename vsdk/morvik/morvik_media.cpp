// MorvikInterface: live video, record search, archive play and export.
#include <cstring>
#include <mutex>
#include <set>

#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/morvik/MorvikInterface.h"
#include "vsdk/morvik/morvik_exports.h"
#include "vsdk/morvik/morvik_record_bytes.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::morvik::morvikExports;

using vsdk::morvik::lastMorvikError;
using vsdk::morvik::putI32;
using vsdk::morvik::readI32;

namespace {

// An archive play whose start call has not returned: the core files it only then,
// and the device may already be sending.
constexpr uint32_t kStarting = 1u << 0;

uint64_t addressOf(const void *p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

void putTime(uint8_t *at, const VSDK_DateTime &t) {
    putI32(at, t.year);
    putI32(at + 4, t.month);
    putI32(at + 8, t.day);
    putI32(at + 12, t.hour);
    putI32(at + 16, t.minute);
    putI32(at + 20, t.second);
}

void removeTempFolder() {
    try {
        vsdk::removeVsdkTempDirectory();
    } catch (...) {
        // What cannot be removed now goes with the next export or the clean-up.
    }
}

// Exports from their start call to their stop: the core files a record only after the
// start call has returned, and the library may already deliver frames and positions.
std::mutex startingLock;
std::set<const void *> &startingExports() {
    static std::set<const void *> set; // guarded by startingLock
    return set;
}

void setExportStarting(const void *record, bool starting) {
    std::lock_guard<std::mutex> lock(startingLock);
    if (starting)
        startingExports().insert(record);
    else
        startingExports().erase(record);
}

bool exportStarting(const void *record) {
    std::lock_guard<std::mutex> lock(startingLock);
    return startingExports().count(record) != 0;
}

// The export of a registry id when it is filed (or starting); the caller holds the
// export lock.
VSDK_ExportInfoInternal *liveExport(int64_t user) {
    auto *record = static_cast<VSDK_ExportInfoInternal *>(
        CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
    if (!record)
        return nullptr;
    if (BaseSdkInterface::findExportInfo(record->exportHandle) == record || exportStarting(record))
        return record;
    return nullptr;
}

} // namespace

// ------------------------------------------------------------------ frames

void MorvikInterface::fillFrameInfo(const MORVIK_PacketInfo &packet, VSDK_FrameInfo &frame, int32_t &lastRate,
                                    uint64_t &clockMs, int speedStep) {
    frame = VSDK_FrameInfo();
    frame.data = packet.pPacketBuffer;
    frame.size = packet.dwPacketSize;
    frame.isAudio = packet.nPacketType == 10;
    frame.frameNumber = packet.dwFrameNum;
    frame.dateTime.year = static_cast<uint16_t>(packet.nYear);
    frame.dateTime.month = static_cast<uint8_t>(packet.nMonth);
    frame.dateTime.day = static_cast<uint8_t>(packet.nDay);
    frame.dateTime.hour = static_cast<uint8_t>(packet.nHour);
    frame.dateTime.minute = static_cast<uint8_t>(packet.nMinute);
    frame.dateTime.second = static_cast<uint8_t>(packet.nSecond);
    if (frame.isAudio) {
        frame.timestampMs = clockMs;
        return;
    }
    switch (packet.nEncodeType) {
    case 2:
        frame.codecId = 27;
        break;
    case 3:
        frame.codecId = 7;
        break;
    case 5:
        frame.codecId = 173;
        break;
    default:
        frame.codecId = 0;
    }
    frame.frameType = packet.nPacketType;
    frame.frameRate = packet.dwFrameRate;
    frame.width = packet.uWidth;
    frame.height = packet.uHeight;
    int32_t rate = packet.dwFrameRate;
    if (rate <= 0)
        rate = lastRate;
    if (rate <= 0)
        rate = 25;
    clockMs += frameIntervalMs(scaleBySpeed(static_cast<uint32_t>(rate), speedStep));
    frame.timestampMs = clockMs;
    lastRate = rate;
}

int32_t MorvikInterface::fileTypeOf(int32_t recordType) {
    switch (recordType) {
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// ------------------------------------------------------------------ live

bool MorvikInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    uint8_t request[24] = {};
    putI32(request, info->channel);
    putI32(request + 4, info->stream == 0 ? 0 : 1);
    const int32_t play = morvikExports().realPlay(loginHandle, request);
    vsdkTrace(std::to_string(play) + "\n");
    if (play < 0) {
        setResult(result, VSDK_ERR_LIVE_OPEN, lastMorvikError());
        return false;
    }
    auto context = std::make_shared<LiveCallbackContext>();
    context->playHandle = info->playHandle;
    context->channel = info->channel;
    context->stream = info->stream;
    context->callback = info->callback;
    context->userData = info->userData;
    context->nativePlayHandle = play;
    context->backend = this;
    info->nativeHandle = static_cast<uint64_t>(play);
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    info->backendWord1 = static_cast<uint64_t>(static_cast<uint32_t>(id));
    if (!morvikExports().setRealDataCallback(play, &MorvikInterface::liveVideoCallback, id)) {
        const int32_t error = lastMorvikError();
        morvikExports().stopRealPlay(play, 0);
        CallbackContextRegistry::instance().remove(id);
        setResult(result, VSDK_ERR_LIVE_CALLBACK, error);
        return false;
    }
    return true;
}

bool MorvikInterface::liveVideoCallback(int32_t, const MORVIK_PacketInfo *packet, int64_t user) {
    if (!packet)
        return false;
    std::shared_ptr<LiveCallbackContext> context =
        CallbackContextRegistry::instance().findLive(static_cast<int32_t>(user));
    if (!context || !context->backend)
        return false;
    std::shared_lock<std::shared_mutex> lock(context->backend->livePlayLock());
    vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, context->backend);
    VSDK_FrameInfo frame;
    fillFrameInfo(*packet, frame, context->lastFrameRate, context->clockMs, 0);
    if (context->callback)
        context->callback(context->playHandle, &frame, context->userData);
    return true;
}

bool MorvikInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("MorvikInterface::doLiveVideoStop() playInfo: " + toHexString(addressOf(info)));
    const int32_t play = static_cast<int32_t>(info->nativeHandle);
    bool ok = true;
    // The library waits out a frame in delivery, so the context can go afterwards.
    const bool removed = morvikExports().delRealDataCallback(play, &MorvikInterface::liveVideoCallback, 0);
    if (!removed) {
        setResult(result, VSDK_ERR_LIVE_CALLBACK_REMOVE, lastMorvikError());
        ok = false;
    }
    const bool stopped = morvikExports().stopRealPlay(play, 0);
    if (!stopped) {
        setResult(result, VSDK_ERR_LIVE_CLOSE, lastMorvikError());
        ok = false;
    }
    vsdkTrace(std::to_string(removed) + " " + std::to_string(stopped) + "\n");
    CallbackContextRegistry::instance().remove(
        static_cast<int32_t>(static_cast<uint32_t>(info->backendWord1)));
    return ok;
}

// ------------------------------------------------------------------ search

bool MorvikInterface::getArchiveAvailable(bool *available, VSDK_Result *result) {
    if (!available) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::vector<uint8_t> record(kStorageSize, 0);
    int32_t returned = 0;
    if (morvikExports().getDevConfig(loginHandle, 34, 0, record.data(), static_cast<uint32_t>(record.size()),
                                     &returned, configWaitMs()) <= 0) {
        setResult(result, VSDK_ERR_ARCHIVE_AVAILABLE, lastMorvikError());
        return false;
    }
    *available = readI32(record.data()) > 0 && readI32(record.data() + 8) > 0;
    setResult(result, VSDK_SUCCESS);
    return true;
}

std::array<uint8_t, 152> MorvikInterface::searchRequest(const VSDK_ArchiveSearchInfo &search) {
    std::array<uint8_t, 152> r{};
    const uint32_t mask =
        search.channel >= 0 && search.channel < 32 ? (1u << static_cast<uint32_t>(search.channel)) : 0u;
    std::memcpy(r.data() + 4, &mask, 4);
    putI32(r.data() + 8, fileTypeOf(search.recordType));
    const VSDK_DateTime *times[2] = {&search.start, &search.end};
    for (int i = 0; i < 2; ++i) {
        uint8_t *at = r.data() + 12 + 32 * i;
        putI32(at, times[i]->year);
        putI32(at + 4, times[i]->month);
        putI32(at + 8, times[i]->day);
        putI32(at + 16, times[i]->hour);
        putI32(at + 20, times[i]->minute);
        putI32(at + 24, times[i]->second);
    }
    return r;
}

std::vector<VSDK_ArchiveRecord> MorvikInterface::minuteMapRecords(const uint8_t *result) {
    std::vector<VSDK_ArchiveRecord> out;
    for (int32_t minute = 0; minute < 1440; ++minute) {
        const uint8_t byte = result[8 + minute / 2];
        const int value = (minute % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
        if (value == 0)
            continue;
        const int32_t type = value == 2 ? 3 : (value == 3 ? 4 : 2);
        if (!out.empty() && out.back().recordType == type && out.back().endMinute == minute - 1)
            out.back().endMinute = minute;
        else
            out.push_back(VSDK_ArchiveRecord{minute, minute, type});
    }
    return out;
}

bool MorvikInterface::archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) {
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    search->records.clear();
    const std::array<uint8_t, 152> request = searchRequest(*search);
    std::vector<uint8_t> found(kSearchResultSize, 0);
    // The search's wait is the fixed answer wait, not the configured time-out.
    if (morvikExports().findFileByTime(loginHandle, request.data(), found.data(),
                                       vsdk::morvik::replyWaitMs()) == 0) {
        setResult(result, VSDK_ERR_ARCHIVE_SEARCH, lastMorvikError());
        return false;
    }
    const int32_t count = readI32(found.data());
    if (count == 1)
        search->records = minuteMapRecords(found.data());
    else if (count != 0) {
        vsdkLog("MorvikInterface::archiveSearch findResult.nInfoNum: " + std::to_string(count));
        setResult(result, VSDK_ERR_ARCHIVE_SEARCH_CHANNELS);
        return false;
    }
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ archive

bool MorvikInterface::doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    uint8_t request[100] = {};
    putI32(request, info->channel);
    putI32(request + 4, fileTypeOf(info->recordType));
    const VSDK_DateTime last = getFramePacer(info)->lastFrameTime();
    putTime(request + 8, vsdk::isEmptyDateTime(last) ? info->start : last);
    putTime(request + 32, info->end);
    putI32(request + 96, info->stream == 0 ? 0 : 1);
    const int32_t id = ids.add(info); // a restart files the play afresh
    {
        std::unique_lock<std::shared_mutex> registry(archivePlayLock());
        std::lock_guard<std::mutex> lock(info->lock);
        info->nativeHandle = 0; // taken by the first frame, or by the answer below
        info->backendState.fetch_or(kStarting);
    }
    const int32_t playback = morvikExports().playBackByTime(loginHandle, request,
                                                            &MorvikInterface::archiveVideoCallback, id, 0, 0);
    if (playback == 0) {
        const int32_t error = lastMorvikError();
        info->backendState.fetch_and(~kStarting);
        ids.forget(info);
        setResult(result, VSDK_ERR_ARCHIVE_PLAY, error);
        return false;
    }
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    std::lock_guard<std::mutex> lock(info->lock);
    info->nativeHandle = static_cast<uint64_t>(static_cast<int64_t>(playback));
    return true;
}

bool MorvikInterface::archiveVideoCallback(int32_t playback, const MORVIK_PacketInfo *packet, int64_t user) {
    if (!packet)
        return false;
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    auto *play = static_cast<VSDK_ArchivePlayInfoInternal *>(
        CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
    const bool filed = play && findArchivePlayInfo(play->playHandle) == play;
    if (!play || (!filed && !(play->backendState.load() & kStarting))) {
        vsdkLog("MorvikInterface::archiveVideoCallback() invalid internalPlayInfo: " +
                toHexString(addressOf(play)));
        return false;
    }
    if (filed)
        play->backendState.fetch_and(~kStarting);
    VSDK_FrameInfo frame;
    uint32_t rate = 0;
    {
        std::lock_guard<std::mutex> lock(play->lock);
        const uint64_t native = static_cast<uint64_t>(static_cast<int64_t>(playback));
        if (play->nativeHandle == 0)
            play->nativeHandle = native; // the start call has not returned yet
        if (play->nativeHandle != native) {
            vsdkLog("MorvikInterface::archiveVideoCallback() invalid lRealHandle: " +
                    std::to_string(playback));
            return false;
        }
        fillFrameInfo(*packet, frame, play->lastFrameRate, play->clockMs, play->speedStep);
        rate = applyArchiveScheduleLocked(*play, frame);
        // The schedule paces by the scaled rate; the frame tells the device's own.
        if (!frame.isAudio)
            frame.frameRate = packet->dwFrameRate;
    }
    getFramePacer(play)->pushFrame(frame, rate);
    return true;
}

bool MorvikInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("MorvikInterface::doArchiveVideoStop() playInfo: " + toHexString(addressOf(info)));
    info->backendState.fetch_and(~kStarting);
    int32_t playback;
    {
        std::lock_guard<std::mutex> lock(info->lock);
        playback = static_cast<int32_t>(info->nativeHandle);
    }
    // The library waits out a frame in delivery, so the registry entry can go after it.
    const bool ok = morvikExports().stopPlayBack(playback);
    if (ok)
        getFramePacer(info)->clear();
    else
        setResult(result, VSDK_ERR_ARCHIVE_STOP, lastMorvikError());
    ids.forget(info);
    return ok;
}

namespace {

bool playbackControl(VSDK_ArchivePlayInfoInternal *info, int32_t action, int32_t value, const char *name,
                     VSDK_Result *result) {
    if (!info) {
        BaseSdkInterface::setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    int32_t playback;
    {
        std::lock_guard<std::mutex> lock(info->lock);
        playback = static_cast<int32_t>(info->nativeHandle);
    }
    if (morvikExports().playBackControl(playback, action, value, 0))
        return true;
    const int32_t error = lastMorvikError();
    if (name)
        vsdkLog(std::string("MorvikInterface::") + name +
                "() MORVIK_PlayBackControl() error: " + std::to_string(error));
    BaseSdkInterface::setResult(result, VSDK_ERR_ARCHIVE_CONTROL, error);
    return false;
}

int32_t speedValue(VSDK_ArchivePlayInfoInternal *info) {
    const int32_t step = BaseSdkInterface::getSpeedStep(info);
    return step < 0 ? -step : step;
}

} // namespace

bool MorvikInterface::archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    return playbackControl(info, 0, 0, "archiveVideoPause", result);
}

bool MorvikInterface::archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    return playbackControl(info, 1, 0, "archiveVideoResume", result);
}

bool MorvikInterface::archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    return playbackControl(info, 4, info ? speedValue(info) : 0, "archiveVideoSlowDown", result);
}

bool MorvikInterface::archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    return playbackControl(info, 3, info ? speedValue(info) : 0, nullptr, result);
}

// ------------------------------------------------------------------ export

bool MorvikInterface::doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    uint8_t request[168] = {};
    putI32(request, info->channel);
    putI32(request + 4, fileTypeOf(info->recordType));
    putTime(request + 8, info->start);
    putTime(request + 32, info->end);
    const std::string path = claimExportFilePath(info, info->format);
    if (path.empty() || !openExportWriter(path, info->reencode, info)) {
        setResult(result, VSDK_ERR_EXPORT);
        return false;
    }
    const int32_t id = ids.add(info);
    {
        std::unique_lock<std::shared_mutex> lock(exportLock());
        info->nativeHandle = 0;
    }
    setExportStarting(info, true);
    const int32_t download =
        morvikExports().getFileByTime(loginHandle, request, nullptr, 1, &MorvikInterface::downLoadPosCallback,
                                      id, &MorvikInterface::downloadDataCallback);
    if (download == 0) {
        const int32_t error = lastMorvikError();
        {
            std::unique_lock<std::shared_mutex> lock(exportLock());
            setExportStarting(info, false);
            ids.forget(info);
        }
        forgetExportEnd(info);
        abandonExportWriter(); // nothing was downloaded: no file, no merge
        removeTempFolder();
        setResult(result, VSDK_ERR_EXPORT, error);
        return false;
    }
    {
        std::unique_lock<std::shared_mutex> lock(exportLock());
        info->nativeHandle = static_cast<uint64_t>(static_cast<int64_t>(download));
    }
    // Still "starting" until the stop: the core files the record only after this
    // returns, and a frame delivered in between would otherwise be dropped (the first
    // key frame, and with it every frame up to the next one).
    return true;
}

void MorvikInterface::downLoadPosCallback(int32_t download, int32_t, int32_t position, int64_t user) {
    VSDK_ExportInfoInternal *record = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(exportLock());
        record = liveExport(user);
        if (!record) {
            vsdkLog(
                "MorvikInterface::downLoadPosCallback() invalid internalPlayInfo: " +
                toHexString(addressOf(CallbackContextRegistry::instance().find(static_cast<int32_t>(user)))));
            return;
        }
        const uint64_t native = static_cast<uint64_t>(static_cast<int64_t>(download));
        if (record->nativeHandle != native) {
            const bool unset = record->nativeHandle == 0;
            record->nativeHandle = native;
            // Before the start call has returned the handle is only taken; a
            // position that came with it (the end of a short export) still counts.
            if (!unset)
                return;
        }
        if (position != -1) {
            if (exportEndClaimed(record))
                return;
            const int32_t percent = morvikExports().getDownloadPos(download);
            vsdkTrace("Download percent = " + std::to_string(percent) + "\n");
            callExportCallback(record, 0, static_cast<uint32_t>(percent < 0 ? 0 : percent), 1, 1);
            return;
        }
        if (!claimExportEnd(record))
            return; // a stop or a failed write ends it
    }
    // The merge runs outside the lock, so a stop can end it; the record stays until
    // the end is marked, which the stop waits for.
    BaseSdkInterface *backend = record->backend;
    const bool merged = backend->finishExportWriter();
    if (!merged && backend->exportWriterCancelled()) {
        markExportEnded(record); // the stop that ended the merge answers for it
        return;
    }
    if (merged)
        callExportCallback(record, 2, 100, 1, 1);
    else
        failExport(record);
    const uint64_t exportHandle = record->exportHandle;
    markExportEnded(record);
    // The record goes with this stop; a second end finds its id gone. The caller's
    // result record keeps what the last report said.
    VSDK_Result stopped{};
    BaseSdkInterface::archiveVideoStopExport(exportHandle, &stopped);
}

bool MorvikInterface::downloadDataCallback(int32_t, const MORVIK_PacketInfo *packet, int64_t user) {
    if (!packet)
        return false;
    VSDK_ExportInfoInternal *record = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(exportLock());
        record = liveExport(user);
        if (!record || !record->backend || exportEndClaimed(record))
            return false;
        VSDK_FrameInfo frame;
        int32_t rate = 0;
        uint64_t clock = 0;
        fillFrameInfo(*packet, frame, rate, clock, 0);
        frame.timestampMs = frame.isAudio ? 0 : clock; // a download carries the frame interval
        vsdkLog("saveVideo() dwFrameNum = " + std::to_string(packet->dwFrameNum) + " " +
                std::to_string(packet->dwFrameRate) + " " + std::to_string(packet->dwPacketSize) + " " +
                std::to_string(packet->dwTimeStamp) + " " + std::to_string(packet->dwTimeStampHigh) + " " +
                std::to_string(packet->uWidth) + " " + std::to_string(packet->uHeight) + " " +
                std::to_string(packet->nPacketType) + " " + std::to_string(!frame.isAudio) + " " +
                std::to_string(packet->nEncodeType) + " " + std::to_string(packet->nYear) + "-" +
                std::to_string(packet->nMonth) + "-" + std::to_string(packet->nDay) + " " +
                std::to_string(packet->nHour) + ":" + std::to_string(packet->nMinute) + ":" +
                std::to_string(packet->nSecond));
        if (record->backend->writeExportFrame(frame))
            return true;
        // A write failed (a full disk): the export ends now, not after the download.
        if (!claimExportEnd(record))
            return false;
    }
    vsdkLog("MorvikInterface::downloadDataCallback() export not written, ended: " +
            toHexString(addressOf(record)));
    record->backend->abandonExportWriter();
    failExport(record);
    const uint64_t exportHandle = record->exportHandle;
    markExportEnded(record);
    // From the library's own thread, as the download's own end does.
    VSDK_Result stopped{};
    BaseSdkInterface::archiveVideoStopExport(exportHandle, &stopped);
    return false;
}

bool MorvikInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("MorvikInterface::doArchiveVideoStopExport() exportInfo: " + toHexString(addressOf(info)));
    // Claimed here, the end is this stop's: nothing more is reported. Claimed by the
    // download's end, a merge under way is ended and its end awaited.
    const bool stoppedHere = claimExportEnd(info);
    if (!stoppedHere) {
        cancelExportWriter();
        waitForExportEnd(info);
    }
    int32_t download;
    {
        std::shared_lock<std::shared_mutex> lock(exportLock());
        download = static_cast<int32_t>(info->nativeHandle);
    }
    // The library waits out a callback in delivery (unless this is one).
    const bool ok = morvikExports().stopGetFile(download);
    if (ok)
        removeTempFolder();
    else
        setResult(result, VSDK_ERR_EXPORT, lastMorvikError());
    {
        // A data or position callback finds the record under this lock (shared):
        // once it is unfindable, and no callback holds it, it may go, whatever the
        // library does about callbacks in delivery.
        std::unique_lock<std::shared_mutex> lock(exportLock());
        setExportStarting(info, false);
        ids.forget(info);
    }
    // A stopped download is no export: what it wrote goes.
    if (stoppedHere)
        abandonExportWriter();
    forgetExportEnd(info);
    releaseExportInfo(info); // last: a record the core handed back goes here
    return ok;
}
