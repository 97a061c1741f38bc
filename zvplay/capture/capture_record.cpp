// CNetStreamPlay's captures (to a file, to a callback, as rendered), local recording into
// record files with its size split, day change, switch and snapshot per file, and the
// overlay and renderer-setting slots.
#include "capture/picture_writer.h"
#include "core/diag.h"
#include "core/own_work.h"
#include "core/settings.h"
#include "input/start_codes.h"
#include "instance/stream_play.h"

#include "frame_head.h"

#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace zvplay;

// ---- captures ----

uint8_t *CNetStreamPlay::copyCurrentPicture(const char *what) {
    // Held through the whole pixel copy, because the planes are read straight from
    // currentPicture_. The placeholder does not count as a picture to capture.
    std::lock_guard<std::mutex> lock(displayMutex_);
    if (!currentPicture_ || currentPicture_ == placeholderPicture_)
        return nullptr;
    const DecodedPicture &from = pictureOf(currentPicture_);
    uint8_t *copy = failAllocation() ? nullptr : AllocDisplayPicture(from.width, from.height);
    if (!copy) {
        ++failureState().failureCount;
        diagLine("[%s ch:%d this:%p] ===zv [resources shortage] %s new fail, size:%d\n", "null",
                 int(channel_), static_cast<void *>(this), what,
                 int(displayPictureSize(from.width, from.height)));
        return nullptr;
    }
    // Only the 40-byte head is copied raw. The DecodedPicture of the copy keeps the plane pointers
    // its allocation gave it; overwriting them would make the copy share the source's planes.
    std::memcpy(copy, currentPicture_, 40);
    DecodedPicture &to = pictureOf(copy);
    // A null v plane means NV12, where u holds both chroma components interleaved. Both branches
    // write I420, so the callers get one layout whatever the decoder produced.
    if (from.v)
        libyuv::I420Copy(from.y, from.yStride, from.u, from.uvStride, from.v, from.uvStride, to.y, to.yStride,
                         to.u, to.uvStride, to.v, to.uvStride, to.width, to.height);
    else
        libyuv::NV12ToI420(from.y, from.yStride, from.u, from.uvStride, to.y, to.yStride, to.u, to.uvStride,
                           to.v, to.uvStride, to.width, to.height);
    return copy;
}

int CNetStreamPlay::CapturePicture(const char *path) {
    if (!path)
        return -1;
    {
        // The lock is dropped before copyCurrentPicture takes displayMutex_, so the two mutexes
        // are not nested here.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_ || !decodedOnce_)
            return -1;
    }
    uint8_t *copy = copyCurrentPicture("capture");
    if (!copy)
        return -1;
    const bool saved = SavePictureFile(copy, path);
    FreeDisplayPicture(copy);
    return saved ? 0 : -1;
}

int CNetStreamPlay::CapturePictureToBuf(ZVPlayPictureBufCallback callback, void *user, int format) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!playing_ || !decodedOnce_)
            return -1;
    }
    uint8_t *copy = copyCurrentPicture("capture to buffer");
    if (!copy)
        return -1;
    std::vector<uint8_t> bytes;
    const bool ok = EncodePicture(copy, format, bytes);
    FreeDisplayPicture(copy);
    if (!ok)
        return -1;
    // The bytes live in a local vector, so the pointer is good only until the callback returns.
    // None of the locks taken by this method is held here. Without a callback the picture is still
    // encoded and the result is 0.
    if (callback)
        callback(bytes.data(), bytes.size(), normalisedPictureFormat(format), user);
    return 0;
}

