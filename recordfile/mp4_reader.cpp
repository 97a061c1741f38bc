/*
 * Opens an MP4 recording, finds its samples and hands them out one frame per call, as a 40-byte
 * head followed by the media bytes. A walk over the boxes fills a tree and the track tables. From
 * there a plain file takes its frame heads from a free box, a fragmented one gets sample lists
 * from its moof boxes, and a file that yields neither is rebuilt from its journal. Reading merges
 * video and audio by file offset through one cursor per track, and seeking moves those cursors.
 * The parsers and frame readers share one channel and depend on where it stands, so the order of
 * reads and seeks matters. Open has to succeed before frames can be read or sought, and Close
 * resets the state for the next file.
 */
#include "mp4_reader.h"

#include "frame_head.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace recordfile {
namespace {
// Bounds the recursion of both box walkers, so a file of deeply nested boxes ends in -1 and not in
// an exhausted stack.
constexpr int kMaxDepth = 16;

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t *p) {
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}
uint16_t be16(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}

bool typeIs(const uint8_t *t, const char *name) {
    return std::memcmp(t, name, 4) == 0;
}
// Only the file's bytes are folded, so the name passed in must itself be lower case to match.
bool typeIsFolded(const uint8_t *t, const char *name) {
    for (int i = 0; i < 4; ++i)
        if (std::tolower(t[i]) != name[i])
            return false;
    return true;
}

// Reads bits from the highest of each byte downwards. Past the end it supplies zero bits and still
// advances, so callers may read a short record without checking; left() tells what really remains.
class Bits {
public:
    Bits(const uint8_t *p, size_t n) : p_(p), n_(n * 8) {}
    uint32_t u(int k) {
        uint32_t v = 0;
        for (int i = 0; i < k; ++i) {
            v <<= 1;
            if (pos_ < n_)
                v |= (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
            ++pos_;
        }
        return v;
    }
    size_t left() const { return pos_ < n_ ? n_ - pos_ : 0; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

const uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

// Five bits, with 31 as an escape to six more: 31 followed by 10 gives type 42.
uint32_t objectType(Bits &b) {
    uint32_t t = b.u(5);
    if (t == 31)
        t = 32 + b.u(6);
    return t;
}
// Index 15 means the rate itself follows in 24 bits. Indexes 13 and 14 have no table entry and
// give 0, which callers take as unknown.
uint32_t samplingRate(Bits &b, uint32_t &index) {
    index = b.u(4);
    if (index == 15)
        return b.u(24);
    return index < 13 ? kAacRates[index] : 0;
}

void parseAudioSpecificConfig(const uint8_t *p, size_t n, atom_trak *t) {
    if (n == 0 || n * 8 > 2147483639u)
        return;
    Bits b(p, n);
    uint32_t type = objectType(b), sfi = 0;
    const uint32_t baseRate = samplingRate(b, sfi);
    const uint32_t chan = b.u(4);
    uint32_t extRate = 0;
    bool sbr = false;
    // These two types announce a rate extension up front: the extended rate comes next, then the
    // object type of the underlying stream.
    if (type == 5 || type == 29) {
        uint32_t ei;
        extRate = samplingRate(b, ei);
        sbr = true;
        const uint32_t base = objectType(b);
        if (base == 22)
            b.u(4);
    } else if (b.left() >= 16) {
        if (b.u(11) == 0x2B7) {
            const uint32_t ext = objectType(b);
            if (ext == 5 && b.u(1)) {
                uint32_t ei;
                extRate = samplingRate(b, ei);
                sbr = true;
            }
        }
    }
    // Configurations 1 to 6 equal their channel count and 7 stands for eight channels. Others give
    // 0, which BuildFragmentIndex refuses for an audio track.
    t->channelCount = chan >= 1 && chan <= 6 ? chan : chan == 7 ? 8 : 0;
    if (type == 29 && sfi <= 2)
        t->sampleRate = sfi == 0 ? 44100 : sfi == 1 ? 48000 : 32000;
    else
        t->sampleRate = sbr && extRate ? extRate : baseRate;
    // An ADTS header stores the object type less one, so AAC-LC, type 2, becomes 1. readFragmented
    // puts this value into the headers it makes.
    t->aacProfile = type ? type - 1 : 0;
    t->samplingIndex = sfi;
    t->channelConfig = chan;
}

// The parameter sets of an avcC or hvcC record, each behind 00 00 00 01; empty for a
// record that does not hold together.
std::vector<uint8_t> ParameterSetsOf(const uint8_t *p, size_t n, bool hevc) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    // Copies one unit: a 16-bit length, then that many bytes. A false answer makes the caller drop
    // the whole record, so no partial set of parameters gets out.
    auto unit = [&]() {
        if (pos + 2 > n)
            return false;
        const size_t len = be16(p + pos);
        pos += 2;
        // Written as a subtraction because the check above has ensured pos does not exceed n, so
        // it cannot wrap.
        if (len > n - pos)
            return false;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), p + pos, p + pos + len);
        pos += len;
        return true;
    };
    if (!hevc) {
        if (n < 6 || p[0] != 1)
            return {};
        // Byte 5 holds the count of sequence parameter sets in its low five bits; the size check
        // above covers this byte.
        pos = 5;
        const int sps = p[pos++] & 0x1F;
        for (int i = 0; i < sps; ++i)
            if (!unit())
                return {};
        // The count of picture parameter sets lies behind units of variable length, so its
        // presence has to be checked here.
        if (pos >= n)
            return {};
        const int pps = p[pos++];
        for (int i = 0; i < pps; ++i)
            if (!unit())
                return {};
        return out;
    }
    if (n < 23 || p[0] != 1)
        return {};
    // The fixed part of an hvcC record ends with the number of arrays at byte 22, and the first
    // array starts right behind it.
    const int arrays = p[22];
    pos = 23;
    for (int a = 0; a < arrays; ++a) {
        if (pos + 3 > n)
            return {};
        const uint8_t type = p[pos] & 0x3F;
        const int count = be16(p + pos + 1);
        pos += 3;
        // Units of unwanted types are still parsed, since that is how pos reaches the next array.
        // Their bytes are then cut off again; types 32 to 34 are the video, sequence and picture
        // parameter sets.
        const size_t before = out.size();
        for (int i = 0; i < count; ++i)
            if (!unit())
                return {};
        if (type < 32 || type > 34)
            out.resize(before); // SEI and others stay out
    }
    return out;
}

// Descriptor length: up to four bytes of seven bits.
bool descriptorLength(const uint8_t *p, size_t n, size_t &pos, uint32_t &len) {
    len = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= n)
            return false;
        const uint8_t c = p[pos++];
        // The first byte holds the highest bits and the top bit says that another byte follows: 81
        // 00 gives (1 << 7) | 0 = 128.
        len = (len << 7) | (c & 0x7F);
        if (!(c & 0x80))
            return true;
    }
    return true;
}
} // namespace

// A short read counts as failure, though the channel has moved by what was read.
bool CMp4Reader::readExact(void *out, size_t n) {
    return channel_.Read(out, n) == n;
}

