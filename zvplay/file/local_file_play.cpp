// CLocalFilePlay: record files and lists played through the stream machinery, fed by a
// reader work item with back-pressure; seeking, time ranges, the first picture of a file
// and conversion into another record format. CLocalFileThumbnail: single pictures at
// requested times through the capture-picture callback.
#include "capture/picture_writer.h"
#include "core/diag.h"
#include "core/own_work.h"
#include "core/work_pool.h"
#include "input/start_codes.h"
#include "instance/stream_play.h"

#include "frame_head.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

using namespace zvplay;

namespace {
// Reads the next frame into buffer with 64 zero bytes behind it; the reader's answer.
int readFrame(CBaseRecordFile &file, uint8_t *buffer, uint32_t &size) {
    size = recordfile::kMaxFrameSize;
    const int r = file.ReadFrame(buffer, size);
    if (r == 0) {
        if (size > recordfile::kMaxFrameSize)
            return -1;
        std::memset(buffer + size, 0, 64);
    }
    return r;
}

// The next video frame: the sound read with it after a seek is passed over. A file of
// sound alone ends the search after a bounded number of frames.
int readVideoFrame(CBaseRecordFile &file, uint8_t *buffer, uint32_t &size) {
    for (int i = 0; i < 256; ++i) {
        const int r = readFrame(file, buffer, size);
        if (r != 0 || buffer[4] != 'A')
            return r;
    }
    return -1;
}

// A picture record (header and DecodedPicture) of a decoded frame.
void pictureRecord(uint8_t (&record)[96], const uint8_t *frame, const DecodedPicture &decoded) {
    std::memset(record, 0, sizeof record);
    std::memcpy(record, frame, 40);
    std::memcpy(record + 40, &decoded, sizeof decoded);
}
} // namespace

struct CLocalFilePlay::SavedState {
    bool sound = false;
    int mode = 1;
    bool keyOnly = false, keyUsed = false;
    int volume = 50, mute = 0;
};

CLocalFilePlay::~CLocalFilePlay() {
    StopPlay();
    ConvertFileStop();
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.close();
}

// ---- opening ----

int CLocalFilePlay::OpenPlayFile(const char *path, const char *password, int) {
    if (!path)
        return -1;
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.forgetList();
    return source_.open(path, password ? password : "");
}

int CLocalFilePlay::openList(std::vector<LocalFileItem> items) {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return source_.openList(std::move(items));
}

int CLocalFilePlay::NewOpenPlayFileListExV1(const ZVPlayFileList *list) {
    return openList(itemsOfFileList(list));
}

int CLocalFilePlay::NewOpenPlayFileListEx(const void *list) {
    return openList(itemsOf616(list));
}

int CLocalFilePlay::OpenPlayFileListEx(const void *items, int count) {
    return openList(itemsOf296(items, count));
}

int CLocalFilePlay::ClosePlayFile() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.close();
    return 0;
}

int CLocalFilePlay::GetPlayFileTimeRange(uint64_t *beginUs, uint64_t *endUs) {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (!source_.file() || !beginUs || !endUs)
        return -1;
    source_.file()->GetTimeRange(*beginUs, *endUs);
    return 0;
}

int CLocalFilePlay::GetKeyFrameCount() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return source_.file() ? source_.file()->GetKeyFrameCount() : 0;
}

// ---- the reader ----

void CLocalFilePlay::queueReader() {
    if (!WorkPool::instance().queue(&CLocalFilePlay::readerItem, this)) {
        std::lock_guard<std::mutex> lock(mutex_);
        readerRunning_ = false;
        readerStopped_.notify_all();
    }
}

void CLocalFilePlay::readerItem(void *self) {
    auto *play = static_cast<CLocalFilePlay *>(self);
    OwnWork own(static_cast<CPlayInstance *>(play));
    play->readerLoop();
}

