// ZlvuzeviInterface: live video, record search, archive play and export.
#include <cstdio>
#include <cstring>
#include <shared_mutex>

#include <sys/stat.h>

#include "vsdk/backend/callback_scope.h"
#include "vsdk/media/FFmpegFileConverter.h"

#include "vsdk/backend/ArchiveFramePacer.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/util/vsdk_log.h"
#include "vsdk/util/vsdk_utils.h"
#include "vsdk/zlvuzevi/ZlvuzeviInterface.h"
#include "vsdk/zlvuzevi/zlvuzevi_exports.h"

using vsdk::toHexString;
using vsdk::vsdkLog;
using vsdk::vsdkTrace;
using vsdk::zlvuzevi::zlvuzeviExports;

namespace {

// Copied bytewise because the offsets lie in plain byte buffers; the value is stored in the host's
// byte order.
void putI32(uint8_t *at, int32_t v) {
    std::memcpy(at, &v, sizeof v);
}

// Six int32 fields year, month, day, hour, minute, second at at.
void putDateTime(uint8_t *at, const VSDK_DateTime &t) {
    // The array widens the narrower date members to int32, so one date takes 24 bytes: a start
    // written at offset 12 ends where an end at offset 36 begins.
    const int32_t fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    std::memcpy(at, fields, sizeof fields);
}

int32_t lastError() {
    return zlvuzeviExports().getLastError();
}

int32_t readI32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t addressOf(const void *p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// Six int32 fields year, month, day, hour, minute, second from at.
void readDateTime(const uint8_t *at, VSDK_DateTime &t) {
    // The casts keep the low bits, 16 for the year and 8 for the others, so a field outside its
    // type's range wraps: 256 as a month is read as 0.
    t.year = static_cast<uint16_t>(readI32(at));
    t.month = static_cast<uint8_t>(readI32(at + 4));
    t.day = static_cast<uint8_t>(readI32(at + 8));
    t.hour = static_cast<uint8_t>(readI32(at + 12));
    t.minute = static_cast<uint8_t>(readI32(at + 16));
    t.second = static_cast<uint8_t>(readI32(at + 20));
}

// The results are FFmpeg's codec ids, which is what codecId carries; 0 stands for an encoding this
// table does not know.
int32_t codecOf(uint8_t encodeType) {
    switch (encodeType) {
    case 5:
        return 7; // MJPEG
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
        return 27; // H.264
    case 11:
        return 173; // H.265
    default:
        return 0;
    }
}

// The two numberings are not in the same order: 1 becomes 3 while 2 stays 2. No known type maps to
// 0, so 0 in a frame marks an unknown type.
int32_t frameTypeOf(uint8_t deviceType) {
    switch (deviceType) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 6;
    default:
        return 0;
    }
}

// The byte is a position in the table, not a rate: 2 gives 16000. From 7 on it gives 0 instead of
// reading past the end.
int32_t sampleRateOf(uint8_t index) {
    static constexpr int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    return index < sizeof rates / sizeof rates[0] ? rates[index] : 0;
}

} // namespace

// Fills a video frame from the parameter block by fixed byte offsets, for live and archive alike.
// lastRate and clockMs belong to the play and are both read and updated, so the caller has to pass
// the same pair for each frame of one play.
void ZlvuzeviInterface::convertVideo(const uint8_t *param, VSDK_FrameInfo &frame, uint32_t &lastRate,
                                     uint64_t &clockMs, int speedStep) {
    frame.isAudio = false;
    frame.frameNumber = static_cast<uint32_t>(readI32(param + 40));
    // A block may carry no rate. After a frame with 15, a 0 counts as 15; with no rate seen yet it
    // counts as 25.
    uint32_t rate = param[2];
    if (rate == 0)
        rate = lastRate != 0 ? lastRate : 25;
    frame.frameRate = static_cast<int32_t>(scaleBySpeed(rate, speedStep));
    // The clock moves before the frame is stamped, so the first frame lies one interval after the
    // starting value. The interval follows the speed-scaled rate, so a faster play gets closer
    // timestamps.
    clockMs += frameIntervalMs(static_cast<uint32_t>(frame.frameRate));
    frame.timestampMs = clockMs;
    frame.width = readI32(param + 4);
    frame.height = readI32(param + 8);
    readDateTime(param + 12, frame.dateTime);
    frame.codecId = codecOf(param[0]);
    frame.frameType = frameTypeOf(param[1]);
    // The unscaled rate is kept. Storing the scaled one would apply the speed a second time when
    // the next frame has to fall back on it.
    lastRate = rate;
}