// The length is held to the file's size before the buffer is allocated, so a damaged box size
// cannot ask for more memory than the file has bytes.
bool CMp4Reader::readAtomPayload(int64_t length, std::vector<uint8_t> &out) {
    if (length < 0 || length > fileSize_)
        return false;
    out.resize(size_t(length));
    return readExact(out.data(), out.size());
}

void CMp4Reader::Close() {
    // The tree owns the tracks, so audio_ and video_ dangle once it is gone and must be cleared
    // with it.
    root_.reset();
    audio_ = video_ = nullptr;
    // True means no frame is waiting to be marked; SeekTime and GetTimeRange set it false to have
    // the next video frame marked.
    firstFrameMarker_ = true;
    recovered_ = false;
    pendingTarget_ = -1;
    fileSize_ = 0;
    fragFrameRate_ = 0;
    curFound_ = false;
    curTrackId_ = 0;
    baseDataOffset_ = moofStart_ = nextDataOffset_ = 0;
    baseDecodeTime_ = 0;
    fragParameterSets_.clear();
    audioDefaults_ = videoDefaults_ = Defaults{};
    audioList_.clear();
    videoList_.clear();
    audioCursor_ = videoCursor_ = 0;
    channel_.Close();
}

// Returns 0, the channel's own code when the file cannot be opened, -5 for a file bearing the tag
// looked for below, or the -1 or -2 of the failed parse when the journal does not help either.
int CMp4Reader::Open(const char *path) {
    Close();
    const int opened = channel_.Open(path, CMp4BufferedFile::ForReading);
    if (opened != 0)
        return opened;
    uint8_t head[64];
    const size_t got = channel_.Read(head, sizeof head);
    // The tag may start at any offset that fits into the first 64 bytes. Such a file is not walked
    // and recovery is not tried; shorter files skip the test.
    if (got == sizeof head) {
        for (size_t i = 0; i + 4 <= got; ++i)
            if (std::memcmp(head + i, "IMKH", 4) == 0) {
                channel_.Seek(0, CMp4BufferedFile::Start);
                return -5;
            }
    }
    // The root must exist before the walk: WalkBoxes compares parents with it to recognise the top
    // level and keeps the fragmented flag on it.
    root_ = std::make_unique<atom_basic>("");
    // The size is measured before the walk because box lengths and sample counts are held against
    // it.
    channel_.Seek(0, CMp4BufferedFile::End);
    fileSize_ = channel_.Position();
    channel_.Seek(0, CMp4BufferedFile::Start);
    const int walk = WalkBoxes(root_.get(), fileSize_, nullptr, 0);
    bool moov = false;
    for (const auto &c : root_->children)
        moov = moov || c->is("moov");
    // A walk that succeeds without finding moov or moof leaves -2; a failed walk keeps its own
    // code.
    int rc = walk != 0 ? walk : -2;
    if (walk == 0 && (moov || root_->fragmented)) {
        // For a fragmented file the channel still stands at the first moof, where the walk left
        // it, and WalkFragments starts from there. A seek put in between would make it miss
        // fragments.
        rc = Prepare();
        if (rc == 0)
            return 0;
    }
    // A recording whose writer never finished it: its samples from its journal.
    return Recover(path, rc);
}

// Builds both tracks from the journal alone and returns the code of the failed parse when that
// yields no video. Fragmented files keep their parse error.
int CMp4Reader::Recover(const char *path, int failed) {
    if (root_ && root_->fragmented)
        return failed;
    MediaArea area;
    if (!FindMediaArea(channel_, fileSize_, area))
        return failed;
    auto video = std::make_unique<atom_trak>(), audio = std::make_unique<atom_trak>();
    video->kind = 0;
    audio->kind = 1;
    // Each entry adds one index record and one 48-byte head to the same track, so entry i and head
    // i describe the same sample, as the deliver methods require. Byte 4 of the head tells audio
    // from video.
    ReadSampleJournal(SampleJournalPath(path).c_str(), area,
                      [&](int64_t offset, uint32_t size, const uint8_t *head) {
                          atom_trak *t = head[4] == 'A' ? audio.get() : video.get();
                          t->index.push_back({offset, int32_t(size)});
                          t->AddFrameHead(head);
                          return true;
                      });
    if (video->index.empty())
        return failed;
    // Prepare may have set audio_ and video_ to tracks of the old tree before it failed. Replacing
    // the root frees those tracks, so both pointers are set anew.
    root_ = std::make_unique<atom_basic>("");
    audio_ = nullptr;
    video_ = static_cast<atom_trak *>(root_->Add(std::move(video)));
    video_->sampleCount = int32_t(video_->index.size());
    if (!audio->index.empty()) {
        audio_ = static_cast<atom_trak *>(root_->Add(std::move(audio)));
        audio_->sampleCount = int32_t(audio_->index.size());
    }
    recovered_ = true;
    // These tracks have no stss table, so the key frames are taken from the frame heads.
    BuildKeyFrames();
    return 0;
}

