/*
 * Reads AVI and MP4 files through libavformat, bound at run time, and turns each packet into a
 * frame with a 40-byte ZVFm head. LoadDemuxLibraries or BindDemuxFunctions has to fill the shared
 * function table before a reader can open. Opening picks the streams and keeps codec, rate,
 * duration and parameter sets; ReadFrame then has DemuxReadFrame build the next frame in frame_
 * and copies it out. Seeking moves the libavformat position, and the next read goes on from there.
 * The container kind decides how times are computed and which unit duration_ has.
 */
#include "demux.h"

#include "frame_head.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace recordfile {
namespace {
// One table serves all readers; g_available tells them that the pointers in it may be called.
DemuxFunctions g_table{};
std::atomic<bool> g_available{false};

// Two steps are needed: VM_STR expands its argument first and VM_STR2 quotes the result. With one
// step the library name would end in the macro's name, not its number.
#define VM_STR2(x) #x
#define VM_STR(x) VM_STR2(x)

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Appends n units of a configuration record, each behind a u16 big-endian length, as
// start-code units; false when one runs past the record.
bool appendUnits(const uint8_t *&p, const uint8_t *end, unsigned n, std::vector<uint8_t> &out) {
    // p is a reference and moves past each unit, so the caller goes on reading right behind the
    // last one. On failure out may already hold some units; the callers then return an empty
    // vector instead.
    for (unsigned k = 0; k < n; ++k) {
        if (end - p < 2)
            return false;
        const size_t len = size_t(p[0]) << 8 | p[1];
        p += 2;
        if (size_t(end - p) < len)
            return false;
        out.insert(out.end(), kStartCode, kStartCode + 4);
        out.insert(out.end(), p, p + len);
        p += len;
    }
    return true;
}

// The parameter sets of an avcC or hvcC record as start-code units; empty when the
// record is of neither form or is cut short. Extra data already in start-code form is
// taken as it is.
std::vector<uint8_t> parameterSetsOf(const uint8_t *data, size_t size, bool hevc) {
    std::vector<uint8_t> out;
    if (!data || size < 4)
        return out;
    if ((data[0] == 0 && data[1] == 0 && data[2] == 1) ||
        (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)) {
        out.assign(data, data + size);
        return out;
    }
    const uint8_t *p = data, *end = data + size;
    // Both record forms begin with version byte 1, which also sets them apart from start-code data
    // beginning with 0.
    if (p[0] != 1)
        return out;
    if (!hevc) {
        if (size < 6)
            return out;
        // In an avcC record the low five bits of the sixth byte count the sequence sets (0xE1
        // means one). The picture set count follows them, so p must still be inside the record
        // after the first call.
        p += 5;
        const unsigned sps = *p++ & 0x1F;
        if (!appendUnits(p, end, sps, out) || p >= end)
            return {};
        const unsigned pps = *p++;
        if (!appendUnits(p, end, pps, out))
            return {};
        return out;
    }
    if (size < 23)
        return out;
    // An hvcC record has 22 fixed bytes before its array count, which is why 23 bytes are the
    // minimum. Each array then has a type byte and a big-endian u16 unit count ahead of its units.
    p += 22;
    const unsigned arrays = *p++;
    for (unsigned a = 0; a < arrays; ++a) {
        if (end - p < 3)
            return {};
        const unsigned n = unsigned(p[1]) << 8 | p[2];
        p += 3;
        if (!appendUnits(p, end, n, out))
            return {};
    }
    return out;
}

// pts * 1000 * num / den without overflow; 0 for a broken time base.
int64_t toMs(int64_t value, AVRational tb) {
    if (tb.den <= 0 || tb.num <= 0 || value == AV_NOPTS_VALUE)
        return 0;
    // The product is formed in 128 bits before the division, which drops the fraction: 3003 ticks
    // of 1/90000 s give 33 ms.
    const __int128 v = __int128(value) * 1000 * tb.num / tb.den;
    return int64_t(v);
}

// A packet's time in microseconds, -1 when it has none or the time base is broken.
int64_t toUs(int64_t value, AVRational tb) {
    if (tb.den <= 0 || tb.num <= 0 || value == AV_NOPTS_VALUE)
        return -1;
    const __int128 v = __int128(value) * 1000000 * tb.num / tb.den;
    // A negative time becomes 0, which leaves -1 free to mean that there is no time. 3003 ticks of
    // 1/90000 s give 33366 us.
    return v < 0 ? 0 : int64_t(v);
}

// Our codec number for a video stream, 0 for one the player cannot decode.
uint8_t videoCodecOf(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_H264:
        return 1;
    case AV_CODEC_ID_HEVC:
        return 7;
    case AV_CODEC_ID_MJPEG:
        return 4;
    default:
        return 0;
    }
}