void CLocalFilePlay::readerLoop() {
    int lastFailure = 0;
    bool ended = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!playing_)
                break;
        }
        std::unique_lock<std::mutex> fileLock(fileMutex_);
        CBaseRecordFile *file = source_.file();
        if (!file) {
            ended = true;
            break;
        }
        uint32_t size = 0;
        const int r = readFrame(*file, source_.buffer(), size);
        if (r != 0) {
            lastFailure = r;
            if (!source_.advance()) {
                ended = true;
                break;
            }
            continue;
        }
        // Frames are copied once, into the frame list; a full list pauses the reader.
        bool tell21 = false;
        const int pushed = inputFrame(source_.buffer(), int(size), true, tell21);
        // Told with the file lock let go: a message callback may call any export.
        fileLock.unlock();
        tellAfterInput(tell21);
        if (pushed != 0)
            break;
    }
    bool stoppedAfterFailure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stoppedAfterFailure = !playing_ && lastFailure != 0;
    }
    if (ended || stoppedAfterFailure) {
        if (lastFailure == recordfile::kCipherFailed || lastFailure == recordfile::kPasswordNeeded)
            sendMessage(ZVPLAY_MSG_FILE_NOT_DECODED);
        else if (lastFailure == recordfile::kLaterFrameUnverified)
            sendMessage(ZVPLAY_MSG_FILE_CHECK_FAILED);
    }
    if (ended)
        InputNetFrame(nullptr, 0); // the end marker: message 11 from the display path
    bool again = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue drained while this item was on its way out: it goes on at once.
        if (!ended && playing_ && drainedNow_) {
            drainedNow_ = false;
            again = true;
        } else {
            readerRunning_ = false;
            readerStopped_.notify_all();
        }
    }
    if (again)
        queueReader();
}

bool CLocalFilePlay::PopNextFrame(FrameBuffer &frame) {
    const bool more = CNetStreamPlay::PopNextFrame(frame);
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A reader still on its way out sees the mark itself.
        if (drainedNow_ && playing_ && !readerRunning_) {
            drainedNow_ = false;
            readerRunning_ = restart = true;
        }
    }
    if (restart)
        queueReader();
    return more;
}

int CLocalFilePlay::StartPlay() {
    bool was;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        was = playing_;
    }
    const int r = CNetStreamPlay::StartPlay();
    if (was)
        return r;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (playing_ && !readerRunning_)
            readerRunning_ = queue = true;
    }
    if (queue)
        queueReader();
    return r;
}

int CLocalFilePlay::StopPlay() {
    if (CNetStreamPlay::StopPlay() != 0)
        return -1; // refused from inside its own work
    std::unique_lock<std::mutex> lock(mutex_);
    readerStopped_.wait(lock, [this] { return !readerRunning_; });
    // A frame the reader handed in while the stop ran goes too.
    input_.queue.clear(true);
    drainedNow_ = false;
    return 0;
}

// ---- seeking ----

CLocalFilePlay::SavedState CLocalFilePlay::saveState() {
    SavedState s;
    s.sound = soundOpen_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.mode = mode_;
        s.keyOnly = keyFramesOnly_;
        s.keyUsed = keyFramesUsed_;
    }
    s.volume = GetPlayVolume();
    s.mute = GetMute();
    return s;
}

// The stop reset the modes: they go back before the restart, so the restarted
// display never runs a frame in normal mode (a paused player would step past the
// sought picture).
void CLocalFilePlay::restartWith(const SavedState &s) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = s.mode;
        keyFramesOnly_ = s.keyOnly;
        keyFramesUsed_ = s.keyUsed;
    }
    StartPlay();
    if (s.sound) {
        OpenSound();
        SetPlayVolume(s.volume);
        SetMute(s.mute != 0);
    }
}

template <class Seek> int CLocalFilePlay::seekWith(Seek &&seek) {
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        if (!source_.file())
            return -1;
    }
    const SavedState state = saveState();
    StopPlay(); // the reader is stopped before the file position moves
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        if (source_.file())
            seek(*source_.file());
    }
    restartWith(state);
    return 0;
}

int CLocalFilePlay::SetCurPlayedTime(uint64_t timeUs) {
    return seekWith([timeUs](CBaseRecordFile &f) { f.SeekByTime(timeUs); });
}

int CLocalFilePlay::SeekByKeyFrameIndex(int index) {
    return seekWith([index](CBaseRecordFile &f) { f.SeekByKeyFrameIndex(index); });
}

