/*
 * Reads and writes a recording made of a 40-byte header, an info block with the begin and end
 * times, padded frames, and behind them an index of the 'I' and 'V' frames. When writing,
 * WriteFrame appends at writePos_ and collects index_, and Close has WriteIndex store it and mark
 * the header "Full". When reading, Open takes the stored index or rebuilds it with ScanFrames,
 * after which ReadFrame and the seeks work on the one stream position. With a password, frames are
 * enciphered in part and carry a trailer with a check value; since 'P' frames chain theirs through
 * pChain_, order matters.
 */
#include "private_record_file.h"

#include "record_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using namespace recordfile;

namespace {
// Tag 4, size 4, a byte set to 1 and the check value 2 bytes.
constexpr uint32_t kTrailerSize = 11;
// The begin and end times, 8 bytes each.
constexpr uint32_t kInfoSize = 16;
// Protected files keep the password check value behind the two times of a longer info
// block, so the salt keeps its place in the header and readers that know only the times
// still read them.
constexpr uint32_t kProtectedInfoSize = 32;

// Encrypts the password's first 16 bytes, filled up with zeros, or turns a stored value back into
// text. Output feedback XORs a key stream over the data, so both directions are the same call and
// differ in the input alone; password is not looked at when decrypt is set. The two settings texts
// must hold at least 16 bytes each.
bool passwordCheckValue(const std::string &password, uint8_t out[16], bool decrypt, const uint8_t *in) {
    const PasswordFieldKey settings = passwordFieldKey();
    uint8_t key[16], iv[16], plain[16] = {};
    std::memcpy(key, settings.keyText.data(), 16);
    std::memcpy(iv, settings.ivText.data(), 16);
    if (decrypt)
        return ofb128(key, iv, in, out);
    std::memcpy(plain, password.data(), password.size() < 16 ? password.size() : 16);
    return ofb128(key, iv, plain, out);
}
} // namespace

CZVPrivateRecordFile::CZVPrivateRecordFile() = default;

// A recording still open for writing gets its index here.
CZVPrivateRecordFile::~CZVPrivateRecordFile() {
    Close();
}

// Puts the per-file state back to its start. It leaves stream_ and password_ alone, which Open
// relies on when it calls this a second time on the open file.
void CZVPrivateRecordFile::reset() {
    std::memset(header_, 0, sizeof header_);
    infoSize_ = kInfoSize;
    dataStart_ = 40 + kInfoSize;
    beginTimeUs_ = endTimeUs_ = 0;
    index_.clear();
    writePos_ = dataStart_;
    dataEnd_ = 0;
    writeFailed_ = false;
    pendingSeek_ = 0;
    lastIOffset_ = 0;
    lastINumber_ = 0;
    haveLastI_ = false;
    waitingForKeyFrame_ = true;
    markArmed_ = false;
    beginsWithIV_ = false;
    keyReady_ = false;
    pChain_ = 0;
    resetSplitState();
}

// Offsets may come straight from the file and hold any 64-bit value; one above INT64_MAX would
// turn negative as an off_t.
bool CZVPrivateRecordFile::seekTo(uint64_t offset) {
    return stream_ && offset <= uint64_t(INT64_MAX) && fseeko(stream_, off_t(offset), SEEK_SET) == 0;
}

// Leaves the stream right behind the bytes read. ReadHeader and ReadIndex count on that and go on
// with plain fread calls.
bool CZVPrivateRecordFile::readAt(uint64_t offset, uint8_t *out, size_t n) {
    return seekTo(offset) && std::fread(out, 1, n, stream_) == n;
}

// Needs password_ set. For reading, header_ must already be loaded, as the salt comes from it; for
// writing, this must run before the header goes to the file, as the fresh salt is placed in it.
bool CZVPrivateRecordFile::DeriveKey(bool reading) {
    if (reading) {
        std::memcpy(salt_, header_ + 24, kSaltSize);
    } else {
        if (!randomBytes(salt_, kSaltSize))
            return false;
        std::memcpy(header_ + 24, salt_, kSaltSize);
    }
    keyReady_ = deriveKeyMaterial(password_.data(), password_.size(), salt_, keyMaterial_);
    return keyReady_;
}

