#include "capture/record_sink.h"

#include "capture/picture_writer.h"
#include "input/decoder_holder.h"
#include "input/start_codes.h"
#include "render/display_picture.h"

#include "frame_head.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace zvplay {

namespace {
bool hasExtension(const char *path) {
    return path && std::strrchr(path, '.') != nullptr;
}

// "_YYYY-MM-DD-hh-mm-ss." of the frame time in UTC, rounded to the second.
std::string splitTimeText(uint64_t timeUs) {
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
    const std::string text = splitTimeText(timeUs);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + text.substr(0, text.size() - 1);
    return name.substr(0, dot) + text + name.substr(dot + 1);
}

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
    const uint32_t length = recordfile::rd32(frame + 12);
    uint32_t size = length + 40;
    int r;
    if (!password || NeedsNormalizedWrite(frame)) {
        r = WriteNormalizedFrame(file, const_cast<uint8_t *>(frame), size);
    } else {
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
    const bool finished = !writer || writer->Close() == 0;
    writer.reset();
    return finished;
}
} // namespace

void RecordSink::prepareStart() {
    maxBytes_ = writtenBytes_ = 0;
    forgetNames();
    // The older blocks carry no back-info: none is written.
    if (!recording_)
        backInfo_.clear();
}

void RecordSink::prepareStart(const ZVPlayRecordParam &param) {
    maxBytes_ = uint64_t(param.maxFileMiB > 0 ? param.maxFileMiB : 0) * 1048576u;
    writtenBytes_ = 0;
    forgetNames();
    if (param.backInfo) {
        const auto *b = static_cast<const uint8_t *>(param.backInfo);
        backInfo_.assign(b, b + recordfile::kBackInfoSize);
    }
}

void RecordSink::forgetNames() {
    currentName_.clear();
    pictureTemplate_.clear();
    pendingPicture_.clear();
}

RecordSink::Open RecordSink::open(const char *path, const char *picture, const char *password,
                                  bool decodeSide) {
    if (recording_)
        return Open::AlreadyRecording;
    writer_.reset();
    if (!hasExtension(path))
        return Open::Refused;
    const std::string pass = password ? password : "";
    auto writer = openWriter(path, pass, backInfo_);
    if (!writer)
        return Open::Refused;
    writer_ = std::move(writer);
    currentName_ = path;
    currentPassword_ = pass;
    pictureTemplate_ = pendingPicture_ = picture ? picture : "";
    decodeSide_ = decodeSide;
    recording_ = true;
    newFile_ = true;
    return Open::Started;
}

void RecordSink::changeTo(std::unique_ptr<CBaseRecordFile> next, const std::string &name) {
    if (!finishWriter(writer_))
        failed(pendingWriteFailed_);
    writer_ = std::move(next);
    writtenBytes_ = 0;
    currentName_ = name;
    newFile_ = true;
}

