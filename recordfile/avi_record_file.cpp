/*
 * Writes and reads AVI recordings in which each stored frame also keeps its own 40-byte frame
 * header, placed after the payload and outside the chunk's size field. Writing appends chunks at
 * endOfData_, collects the index and frame times in memory, and puts both behind the data on
 * Close, when the reserved header is filled in for good. Reading parses header and index into
 * tables, then walks the chunks from curPos_ and moves each frame header back to the front. Open
 * picks the mode, and files without these frame headers go to demux_. Both modes share idx1_,
 * frameTimes_ and the format fields, so Open resets them first.
 */
#include "avi_record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace recordfile;

namespace {
// buildHeader fills exactly this much and puts the "movi" word in the last four bytes, at 2044, so
// the first chunk starts at 2048. The offsets there are written out by hand and must change along
// with it.
constexpr uint32_t kHeaderSize = 2048;
// A 40-byte frame header, 4 bytes of voice-frame head and 4 zero bytes. Writer, ownRead and
// rebuildIndex must agree on it, or the walk from chunk to chunk loses its place.
constexpr uint32_t kAudioTrailer = 48;
// hdrl lists are a few hundred bytes; anything far larger is not a header we read.
constexpr uint32_t kMaxHdrl = 1 << 20;

// Case is ignored. With n = 3 the stream number and the "d" are compared but not the last letter,
// so "00db" and "00dc" both match the video id.
bool fourccIs(const uint8_t *p, const char *id, int n = 4) {
    for (int i = 0; i < n; ++i)
        if (std::tolower(p[i]) != std::tolower(uint8_t(id[i])))
            return false;
    return true;
}
// RIFF chunks start at even offsets, so 5 becomes 6 and 6 stays 6. The 64-bit type keeps a size of
// 0xFFFFFFFF from wrapping to 0.
uint64_t even(uint64_t n) {
    return n + (n & 1);
}
void put4(uint8_t *p, const char *s) {
    std::memcpy(p, s, 4);
}
} // namespace

CZVAVIRecordFile::CZVAVIRecordFile() = default;

CZVAVIRecordFile::~CZVAVIRecordFile() {
    Close();
}

// Leaves fd_ and mode_ alone; Open calls it before the file is created.
void CZVAVIRecordFile::resetWriter() {
    firstSecond_ = lastSecond_ = 0;
    width_ = height_ = 0;
    frameRate_ = 0;
    std::memcpy(fourcc_, "H264", 4);
    videoFrames_ = 0;
    formatTag_ = channels_ = bitsPerSample_ = 0;
    sampleRate_ = bytesPerChunk_ = bitRate_ = 0;
    audioScale_ = audioRate_ = audioSampleSize_ = blockAlign_ = 0;
    audioBytes_ = audioChunks_ = 0;
    writeFailed_ = false;
    // The first chunk goes behind the space kept for the header, which can then be rewritten in
    // place as often as needed.
    endOfData_ = kHeaderSize;
    idx1_.clear();
    frameTimes_.clear();
    lastVideoPos_ = 0;
    lastVideoSize_ = 0;
    beginTimeUs_ = endTimeUs_ = 0;
    waitingForKeyFrame_ = true;
    resetSplitState();
}

// Must run before each parse(), which takes the first "movi" and "idx1" it meets by testing
// moviPos_ == 0 and haveIdx1_. fileSize_ stays, since the second parse in Open still needs it.
void CZVAVIRecordFile::resetReader() {
    videoCount_ = 0;
    videoNumber_ = 0;
    // 99 stands for no sound stream; parseHdrl then builds the id "99wb".
    audioNumber_ = 99;
    moviPos_ = 0;
    haveIdx1_ = false;
    idx1_.clear();
    frameTimes_.clear();
    video_.clear();
    audio_.clear();
    curPos_ = 0;
    readPos_ = 0;
    pendingSeek_ = 0;
    markArmed_ = false;
    beginsWithIV_ = false;
    width_ = height_ = 0;
    frameRate_ = 0;
    formatTag_ = channels_ = bitsPerSample_ = 0;
    sampleRate_ = 0;
}

// Loops because pwrite may store less than asked. On failure some bytes may already be in the
// file, so callers move endOfData_ only after success.
bool CZVAVIRecordFile::writeAt(uint64_t offset, const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (n) {
        const ssize_t w = pwrite(fd_, p, n, off_t(offset));
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
        offset += uint64_t(w);
    }
    return true;
}

// Delivers all n bytes or fails; a range reaching past the size taken at Open is refused before
// anything is read.
bool CZVAVIRecordFile::readAt(uint64_t offset, void *data, size_t n) const {
    uint8_t *p = static_cast<uint8_t *>(data);
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (offset > fileSize_ || n > fileSize_ - offset)
        return false;
    while (n) {
        const ssize_t r = pread(fd_, p, n, off_t(offset));
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
        offset += uint64_t(r);
    }
    return true;
}

