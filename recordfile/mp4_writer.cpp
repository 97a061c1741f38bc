/*
 * Turns frames that carry a 40-byte header into an MP4: payloads go into the mdat as they come,
 * while the index stays in memory until Finish writes it behind them. WriteFrame converts or trims
 * audio, WriteSample writes the bytes and a journal entry, and AddToTrack records time, size and
 * header. The first frame of a kind creates its track, and the first track writes ftyp and the
 * mdat prefix. Finish builds the moov, fills in the mdat size and appends the frame headers.
 * Repair feeds the journal through AddToTrack to regain the same state, then runs the same Finish.
 */
#include "mp4_writer.h"

#include "frame_head.h"
#include "mp4_reader.h"
#include "parameter_sets.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace recordfile {
namespace {
// Two codec numbers share each index, which picks the decoder state in g726_; -1 means the audio
// is not transcoded.
int g726RateIndex(uint8_t codec) {
    switch (codec) {
    case 4:
    case 36:
        return 0;
    case 5:
    case 37:
        return 1;
    case 6:
    case 38:
        return 2;
    case 7:
    case 39:
        return 3;
    default:
        return -1;
    }
}
// Payloads of these codecs come with start codes, which WriteSample replaces by lengths.
bool isAnnexBCodec(int codec) {
    return codec == 1 || codec == 2 || codec == 7 || codec == 8 || codec == 9 || codec == 10;
}
// The count of 16-bit words must match as well as the 00 01, so plain audio that happens to begin
// with these two bytes is rarely taken for a head. A 164-byte payload has to say (164 - 4) / 2 =
// 80.
bool hasVoiceHead(const uint8_t *payload, uint32_t length, int32_t words) {
    return length >= 4 && payload[0] == 0 && payload[1] == 1 && int16_t(rd16(payload + 2)) == words;
}
// Box fields in MP4 are big-endian, while the offset and size in a journal entry are written low
// byte first.
void putBE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// Data reaches the disk at least this often, so a recording cut by a crash or a power
// loss keeps all but its last second.
constexpr uint64_t kFlushEveryUs = 1000000;
// A step between two frames longer than this either way is a gap in the stream, not time.
constexpr uint64_t kGapUs = 3000000;
} // namespace

// ADPCM decoding builds on the samples before, so each rate has a state of its own that lasts from
// frame to frame.
CMp4Writer::CMp4Writer() {
    for (int i = 0; i < 4; ++i)
        InitState(g726_[i], i);
}

CMp4Writer::~CMp4Writer() {
    Finish();
}

int CMp4Writer::Open(const char *path) {
    Finish();
    const int rc = channel_.Open(path, CMp4BufferedFile::ForWriting);
    if (rc == 0) {
        journalPath_ = SampleJournalPath(path);
        // A journal left by an earlier recording of this name is of no use now; a new one
        // is made, never written through a link found in its place. Without its journal
        // the file is still written; only a cut one could not be read.
        std::remove(journalPath_.c_str());
        journal_ = std::fopen(journalPath_.c_str(), "wbx");
        if (journal_)
            std::fwrite(kJournalMagic, 1, sizeof kJournalMagic, journal_);
    }
    return rc;
}