// Audio does not advance the clock: it takes the stamp of the video frame before it. The audio
// block has its own layout, with the date at 8 and the frame number at 36, against 12 and 40 for
// video.
void ZlvuzeviInterface::convertAudio(const uint8_t *param, VSDK_FrameInfo &frame, uint64_t clockMs) {
    frame.isAudio = true;
    frame.frameNumber = static_cast<uint32_t>(readI32(param + 36));
    frame.sampleRate = sampleRateOf(param[2]);
    frame.timestampMs = clockMs;
    frame.bitsPerSample = param[3];
    frame.channels = param[1];
    readDateTime(param + 8, frame.dateTime);
}

bool ZlvuzeviInterface::doLiveVideoPlay(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    vsdkLog("ZlvuzeviInterface::doLiveVideoPlay ");
    // Stream 0 asks for type 2, and any other stream for type 3.
    const int32_t playType = info->stream != 0 ? 3 : 2;
    vsdkTrace("playType " + std::to_string(playType) + "\n");
    const int32_t real = zlvuzeviExports().realPlay(loginHandle, info->channel, 0, playType);
    vsdkTrace("sdkPlayHandle " + std::to_string(real) + "\n");
    if (real == 0) {
        setResult(result, VSDK_ERR_LIVE_OPEN, zlvuzeviExports().getLastError());
        return false;
    }
    // The callback works from this copy of the play's data and does not touch info, whose lifetime
    // the library knows nothing about.
    auto context = std::make_shared<LiveCallbackContext>();
    context->playHandle = info->playHandle;
    context->channel = info->channel;
    context->stream = info->stream;
    context->callback = info->callback;
    context->userData = info->userData;
    context->nativePlayHandle = real;
    context->backend = this;
    // The library gets a registry id instead of a pointer, so a frame arriving after the context
    // is removed looks up an id that is gone. The context is filed before the callback is set,
    // because frames may come as soon as it is.
    const int32_t id = CallbackContextRegistry::instance().addLive(context);
    const int32_t rc =
        zlvuzeviExports().setRealDataCallback(real, &ZlvuzeviInterface::liveVideoCallback, id, 18);
    if (rc == 0) {
        // The error is saved first, because stopRealPlay is itself a library call and could
        // replace it. Then the steps are undone: the play is closed and the context removed.
        const int32_t error = zlvuzeviExports().getLastError();
        zlvuzeviExports().stopRealPlay(real);
        CallbackContextRegistry::instance().remove(id);
        setResult(result, VSDK_ERR_LIVE_CALLBACK, error);
        return false;
    }
    vsdkTrace("ZLNET_SetRealDataCallBackEx " + std::to_string(rc) + "\n");
    info->nativeHandle = static_cast<uint64_t>(real);
    // The id passes through uint32_t so that it is not sign-extended; doLiveVideoStop reverses the
    // same casts to remove the context.
    info->backendWord1 = static_cast<uint64_t>(static_cast<uint32_t>(id));
    return true;
}