int CLocalFilePlay::SetCurPlayedTimeEX(uint64_t timeUs) {
    bool single;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        single = source_.list().size() < 2;
    }
    if (single)
        return SetCurPlayedTime(timeUs);
    const SavedState state = saveState();
    StopPlay();
    bool opened = false;
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        source_.close();
        auto &list = source_.list();
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].endUs <= int64_t(timeUs))
                continue;
            source_.current() = i;
            if (source_.open(list[i].path, list[i].password) != 0)
                continue;
            if (int64_t(timeUs) < list[i].beginUs)
                timeUs = uint64_t(list[i].beginUs);
            source_.file()->SeekByTime(timeUs);
            opened = true;
            break;
        }
    }
    // Past the last item the instance stays stopped with no file open.
    if (opened)
        restartWith(state);
    return 0;
}

// ---- the first picture of a file ----

int CLocalFilePlay::CreatePicByLocalFile(const void *names) {
    if (!names)
        return -1;
    const char *const *paths = static_cast<const char *const *>(names);
    const char *recordPath = paths[0], *picturePath = paths[1];
    if (!recordPath || !picturePath)
        return -1;
    std::unique_ptr<CBaseRecordFile> file;
    if (OpenRecordReader(recordPath, "", file) != 0)
        return -1;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[recordfile::kMaxFrameSize + 64]);
    bool written = false;
    if (buffer) {
        uint64_t begin = 0, end = 0;
        file->GetTimeRange(begin, end);
        file->SeekByTime(begin);
        uint32_t size = 0;
        if (readVideoFrame(*file, buffer.get(), size) == 0) {
            // A holder of its own: a playing stream's decoder keeps the pictures it holds.
            DecoderHolder holder;
            holder.setCallbacks(decoder_.callbacks());
            DecodedPicture decoded;
            if (holder.DecodeAlone(buffer.get(), decoded) == 0 && decoded.width > 0) {
                uint8_t record[96];
                pictureRecord(record, buffer.get(), decoded);
                written = SavePictureFile(record, picturePath);
            }
        }
    }
    file->Close();
    return written ? 0 : -1;
}

// ---- conversion ----

int CLocalFilePlay::ConvertFileStart(const char *source, const char *target, void *user,
                                     ZVPlayProgressCallback progress) {
    if (!source || !*source || !target || !*target || !progress)
        return -1;
    std::lock_guard<std::mutex> lock(convertMutex_);
    if (convertTarget_)
        return -1; // one conversion at a time
    std::unique_ptr<CBaseRecordFile> from;
    if (OpenRecordReader(source, "", from) != 0)
        return -1;
    auto to = recordfile::CreateRecordFile(target);
    struct stat st {};
    const bool existed = ::lstat(target, &st) == 0;
    if (!to || to->Open(target, 0, nullptr, true, nullptr, false) != 0) {
        if (to && !existed)
            recordfile::RemoveRecordFile(
                target); // an open that failed half-way (a full disk) leaves its empty file
        from->Close();
        return -1;
    }
    convertSource_ = std::move(from);
    convertTarget_ = std::move(to);
    convertTargetPath_ = target;
    convertUser_ = user;
    convertProgress_ = progress;
    convertStop_ = false;
    convertDone_.reset();
    if (!WorkPool::instance().queue(&CLocalFilePlay::convertItem, this)) {
        convertSource_->Close();
        convertSource_.reset();
        convertTarget_.reset();
        convertDone_.set();
        return -1;
    }
    return 0;
}

void CLocalFilePlay::convertItem(void *self) {
    auto *play = static_cast<CLocalFilePlay *>(self);
    OwnWork own(static_cast<CPlayInstance *>(play));
    play->convertLoop();
}

