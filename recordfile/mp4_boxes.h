#pragma once
// MP4 box model: the buffered file channel, the box tree with its write pass, the track
// record, and the time rescaling shared by the writer and the readers.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recordfile {

class CMp4BufferedFile {
public:
    static constexpr size_t kBufferSize = 0x80000;
    enum Mode { ForReading, ForWriting, ForUpdating };
    enum Origin { Start = SEEK_SET, Current = SEEK_CUR, End = SEEK_END };

    CMp4BufferedFile();
    ~CMp4BufferedFile();
    CMp4BufferedFile(const CMp4BufferedFile &) = delete;
    CMp4BufferedFile &operator=(const CMp4BufferedFile &) = delete;

    // 0; -1 null path or failure; -2 no such file; -3 access denied.
    int Open(const char *path, Mode mode);
    int64_t Position() const;
    int64_t Write(const void *data, size_t length);
    int Seek(int64_t offset, Origin origin);
    // Buffered bytes to the file and on to the system; 0, or -1 once any write failed.
    int Flush();
    // 0, or -1 when a write, the last flush or the close failed.
    int Close();
    bool isOpen() const { return file_ != nullptr; }
    // A write failed since the file was opened (a full disk); the file is incomplete.
    bool failed() const { return failed_; }
    // Cuts the file at the current position (repairing a cut recording).
    int Truncate();
    // Reads go straight to the file; bytes read.
    size_t Read(void *data, size_t length);
    bool atEnd() const { return !file_ || std::feof(file_); }

    // Tests of the 4 GiB layout rules: positions are reported this much further on.
    void simulateOffset(int64_t bias) { bias_ = bias; }

private:
    bool flushBuffer();
    FILE *file_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t fill_ = 0;
    int64_t bias_ = 0;
    bool failed_ = false;
};

enum class Rounding { Up, Nearest };
// value * factor / divisor without overflow; INT64_MIN for a divisor of 0 or less.
int64_t RescaleTime(int64_t value, int64_t factor, int64_t divisor, Rounding rounding);

class atom_basic {
public:
    explicit atom_basic(const char *type = "");
    virtual ~atom_basic();
    atom_basic(const atom_basic &) = delete;
    atom_basic &operator=(const atom_basic &) = delete;

    atom_basic *Add(std::unique_ptr<atom_basic> child);
    atom_basic *Find(const char *type) const;
    void Collect(const char *type, std::vector<atom_basic *> &out) const;
    uint32_t ComputeSizes();
    void WriteTree(CMp4BufferedFile &channel);
    bool is(const char *type) const;

    char type[5] = {};
    std::vector<uint8_t> own; // header and fields of this box alone; empty for containers
    bool container = false;
    int64_t filePosition = 0;
    bool fragmented = false;
    bool written = false;
    uint32_t totalSize = 0;
    atom_basic *parent = nullptr;
    std::vector<std::unique_ptr<atom_basic>> children;
    // free boxes of a file: the frame-head trailer entries.
    struct TrailerEntry {
        uint32_t trackId;
        std::vector<uint8_t> data;
    };
    std::vector<TrailerEntry> trailer;
};

class atom_mdat : public atom_basic {
public:
    atom_mdat();
    // Rewrites the 16-byte prefix for media length L: a 32-bit mdat size, or a 64-bit
    // header replacing the leading free box when the size does not fit 32 bits.
    void PatchSize(CMp4BufferedFile &channel, uint64_t mediaLength);
    static void PrefixFor(uint64_t mediaLength, uint8_t out[16]);
};

// While a file is written, each sample's place, size and 48-byte frame head also go to a
// journal beside it (the file's name + ".journal"), handed to the disk with the samples;
// Close removes it. The samples themselves lie back to back in mdat, as every reader
// expects, so a file whose moov was never written is read and repaired from its journal.
std::string SampleJournalPath(const char *path);
constexpr uint8_t kJournalMagic[8] = {'Z', 'V', 'M', 'P', '4', 'J', 'N', 'L'};
// u64 offset and u32 size (little-endian), then the frame head.
constexpr size_t kJournalEntrySize = 60;

// The first mdat of a file of ours: its 16-byte prefix, where its first sample starts,
// and how far samples may run (the mdat's end, or the file's while its size was never
// written).
struct MediaArea {
    int64_t prefix = 0, begin = 0, end = 0;
};
bool FindMediaArea(CMp4BufferedFile &file, int64_t fileSize, MediaArea &area);
// each(offset, size, head48) for every whole sample the journal names, in file order and
// back to back from the area's beginning, until it answers false or an entry does not
// fit; where the last whole sample ends.
int64_t ReadSampleJournal(const char *journalPath, const MediaArea &area,
                          const std::function<bool(int64_t, uint32_t, const uint8_t *)> &each);

struct SampleRecord {
    int64_t offset;
    int64_t pts; // presentation time in the track's timescale, from the track's start
    int64_t duration;
    uint32_t size;
    uint32_t samplesInChunk;
    uint32_t chunkNumber;
    uint32_t count;
    uint32_t sync;
};

struct IndexEntry {
    int64_t offset;
    int32_t size;
};

struct KeyFrameEntry {
    int64_t timeUs;
    int64_t offset;
    int64_t startOffset;
    bool disabled;
};

enum CodecKind {
    kCodecUnknown = -1,
    kCodecH264 = 0,
    kCodecH265 = 1,
    kCodecMpeg4 = 2,
    kCodecAac = 3,
    kCodecFlac = 4
};

class atom_trak : public atom_basic {
public:
    atom_trak() : atom_basic("trak") { container = true; }
    void AddSample(int64_t offset, uint32_t size, int64_t pts, bool key);
    void AddFrameHead(const uint8_t *header48);
    // At close: decode times (presentation times in order, never after their own) and the
    // sample durations; a lone sample lasts lastDuration.
    void AssignDecodeTimes(int64_t lastDuration);
    // At close: the track's boxes from its records; the edit is in movie units (ms).
    void BuildChildren(bool h264Flag);

    int32_t kind = -1;
    uint32_t trackId = 0;
    int32_t codec = 0;
    uint32_t language = 0x55C4;
    uint32_t timescale = 0;
    int64_t duration = 0;
    uint32_t channels = 1, bitsPerSample = 16;
    int64_t totalBytes = 0;
    uint32_t height = 0, width = 0;
    int32_t recordCount = 0, sampleCount = 0, chunkCount = 0, keyCount = 0;
    std::vector<SampleRecord> records;
    // Video: the parameter sets of the first key frame; AAC: its first ADTS header.
    std::vector<uint8_t> headCapture;
    std::vector<uint32_t> compositionOffsets; // empty when every sample shows at its decode time
    int64_t editMediaTime = 0;                // media time shown first, when not 0
    std::vector<uint8_t> frameHeads;          // 48 bytes per frame

    // read side
    std::vector<uint32_t> sttsCounts, sttsDeltas, stssNumbers, stscFirst, stscPerChunk, stszSizes;
    std::vector<uint64_t> chunkOffsets;
    uint32_t stszUniform = 0, stszCount = 0;
    std::vector<IndexEntry> index;
    std::vector<KeyFrameEntry> keyFrames;
    int32_t cursor = 0;
    int32_t codecKind = kCodecUnknown;
    uint32_t mediaTimescale = 0, readWidth = 0, readHeight = 0, avgBitRate = 0, channelCount = 0,
             sampleSize = 0, aacProfile = 0, samplingIndex = 0, sampleRate = 0, channelConfig = 0;
    void BuildIndex();
};

} // namespace recordfile