// Reads boxes from the channel's position for length bytes and descends into containers. The track
// argument is the enclosing trak, or null outside one. Ends with 0 at the end of the range or on a
// short read, and with -1 for a size that cannot be right.
int CMp4Reader::WalkBoxes(atom_basic *parent, int64_t length, atom_trak *track, int depth) {
    if (depth > kMaxDepth)
        return -1;
    int64_t offset = 0;
    for (;;) {
        if (length < 8 || offset + 8 > length)
            return 0;
        const int64_t boxStart = channel_.Position();
        uint8_t h[16];
        if (!readExact(h, 8))
            return 0;
        // A 32-bit size of 1 says that the true size follows the type as 64 bits, which makes the
        // header 16 bytes long.
        uint64_t size = be32(h);
        int64_t header = 8;
        if (size == 1 && offset + 16 <= length) {
            if (!readExact(h + 8, 8))
                return 0;
            size = be64(h + 8);
            header = 16;
        }
        // Sizes from the file: never past the parent or the end of the file.
        if (size > uint64_t(INT64_MAX))
            return -1;
        // Box sizes include the header. A size of 0 therefore gives -8 here and ends the walk with
        // -1, after which Open turns to the journal.
        int64_t payload = int64_t(size) - header;
        if (size == 1 && header == 8)
            payload = -1;
        if (payload < 0)
            return -1;
        // A box that runs too far is shortened, not refused, so a cut file can still be walked: a
        // payload of 1000 bytes with 600 left in the file counts as 600.
        const int64_t room = std::min(length - offset - header, fileSize_ - (boxStart + header));
        if (payload > room)
            payload = std::max<int64_t>(room, 0);
        // The channel already stands behind the header, so no seek is needed. Such a box does not
        // enter the tree.
        if (payload == 0) {
            offset += header;
            continue;
        }
        const int64_t payloadStart = boxStart + header;
        const uint8_t *t = h + 4;
        char name[5] = {char(t[0]), char(t[1]), char(t[2]), char(t[3]), 0};
        // At the top level this ends the walk with the channel back on the moof header for
        // WalkFragments. Inside another box a moof is passed over.
        if (typeIs(t, "moof")) {
            if (parent == root_.get()) {
                root_->fragmented = true;
                channel_.Seek(boxStart, CMp4BufferedFile::Start);
                return 0;
            }
        } else if (typeIs(t, "moov") || typeIs(t, "trak") || typeIs(t, "mdia") || typeIs(t, "minf") ||
                   typeIs(t, "stbl") || typeIs(t, "mvex")) {
            std::unique_ptr<atom_basic> box;
            atom_trak *childTrack = track;
            // A trak becomes an atom_trak; Prepare casts what it collects under that name to this
            // type. The boxes inside it receive it as their track.
            if (typeIs(t, "trak")) {
                auto tr = std::make_unique<atom_trak>();
                childTrack = tr.get();
                box = std::move(tr);
            } else {
                box = std::make_unique<atom_basic>(name);
                box->container = true;
            }
            box->filePosition = payloadStart;
            atom_basic *added = parent->Add(std::move(box));
            const int rc = WalkBoxes(added, payload, childTrack, depth + 1);
            if (rc != 0)
                return rc;
            if (root_->fragmented)
                return 0;
            // The index needs the sizes, chunk offsets and chunk runs together, so it is built
            // once the whole trak has been read.
            if (typeIs(t, "trak"))
                childTrack->BuildIndex();
        } else if (typeIs(t, "ftyp") || typeIs(t, "mvhd") || typeIs(t, "vmhd") || typeIs(t, "smhd") ||
                   typeIs(t, "dinf") || typeIs(t, "mdat")) {
            // Only presence and position are kept. The payload stays unread, which matters for
            // mdat with its media data.
            auto box = std::make_unique<atom_basic>(name);
            box->filePosition = payloadStart;
            parent->Add(std::move(box));
        } else if (typeIs(t, "tkhd") || typeIs(t, "mdhd") || typeIs(t, "hdlr") || typeIs(t, "stsd") ||
                   typeIs(t, "stts") || typeIs(t, "stss") || typeIs(t, "stsc") || typeIs(t, "stsz") ||
                   typeIs(t, "stco") || typeIs(t, "co64") || typeIs(t, "free") || typeIs(t, "trex")) {
            auto box = std::make_unique<atom_basic>(name);
            box->filePosition = payloadStart;
            atom_basic *added = parent->Add(std::move(box));
            std::vector<uint8_t> p;
            // A free box under 80 bytes is noted without being read, matching the limit in
            // parseBox, and its trailer stays empty.
            if (!typeIs(t, "free") || payload >= 80) {
                if (!readAtomPayload(payload, p))
                    return -1;
                parseBox(added, p, track);
            }
        }
        // An absolute seek to the box's end, so it does not matter how much of the payload a
        // branch has read.
        channel_.Seek(payloadStart + payload, CMp4BufferedFile::Start);
        offset += header + payload;
    }
}

// Takes a payload without its box header and stores its fields in the enclosing track. Apart from
// free, the boxes begin with a version byte and three flag bytes, hence the fields at 4 and
// beyond.
void CMp4Reader::parseBox(atom_basic *box, const std::vector<uint8_t> &pv, atom_trak *t) {
    const uint8_t *p = pv.data();
    const size_t n = pv.size();
    if (box->is("free")) {
        if (n < 80)
            return;
        // The entry count comes first and entries start at byte 8. An entry has 24 bytes of its
        // own, with the track id at 0 and the data length at 8, then the data: heads of two
        // frames, 96 bytes, make an entry of 120.
        const uint32_t entries = be32(p);
        size_t pos = 8;
        for (uint32_t i = 0; i < entries && pos + 24 <= n; ++i) {
            const uint32_t id = be32(p + pos), len = be32(p + pos + 8);
            // The loop condition has ensured 24 bytes behind pos, so the subtraction cannot wrap.
            if (len > n - pos - 24)
                break;
            box->trailer.push_back({id, std::vector<uint8_t>(p + pos + 24, p + pos + 24 + len)});
            pos += 24 + size_t(len);
        }
        return;
    }
    // Handled before the track check because trex lies in mvex, outside any trak. Its bytes are
    // kept for PrepareFragments, which knows the track ids by then.
    if (box->is("trex")) {
        box->own = pv;
        return;
    }
    if (!t || n < 4)
        return;
    const uint8_t version = p[0];
    if (box->is("tkhd")) {
        // Version 1 has 64-bit creation and modification times: 4 + 8 + 8 = 20 bytes precede the
        // id, against 4 + 4 + 4 = 12 otherwise. The timescale in mdhd lies at the same offsets.
        const size_t at = version == 1 ? 20 : 12;
        if (n >= at + 4)
            t->trackId = be32(p + at);
    } else if (box->is("mdhd")) {
        const size_t at = version == 1 ? 20 : 12;
        if (n >= at + 4)
            t->mediaTimescale = be32(p + at);
    } else if (box->is("hdlr")) {
        // Tracks with another handler keep kind -1 and are passed over by Prepare.
        if (n >= 12 && typeIs(p + 8, "vide"))
            t->kind = 0;
        if (n >= 12 && typeIs(p + 8, "soun"))
            t->kind = 1;
    } else if (box->is("stsd")) {
        parseStsd(box, pv, t);
    } else if (n >= 8) {
        // Every count is held to what the box holds before anything is allocated.
        const uint32_t count = be32(p + 4);
        const size_t avail = n - 8;
        if (box->is("stts")) {
            const size_t k = std::min<size_t>(count, avail / 8);
            t->sttsCounts.resize(k);
            t->sttsDeltas.resize(k);
            for (size_t i = 0; i < k; ++i) {
                t->sttsCounts[i] = be32(p + 8 + 8 * i);
                t->sttsDeltas[i] = be32(p + 12 + 8 * i);
            }
        } else if (box->is("stss")) {
            const size_t k = std::min<size_t>(count, avail / 4);
            t->stssNumbers.resize(k);
            for (size_t i = 0; i < k; ++i)
                t->stssNumbers[i] = be32(p + 8 + 4 * i);
            if (k)
                t->keyCount = int32_t(k);
        } else if (box->is("stsc")) {
            const size_t k = std::min<size_t>(count, avail / 12);
            t->stscFirst.resize(k);
            t->stscPerChunk.resize(k);
            for (size_t i = 0; i < k; ++i) {
                // The third field of a 12-byte entry, the sample description index, is not kept.
                t->stscFirst[i] = be32(p + 8 + 12 * i);
                t->stscPerChunk[i] = be32(p + 12 + 12 * i);
            }
        } else if (box->is("stsz") && n >= 12) {
            // A uniform size other than 0 applies to the whole track and no list of sizes is read;
            // with 0 one 32-bit size per sample follows the count.
            t->stszUniform = be32(p + 4);
            uint32_t samples = be32(p + 8);
            if (t->stszUniform == 0) {
                samples = uint32_t(std::min<size_t>(samples, (n - 12) / 4));
                t->stszSizes.resize(samples);
                for (size_t i = 0; i < samples; ++i)
                    t->stszSizes[i] = be32(p + 12 + 4 * i);
            } else if (uint64_t(samples) * t->stszUniform > uint64_t(fileSize_)) {
                samples = uint32_t(uint64_t(fileSize_) / t->stszUniform); // no more than the file holds
            }
            t->stszCount = samples;
            t->sampleCount = int32_t(samples);
        } else if (box->is("stco") || box->is("co64")) {
            // co64 holds the same table with 64-bit offsets, for files whose chunks lie beyond 4
            // GiB.
            const bool wide = box->is("co64");
            const size_t k = std::min<size_t>(count, avail / (wide ? 8 : 4));
            t->chunkOffsets.resize(k);
            for (size_t i = 0; i < k; ++i)
                t->chunkOffsets[i] = wide ? be64(p + 8 + 8 * i) : be32(p + 8 + 4 * i);
        }
    }
}

