/*
 * Supplies the default behaviour of record files: plain stdio reading and writing of frames padded
 * to 8 bytes, a test for the change of day, and a pass that rewrites start codes. Open sets the
 * stream that ReadFrame and WriteFrame work on; Close drops it together with the split state and
 * the merge buffer. InputFrame checks a frame, rebuilds it in that buffer when needed and hands it
 * to the virtual WriteFrame, so a derived writer receives the normalised form.
 */
#include "base_record_file.h"

#include <cstring>
#include <ctime>
#include <new>

using namespace recordfile;

CBaseRecordFile::CBaseRecordFile() = default;

CBaseRecordFile::~CBaseRecordFile() {
    // The derived part is already gone at this point, so no override can run; a subclass has to
    // finish its file in its own destructor.
    CBaseRecordFile::Close();
}

bool CBaseRecordFile::openStream(const char *path, int mode) {
    if (stream_)
        return true; // an open stream is kept
    if (!path)
        return false;
    // Paths arrive as UTF-8, which is what the Linux file system takes.
    stream_ = std::fopen(path, mode == 0 ? "wb" : "rb");
    return stream_ != nullptr;
}

void CBaseRecordFile::closeStream() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

void CBaseRecordFile::resetSplitState() {
    splitCalls_ = 0;
    splitLastHour_ = 0;
    splitLastDay_ = 0;
    splitInitialised_ = false;
}

void CBaseRecordFile::setupBackInfo(const uint8_t *backInfo) {
    if (backInfo) {
        std::memcpy(backInfo_, backInfo, kBackInfoSize);
        backInfoPresent_ = true;
    } else {
        std::memset(backInfo_, 0, kBackInfoSize);
        backInfoPresent_ = false;
    }
    // Tag and size go in last, over the first 12 bytes, so they hold whether the block came from
    // the caller or was zeroed; the caller's own first 12 bytes are not kept.
    std::memcpy(backInfo_, "BackInfo", 8);
    wr32(backInfo_ + 8, uint32_t(kBackInfoSize));
}

int CBaseRecordFile::Open(const char *path, int mode, const char *, bool, const uint8_t *backInfo, bool) {
    mode_ = uint8_t(mode);
    if (!openStream(path, mode))
        return kFail;
    if (mode == 0)
        setupBackInfo(backInfo);
    return kOk;
}

int CBaseRecordFile::Close() {
    closeStream();
    resetSplitState();
    mergeBuffer_.reset();
    return kOk;
}

int CBaseRecordFile::ReadFrame(uint8_t *buffer, uint32_t &size) {
    if (!stream_ || !buffer)
        return kFail;
    uint8_t head[kFrameHeadSize];
    if (std::fread(head, 1, sizeof head, stream_) != sizeof head)
        return kFail;
    if (!tagAccepted(head))
        return kFail;
    const uint64_t stored = storedFrameSize(rd32(head + 12));
    if (stored > size)
        return kFail;
    std::memcpy(buffer, head, sizeof head);
    // A short tail at the end of the file is accepted.
    std::fread(buffer + kFrameHeadSize, 1, size_t(stored - kFrameHeadSize), stream_);
    size = uint32_t(stored);
    return kOk;
}

int CBaseRecordFile::WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *trailer) {
    if (!stream_ || !frame || size < kFrameHeadSize)
        return kFail;
    uint32_t trailerLen = trailer ? rd32(trailer + 4) : 0;
    if (trailerLen > size)
        return kFail;
    // The trailer takes the place of the frame's last bytes, so the total stays size: with size
    // 600 and a 512-byte trailer, 88 bytes come from frame.
    const uint32_t fromFrame = size - trailerLen;
    if (std::fwrite(frame, 1, fromFrame, stream_) != fromFrame)
        return kFail;
    if (trailerLen && std::fwrite(trailer, 1, trailerLen, stream_) != trailerLen)
        return kFail;
    static const uint8_t zeros[8] = {};
    // Brings the record to a multiple of 8: size 45 gets 3 zero bytes, size 48 none. The caller
    // gets the padded total back in size.
    const uint32_t pad = (8 - size % 8) % 8;
    if (pad && std::fwrite(zeros, 1, pad, stream_) != pad)
        return kFail;
    size += pad;
    return kOk;
}

int CBaseRecordFile::SeekByTime(uint64_t) {
    return kFail;
}
int CBaseRecordFile::GetTimeRange(uint64_t &, uint64_t &) {
    return kFail;
}
int CBaseRecordFile::GetKeyFrameCount() {
    return kFail;
}
int CBaseRecordFile::SeekByKeyFrameIndex(int) {
    return kFail;
}