// CRC of the plain payload. 'I' and 'V' restart the chain at 0, each 'P' continues from the 'P'
// before it, and 'A' leaves the chain alone. In I, P1, A, P2 the value of P1 starts from 0 and
// that of P2 from P1's result. A 'P' left out therefore spoils the ones after it until the next
// 'I' or 'V'.
uint16_t CZVPrivateRecordFile::checkValue(uint8_t kind, const uint8_t *payload, uint32_t length) {
    switch (kind) {
    case 'I':
    case 'V':
        pChain_ = 0;
        return uint16_t(checkCrc(0, payload, length));
    case 'A':
        return uint16_t(checkCrc(0, payload, length));
    case 'P':
        pChain_ = uint16_t(checkCrc(pChain_, payload, length));
        return pChain_;
    default:
        return 0;
    }
}

// Mode 0 creates a file; any other mode opens one for reading and leaves the stream at the first
// frame. Failures after the stream is open go through Close; in mode 0 writePos_ still equals
// dataStart_ then, so no index is written.
int CZVPrivateRecordFile::Open(const char *path, int mode, const char *password, bool checkPassword,
                               const uint8_t *backInfo, bool protect) {
    reset();
    mode_ = uint8_t(mode);
    if (mode == 0) {
        if (!openStream(path, 0))
            return kFail;
        setupBackInfo(backInfo);
        std::memcpy(header_, "ALZVFile", 8);
        std::memcpy(header_ + 12, "Data", 4);
        // The times stay zero until WriteIndex fills them in, so a file that was not finished
        // shows zeros here.
        uint8_t info[kProtectedInfoSize] = {};
        if (password) {
            password_ = password;
            if (!password_.empty() && protect) {
                std::memcpy(header_, "PRZVFile", 8);
                infoSize_ = kProtectedInfoSize;
                if (!passwordCheckValue(password_, info + 16, false, nullptr)) {
                    Close();
                    return kFail;
                }
            }
            if (!DeriveKey(false)) {
                Close();
                return kFail;
            }
        } else {
            password_.clear();
        }
        wr32(header_ + 8, infoSize_);
        // Frames start at 56, or at 72 with the longer info block.
        dataStart_ = writePos_ = 40 + infoSize_;
        if (std::fwrite(header_, 1, 40, stream_) != 40 ||
            std::fwrite(info, 1, infoSize_, stream_) != infoSize_) {
            Close();
            return kFail;
        }
        return kOk;
    }

    if (!openStream(path, 1))
        return kFail;
    if (fseeko(stream_, 0, SEEK_END) == 0)
        fileSize_ = uint64_t(ftello(stream_));
    std::memset(backInfo_, 0, sizeof backInfo_);
    backInfoPresent_ = false;

    int rc = ReadHeader(password, checkPassword);
    if (rc == kOk) {
        // An index that cannot be read (never written, written half, cut off with the end
        // of the file) is rebuilt from the frames, as for a file still being written.
        const bool indexed = tagIs(header_ + 12, "Full") && ReadIndex() == kOk && ResolveIndex() == kOk;
        if (indexed) {
            // The index begins where the last frame ends.
            dataEnd_ = rd64(header_ + 16);
        } else {
            const uint64_t begin = beginTimeUs_, end = endTimeUs_;
            beginTimeUs_ = endTimeUs_ = 0;
            rc = ScanFrames(dataStart_);
            if (rc != kOk) {
                beginTimeUs_ = begin;
                endTimeUs_ = end;
            }
        }
    }
    if (rc == kOk) {
        uint8_t first[40];
        const bool haveFirst = readAt(dataStart_, first, sizeof first);
        if (password)
            password_ = password;
        if (!seekTo(dataStart_)) {
            Close();
            return kFail;
        }
        if (haveFirst && tagIs(first, "ZVFe")) {
            if (password_.empty()) {
                Close();
                return kPasswordNeeded;
            }
            // The first frame is read once as a trial: with a wrong password its check value does
            // not match, so the caller learns it from Open and not from the first ReadFrame.
            std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kMaxFrameSize]);
            if (!scratch || !DeriveKey(true)) {
                Close();
                return kFirstFrameUnverified;
            }
            // The trial read must leave the reference mark to the real first read.
            const bool armed = markArmed_;
            const uint64_t pending = pendingSeek_;
            uint32_t size = kMaxFrameSize;
            const int readRc = readFrameInner(scratch.get(), size);
            markArmed_ = armed;
            pendingSeek_ = pending;
            // The trial read has moved both the check chain and the stream; both go back to the
            // start so that the same frame can be read again.
            pChain_ = 0;
            if (readRc != kOk || !seekTo(dataStart_)) {
                Close();
                return kFirstFrameUnverified;
            }
        }
        return kOk;
    }

    // Perhaps a bare stream of frames without a file header.
    const int failed = rc;
    reset();
    dataStart_ = 0;
    uint8_t first[40];
    // The plain tag alone is accepted, as without a header there is no salt to derive a key from.
    if (readAt(0, first, sizeof first) && tagIs(first, "ZVFm") && ScanFrames(0) == kOk && seekTo(0)) {
        if (password)
            password_ = password;
        return kOk;
    }
    Close();
    return failed;
}