// The hot path: no log line, copy or allocation per frame; the library's buffer is
// handed on as it is.
void ZlvuzeviInterface::liveVideoCallback(int32_t realHandle, uint32_t dataKind, const uint8_t *data,
                                          uint32_t size, const uint8_t *param, int64_t user) {
    // The shared pointer keeps the context alive to the end of this call, even if a stop removes
    // its id from the registry meanwhile.
    std::shared_ptr<LiveCallbackContext> context =
        CallbackContextRegistry::instance().findLive(static_cast<int32_t>(user));
    if (!context || !context->backend) {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid internalPlayInfo: " +
                toHexString(static_cast<uint64_t>(user)));
        return;
    }
    // The id alone is not enough: the frame must also come from the native play this context was
    // made for.
    if (context->nativePlayHandle != realHandle) {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid lRealHandle: " + std::to_string(realHandle));
        return;
    }
    // Without the parameter block there is no rate, size or date to fill the frame with, so it is
    // dropped.
    if (!param)
        return;
    // Held shared, so deliveries of several plays can run side by side, while a holder of the
    // exclusive lock keeps them out.
    std::shared_lock<std::shared_mutex> lock(context->backend->livePlayLock());
    vsdk::CallbackScope scope(vsdk::CallbackKind::liveFrame, context->backend);
    VSDK_FrameInfo frame;
    frame.data = data;
    frame.size = size;
    if (dataKind == ZLNET_DATA_VIDEO) {
        // The context keeps the rate signed and convertVideo updates an unsigned one, hence the
        // round trip through a local. Live video has no speed control, so the step is 0.
        uint32_t lastRate = static_cast<uint32_t>(context->lastFrameRate);
        convertVideo(param, frame, lastRate, context->clockMs, 0);
        context->lastFrameRate = static_cast<int32_t>(lastRate);
    } else if (dataKind == ZLNET_DATA_AUDIO) {
        convertAudio(param, frame, context->clockMs);
    } else {
        vsdkLog("ZlvuzeviInterface::liveVideoCallback() invalid dwDataType: " + std::to_string(dataKind));
        return;
    }
    // The frame is a local and its data points into the library's buffer, so a receiver has to
    // copy whatever it wants to keep after it returns.
    if (context->callback)
        context->callback(context->playHandle, &frame, context->userData);
}

// Runs all its steps even when one fails, so a refused callback removal still closes the play and
// drops the context. If both library calls fail, the close error is the one reported last. A null
// info counts as already stopped.
bool ZlvuzeviInterface::doLiveVideoStop(VSDK_LivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("ZlvuzeviInterface::doLiveVideoStop() playInfo: " + toHexString(addressOf(info)));
    const int32_t real = static_cast<int32_t>(info->nativeHandle);
    bool ok = true;
    // The library waits out a frame in delivery, so the context can go afterwards.
    if (zlvuzeviExports().setRealDataCallback(real, nullptr, 0, 0) == 0) {
        setResult(result, VSDK_ERR_LIVE_CALLBACK_REMOVE, zlvuzeviExports().getLastError());
        ok = false;
    }
    if (zlvuzeviExports().stopRealPlay(real) == 0) {
        setResult(result, VSDK_ERR_LIVE_CLOSE, zlvuzeviExports().getLastError());
        ok = false;
    }
    // Done whatever the library answered: from here on a late frame finds no context under this id
    // and is dropped.
    CallbackContextRegistry::instance().remove(
        static_cast<int32_t>(static_cast<uint32_t>(info->backendWord1)));
    return ok;
}

// ------------------------------------------------------------------ search

bool ZlvuzeviInterface::getArchiveAvailable(bool *available, VSDK_Result *result) {
    if (!available) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    *available = false;
    // The output is already false at this point, so each failure path leaves it false. The first
    // int32 of the answer decides: non-zero means an archive is available.
    std::vector<uint8_t> state(kDeviceStateSize, 0);
    int32_t returned = 0;
    if (zlvuzeviExports().queryDevState(loginHandle, 4, state.data(), static_cast<int32_t>(state.size()),
                                        &returned, configWaitMs()) == 0) {
        const int32_t error = lastError();
        // No disk is an answer and not a failure: the call succeeds and available stays false.
        if (error == 21) { // the device has no disk
            setResult(result, VSDK_SUCCESS);
            return true;
        }
        setResult(result, VSDK_ERR_ARCHIVE_AVAILABLE, error);
        return false;
    }
    *available = readI32(state.data()) != 0;
    setResult(result, VSDK_SUCCESS);
    return true;
}

// Lays out the search record: channel at 0, record type at 8, start at 12 to 35 and end at 36 to
// 59. All other bytes stay zero.
std::vector<uint8_t> ZlvuzeviInterface::recordQuery(const VSDK_ArchiveSearchInfo &search) {
    std::vector<uint8_t> q(ZLNET_RECORD_QUERY_SIZE, 0);
    putI32(q.data(), search.channel);
    // Type 3 is sent as 1 and type 4 as 2, and anything else as 0. recordsOf maps the entries
    // back, with 2 as the type for the rest.
    putI32(q.data() + 8, search.recordType == 3 ? 1 : search.recordType == 4 ? 2 : 0);
    putDateTime(q.data() + 12, search.start);
    putDateTime(q.data() + 36, search.end);
    return q;
}