// Mode 0 records, any other mode reads. For reading, a file must parse and its first frame must
// carry our frame header; otherwise the demux road is tried.
int CZVAVIRecordFile::Open(const char *path, int mode, const char *, bool, const uint8_t *, bool) {
    if (fd_ >= 0 || onDemuxRoad_)
        Close();
    if (!path)
        return kFail;
    mode_ = uint8_t(mode);
    if (mode == 0) {
        resetWriter();
        // There is no O_TRUNC, so the contents of an existing file stay until the first
        // writeHeader cuts it down to endOfData_.
        fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return kFail;
        writing_ = true;
        return kOk;
    }
    writing_ = false;
    resetReader();
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return kFail;
    struct stat st {};
    // If fstat fails the size is 0, readAt then refuses every read, and parse() fails.
    fileSize_ = fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;

    const bool parsed = parse();
    if (parsed) {
        // Room for a trial read of the first frame. The index alone cannot tell whether the chunks
        // have our frame headers behind them.
        std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kMaxFrameSize]);
        if (!scratch) {
            Close();
            return kFail;
        }
        uint32_t size = kMaxFrameSize;
        const bool foreign = ownRead(scratch.get(), size) == ReadResult::Foreign;
        // The trial read moved curPos_ and readPos_ and may have used up markArmed_, so the state
        // is rebuilt by a second parse.
        resetReader();
        if (!foreign) {
            if (parse())
                return kOk;
            Close();
            return kFail;
        }
    }
    // Not one of ours: the demux road, where the player has bound it.
    resetReader();
    ::close(fd_);
    fd_ = -1;
    // Set before demux_ is opened: if that fails, the next Open or Close still closes it.
    onDemuxRoad_ = true;
    if (!demuxAvailable()) {
        // A parsed AVI that we did not write opens, and reading it then fails; a file
        // that is no AVI we can parse fails at once.
        if (parsed)
            return kOk;
        onDemuxRoad_ = false;
        return kFail;
    }
    return demux_.Open(path) ? kOk : kFail;
}

// Derives the sound stream's header fields from the first audio frame. writeAudio calls it again
// for each frame until sound has been stored, as audioBytes_ is still 0 until then.
void CZVAVIRecordFile::takeAudioFormat(const uint8_t *frame) {
    const uint8_t codec = frame[5];
    const uint16_t blockSize = rd16(frame + 38);
    const uint8_t bits = frame[37];
    switch (codec) {
    case 0:
        formatTag_ = 1;
        break;
    case 1:
        formatTag_ = 6;
        break;
    case 2:
        formatTag_ = 7;
        break;
    case 3:
    case 35:
        formatTag_ = 17;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        formatTag_ = 100;
        break;
    case 8:
    case 9:
        formatTag_ = 0;
        break;
    case 10:
        formatTag_ = 0x1600;
        break; // AAC in ADTS frames
    default:
        formatTag_ = 6;
        break;
    }
    channels_ = frame[36];
    sampleRate_ = rd32(frame + 32);
    const bool g711 = codec == 1 || codec == 2;
    // The frame's bits field is scaled by codec: a value of 16 gives 8 for G.711 and 4 for the
    // block formats, while codec 10 is fixed at 16.
    bitsPerSample_ = g711 ? bits / 2 : codec == 10 ? 16 : bits / 4;
    // Each block begins with a 4-byte voice-frame head that is not part of the chunk's counted
    // data, so a block of 164 yields 160 bytes.
    bytesPerChunk_ = blockSize > 4 ? blockSize - 4u : 0u;
    if (g711)
        bitRate_ = sampleRate_ * (bits / 2u);
    else if (codec == 10)
        bitRate_ = 0; // from the frames written, at the end
    else
        bitRate_ =
            blockSize > 4 ? uint32_t(uint64_t(blockSize - 4) * 8000 / (blockSize == 248 ? 60 : 40)) : 0;
    // Time is counted in bytes for G.711 (packets of any size stay in step) and in frames
    // for AAC; the block formats count blocks of one size.
    if (g711) {
        blockAlign_ = channels_ ? channels_ : 1;
        audioScale_ = audioSampleSize_ = blockAlign_;
        audioRate_ = bitRate_ / 8;
    } else if (codec == 10) {
        // One chunk is one AAC frame of 1024 samples, so scale 1024 over the sample rate is its
        // duration. The sample size of 0 set below makes buildHeader give the stream length in
        // chunks instead of bytes.
        blockAlign_ = audioScale_ = 1024;
        audioRate_ = sampleRate_;
        audioSampleSize_ = 0;
    } else {
        blockAlign_ = audioScale_ = audioSampleSize_ = bytesPerChunk_;
        audioRate_ = bitRate_ / 8;
    }
}