bool CBaseRecordFile::IsSplitTime(uint64_t timeUs) {
    // Only every fifth call looks at the clock.
    if (++splitCalls_ != 5)
        return false;
    const time_t seconds = time_t(timeUs / 1000000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    if (!splitInitialised_) {
        splitLastDay_ = utc.tm_yday;
        splitInitialised_ = true;
    }
    // A check at 23:59 stores hour 23; the next at 00:01 UTC sees hour 0 and returns true, and the
    // one after that compares with the new day. The day test also catches a gap that skipped the
    // hour after midnight.
    const bool split = (utc.tm_hour == 0 && splitLastHour_ == 23) || utc.tm_yday != splitLastDay_;
    splitLastHour_ = utc.tm_hour;
    splitLastDay_ = utc.tm_yday;
    splitCalls_ = 0;
    return split;
}

uint8_t *CBaseRecordFile::workBuffer() {
    if (!mergeBuffer_)
        mergeBuffer_.reset(new (std::nothrow) uint8_t[kMaxFrameSize]);
    return mergeBuffer_.get();
}

namespace {
// First 00 00 01 at or after from; a zero just before it (inside the range) belongs to it.
uint32_t findStartCode(const uint8_t *p, uint32_t from, uint32_t end) {
    for (uint32_t i = from; i + 3 <= end; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return (i > from && p[i - 1] == 0) ? i - 1 : i;
    }
    return end;
}

bool needsNormalising(const uint8_t *frame, uint32_t length) {
    const uint8_t *payload = frame + kFrameHeadSize;
    static const uint8_t longStart[4] = {0, 0, 0, 1};
    if (length >= 4 && std::memcmp(payload, longStart, 4) == 0)
        return false;
    const uint8_t codec = frame[5];
    // Sound frames can carry the numbers 1, 2 and 10 too, as those of DemuxReader do, so the kind
    // byte has the last word below.
    if (!(codec == 1 || codec == 2 || codec == 7 || codec == 8 || codec == 9 || codec == 10))
        return false;
    if (!tagIs(frame, "ZVFm"))
        return false;
    return frame[4] != 'A';
}
} // namespace

int CBaseRecordFile::InputFrame(uint8_t *frame, uint32_t &size) {
    if (!frame || size < kFrameHeadSize)
        return kFail;
    const uint32_t length = rd32(frame + 12);
    // The header must not promise more payload than we were given.
    if (uint64_t(length) + kFrameHeadSize > size)
        return kFail;
    if (!needsNormalising(frame, length))
        return WriteFrame(frame, size, nullptr);
    // The merge buffer has a fixed size: larger frames are refused, never overrun it.
    if (size > kMaxFrameSize)
        return kFail;
    uint8_t *out = workBuffer();
    if (!out)
        return kFail;
    std::memcpy(out, frame, kFrameHeadSize);
    const uint8_t *payload = frame + kFrameHeadSize;
    uint32_t written = 0;
    bool anyUnit = false;
    // Example: 00 00 01 65 AA 00 00 01 41 holds the units 65 AA and 41; each gets a 4-byte start
    // code, so length 9 becomes 11. Bytes ahead of the first start code are dropped.
    uint32_t pos = findStartCode(payload, 0, length);
    while (pos < length) {
        while (pos < length && payload[pos] == 0)
            ++pos;
        if (pos >= length)
            break;
        if (payload[pos] == 1)
            ++pos; // the start code's last byte
        if (pos >= length)
            break;
        const uint32_t next = findStartCode(payload, pos, length);
        const uint32_t unit = next - pos;
        // Short start codes grow by a byte each, so the result can exceed the input and needs its
        // own check against the buffer; the 64-bit sum cannot wrap.
        if (uint64_t(kFrameHeadSize) + written + 4 + unit > kMaxFrameSize)
            return kFail;
        uint8_t *dst = out + kFrameHeadSize + written;
        dst[0] = 0;
        dst[1] = 0;
        dst[2] = 0;
        dst[3] = 1;
        std::memcpy(dst + 4, payload + pos, unit);
        written += 4 + unit;
        anyUnit = true;
        pos = next;
    }
    if (anyUnit) {
        wr32(out + 12, written);
    } else {
        std::memcpy(out + kFrameHeadSize, payload, length);
        written = length;
    }
    const uint32_t used = kFrameHeadSize + written;
    if (size > used)
        std::memset(out + used, 0, size - used);
    size = used;
    return WriteFrame(out, size, nullptr);
}