int CNetStreamPlay::CapturePictureEx(const char **path) {
    // The longest accepted path has 255 characters, which with its terminator makes 256 bytes.
    if (!path || !*path || std::strlen(*path) >= 256)
        return -1;
    // From a callback of our own work no render can take the request: captured at once.
    if (OwnWork::inside(static_cast<CPlayInstance *>(this)))
        return CapturePicture(*path);
    // Shared ownership lets a render that took the request go on using it and its event after this
    // call has timed out and returned.
    auto request = std::make_shared<CaptureRequest>();
    std::strcpy(request->path, *path);
    request->event = std::make_shared<platform::AutoResetEvent>();
    {
        std::lock_guard<std::mutex> lock(captureMutex_);
        captureRequests_.push_back(request);
    }
    // The normal way out: a render took the request and set the event within captureWaitMs. After
    // a timeout the request is withdrawn if it is still queued, and the picture is captured on
    // this thread instead.
    if (request->event->wait(uint32_t(timings().captureWaitMs.load())))
        return 0;
    bool withdrawn = false;
    {
        // Removal under captureMutex_ settles who owns the request: if it is still in the list, no
        // render can pick it up later and write the same path a second time.
        std::lock_guard<std::mutex> lock(captureMutex_);
        for (auto it = captureRequests_.begin(); it != captureRequests_.end(); ++it)
            if (*it == request) {
                captureRequests_.erase(it);
                withdrawn = true;
                break;
            }
    }
    // Taken by the display step meanwhile: the render sets the shared event or drops it.
    if (!withdrawn && request->event->wait(0))
        return 0;
    return CapturePicture(*path);
}

int CNetStreamPlay::SetCapturePictureCallback(ZVPlayCapturePictureCallback callback, void *user, int format) {
    std::lock_guard<std::mutex> lock(captureMutex_);
    pictureCallback_ = callback;
    pictureCallbackUser_ = user;
    pictureCallbackFormat_ = format;
    return 0;
}

// Copies the callback settings under the lock, then encodes without it, so a slow encode does not
// hold up captureMutex_. False means that no callback is set; a failed encode still gives true,
// with bytes left empty.
bool CNetStreamPlay::encodeForPictureCallback(const uint8_t *picture, std::vector<uint8_t> &bytes,
                                              ZVPlayCapturePictureCallback &callback, void *&user) {
    int format;
    {
        std::lock_guard<std::mutex> lock(captureMutex_);
        callback = pictureCallback_;
        user = pictureCallbackUser_;
        format = pictureCallbackFormat_;
    }
    bytes.clear();
    if (!callback)
        return false;
    if (!EncodePicture(picture, format, bytes))
        bytes.clear();
    return true;
}

bool CNetStreamPlay::deliverToPictureCallback(const uint8_t *picture, uint64_t timeUs) {
    std::vector<uint8_t> bytes;
    ZVPlayCapturePictureCallback callback;
    void *user;
    if (!encodeForPictureCallback(picture, bytes, callback, user))
        return false;
    // Empty bytes mark a failed encode, so the callback is skipped. The result is true all the
    // same: it tells that a callback is set, not that it was called.
    if (!bytes.empty())
        callback(bytes.data(), int(bytes.size()), int64_t(timeUs), user);
    return true;
}

// ---- local recording ----