// Fills the whole reserved area from the current counters and writes nothing to disk. List sizes
// count from the type word: without sound hdrl runs from 20 to 212, which is 192, and with sound
// to 320, which is 300.
void CZVAVIRecordFile::buildHeader(uint8_t *h, bool withAudio, bool idx1Complete, uint64_t fileEnd) const {
    std::memset(h, 0, kHeaderSize);
    // Rounded to the nearest microsecond: 25 frames a second gives 40000. Rates near zero yield 0
    // rather than a division by zero.
    const uint32_t usPerFrame = frameRate_ < 0.001 ? 0 : uint32_t(1000000.0 / frameRate_ + 0.5);
    put4(h, "RIFF");
    wr32(h + 4, uint32_t(fileEnd - 8));
    put4(h + 8, "AVI ");
    put4(h + 12, "LIST");
    wr32(h + 16, withAudio ? 300 : 192);
    put4(h + 20, "hdrl");
    put4(h + 24, "avih");
    wr32(h + 28, 56);
    wr32(h + 32, usPerFrame);
    wr32(h + 36, 10000000);
    // The values differ in bit 0x10, which tells players that an index follows; it is set once the
    // index is on disk.
    wr32(h + 44, idx1Complete ? 0x10030 : 0x10020);
    wr32(h + 48, videoFrames_);
    wr32(h + 56, audioBytes_ ? 2 : 1);
    wr32(h + 64, width_);
    wr32(h + 68, height_);
    put4(h + 88, "LIST");
    wr32(h + 92, 116);
    put4(h + 96, "strl");
    put4(h + 100, "strh");
    wr32(h + 104, 56);
    put4(h + 108, "vids");
    std::memcpy(h + 112, fourcc_, 4);
    wr32(h + 116, 1);
    wr32(h + 128, usPerFrame);
    wr32(h + 132, 1000000);
    wr32(h + 140, videoFrames_);
    wr32(h + 152, 0xFFFFFFFF);
    put4(h + 164, "strf");
    wr32(h + 168, 40);
    wr32(h + 172, 40);
    wr32(h + 176, width_);
    wr32(h + 180, height_);
    wr16(h + 184, 1);
    wr16(h + 186, 12);
    std::memcpy(h + 188, fourcc_, 4);
    wr32(h + 192, width_ * height_ * 4);
    uint32_t junk = 212;
    if (withAudio) {
        put4(h + 212, "LIST");
        wr32(h + 216, 100);
        put4(h + 220, "strl");
        put4(h + 224, "strh");
        wr32(h + 228, 64);
        put4(h + 232, "auds");
        wr32(h + 252, audioScale_);
        wr32(h + 256, audioRate_);
        wr32(h + 264, audioSampleSize_ ? uint32_t(audioBytes_ / audioSampleSize_) : uint32_t(audioChunks_));
        wr32(h + 272, 0xFFFFFFFF);
        wr32(h + 276, audioSampleSize_);
        put4(h + 296, "strf");
        wr32(h + 300, 16);
        wr16(h + 304, formatTag_);
        wr16(h + 306, channels_);
        wr32(h + 308, sampleRate_);
        wr32(h + 312, bitRate_ / 8);
        wr16(h + 316, uint16_t(blockAlign_));
        wr16(h + 318, bitsPerSample_);
        junk = 320;
    }
    put4(h + junk, "JUNK");
    // Pads up to the "LIST" at 2036 whichever layout was used: from 212 the body is 1816 bytes,
    // and 212 + 8 + 1816 = 2036.
    wr32(h + junk + 4, 2028 - junk);
    wr32(h + junk + 12, uint32_t(lastSecond_ - firstSecond_));
    put4(h + 2036, "LIST");
    // Counts from the "movi" word at 2044 to the end of the data. The trailing frame headers are
    // inside this size, so a walk over the top-level chunks lands right on "idx1".
    wr32(h + 2040, uint32_t(endOfData_ - 2044));
    put4(h + 2044, "movi");
}

// The final form counts the index and time table into the RIFF size and must come after they are
// written. The other form ends the file at the last chunk.
bool CZVAVIRecordFile::writeHeader(bool final, bool idx1Complete) {
    uint8_t h[kHeaderSize];
    const bool withAudio = channels_ && audioBytes_;
    const uint64_t fileEnd =
        final ? endOfData_ + 16 + idx1_.size() * 16 + frameTimes_.size() * 8 : endOfData_;
    buildHeader(h, withAudio, idx1Complete, fileEnd);
    if (!writeAt(0, h, sizeof h))
        return false;
    // Cuts off whatever lies beyond, such as the rest of an overwritten longer file or a chunk
    // that was only partly written.
    return ftruncate(fd_, off_t(final ? fileEnd : endOfData_)) == 0;
}

