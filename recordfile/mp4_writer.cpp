#include "mp4_writer.h"

#include "frame_head.h"

#include <cstring>
#include <new>

namespace recordfile {
namespace {
int g726RateIndex(uint8_t codec) {
    switch (codec) {
    case 4: case 36: return 0;
    case 5: case 37: return 1;
    case 6: case 38: return 2;
    case 7: case 39: return 3;
    default: return -1;
    }
}
bool isAnnexBCodec(int codec) {
    return codec == 1 || codec == 2 || codec == 7 || codec == 8 || codec == 9 || codec == 10;
}
bool hasVoiceHead(const uint8_t *payload, uint32_t length, int32_t words) {
    return length >= 4 && payload[0] == 0 && payload[1] == 1 && int16_t(rd16(payload + 2)) == words;
}
void putBE32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
} // namespace

CMp4Writer::CMp4Writer() {
    for (int i = 0; i < 4; ++i) InitState(g726_[i], i);
}

CMp4Writer::~CMp4Writer() { Finish(); }

int CMp4Writer::Open(const char *path) {
    Finish();
    return channel_.Open(path, CMp4BufferedFile::ForWriting);
}

const uint8_t *CMp4Writer::transcodeG726(const uint8_t *frame, int rateIndex) {
    const uint32_t length = rd32(frame + 12);
    const uint16_t blockSize = rd16(frame + 38);
    if (blockSize == 0 || length < blockSize) return nullptr;
    const size_t need = size_t(length) * 8;
    if (pcm_.size() < need) {
        try {
            pcm_.assign(need, 0);
            transcoded_.assign(need + 40, 0);
        } catch (const std::bad_alloc &) {
            pcm_.clear();
            transcoded_.clear();
            return nullptr;
        }
    }
    const uint8_t *payload = frame + 40;
    const bool heads = hasVoiceHead(payload, length, (blockSize - 4) / 2);
    G726State &st = g726_[rateIndex];
    int16_t *pcm = reinterpret_cast<int16_t *>(pcm_.data());
    size_t samples = 0;
    const size_t maxSamples = need / 2;
    for (uint32_t b = 0; b < length / blockSize; ++b) {
        const uint32_t skip = heads ? 4 : 0;
        if (blockSize <= skip) return nullptr;
        const uint8_t *block = payload + size_t(b) * blockSize + skip;
        const int got = G726Decode(st, block, blockSize - skip, pcm + samples, maxSamples - samples);
        if (got <= 0) return nullptr;
        samples += size_t(got);
    }
    uint8_t *out = transcoded_.data();
    std::memcpy(out, frame, 40);
    out[5] = 1;
    wr32(out + 12, uint32_t(samples));
    wr16(out + 38, uint16_t(samples));
    for (size_t i = 0; i < samples; ++i) out[40 + i] = linearToAlaw(pcm[i]);
    return out;
}

int CMp4Writer::WriteFrame(const uint8_t *frame) {
    if (!frame || !channel_.isOpen()) return -1;
    const uint8_t kind = frame[4];
    if (kind == 'A') {
        const int rate = g726RateIndex(frame[5]);
        if (rate >= 0) {
            frame = transcodeG726(frame, rate);
            if (!frame) return -1;
        }
        const uint8_t codec = frame[5];
        if (!audio_) AddAudioTrack(rd32(frame + 32), frame[36], frame[37], codec);
        const uint8_t *payload = frame + 40;
        uint32_t length = rd32(frame + 12);
        if (codec != 10 && codec != 200 && length >= 4 && hasVoiceHead(payload, length, int32_t(length - 4) / 2)) {
            payload += 4;
            length -= 4;
        }
        WriteSample(payload, length, frame, rd64(frame + 16), kind, codec);
        return 0;
    }
    if (!video_) AddVideoTrack(rd16(frame + 32), rd16(frame + 34), frame[5]);
    WriteSample(frame + 40, rd32(frame + 12), frame, rd64(frame + 16), kind, frame[5]);
    return 0;
}

void CMp4Writer::StartFile() {
    if (root_) return;
    root_ = std::make_unique<atom_basic>("");
    auto ftyp = std::make_unique<atom_basic>("ftyp");
    std::vector<uint8_t> &b = ftyp->own;
    const char *brands = h264_ ? "isomiso2avc1mp41" : "isomiso2mp41";
    b = {0, 0, 0, 0, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    b.insert(b.end(), brands, brands + std::strlen(brands));
    putBE32(b.data(), uint32_t(b.size()));
    root_->Add(std::move(ftyp));
    root_->Add(std::make_unique<atom_mdat>());
    for (auto &c : root_->children) c->totalSize = uint32_t(c->own.size());
    root_->WriteTree(channel_);
}

void CMp4Writer::AddVideoTrack(uint32_t width, uint32_t height, int codec) {
    videoTimescale_ = 90000;
    h264_ = !(codec == 7 || codec == 8 || codec == 10);
    StartFile();
    atom_basic *moov = root_->Find("moov");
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

uint32_t CMp4Writer::AnnexBToLengthPrefixed(const uint8_t *p, uint32_t n) {
    // Units behind 4- or 3-byte start codes; zeros before a code belong to the code.
    // The 01 of a code is looked for with memchr: a byte-wise scan costs most of a download.
    auto findStart = [&](uint32_t from) {
        for (uint64_t j = uint64_t(from) + 2; j < n;) {
            const void *hit = std::memchr(p + j, 1, size_t(n - j));
            if (!hit) break;
            j = uint64_t(static_cast<const uint8_t *>(hit) - p);
            if (p[j - 1] == 0 && p[j - 2] == 0) {
                uint32_t i = uint32_t(j - 2);
                while (i > from && p[i - 1] == 0) --i;
                return i;
            }
            ++j;
        }
        return n;
    };
    uint32_t written = 0;
    uint32_t pos = findStart(0);
    while (pos < n) {
        while (pos < n && p[pos] == 0) ++pos;
        if (pos >= n) break;
        ++pos; // the 01
        const uint32_t next = findStart(pos);
        if (next > pos) {
            uint8_t len[4];
            putBE32(len, next - pos);
            channel_.Write(len, 4);
            channel_.Write(p + pos, next - pos);
            written += 4 + (next - pos);
        }
        pos = next;
    }
    return written;
}

void CMp4Writer::WriteSample(const uint8_t *payload, uint32_t length, const uint8_t *header, uint64_t t,
                             uint8_t kind, int codec) {
    atom_trak *track = kind == 'A' ? audio_ : video_;
    const int64_t offset = channel_.Position();
    const uint8_t *original = payload;
    const uint32_t originalLength = length;
    uint32_t size = length;
    if (kind == 'A') {
        if (codec == 10 && length >= 7 && payload[0] == 0xFF && (payload[1] & 0xF0) == 0xF0) {
            payload += 7;
            length -= 7;
        }
        channel_.Write(payload, length);
        size = length;
    } else if (isAnnexBCodec(codec)) {
        // The size recorded is what went to the file, whatever start codes came in.
        size = AnnexBToLengthPrefixed(payload, length);
    } else {
        channel_.Write(payload, length);
    }
    uint64_t &base = kind == 'A' ? audioBase_ : videoBase_;
    const uint32_t timescale = kind == 'A' ? audioTimescale_ : videoTimescale_;
    if (base == 0) base = t;
    if (t > base + 3000000 || t + 3000000 < base) base = t - 40000;
    const int64_t delta = int64_t((double(int64_t(t - base)) / 1000000.0) * timescale);
    // The time since the previous sample is the previous sample's duration; the newest
    // sample repeats it until the next one arrives, so no two samples share a time.
    int64_t provisional = 0;
    if (!track->records.empty()) {
        SampleRecord &prev = track->records.back();
        if (delta >= 0) {
            track->duration += delta - prev.duration;
            prev.duration = delta;
        }
        provisional = prev.duration;
    }
    track->AddSample(offset, size, provisional, kind == 'I');
    base = t;

    if (!track->headCapture && ((kind == 'A' && codec == 10) || (kind == 'I' && isAnnexBCodec(codec)))) {
        track->headCapture.reset(new (std::nothrow) uint8_t[1024]);
        if (track->headCapture) {
            std::memset(track->headCapture.get(), 0, 1024);
            std::memcpy(track->headCapture.get(), original, originalLength < 1024 ? originalLength : 1024);
        }
    }
    uint8_t copy[48] = {};
    std::memcpy(copy, header, 40);
    const uint32_t headerLength = rd32(header + 12);
    std::memcpy(copy + 40, header + 40, headerLength < 8 ? headerLength : 8);
    track->AddFrameHead(copy);
}

void CMp4Writer::groupChunks(atom_trak *t) {
    if (!t || t->chunkCount != 0 || t->records.empty()) return;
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

void CMp4Writer::WriteTrailer() {
    uint32_t entries = 0, size = 16;
    for (atom_trak *t : {video_, audio_})
        if (t && !t->frameHeads.empty()) {
            ++entries;
            size += 24 + uint32_t(t->frameHeads.size());
        }
    if (!entries) return;
    uint8_t head[16] = {};
    putBE32(head, size);
    std::memcpy(head + 4, "free", 4);
    putBE32(head + 8, entries);
    channel_.Write(head, 16);
    for (atom_trak *t : {video_, audio_}) {
        if (!t || t->frameHeads.empty()) continue;
        uint8_t e[24] = {};
        putBE32(e, t->trackId);
        putBE32(e + 4, uint32_t(t->recordCount));
        putBE32(e + 8, uint32_t(t->frameHeads.size()));
        const uint64_t pos = uint64_t(channel_.Position());
        putBE32(e + 16, uint32_t(pos >> 32));
        putBE32(e + 20, uint32_t(pos));
        channel_.Write(e, 24);
        channel_.Write(t->frameHeads.data(), t->frameHeads.size());
    }
}

void CMp4Writer::Finish() {
    if (root_) {
        uint64_t mediaLength = 0;
        int64_t longest = 0;
        for (atom_trak *t : {video_, audio_}) {
            if (!t) continue;
            groupChunks(t);
            t->BuildChildren(h264_);
            mediaLength += uint64_t(t->totalBytes);
            if (t->timescale) {
                const int64_t ms = RescaleTime(t->duration, 1000, t->timescale, Rounding::Up);
                if (ms > longest) longest = ms;
            }
        }
        if (atom_basic *moov = root_->Find("moov")) {
            const bool v1 = longest >= 0xFFFFFFFFll;
            std::vector<uint8_t> b = {0, 0, 0, 0, 'm', 'v', 'h', 'd', uint8_t(v1 ? 1 : 0), 0, 0, 0};
            auto u32 = [&](uint32_t v) {
                for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
            };
            if (v1) {
                u32(0); u32(0); u32(0); u32(0);
            } else {
                u32(0); u32(0);
            }
            u32(1000);
            if (v1) {
                u32(uint32_t(uint64_t(longest) >> 32));
                u32(uint32_t(longest));
            } else {
                u32(uint32_t(longest));
            }
            u32(0x00010000);
            b.push_back(1); b.push_back(0);
            b.insert(b.end(), 10, 0);
            for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) u32(v);
            b.insert(b.end(), 24, 0);
            u32(nextTrackId_);
            auto mvhd = std::make_unique<atom_basic>("mvhd");
            mvhd->own = std::move(b);
            mvhd->parent = moov;
            moov->children.insert(moov->children.begin(), std::move(mvhd));
        }
        root_->ComputeSizes();
        root_->WriteTree(channel_);
        if (atom_basic *mdat = root_->Find("mdat")) static_cast<atom_mdat *>(mdat)->PatchSize(channel_, mediaLength);
        WriteTrailer();
        root_.reset();
    }
    h264_ = true;
    audio_ = video_ = nullptr;
    nextTrackId_ = 1;
    audioTimescale_ = videoTimescale_ = 0;
    videoBase_ = audioBase_ = 0;
    pcm_.clear();
    pcm_.shrink_to_fit();
    transcoded_.clear();
    transcoded_.shrink_to_fit();
    channel_.Close();
}

} // namespace recordfile
