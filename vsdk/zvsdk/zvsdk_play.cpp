// Live and archive play of ZV devices over ZVNet's preview and record play, and the
// conversion of ZV frames into the layer's frames.
//
// Locks: the live callback holds the backend's live-map lock shared from the
// lookup to the end of the client's call. The archive callback holds the archive
// map's lock exclusively and, for the conversion and the schedule, the play's own
// lock; the play's native handle is written under both and read under the play's
// lock, so a pause or resume on the pacer's thread never meets a stopped play.
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "vsdk/backend/ArchiveFramePacer.h"
#include "vsdk/backend/callback_scope.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::zv::readU32;
using vsdk::zv::readU64;
using vsdk::zv::zvnetExports;

namespace {

// The frame head.
constexpr size_t kHeadLen = 40;
constexpr size_t kKindAt = 4;
constexpr size_t kCodecAt = 5;
constexpr size_t kNumberAt = 8;
constexpr size_t kLengthAt = 12;
constexpr size_t kTimeAt = 16;
constexpr size_t kWidthAt = 32; // audio: u32 sample rate
constexpr size_t kHeightAt = 34;
constexpr size_t kRateAt = 36; // audio: channel count
constexpr size_t kBitsAt = 37;
constexpr uint32_t kDefaultRate = 25;

constexpr int32_t kCodecH264 = 27;
constexpr int32_t kCodecMjpeg = 7;
constexpr int32_t kCodecH265 = 173;

// Bits of an archive play's backend state.
constexpr uint32_t kHoldDevice = 1; // the data callback answers 0 until the next resume
constexpr uint32_t kStopping = 2;   // the stop has taken the ZVNet play out

int32_t lastZvError() {
    return static_cast<int32_t>(zvnetExports().getLastError());
}

uint16_t readU16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t codecOf(uint8_t codec) {
    switch (codec) {
    case 1:
    case 2:
        return kCodecH264;
    case 4:
    case 5:
        return kCodecMjpeg;
    case 7:
    case 8:
        return kCodecH265;
    default:
        return 0;
    }
}

// The UTC calendar time of whole seconds since 1970; false past what the 16-bit
// year holds (the record then stays zero). Pure arithmetic: no lock, no zone.
bool utcDateTime(uint64_t seconds, VSDK_DateTime &out) {
    const uint64_t days = seconds / 86400;
    const uint64_t rest = seconds % 86400;
    // Days to a civil date, counting from 0000-03-01 in 400-year eras.
    const uint64_t z = days + 719468;
    const uint64_t era = z / 146097;
    const uint64_t doe = z - era * 146097;
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year > 0xFFFF)
        return false;
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint8_t>(month);
    out.day = static_cast<uint8_t>(day);
    out.hour = static_cast<uint8_t>(rest / 3600);
    out.minute = static_cast<uint8_t>(rest / 60 % 60);
    out.second = static_cast<uint8_t>(rest % 60);
    return true;
}

ZVNetDateTime zvDateTime(const VSDK_DateTime &t) {
    ZVNetDateTime out;
    std::memset(&out, 0, sizeof out);
    out.year = t.year;
    out.month = t.month;
    out.day = t.day;
    out.hour = t.hour;
    out.minute = t.minute;
    out.second = t.second;
    return out;
}

// The frame of a device that lies about its length is never read past its end.
void traceDroppedFrame(const char *where, const uint8_t *frame, int size) {
    std::string text =
        std::string("ZvsdkInterface::") + where + "() frame dropped, size: " + std::to_string(size);
    if (frame && size >= static_cast<int>(kHeadLen))
        text += " payload length: " + std::to_string(readU32(frame + kLengthAt));
    vsdkLog(text);
}

ZVNetRecordPlayTask *recordPlayOf(const VSDK_ArchivePlayInfoInternal *info) {
    return reinterpret_cast<ZVNetRecordPlayTask *>(static_cast<uintptr_t>(info->nativeHandle));
}

// Takes the ZVNet play out of the record (under the archive map's lock, as the
// data callback may be reading the record) and marks the record stopping.
ZVNetRecordPlayTask *takeRecordPlay(VSDK_ArchivePlayInfoInternal *info) {
    std::unique_lock<std::shared_mutex> registry(BaseSdkInterface::archivePlayLock());
    std::lock_guard<std::mutex> lock(info->lock);
    ZVNetRecordPlayTask *play = recordPlayOf(info);
    info->nativeHandle = 0;
    info->backendState.fetch_or(kStopping);
    return play;
}

} // namespace

// ------------------------------------------------------------------ frames

bool ZvsdkInterface::frameFits(const uint8_t *frame, int size) {
    if (!frame || size < static_cast<int>(kHeadLen))
        return false;
    return readU32(frame + kLengthAt) <= static_cast<uint32_t>(size) - kHeadLen;
}