// Leaves the times, the info size and dataStart_ set. An info block longer than the part read here
// is still stepped over in full, because dataStart_ is computed from its stored size.
int CZVPrivateRecordFile::ReadHeader(const char *password, bool checkPassword) {
    if (!readAt(0, header_, sizeof header_))
        return kFail;
    const bool plain = std::memcmp(header_, "ALZVFile", 8) == 0;
    const bool protectedFile = std::memcmp(header_, "PRZVFile", 8) == 0;
    if (!plain && !protectedFile)
        return kFail;
    infoSize_ = rd32(header_ + 8);
    // At least the two times must fit, and the block must lie within the file.
    if (infoSize_ <= 15 || uint64_t(infoSize_) + 40 > fileSize_)
        return kFail;
    uint8_t info[kProtectedInfoSize] = {};
    const size_t infoRead = infoSize_ >= kProtectedInfoSize ? kProtectedInfoSize : kInfoSize;
    if (std::fread(info, 1, infoRead, stream_) != infoRead)
        return kFail;
    if (protectedFile && checkPassword) {
        // A protected file whose info block is too short for the check value cannot be compared
        // and is refused in the same way.
        if (!password || !*password || infoRead < kProtectedInfoSize)
            return kPasswordNeeded;
        // One byte more than the check value, left zero, so that strcmp finds an end even after 16
        // characters.
        uint8_t text[17] = {};
        if (!passwordCheckValue(std::string(), text, true, info + 16))
            return kPasswordNeeded;
        if (std::strcmp(reinterpret_cast<const char *>(text), password) != 0)
            return kPasswordNeeded;
    }
    beginTimeUs_ = rd64(info);
    endTimeUs_ = rd64(info + 8);
    dataStart_ = 40 + uint64_t(infoSize_);
    return kOk;
}

// The 16-byte head holds a tag, a count of bytes to skip, the entry size and the total of skipped
// and entry bytes: 3 entries of 16 with nothing skipped give a total of 48. Needs header_ loaded
// and fileSize_ set.
int CZVPrivateRecordFile::ReadIndex() {
    const uint64_t indexOffset = rd64(header_ + 16);
    uint8_t head[16];
    if (indexOffset == 0 || !readAt(indexOffset, head, sizeof head))
        return kFail;
    const uint16_t skip = rd16(head + 8);
    const uint16_t entrySize = rd16(head + 10);
    const uint32_t total = rd32(head + 12);
    // total < skip is tested here because the subtraction below is unsigned and would wrap.
    if (std::memcmp(head, "ListIdx\0", 8) != 0 || total < skip || entrySize < 16)
        return kFail;
    const uint64_t entries = (total - skip) / entrySize;
    // The entries must be in the file before anything is allocated for them.
    if (entries == 0 || indexOffset + 16 + uint64_t(total) > fileSize_)
        return kFail;
    if (skip && fseeko(stream_, skip, SEEK_CUR) != 0)
        return kFail;
    index_.clear();
    index_.reserve(size_t(entries));
    std::vector<uint8_t> raw(entrySize);
    for (uint64_t i = 0; i < entries; ++i) {
        if (std::fread(raw.data(), 1, entrySize, stream_) != entrySize)
            return kFail;
        IndexEntry e{rd64(raw.data()), rd64(raw.data() + 8), 0, 0};
        // Longer entries name the frame to decode first. For the others the frame itself is
        // assumed until ResolveIndex corrects the 'V' entries.
        e.decodeFirst = entrySize == 32 ? rd64(raw.data() + 16) : e.offset;
        index_.push_back(e);
    }
    // Times missing from the header are taken from the first and last entry; a single entry spans
    // no time and leaves them.
    if ((beginTimeUs_ == 0 || endTimeUs_ == 0) && index_.size() >= 2) {
        beginTimeUs_ = index_.front().timeUs;
        endTimeUs_ = index_.back().timeUs;
    }
    // The back-info block follows the entries (the skipped bytes count in total).
    std::memset(backInfo_, 0, sizeof backInfo_);
    backInfoPresent_ = false;
    // Optional: a missing or odd block empties backInfo_ but does not fail the index.
    if (seekTo(indexOffset + 16 + total) && std::fread(backInfo_, 1, 16, stream_) == 16 &&
        std::memcmp(backInfo_, "BackInfo", 8) == 0) {
        const uint32_t blockSize = rd32(backInfo_ + 8);
        // Sizes outside the block we hold are not trusted.
        if (blockSize >= 16 && blockSize <= kBackInfoSize)
            backInfoPresent_ = std::fread(backInfo_ + 16, 1, blockSize - 16, stream_) == blockSize - 16;
    }
    if (!backInfoPresent_)
        std::memset(backInfo_, 0, sizeof backInfo_);
    return kOk;
}