// One sound chunk at the end of the data, entered in the index: the data, then the
// frame's header (its length field set to lengthField) and the voice-frame head, if any.
int CZVAVIRecordFile::appendAudioChunk(const uint8_t *frame, const uint8_t *data, uint32_t dataLen,
                                       uint32_t lengthField, const uint8_t *voiceHead) {
    // Puts a header on disk before the first sound chunk. A failure here goes through refuse() and
    // stops the recording.
    if (audioBytes_ == 0 && !writeHeader(false, false))
        return refuse();
    // Leaves room for the index entries as well as the data. The limit is reported as kFail
    // without setting writeFailed_, since nothing was written and the file has no gap.
    if ((idx1_.size() + 5) * 16 + dataLen + endOfData_ > kMaxFileBytes)
        return kFail;
    const uint32_t stored = dataLen + kAudioTrailer;
    // Padding follows the trailer, not the data: 161 bytes of sound make 209 stored and 218 in
    // total, with the 8-byte chunk head.
    const uint32_t total = 8 + stored + (stored & 1);
    std::vector<uint8_t> &chunk = audioChunk_;
    try {
        // Zero filling supplies the padding byte and the trailer bytes that are not set below.
        chunk.assign(total, 0);
    } catch (const std::bad_alloc &) {
        return kFail;
    }
    put4(chunk.data(), "01wb");
    // The size field counts sound data alone, so other players do not take the trailer for sound.
    wr32(chunk.data() + 4, dataLen);
    std::memcpy(chunk.data() + 8, data, dataLen);
    uint8_t *trail = chunk.data() + 8 + dataLen;
    std::memcpy(trail, frame, 40);
    wr32(trail + 12, lengthField);
    if (voiceHead)
        std::memcpy(trail + 40, voiceHead, 4);
    try {
        // Room is made before the chunk is written, so the push_back after it cannot throw and
        // leave a chunk without its index entry.
        if (idx1_.size() == idx1_.capacity())
            idx1_.reserve(idx1_.size() + 4096);
    } catch (const std::bad_alloc &) {
        return kFail;
    }
    if (!writeAt(endOfData_, chunk.data(), total))
        return refuse();
    idx1_.push_back({{'0', '1', 'w', 'b'}, 0, uint32_t(endOfData_), dataLen});
    const uint64_t seconds = rd64(frame + 16) / 1000000;
    if (videoFrames_ == 0 && audioBytes_ == 0)
        firstSecond_ = seconds;
    lastSecond_ = seconds;
    endOfData_ += total;
    audioBytes_ += dataLen;
    ++audioChunks_;
    return kOk;
}

// Splits a packet into one chunk per block, each with its own copy of the frame header. A packet
// of 328 bytes with blocks of 164 becomes two chunks of 160 and is read back as two frames.
int CZVAVIRecordFile::writeAudio(const uint8_t *frame, uint32_t length) {
    if (audioBytes_ == 0)
        takeAudioFormat(frame);
    if (frame[5] == 10) {
        // AAC: each frame one chunk as it came, ADTS header included; no voice-frame heads.
        if (length == 0)
            return kOk;
        const int rc = appendAudioChunk(frame, frame + 40, length, length, nullptr);
        if (rc != kOk)
            return rc;
        // Average over what is stored so far: 10 frames with 3720 bytes in all at 16000 Hz give
        // 3720 * 8 * 16000 / 10240 = 46500 bits a second.
        if (sampleRate_)
            bitRate_ = uint32_t(audioBytes_ * 8 * sampleRate_ / (audioChunks_ * 1024));
        endTimeUs_ = rd64(frame + 16);
        return kOk;
    }
    const uint16_t blockSize = rd16(frame + 38);
    // Blocks without data after their voice-frame head carry nothing to store.
    if (blockSize <= 4)
        return kOk;
    // The division drops an incomplete block at the end of the packet.
    const uint32_t blocks = length / blockSize;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t *block = frame + 40 + uint64_t(b) * blockSize;
        const int rc = appendAudioChunk(frame, block + 4, blockSize - 4u, blockSize, block);
        if (rc != kOk)
            return rc;
    }
    endTimeUs_ = rd64(frame + 16);
    return kOk;
}

// Stores the payload, then the frame header, then a padding byte if needed. Counters, index and
// endOfData_ change only after all of it is written. kSplit also means the frame has been stored.
int CZVAVIRecordFile::writeVideo(const uint8_t *frame, uint32_t length) {
    const uint8_t kind = frame[4];
    // Picture size, rate and codec come from the opening key frame; later changes in the stream do
    // not reach the file header.
    if (videoFrames_ == 0 && kind == 'I') {
        width_ = rd16(frame + 32);
        height_ = rd16(frame + 34);
        frameRate_ = frame[36];
        const uint8_t codec = frame[5];
        std::memcpy(fourcc_, isH265Codec(codec) ? "H265" : (codec == 4 || codec == 5) ? "MJPG" : "H264", 4);
    }
    // Done before the first frame and again before the second, when the count on disk becomes 1.
    // parseHdrl turns down a count of 0, so a recording that is never closed can pass that test
    // from then on.
    if (videoFrames_ < 2 && !writeHeader(false, false))
        return refuse();
    if (idx1_.size() * 16 + 72 + endOfData_ + length > kMaxFileBytes)
        return kFail;
    try {
        // As for sound, both tables get their room before the write, so that index and frame times
        // cannot get out of step with the file.
        if (idx1_.size() == idx1_.capacity())
            idx1_.reserve(idx1_.size() + 4096);
        if (frameTimes_.size() == frameTimes_.capacity())
            frameTimes_.reserve(frameTimes_.size() + 4096);
    } catch (const std::bad_alloc &) {
        return kFail;
    }
    const char *id = kind == 'I' ? "00db" : "00dc";
    uint8_t head[8];
    put4(head, id);
    wr32(head + 4, length);
    const uint32_t stored = length + 40;
    static const uint8_t zero = 0;
    if (!writeAt(endOfData_, head, 8) || !writeAt(endOfData_ + 8, frame + 40, length) ||
        !writeAt(endOfData_ + 8 + length, frame, 40) ||
        ((stored & 1) && !writeAt(endOfData_ + 8 + stored, &zero, 1)))
        return refuse(); // the end of data stays where it was
    // Offsets count from the start of the file, which parse() recognises by looking at the first
    // video entry. 0x10 is AVI's key-frame flag.
    idx1_.push_back({{id[0], id[1], id[2], id[3]}, kind == 'I' ? 0x10u : 0u, uint32_t(endOfData_), length});
    const uint64_t timeUs = rd64(frame + 16);
    if (videoFrames_ == 0 && audioBytes_ == 0)
        firstSecond_ = timeUs / 1000000;
    lastSecond_ = timeUs / 1000000;
    frameTimes_.push_back(timeUs);
    ++videoFrames_;
    lastVideoPos_ = endOfData_;
    lastVideoSize_ = length;
    endOfData_ += 8 + stored + (stored & 1);
    endTimeUs_ = timeUs;
    if (kind == 'I')
        return IsSplitTime(endTimeUs_) ? kSplit : kOk;
    return kOk;
}