void ZvsdkInterface::fillFrameInfo(const uint8_t *frame, VSDK_FrameInfo &info, uint32_t &lastFrameRate,
                                   uint64_t &clockMs, int speedStep) {
    const char kind = static_cast<char>(frame[kKindAt]);
    info.data = frame + kHeadLen;
    info.size = readU32(frame + kLengthAt);
    info.frameNumber = readU32(frame + kNumberAt);
    info.isAudio = kind == 'A';
    if (info.isAudio) {
        // Audio carries the clock of the last video frame and moves nothing.
        info.timestampMs = clockMs;
        info.sampleRate = static_cast<int32_t>(readU32(frame + kWidthAt));
        info.channels = frame[kRateAt];
        info.bitsPerSample = frame[kBitsAt];
    } else {
        uint32_t rate = frame[kRateAt];
        if (rate == 0)
            rate = lastFrameRate;
        if (rate == 0)
            rate = kDefaultRate;
        const uint32_t scaled = scaleBySpeed(rate, speedStep);
        info.frameRate = static_cast<int32_t>(scaled);
        // The clock counts frame intervals; the head's own time does not move it.
        info.timestampMs = clockMs + frameIntervalMs(scaled);
        info.width = readU16(frame + kWidthAt);
        info.height = readU16(frame + kHeightAt);
        info.codecId = codecOf(frame[kCodecAt]);
        info.frameType = kind == 'I' ? 1 : (kind == 'P' ? 3 : 0);
        lastFrameRate = rate;
        clockMs = info.timestampMs;
    }
    utcDateTime(readU64(frame + kTimeAt) / 1000000, info.dateTime);
}

int32_t ZvsdkInterface::archiveRecordType(int32_t vsdkType) {
    switch (vsdkType) {
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 4;
    default:
        return -1;
    }
}

// ------------------------------------------------------------------ live

bool ZvsdkInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdkLog("doLiveVideoPlay chanel = " + std::to_string(info->channel));
    vsdkTrace("ZvsdkInterface::doLiveVideoPlay start callback \n");
    ZVNetPreviewParam param;
    std::memset(&param, 0, sizeof param);
    param.channel = static_cast<uint16_t>(info->channel);
    // The main or the sub stream, never the mobile or zero-channel one.
    param.type = info->stream == 0 ? 0 : 1;
    param.autoreconnect = 1;
    param.frame_cb = &ZvsdkInterface::liveVideoCallback;
    param.user_data = info;
    ZVNetPreviewSubscriber *preview = zvnetExports().startPreview(connection(), &param);
    if (!preview) {
        setResult(result, VSDK_ERR_LIVE_OPEN, lastZvError());
        return false;
    }
    info->nativeHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(preview));
    vsdkTrace("ZvsdkInterface::doLiveVideoPlay sdkPlayHandle " + toHexString(info->nativeHandle) + "\n");
    vsdkTrace("ZvsdkInterface::doLiveVideoPlay end callback \n");
    return true;
}

bool ZvsdkInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *) {
    if (!info)
        return true;
    vsdkLog("ZvsdkInterface::doLiveVideoStop() playInfo: " +
            toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info))));
    // ZVNet clears the copy; the record keeps its value until the core frees it.
    auto *preview = reinterpret_cast<ZVNetPreviewSubscriber *>(static_cast<uintptr_t>(info->nativeHandle));
    if (preview)
        zvnetExports().stopPreview(connection(), &preview);
    return true;
}

int ZvsdkInterface::liveVideoCallback(const uint8_t *frame, int size, void *user) {
    auto *play = static_cast<VSDK_LivePlayInfoInternal *>(user);
    if (!frame || !play)
        return 1;
    if (!frameFits(frame, size)) {
        traceDroppedFrame("liveVideoCallback", frame, size);
        return 1;
    }
    // The record outlives every call of its preview: ZVNet's stop returns only
    // after the last one, and the core frees the record after that.
    BaseSdkInterface *backend = play->backend;
    std::shared_lock<std::shared_mutex> lock(backend->livePlayLock());
    vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, backend);
    if (backend->findLivePlayInfo(play->playHandle) != play) {
        vsdkLog("ZvsdkInterface::liveVideoCallback() invalid internalPlayInfo: " +
                toHexString(play->playHandle));
        return 1;
    }
    VSDK_FrameInfo info;
    fillFrameInfo(frame, info, play->lastFrameRate, play->clockMs, 0);
    if (play->callback)
        play->callback(play->playHandle, &info, play->userData);
    return 1;
}

// ------------------------------------------------------------------ archive