// Reads the sample entries for codec, picture size and audio format. The fields are cleared first,
// so values of an earlier stsd do not linger.
void CMp4Reader::parseStsd(atom_basic *box, const std::vector<uint8_t> &pv, atom_trak *t) {
    t->readWidth = t->readHeight = t->avgBitRate = t->channelCount = t->sampleSize = 0;
    t->aacProfile = t->samplingIndex = t->sampleRate = t->channelConfig = 0;
    const uint8_t *p = pv.data();
    const size_t n = pv.size();
    if (n < 8)
        return;
    const uint32_t count = be32(p + 4);
    size_t pos = 8;
    for (uint32_t i = 0; i < count && pos + 8 <= n; ++i) {
        const uint32_t esize = be32(p + pos);
        if (esize < 8 || esize > n - pos)
            break;
        const uint8_t *e = p + pos;
        const uint8_t *type = e + 4;
        bool audio = false;
        if (typeIsFolded(type, "avc1") || typeIsFolded(type, "hev1") || typeIsFolded(type, "hevc") ||
            typeIsFolded(type, "hvc1") || typeIsFolded(type, "mp4v")) {
            t->codecKind = typeIsFolded(type, "avc1")   ? kCodecH264
                           : typeIsFolded(type, "mp4v") ? kCodecMpeg4
                                                        : kCodecH265;
            if (esize >= 36) {
                // The entry's 8-byte header, 8 bytes common to sample entries and 16 reserved ones
                // come before the width.
                t->readWidth = be16(e + 32);
                t->readHeight = be16(e + 34);
            }
            // The configuration record behind the visual entry's 86 bytes.
            for (size_t at = 86; at + 8 <= esize;) {
                const uint32_t csize = be32(e + at);
                if (csize < 8 || csize > esize - at)
                    break;
                // The kind comes from hdlr, so the parameter sets are picked up only when hdlr
                // stood before stsd in the file.
                if (t->kind != 0)
                    break;
                if (t->codecKind == kCodecH264 && typeIs(e + at + 4, "avcC"))
                    fragParameterSets_ = ParameterSetsOf(e + at + 8, csize - 8, false);
                else if (t->codecKind == kCodecH265 && typeIs(e + at + 4, "hvcC"))
                    fragParameterSets_ = ParameterSetsOf(e + at + 8, csize - 8, true);
                at += csize;
            }
        } else if (typeIsFolded(type, "mp4a") || typeIsFolded(type, "flac")) {
            if (typeIsFolded(type, "flac"))
                t->codecKind = kCodecFlac;
            audio = true;
            if (esize >= 36) {
                // The rate is a 16.16 fixed-point number and only its whole part is read, which
                // cannot express 96000. For AAC the configuration in esds later replaces both
                // channel count and rate.
                t->channelCount = be16(e + 24);
                t->sampleSize = be16(e + 26);
                t->sampleRate = be16(e + 32);
            }
        }
        if (audio && esize > 36 + 8) {
            const uint32_t csize = be32(e + 36);
            if (typeIs(e + 40, "esds") && csize >= 8 && csize <= esize - 36) {
                auto esds = std::make_unique<atom_basic>("esds");
                // csize counts the esds header too, so this copies csize - 8 bytes. They begin
                // with version and flags, which parseEsds steps over by starting at 4.
                esds->own.assign(e + 44, e + 36 + csize);
                atom_basic *added = box->Add(std::move(esds));
                parseEsds(added->own.data(), added->own.size(), t);
            }
        }
        pos += esize;
    }
}

// Goes through three nested descriptors: 0x03 for the stream, 0x04 for the decoder and 0x05 for
// its configuration. Stopping early leaves what was set so far, and a codec still unknown makes
// BuildFragmentIndex refuse the track.
void CMp4Reader::parseEsds(const uint8_t *p, size_t n, atom_trak *t) {
    size_t pos = 4;
    uint32_t len;
    if (pos >= n || p[pos++] != 0x03 || !descriptorLength(p, n, pos, len))
        return;
    if (pos + 3 > n)
        return;
    pos += 2;
    const uint8_t flags = p[pos++];
    // The flag bits announce optional fields in this order: a 2-byte stream id, a URL behind a
    // length byte, and a 2-byte clock id. These skips can carry pos past the end, which the check
    // before tag 0x04 catches.
    if (flags & 0x80)
        pos += 2;
    if (flags & 0x40) {
        if (pos >= n)
            return;
        pos += 1 + p[pos];
    }
    if (flags & 0x20)
        pos += 2;
    if (pos >= n || p[pos++] != 0x04 || !descriptorLength(p, n, pos, len))
        return;
    if (pos + 13 > n)
        return;
    const uint8_t objectTypeIndication = p[pos];
    // The 13 fixed bytes are the type, one byte of stream type, three of buffer size, then the
    // maximum and the average bit rate at 4 bytes each, so the average starts at 9.
    t->avgBitRate = be32(p + pos + 9);
    // 0x40 is MPEG-4 audio and 0x66 to 0x68 are the MPEG-2 AAC profiles; both carry the
    // configuration parsed below.
    const bool aac = objectTypeIndication == 0x40 || objectTypeIndication == 0x66 ||
                     objectTypeIndication == 0x67 || objectTypeIndication == 0x68;
    pos += 13;
    if (pos >= n || p[pos] != 0x05 || objectTypeIndication == 0x69 || objectTypeIndication == 0x6B)
        return;
    ++pos;
    if (!descriptorLength(p, n, pos, len))
        return;
    if (len < 1 || len > 1073741824u || len > n - pos)
        return;
    if (aac) {
        t->codecKind = kCodecAac;
        parseAudioSpecificConfig(p + pos, len, t);
    }
}

