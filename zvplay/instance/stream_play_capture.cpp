// CNetStreamPlay's captures (to a file, to a callback, as rendered), its local recording
// (through its RecordSink, which records from the frame queue), and the overlay and
// renderer-setting slots, which reach the current renderer through the render host.
#include "capture/picture_writer.h"
#include "core/diag.h"
#include "core/own_work.h"
#include "core/settings.h"
#include "instance/stream_play.h"

#include <cstring>

using namespace zvplay;

// ---- captures ----

PictureRef CNetStreamPlay::copyCurrentPicture(const char *what) {
    // A null result means no picture could be copied; callers test for that alone, whatever the
    // cause.
    PictureRef copy;
    size_t bytes = 0;
    if (display_.copyCurrent(copy, bytes) == StreamDisplay::Copy::NoMemory) {
        // Only a failed allocation is counted. A nonzero failureCount makes inputFrame stop
        // queueing frames and decodeLoop stop making pictures, so running out of memory in a
        // capture reaches playback too.
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] %s new fail, size:%d\n", "null", channel(),
                 static_cast<void *>(this), what, int(bytes));
    }
    return copy;
}

int CNetStreamPlay::CapturePicture(const char *path) {
    if (!path)
        return -1;
    {
        // The lock covers the state check only, so copying and writing the file do not hold up
        // input or decoding. decodedOnce_ is tested because StartPlay may show a placeholder
        // before the first decoded picture.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_ || !decodedOnce_)
            return -1;
    }
    const PictureRef copy = copyCurrentPicture("capture");
    if (!copy)
        return -1;
    return SavePictureFile(copy.get(), path) ? 0 : -1;
}

int CNetStreamPlay::CapturePictureToBuf(ZVPlayPictureBufCallback callback, void *user, int format) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_ || !decodedOnce_)
            return -1;
    }
    std::vector<uint8_t> bytes;
    {
        // The inner scope releases the picture copy before the user's callback runs; only the
        // encoded bytes are still held then.
        const PictureRef copy = copyCurrentPicture("capture to buffer");
        if (!copy || !EncodePicture(copy.get(), format, bytes))
            return -1;
    }
    // A null callback is no error: the picture is still encoded and the answer is 0. The callback
    // is told the normalised format, which may differ from the number passed in, and the bytes go
    // when this method returns.
    if (callback)
        callback(bytes.data(), bytes.size(), normalisedPictureFormat(format), user);
    return 0;
}

int CNetStreamPlay::CapturePictureEx(const char **path) {
    // The path is copied with strcpy below, so this check is its only bound: at most 255
    // characters plus the terminator.
    if (!path || !*path || std::strlen(*path) >= 256)
        return -1;
    // From a callback of our own work no render can take the request: captured at once.
    if (OwnWork::inside(static_cast<CPlayInstance *>(this)))
        return CapturePicture(*path);
    // Shared ownership lets the render side keep the request and its event alive after this call
    // has timed out and returned.
    auto request = std::make_shared<CaptureRequest>();
    std::strcpy(request->path, *path);
    request->event = std::make_shared<platform::AutoResetEvent>();
    // Path and event must be filled in before this: once added, the request can be taken at once
    // by displayOnce or groupRedraw through takeAll.
    captures_.add(request);
    if (request->event->wait(uint32_t(timings().captureWaitMs.load())))
        return 0;
    // After a timeout, withdrawing settles who owns the request. If it was still in the list, no
    // render will serve it and the direct capture below does. If it was already taken, the zero
    // wait catches an event set between the timeout and this line.
    const bool withdrawn = captures_.withdraw(request);
    // Taken by the display step meanwhile: the render sets the shared event or drops it.
    if (!withdrawn && request->event->wait(0))
        return 0;
    return CapturePicture(*path);
}

int CNetStreamPlay::SetCapturePictureCallback(ZVPlayCapturePictureCallback callback, void *user, int format) {
    pictureCallback_.set({callback, user, format});
    return 0;
}

bool CNetStreamPlay::encodeForPictureCallback(const uint8_t *picture, std::vector<uint8_t> &bytes,
                                              ZVPlayCapturePictureCallback &callback, void *&user) {
    // Callback, user pointer and format come from one snapshot, so a change made meanwhile cannot
    // mix the old callback with the new user pointer.
    const CapturePictureCallback::Target target = pictureCallback_.get();
    callback = target.callback;
    user = target.user;
    bytes.clear();
    if (!callback)
        return false;
    // A failed encoding leaves the bytes empty but still answers true: the result says that a
    // callback is set, not that there is something to deliver.
    if (!EncodePicture(picture, target.format, bytes))
        bytes.clear();
    return true;
}