void CLocalFilePlay::convertLoop() {
    CBaseRecordFile *source, *target;
    ZVPlayProgressCallback progress;
    void *user;
    {
        std::lock_guard<std::mutex> lock(convertMutex_);
        source = convertSource_.get();
        target = convertTarget_.get();
        progress = convertProgress_;
        user = convertUser_;
    }
    uint64_t begin = 0, end = 0;
    source->GetTimeRange(begin, end);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[recordfile::kMaxFrameSize + 64]);
    const int64_t step = int64_t(end - begin) / 10 > 0 ? int64_t(end - begin) / 10 : 1;
    int next = 1;
    bool ended = false;
    bool failed = !buffer;
    while (buffer && !convertStop_) {
        uint32_t size = 0;
        if (readFrame(*source, buffer.get(), size) != 0) {
            ended = true;
            break;
        }
        // A frame the target refuses (a full disk) leaves a hole: no target at all then.
        if (WriteNormalizedFrame(*target, buffer.get(), size) < 0) {
            failed = true;
            break;
        }
        int64_t e = (int64_t(recordfile::rd64(buffer.get() + 16)) - int64_t(begin)) / step;
        // 100 only once the file is written: frames at the end time may still follow, and
        // a caller that stops at 100 must lose none of them.
        e = e < 0 ? 0 : e > 9 ? 9 : e;
        if (e >= next) {
            progress(int(e * 10), user);
            next = next + 1;
        }
    }
    buffer.reset();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(convertMutex_);
        convertSource_->Close();
        convertSource_.reset();
        failed = convertTarget_->Close() != 0 || failed; // finishes the file
        convertTarget_.reset();
        path = std::move(convertTargetPath_);
    }
    // A target that is not the whole source looks like one all the same: it goes.
    const bool whole = ended && !failed;
    if (!whole)
        recordfile::RemoveRecordFile(path.c_str());
    // Outside the lock (a stop from the callback takes it); before the end is marked, so
    // no progress comes after a stop returned.
    progress(whole ? 100 : failed ? ZVPLAY_CONVERT_FAILED : ZVPLAY_CONVERT_STOPPED, user);
    convertDone_.set();
}

int CLocalFilePlay::ConvertFileStop() {
    bool running;
    {
        std::lock_guard<std::mutex> lock(convertMutex_);
        running = convertTarget_ != nullptr;
        if (running)
            convertStop_ = true;
    }
    // From the progress callback the conversion ends once the callback returns.
    if (OwnWork::inside(static_cast<CPlayInstance *>(this)))
        return 0;
    // Also once the file is finished: the last progress report may still be on its way.
    convertDone_.wait();
    std::lock_guard<std::mutex> lock(convertMutex_);
    convertTarget_.reset();
    return 0;
}

// ---- thumbnails ----

CLocalFileThumbnail::~CLocalFileThumbnail() {
    StopPlay();
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.close();
}

int CLocalFileThumbnail::OpenPlayFile(const char *path, const char *password, int) {
    if (!path)
        return -1;
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.forgetList();
    return source_.open(path, password ? password : "");
}

int CLocalFileThumbnail::openList(std::vector<LocalFileItem> items) {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return source_.openList(std::move(items));
}

int CLocalFileThumbnail::NewOpenPlayFileListExV1(const ZVPlayFileList *list) {
    return openList(itemsOfFileList(list));
}
int CLocalFileThumbnail::NewOpenPlayFileListEx(const void *list) {
    return openList(itemsOf616(list));
}
int CLocalFileThumbnail::OpenPlayFileListEx(const void *items, int count) {
    return openList(itemsOf296(items, count));
}
int CLocalFileThumbnail::ClosePlayFile() {
    std::lock_guard<std::mutex> lock(fileMutex_);
    source_.close();
    return 0;
}
int CLocalFileThumbnail::CreatePicByLocalFile(const void *) {
    return -1;
}
int CLocalFileThumbnail::ConvertFileStart(const char *, const char *, void *, ZVPlayProgressCallback) {
    return -1;
}
int CLocalFileThumbnail::ConvertFileStop() {
    return -1;
}
int CLocalFileThumbnail::GetKeyFrameCount() {
    return 0;
}
int CLocalFileThumbnail::SeekByKeyFrameIndex(int) {
    return -1;
}

int CLocalFileThumbnail::StartPlay() {
    if (running_.exchange(true))
        return 0;
    if (!WorkPool::instance().queue(&CLocalFileThumbnail::workerItem, this)) {
        running_ = false;
        return -1;
    }
    return 0;
}

int CLocalFileThumbnail::StopPlay() {
    if (OwnWork::inside(static_cast<CPlayInstance *>(this))) {
        diagLine("[%s ch:%d this:%p] ===zv stop from inside its own work refused\n", "null", channel(),
                 static_cast<void *>(this));
        return -1;
    }
    if (!running_.exchange(false))
        return 0;
    wake_.set();
    done_.wait();
    return 0;
}

int CLocalFileThumbnail::SetCurPlayedTime(uint64_t timeUs) {
    {
        std::lock_guard<std::mutex> lock(requestMutex_);
        requests_.push_back(timeUs);
    }
    wake_.set();
    return 0;
}