// Checks the frame, then drops everything ahead of the first 'I' frame, sound included, and still
// answers kOk for it.
int CZVAVIRecordFile::WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *) {
    if (fd_ < 0 || !writing_ || !frame || size < 40)
        return kFail;
    const uint32_t length = rd32(frame + 12);
    // The header must not promise more payload than we were given.
    if (uint64_t(length) + 40 > size)
        return kFail;
    // After a failed write the file ends there: later frames would leave a gap.
    if (writeFailed_)
        return kFail;
    const uint8_t kind = frame[4];
    if (waitingForKeyFrame_) {
        if (kind != 'I')
            return kOk;
        waitingForKeyFrame_ = false;
        beginTimeUs_ = rd64(frame + 16);
    }
    return kind == 'A' ? writeAudio(frame, length) : writeVideo(frame, length);
}

// Makes the failure stick: WriteFrame turns down all later frames, and finishWriter reports
// failure even if the index can still be written.
int CZVAVIRecordFile::refuse() {
    writeFailed_ = true;
    return kFail;
}

// Writes the index and then a "JUNK" chunk with one 8-byte time per video frame, in file order.
// 100 entries with 80 video frames take 16 + 1600 + 640 = 2256 bytes. The header follows last, so
// it does not announce an index that failed to be written.
bool CZVAVIRecordFile::finishWriter() {
    std::vector<uint8_t> tail(16 + idx1_.size() * 16 + frameTimes_.size() * 8);
    uint8_t *p = tail.data();
    put4(p, "idx1");
    wr32(p + 4, uint32_t(idx1_.size() * 16));
    p += 8;
    for (const Idx1Entry &e : idx1_) {
        std::memcpy(p, e.fourcc, 4);
        wr32(p + 4, e.flags);
        wr32(p + 8, e.offset);
        wr32(p + 12, e.size);
        p += 16;
    }
    put4(p, "JUNK");
    wr32(p + 4, uint32_t(frameTimes_.size() * 8));
    p += 8;
    for (uint64_t t : frameTimes_) {
        wr64(p, t);
        p += 8;
    }
    // Without room for the index the file ends with its last chunk, and readers find
    // the chunks by walking them.
    const bool complete = writeAt(endOfData_, tail.data(), tail.size());
    const bool header = complete ? writeHeader(true, true) : writeHeader(false, false);
    return complete && header && !writeFailed_;
}

// Can be called again without harm to the file, since fd_ is -1 after the first time. A recording
// is complete only if this returns something other than kFail for it.
int CZVAVIRecordFile::Close() {
    indexedKeyFrames_ = 0;
    bool finished = true;
    if (fd_ >= 0) {
        if (writing_)
            finished = finishWriter();
        // A failed close counts against a recording, as data may have been lost; for reading it
        // does not matter.
        if (::close(fd_) != 0 && writing_)
            finished = false;
        fd_ = -1;
    }
    if (onDemuxRoad_) {
        demux_.Close();
        onDemuxRoad_ = false;
    }
    writing_ = false;
    const int closed = CBaseRecordFile::Close();
    return finished ? closed : kFail;
}

// ---- reader ----