bool CNetStreamPlay::deliverToPictureCallback(const uint8_t *picture, uint64_t timeUs) {
    std::vector<uint8_t> bytes;
    ZVPlayCapturePictureCallback callback;
    void *user;
    // False sends the picture on to normal display in decodeLoop; true takes it away from display,
    // even when the encoding failed and the callback was not called.
    if (!encodeForPictureCallback(picture, bytes, callback, user))
        return false;
    if (!bytes.empty())
        callback(bytes.data(), int(bytes.size()), int64_t(timeUs), user);
    return true;
}

// ---- local recording ----

void CNetStreamPlay::flushRecordEvents() {
    if (!record_.eventsWaiting())
        return;
    RecordSink::Events e;
    {
        // Events are taken under the lock but told after it. mutex_ is not recursive, so a handler
        // that called back into, say, StopLocalRecord would otherwise deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        e = record_.takeEvents();
    }
    // Counts are replayed one message at a time: notCreated of 2 sends the message twice.
    for (; e.notCreated > 0; --e.notCreated)
        sendMessage(ZVPLAY_MSG_RECORD_NOT_CREATED);
    for (; e.writeFailed > 0; --e.writeFailed)
        sendMessage(ZVPLAY_MSG_RECORD_WRITE_FAILED);
    for (; e.dayChanges > 0 && e.day; --e.dayChanges)
        e.day(0, e.dayUser);
}

int CNetStreamPlay::openRecord(const char *path, const char *picture, const char *password, bool decodeSide) {
    {
        // One lock spans opening the file and writing the queued frames. inputFrame records and
        // pushes under the same lock, so a frame arriving meanwhile is neither missed nor written
        // twice. Decode-side recording skips the queued frames because PopNextFrame writes them as
        // it takes them.
        std::lock_guard<std::mutex> lock(mutex_);
        const RecordSink::Open opened = record_.open(path, picture, password, decodeSide);
        if (opened == RecordSink::Open::AlreadyRecording)
            return 0;
        if (opened == RecordSink::Open::Refused)
            return -1;
        // The frames already queued go first, up to an end marker.
        if (!decodeSide)
            input_.queue.forEachUntilEnd([&](const uint8_t *f) { record_.write(f, lastKeyFrame_.get()); });
    }
    flushRecordEvents();
    return 0;
}

int CNetStreamPlay::StartLocalRecord(const ZVPlayLocalRecordParam *param) {
    if (!param)
        return -1;
    {
        // Released before openRecord, which takes the same non-recursive mutex itself.
        std::lock_guard<std::mutex> lock(mutex_);
        record_.prepareStart();
    }
    return openRecord(param->path, param->picturePath, nullptr, param->decodeSide != 0);
}

int CNetStreamPlay::StartLocalRecordFileEx(const ZVPlayRecordParam *param) {
    if (!param)
        return -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_.prepareStart(*param);
    }
    // This variant always records from the input side; only StartLocalRecord can choose the decode
    // side.
    return openRecord(param->path, param->picturePath, param->password, false);
}

int CNetStreamPlay::StopLocalRecord(uint64_t *beginUs, uint64_t *endUs) {
    bool finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Without playback nothing takes frames from the queue. Left there, they would be written
        // again at the front of the next input-side recording by openRecord.
        if (record_.recording() && !playing_)
            input_.queue.clear();
        uint64_t begin = 0, end = 0;
        // Read before stop() so that the caller's times are written only if a recording was
        // running; otherwise both outputs stay untouched.
        const bool recording = record_.recording();
        finished = record_.stop(begin, end);
        if (recording) {
            if (beginUs)
                *beginUs = begin;
            if (endUs)
                *endUs = end;
        }
    }
    // A file that could not be finished is told like a failed write: message 32.
    flushRecordEvents();
    return finished ? 0 : -1;
}

int CNetStreamPlay::SwitchRecordFile(const ZVPlaySwitchRecordParam *param) {
    if (!param)
        return -1;
    // Frames are written to the recording under this lock too, so the request falls between two
    // frames.
    std::lock_guard<std::mutex> lock(mutex_);
    return record_.requestSwitch(*param);
}

int CNetStreamPlay::SetCrossDayCallbackMessageEx(ZVPlayMessageCallback callback, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.setDayCallback(callback, user);
    return 0;
}

int CNetStreamPlay::GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (beginUs && endUs)
        record_.timeRange(*beginUs, *endUs);
    return -1;
}

// ---- overlays and renderer settings ----