namespace {
// False for a null path as well. openRecord and SwitchRecordFile rely on this, as they make a
// std::string from the path without a null check of their own.
bool hasExtension(const char *path) {
    return path && std::strrchr(path, '.') != nullptr;
}

// "_YYYY-MM-DD-hh-mm-ss." of the frame time in UTC, rounded to the second.
std::string splitTimeText(uint64_t timeUs) {
    // Half a second is added before the division, which can carry the name into the next day:
    // 86399600000 us becomes 86400 s and gives "_1970-01-02-00-00-00.".
    const time_t seconds = time_t((timeUs + 500000) / 1000000);
    struct tm t {};
    gmtime_r(&seconds, &t);
    char text[40];
    std::snprintf(text, sizeof text, "_%04d-%02d-%02d-%02d-%02d-%02d.", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// name up to its last '.', the time text and the extension; a name without '.' gets the
// time text without the dot.
std::string splitName(const std::string &name, uint64_t timeUs) {
    // "rec.mp4" at 86400 s becomes "rec_1970-01-02-00-00-00.mp4". The time text brings its own
    // closing dot, so the extension is appended from the character after the old dot.
    const std::string text = splitTimeText(timeUs);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + text.substr(0, text.size() - 1);
    return name.substr(0, dot) + text + name.substr(dot + 1);
}

// Gives null both when no writer is made for the path and when Open fails, so a caller can try the
// new file first and keep its present writer on failure. An empty password opens the file without
// one.
std::unique_ptr<CBaseRecordFile> openWriter(const std::string &path, const std::string &password,
                                            const std::vector<uint8_t> &backInfo) {
    auto writer = recordfile::CreateRecordFile(path.c_str());
    if (!writer)
        return nullptr;
    const bool withPassword = !password.empty();
    if (writer->Open(path.c_str(), 0, withPassword ? password.c_str() : nullptr, withPassword,
                     backInfo.empty() ? nullptr : backInfo.data(), false) != 0)
        return nullptr;
    return writer;
}

// A writer with a password ciphers the frame in place: it gets a copy in its work
// buffer, so queued frames and the caller's stay as they are.
int writeRecord(CBaseRecordFile &file, const uint8_t *frame, bool password, uint64_t &written) {
    // Bytes 12 to 15 of the head hold the payload length, to which the 40-byte head is added: a
    // payload of 1000 makes a record of 1040 bytes.
    const uint32_t length = recordfile::rd32(frame + 12);
    uint32_t size = length + 40;
    int r;
    if (!password || NeedsNormalizedWrite(frame)) {
        r = WriteNormalizedFrame(file, const_cast<uint8_t *>(frame), size);
    } else {
        // A frame larger than kMaxFrameSize is refused with -1 before the copy, so it is never
        // written past that size into the work buffer.
        uint8_t *work = size <= recordfile::kMaxFrameSize ? file.workBuffer() : nullptr;
        if (!work)
            return -1;
        std::memcpy(work, frame, size);
        r = file.WriteFrame(work, size, nullptr);
    }
    if (r >= 0)
        written += size;
    return r;
}

// Closes the file a switch or split leaves: false when it could not be finished.
bool finishWriter(std::unique_ptr<CBaseRecordFile> &writer) {
    // A null writer counts as finished. The writer is released whether or not its Close succeeds,
    // so after this call the caller must put a new one in place or stop recording.
    const bool finished = !writer || writer->Close() == 0;
    writer.reset();
    return finished;
}
} // namespace

// Takes one frame through switch, write, size split and file opening, in that order. It changes
// record_, so the caller holds mutex_, as openRecord does. For that reason no message is sent from
// here: failures and day changes are only counted, and flushRecordEvents reports them once the
// mutex is free.
void CNetStreamPlay::recordFrame(const uint8_t *frame) {
    RecordSink &s = record_;
    if (!s.recording || !s.writer || !frame)
        return;
    const char kind = char(frame[4]);
    // A 'V' frame can open a file only while lastKeyFrame_ is kept, because that frame has to be
    // written ahead of it.
    const bool key = kind == 'I' || (kind == 'V' && lastKeyFrame_);
    // 1. A requested switch, at a key frame.
    if (s.switchPending && key) {
        // The next file is opened before the present one is closed, so a failure loses no
        // recording: this frame still goes to the old file. switchPending then stays set, and the
        // next key frame tries again and counts another failure if that fails too.
        auto next = openWriter(s.switchName, s.switchPassword, s.backInfo);
        if (next) {
            if (!finishWriter(s.writer)) {
                ++s.pendingWriteFailed;
                recordEvents_ = true;
            }
            s.writer = std::move(next);
            s.writtenBytes = 0;
            s.currentName = s.switchName;
            s.currentPassword = s.switchPassword;
            s.switchPending = false;
            s.newFile = true;
        } else {
            ++s.pendingNotCreated;
            recordEvents_ = true;
        }
    }
    // 2. The frame itself. A 'V' frame that opens a file waits for its reference (step 4).
    const bool opensWithV = s.newFile && kind == 'V' && lastKeyFrame_;
    bool inCurrent = false;
    // Other frames are written even while newFile is set; inCurrent tells step 4 that the file
    // already has this one.
    if (!opensWithV) {
        const int r = writeRecord(*s.writer, frame, !s.currentPassword.empty(), s.writtenBytes);
        if (r == recordfile::kSplit) {
            ++s.pendingDayChanges;
            recordEvents_ = true;
        } else if (r < 0) {
            ++s.pendingWriteFailed;
            recordEvents_ = true;
        }
        inCurrent = true;
    }
    // 3. Size split, at an 'I' frame.
    if (s.maxBytes != 0 && s.writtenBytes > s.maxBytes && !s.currentName.empty() && kind == 'I') {
        // The test is a strict "more than" and comes after the write. With a limit of 1048576
        // bytes, the 'I' frame that brings the total to 1048577 is already in the old file and is
        // written again in step 4, so both files can be decoded on their own. If the new file
        // cannot be opened, writtenBytes stays over the limit and the next 'I' frame tries again.
        const uint64_t t = headerTime(frame);
        const std::string name = splitName(s.currentName, t);
        auto next = openWriter(name, s.currentPassword, s.backInfo);
        if (!next) {
            ++s.pendingNotCreated;
            recordEvents_ = true;
        } else {
            if (!finishWriter(s.writer)) {
                ++s.pendingWriteFailed;
                recordEvents_ = true;
            }
            s.writer = std::move(next);
            s.writtenBytes = 0;
            // The split name becomes the base of the next split, so a further time text follows
            // this one. Pictures are named from the unchanged template instead.
            s.currentName = name;
            s.newFile = true;
            s.pendingPicture = s.pictureTemplate.empty() ? std::string() : splitName(s.pictureTemplate, t);
            // The new file does not hold this frame yet; clearing the flag makes step 4 write it
            // there.
            inCurrent = false;
        }
    }
    // 4. The key frame that opens the file, written once.
    if (!s.newFile)
        return;
    const bool password = !s.currentPassword.empty();
    const uint8_t *snapshotFrom = nullptr;
    if (kind == 'I') {
        // Skipped when step 2 already put the frame into this same file, otherwise it would appear
        // twice.
        if (!inCurrent && writeRecord(*s.writer, frame, password, s.writtenBytes) < 0) {
            ++s.pendingWriteFailed;
            recordEvents_ = true;
        }
        snapshotFrom = frame;
    } else if (opensWithV) {
        // The reference goes in first, since the 'V' frame cannot be decoded without it at the
        // start of a file.
        if (writeRecord(*s.writer, lastKeyFrame_, password, s.writtenBytes) < 0) {
            ++s.pendingWriteFailed;
            recordEvents_ = true;
        }
        if (writeRecord(*s.writer, frame, password, s.writtenBytes) < 0) {
            ++s.pendingWriteFailed;
            recordEvents_ = true;
        }
        // A fresh decoder has no reference picture, so the snapshot is made from the key frame and
        // not from the 'V' frame.
        snapshotFrom = lastKeyFrame_;
    } else {
        // newFile stays set, so a later key frame still completes the opening and takes the
        // snapshot.
        return;
    }
    if (!s.pendingPicture.empty()) {
        // A fresh decoder of its own, on a padded copy: decoders read past the payload.
        DecoderHolder holder;
        const size_t size = size_t(recordfile::rd32(snapshotFrom + 12)) + 40;
        std::vector<uint8_t> copy(size + 64, 0);
        std::memcpy(copy.data(), snapshotFrom, size);
        DecodedPicture decoded;
        const int r = holder.DecodeAlone(copy.data(), decoded);
        if (r == 0 && decoded.width > 0 && decoded.height > 0) {
            // Builds the layout of a display picture, the 40-byte head followed by the
            // DecodedPicture, without copying any planes. It is saved while holder is still in
            // scope, because the decoded picture came from that decoder.
            uint8_t record[96] = {};
            std::memcpy(record, snapshotFrom, 40);
            std::memcpy(record + 40, &decoded, sizeof decoded);
            SavePictureFile(record, s.pendingPicture.c_str());
        }
        // Cleared even when decoding failed, so there is one snapshot attempt for each file.
        s.pendingPicture.clear();
    }
    s.newFile = false;
}

// Sends what recordFrame counted. It takes mutex_ itself, so it must be called with that mutex
// free. The flag is cleared before the counters are read: an event counted afterwards sets it
// again and is sent by the next call.
void CNetStreamPlay::flushRecordEvents() {
    if (!recordEvents_.exchange(false))
        return;
    int notCreated, writeFailed, days;
    ZVPlayMessageCallback day;
    void *dayUser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notCreated = record_.pendingNotCreated;
        writeFailed = record_.pendingWriteFailed;
        days = record_.pendingDayChanges;
        day = record_.dayCallback;
        dayUser = record_.dayUser;
        // Zeroed under the same lock that read them, so no event is lost or told twice. The loops
        // below run unlocked, which lets a callback call back into this object; two day changes
        // make two calls.
        record_.pendingNotCreated = record_.pendingWriteFailed = record_.pendingDayChanges = 0;
    }
    for (; notCreated > 0; --notCreated)
        sendMessage(ZVPLAY_MSG_RECORD_NOT_CREATED);
    for (; writeFailed > 0; --writeFailed)
        sendMessage(ZVPLAY_MSG_RECORD_WRITE_FAILED);
    for (; days > 0 && day; --days)
        day(0, dayUser);
}

int CNetStreamPlay::openRecord(const char *path, const char *picture, const char *password, bool decodeSide) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        RecordSink &s = record_;
        // A recording under way is left as it is and reported as success; the new path is not
        // opened.
        if (s.recording)
            return 0;
        s.writer.reset();
        if (!hasExtension(path))
            return -1;
        const std::string pass = password ? password : "";
        auto writer = openWriter(path, pass, s.backInfo);
        if (!writer)
            return -1;
        s.writer = std::move(writer);
        s.currentName = path;
        s.currentPassword = pass;
        s.pictureTemplate = s.pendingPicture = picture ? picture : "";
        s.decodeSide = decodeSide;
        s.recording = true;
        s.newFile = true;
        // Frames already queued are recorded first, up to the first empty slot, so the file starts
        // with them and not with the next frame to arrive. recordFrame needs mutex_, which is
        // still held here.
        if (!decodeSide)
            for (const uint8_t *f : frames_) {
                if (!f)
                    break;
                recordFrame(f);
            }
    }
    flushRecordEvents();
    return 0;
}