// Chooses the tracks, then either builds the fragment lists or gives the frame heads to their
// tracks. A file without a video track is refused; audio may be missing.
int CMp4Reader::Prepare() {
    std::vector<atom_basic *> traks;
    root_->Collect("trak", traks);
    if (traks.empty())
        return -1;
    for (atom_basic *b : traks) {
        atom_trak *t = static_cast<atom_trak *>(b);
        // With several tracks of one kind the last one collected is used.
        if (t->kind == 0)
            video_ = t;
        if (t->kind == 1)
            audio_ = t;
    }
    if (!video_)
        return -1;
    if (root_->fragmented)
        return PrepareFragments();
    atom_basic *freeBox = root_->Find("free");
    if (!freeBox)
        return -2;
    if (freeBox->trailer.empty())
        return -1;
    // Entries are matched by track id and moved into the track. The test for empty heads makes the
    // first entry win when an id is repeated.
    for (auto &e : freeBox->trailer) {
        for (atom_trak *t : {video_, audio_})
            if (t && t->trackId == e.trackId && t->frameHeads.empty())
                t->frameHeads = std::move(e.data);
    }
    // Frames are delivered with their stored heads, so a chosen track without them could not be
    // read.
    if (video_->frameHeads.empty() || (audio_ && audio_->frameHeads.empty()))
        return -1;
    if (!root_->Find("mdat"))
        return -1;
    BuildKeyFrames();
    return 0;
}

void CMp4Reader::BuildKeyFrames() {
    // The smaller of the two counts, so both the heads and the index can be addressed for each
    // frame below n.
    const size_t n = std::min(copies(video_), video_->index.size());
    const uint8_t *h = video_->frameHeads.data();
    size_t K = 0;
    for (size_t i = 0; i < n; ++i)
        if (h[i * 48 + 4] == 'I' || h[i * 48 + 4] == 'V')
            ++K;
    video_->keyFrames.clear();
    // The stss table is used when it names as many frames as the heads mark 'I' or 'V'. Otherwise
    // the heads decide, and keyCount is set from them.
    if (!video_->stssNumbers.empty() && video_->stssNumbers.size() == K) {
        for (uint32_t e : video_->stssNumbers) {
            // Sample numbers in stss count from 1, so 0 and numbers beyond the known frames are
            // passed over.
            if (e == 0 || e > n)
                continue;
            const int64_t off = video_->index[e - 1].offset;
            video_->keyFrames.push_back({int64_t(rd64(h + (e - 1) * 48 + 16)), off, off, false});
        }
    } else {
        // A 'V' entry remembers the last 'I' frame before it as the place to start from. With an
        // 'I' at offset 1000 and a 'V' at 5000, the entry for the 'V' has offset 5000 and start
        // 1000. A 'V' before the first 'I' starts from the first sample.
        int64_t lastI = n ? video_->index[0].offset : 0;
        for (size_t j = 0; j < n; ++j) {
            const uint8_t kind = h[j * 48 + 4];
            if (kind == 'I')
                lastI = video_->index[j].offset;
            if (kind == 'I' || kind == 'V')
                video_->keyFrames.push_back(
                    {int64_t(rd64(h + j * 48 + 16)), video_->index[j].offset, lastI, false});
        }
        video_->keyCount = int32_t(video_->keyFrames.size());
    }
}

// The channel must already stand at the sample. size brings the buffer's capacity and returns the
// bytes used; on -1 it is unchanged, though the buffer may be partly written.
int CMp4Reader::deliverVideo(size_t i, uint8_t *buffer, uint32_t &size) {
    const uint32_t capacity = size;
    if (i >= copies(video_) || i >= video_->index.size() || capacity < 40)
        return -1;
    const uint8_t *copy = video_->frameHeads.data() + i * 48;
    std::memcpy(buffer, copy, 40);
    // The lowest bit of byte 7 marks the first video frame delivered after a seek to a 'V' frame
    // or after GetTimeRange cleared the flag, and is set once.
    if (!firstFrameMarker_) {
        buffer[7] |= 1;
        firstFrameMarker_ = true;
    }
    const uint8_t codec = copy[5];
    const IndexEntry &e = video_->index[i];
    uint32_t produced = 0;
    // Samples of these codecs are stored as units behind 4-byte lengths and need start codes
    // instead; others are copied as they are.
    if (codec == 1 || codec == 2 || codec == 7 || codec == 8 || codec == 9 || codec == 10) {
        const uint32_t z = uint32_t(std::max(e.size, 0));
        uint32_t total = 0;
        uint8_t len[4];
        while (total + 4 <= z) {
            if (!readExact(len, 4))
                return -1;
            const uint32_t nal = be32(len);
            // A unit that claims more than the sample holds ends the loop, and the units before it
            // are still delivered. A sample of 34 bytes with units of 20 and 6 ends exactly: 4 +
            // 20 + 4 + 6.
            if (uint64_t(total) + 4 + nal > z)
                break;
            // The sum starts from a 64-bit value, so a huge unit length cannot wrap round and pass
            // the capacity check.
            if (uint64_t(40) + produced + 4 + nal > capacity)
                return -1;
            uint8_t *dst = buffer + 40 + produced;
            dst[0] = 0;
            dst[1] = 0;
            dst[2] = 0;
            dst[3] = 1;
            if (!readExact(dst + 4, nal))
                return -1;
            produced += 4 + nal;
            total += 4 + nal;
        }
    } else {
        // The length comes from the stored head, not from the index entry.
        const uint32_t length = rd32(copy + 12);
        if (uint64_t(40) + length > capacity)
            return -1;
        if (!readExact(buffer + 40, length))
            return -1;
        produced = length;
    }
    // Units restored behind 4-byte start codes can be longer than the stored head said.
    wr32(buffer + 12, produced);
    size = 40 + produced;
    return 0;
}

int CMp4Reader::deliverAudio(size_t i, uint8_t *buffer, uint32_t &size) {
    const uint32_t capacity = size;
    if (i >= copies(audio_) || i >= audio_->index.size())
        return -1;
    const uint8_t *copy = audio_->frameHeads.data() + i * 48;
    const IndexEntry &e = audio_->index[i];
    const uint32_t z = uint32_t(std::max(e.size, 0));
    uint32_t h = 40;
    // The stored 48 bytes can hold up to 8 that belong in front of the sample. Codec 10 takes 7
    // more, the length of an ADTS header. Four are taken when bytes 40 and 41 are 0 and 1 and the
    // next two hold half the sample size, as with 160 for a sample of 320 bytes.
    if (copy[5] == 10)
        h = 47;
    else if (copy[40] == 0 && copy[41] == 1 && int32_t(int16_t(rd16(copy + 42))) == int32_t(z / 2))
        h = 44;
    if (uint64_t(h) + z > capacity)
        return -1;
    std::memcpy(buffer, copy, h);
    if (!readExact(buffer + h, z))
        return -1;
    size = h + z;
    return 0;
}