int CNetStreamPlay::SetOsdString(int index, const void *osd) {
    // Valid indexes run from 0 to kOsdCount - 1. A refused argument answers 0, just as success
    // does, so the result does not tell them apart.
    if (index < 0 || index >= kOsdCount || !osd)
        return 0;
    return host_.withRenderer(
        [&](CBaseRender &r) {
            r.SetOsd(index, static_cast<const uint8_t *>(osd));
            return 0;
        },
        0);
}

int CNetStreamPlay::RemoveOsdString(int index) {
    if (index < 0 || index >= kOsdCount)
        return 0;
    return host_.withRenderer(
        [&](CBaseRender &r) {
            r.RemoveOsd(index);
            return 0;
        },
        0);
}

int CNetStreamPlay::GetAllOsdString(void *records, void *used) {
    if (!records || !used)
        return 0;
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // No sizes travel with the two buffers: the caller must provide room for everything
            // the renderer writes.
            r.GetAllOsd(static_cast<uint8_t *>(records), static_cast<uint8_t *>(used));
            return 0;
        },
        0);
}

int CNetStreamPlay::RegisterDrawFun(ZVPlayDrawCallback callback, void *user, int) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // The cast only changes the pointer's type; the renderer calls it as a DrawFunction,
            // so the two signatures must stay call-compatible.
            r.SetDrawFunction(reinterpret_cast<DrawFunction>(reinterpret_cast<void *>(callback)), user);
            return 0;
        },
        0);
}

int CNetStreamPlay::AdjustViewArea(int left, int right, int top, int bottom) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // Only the size decides: for a 1920x1080 picture, 0..1920 by 0..1080 is inactive,
            // while 0..960 by 0..540 is active.
            const bool active = right - left != r.pictureWidth() || bottom - top != r.pictureHeight();
            // Rect takes left, top, right, bottom, unlike this method's left, right, top, bottom.
            r.SetViewArea(active, Rect{left, top, right, bottom});
            return 0;
        },
        0);
}

int CNetStreamPlay::RenderActualProportion(int mode) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            r.SetAspect(mode);
            return 0;
        },
        0);
}

int CNetStreamPlay::FishControl(const void *param) {
    if (!param)
        return 0;
    // param must point to at least 12 readable bytes, three 32-bit integers; memcpy lets it be
    // unaligned.
    int32_t v[3];
    std::memcpy(v, param, sizeof v);
    host_.FishControl(v[0], v[1], v[2]);
    return 0;
}

int CNetStreamPlay::RegisterBeforeRenderCallback(ZVPlayDrawCallback callback, void *user) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            r.SetBeforeRender(reinterpret_cast<void *>(callback), user);
            return 0;
        },
        0);
}

int CNetStreamPlay::RegisterSdkwrapperDrawCallback(ZVPlayDrawCallback callback, void *user) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            r.SetWrapperDraw(callback, user);
            return 0;
        },
        -1);
}

int CNetStreamPlay::UploadPictureFromMemory(const void *data, int size) {
    // From here through DrawPicture the renderer's own result is returned, with -1 as the
    // fallback, instead of the fixed 0 of the setters above.
    return host_.withRenderer([&](CBaseRender &r) { return r.UploadPicture(data, size); }, -1);
}
int CNetStreamPlay::DeletePicture(int slot) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DeletePicture(slot); }, -1);
}
int CNetStreamPlay::SetColor(const float *rgb) {
    return host_.withRenderer([&](CBaseRender &r) { return r.SetColor(rgb); }, -1);
}
int CNetStreamPlay::DrawLine(const float *lines, int count) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawLine(lines, count); }, -1);
}
int CNetStreamPlay::DrawRect(const float *rects, int count) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawRect(rects, count); }, -1);
}
int CNetStreamPlay::DrawSolidRect(const float *rects, int count, float alpha) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawSolidRect(rects, count, alpha); }, -1);
}
int CNetStreamPlay::DrawHollowCircle(const float *circles, int count) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawHollowCircle(circles, count); }, -1);
}
int CNetStreamPlay::DrawText(const char *text, const float *rect) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawText(text, rect); }, -1);
}
int CNetStreamPlay::DrawPicture(int slot, const float *rect, float alpha) {
    return host_.withRenderer([&](CBaseRender &r) { return r.DrawPicture(slot, rect, alpha); }, -1);
}

int CNetStreamPlay::SetZoomCallback(const ZVPlayZoomCallbackParam *param) {
    if (!param)
        return 0;
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // Only the two members are passed on, so the param struct need not outlive the call,
            // but what user points to must stay valid while the callback is set.
            r.SetZoomCallback(param->callback, param->user);
            return 0;
        },
        0);
}