// Checks each entry against the frame it points at and ties each 'V' to the latest 'I' before it,
// or to itself if there is none. An entry that leads to another kind of frame means the index does
// not fit the file, and Open scans instead. index_ must not be empty, which ReadIndex ensures.
int CZVPrivateRecordFile::ResolveIndex() {
    haveLastI_ = false;
    uint8_t head[40];
    for (IndexEntry &e : index_) {
        if (!readAt(e.offset, head, sizeof head))
            return kFail;
        if (head[4] == 'I') {
            lastIOffset_ = e.offset;
            lastINumber_ = rd32(head + 8);
            haveLastI_ = true;
        } else if (head[4] == 'V') {
            e.decodeFirst = haveLastI_ ? lastIOffset_ : e.offset;
        } else {
            return kFail;
        }
    }
    if (readAt(index_.front().offset, head, sizeof head)) {
        const uint64_t next = index_.front().offset + storedFrameSize(rd32(head + 12));
        // A recording that opens with an 'I' directly followed by a 'V' begins at the time of the
        // 'V'; the 'I' is there to decode it. Arming the mark flags that 'I' in the first
        // ReadFrame.
        if (readAt(next, head, sizeof head) && tagIs(head, "ZVFm") && head[4] == 'V') {
            beginTimeUs_ = rd64(head + 16);
            markArmed_ = true;
            beginsWithIV_ = true;
        }
    }
    return kOk;
}

// Walks from frame to frame by their stored sizes and rebuilds index_, the times and dataEnd_.
// Fails when it met no 'I' or 'V'.
int CZVPrivateRecordFile::ScanFrames(uint64_t from) {
    index_.clear();
    haveLastI_ = false;
    markArmed_ = beginsWithIV_ = false;
    uint64_t pos = from;
    int videoFrames = 0;
    uint8_t head[40];
    // Whole frames only: a frame cut by the end of the file is not one.
    while (pos + 40 <= fileSize_ && readAt(pos, head, sizeof head) && tagAccepted(head) &&
           rd32(head + 12) <= fileSize_ - pos - 40) {
        const uint8_t kind = head[4];
        if (isVideoKind(kind)) {
            ++videoFrames;
            if (kind == 'I') {
                lastIOffset_ = pos;
                lastINumber_ = rd32(head + 8);
                haveLastI_ = true;
            }
            if (videoFrames == 2 && kind == 'V') {
                markArmed_ = true;
                beginsWithIV_ = true;
            }
            if (kind == 'I' || kind == 'V')
                index_.push_back({rd64(head + 16), pos, haveLastI_ ? lastIOffset_ : pos, 0});
        }
        pos += storedFrameSize(rd32(head + 12));
    }
    // A last frame may have its payload but lack its padding, which puts pos past the end of the
    // file.
    dataEnd_ = std::min(pos, fileSize_);
    if (index_.empty())
        return kFail;
    // Entry 1 is the 'V' of an opening pair. The size test covers a first video frame that was not
    // indexed, where the 'V' is entry 0.
    beginTimeUs_ = index_[beginsWithIV_ && index_.size() > 1 ? 1 : 0].timeUs;
    endTimeUs_ = index_.back().timeUs;
    return kOk;
}