// Decodes a G.726 frame block by block to PCM, then encodes it as A-law behind a copy of its
// header. The result lies in transcoded_ and holds until the next call; null means a bad block
// size, a failed decode or no memory.
const uint8_t *CMp4Writer::transcodeG726(const uint8_t *frame, int rateIndex) {
    const uint32_t length = rd32(frame + 12);
    const uint16_t blockSize = rd16(frame + 38);
    if (blockSize == 0 || length < blockSize)
        return nullptr;
    // Room for the lowest rate: at 2 bits a sample, 100 bytes give 400 samples, or 800 bytes of
    // PCM.
    const size_t need = size_t(length) * 8;
    if (pcm_.size() < need) {
        try {
            pcm_.assign(need, 0);
            transcoded_.assign(need + 40, 0);
        } catch (const std::bad_alloc &) {
            // Both buffers are emptied, since the size test above looks at pcm_ alone and must not
            // pass while transcoded_ is too small.
            pcm_.clear();
            transcoded_.clear();
            return nullptr;
        }
    }
    const uint8_t *payload = frame + 40;
    // The first block decides for the whole frame whether a 4-byte head is skipped in front of
    // each block.
    const bool heads = hasVoiceHead(payload, length, (blockSize - 4) / 2);
    G726State &st = g726_[rateIndex];
    int16_t *pcm = reinterpret_cast<int16_t *>(pcm_.data());
    size_t samples = 0;
    const size_t maxSamples = need / 2;
    // Bytes after the last full block are not decoded: 250 bytes in blocks of 80 give 3 blocks and
    // leave 10.
    for (uint32_t b = 0; b < length / blockSize; ++b) {
        const uint32_t skip = heads ? 4 : 0;
        if (blockSize <= skip)
            return nullptr;
        const uint8_t *block = payload + size_t(b) * blockSize + skip;
        const int got = G726Decode(st, block, blockSize - skip, pcm + samples, maxSamples - samples);
        if (got <= 0)
            return nullptr;
        samples += size_t(got);
    }
    uint8_t *out = transcoded_.data();
    std::memcpy(out, frame, 40);
    // A-law takes one byte a sample, so the length and the block size are both set from the sample
    // count.
    out[5] = 1;
    wr32(out + 12, uint32_t(samples));
    wr16(out + 38, uint16_t(samples));
    for (size_t i = 0; i < samples; ++i)
        out[40 + i] = linearToAlaw(pcm[i]);
    return out;
}

// Relies on the caller for a payload as long as the header says. After a failed write further
// frames are refused, as the file can no longer be completed.
int CMp4Writer::WriteFrame(const uint8_t *frame) {
    if (!frame || !channel_.isOpen() || channel_.failed())
        return -1;
    const uint8_t kind = frame[4];
    if (kind == 'A') {
        const int rate = g726RateIndex(frame[5]);
        if (rate >= 0) {
            frame = transcodeG726(frame, rate);
            if (!frame)
                return -1;
        }
        // Read again, since frame may now point at the A-law copy with its new codec number.
        const uint8_t codec = frame[5];
        const uint8_t *payload = frame + 40;
        uint32_t length = rd32(frame + 12);
        if (codec != 10 && codec != 200 && length >= 4 &&
            hasVoiceHead(payload, length, int32_t(length - 4) / 2)) {
            // The voice head stays out of the sample but is not lost: WriteSample saves the first
            // payload bytes from behind the header, where it still stands.
            payload += 4;
            length -= 4;
        }
        WriteSample(payload, length, frame, kind, codec);
    } else {
        WriteSample(frame + 40, rd32(frame + 12), frame, kind, frame[5]);
    }
    const uint64_t t = rd64(frame + 16);
    // The second test handles a clock set back: after a flush at 10 s a frame at 5 s flushes at
    // once, instead of nothing being flushed until the time passes 11 s again.
    if (t >= lastFlushUs_ + kFlushEveryUs || t + kGapUs < lastFlushUs_) {
        // The samples first: the journal never names bytes the file has not been given.
        channel_.Flush();
        if (journal_)
            std::fflush(journal_);
        lastFlushUs_ = t;
    }
    return channel_.failed() ? -1 : 0;
}