// The libavcodec name of the codecs a foreign file is likely to hold (the name function
// itself is not among the bound ones).
std::string codecName(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_MPEG4:
        return "mpeg4";
    case AV_CODEC_ID_MPEG2VIDEO:
        return "mpeg2video";
    case AV_CODEC_ID_MPEG1VIDEO:
        return "mpeg1video";
    case AV_CODEC_ID_H263:
        return "h263";
    case AV_CODEC_ID_MSMPEG4V3:
        return "msmpeg4v3";
    case AV_CODEC_ID_VP8:
        return "vp8";
    case AV_CODEC_ID_VP9:
        return "vp9";
    case AV_CODEC_ID_AV1:
        return "av1";
    case AV_CODEC_ID_THEORA:
        return "theora";
    case AV_CODEC_ID_RAWVIDEO:
        return "rawvideo";
    case AV_CODEC_ID_PRORES:
        return "prores";
    default:
        return "with codec id " + std::to_string(int(id));
    }
}
} // namespace

void BindDemuxFunctions(const DemuxFunctions *table) {
    if (!table) {
        // The flag falls before the table is emptied, so a check made after that no longer leads
        // to a null pointer.
        g_available = false;
        g_table = DemuxFunctions{};
        return;
    }
    // The table is copied, so the caller's struct need not outlive the call. The flag rises only
    // after the copy and only when all seven functions are there.
    g_table = *table;
    g_available = g_table.avformat_open_input && g_table.avformat_find_stream_info &&
                  g_table.av_dump_format && g_table.av_read_frame && g_table.av_packet_unref &&
                  g_table.av_seek_frame && g_table.avformat_close_input;
}

bool demuxAvailable() {
    return g_available;
}

bool LoadDemuxLibraries(const char *dir) {
    static std::mutex loadLock; // guards the one-time load
    std::lock_guard<std::mutex> lock(loadLock);
    // Success is remembered, failure is not: a later call, perhaps with another directory, tries
    // again.
    if (g_available)
        return true;
    // With an empty prefix dlopen gets a bare file name and searches the system's library path.
    const std::string prefix = dir && *dir ? std::string(dir) + "/" : std::string();
    // The major version is that of the headers this code is built with. Library structs are read
    // directly here, and their layout may change between major versions, so another one must not
    // be loaded.
    const std::string formatName = prefix + "libavformat.so." VM_STR(LIBAVFORMAT_VERSION_MAJOR);
    const std::string codecName = prefix + "libavcodec.so." VM_STR(LIBAVCODEC_VERSION_MAJOR);
    // Kept loaded for the life of the process: the table points into them.
    void *format = dlopen(formatName.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *codec = dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!format || !codec)
        return false;
    DemuxFunctions t{};
    t.avformat_open_input =
        reinterpret_cast<decltype(t.avformat_open_input)>(dlsym(format, "avformat_open_input"));
    t.avformat_find_stream_info =
        reinterpret_cast<decltype(t.avformat_find_stream_info)>(dlsym(format, "avformat_find_stream_info"));
    t.av_dump_format = reinterpret_cast<decltype(t.av_dump_format)>(dlsym(format, "av_dump_format"));
    t.av_read_frame = reinterpret_cast<decltype(t.av_read_frame)>(dlsym(format, "av_read_frame"));
    // This one function belongs to libavcodec; the others are looked up in libavformat.
    t.av_packet_unref = reinterpret_cast<decltype(t.av_packet_unref)>(dlsym(codec, "av_packet_unref"));
    t.av_seek_frame = reinterpret_cast<decltype(t.av_seek_frame)>(dlsym(format, "av_seek_frame"));
    t.avformat_close_input =
        reinterpret_cast<decltype(t.avformat_close_input)>(dlsym(format, "avformat_close_input"));
    // A symbol that dlsym did not find is null here and keeps g_available false.
    BindDemuxFunctions(&t);
    return g_available;
}