bool CZVAVIRecordFile::parseHdrl(const std::vector<uint8_t> &hdrl) {
    bool videoFound = false, audioFound = false, videoStrf = false;
    int last = 0; // 1: the video strh came last, 2: the audio strh
    uint32_t streamNo = 0;
    size_t p = 0;
    while (p + 8 <= hdrl.size()) {
        const uint8_t *c = hdrl.data() + p;
        const uint32_t sz = rd32(c + 4);
        // Steps over the 12-byte list head only, so the chunks inside nested lists are met by the
        // same loop.
        if (fourccIs(c, "LIST")) {
            p += 12;
            continue;
        }
        const uint8_t *body = c + 8;
        // Clipped to the bytes present, so a size field that is too large does not lead past the
        // buffer.
        const size_t avail = std::min<size_t>(sz, hdrl.size() - p - 8);
        if (fourccIs(c, "strh")) {
            last = 0;
            if (avail >= 36 && fourccIs(body, "vids") && !videoFound) {
                std::memcpy(fourcc_, body + 4, 4);
                const uint32_t scale = rd32(body + 20), rate = rd32(body + 24);
                // Inverts what buildHeader wrote: 1000000 / 40000 is 25 frames a second.
                frameRate_ = scale ? double(rate) / scale : 0;
                videoCount_ = rd32(body + 32);
                videoNumber_ = streamNo;
                videoFound = true;
                last = 1;
            } else if (avail >= 4 && fourccIs(body, "auds") && !audioFound) {
                audioNumber_ = streamNo;
                audioFound = true;
                last = 2;
            }
            // Streams of other types count too, because the two digits in a chunk id are the
            // stream's position in this list.
            ++streamNo;
        } else if (fourccIs(c, "strf")) {
            if (last == 1 && avail >= 12 && !videoStrf) {
                width_ = rd32(body + 4);
                const int32_t h = int32_t(rd32(body + 8));
                // A negative height marks a top-down picture. Negating in 64 bits avoids overflow
                // for the smallest 32-bit value.
                height_ = uint32_t(h < 0 ? -int64_t(h) : h);
                videoStrf = true;
            } else if (last == 2 && avail >= 16) {
                formatTag_ = rd16(body);
                channels_ = rd16(body + 2);
                sampleRate_ = rd32(body + 4);
                bitsPerSample_ = rd16(body + 14);
            }
            last = 0;
        }
        p += 8 + even(sz);
    }
    if (!videoFound || !videoStrf || videoCount_ == 0)
        return false;
    char id[8];
    std::snprintf(id, sizeof id, "%02udb", videoNumber_ % 100);
    std::memcpy(videoId_, id, 4);
    std::snprintf(id, sizeof id, "%02uwb", (audioFound ? audioNumber_ : 99) % 100);
    std::memcpy(audioId_, id, 4);
    return true;
}

// Walks the chunks from the start of "movi" and records absolute offsets, so buildTables must be
// called with absolute = true afterwards.
bool CZVAVIRecordFile::rebuildIndex() {
    idx1_.clear();
    uint64_t pos = moviPos_;
    uint8_t c[8];
    while (readAt(pos, c, 8)) {
        const uint32_t sz = rd32(c + 4);
        if (fourccIs(c, "LIST")) {
            pos += 12;
            continue;
        }
        if (fourccIs(c, "idx1"))
            break;
        const bool media = fourccIs(c + 2, "db", 2) || fourccIs(c + 2, "dc", 2) || fourccIs(c + 2, "wb", 2);
        uint64_t stored = sz;
        if (media) {
            // Index offsets have 32 bits; chunks further on cannot be entered.
            if (pos > UINT32_MAX)
                break;
            Idx1Entry e{};
            std::memcpy(e.fourcc, c, 4);
            e.offset = uint32_t(pos);
            e.size = sz;
            idx1_.push_back(e);
            // Our own chunks carry a frame header their size does not count.
            uint8_t trail[40];
            const uint64_t trailAt = pos + 8 + sz;
            if (readAt(trailAt, trail, 40) && tagIs(trail, "ZVFm")) {
                const bool audio = fourccIs(c + 2, "wb", 2);
                // The length in the trailing header must fit too: equal for video and AAC, 4 more
                // for sound blocks because of the voice-frame head. Without this step the walk
                // would go on in the middle of a trailer.
                if (!audio && rd32(trail + 12) == sz)
                    stored += 40;
                if (audio &&
                    (rd32(trail + 12) == uint64_t(sz) + 4 || (trail[5] == 10 && rd32(trail + 12) == sz)))
                    stored += kAudioTrailer;
            }
        }
        pos += 8 + even(stored);
    }
    return true;
}

// Turns index entries into payload positions, then reads the header behind each video frame for
// its kind. Fails when there is no video.
bool CZVAVIRecordFile::buildTables(bool absolute) {
    video_.clear();
    audio_.clear();
    indexedKeyFrames_ = 0;
    uint64_t audioBefore = 0;
    for (const Idx1Entry &e : idx1_) {
        const uint8_t *id = reinterpret_cast<const uint8_t *>(e.fourcc);
        // Relative offsets count from the "movi" word, 4 bytes before moviPos_. With moviPos_ at
        // 2048, offset 4 means a chunk at 2048 and data at 2056, the same as absolute offset 2048.
        const uint64_t data = absolute ? uint64_t(e.offset) + 8 : moviPos_ + e.offset + 4;
        if (fourccIs(id, videoId_, 3)) {
            // A rebuilt index carries no flags: only the file's own index marks key frames.
            if (e.flags & 0x10)
                ++indexedKeyFrames_;
            video_.push_back({data, e.size, fourccIs(id, videoId_), 0, 0, 0});
        } else if (fourccIs(id, audioId_)) {
            audio_.push_back({data, e.size, audioBefore});
            audioBefore += e.size;
        }
    }
    if (video_.empty())
        return false;
    size_t lastI = 0;
    bool haveLastI = false;
    uint8_t head[40];
    for (size_t i = 0; i < video_.size(); ++i) {
        VideoEntry &v = video_[i];
        if (readAt(v.dataOffset + v.length, head, sizeof head)) {
            v.kind = head[4];
            if (v.kind == 'I') {
                lastI = i;
                haveLastI = true;
            } else if (v.kind == 'V') {
                v.key = true;
                if (i == 1) {
                    beginsWithIV_ = true;
                    markArmed_ = true;
                }
            }
        }
        v.lastIIndex = haveLastI ? lastI : i;
        v.lastIOffset = video_[v.lastIIndex].dataOffset;
    }
    return true;
}