void CMp4Writer::StartFile() {
    if (root_)
        return;
    root_ = std::make_unique<atom_basic>("");
    auto ftyp = std::make_unique<atom_basic>("ftyp");
    std::vector<uint8_t> &b = ftyp->own;
    const char *brands = h264_ && !jpeg_ ? "isomiso2avc1mp41" : "isomiso2mp41";
    b = {0, 0, 0, 0, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    b.insert(b.end(), brands, brands + std::strlen(brands));
    // The size is known only after the brands are added: 16 + 16 = 32 bytes with avc1 in the list,
    // 28 without.
    putBE32(b.data(), uint32_t(b.size()));
    root_->Add(std::move(ftyp));
    root_->Add(std::make_unique<atom_mdat>());
    for (auto &c : root_->children)
        c->totalSize = uint32_t(c->own.size());
    root_->WriteTree(channel_);
    mdatPrefix_ = root_->Find("mdat")->filePosition;
}

void CMp4Writer::AddVideoTrack(uint32_t width, uint32_t height, int codec) {
    videoTimescale_ = 90000;
    // Both flags must be set before StartFile, which chooses the brands by them.
    h264_ = !(codec == 7 || codec == 8 || codec == 10);
    jpeg_ = codec == 4 || codec == 5;
    StartFile();
    atom_basic *moov = root_->Find("moov");
    // Whichever track comes first makes the moov. It stays in memory until Finish, as its sample
    // tables grow with the recording.
    if (!moov) {
        auto m = std::make_unique<atom_basic>("moov");
        m->container = true;
        moov = root_->Add(std::move(m));
    }
    auto t = std::make_unique<atom_trak>();
    t->kind = 0;
    t->codec = codec;
    t->timescale = videoTimescale_;
    t->trackId = nextTrackId_++;
    t->width = width;
    t->height = height;
    video_ = static_cast<atom_trak *>(moov->Add(std::move(t)));
}

void CMp4Writer::AddAudioTrack(uint32_t sampleRate, uint32_t channels, uint32_t bits, int codec) {
    // With the sample rate as timescale one tick is one sample, which Finish counts on when it
    // gives a lone AAC frame 1024 ticks.
    audioTimescale_ = sampleRate ? sampleRate : 8000;
    StartFile();
    atom_basic *moov = root_->Find("moov");
    if (!moov) {
        auto m = std::make_unique<atom_basic>("moov");
        m->container = true;
        moov = root_->Add(std::move(m));
    }
    auto t = std::make_unique<atom_trak>();
    t->kind = 1;
    t->codec = codec;
    t->timescale = audioTimescale_;
    t->trackId = nextTrackId_++;
    t->channels = channels ? channels : 1;
    t->bitsPerSample = bits ? bits : 16;
    audio_ = static_cast<atom_trak *>(moov->Add(std::move(t)));
}

// Fills units_ with pairs of offset and length and returns the bytes they take in the file, a
// 4-byte length before each. 00 00 00 01 65 AA 00 00 01 41 gives (4, 2) and (9, 1), so 6 + 5 = 11.
// Bytes ahead of the first code belong to no unit.
uint32_t CMp4Writer::FindUnits(const uint8_t *p, uint32_t n) {
    // Units behind 4- or 3-byte start codes; zeros before a code belong to the code.
    // The 01 of a code is looked for with memchr: a byte-wise scan costs most of a download.
    auto findStart = [&](uint32_t from) {
        // The 01 needs two zeros before it, so the search begins two bytes on; 64 bits keep that
        // sum from wrapping.
        for (uint64_t j = uint64_t(from) + 2; j < n;) {
            const void *hit = std::memchr(p + j, 1, size_t(n - j));
            if (!hit)
                break;
            j = uint64_t(static_cast<const uint8_t *>(hit) - p);
            if (p[j - 1] == 0 && p[j - 2] == 0) {
                uint32_t i = uint32_t(j - 2);
                while (i > from && p[i - 1] == 0)
                    --i;
                return i;
            }
            ++j;
        }
        return n;
    };
    units_.clear();
    uint32_t size = 0;
    uint32_t pos = findStart(0);
    while (pos < n) {
        while (pos < n && p[pos] == 0)
            ++pos;
        if (pos >= n)
            break;
        ++pos; // the 01
        const uint32_t next = findStart(pos);
        // Two codes in a row enclose nothing, and such an empty unit is left out.
        if (next > pos) {
            units_.push_back(pos);
            units_.push_back(next - pos);
            size += 4 + (next - pos);
        }
        pos = next;
    }
    return size;
}

// A track takes its settings from the first frame of its kind; later headers do not change them.
void CMp4Writer::EnsureTrack(const uint8_t *head) {
    if (head[4] == 'A') {
        if (!audio_)
            AddAudioTrack(rd32(head + 32), head[36], head[37], head[5]);
    } else if (!video_) {
        AddVideoTrack(rd16(head + 32), rd16(head + 34), head[5]);
    }
}

void CMp4Writer::WriteSample(const uint8_t *payload, uint32_t length, const uint8_t *header, uint8_t kind,
                             int codec) {
    // Must come before the position is read: for the first frame it writes ftyp and the mdat
    // prefix, which moves the place where the sample starts.
    EnsureTrack(header);
    const uint8_t *original = payload;
    const uint32_t originalLength = length;
    const bool annexB = kind != 'A' && isAnnexBCodec(codec);
    // The ADTS header, known by its twelve set sync bits, does not belong in an MP4 sample.
    // original still points at it, because AddToTrack captures it.
    if (kind == 'A' && codec == 10 && length >= 7 && payload[0] == 0xFF && (payload[1] & 0xF0) == 0xF0) {
        payload += 7;
        length -= 7;
    }
    // The size recorded is what goes to the file, whatever start codes came in.
    const uint32_t size = annexB ? FindUnits(payload, length) : length;
    const int64_t offset = channel_.Position();
    // An entry is 8 bytes of offset, 4 of size and the 48-byte frame head. What a payload under 8
    // bytes does not fill stays zero.
    uint8_t entry[kJournalEntrySize] = {};
    for (int i = 0; i < 8; ++i)
        entry[i] = uint8_t(uint64_t(offset) >> (8 * i));
    for (int i = 0; i < 4; ++i)
        entry[8 + i] = uint8_t(size >> (8 * i));
    uint8_t *head48 = entry + 12;
    std::memcpy(head48, header, 40);
    const uint32_t headerLength = rd32(header + 12);
    std::memcpy(head48 + 40, header + 40, headerLength < 8 ? headerLength : 8);
    if (annexB) {
        // Each start code becomes a 4-byte length, so a unit behind a 3-byte code grows by one
        // byte and the sample can be larger than the payload.
        for (size_t u = 0; u < units_.size(); u += 2) {
            uint8_t len[4];
            putBE32(len, units_[u + 1]);
            channel_.Write(len, 4);
            channel_.Write(payload + units_[u], units_[u + 1]);
        }
    } else {
        channel_.Write(payload, length);
    }
    if (journal_)
        std::fwrite(entry, 1, sizeof entry, journal_);
    AddToTrack(head48, offset, size, original, originalLength);
}

// Adds up the steps between frames, so each track starts at 0. A gap counts as the last forward
// step: frames at 10.00, 10.04 and 60.00 s land at 0, 0.04 and 0.08 s, the last being 7200 ticks
// at 90000.
int64_t CMp4Writer::PresentationTime(Clock &c, uint64_t t, uint32_t timescale) {
    if (!c.started) {
        c.started = true;
    } else {
        int64_t step = int64_t(t - c.previousUs);
        if (step > int64_t(kGapUs) || step < -int64_t(kGapUs))
            step = c.stepUs;
        // A short step back is added as it is, but must not become the step that stands in for a
        // gap.
        if (step > 0)
            c.stepUs = step;
        c.sinceStartUs += step;
    }
    c.previousUs = t;
    // Rescaling the sum and not each step keeps rounding errors from piling up.
    return RescaleTime(c.sinceStartUs, timescale, 1000000, Rounding::Nearest);
}

void CMp4Writer::AddToTrack(const uint8_t *head, int64_t offset, uint32_t size, const uint8_t *capture,
                            uint32_t captureLength) {
    const uint8_t kind = head[4], codec = head[5];
    // Does nothing after WriteSample, which has made the track already; Repair comes here directly
    // and needs it.
    EnsureTrack(head);
    atom_trak *track = kind == 'A' ? audio_ : video_;
    const int64_t pts = kind == 'A' ? PresentationTime(audioClock_, rd64(head + 16), audioTimescale_)
                                    : PresentationTime(videoClock_, rd64(head + 16), videoTimescale_);
    track->AddSample(offset, size, pts, kind == 'I');
    // The first rate a video header gives is kept for the length of a lone last sample.
    if (kind != 'A' && head[36] && !videoRate_)
        videoRate_ = head[36];
    // Taken once per track, from the first frame that yields something; a key frame without
    // parameter sets leaves it empty and a later one is tried.
    if (track->headCapture.empty() && capture) {
        if (kind == 'A' && codec == 10)
            track->headCapture.assign(capture, capture + std::min<uint32_t>(captureLength, 8));
        else if (kind == 'I' && isAnnexBCodec(codec))
            track->headCapture = ParameterSetUnits(capture, captureLength, !h264_);
    }
    // One head per sample in the same order, which lets a reader pair them by index.
    track->AddFrameHead(head);
}

// Joins samples that lie back to back in the file into chunks below 1 MiB and notes the chunk on
// its first record. With 500 bytes at 1000 and 300 at 1500 the next must lie at 1800; one at 2400
// opens chunk 2. A chunk count already set means the work is done, and a second pass would count
// samples twice.
void CMp4Writer::groupChunks(atom_trak *t) {
    if (!t || t->chunkCount != 0 || t->records.empty())
        return;
    SampleRecord *first = &t->records[0];
    first->chunkNumber = 1;
    t->chunkCount = 1;
    uint64_t running = first->size;
    for (size_t i = 1; i < t->records.size(); ++i) {
        SampleRecord &r = t->records[i];
        if (r.offset == first->offset + int64_t(running) && running + r.size < 1048576) {
            first->samplesInChunk += r.count;
            running += r.size;
        } else {
            r.chunkNumber = first->chunkNumber + 1;
            ++t->chunkCount;
            first = &r;
            running = r.size;
        }
    }
}

// Keeps the frame heads in a "free" box, which other players skip. The size has to be known before
// writing: one track of 100 frames takes 16 + 24 + 100 * 48 = 4840 bytes. Both loops must pass
// over the same tracks for it to hold.
void CMp4Writer::WriteTrailer() {
    uint32_t entries = 0, size = 16;
    for (atom_trak *t : {video_, audio_})
        if (t && !t->frameHeads.empty()) {
            ++entries;
            size += 24 + uint32_t(t->frameHeads.size());
        }
    if (!entries)
        return;
    uint8_t head[16] = {};
    putBE32(head, size);
    std::memcpy(head + 4, "free", 4);
    putBE32(head + 8, entries);
    channel_.Write(head, 16);
    for (atom_trak *t : {video_, audio_}) {
        if (!t || t->frameHeads.empty())
            continue;
        uint8_t e[24] = {};
        putBE32(e, t->trackId);
        putBE32(e + 4, uint32_t(t->recordCount));
        putBE32(e + 8, uint32_t(t->frameHeads.size()));
        // Read before the entry is written, so it names the entry itself; the heads begin 24 bytes
        // further on.
        const uint64_t pos = uint64_t(channel_.Position());
        putBE32(e + 16, uint32_t(pos >> 32));
        putBE32(e + 20, uint32_t(pos));
        channel_.Write(e, 24);
        channel_.Write(t->frameHeads.data(), t->frameHeads.size());
    }
}

int CMp4Writer::Finish() {
    // Once a write failed the samples before it may be missing: no moov points at them.
    // What reached the disk stays readable through the journal, which is then kept.
    int rc = channel_.failed() ? -1 : 0;
    if (root_ && rc == 0) {
        // Must be taken before the moov is written, while the position is still the end of the
        // last sample.
        const int64_t mediaEnd = channel_.Position();
        uint64_t longest = 0;
        for (atom_trak *t : {video_, audio_}) {
            if (!t)
                continue;
            // What a lone sample lasts: a frame at the stream's rate, an AAC frame, 20 ms.
            const int64_t lastDuration = t->kind == 0     ? t->timescale / (videoRate_ ? videoRate_ : 25)
                                         : t->codec == 10 ? 1024
                                                          : t->timescale / 50;
            // The order matters: BuildChildren makes the tables from the decode times and chunks
            // set just before.
            t->AssignDecodeTimes(lastDuration);
            groupChunks(t);
            t->BuildChildren(h264_);
            if (t->timescale) {
                // Rounded up so the movie is not shorter than its longest track: 3601 ticks at
                // 90000 become 41 ms.
                const int64_t ms = RescaleTime(t->duration, 1000, t->timescale, Rounding::Up);
                if (ms > 0 && uint64_t(ms) > longest)
                    longest = uint64_t(ms);
            }
        }
        if (atom_basic *moov = root_->Find("moov")) {
            // Version 1 has 64-bit times and duration. 0xFFFFFFFF itself needs it too, as all ones
            // in the 32-bit field stand for an unknown duration.
            const bool v1 = longest >= 0xFFFFFFFFull;
            std::vector<uint8_t> b = {0, 0, 0, 0, 'm', 'v', 'h', 'd', uint8_t(v1 ? 1 : 0), 0, 0, 0};
            auto u32 = [&](uint32_t v) {
                for (int i = 3; i >= 0; --i)
                    b.push_back(uint8_t(v >> (8 * i)));
            };
            if (v1) {
                u32(0);
                u32(0);
                u32(0);
                u32(0);
            } else {
                u32(0);
                u32(0);
            }
            u32(1000);
            if (v1) {
                u32(uint32_t(longest >> 32));
                u32(uint32_t(longest));
            } else {
                u32(uint32_t(longest));
            }
            // Playback rate 1.0 in 16.16 fixed point, then volume 1.0 in 8.8 and, after reserved
            // bytes, the identity matrix.
            u32(0x00010000);
            b.push_back(1);
            b.push_back(0);
            b.insert(b.end(), 10, 0);
            for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
                u32(v);
            b.insert(b.end(), 24, 0);
            u32(nextTrackId_);
            auto mvhd = std::make_unique<atom_basic>("mvhd");
            mvhd->own = std::move(b);
            mvhd->parent = moov;
            // Put in at the front, ahead of the tracks, which is why the parent is set by hand
            // here.
            moov->children.insert(moov->children.begin(), std::move(mvhd));
        }
        root_->ComputeSizes();
        root_->WriteTree(channel_);
        if (atom_basic *mdat = root_->Find("mdat")) {
            mdat->filePosition = mdatPrefix_;
            // The prefix takes 16 bytes and does not count as media: with the prefix at 32 and the
            // media ending at 1000048, the size is 1000000.
            static_cast<atom_mdat *>(mdat)->PatchSize(channel_, uint64_t(mediaEnd - (mdatPrefix_ + 16)));
        }
        WriteTrailer();
    }
    // Closing can fail as well, so its result is needed before deciding whether the journal may
    // go.
    if (channel_.isOpen() && channel_.Close() != 0)
        rc = -1;
    if (journal_) {
        std::fclose(journal_);
        journal_ = nullptr;
        if (rc == 0)
            std::remove(journalPath_.c_str());
    }
    reset();
    return rc;
}

// Brings the writer back to its state before the first frame, for the next Open. The buffers are
// shrunk too, since clear alone would hold on to their memory.
void CMp4Writer::reset() {
    root_.reset();
    h264_ = true;
    jpeg_ = false;
    audio_ = video_ = nullptr;
    nextTrackId_ = 1;
    audioTimescale_ = videoTimescale_ = 0;
    videoClock_ = audioClock_ = Clock{};
    mdatPrefix_ = 0;
    lastFlushUs_ = 0;
    videoRate_ = 0;
    pcm_.clear();
    pcm_.shrink_to_fit();
    transcoded_.clear();
    transcoded_.shrink_to_fit();
    units_.clear();
    units_.shrink_to_fit();
}

// Rebuilds the index of a cut recording from its journal and completes the file in place. It gives
// up with -1 when the media area is not found or the journal names no video frame.
int CMp4Writer::Repair(const char *path) {
    if (!path)
        return -1;
    const std::string journal = SampleJournalPath(path);
    {
        // The inner block closes the reader again before the file is opened for updating.
        CMp4Reader whole;
        if (whole.Open(path) == 0 && !whole.recovered()) {
            std::remove(journal.c_str()); // left by a writer stopped right after its moov
            return 0;
        }
    }
    CMp4Writer w;
    CMp4BufferedFile &f = w.channel_;
    if (f.Open(path, CMp4BufferedFile::ForUpdating) != 0)
        return -1;
    f.Seek(0, CMp4BufferedFile::End);
    const int64_t fileSize = f.Position();
    MediaArea area;
    if (!FindMediaArea(f, fileSize, area)) {
        f.Close();
        return -1;
    }
    struct Found {
        int64_t offset;
        uint32_t size;
        uint8_t head[48];
    };
    std::vector<Found> found;
    const int64_t end =
        ReadSampleJournal(journal.c_str(), area, [&](int64_t offset, uint32_t size, const uint8_t *head) {
            Found s{offset, size, {}};
            std::memcpy(s.head, head, 48);
            found.push_back(s);
            return true;
        });
    bool video = false;
    for (const Found &s : found)
        video = video || s.head[4] != 'A';
    if (!video) {
        f.Close();
        return -1;
    }
    // The box tree as the writer had it: ftyp and the mdat prefix are in the file already.
    for (const Found &s : found)
        if (s.head[4] != 'A') {
            w.h264_ = !(s.head[5] == 7 || s.head[5] == 8 || s.head[5] == 10);
            break;
        }
    // With a root in place StartFile returns at once, and the written mark keeps Finish from
    // putting out a second mdat prefix.
    w.root_ = std::make_unique<atom_basic>("");
    w.root_->Add(std::make_unique<atom_mdat>())->written = true;
    w.mdatPrefix_ = area.prefix;
    std::vector<uint8_t> payload;
    // Journal order is recording order, so the track clocks arrive at the same times as they did
    // while recording.
    for (const Found &s : found) {
        const uint8_t *capture = nullptr;
        uint32_t captureLength = 0;
        atom_trak *t = s.head[4] == 'A' ? w.audio_ : w.video_;
        if (s.head[4] == 'A' && s.head[5] == 10) {
            capture = s.head + 40; // the ADTS header the sample was written without
            captureLength = 8;
        } else if (s.head[4] == 'I' && (!t || t->headCapture.empty())) {
            // Read back only until the parameter sets are found. The sample holds lengths, so
            // start codes are restored first, the form AddToTrack gets while recording. If the
            // read fails the sample is still indexed, just without a capture.
            payload.resize(s.size);
            if (f.Seek(s.offset, CMp4BufferedFile::Start) == 0 && f.Read(payload.data(), s.size) == s.size) {
                RestoreStartCodes(payload.data(), payload.size());
                capture = payload.data();
                captureLength = s.size;
            }
        }
        w.AddToTrack(s.head, s.offset, s.size, capture, captureLength);
    }
    // The cut last sample goes; moov and the trailer follow the last whole one.
    if (f.Seek(end, CMp4BufferedFile::Start) != 0 || f.Truncate() != 0) {
        f.Close();
        return -1;
    }
    // Finish takes the current position as the end of the media, so the seek above has to follow
    // the key frame reads.
    const int rc = w.Finish();
    // This writer never opened the journal itself, so Finish leaves it alone; after a failure it
    // stays for another try.
    if (rc == 0)
        std::remove(journal.c_str());
    return rc;
}

} // namespace recordfile