DemuxReader::DemuxReader(DemuxContainer container) : container_(container) {}

DemuxReader::~DemuxReader() {
    // Close prints a message when nothing is open, hence the test.
    if (ctx_)
        Close();
    delete packet_;
}

// line is the caller's __LINE__, so the printed numbers shift when code above the call is edited.
void DemuxReader::say(int line, const char *text) const {
    std::printf("[%s], L:%d %s\n", container_ == DemuxContainer::Avi ? "ZV_AVI" : "ZV_MP4", line, text);
}

bool DemuxReader::Open(const char *path) {
    if (ctx_)
        Close();
    if (opened_) {
        say(__LINE__, "again open");
        return false;
    }
    if (!g_available || !path)
        return false;
    opened_ = true;
    path_ = path;
    return DemuxOpen(path);
}

bool DemuxReader::DemuxOpen(const char *path) {
    if (g_table.avformat_open_input(&ctx_, path, nullptr, nullptr) < 0) {
        ctx_ = nullptr;
        say(__LINE__, "Could not open input file");
        return false;
    }
    // From here on a failure has to close the context and leave ctx_ null, because the other
    // methods take a non-null ctx_ as an open file.
    if (g_table.avformat_find_stream_info(ctx_, nullptr) < 0) {
        say(__LINE__, "Failed to retrieve input stream information");
        g_table.avformat_close_input(&ctx_);
        ctx_ = nullptr;
        return false;
    }
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        const AVCodecParameters *par = ctx_->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (videoIndex_ < 0)
                videoIndex_ = int(i);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (audioIndex_ < 0)
                audioIndex_ = int(i);
        } else {
            break;
        }
    }
    g_table.av_dump_format(ctx_, 0, path, 0);
    if (videoIndex_ >= 0) {
        const AVStream *st = ctx_->streams[videoIndex_];
        videoCodec_ = videoCodecOf(st->codecpar->codec_id);
        if (videoCodec_ == 0) {
            // Refused here: frames the decoders cannot take would play as nothing at all.
            say(__LINE__, ("unsupported video codec " + codecName(st->codecpar->codec_id)).c_str());
            g_table.avformat_close_input(&ctx_);
            ctx_ = nullptr;
            return false;
        }
        width_ = uint16_t(st->codecpar->width);
        height_ = uint16_t(st->codecpar->height);
        // The average rate is preferred, and r_frame_rate stands in when it is unknown. The
        // whole-number division turns 30000/1001 into 29; 0 means no usable rate, and the code
        // that divides by fpsInt_ tests for it.
        AVRational fr =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        fpsInt_ = fr.den > 0 && fr.num > 0 ? fr.num / fr.den : 0;
        // duration_ is in milliseconds for MP4, from the video stream, but in microseconds for
        // AVI, from the whole file further down. GetTimeRange depends on this difference.
        if (container_ == DemuxContainer::Mp4)
            duration_ = st->duration == AV_NOPTS_VALUE ? 0 : toMs(st->duration, st->time_base);
        // H.264 and H.265 with an avcC / hvcC record (every MP4; an AVI copied from one) come
        // as length-prefixed units, their parameter sets only in the record.
        const uint8_t *extra = st->codecpar->extradata;
        const size_t extraSize = size_t(std::max(0, st->codecpar->extradata_size));
        const bool nal =
            st->codecpar->codec_id == AV_CODEC_ID_H264 || st->codecpar->codec_id == AV_CODEC_ID_HEVC;
        // In an AVI the record's version byte 1 gives the form away; without it the packets are
        // passed on unchanged.
        lengthPrefixed_ =
            nal && (container_ == DemuxContainer::Mp4 || (extra && extraSize > 0 && extra[0] == 1));
        if (lengthPrefixed_)
            parameterSets_ = parameterSetsOf(extra, extraSize, st->codecpar->codec_id == AV_CODEC_ID_HEVC);
    }
    if (audioIndex_ >= 0) {
        const AVCodecParameters *par = ctx_->streams[audioIndex_]->codecpar;
        // Sound that is neither mu-law nor A-law gets number 10, and DemuxReadFrame passes its
        // packets on without a voice head.
        audioCodec_ = par->codec_id == AV_CODEC_ID_PCM_MULAW  ? 2
                      : par->codec_id == AV_CODEC_ID_PCM_ALAW ? 1
                                                              : 10;
        channels_ = uint8_t(par->ch_layout.nb_channels);
        sampleRate_ = uint32_t(par->sample_rate);
    }
    if (container_ == DemuxContainer::Avi)
        duration_ = ctx_->duration == AV_NOPTS_VALUE ? 0 : ctx_->duration;
    if (!packet_)
        packet_ = new (std::nothrow) AVPacket{};
    return packet_ != nullptr;
}