// Turns the device's entries into minute ranges, hour times 60 plus minute, so 8 and 30 become
// 510. The date in an entry is not read, so the ranges are relative to their day.
std::vector<VSDK_ArchiveRecord> ZlvuzeviInterface::recordsOf(const uint8_t *entries, int32_t count) {
    std::vector<VSDK_ArchiveRecord> out;
    // The count comes from the device, so it is held between 0 and the number of entries
    // archiveSearch allocates room for; a larger one would read past the buffer.
    const int32_t n = count < 0 ? 0 : (count > kMaxRecordEntries ? kMaxRecordEntries : count);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *e = entries + static_cast<size_t>(i) * ZLNET_RECORD_ENTRY_SIZE;
        // Wide arithmetic: the device's fields may be anything, and must not overflow.
        const int32_t begin = static_cast<int32_t>(int64_t(readI32(e + 148)) * 60 + readI32(e + 152));
        const int32_t end = static_cast<int32_t>(int64_t(readI32(e + 168)) * 60 + readI32(e + 172));
        const int32_t type = e[192] == 1 ? 3 : e[192] == 2 ? 4 : 2;
        // An entry that starts in the minute where the previous one of the same type ended extends
        // it: 60 to 90 and 90 to 120 become 60 to 120. The comparison is with the last range
        // alone, so entries that touch but do not follow each other stay separate.
        if (!out.empty() && out.back().recordType == type && out.back().endMinute == begin)
            out.back().endMinute = end;
        else
            out.push_back(VSDK_ArchiveRecord{begin, end, type});
    }
    return out;
}

bool ZlvuzeviInterface::archiveSearch(VSDK_ArchiveSearchInfo *search, VSDK_Result *result) {
    if (!search) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Cleared before the query, so a failed search leaves an empty list and not the results of an
    // earlier one.
    search->records.clear();
    const std::vector<uint8_t> query = recordQuery(*search);
    // 1440 entries of 196 bytes: on the heap.
    std::vector<uint8_t> entries(static_cast<size_t>(kMaxRecordEntries) * ZLNET_RECORD_ENTRY_SIZE, 0);
    int32_t count = 0;
    if (zlvuzeviExports().queryRecordFile(loginHandle, query.data(), entries.data(),
                                          static_cast<int32_t>(entries.size()), &count,
                                          configWaitMs()) == 0) {
        setResult(result, VSDK_ERR_ARCHIVE_SEARCH, lastError());
        return false;
    }
    search->records = recordsOf(entries.data(), count);
    setResult(result, VSDK_SUCCESS);
    return true;
}

// ------------------------------------------------------------------ archive

bool ZlvuzeviInterface::doArchiveVideoPlay(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // Playback layout: channel at 0, stream flag at 4, start at 8 and end at 32. The start is the
    // play's current position and not info->start, so a restarted play goes on from where it was.
    ZLNET_TimeRecord time = {};
    uint8_t *record = time.bytes;
    putI32(record, info->channel);
    putI32(record + 4, info->stream != 0 ? 1 : 0);
    putDateTime(record + 8, currentArchivePosition(info));
    putDateTime(record + 32, info->end);
    putI32(record + 64, 18);
    const int32_t id = ids.add(info); // a restart files the play afresh
    {
        std::unique_lock<std::shared_mutex> registry(archivePlayLock());
        std::lock_guard<std::mutex> lock(info->lock);
        // The old handle must not match while the new playback opens. Frames that arrive before
        // the new handle is stored below fail the callback's handle check and are dropped.
        info->nativeHandle = 0;
    }
    // No lock is held across this call: the callback takes archivePlayLock exclusively, so a frame
    // delivered while the library is still opening would otherwise block against this thread.
    const int32_t playback = zlvuzeviExports().playBackByTime(loginHandle, time, 0, 0,
                                                              &ZlvuzeviInterface::archiveVideoCallback, id);
    if (playback == 0) {
        setResult(result, VSDK_ERR_ARCHIVE_PLAY, lastError());
        ids.forget(info);
        return false;
    }
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    std::lock_guard<std::mutex> lock(info->lock);
    // Widened through int64_t exactly as the callback does before it compares, so a negative
    // handle matches as well. The two locks are taken in the callback's order, registry first and
    // then the play.
    info->nativeHandle = static_cast<uint64_t>(static_cast<int64_t>(playback));
    return true;
}