int CMp4Reader::ReadFrame(uint8_t *buffer, uint32_t &size) {
    if (!root_ || !video_ || !buffer)
        return -1;
    if (root_->fragmented)
        return readFragmented(buffer, size);
    // Samples in file order: of the two tracks' next samples, the one that comes first.
    atom_trak *v = video_, *a = audio_;
    const size_t vn = std::min(copies(v), v->index.size());
    const size_t an = a ? std::min(copies(a), a->index.size()) : 0;
    const bool haveVideo = size_t(v->cursor) < vn, haveAudio = a && size_t(a->cursor) < an;
    if (!haveVideo && !haveAudio)
        return -1;
    // When one track has run out the other is read to its end.
    const bool takeAudio =
        haveAudio && (!haveVideo || a->index[size_t(a->cursor)].offset < v->index[size_t(v->cursor)].offset);
    atom_trak *t = takeAudio ? a : v;
    // The cursor moves before the frame is read, so a frame that fails, for a small buffer as
    // well, is passed over by the next call. readFragmented differs here.
    const size_t i = size_t(t->cursor++);
    const int64_t at = t->index[i].offset;
    // Consecutive samples often lie back to back, in which case the channel is already in place
    // and the seek is saved.
    if (channel_.Position() != at && channel_.Seek(at, CMp4BufferedFile::Start) != 0)
        return -1;
    if (takeAudio)
        return deliverAudio(i, buffer, size);
    const int rc = deliverVideo(i, buffer, size);
    if (pendingTarget_ >= 0) {
        // The reference frame of a 'V' frame was given; on with the 'V' frame itself.
        v->cursor = int32_t(pendingTarget_);
        // Audio between the reference frame and the 'V' frame is skipped, so sound goes on from
        // where the picture does.
        seekAudioTo(v->index[size_t(pendingTarget_)].offset);
        pendingTarget_ = -1;
    }
    return rc;
}

// Sets the audio cursor to the first sample at or behind the offset, or to the end if there is
// none. The binary search needs index offsets in ascending order.
void CMp4Reader::seekAudioTo(int64_t offset) {
    if (!audio_)
        return;
    const auto &ix = audio_->index;
    audio_->cursor = int32_t(std::lower_bound(ix.begin(), ix.end(), offset,
                                              [](const IndexEntry &e, int64_t o) { return e.offset < o; }) -
                             ix.begin());
}

int CMp4Reader::SeekTime(int64_t t) {
    if (!root_ || !video_)
        return -1;
    // The key frame at or before the time, so its picture is shown; before the first
    // one, the first.
    if (root_->fragmented) {
        // The list's size stands for nothing picked yet.
        size_t pick = videoList_.size();
        for (size_t i = 0; i < videoList_.size(); ++i) {
            if (!videoList_[i].key)
                continue;
            // The first key frame is taken whatever its time, later ones only up to t: with keys
            // at 0, 2 and 4 s, a time of 3 s picks 2 s. The first key past t ends the scan, which
            // relies on key frames lying in time order.
            if (pick == videoList_.size() || videoList_[i].time <= t)
                pick = i;
            if (videoList_[i].time > t)
                break;
        }
        if (pick == videoList_.size())
            return -1;
        videoCursor_ = pick;
        // Audio continues with the first listed sample at or behind the picked frame; the list's
        // size means no audio is left.
        audioCursor_ = audioList_.size();
        for (size_t j = 0; j < audioList_.size(); ++j)
            if (audioList_[j].offset >= videoList_[pick].offset) {
                audioCursor_ = j;
                break;
            }
        return 0;
    }
    const KeyFrameEntry *pick = nullptr;
    for (const KeyFrameEntry &k : video_->keyFrames) {
        if (k.disabled)
            continue;
        if (!pick || k.timeUs <= t)
            pick = &k;
        if (k.timeUs > t)
            break;
    }
    if (!pick)
        return -1;
    const auto &ix = video_->index;
    auto indexOf = [&](int64_t offset) {
        return size_t(std::lower_bound(ix.begin(), ix.end(), offset,
                                       [](const IndexEntry &e, int64_t o) { return e.offset < o; }) -
                      ix.begin());
    };
    const size_t target = indexOf(pick->offset), start = indexOf(pick->startOffset);
    if (target >= ix.size() || start >= ix.size())
        return -1;
    video_->cursor = int32_t(start);
    // Audio is placed at or behind the start frame, so the next ReadFrame gives that video frame
    // first.
    seekAudioTo(pick->startOffset);
    pendingTarget_ = -1;
    // A 'V' frame needs its reference frame first. ReadFrame gives that one, marked in its head,
    // then jumps to the target and passes over the frames between them.
    if (start != target) {
        pendingTarget_ = int64_t(target);
        firstFrameMarker_ = false;
    }
    return 0;
}

// Counts by the frame heads and not by the key frame list, so an entry disabled by GetTimeRange is
// included.
int CMp4Reader::KeyFrameCount() const {
    if (!root_ || !video_)
        return 0;
    if (root_->fragmented)
        return int(std::count_if(videoList_.begin(), videoList_.end(),
                                 [](const FragmentEntry &e) { return e.key; }));
    int k = 0;
    for (size_t i = 0; i < copies(video_); ++i) {
        const uint8_t kind = video_->frameHeads[i * 48 + 4];
        if (kind == 'I' || kind == 'V')
            ++k;
    }
    return k;
}

// n counts from 0. The frame is turned into its time and handed to SeekTime, so of key frames with
// equal times the last one is reached, and a disabled one is not.
int CMp4Reader::SeekKeyFrame(int n) {
    if (!root_ || !video_ || n < 0)
        return -1;
    int k = 0;
    if (root_->fragmented) {
        for (const FragmentEntry &e : videoList_)
            if (e.key && k++ == n)
                return SeekTime(e.time);
        return -1;
    }
    for (size_t i = 0; i < copies(video_); ++i) {
        const uint8_t *h = video_->frameHeads.data() + i * 48;
        if ((h[4] == 'I' || h[4] == 'V') && k++ == n)
            return SeekTime(int64_t(rd64(h + 16)));
    }
    return -1;
}

int CMp4Reader::GetTimeRange(int64_t &beginUs, int64_t &endUs) {
    if (!root_ || !video_)
        return -1;
    if (root_->fragmented) {
        if (videoList_.empty())
            return -1;
        beginUs = 0;
        endUs = 0;
        // The list is in decode order while its times are those of display, so the last entry need
        // not hold the latest time.
        for (const FragmentEntry &e : videoList_)
            endUs = std::max<int64_t>(endUs, e.time);
        return 0;
    }
    const size_t n = std::min(copies(video_), size_t(std::max(video_->sampleCount, 0)));
    if (n == 0)
        return -1;
    const uint8_t *h = video_->frameHeads.data();
    beginUs = int64_t(rd64(h + 16));
    endUs = int64_t(rd64(h + (n - 1) * 48 + 16));
    // When the second frame is a 'V', the first serves as its reference: the range begins with the
    // second and the first key entry is closed to seeking. The call thus changes later seeks and
    // has the next video frame marked.
    if (n > 1 && h[48 + 4] == 'V') {
        beginUs = int64_t(rd64(h + 48 + 16));
        firstFrameMarker_ = false;
        if (!video_->keyFrames.empty())
            video_->keyFrames[0].disabled = true;
    }
    return 0;
}

// ---- fragmented files ----