// Walks the top-level chunks for header, data and index, then settles how index offsets are
// counted and builds the tables. It expects the state left by resetReader.
bool CZVAVIRecordFile::parse() {
    uint8_t riff[12];
    if (!readAt(0, riff, 12) || !fourccIs(riff, "RIFF") || !fourccIs(riff + 8, "AVI "))
        return false;
    std::vector<uint8_t> hdrl;
    bool haveHdrl = false;
    uint64_t pos = 12;
    uint8_t c[12];
    while (readAt(pos, c, 8)) {
        const uint32_t sz = rd32(c + 4);
        const uint64_t next = pos + 8 + even(sz);
        if (fourccIs(c, "LIST")) {
            if (sz >= 4 && readAt(pos + 8, c + 8, 4)) {
                if (fourccIs(c + 8, "hdrl") && !haveHdrl) {
                    if (sz > kMaxHdrl)
                        return false;
                    hdrl.resize(sz - 4);
                    if (!readAt(pos + 12, hdrl.data(), hdrl.size()))
                        return false;
                    haveHdrl = true;
                } else if (fourccIs(c + 8, "movi") && moviPos_ == 0) {
                    moviPos_ = pos + 12;
                }
            }
        } else if (fourccIs(c, "idx1") && !haveIdx1_) {
            // Never more entries than the file holds.
            const uint64_t avail = (fileSize_ - pos - 8) / 16;
            const uint64_t n = std::min<uint64_t>(sz / 16, avail);
            std::vector<uint8_t> raw(size_t(n * 16));
            if (!readAt(pos + 8, raw.data(), raw.size()))
                return false;
            idx1_.resize(size_t(n));
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(idx1_[i].fourcc, &raw[i * 16], 4);
                idx1_[i].flags = rd32(&raw[i * 16 + 4]);
                idx1_[i].offset = rd32(&raw[i * 16 + 8]);
                idx1_[i].size = rd32(&raw[i * 16 + 12]);
            }
            haveIdx1_ = true;
            uint8_t j[8];
            // Only a "JUNK" directly behind the index is read as frame times. If it is missing or
            // cannot be read, the table stays empty and playback still works, but seeking does not
            // move.
            if (readAt(next, j, 8) && fourccIs(j, "JUNK")) {
                const uint64_t m = std::min<uint64_t>(rd32(j + 4) / 8, (fileSize_ - next - 8) / 8);
                std::vector<uint8_t> t(size_t(m * 8));
                if (readAt(next + 8, t.data(), t.size())) {
                    frameTimes_.resize(size_t(m));
                    for (size_t i = 0; i < m; ++i)
                        frameTimes_[i] = rd64(&t[i * 8]);
                }
            }
        }
        pos = next;
    }
    if (!haveHdrl || moviPos_ == 0 || !parseHdrl(hdrl))
        return false;

    bool absolute = true;
    if (haveIdx1_) {
        const Idx1Entry *first = nullptr;
        for (const Idx1Entry &e : idx1_)
            if (fourccIs(reinterpret_cast<const uint8_t *>(e.fourcc), videoId_, 3)) {
                first = &e;
                break;
            }
        if (!first)
            return false;
        uint8_t at[8];
        // Probes the first video entry: the chunk head at its offset must have the same id and
        // size. If neither way of counting fits, the index is dropped and rebuilt from the chunks.
        if (readAt(first->offset, at, 8) && std::memcmp(at, first->fourcc, 4) == 0 &&
            rd32(at + 4) == first->size) {
            absolute = true;
        } else if (moviPos_ + first->offset >= 4 && readAt(moviPos_ + first->offset - 4, at, 8) &&
                   std::memcmp(at, first->fourcc, 4) == 0 && rd32(at + 4) == first->size) {
            absolute = false;
        } else {
            rebuildIndex();
        }
    } else {
        rebuildIndex();
    }
    if (!buildTables(absolute))
        return false;
    curPos_ = moviPos_;
    readPos_ = 0;
    pendingSeek_ = 0;
    return true;
}