void ZlvuzeviInterface::archiveVideoCallback(int32_t playback, uint32_t dataKind, const uint8_t *record,
                                             int64_t, int64_t user) {
    // Exclusive, so a stop (which takes the play out under this lock) waits for it.
    std::unique_lock<std::shared_mutex> registry(archivePlayLock());
    // The registry returns an untyped pointer. It is accepted once the play list, asked by the
    // play's own handle, returns the same record.
    auto *play = static_cast<VSDK_ArchivePlayInfoInternal *>(
        CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
    if (!play || findArchivePlayInfo(play->playHandle) != play) {
        vsdkLog("ZlvuzeviInterface::archiveVideoCallback() invalid internalPlayInfo: " +
                toHexString(addressOf(play)));
        return;
    }
    if (!record)
        return;
    VSDK_FrameInfo frame;
    uint32_t rate = 0;
    {
        // Guards the handle, rate, clock and speed step of the play, which the conversion below
        // reads and updates together.
        std::lock_guard<std::mutex> lock(play->lock);
        if (play->nativeHandle != static_cast<uint64_t>(static_cast<int64_t>(playback))) {
            vsdkLog("ZlvuzeviInterface::archiveVideoCallback() invalid lRealHandle: " +
                    std::to_string(playback));
            return;
        }
        const uint8_t *data;
        uint32_t size;
        // The record begins with the parameter block; the data pointer fills bytes 72 to 79 and
        // the size follows at 80, so the layout assumes 8-byte pointers.
        std::memcpy(&data, record + 72, sizeof data);
        std::memcpy(&size, record + 80, sizeof size);
        frame.data = data;
        frame.size = size;
        if (dataKind == ZLNET_DATA_VIDEO) {
            uint32_t lastRate = static_cast<uint32_t>(play->lastFrameRate);
            convertVideo(record, frame, lastRate, play->clockMs, play->speedStep);
            play->lastFrameRate = static_cast<int32_t>(lastRate);
        } else if (dataKind == ZLNET_DATA_AUDIO) {
            convertAudio(record, frame, play->clockMs);
        } else {
            vsdkLog("ZlvuzeviInterface::archiveVideoCallback() invalid dwDataType: " +
                    std::to_string(dataKind));
            return;
        }
        rate = applyArchiveScheduleLocked(*play, frame);
    }
    // Pushed after the play's own lock is released, but still under the registry lock, so the play
    // cannot be taken out before its pacer has the frame.
    getFramePacer(play)->pushFrame(frame, rate);
}

bool ZlvuzeviInterface::doArchiveVideoStop(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    vsdkLog("ZlvuzeviInterface::doArchiveVideoStop() playInfo: " + toHexString(addressOf(info)));
    int32_t playback;
    {
        // The handle is copied and the lock released before stopPlayBack. That call waits for a
        // frame in delivery, and the callback needs this same lock to finish, so holding it would
        // deadlock.
        std::lock_guard<std::mutex> lock(info->lock);
        playback = static_cast<int32_t>(info->nativeHandle);
    }
    // The library waits out a frame in delivery, so the id can go after it.
    const bool ok = zlvuzeviExports().stopPlayBack(playback) != 0;
    // Frames still queued are dropped once the library has stopped. If it refuses, the queue is
    // left alone and the error reported, but the id is forgotten in both cases, so later frames
    // find no play.
    if (ok)
        getFramePacer(info)->clear();
    else
        setResult(result, VSDK_ERR_ARCHIVE_STOP, lastError());
    ids.forget(info);
    return ok;
}

namespace {

// Copies the handle under the play's lock and lets go of it before the caller enters the library.
// The cast undoes the widening done when the handle was stored.
int32_t playbackOf(VSDK_ArchivePlayInfoInternal *info) {
    std::lock_guard<std::mutex> lock(info->lock);
    return static_cast<int32_t>(info->nativeHandle);
}

} // namespace

// The result argument is not filled: a failure shows in the return value and the log. A null info
// takes the failure path without a pause call.
bool ZlvuzeviInterface::archiveVideoPause(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *) {
    if (info && zlvuzeviExports().pausePlayBack(playbackOf(info), 1) != 0)
        return true;
    vsdkLog("ZlvuzeviInterface::archiveVideoSuspend() ZLNET_PausePlayBack() error: " +
            std::to_string(lastError()));
    return false;
}

bool ZlvuzeviInterface::archiveVideoResume(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *) {
    if (info && zlvuzeviExports().pausePlayBack(playbackOf(info), 0) != 0)
        return true;
    vsdkLog("ZlvuzeviInterface::archiveVideoResume() ZLNET_PausePlayBack() error: " +
            std::to_string(lastError()));
    return false;
}

namespace {

// Shared body of slowing down and speeding up: call is the table entry to run on the playback. The
// name serves the log, and any name other than archiveVideoSlowDown is logged as FastPlayBack. A
// null info fails without calling the entry.
bool speedControl(VSDK_ArchivePlayInfoInternal *info, int32_t (*call)(int32_t), const std::string &name) {
    const std::string head = "ZlvuzeviInterface::" + name + "() ZLNET_" +
                             (name == "archiveVideoSlowDown" ? "SlowPlayBack" : "FastPlayBack") + "() ";
    if (info && call(playbackOf(info)) != 0) {
        vsdkLog(head + "bool true");
        return true;
    }
    vsdkLog(head + "bool false");
    vsdkLog(head + "error: " + std::to_string(lastError()));
    return false;
}

} // namespace

bool ZlvuzeviInterface::archiveVideoSlowDown(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *) {
    return speedControl(info, zlvuzeviExports().slowPlayBack, "archiveVideoSlowDown");
}

bool ZlvuzeviInterface::archiveVideoSpeedUp(VSDK_ArchivePlayInfoInternal *info, VSDK_Result *) {
    return speedControl(info, zlvuzeviExports().fastPlayBack, "archiveVideoSpeedUp");
}

// ------------------------------------------------------------------ export

bool ZlvuzeviInterface::doArchiveVideoStartExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    if (!info) {
        setResult(result, VSDK_ERR_BAD_ARGUMENT);
        return false;
    }
    // The download goes to a work file, and downLoadPosCallback converts that into the target
    // format once it is complete. Both names are settled before the library is asked for anything,
    // so a failure here has nothing to undo.
    const std::string work = makeExportFileName(info, 3);
    if (claimExportFilePath(info, info->format).empty()) {
        vsdkLog("ZlvuzeviInterface::doArchiveVideoStartExport() no free export file name");
        setResult(result, VSDK_ERR_EXPORT);
        return false;
    }
    // The record holds 259 characters and the zero: a longer path would be cut and
    // the download would go to another file.
    if (work.empty() || work.size() >= ZLNET_DOWNLOAD_PATH_SIZE) {
        vsdkLog("ZlvuzeviInterface::doArchiveVideoStartExport() work path too long: " +
                std::to_string(work.size()));
        setResult(result, VSDK_ERR_EXPORT);
        return false;
    }
    // Export layout: channel at 0, start at 12 and end at 36, each date 4 bytes further on than in
    // the playback record, then the work path with its terminating zero.
    ZLNET_TimeRecord time = {};
    uint8_t *record = time.bytes;
    putI32(record, info->channel);
    putDateTime(record + 12, info->start);
    putDateTime(record + 36, info->end);
    std::memcpy(record + ZLNET_DOWNLOAD_PATH_AT, work.c_str(), work.size() + 1);
    // A refused mode change is logged, and the download is tried all the same.
    if (zlvuzeviExports().setDownloadMode(loginHandle, 2) == 0)
        vsdkLog("Error downloading.FileMode Changing.");
    const int32_t id = ids.add(info);
    {
        std::unique_lock<std::shared_mutex> lock(exportLock());
        // As with playback, the handle is 0 until the library returns the new one, so a position
        // report that comes earlier fails the handle check. exportLock is released before the
        // download starts because the callback takes it too.
        info->nativeHandle = 0;
    }
    const int32_t download =
        zlvuzeviExports().downloadByTime(loginHandle, time, &ZlvuzeviInterface::downLoadPosCallback, id);
    if (download == 0) {
        setResult(result, VSDK_ERR_EXPORT, lastError());
        ids.forget(info);
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(exportLock());
    info->nativeHandle = static_cast<uint64_t>(static_cast<int64_t>(download));
    return true;
}

void ZlvuzeviInterface::cancelConversion(const VSDK_ExportInfoInternal *info) {
    // This lock guards converting, convertingFor and stopBeforeConversion as one state. The
    // converter is a local of the position callback, and endConversion clears the pointer under
    // the same lock when the run is over, so a cancel from here meets either a filed converter or
    // none.
    std::lock_guard<std::mutex> lock(convertingLock);
    if (converting && convertingFor == info)
        converting->cancel();
    else
        stopBeforeConversion = info; // its end is claimed: the conversion is yet to come
}

// Files the running conversion so that a stop can reach it, or finds that the stop came first. In
// that case the mark is used up, the converter is cancelled and false is returned. A null
// converter just asks whether a stop is waiting, which the callback needs when there is nothing to
// convert.
bool ZlvuzeviInterface::beginConversion(const VSDK_ExportInfoInternal *info, FFmpegFileConverter *converter) {
    std::lock_guard<std::mutex> lock(convertingLock);
    if (stopBeforeConversion == info) {
        stopBeforeConversion = nullptr;
        if (converter)
            converter->cancel();
        return false;
    }
    converting = converter;
    convertingFor = info;
    return true;
}

// Called also after a begin that filed nothing, where clearing the two fields changes nothing.
void ZlvuzeviInterface::endConversion() {
    std::lock_guard<std::mutex> lock(convertingLock);
    converting = nullptr;
    convertingFor = nullptr;
}

// Runs on the library's thread. While bytes are missing it reports a percentage; once downloaded
// reaches total it claims the export's end, checks and converts the work file, reports the outcome
// and stops the export itself. The claim is what decides between this path and a stop arriving at
// the same time.
void ZlvuzeviInterface::downLoadPosCallback(int32_t download, uint32_t total, uint32_t downloaded, int32_t,
                                            int64_t, int64_t user) {
    try {
        vsdkLog("dwDownLoadSize " + std::to_string(downloaded) + " dwTotalSize " + std::to_string(total));
        VSDK_ExportInfoInternal *record = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(exportLock());
            record = static_cast<VSDK_ExportInfoInternal *>(
                CallbackContextRegistry::instance().find(static_cast<int32_t>(user)));
            // Once the end is claimed, by a stop or by an earlier report, further position reports
            // are ignored.
            if (!record || findExportInfo(record->exportHandle) != record || exportEndClaimed(record))
                return;
            if (record->nativeHandle != static_cast<uint64_t>(static_cast<int64_t>(download))) {
                vsdkLog("ZlvuzeviInterface::downLoadPosCallback() invalid lRealHandle: " +
                        std::to_string(download));
                return;
            }
            // Being below total also means that total is not 0, so the division holds.
            if (downloaded < total) {
                const double fraction = static_cast<double>(downloaded) / static_cast<double>(total);
                double percent = fraction * 100.0;
                // Capped at 99, since 100 is sent with the finished report: 250 of 1000 gives 25,
                // and 995 of 1000 gives 99.5, which is sent as 99.
                percent = percent < 0 ? 0 : (percent > 99 ? 99 : percent);
                vsdkTrace("prog = " + std::to_string(fraction) + "\n");
                vsdkTrace("percent = " + std::to_string(static_cast<uint8_t>(percent)) + "\n");
                callExportCallback(record, VSDK_EXPORT_DOWNLOADING, static_cast<uint8_t>(percent), 1, 1);
                return;
            }
            // A stop may have claimed the end since the check above; whoever claims it goes on,
            // and the other side reports nothing.
            if (!claimExportEnd(record))
                return;
        }
        // The conversion runs outside the lock, so a stop can end it; the record stays
        // until the end is marked, which the stop waits for.
        auto *self = static_cast<ZlvuzeviInterface *>(record->backend);
        const std::string work = record->workFilePath;
        // The library counts what came; a disk that refused some of it left less.
        struct stat st {};
        const bool whole = ::stat(work.c_str(), &st) == 0 && uint64_t(st.st_size) >= downloaded;
        bool converted = false;
        bool cancelled = false;
        if (!whole) {
            vsdkLog("ZlvuzeviInterface::downLoadPosCallback() work file not whole: " + work);
            // A stop that came meanwhile answers for the end: nothing is reported.
            cancelled = !self->beginConversion(record, nullptr);
            self->endConversion();
        } else {
            FFmpegFileConverter converter(
                work, record->targetPath, record->format,
                [record](int p) { callExportCallback(record, VSDK_EXPORT_CONVERTING, p < 0 ? 0 : p, 1, 1); },
                record->reencode);
            // A stop may come before the conversion is filed: it then runs nothing.
            self->beginConversion(record, &converter);
            converted = converter.run();
            self->endConversion();
            cancelled = converter.cancelled();
        }
        if (!converted)
            std::remove(work.c_str()); // no export came of it
        // The stopping thread is waiting for this mark and then releases the record itself, so
        // this path neither stops the export nor touches the record again.
        if (cancelled) {
            markExportEnded(record); // the stop that ended it answers for it
            return;
        }
        if (converted)
            callExportCallback(record, VSDK_EXPORT_FINISHED, 100, 1, 1);
        else
            failExport(record);
        // The handle is copied out first: once the end is marked, a waiting stop may release the
        // record.
        const uint64_t handle = record->exportHandle;
        markExportEnded(record);
        // The record goes with this stop; a second end finds its id gone. The caller's
        // result record keeps what the last report said.
        VSDK_Result stopped{};
        if (!BaseSdkInterface::archiveVideoStopExport(handle, &stopped))
            vsdkLog("ZlvuzeviInterface::convertPosCallback() Error while stopping export. playHandle: " +
                    toHexString(handle) + "; eroor: " + std::to_string(stopped.subcode));
    } catch (...) {
        // Nothing may leave into the library's thread.
    }
}