int CMp4Reader::PrepareFragments() {
    // Fragments may leave out sample values that trex gives per track, so these defaults are
    // gathered before the first moof is read.
    std::vector<atom_basic *> trexes;
    root_->Collect("trex", trexes);
    for (atom_basic *b : trexes) {
        if (b->own.size() < 24)
            continue;
        const uint8_t *p = b->own.data() + 4;
        // Behind version and flags come the track id, the description index, and the default
        // duration, size and flags, 4 bytes apiece: 24 bytes in all.
        Defaults d{true, be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16)};
        if (audio_ && d.trackId == audio_->trackId)
            audioDefaults_ = d;
        if (d.trackId == video_->trackId)
            videoDefaults_ = d;
    }
    if (!videoDefaults_.present)
        return root_->Find("free") ? -1 : -2;
    return BuildFragmentIndex();
}

int CMp4Reader::BuildFragmentIndex() {
    // Clears both lists on failure, so no half-built index stays behind for readers.
    auto fail = [&] {
        audioList_.clear();
        videoList_.clear();
        return -1;
    };
    if (WalkFragments(fileSize_, 0) != 0)
        return fail();
    if (videoList_.empty() || video_->codecKind == kCodecUnknown || video_->mediaTimescale == 0 ||
        video_->readWidth == 0 || video_->readHeight == 0)
        return fail();
    if (audio_ && (audio_->codecKind == kCodecUnknown || audio_->mediaTimescale == 0 ||
                   audio_->sampleSize == 0 || audio_->sampleRate == 0 || audio_->channelCount == 0))
        return fail();
    int64_t last = 0;
    // Times are converted once the walk has added them up in track units, which keeps rounding
    // errors from accumulating. At a timescale of 90000, 3003 becomes 33367 microseconds.
    for (FragmentEntry &e : videoList_) {
        e.time = RescaleTime(e.time, 1000000, video_->mediaTimescale, Rounding::Nearest);
        last = std::max(last, e.time);
    }
    // An average over the recording: 100 frames, 40 ms apart, end at 3960000, and 100000000 /
    // 3960000 gives 25.
    fragFrameRate_ = last > 0 ? int32_t(int64_t(videoList_.size()) * 1000000 / last) : 0;
    if (audio_)
        for (FragmentEntry &e : audioList_)
            e.time = RescaleTime(e.time, 1000000, audio_->mediaTimescale, Rounding::Nearest);
    channel_.Seek(0, CMp4BufferedFile::Start);
    return 0;
}

// Here end is an absolute file position, not a length as in WalkBoxes. A trun uses what the tfhd
// and tfdt before it left in the members, so boxes must be taken in file order.
int CMp4Reader::WalkFragments(int64_t end, int depth) {
    if (depth > kMaxDepth)
        return -1;
    for (;;) {
        const int64_t start = channel_.Position();
        if (start + 8 > end)
            return 0;
        uint8_t h[16];
        if (!readExact(h, 8))
            return 0;
        uint64_t size = be32(h);
        int64_t header = 8;
        if (size == 1) {
            if (start + 16 > end || !readExact(h + 8, 8))
                return -1;
            size = be64(h + 8);
            header = 16;
        }
        if (size > uint64_t(INT64_MAX))
            return -1;
        int64_t payload = int64_t(size) - header;
        if (payload < 0)
            return -1;
        if (payload > end - start - header)
            payload = end - start - header;
        const int64_t payloadStart = start + header;
        const uint8_t *t = h + 4;
        if (payload == 0)
            continue;
        if (typeIs(t, "moof")) {
            // A new moof forgets the current track, so a trun that precedes its tfhd is refused.
            // Data offsets count from the start of the moof until a run moves them on.
            curFound_ = false;
            moofStart_ = nextDataOffset_ = start;
            if (WalkFragments(payloadStart + payload, depth + 1) != 0)
                return -1;
        } else if (typeIs(t, "traf")) {
            if (WalkFragments(payloadStart + payload, depth + 1) != 0)
                return -1;
        } else if (typeIs(t, "tfhd") || typeIs(t, "tfdt") || typeIs(t, "trun")) {
            std::vector<uint8_t> pv;
            if (!readAtomPayload(payload, pv))
                return -1;
            const uint8_t *p = pv.data();
            const size_t n = pv.size();
            if (n < 8)
                return -1;
            const uint32_t flags = be32(p) & 0xFFFFFF;
            const uint8_t version = p[0];
            if (typeIs(t, "tfhd")) {
                const uint32_t id = be32(p + 4);
                const Defaults *d = nullptr;
                if (audio_ && id == audio_->trackId && audioDefaults_.present)
                    d = &audioDefaults_;
                if (id == video_->trackId && videoDefaults_.present)
                    d = &videoDefaults_;
                // A track that was not chosen, or has no trex, ends the walk with -1 and with it
                // the whole index.
                if (!d)
                    return -1;
                curFound_ = true;
                curTrackId_ = id;
                size_t pos = 8;
                // Reads an optional field if its flag is set, otherwise gives the default. pos
                // moves only past fields present, so the calls below must stay in file order: with
                // just duration and size set, they are found at 8 and 12.
                auto take = [&](uint32_t bit, size_t width, uint64_t def) -> uint64_t {
                    if (!(flags & bit))
                        return def;
                    if (pos + width > n)
                        return def;
                    const uint64_t v = width == 8 ? be64(p + pos) : be32(p + pos);
                    pos += width;
                    return v;
                };
                const bool haveBase = flags & 0x1;
                const uint64_t base = take(0x1, 8, 0);
                defSampleDescription_ = uint32_t(take(0x2, 4, d->sampleDescription));
                defDuration_ = uint32_t(take(0x8, 4, d->duration));
                defSize_ = uint32_t(take(0x10, 4, d->size));
                defFlags_ = uint32_t(take(0x20, 4, d->flags));
                // An explicit base wins; else flag 0x020000 selects the start of the moof; else
                // data continues where the last run ended.
                baseDataOffset_ = haveBase             ? int64_t(base)
                                  : (flags & 0x020000) ? moofStart_
                                                       : nextDataOffset_;
            } else if (typeIs(t, "tfdt")) {
                baseDecodeTime_ = p[0] == 1 ? (n >= 12 ? int64_t(be64(p + 4)) : 0) : int64_t(be32(p + 4));
            } else {
                std::vector<FragmentEntry> *list = nullptr;
                if (curFound_ && audio_ && curTrackId_ == audio_->trackId)
                    list = &audioList_;
                if (curFound_ && curTrackId_ == video_->trackId)
                    list = &videoList_;
                if (!list)
                    return -1;
                const uint32_t count = be32(p + 4);
                size_t pos = 8;
                int64_t offset = baseDataOffset_;
                if (flags & 0x1) {
                    if (pos + 4 > n)
                        return -1;
                    // The offset is signed and relative to the base chosen by tfhd.
                    offset += int32_t(be32(p + pos));
                    pos += 4;
                }
                bool haveFirst = false;
                uint32_t firstFlags = 0;
                if (flags & 0x4) {
                    if (pos + 4 > n)
                        return -1;
                    firstFlags = be32(p + pos);
                    haveFirst = true;
                    pos += 4;
                }
                // Flags 0x100 to 0x800 announce duration, size, flags and display offset, each a
                // 4-byte value per sample. With the four set an entry takes 16 bytes.
                const size_t per =
                    4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
                // The run's count must match the bytes of the box before it is used.
                if (per && uint64_t(count) * per > n - pos)
                    return -1;
                // Without fields per sample the box's length says nothing about the count, so it
                // is held to what the file could contain. A default size of 0 counts as 1, so the
                // limit still applies.
                if (!per && uint64_t(count) * std::max<uint32_t>(defSize_, 1) > uint64_t(fileSize_))
                    return -1;
                int64_t time = baseDecodeTime_;
                const bool audioList = list == &audioList_;
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t dur = defDuration_, sz = defSize_,
                             sf = i == 0 && haveFirst ? firstFlags : defFlags_;
                    if (flags & 0x100) {
                        dur = be32(p + pos);
                        pos += 4;
                    }
                    if (flags & 0x200) {
                        sz = be32(p + pos);
                        pos += 4;
                    }
                    if (flags & 0x400) {
                        sf = be32(p + pos);
                        pos += 4;
                    }
                    // Samples are listed by display time, while time itself advances by the
                    // durations. The display offset is unsigned in version 0 and signed in later
                    // ones.
                    int64_t shown = time;
                    if (flags & 0x800) {
                        const uint32_t c = be32(p + pos);
                        shown += version == 0 ? int64_t(c) : int64_t(int32_t(c));
                        pos += 4;
                    }
                    // Either bit rules a key frame out: 0x00010000 marks a non-sync sample and
                    // 0x01000000 one that depends on others. Audio samples count as keys.
                    const bool key = audioList || !(sf & 0x01010000u);
                    list->push_back({offset, shown, sz, key});
                    offset += sz;
                    time += dur;
                }
                // A following traf without a base of its own continues from here.
                nextDataOffset_ = offset;
            }
        }
        channel_.Seek(payloadStart + payload, CMp4BufferedFile::Start);
    }
}