int CLocalFileThumbnail::SetCurPlayedTimeEX(uint64_t timeUs) {
    return SetCurPlayedTime(timeUs);
}

void CLocalFileThumbnail::workerItem(void *self) {
    auto *play = static_cast<CLocalFileThumbnail *>(self);
    OwnWork own(static_cast<CPlayInstance *>(play));
    play->workerLoop();
}

void CLocalFileThumbnail::decodeExternally(std::unique_lock<std::mutex> &fileLock, CBaseRecordFile &file,
                                           VideoDecodeCallback external, void *user, uint64_t wanted) {
    uint8_t *buffer = source_.buffer();
    uint32_t size = size_t(recordfile::rd32(buffer + 12)) + 40;
    std::vector<uint8_t> reference;
    if (buffer[7] & 1) {
        // A reference frame: decoded for the one behind it, not delivered.
        reference.assign(buffer, buffer + size + 64);
        if (readVideoFrame(file, buffer, size) != 0) {
            lastDelivered_ = recordfile::rd64(buffer + 16);
            return;
        }
    }
    const std::vector<uint8_t> frame(buffer, buffer + size + 64);
    fileLock.unlock();
    DecodedPicture decoded;
    if (!reference.empty())
        DecodeExternally(external, user, reference.data(), externalPicture_, decoded);
    if (DecodeExternally(external, user, frame.data(), externalPicture_, decoded) != 0 || decoded.width <= 0)
        return;
    uint8_t record[96];
    pictureRecord(record, frame.data(), decoded);
    std::vector<uint8_t> bytes;
    ZVPlayCapturePictureCallback callback = nullptr;
    void *callbackUser = nullptr;
    encodeForPictureCallback(record, bytes, callback, callbackUser);
    lastDelivered_ = recordfile::rd64(frame.data() + 16);
    if (callback && !bytes.empty())
        callback(bytes.data(), int(bytes.size()), int64_t(wanted), callbackUser);
}

void CLocalFileThumbnail::workerLoop() {
    while (running_) {
        wake_.wait();
        for (;;) {
            if (!running_)
                break;
            uint64_t wanted;
            {
                std::lock_guard<std::mutex> lock(requestMutex_);
                if (requests_.empty())
                    break;
                wanted = requests_.front();
                requests_.pop_front();
            }
            std::unique_lock<std::mutex> fileLock(fileMutex_);
            CBaseRecordFile *file = source_.file();
            uint8_t *buffer = source_.buffer();
            uint32_t size = 0;
            if (!file || file->SeekByTime(wanted) != 0 || readVideoFrame(*file, buffer, size) != 0)
                continue;
            if (recordfile::rd64(buffer + 16) == lastDelivered_)
                continue;
            void *externalUser = nullptr;
            if (const VideoDecodeCallback external = decoder_.externalDecoder(externalUser)) {
                // The caller's decoder runs with no lock held, on copies of the frames.
                decodeExternally(fileLock, *file, external, externalUser, wanted);
                continue;
            }
            DecodedPicture decoded;
            std::vector<uint8_t> bytes;
            ZVPlayCapturePictureCallback callback = nullptr;
            void *user = nullptr;
            const bool decodedOne = decoder_.withHolder([&](DecoderHolder &holder) {
                const bool decodeOnly = buffer[7] & 1;
                if (decodeOnly) {
                    // A reference frame: decoded for the one behind it, not delivered.
                    holder.Discard();
                    const int r = holder.DecodeFrame(buffer, decoded, false);
                    if ((r != 0 && r != -3) || readVideoFrame(*file, buffer, size) != 0) {
                        lastDelivered_ = recordfile::rd64(buffer + 16);
                        return false;
                    }
                }
                if (holder.DecodeAlone(buffer, decoded, decodeOnly) != 0 || decoded.width <= 0)
                    return false;
                // Encoded while the decoder's picture is ours; delivered with no lock held.
                uint8_t record[96];
                pictureRecord(record, buffer, decoded);
                encodeForPictureCallback(record, bytes, callback, user);
                lastDelivered_ = recordfile::rd64(buffer + 16);
                return true;
            });
            if (!decodedOne)
                continue;
            fileLock.unlock();
            if (callback && !bytes.empty())
                callback(bytes.data(), int(bytes.size()), int64_t(wanted), user);
        }
    }
    done_.set();
}