// Returns the next frame with its header in front and steps over other chunks. On entry size is
// the room in the buffer, on success the length of the frame.
CZVAVIRecordFile::ReadResult CZVAVIRecordFile::ownRead(uint8_t *buffer, uint32_t &size) {
    uint8_t c[8];
    while (readAt(curPos_, c, 8)) {
        const uint32_t sz = rd32(c + 4);
        if (fourccIs(c, "LIST")) {
            curPos_ += 12;
            continue;
        }
        if (fourccIs(c, videoId_, 3)) {
            ++readPos_;
            const uint64_t stored = uint64_t(sz) + 40;
            const uint64_t next = curPos_ + 8 + even(stored);
            // The room must cover everything stored, including the padding. A frame that is too
            // large is skipped, so the next call goes on behind it.
            if (stored + (stored & 1) > size) {
                curPos_ = next;
                return ReadResult::TooLarge;
            }
            if (!readAt(curPos_ + 8, buffer, size_t(stored)))
                return ReadResult::End;
            uint8_t head[40];
            // The header is saved first, because shifting the payload up by 40 bytes writes over
            // it; the ranges overlap, hence memmove.
            std::memcpy(head, buffer + sz, 40);
            if (!tagIs(head, "ZVFm") || rd32(head + 12) != sz)
                return ReadResult::Foreign;
            std::memmove(buffer + 40, buffer, sz);
            std::memcpy(buffer, head, 40);
            // Sets bit 0 of byte 7 once, on the first video frame delivered after the mark was
            // armed.
            if (markArmed_) {
                buffer[7] |= 1;
                markArmed_ = false;
            }
            size = sz + 40;
            curPos_ = next;
            if (pendingSeek_) {
                curPos_ = pendingSeek_;
                pendingSeek_ = 0;
            }
            return ReadResult::Video;
        }
        if (fourccIs(c, audioId_)) {
            const uint64_t stored = uint64_t(sz) + kAudioTrailer;
            const uint64_t next = curPos_ + 8 + even(stored);
            if (stored + (stored & 1) > size) {
                curPos_ = next;
                return ReadResult::TooLarge;
            }
            if (!readAt(curPos_ + 8, buffer, size_t(stored)))
                return ReadResult::End;
            uint8_t trail[kAudioTrailer];
            std::memcpy(trail, buffer + sz, kAudioTrailer);
            if (!tagIs(trail, "ZVFm"))
                return ReadResult::Foreign;
            curPos_ = next;
            if (trail[5] == 10 && rd32(trail + 12) == sz) { // an AAC frame, as it came
                std::memmove(buffer + 40, buffer, sz);
                std::memcpy(buffer, trail, 40);
                size = sz + 40;
                return ReadResult::Audio;
            }
            // The voice-frame head goes back in front of its data, and the length counts it again:
            // 160 bytes of sound give a length field of 164 and a frame of 204 bytes.
            std::memmove(buffer + 44, buffer, sz);
            std::memcpy(buffer, trail, 44);
            wr32(buffer + 12, sz + 4);
            size = sz + 44;
            return ReadResult::Audio;
        }
        curPos_ += 8 + even(sz);
    }
    return ReadResult::End;
}

int CZVAVIRecordFile::ReadFrame(uint8_t *buffer, uint32_t &size) {
    if (onDemuxRoad_) {
        if (!demuxAvailable()) {
            size = 0;
            return kFail;
        }
        return demux_.ReadFrame(buffer, size);
    }
    if (fd_ < 0 || writing_ || !buffer)
        return kFail;
    const ReadResult r = ownRead(buffer, size);
    // End of data, a frame too large for the buffer and a chunk without our header all reach the
    // caller as kFail.
    return r == ReadResult::Video || r == ReadResult::Audio ? kOk : kFail;
}

// Goes back from the end to the last key frame not later than timeUs: with key frames at 0, 2 and
// 4 seconds, a seek to 3 lands on 2. Earlier times land on the first frame.
int CZVAVIRecordFile::SeekByTime(uint64_t timeUs) {
    if (onDemuxRoad_)
        return demuxAvailable() ? demux_.SeekByTime(timeUs) : kFail;
    if (fd_ < 0 || writing_)
        return kFail;
    // Times and video entries are paired by position, so only the part both tables cover is
    // searched. Without times the call answers kOk and the position stays.
    const size_t n = std::min(frameTimes_.size(), video_.size());
    if (n == 0)
        return kOk;
    // Stops at 1 because the unsigned index must not go below 0; entry 0 is the fallback after the
    // loop.
    for (size_t i = n - 1; i >= 1; --i) {
        const VideoEntry &v = video_[i];
        if (frameTimes_[i] > timeUs || !v.key)
            continue;
        if (v.kind == 'V') {
            curPos_ = video_[v.lastIIndex].dataOffset - 8;
            readPos_ = v.lastIIndex;
            pendingSeek_ = v.dataOffset - 8;
            markArmed_ = true;
        } else {
            curPos_ = v.dataOffset - 8;
            readPos_ = i;
            pendingSeek_ = 0;
            markArmed_ = false;
        }
        return kOk;
    }
    curPos_ = video_[0].dataOffset - 8;
    readPos_ = 0;
    pendingSeek_ = 0;
    // Same state as after Open, where buildTables arms the mark if the second video frame is a 'V'
    // frame.
    markArmed_ = beginsWithIV_;
    return kOk;
}

// While recording, the range runs from the first key frame to the latest stored frame and is 0 to
// 0 before that.
int CZVAVIRecordFile::GetTimeRange(uint64_t &beginUs, uint64_t &endUs) {
    if (onDemuxRoad_)
        return demux_.GetTimeRange(beginUs, endUs);
    if (writing_) {
        beginUs = beginTimeUs_;
        endUs = endTimeUs_;
        return kOk;
    }
    if (frameTimes_.empty()) {
        beginUs = endUs = 0;
        return kOk;
    }
    beginUs = frameTimes_[beginsWithIV_ && frameTimes_.size() >= 2 ? 1 : 0];
    endUs = frameTimes_.back();
    return kOk;
}
