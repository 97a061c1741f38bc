/*
 * Writes and reads the parts of an MP4 file: a buffered file channel, a tree of boxes, the sample
 * tables of a track and the journal that lists samples already stored. When writing, AddSample
 * collects records, AssignDecodeTimes turns their presentation times into decode times and
 * durations, and BuildChildren makes the boxes from both. ComputeSizes must then run before
 * WriteTree, which sends the tree through the channel. The media box starts with a fixed 16-byte
 * prefix that PatchSize fills in once the payload length is known. In the other direction,
 * BuildIndex expands chunk tables into one position per sample.
 */
#include "mp4_boxes.h"

#include "frame_head.h"
#include "parameter_sets.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <unistd.h>

namespace recordfile {

// ---- channel ----

CMp4BufferedFile::CMp4BufferedFile() = default;

CMp4BufferedFile::~CMp4BufferedFile() {
    // The result of Close is lost here; a caller who must know whether the last buffered bytes
    // were written has to call Close itself.
    Close();
}

// Answers 0, -2 for a missing file, -3 for denied access and -1 for other failures. On a channel
// that is already open it answers 0 and ignores the new path.
int CMp4BufferedFile::Open(const char *path, Mode mode) {
    if (!path)
        return -1;
    if (file_)
        return 0;
    // Only writes are buffered: a file opened for reading costs no buffer.
    if (mode != ForReading && !buffer_) {
        buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
        if (!buffer_)
            return -1;
    }
    // "wb" empties an existing file, while "r+b" keeps its content and fails when there is none.
    file_ = std::fopen(path, mode == ForReading ? "rb" : mode == ForWriting ? "wb" : "r+b");
    if (!file_)
        return errno == ENOENT ? -2 : (errno == EACCES || errno == EPERM) ? -3 : -1;
    fill_ = 0;
    failed_ = false;
    return 0;
}

// The buffer counts as empty even after a short write, so the bytes are not tried again. failed_
// keeps the error until the next Open.
bool CMp4BufferedFile::flushBuffer() {
    if (!fill_)
        return true;
    const bool ok = std::fwrite(buffer_.get(), 1, fill_, file_) == fill_;
    fill_ = 0;
    if (!ok)
        failed_ = true;
    return ok;
}

int64_t CMp4BufferedFile::Position() const {
    if (!file_)
        return -2;
    // The logical position: what stdio has taken, plus what still waits in the buffer, plus the
    // bias. With 4096 bytes handed over, 100 waiting and no bias it is 4196.
    return int64_t(ftello(file_)) + int64_t(fill_) + bias_;
}

int64_t CMp4BufferedFile::Write(const void *data, size_t length) {
    if (!file_ || !buffer_)
        return -2;
    // The strict comparison keeps fill_ below kBufferSize. Anything that does not fit first pushes
    // out the waiting bytes, which preserves the order; a block as large as the buffer then goes
    // straight to the file. A failed flush does not change the result here: it shows in Flush and
    // Close.
    if (length < kBufferSize - fill_) {
        std::memcpy(buffer_.get() + fill_, data, length);
        fill_ += length;
        return int64_t(length);
    }
    flushBuffer();
    if (length >= kBufferSize) {
        const size_t done = std::fwrite(data, 1, length, file_);
        if (done != length)
            failed_ = true;
        return int64_t(done);
    }
    std::memcpy(buffer_.get(), data, length);
    fill_ = length;
    return int64_t(length);
}

int CMp4BufferedFile::Flush() {
    if (!file_)
        return -1;
    flushBuffer();
    if (std::fflush(file_) != 0)
        failed_ = true;
    // The error sticks: after one failed write every later Flush on this open file answers -1,
    // even if its own work succeeded.
    return failed_ ? -1 : 0;
}

int CMp4BufferedFile::Seek(int64_t offset, Origin origin) {
    if (!file_)
        return -2;
    // Waiting bytes belong at the old position, so they must go out before the file moves. The
    // origin is passed on as a number, so the values of Origin have to match those of fseeko.
    if (buffer_)
        Flush();
    if (origin == Start)
        offset -= bias_; // positions handed out carry the bias
    return fseeko(file_, off_t(offset), int(origin)) == 0 ? 0 : -1;
}

int CMp4BufferedFile::Truncate() {
    // Cuts the file at the current position. Without the flush, ftello would miss the waiting
    // bytes and the cut would fall too early.
    if (!file_ || Flush() != 0)
        return -1;
    return ftruncate(fileno(file_), ftello(file_)) == 0 ? 0 : -1;
}

int CMp4BufferedFile::Close() {
    if (!file_)
        return 0;
    // Errors count only where there is a write buffer. A second Close answers 0, whatever the
    // first one reported.
    if (buffer_)
        Flush();
    if (std::fclose(file_) != 0 && buffer_)
        failed_ = true;
    file_ = nullptr;
    bias_ = 0;
    return failed_ ? -1 : 0;
}

size_t CMp4BufferedFile::Read(void *data, size_t length) {
    if (!file_)
        return 0;
    // Reads past the write buffer: after a Write, a Seek is needed first, which flushes the
    // waiting bytes.
    return std::fread(data, 1, length, file_);
}

namespace {
uint32_t be32At(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
} // namespace

std::string SampleJournalPath(const char *path) {
    return std::string(path ? path : "") + ".journal";
}

bool FindMediaArea(CMp4BufferedFile &file, int64_t fileSize, MediaArea &area) {
    // ftyp, then the prefix: free(8) and a 32-bit mdat header, or a 64-bit mdat header.
    int64_t pos = 0;
    // The bound on pos guarantees a full 16-byte header to read. Only ftyp boxes are stepped over;
    // any box that is neither ftyp nor one of the two prefix forms ends the search without
    // success.
    for (int box = 0; box < 4 && pos + 16 <= fileSize; ++box) {
        uint8_t h[16];
        if (file.Seek(pos, CMp4BufferedFile::Start) != 0 || file.Read(h, 16) != 16)
            return false;
        const uint32_t size = be32At(h);
        if (std::memcmp(h + 4, "ftyp", 4) == 0 && size >= 8) {
            pos += size;
            continue;
        }
        uint64_t mdatSize = 0;
        if (std::memcmp(h + 4, "free", 4) == 0 && size == 8 && std::memcmp(h + 12, "mdat", 4) == 0) {
            mdatSize = be32At(h + 8) >= 8 ? be32At(h + 8) - 8 : 0;
        } else if (std::memcmp(h + 4, "mdat", 4) == 0 && size == 1) {
            // In this form the size counts the whole 16-byte header, in the other only the 8 bytes
            // of the mdat header. With a 32-byte ftyp and a 32-bit size of 1008, the prefix is at
            // 32, the payload begins at 48 and ends at 1048, or at the end of the file if that
            // comes sooner.
            const uint64_t total = (uint64_t(be32At(h + 8)) << 32) | be32At(h + 12);
            mdatSize = total >= 16 ? total - 16 : 0;
        } else {
            return false;
        }
        area.prefix = pos;
        area.begin = pos + 16;
        // An mdat whose size was never written (0 bytes) runs to the end of the file.
        area.end = mdatSize
                       ? std::min<int64_t>(
                             area.begin + int64_t(std::min<uint64_t>(mdatSize, uint64_t(fileSize))), fileSize)
                       : fileSize;
        return true;
    }
    return false;
}

int64_t ReadSampleJournal(const char *journalPath, const MediaArea &area,
                          const std::function<bool(int64_t, uint32_t, const uint8_t *)> &each) {
    // No sample of ours is larger than a frame can be behind 4-byte lengths.
    constexpr uint32_t kLargest = 8u << 20;
    // end is where the next sample has to start and, at the end, the answer: the position after
    // the last accepted sample. A journal that cannot be opened or has another magic gives
    // area.begin.
    int64_t end = area.begin;
    CMp4BufferedFile journal;
    if (journal.Open(journalPath, CMp4BufferedFile::ForReading) != 0)
        return end;
    uint8_t magic[sizeof kJournalMagic];
    if (journal.Read(magic, sizeof magic) != sizeof magic ||
        std::memcmp(magic, kJournalMagic, sizeof magic) != 0)
        return end;
    uint8_t e[kJournalEntrySize];
    // An entry cut off at the end of the journal gives a short read and ends the loop like a
    // regular end.
    while (journal.Read(e, sizeof e) == sizeof e) {
        // Journal numbers are little-endian, unlike the big-endian ones in the boxes. With
        // area.begin at 48, entries (48, 1000) and (1048, 500) lead to 1548; a next entry with any
        // other offset stops the reading.
        uint64_t offset = 0;
        for (int i = 7; i >= 0; --i)
            offset = (offset << 8) | e[i];
        const uint32_t size =
            uint32_t(e[8]) | uint32_t(e[9]) << 8 | uint32_t(e[10]) << 16 | uint32_t(e[11]) << 24;
        const uint8_t *head = e + 12;
        const uint8_t kind = head[4];
        // An entry is believed only where the samples before it end and while its sample
        // is whole in the file.
        if (offset != uint64_t(end) || !tagAccepted(head) ||
            !(kind == 'I' || kind == 'P' || kind == 'V' || kind == 'A') || size > kLargest ||
            end + int64_t(size) > area.end)
            break;
        // A sample the callback turns down is not counted in the returned position, and nothing
        // after it is read.
        if (!each(end, size, head))
            break;
        end += int64_t(size);
    }
    return end;
}

// Computes value * factor / divisor in 128 bits, so the product cannot overflow. The sign is taken
// from value alone, so factor must not be negative. For 7 / 2 both roundings give 4; for -7 / 2
// Nearest gives -4, as halves go away from zero, and Up gives -3. A divisor of zero or less
// answers INT64_MIN.
int64_t RescaleTime(int64_t value, int64_t factor, int64_t divisor, Rounding rounding) {
    if (divisor <= 0)
        return INT64_MIN;
    const bool negative = value < 0;
    const __int128 mag = negative ? -__int128(value) : __int128(value);
    const __int128 product = mag * factor;
    __int128 q = product / divisor;
    const __int128 r = product % divisor;
    if (rounding == Rounding::Nearest) {
        if (r * 2 >= divisor)
            ++q;
    } else if (!negative && r != 0) {
        ++q; // toward positive infinity; mirrored for negative values
    }
    const __int128 result = negative ? -q : q;
    // Results outside the 64-bit range are held at its ends instead of wrapping round.
    if (result > INT64_MAX)
        return INT64_MAX;
    if (result < INT64_MIN)
        return INT64_MIN;
    return int64_t(result);
}

// ---- tree ----

atom_basic::atom_basic(const char *t) {
    // Copying stops at a zero byte, so a type with a zero inside is known to the tree only by the
    // part before it.
    for (int i = 0; i < 4 && t[i]; ++i)
        type[i] = t[i];
}

atom_basic::~atom_basic() {
    // Deep trees are not expected, but children go before their parent either way.
    while (!children.empty())
        children.pop_back();
}

// Takes ownership; child must not be null. The returned pointer stays valid while the parent keeps
// the child, because growing the vector moves only the owning pointers, not the boxes.
atom_basic *atom_basic::Add(std::unique_ptr<atom_basic> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

bool atom_basic::is(const char *t) const {
    return std::strncmp(type, t, 4) == 0 && type[4] == 0;
}

atom_basic *atom_basic::Find(const char *t) const {
    // Searches depth first and in file order, so a match inside an earlier child wins over a later
    // sibling. The box itself is not tested.
    for (const auto &c : children) {
        if (c->is(t))
            return c.get();
        if (atom_basic *found = c->Find(t))
            return found;
    }
    return nullptr;
}

void atom_basic::Collect(const char *t, std::vector<atom_basic *> &out) const {
    for (const auto &c : children) {
        if (c->is(t))
            out.push_back(c.get());
        c->Collect(t, out);
    }
}

uint32_t atom_basic::ComputeSizes() {
    // The bytes in own already include their 8-byte header, while a typed container gets its
    // header only in WriteTree and must add 8. A container without a type adds nothing. A
    // container holding just a 92-byte tkhd comes to 100.
    uint64_t total = container && type[0] ? 8 : own.size();
    for (auto &c : children)
        total += c->ComputeSizes();
    totalSize = uint32_t(total);
    // The first four bytes of own are the size field, which was a placeholder until now.
    if (!own.empty()) {
        own[0] = uint8_t(total >> 24);
        own[1] = uint8_t(total >> 16);
        own[2] = uint8_t(total >> 8);
        own[3] = uint8_t(total);
    }
    return totalSize;
}

void atom_basic::WriteTree(CMp4BufferedFile &channel) {
    // A written box is skipped together with its children, so children added to it later are not
    // written. A container without a type is not marked, so a root can be walked again to write
    // just the boxes added since.
    if (written)
        return;
    const bool typedContainer = container && type[0];
    if (!own.empty() || typedContainer)
        written = true;
    // PatchSize relies on this position to find the media prefix again.
    filePosition = channel.Position();
    if (!own.empty()) {
        channel.Write(own.data(), own.size());
    } else if (typedContainer) {
        const uint8_t head[8] = {uint8_t(totalSize >> 24), uint8_t(totalSize >> 16), uint8_t(totalSize >> 8),
                                 uint8_t(totalSize),       uint8_t(type[0]),         uint8_t(type[1]),
                                 uint8_t(type[2]),         uint8_t(type[3])};
        channel.Write(head, 8);
    }
    for (auto &c : children)
        c->WriteTree(channel);
}

atom_mdat::atom_mdat() : atom_basic("mdat") {
    // The prefix before the length is known: an empty free box and an mdat header of size 0.
    // FindMediaArea takes such an mdat to run to the end of the file.
    own = {0, 0, 0, 8, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 'm', 'd', 'a', 't'};
}

void atom_mdat::PrefixFor(uint64_t L, uint8_t out[16]) {
    // Both forms take 16 bytes, so the payload stays put when the size outgrows 32 bits: the 8
    // bytes of the free box become part of the longer mdat header. A payload of 4294967287 bytes
    // is the last to fit the short form; 1000 bytes are stored as 1008.
    if (L + 8 > 0xFFFFFFFFull) {
        const uint64_t size = L + 16;
        const uint8_t head[8] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
        std::memcpy(out, head, 8);
        for (int i = 0; i < 8; ++i)
            out[8 + i] = uint8_t(size >> (56 - 8 * i));
    } else {
        const uint32_t size = uint32_t(L + 8);
        const uint8_t head[16] = {0,
                                  0,
                                  0,
                                  8,
                                  'f',
                                  'r',
                                  'e',
                                  'e',
                                  uint8_t(size >> 24),
                                  uint8_t(size >> 16),
                                  uint8_t(size >> 8),
                                  uint8_t(size),
                                  'm',
                                  'd',
                                  'a',
                                  't'};
        std::memcpy(out, head, 16);
    }
}

void atom_mdat::PatchSize(CMp4BufferedFile &channel, uint64_t L) {
    // Needs filePosition from WriteTree. Both seeks flush the channel, so the prefix lands at its
    // own place and later writes go on where they had stopped.
    const int64_t back = channel.Position();
    uint8_t prefix[16];
    PrefixFor(L, prefix);
    if (channel.Seek(filePosition, CMp4BufferedFile::Start) == 0)
        channel.Write(prefix, 16);
    channel.Seek(back, CMp4BufferedFile::Start);
}

// ---- track ----

void atom_trak::AddSample(int64_t offset, uint32_t size, int64_t pts, bool key) {
    // Grows from 0 to at least 2048 records, then 6144 and so on, which keeps copying rare in long
    // recordings.
    if (records.size() == records.capacity())
        records.reserve(records.size() * 2 + 2048);
    // sync is 1 for a key sample and 2 for any other; BuildChildren tests for 1.
    records.push_back({offset, pts, 0, size, 1, 0, 1, key ? 1u : 2u});
    if (key)
        ++keyCount;
    totalBytes += size;
    ++recordCount;
    ++sampleCount;
}

// Works on the whole track, so it runs after the last AddSample and before BuildChildren.
// Presentation times 0, 3, 1, 2 are sorted to 0, 1, 2, 3; the largest lead over a presentation
// time is 1, so decode times become -1, 0, 1, 2. The composition offsets are then 1, 3, 0, 0,
// editMediaTime is 1 and the duration is 4.
void atom_trak::AssignDecodeTimes(int64_t lastDuration) {
    compositionOffsets.clear();
    editMediaTime = 0;
    duration = 0;
    const size_t n = records.size();
    if (n == 0)
        return;
    // Decode times are the presentation times in rising order, each a tick after the one
    // before at least, moved back as far as needed for no picture to be shown before it
    // is decoded: what a B-frame stream needs, and presentation times for any other.
    std::vector<int64_t> dts(n);
    for (size_t i = 0; i < n; ++i)
        dts[i] = records[i].pts;
    if (kind == 0)
        std::sort(dts.begin(), dts.end());
    // Equal times are pulled apart, as every duration has to be at least one tick. Times 0, 0, 40
    // become 0, 1, 40, which then also need a delay of 1 and composition offsets.
    for (size_t i = 1; i < n; ++i)
        if (dts[i] <= dts[i - 1])
            dts[i] = dts[i - 1] + 1;
    int64_t delay = 0, first = INT64_MAX;
    for (size_t i = 0; i < n; ++i) {
        delay = std::max(delay, dts[i] - records[i].pts);
        first = std::min(first, records[i].pts);
    }
    for (int64_t &d : dts)
        d -= delay;
    bool reordered = false;
    for (size_t i = 0; i < n; ++i)
        reordered = reordered || records[i].pts != dts[i];
    if (reordered) {
        compositionOffsets.resize(n);
        // The delay has put each decode time at or before its presentation time, so the difference
        // is not negative and fits an unsigned field.
        for (size_t i = 0; i < n; ++i)
            compositionOffsets[i] = uint32_t(records[i].pts - dts[i]);
        editMediaTime = first - dts[0];
    }
    for (size_t i = 0; i + 1 < n; ++i)
        records[i].duration = dts[i + 1] - dts[i];
    // The last sample has no successor to measure against: it repeats the duration before it, and
    // a lone sample takes lastDuration, but at least one tick.
    records[n - 1].duration = n > 1 ? records[n - 2].duration : std::max<int64_t>(lastDuration, 1);
    duration = dts[n - 1] - dts[0] + records[n - 1].duration;
}

void atom_trak::AddFrameHead(const uint8_t *h) {
    if (frameHeads.size() + 48 > frameHeads.capacity())
        frameHeads.reserve(((frameHeads.size() / 48) * 2 + 2048) * 48);
    // h must point to 48 readable bytes, more than the 40 of a ZVFrameHead.
    frameHeads.insert(frameHeads.end(), h, h + 48);
}

namespace {
// Builds the bytes of one box in big-endian order. The first four bytes are a place for the size,
// which ComputeSizes fills in. box() moves the bytes out, so a builder serves for one box.
class Bytes {
public:
    explicit Bytes(const char *type) {
        u32(0);
        b.insert(b.end(), type, type + 4);
    }
    Bytes &u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes &u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes &u32(uint32_t v) { return u16(v >> 16).u16(v); }
    Bytes &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Bytes &zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes &raw(const void *p, size_t n) {
        const uint8_t *q = static_cast<const uint8_t *>(p);
        b.insert(b.end(), q, q + n);
        return *this;
    }
    std::unique_ptr<atom_basic> box(const char *type) {
        auto a = std::make_unique<atom_basic>(type);
        a->own = std::move(b);
        return a;
    }
    std::vector<uint8_t> b;
};

std::unique_ptr<atom_basic> containerBox(const char *type) {
    auto a = std::make_unique<atom_basic>(type);
    a->container = true;
    return a;
}

void matrix(Bytes &b) {
    // The identity transform: 1.0 is 0x00010000 in 16.16 format, and 0x40000000 in the 2.30 format
    // of the last entry.
    const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        b.u32(v);
}

// Reads six bytes, so the caller checks the length first. Besides the 12 sync bits it wants a
// sampling index below 13 and a frame length of at least the 7 header bytes, which filters out
// chance matches.
bool validAdts(const uint8_t *p) {
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
        return false;
    const int sfi = (p[2] >> 2) & 0xF;
    const uint32_t frameLen = ((p[3] & 3u) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
    return sfi < 13 && frameLen >= 7;
}

void descriptorLength(Bytes &b, uint32_t len) {
    // The length is spread over four bytes of seven bits, the first three only announcing another
    // one. len must therefore stay below 128, and each descriptor costs 5 bytes besides its
    // content.
    b.u8(0x80).u8(0x80).u8(0x80).u8(len);
}
} // namespace

void atom_trak::BuildChildren(bool h264Flag) {
    // A track without samples gets no boxes. Each call appends a full set, so call it once per
    // track.
    if (recordCount == 0)
        return;
    const bool video = kind == 0;
    // tkhd and elst count in milliseconds, the media boxes in the track's own timescale. Rounding
    // up keeps the tail of the last sample: 3001 ticks at 90000 become 34 ms, not 33.
    const int64_t ms = RescaleTime(duration, 1000, timescale, Rounding::Up);
    // tkhd
    {
        // Version 1 of a box has 64-bit times; it is chosen as soon as the value reaches
        // 0x7FFFFFFF.
        const bool v1 = ms >= 0x7FFFFFFF;
        Bytes b("tkhd");
        b.u8(v1 ? 1 : 0).u8(0).u16(3);
        if (v1)
            b.u64(0).u64(0);
        else
            b.u32(0).u32(0);
        b.u32(trackId).u32(0);
        if (v1)
            b.u64(uint64_t(ms));
        else
            b.u32(uint32_t(ms));
        b.zeros(8).u16(0).u16(0).u16(video ? 0 : 0x0100).u16(0);
        matrix(b);
        b.u32(video ? width << 16 : 0).u32(video ? height << 16 : 0);
        Add(b.box("tkhd"));
    }
    if (editMediaTime > 0) {
        // The first picture shown is the one at the start: reordered samples are decoded
        // ahead of it.
        atom_basic *edts = Add(containerBox("edts"));
        Bytes b("elst");
        const bool v1 = ms >= 0x7FFFFFFF || editMediaTime >= 0x7FFFFFFF;
        b.u8(v1 ? 1 : 0).u8(0).u16(0).u32(1);
        // The two values have different units: the length of the edit is in milliseconds, its
        // start in the track's timescale.
        if (v1)
            b.u64(uint64_t(ms)).u64(uint64_t(editMediaTime));
        else
            b.u32(uint32_t(ms)).u32(uint32_t(editMediaTime));
        b.u16(1).u16(0);
        edts->Add(b.box("elst"));
    }
    atom_basic *mdia = Add(containerBox("mdia"));
    {
        const bool v1 = duration >= 0x7FFFFFFF;
        Bytes b("mdhd");
        b.u8(v1 ? 1 : 0).u8(0).u16(0);
        if (v1)
            b.u64(0).u64(0);
        else
            b.u32(0).u32(0);
        b.u32(timescale);
        if (v1)
            b.u64(uint64_t(duration));
        else
            b.u32(uint32_t(duration));
        b.u16(language).u16(0);
        mdia->Add(b.box("mdhd"));
    }
    {
        Bytes b("hdlr");
        b.u32(0).u32(0).raw(video ? "vide" : "soun", 4).zeros(12);
        const char *name = video ? "VideoHandler" : "SoundHandler";
        b.raw(name, std::strlen(name) + 1);
        mdia->Add(b.box("hdlr"));
    }
    atom_basic *minf = mdia->Add(containerBox("minf"));
    if (video) {
        Bytes b("vmhd");
        b.u8(0).u8(0).u16(1).u16(0).u16(0).u16(0).u16(0);
        minf->Add(b.box("vmhd"));
    } else {
        Bytes b("smhd");
        b.u32(0).u16(0).u16(0);
        minf->Add(b.box("smhd"));
    }
    {
        atom_basic *dinf = minf->Add(containerBox("dinf"));
        Bytes b("dref");
        // One "url " entry whose flag 1 says that the media lies in this same file. The sample
        // entries below refer to it by index 1.
        b.u32(0).u32(1).u32(12).raw("url ", 4).u32(1);
        dinf->Add(b.box("dref"));
    }
    atom_basic *stbl = minf->Add(containerBox("stbl"));
    // stsd and its sample entry
    {
        Bytes sd("stsd");
        sd.u32(0).u32(1);
        atom_basic *stsd = stbl->Add(sd.box("stsd"));
        if (video && (codec == 4 || codec == 5)) {
            // JPEG pictures: an MPEG-4 visual entry whose decoder configuration names
            // JPEG (object type 0x6C), as ffmpeg and GStreamer read it.
            Bytes e("mp4v");
            // After the data reference index come width and height, 72 dpi as 16.16 numbers and
            // one frame per sample; the next line leaves the compressor name empty and gives a
            // depth of 24 bits.
            e.zeros(6).u16(1).zeros(16).u16(width).u16(height).u32(0x00480000).u32(0x00480000).u32(0).u16(1);
            e.zeros(32).u16(0x18).u16(0xFFFF);
            atom_basic *entry = stsd->Add(e.box("mp4v"));
            Bytes d("esds");
            d.u32(0).u8(0x03);
            // 3 bytes of its own, then a 13-byte and a 1-byte descriptor with 5 bytes of head
            // each: 27. A change to a part below has to be carried into this sum.
            descriptorLength(d, 3 + (5 + 13) + (5 + 1));
            d.u16(trackId).u8(0).u8(0x04);
            descriptorLength(d, 13);
            d.u8(0x6C).u8(0x04 << 2 | 1).u8(0).u16(0).u32(0).u32(0);
            d.u8(0x06);
            descriptorLength(d, 1);
            d.u8(0x02);
            entry->Add(d.box("esds"));
        } else if (video) {
            const char *t = h264Flag ? "avc1" : "hvc1";
            Bytes e(t);
            e.zeros(6).u16(1).zeros(16).u16(width).u16(height).u32(0x00480000).u32(0x00480000).u32(0).u16(1);
            e.zeros(32).u16(0x18).u16(0xFFFF);
            atom_basic *entry = stsd->Add(e.box(t));
            // The parameter sets come from headCapture, which must be filled by now. If no record
            // can be built from it, the entry is written without a configuration box.
            const std::vector<uint8_t> rec =
                h264Flag ? BuildAvcConfigurationRecord(headCapture.data(), headCapture.size())
                         : BuildHevcConfigurationRecord(headCapture.data(), headCapture.size());
            if (!rec.empty()) {
                Bytes c(h264Flag ? "avcC" : "hvcC");
                c.raw(rec.data(), rec.size());
                entry->Add(c.box(h264Flag ? "avcC" : "hvcC"));
            }
        } else {
            uint8_t t[4] = {0, 0, 0, 0};
            switch (codec) {
            case 0:
                std::memcpy(t, "ms\x00\x01", 4);
                break;
            case 1:
                std::memcpy(t, "alaw", 4);
                break;
            case 2:
                std::memcpy(t, "ulaw", 4);
                break;
            case 3:
                std::memcpy(t, "ms\x00\x61", 4);
                break;
            case 10:
                std::memcpy(t, "mp4a", 4);
                break;
            case 200:
                std::memcpy(t, "fLaC", 4);
                break;
            default:
                break;
            }
            char tname[5] = {char(t[0]), char(t[1]), char(t[2]), char(t[3]), 0};
            Bytes e("\0\0\0\0");
            // The code goes in by memcpy because it may contain zero bytes. The tree sees only
            // tname up to the first zero, while the file gets all four bytes.
            std::memcpy(e.b.data() + 4, t, 4);
            e.zeros(6)
                .u16(1)
                .u16(codec == 3 ? 1 : 0)
                .u16(0)
                .u32(0)
                .u16(channels)
                .u16(bitsPerSample)
                .u16(0)
                .u16(0);
            // The sample rate is a 16.16 number taken from the timescale; 65536 and above do not
            // fit, and 0 is written.
            e.u32(timescale < 65536 ? timescale << 16 : 0);
            auto entryBox = e.box(tname);
            atom_basic *entry = stsd->Add(std::move(entryBox));
            if (codec == 10) {
                const bool adts = headCapture.size() >= 7 && validAdts(headCapture.data());
                const uint32_t A = adts ? 2 : 0;
                Bytes d("esds");
                d.u32(0).u8(0x03);
                descriptorLength(d, A == 2 ? 34 : 27);
                d.u16(trackId).u8(0).u8(0x04);
                descriptorLength(d, A == 2 ? 20 : 13);
                d.u8(0x40).u8(0x15).u8(0).u16(0).u32(0).u32(0);
                if (adts) {
                    const uint8_t *h = headCapture.data();
                    const uint32_t profile = h[2] >> 6, sfi = (h[2] >> 2) & 0xF,
                                   chan = ((h[2] & 1u) << 2) | (h[3] >> 6);
                    d.u8(0x05);
                    descriptorLength(d, 2);
                    // Packs object type, sampling index and channel count into two bytes. A stereo
                    // AAC-LC header at 44100 Hz has profile 1, sfi 4 and chan 2, which gives 0x12
                    // 0x10. These bytes and their 5-byte head are the 7 by which both lengths
                    // above grow.
                    d.u8(((profile + 1) << 3) | (sfi >> 1)).u8(((sfi & 1) << 7) | (chan << 3));
                }
                d.u8(0x06);
                descriptorLength(d, 1);
                d.u8(0x02);
                entry->Add(d.box("esds"));
            } else if (codec == 200) {
                Bytes d("dfLa");
                d.u32(0);
                entry->Add(d.box("dfLa"));
            }
        }
    }
    // stts
    {
        Bytes b("stts");
        b.u32(0).u32(0);
        uint32_t entries = 0;
        // Runs of equal durations become one entry: 40, 40, 40, 33 gives (3, 40) and (1, 33).
        for (size_t i = 0; i < records.size();) {
            size_t j = i;
            const uint32_t d = uint32_t(records[i].duration);
            while (j < records.size() && uint32_t(records[j].duration) == d)
                ++j;
            b.u32(uint32_t(j - i)).u32(d);
            ++entries;
            i = j;
        }
        // The number of runs is known only now. Size and type take bytes 0 to 7 and version with
        // flags 8 to 11, so the count is at 12; ctts and stsc are completed the same way.
        b.b[12] = uint8_t(entries >> 24);
        b.b[13] = uint8_t(entries >> 16);
        b.b[14] = uint8_t(entries >> 8);
        b.b[15] = uint8_t(entries);
        stbl->Add(b.box("stts"));
    }
    if (!compositionOffsets.empty()) {
        Bytes b("ctts");
        b.u32(0).u32(0);
        uint32_t entries = 0;
        for (size_t i = 0; i < compositionOffsets.size();) {
            size_t j = i;
            while (j < compositionOffsets.size() && compositionOffsets[j] == compositionOffsets[i])
                ++j;
            b.u32(uint32_t(j - i)).u32(compositionOffsets[i]);
            ++entries;
            i = j;
        }
        b.b[12] = uint8_t(entries >> 24);
        b.b[13] = uint8_t(entries >> 16);
        b.b[14] = uint8_t(entries >> 8);
        b.b[15] = uint8_t(entries);
        stbl->Add(b.box("ctts"));
    }
    // Without an stss box readers take every sample as a key, so a track of keys alone needs none.
    // Sample numbers in it start at 1.
    if (video && keyCount != 0 && keyCount != recordCount) {
        Bytes b("stss");
        b.u32(0).u32(uint32_t(keyCount));
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].sync == 1)
                b.u32(uint32_t(i + 1));
        stbl->Add(b.box("stss"));
    }
    {
        Bytes b("stsc");
        b.u32(0).u32(0);
        uint32_t entries = 0, last = 0, chunk = 0;
        for (const SampleRecord &r : records) {
            if (!r.chunkNumber)
                continue;
            ++chunk;
            // An entry holds until the next one, so it is written only where the number of samples
            // changes. Chunks of 3, 3 and 2 samples give (1, 3) and (3, 2), each with sample
            // description 1.
            if (entries == 0 || r.samplesInChunk != last) {
                b.u32(chunk).u32(r.samplesInChunk).u32(1);
                last = r.samplesInChunk;
                ++entries;
            }
        }
        b.b[12] = uint8_t(entries >> 24);
        b.b[13] = uint8_t(entries >> 16);
        b.b[14] = uint8_t(entries >> 8);
        b.b[15] = uint8_t(entries);
        stbl->Add(b.box("stsc"));
    }
    {
        Bytes b("stsz");
        b.u32(0);
        bool uniform = true;
        for (const SampleRecord &r : records)
            uniform = uniform && r.size == records[0].size;
        if (uniform) {
            // A non-zero size here replaces the table. Zero would announce that a table follows,
            // so 1 is written when all sizes are 0.
            b.u32(records[0].size ? records[0].size : 1).u32(uint32_t(records.size()));
        } else {
            b.u32(0).u32(uint32_t(records.size()));
            for (const SampleRecord &r : records)
                b.u32(r.size);
        }
        stbl->Add(b.box("stsz"));
    }
    {
        // Looks only at the last sample, which relies on offsets rising through the track.
        const bool co64 = !records.empty() && uint64_t(records.back().offset) >= (1ull << 32);
        Bytes b(co64 ? "co64" : "stco");
        // chunkCount is written ahead of the entries, so it must equal the number of records with
        // a chunkNumber.
        b.u32(0).u32(uint32_t(chunkCount));
        for (const SampleRecord &r : records) {
            if (!r.chunkNumber)
                continue;
            if (co64)
                b.u64(uint64_t(r.offset));
            else
                b.u32(uint32_t(r.offset));
        }
        stbl->Add(b.box(co64 ? "co64" : "stco"));
    }
}

void atom_trak::BuildIndex() {
    index.clear();
    const uint32_t count = stszCount;
    if (count == 0)
        return;
    index.reserve(count);
    size_t entry = 0;
    for (size_t chunk = 0; chunk < chunkOffsets.size() && index.size() < count; ++chunk) {
        // Chunk numbers in stscFirst start at 1, and an entry applies until the first chunk of the
        // next one.
        while (entry + 1 < stscFirst.size() && stscFirst[entry + 1] == chunk + 1)
            ++entry;
        const uint32_t perChunk = entry < stscPerChunk.size() ? stscPerChunk[entry] : 0;
        // Only the start of a chunk is stored; the samples in it follow one another. Chunks at
        // 1000 and 5000 with two samples each and sizes 100, 200, 300 put the samples at 1000,
        // 1100 and 5000. The index ends at stszCount, or earlier when the chunks run out.
        int64_t offset = int64_t(chunkOffsets[chunk]);
        for (uint32_t s = 0; s < perChunk && index.size() < count; ++s) {
            const size_t n = index.size();
            const uint32_t size = stszUniform ? stszUniform : (n < stszSizes.size() ? stszSizes[n] : 0);
            index.push_back({offset, int32_t(size)});
            offset += size;
        }
    }
}

} // namespace recordfile