// size is the room in buffer on entry and the stored size, header and padding included, on return.
// The frame comes back plain: deciphered, checked and with its trailer cut off the length.
int CZVPrivateRecordFile::readFrameInner(uint8_t *buffer, uint32_t &size) {
    if (!stream_ || !buffer || size < 40)
        return kFail;
    const off_t at = ftello(stream_);
    if (std::fread(buffer, 1, 40, stream_) != 40 || !tagAccepted(buffer))
        return kFail;
    uint32_t length = rd32(buffer + 12);
    const uint64_t stored = storedFrameSize(length);
    // Compared in 64 bits and before the payload is read, so a wild length cannot run over the
    // buffer.
    if (stored > size)
        return kFail;
    // Frames end where the index begins, or where the scan found the last whole one.
    if (dataEnd_ && (at < 0 || uint64_t(at) + 40 + length > dataEnd_))
        return kFail;
    const size_t rest = size_t(stored - 40);
    const size_t got = std::fread(buffer + 40, 1, rest, stream_);
    if (got < rest)
        std::memset(buffer + 40 + got, 0, rest - got);
    size = uint32_t(stored);
    uint8_t *payload = buffer + 40;
    const uint8_t kind = buffer[4];

    if (tagIs(buffer, "ZVFe")) {
        // The stored length includes the trailer, which the writer puts directly behind the
        // payload. For 1000 payload bytes the length is 1011, the search starts at 911 and finds
        // the tag at 1000. plainLen equal to length means none was found.
        const uint32_t windowStart = length > 100 ? length - 100 : 0;
        uint32_t plainLen = length;
        for (uint32_t i = windowStart; i + 4 <= length; ++i) {
            if (std::memcmp(payload + i, "ZVFt", 4) == 0) {
                plainLen = i;
                break;
            }
        }
        uint32_t trailerLen = 0;
        std::memset(trailer_, 0, sizeof trailer_);
        if (plainLen < length) {
            if (uint64_t(plainLen) + 8 <= length)
                trailerLen = rd32(payload + plainLen + 4);
            const uint32_t available = length - plainLen;
            const uint32_t copy = trailerLen < available ? trailerLen : available;
            // Limited by the size the trailer claims, by the bytes left in the frame and by the
            // room in trailer_.
            std::memcpy(trailer_, payload + plainLen, copy < sizeof trailer_ ? copy : sizeof trailer_);
        }
        uint32_t regionOffset, regionSize;
        // Worked out from the length without the trailer, the one WriteFrame used; another length
        // could give another region.
        encryptionRegion(kind, plainLen, regionOffset, regionSize);
        if (regionSize && !(keyReady_ && frameCipher(false, keyMaterial_, sizeof keyMaterial_,
                                                     rd64(buffer + 16), payload + regionOffset, regionSize)))
            return kCipherFailed;
        // After deciphering, because the writer takes the value from the plain payload. It also
        // carries pChain_ on to the next 'P'.
        const uint16_t check = checkValue(kind, payload, plainLen);
        const bool pass = plainLen < length && trailerLen > 10 && plainLen + 11 <= length &&
                          trailer_[8] == 1 && rd16(trailer_ + 9) == check;
        // lastKind_ takes the kind of each frame that got through, so '0' here separates a failure
        // before any of them from a later one.
        if (!pass)
            return lastKind_ == '0' ? kCipherFailed : kLaterFrameUnverified;
        length = plainLen;
        // From here the frame looks like one from a file without a password. Audio frames hold
        // their length a second time at byte 38. size still counts the trailer.
        wr32(buffer + 12, length);
        std::memcpy(buffer, "ZVFm", 4);
        if (kind == 'A')
            wr16(buffer + 38, uint16_t(plainLen));
    }
    lastKind_ = kind;
    // The frame SeekByTime placed in front has been delivered, so reading jumps to the 'V' that
    // was asked for. The 'V' restarts the check chain, and the frames skipped are not missed.
    if (pendingSeek_) {
        const uint64_t target = pendingSeek_;
        pendingSeek_ = 0;
        if (!seekTo(target))
            return kFail;
    }
    return kOk;
}