// Fragments carry no stored heads, so one is made up for each sample. The cursor moves only when a
// frame was delivered, so a call that failed for a small buffer can be repeated with a larger one.
int CMp4Reader::readFragmented(uint8_t *buffer, uint32_t &size) {
    const uint32_t capacity = size;
    if (videoList_.empty())
        return -1;
    const bool haveAudio = audioCursor_ < audioList_.size(), haveVideo = videoCursor_ < videoList_.size();
    if (!haveAudio && !haveVideo)
        return -1;
    const bool takeAudio =
        haveAudio && (!haveVideo || audioList_[audioCursor_].offset < videoList_[videoCursor_].offset);
    ZVFrameHead head{};
    std::memcpy(head.tag, "ZVFm", 4);
    if (!takeAudio) {
        const FragmentEntry &e = videoList_[videoCursor_];
        uint8_t codec;
        switch (video_->codecKind) {
        case kCodecH264:
            codec = 2;
            break;
        case kCodecH265:
            codec = 8;
            break;
        case kCodecMpeg4:
            codec = 4;
            break;
        default:
            return -1;
        }
        // Key frames come with the parameter sets the sample entry holds, as they would
        // from a camera: the decoder needs nothing else.
        const size_t sets = e.key && codec != 4 ? fragParameterSets_.size() : 0;
        if (uint64_t(40) + sets + e.size > capacity)
            return -1;
        if (sets)
            std::memcpy(buffer + 40, fragParameterSets_.data(), sets);
        uint8_t *d = buffer + 40 + sets;
        if (channel_.Seek(e.offset, CMp4BufferedFile::Start) != 0 || !readExact(d, e.size))
            return -1;
        // Samples that already begin with a start code are left as they are.
        const bool annexB = e.size >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
        if (codec != 4 && !annexB) {
            // A start code is as long as the length it replaces, so the rewrite is done in place.
            // The 64-bit position keeps a huge unit length from wrapping and ends the loop
            // instead.
            uint64_t pos = 0;
            while (pos + 4 <= e.size) {
                const uint32_t n = be32(d + pos);
                d[pos] = 0;
                d[pos + 1] = 0;
                d[pos + 2] = 0;
                d[pos + 3] = 1;
                pos += 4 + uint64_t(n);
            }
        }
        head.kind = e.key ? 'I' : 'P';
        head.codec = codec;
        head.number = uint32_t(videoCursor_);
        head.length = uint32_t(sets + e.size);
        head.timeUs = head.time2Us = uint64_t(e.time);
        head.u.video.width = uint16_t(video_->readWidth);
        head.u.video.height = uint16_t(video_->readHeight);
        head.frameRate = uint8_t(fragFrameRate_);
        std::memcpy(buffer, &head, 40);
        size = uint32_t(40 + sets + e.size);
        ++videoCursor_;
        return 0;
    }
    const FragmentEntry &e = audioList_[audioCursor_];
    if (audio_->codecKind != kCodecAac)
        return -1;
    // An ADTS frame length has 13 bits, so 0x1FFF with the 7 header bytes is the most it can
    // express. Testing the capacity first also keeps the 32-bit sum from wrapping.
    if (uint64_t(47) + e.size > capacity || e.size + 7 > 0x1FFF)
        return -1;
    if (channel_.Seek(e.offset, CMp4BufferedFile::Start) != 0 || !readExact(buffer + 47, e.size))
        return -1;
    const uint32_t frameLen = e.size + 7;
    uint8_t *a = buffer + 40;
    // Sync bits, then MPEG-4 without a checksum, hence a header of 7 bytes in front of the raw AAC
    // data.
    a[0] = 0xFF;
    a[1] = 0xF1;
    // Two bits of profile, four of rate index and the top channel bit: AAC-LC (1) at 48 kHz (3) in
    // stereo gives 0x4C, and the next byte starts with 0x80 for the lower channel bits.
    a[2] = uint8_t(((audio_->aacProfile & 3) << 6) | ((audio_->samplingIndex & 0xF) << 2) |
                   ((audio_->channelConfig >> 2) & 1));
    // The frame length is spread over three bytes: 371 gives 0 here, 0x2E in the next byte and 3
    // in the top bits of the one after, which becomes 0x7F.
    a[3] = uint8_t(((audio_->channelConfig & 3) << 6) | (frameLen >> 11));
    a[4] = uint8_t(frameLen >> 3);
    a[5] = uint8_t(((frameLen & 7) << 5) | 0x1F);
    a[6] = 0xFC;
    head.kind = 'A';
    head.codec = 10;
    head.number = uint32_t(audioCursor_);
    // The length includes the ADTS header, since that counts as payload behind the 40-byte head.
    head.length = frameLen;
    head.timeUs = head.time2Us = uint64_t(e.time);
    head.u.sampleRate = audio_->sampleRate;
    // In an audio head this field carries the channel count.
    head.frameRate = uint8_t(audio_->channelCount);
    head.bitsPerSample = uint8_t(audio_->sampleSize);
    head.blockSize = uint16_t(frameLen);
    std::memcpy(buffer, &head, 40);
    size = 47 + e.size;
    ++audioCursor_;
    return 0;
}

} // namespace recordfile