int CNetStreamPlay::StartLocalRecord(const ZVPlayLocalRecordParam *param) {
    if (!param)
        return -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A limit of 0 turns the size split off. The block ends before openRecord, which locks the
        // same non-recursive mutex.
        record_.maxBytes = record_.writtenBytes = 0;
        record_.currentName.clear();
        record_.pictureTemplate.clear();
        record_.pendingPicture.clear();
        // The older blocks carry no back-info: none is written.
        if (!record_.recording)
            record_.backInfo.clear();
    }
    return openRecord(param->path, param->picturePath, nullptr, param->decodeSide != 0);
}

int CNetStreamPlay::StartLocalRecordFileEx(const ZVPlayRecordParam *param) {
    if (!param)
        return -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Widened to 64 bits before the multiplication, so 4096 MiB gives 4294967296 and does not
        // wrap to 0. Zero or a negative value means no size split.
        record_.maxBytes = uint64_t(param->maxFileMiB > 0 ? param->maxFileMiB : 0) * 1048576u;
        record_.writtenBytes = 0;
        record_.currentName.clear();
        record_.pictureTemplate.clear();
        record_.pendingPicture.clear();
        // Copies kBackInfoSize bytes, so the caller's block must be at least that long and may be
        // freed afterwards. A null pointer keeps the back-info set earlier.
        if (param->backInfo) {
            const auto *b = static_cast<const uint8_t *>(param->backInfo);
            record_.backInfo.assign(b, b + recordfile::kBackInfoSize);
        }
    }
    return openRecord(param->path, param->picturePath, param->password, false);
}