bool ZvsdkInterface::doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdkLog("doArchiveVideoPlay chanel = " + std::to_string(info->channel));
    VSDK_DateTime begin = info->start;
    // Called again on a running play, the core restarts it after a refused resume:
    // the earlier ZVNet play ends first, and the new one goes on where the client is.
    if (ZVNetRecordPlayTask *earlier = takeRecordPlay(info)) {
        zvnetExports().stopRecordPlay(&earlier);
        begin = currentArchivePosition(info);
        if (ArchiveFramePacer::recordInCallback() != info)
            getFramePacer(info)->clear();
    }
    info->backendState.store(0);

    ZVNetRecordPlayParamEx param;
    std::memset(&param, 0, sizeof param);
    param.base.channel = static_cast<uint16_t>(info->channel);
    param.base.record_type = archiveRecordType(info->recordType);
    param.base.begin = zvDateTime(begin);
    param.base.end = zvDateTime(info->end);
    param.base.frame_cb = &ZvsdkInterface::archiveVideoCallback;
    param.base.user_data = info;
    param.base.options[0] = info->stream == 0 ? 0 : 1; // stream type; play mode, markers and open option 0
    ZVNetRecordPlayTask *play = zvnetExports().startRecordPlayEx(connection(), &param);
    if (!play) {
        setResult(result, VSDK_ERR_ARCHIVE_PLAY, lastZvError());
        return false;
    }
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    std::lock_guard<std::mutex> lock(info->lock);
    info->nativeHandle = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(play));
    return true;
}

bool ZvsdkInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *) {
    if (!info)
        return true;
    vsdkLog("ZvsdkInterface::doArchiveVideoStop() playInfo: " +
            toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info))));
    ZVNetRecordPlayTask *play = takeRecordPlay(info);
    if (play) {
        // Without the lock: the playback worker may be waiting for it in the callback.
        zvnetExports().stopRecordPlay(&play);
        getFramePacer(info)->clear();
    }
    return true;
}

int ZvsdkInterface::archiveVideoCallback(const uint8_t *frame, int size, void *user) {
    auto *play = static_cast<VSDK_ArchivePlayInfoInternal *>(user);
    if (!frame || !play)
        return 0; // the no-data and end-of-range notices
    if (!frameFits(frame, size)) {
        traceDroppedFrame("archiveVideoCallback", frame, size);
        return 1;
    }
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    // A play whose start the core has not registered yet takes its first frames
    // too: answering 0 there would hold the device with nothing to resume it.
    if (findArchivePlayInfo(play->playHandle) != play && (play->backendState.load() & kStopping)) {
        vsdkLog("ZvsdkInterface::archiveVideoCallback() invalid internalPlayInfo: " +
                toHexString(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(play))));
        return 0;
    }
    VSDK_FrameInfo info;
    uint32_t paceRate = 0;
    {
        std::lock_guard<std::mutex> lock(play->lock);
        uint32_t rate = static_cast<uint32_t>(play->lastFrameRate);
        fillFrameInfo(frame, info, rate, play->clockMs, play->speedStep);
        // The schedule scales the rate by the step itself; scaled twice, step 1 at
        // 25 fps would reach the client as 100.
        if (!info.isAudio)
            info.frameRate = static_cast<int32_t>(rate);
        paceRate = applyArchiveScheduleLocked(*play, info);
    }
    getFramePacer(play)->pushFrame(info, paceRate);
    // A paused play (or a pacer over its limit) keeps the frame and holds the device.
    return (play->backendState.load() & kHoldDevice) ? 0 : 1;
}

bool ZvsdkInterface::archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::lock_guard<std::mutex> lock(info->lock);
    if (zvnetExports().pauseRecordPlay(recordPlayOf(info)) == 0) {
        const int32_t error = lastZvError();
        setResult(result, VSDK_ERR_ARCHIVE_CONTROL, error);
        vsdkLog("ZvsdkInterface::archiveVideoPause() ZVNetPauseRecordPlay() error: " + std::to_string(error));
        return false;
    }
    info->backendState.fetch_or(kHoldDevice);
    return true;
}

bool ZvsdkInterface::archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    std::lock_guard<std::mutex> lock(info->lock);
    ZVNetRecordPlayTask *play = recordPlayOf(info);
    if (zvnetExports().resumeRecordPlay(play) == 0) {
        const int32_t error = lastZvError();
        setResult(result, VSDK_ERR_ARCHIVE_CONTROL, error);
        vsdkLog("ZvsdkInterface::archiveVideoResume() ZVNetResumeRecordPlay() error: " +
                std::to_string(error));
        return false;
    }
    // The held device sends again once it is asked for data (the pacer calls this
    // on every tick while it is empty: only a held play asks).
    if ((info->backendState.fetch_and(~kHoldDevice) & kHoldDevice) && play)
        zvnetExports().reqRecordData(play);
    return true;
}