int CZVPrivateRecordFile::ReadFrame(uint8_t *buffer, uint32_t &size) {
    if (mode_ != 1)
        return kFail;
    const int rc = readFrameInner(buffer, size);
    // Sets bit 0 of byte 7 on one frame, the first after the mark was armed. A failed read uses
    // the mark up as well.
    if (markArmed_) {
        if (rc == kOk)
            buffer[7] |= 1;
        markArmed_ = false;
    }
    return rc;
}

// Works in place: with a password the caller's payload, tag and length are changed, so the buffer
// cannot be handed in twice. The return kSplit means the frame was written and the recording is
// due to be split.
int CZVPrivateRecordFile::WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *) {
    // After a failed write the recording ends there: later frames would follow a gap.
    if (!stream_ || mode_ != 0 || !frame || size < 40 || writeFailed_)
        return kFail;
    uint32_t length = rd32(frame + 12);
    if (uint64_t(length) + 40 > size)
        return kFail;
    const uint8_t kind = frame[4];
    uint32_t trailerLen = 0;
    if (!password_.empty()) {
        std::memset(trailer_, 0, sizeof trailer_);
        uint8_t *payload = frame + 40;
        // Taken before the cipher runs over the payload, as the reader checks the plain bytes.
        const uint16_t check = checkValue(kind, payload, length);
        uint32_t regionOffset, regionSize;
        encryptionRegion(kind, length, regionOffset, regionSize);
        // 'P' frames stay readable but still get the check value, the trailer and the changed tag.
        const bool needsCipher = kind == 'A' || kind == 'I' || kind == 'V';
        if (needsCipher && !frameCipher(true, keyMaterial_, sizeof keyMaterial_, rd64(frame + 16),
                                        payload + regionOffset, regionSize))
            return kCipherFailed;
        std::memcpy(trailer_, "ZVFt", 4);
        wr32(trailer_ + 4, kTrailerSize);
        trailer_[8] = 1;
        wr16(trailer_ + 9, check);
        std::memcpy(frame, "ZVFe", 4);
        wr32(frame + 12, length + kTrailerSize);
        // The trailer is written from trailer_ and does not go into frame, so the caller's buffer
        // needs no spare room.
        size += kTrailerSize;
        trailerLen = kTrailerSize;
    }
    lastKind_ = kind;
    // Frames before the first 'I' could not be decoded; they are reported as kOk but not written.
    // The chain value they leave behind does no harm, since the 'I' restarts it.
    if (waitingForKeyFrame_) {
        if (kind != 'I')
            return kOk;
        waitingForKeyFrame_ = false;
        beginTimeUs_ = rd64(frame + 16);
        wr32(backInfo_ + 12, frame[6]);
    }
    const uint32_t plain = 40 + length;
    const uint64_t stored = storedFrameSize(length + trailerLen);
    static const uint8_t zeros[8] = {};
    // Must not exceed the 8 bytes of zeros, so storedFrameSize may not round up further than that.
    const size_t pad = size_t(stored - plain - trailerLen);
    // A failed write leaves writePos_ and index_ as they were.
    if (!seekTo(writePos_) || std::fwrite(frame, 1, plain, stream_) != plain ||
        (trailerLen && std::fwrite(trailer_, 1, trailerLen, stream_) != trailerLen) ||
        (pad && std::fwrite(zeros, 1, pad, stream_) != pad)) {
        writeFailed_ = true;
        return kFail;
    }
    bool split = false;
    if (kind == 'I' || kind == 'V') {
        if (kind == 'I') {
            lastIOffset_ = writePos_;
            lastINumber_ = rd32(frame + 8);
        }
        // Runs before writePos_ moves on, as the entry needs the start of the frame. lastIOffset_
        // is valid for a 'V' because the first frame written is an 'I'.
        index_.push_back({rd64(frame + 16), writePos_, lastIOffset_, 0});
        endTimeUs_ = rd64(frame + 16);
        split = IsSplitTime(endTimeUs_);
    }
    writePos_ += stored;
    size = uint32_t(stored);
    return split ? kSplit : kOk;
}