int CNetStreamPlay::StopLocalRecord(uint64_t *beginUs, uint64_t *endUs) {
    bool finished = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        RecordSink &s = record_;
        if (s.recording) {
            // With playback stopped, the frames still queued are released here and the byte count
            // goes back to 0 with them.
            if (!playing_) {
                freeFrames();
                queuedBytes_ = 0;
            }
            uint64_t begin = 0, end = 0;
            if (s.writer) {
                // Read while open: a closed writer no longer knows its range.
                s.writer->GetTimeRange(begin, end);
                finished = finishWriter(s.writer);
            }
            // The outputs are written only when a recording was under way; otherwise the caller's
            // values stay untouched.
            if (beginUs)
                *beginUs = begin;
            if (endUs)
                *endUs = end;
            s.recording = false;
            if (!finished) {
                ++s.pendingWriteFailed;
                recordEvents_ = true;
            }
        }
        s.newFile = true;
        s.maxBytes = s.writtenBytes = 0;
        s.currentName.clear();
        s.pictureTemplate.clear();
        s.pendingPicture.clear();
    }
    // A file that could not be finished is told like a failed write: message 32.
    flushRecordEvents();
    return finished ? 0 : -1;
}

int CNetStreamPlay::SwitchRecordFile(const ZVPlaySwitchRecordParam *param) {
    if (!param)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // A target without an extension names no writer: refused, recording goes on as it is.
    if (record_.switchPending || !hasExtension(param->path))
        return -1;
    // Only stores the request: recordFrame carries it out at the next key frame, so a result of 0
    // means accepted and not yet switched. A second request is refused while one is pending.
    record_.switchName = param->path;
    record_.switchPassword = param->password ? param->password : "";
    record_.switchPending = true;
    return 0;
}