bool ZlvuzeviInterface::doArchiveVideoStopExport(VSDK_ExportInfoInternal *info, VSDK_Result *result) {
    if (!info)
        return true;
    // Claimed here, the end is this stop's: nothing more is reported. Claimed by the
    // download's end, a conversion under way is ended and its end awaited.
    const bool stoppedHere = claimExportEnd(info);
    // The end belongs to the position callback, either still converting on its own thread or
    // already marked and now calling this stop itself. The cancel has to come before the wait, or
    // the stop would sit through the whole conversion.
    if (!stoppedHere) {
        cancelConversion(info);
        waitForExportEnd(info);
        // Its end has run: a mark its conversion never took goes, as the record will.
        std::lock_guard<std::mutex> lock(convertingLock);
        // The mark is a bare pointer. Left behind, it could match a later export whose record
        // lands at the same address and cancel its conversion before it begins.
        if (stopBeforeConversion == info)
            stopBeforeConversion = nullptr;
    }
    int32_t download;
    {
        // Copied under the lock and released before stopDownload, which waits for a position
        // callback that itself needs this lock.
        std::shared_lock<std::shared_mutex> lock(exportLock());
        download = static_cast<int32_t>(info->nativeHandle);
    }
    // The library waits out a position callback in delivery (unless this is one).
    const bool ok = zlvuzeviExports().stopDownload(download) != 0;
    // A refusal is reported, but the clean-up below still runs in full, so the record does not
    // outlive the stop.
    if (!ok)
        setResult(result, VSDK_ERR_EXPORT, lastError());
    {
        // A position callback finds the record under this lock (shared): once it is
        // unfindable and no callback holds it, it may go, also when the library
        // refused the stop and goes on delivering.
        std::unique_lock<std::shared_mutex> lock(exportLock());
        ids.forget(info);
    }
    // A stopped download is no export: its work file goes.
    if (stoppedHere && !info->workFilePath.empty())
        std::remove(info->workFilePath.c_str());
    forgetExportEnd(info);
    releaseExportInfo(info); // last: a record the core handed back goes here
    return ok;
}