void RecordSink::write(const uint8_t *frame, const uint8_t *lastKeyFrame) {
    if (!recording_ || !writer_ || !frame)
        return;
    const char kind = char(frame[4]);
    const bool key = kind == 'I' || (kind == 'V' && lastKeyFrame);
    // 1. A requested switch, at a key frame.
    if (switchPending_ && key) {
        auto next = openWriter(switchName_, switchPassword_, backInfo_);
        if (next) {
            changeTo(std::move(next), switchName_);
            currentPassword_ = switchPassword_;
            switchPending_ = false;
        } else {
            failed(pendingNotCreated_);
        }
    }
    // 2. The frame itself. A 'V' frame that opens a file waits for its reference (step 4).
    const bool opensWithV = newFile_ && kind == 'V' && lastKeyFrame;
    bool inCurrent = false;
    if (!opensWithV) {
        const int r = writeRecord(*writer_, frame, !currentPassword_.empty(), writtenBytes_);
        if (r == recordfile::kSplit)
            failed(pendingDayChanges_);
        else if (r < 0)
            failed(pendingWriteFailed_);
        inCurrent = true;
    }
    // 3. Size split, at an 'I' frame.
    if (maxBytes_ != 0 && writtenBytes_ > maxBytes_ && !currentName_.empty() && kind == 'I') {
        const uint64_t t = headerTime(frame);
        const std::string name = splitName(currentName_, t);
        auto next = openWriter(name, currentPassword_, backInfo_);
        if (!next) {
            failed(pendingNotCreated_);
        } else {
            changeTo(std::move(next), name);
            pendingPicture_ = pictureTemplate_.empty() ? std::string() : splitName(pictureTemplate_, t);
            inCurrent = false;
        }
    }
    // 4. The key frame that opens the file, written once.
    if (!newFile_)
        return;
    const bool password = !currentPassword_.empty();
    const uint8_t *snapshotFrom = nullptr;
    if (kind == 'I') {
        if (!inCurrent && writeRecord(*writer_, frame, password, writtenBytes_) < 0)
            failed(pendingWriteFailed_);
        snapshotFrom = frame;
    } else if (opensWithV) {
        if (writeRecord(*writer_, lastKeyFrame, password, writtenBytes_) < 0)
            failed(pendingWriteFailed_);
        if (writeRecord(*writer_, frame, password, writtenBytes_) < 0)
            failed(pendingWriteFailed_);
        snapshotFrom = lastKeyFrame;
    } else {
        return;
    }
    if (!pendingPicture_.empty()) {
        // A fresh decoder of its own, on a padded copy: decoders read past the payload.
        DecoderHolder holder;
        const size_t size = size_t(recordfile::rd32(snapshotFrom + 12)) + 40;
        std::vector<uint8_t> copy(size + 64, 0);
        std::memcpy(copy.data(), snapshotFrom, size);
        DecodedPicture decoded;
        const int r = holder.DecodeAlone(copy.data(), decoded);
        if (r == 0 && decoded.width > 0 && decoded.height > 0) {
            uint8_t record[96] = {};
            std::memcpy(record, snapshotFrom, 40);
            std::memcpy(record + 40, &decoded, sizeof decoded);
            SavePictureFile(record, pendingPicture_.c_str());
        }
        pendingPicture_.clear();
    }
    newFile_ = false;
}

bool RecordSink::stop(uint64_t &beginUs, uint64_t &endUs) {
    bool finished = true;
    if (recording_) {
        uint64_t begin = 0, end = 0;
        if (writer_) {
            // Read while open: a closed writer no longer knows its range.
            writer_->GetTimeRange(begin, end);
            finished = finishWriter(writer_);
        }
        beginUs = begin;
        endUs = end;
        recording_ = false;
        if (!finished)
            failed(pendingWriteFailed_);
    }
    newFile_ = true;
    maxBytes_ = writtenBytes_ = 0;
    forgetNames();
    return finished;
}

int RecordSink::requestSwitch(const ZVPlaySwitchRecordParam &param) {
    // A target without an extension names no writer: refused, recording goes on as it is.
    if (switchPending_ || !hasExtension(param.path))
        return -1;
    switchName_ = param.path;
    switchPassword_ = param.password ? param.password : "";
    switchPending_ = true;
    return 0;
}

void RecordSink::setDayCallback(ZVPlayMessageCallback callback, void *user) {
    dayCallback_ = callback;
    dayUser_ = user;
}

bool RecordSink::timeRange(uint64_t &beginUs, uint64_t &endUs) {
    if (!recording_ || !writer_)
        return false;
    writer_->GetTimeRange(beginUs, endUs);
    return true;
}

RecordSink::Events RecordSink::takeEvents() {
    Events e;
    e.notCreated = pendingNotCreated_;
    e.writeFailed = pendingWriteFailed_;
    e.dayChanges = pendingDayChanges_;
    e.day = dayCallback_;
    e.dayUser = dayUser_;
    pendingNotCreated_ = pendingWriteFailed_ = pendingDayChanges_ = 0;
    return e;
}

} // namespace zvplay