int CNetStreamPlay::SetCrossDayCallbackMessageEx(ZVPlayMessageCallback callback, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    record_.dayCallback = callback;
    record_.dayUser = user;
    return 0;
}

int CNetStreamPlay::GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (record_.recording && record_.writer && beginUs && endUs)
        record_.writer->GetTimeRange(*beginUs, *endUs);
    return -1;
}

// ---- overlays and renderer settings ----

int CNetStreamPlay::SetOsdString(int index, const void *osd) {
    // A bad index or a null pointer changes nothing and still returns 0, so the result does not
    // tell whether the text was set.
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
            r.GetAllOsd(static_cast<uint8_t *>(records), static_cast<uint8_t *>(used));
            return 0;
        },
        0);
}

int CNetStreamPlay::RegisterDrawFun(ZVPlayDrawCallback callback, void *user, int) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // The cast through void* changes only the pointer's type, not the arguments, so the
            // callback must really be callable with the DrawFunction signature.
            r.SetDrawFunction(reinterpret_cast<DrawFunction>(reinterpret_cast<void *>(callback)), user);
            return 0;
        },
        0);
}

int CNetStreamPlay::AdjustViewArea(int left, int right, int top, int bottom) {
    return host_.withRenderer(
        [&](CBaseRender &r) {
            // Only the size counts: for a 1920 x 1080 picture, an area of 0 to 1920 by 0 to 1080
            // is passed as inactive, and 0 to 960 by 0 to 540 as active. Rect takes left, top,
            // right, bottom, an order unlike that of the parameters.
            const bool active = right - left != r.pictureWidth() || bottom - top != r.pictureHeight();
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
    // Reads 12 bytes, which the caller must supply; memcpy works whatever the alignment of param.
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
    // From here to DrawPicture the renderer's own result is handed back, where the setters above
    // return a fixed 0 from the lambda. The arguments are captured by reference, so the lambda
    // must run before the call returns.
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
            // The callback and its user pointer are taken out of param during the call, so the
            // renderer is not given a pointer to the caller's block.
            r.SetZoomCallback(param->callback, param->user);
            return 0;
        },
        0);
}