bool DemuxReader::DemuxReadFrame() {
    AVPacket *pkt = packet_;
    for (;;) {
        if (g_table.av_read_frame(ctx_, pkt) < 0)
            return false;
        // The destructor runs on each way out of the loop body, continue and error returns
        // included, so a packet is released before the next is read. Its data must be copied by
        // then.
        struct Unref {
            AVPacket *p;
            ~Unref() { g_table.av_packet_unref(p); }
        } unref{pkt};
        const bool video = pkt->stream_index == videoIndex_ && videoIndex_ >= 0;
        const bool audio = pkt->stream_index == audioIndex_ && audioIndex_ >= 0;
        if (!video && !audio)
            continue;
        // An AVI starts at its first video key frame; the packets before it, sound included, are
        // dropped.
        if (container_ == DemuxContainer::Avi && !sawVideoKey_) {
            if (!video || !(pkt->flags & AV_PKT_FLAG_KEY))
                continue;
            sawVideoKey_ = true;
        }
        if (pkt->size < 0 || !pkt->data)
            continue;
        const AVStream *st = ctx_->streams[pkt->stream_index];
        // The decoding time stands in for a missing presentation time; if both are missing, toUs
        // reports -1 and the AVI fallbacks apply.
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        ZVFrameHead head{};
        std::memcpy(head.tag, "ZVFm", 4);
        const uint32_t size = uint32_t(pkt->size);
        if (video) {
            // Every JPEG picture stands alone.
            head.kind = (pkt->flags & AV_PKT_FLAG_KEY) || videoCodec_ == 4 ? 'I' : 'P';
            head.codec = videoCodec_;
            head.number = ++videoCount_;
            // The packet's own time, so each picture is labelled with the time it shows at;
            // a frame count only for an AVI packet that has none.
            uint64_t t;
            // For an AVI packet without a time, frame 4 at 25 fps gets 3 * 1000 / 25 * 1000 =
            // 120000 us. MP4 times are cut to whole milliseconds first, so 33366 us becomes 33000.
            const int64_t own = toUs(pts, st->time_base);
            if (container_ == DemuxContainer::Avi && own < 0)
                t = fpsInt_ >= 1 ? uint64_t(videoCount_ - 1) * 1000 / uint64_t(fpsInt_) * 1000 : 0;
            else if (container_ == DemuxContainer::Avi)
                t = uint64_t(own);
            else
                t = uint64_t(toMs(pts, st->time_base)) * 1000;
            head.timeUs = head.time2Us = t;
            head.u.video.width = width_;
            head.u.video.height = height_;
            head.frameRate = 0x1E;
            head.bitsPerSample = 0x50;
            head.blockSize = 0x0001;
            // Cuts off the previous frame and keeps 40 bytes free for the head, which is copied in
            // last because its length is known only then.
            frame_.resize(40);
            if (!lengthPrefixed_) {
                frame_.insert(frame_.end(), pkt->data, pkt->data + size);
            } else {
                // The packets may lack the parameter sets, so they go ahead of each key frame;
                // decoding can then begin at whichever key frame a seek lands on.
                if (head.kind == 'I')
                    frame_.insert(frame_.end(), parameterSets_.begin(), parameterSets_.end());
                uint32_t pos = 0;
                // Each 4-byte big-endian length gives way to a 4-byte start code, so 00 00 00 02
                // 65 AA becomes 00 00 00 01 65 AA.
                while (pos + 4 <= size) {
                    const uint32_t n = (uint32_t(pkt->data[pos]) << 24) |
                                       (uint32_t(pkt->data[pos + 1]) << 16) |
                                       (uint32_t(pkt->data[pos + 2]) << 8) | pkt->data[pos + 3];
                    pos += 4;
                    // pos is at most size here, so the subtraction cannot wrap, while pos + n
                    // could with a huge n.
                    if (n > size - pos) {
                        say(__LINE__, "video data error");
                        return false;
                    }
                    frame_.insert(frame_.end(), kStartCode, kStartCode + 4);
                    frame_.insert(frame_.end(), pkt->data + pos, pkt->data + pos + n);
                    pos += n;
                }
            }
        } else {
            head.kind = 'A';
            head.codec = audioCodec_;
            head.number = ++audioCount_;
            head.u.sampleRate = sampleRate_;
            // In a sound frame this field holds the channel count.
            head.frameRate = channels_;
            head.bitsPerSample = 16;
            frame_.resize(40);
            uint64_t t;
            if (container_ == DemuxContainer::Mp4) {
                t = uint64_t(toMs(pts, st->time_base)) * 1000;
            } else if (toUs(pts, st->time_base) >= 0) {
                t = uint64_t(toUs(pts, st->time_base));
            } else if (audioCodec_ == 10) {
                // Without a time the packet count has to do: the third packet gets 384000 us here.
                // In the branch below it gets three time-base units, 120000 us for a base of 1/25.
                t = uint64_t(audioCount_) * 128000;
            } else {
                const AVRational tb = st->time_base;
                t = tb.den > 0 && tb.num > 0
                        ? uint64_t(audioCount_) * uint64_t(int64_t(tb.num) * 1000 / tb.den) * 1000
                        : 0;
            }
            head.timeUs = head.time2Us = t;
            if (audioCodec_ == 10) {
                frame_.insert(frame_.end(), pkt->data, pkt->data + size);
            } else {
                // One block behind a voice-frame head; its size must fit the u16 fields.
                if (size + 4 > 0xFFFF)
                    continue;
                // Bytes 2 and 3 hold half the data size, low byte first: 320 bytes give 00 01 A0
                // 00 and a blockSize of 324. The largest block that passes the test above has
                // 65531 bytes.
                const uint8_t voice[4] = {0, 1, uint8_t((size / 2) & 0xFF), uint8_t((size / 2) >> 8)};
                frame_.insert(frame_.end(), voice, voice + 4);
                frame_.insert(frame_.end(), pkt->data, pkt->data + size);
                head.blockSize = uint16_t(size + 4);
            }
        }
        head.length = uint32_t(frame_.size() - 40);
        std::memcpy(frame_.data(), &head, sizeof head);
        return true;
    }
}