bool CZVPrivateRecordFile::WriteIndex() {
    // Also true when the very first write failed, which must still count as a failure.
    if (!stream_ || writePos_ == dataStart_)
        return !writeFailed_; // nothing written: stays "Data"
    if (writeFailed_)
        return false;
    // The index first and on the disk before the header points at it: a header that says
    // "Full" always has its index behind it.
    uint8_t buf[16];
    uint8_t head[16] = {'L', 'i', 's', 't', 'I', 'd', 'x', 0};
    wr16(head + 8, 0);
    // Entries hold time and offset; the frame to decode first is not stored, and ResolveIndex
    // finds it again on reading.
    wr16(head + 10, 16);
    wr32(head + 12, uint32_t(index_.size() * 16));
    if (!seekTo(writePos_) || std::fwrite(head, 1, 16, stream_) != 16)
        return false;
    for (const IndexEntry &e : index_) {
        wr64(buf, e.timeUs);
        wr64(buf + 8, e.offset);
        if (std::fwrite(buf, 1, 16, stream_) != 16)
            return false;
    }
    if (backInfoPresent_) {
        wr64(backInfo_ + 112, beginTimeUs_);
        wr64(backInfo_ + 120, endTimeUs_);
        if (std::fwrite(backInfo_, 1, kBackInfoSize, stream_) != kBackInfoSize)
            return false;
    }
    if (std::fflush(stream_) != 0)
        return false;
    // The offset goes to byte 16 and the times to the info block at 40. The tag at 12 is changed
    // last, after a flush: until then Open takes the file as unfinished and scans its frames.
    wr64(buf, writePos_);
    if (!seekTo(16) || std::fwrite(buf, 1, 8, stream_) != 8)
        return false;
    wr64(buf, beginTimeUs_);
    wr64(buf + 8, endTimeUs_);
    if (!seekTo(40) || std::fwrite(buf, 1, 16, stream_) != 16)
        return false;
    if (std::fflush(stream_) != 0 || !seekTo(12))
        return false;
    return std::fwrite("Full", 1, 4, stream_) == 4 && std::fflush(stream_) == 0;
}

// Finishes a recording, then wipes password and key. For a writer kFail means the index or the
// last buffered bytes did not get out; fclose counts because it may be what writes them.
int CZVPrivateRecordFile::Close() {
    bool finished = true;
    if (stream_ && mode_ == 0) {
        finished = WriteIndex();
        if (std::fclose(stream_) != 0)
            finished = false;
        // Cleared before the base class closes, so that the stream is not closed a second time.
        stream_ = nullptr;
    }
    password_.clear();
    std::memset(keyMaterial_, 0, sizeof keyMaterial_);
    keyReady_ = false;
    const int closed = CBaseRecordFile::Close();
    return finished ? closed : kFail;
}

// Picks the last entry not later than timeUs; with entries at 0, 2 and 4 seconds, 3 seconds gives
// the one at 2. A time before the first entry gives the first. The loop stops at the first later
// entry and so expects ascending times.
int CZVPrivateRecordFile::SeekByTime(uint64_t timeUs) {
    if (!stream_ || mode_ != 1 || index_.empty())
        return kFail;
    size_t pick = 0;
    for (size_t i = 0; i < index_.size() && index_[i].timeUs <= timeUs; ++i)
        pick = i;
    const IndexEntry &e = index_[pick];
    if (!seekTo(e.decodeFirst))
        return kFail;
    // A 'V' needs its 'I' first: the next read delivers that 'I' with the mark set and then jumps
    // to the 'V'.
    if (e.decodeFirst != e.offset) {
        pendingSeek_ = e.offset;
        markArmed_ = true;
    } else {
        // Drops what an earlier seek may have left; otherwise the next read would jump to that old
        // target.
        pendingSeek_ = 0;
        markArmed_ = false;
    }
    return kOk;
}

int CZVPrivateRecordFile::GetTimeRange(uint64_t &beginUs, uint64_t &endUs) {
    beginUs = beginTimeUs_;
    endUs = endTimeUs_;
    return kOk;
}

int CZVPrivateRecordFile::GetKeyFrameCount() {
    // Counts 'V' frames too, as both kinds are in the index.
    return int(index_.size());
}

int CZVPrivateRecordFile::SeekByKeyFrameIndex(int n) {
    // Every key point, the last one included, can be chosen.
    if (n < 0 || size_t(n) >= index_.size())
        return kFail;
    // Going through the time also sets up the 'I' and the jump that a 'V' needs.
    return SeekByTime(index_[size_t(n)].timeUs);
}