int DemuxReader::ReadFrame(uint8_t *buffer, uint32_t &size) {
    // size is cleared at once, so a failed call reports 0 bytes.
    const uint32_t capacity = size;
    size = 0;
    if (!g_available)
        return -1;
    if (!ctx_) {
        say(__LINE__, "There is no call open");
        return -1;
    }
    if (!DemuxReadFrame())
        return -1;
    // The packet is already consumed, so after a refusal for lack of room the next call returns
    // the following frame.
    if (frame_.size() > capacity || !buffer)
        return -1;
    std::memcpy(buffer, frame_.data(), frame_.size());
    size = uint32_t(frame_.size());
    return 0;
}

int DemuxReader::Seek(int64_t seconds) {
    if (!g_available || !ctx_ || ctx_->nb_streams == 0)
        return -1;
    // av_seek_frame takes its target in the time base of the stream it is given, stream 0 here: 10
    // s at 1/90000 become 900000. The backward flag lands on a key frame at or before it.
    const AVRational tb = ctx_->streams[0]->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return -1;
    int64_t ts;
    if (container_ == DemuxContainer::Mp4)
        ts = int64_t(__int128(seconds) * 1000 * tb.den / (int64_t(tb.num) * 1000));
    else
        ts = int64_t(__int128(seconds) * tb.den / tb.num);
    if (g_table.av_seek_frame(ctx_, 0, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    // Sets the count to match the new position, as numbers and fallback times come from it. After
    // a seek to 10 s at 25 fps it is 250, and the next picture is number 251 at 10000000 us.
    if (container_ == DemuxContainer::Avi)
        videoCount_ = uint32_t(seconds * (fpsInt_ > 0 ? fpsInt_ : 0));
    return 0;
}

int DemuxReader::SeekByTime(uint64_t timeUs) {
    // To the key frame at or before the time itself, not its whole second.
    if (!g_available || !ctx_ || videoIndex_ < 0)
        return -1;
    const AVStream *st = ctx_->streams[videoIndex_];
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0)
        return -1;
    // 1500000 us at 1/90000 become 135000 ticks; the 128-bit product keeps large times from
    // overflowing.
    const int64_t ts = int64_t(__int128(timeUs) * tb.den / (__int128(tb.num) * 1000000));
    if (g_table.av_seek_frame(ctx_, videoIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    // Only whole seconds count here, so 1500000 us at 25 fps give 25.
    if (container_ == DemuxContainer::Avi)
        videoCount_ = uint32_t(timeUs / 1000000 * uint64_t(fpsInt_ > 0 ? fpsInt_ : 0));
    return 0;
}

int DemuxReader::GetTimeRange(uint64_t &beginUs, uint64_t &endUs) {
    if (!g_available || !ctx_)
        return -1;
    beginUs = 0;
    endUs = container_ == DemuxContainer::Mp4 ? uint64_t(duration_) * 1000 : uint64_t(duration_);
    if (container_ == DemuxContainer::Avi) {
        char line[96];
        std::snprintf(line, sizeof line, " beginTime:%lld  endTime:%lld", (long long)beginUs,
                      (long long)endUs);
        say(__LINE__, line);
    }
    // An unknown duration leaves both ends at 0 and is reported as -1.
    return beginUs != endUs ? 0 : -1;
}

void DemuxReader::Close() {
    // Only the format context is released; packet_ stays until the destructor.
    if (ctx_ && g_available) {
        g_table.avformat_close_input(&ctx_);
        ctx_ = nullptr;
    } else {
        say(__LINE__, "There is no call open");
    }
}

} // namespace recordfile
