#pragma once
// Demux road: foreign AVI and MP4 files read through FFmpeg's demuxer, whose packets
// become frames with a frame header. The FFmpeg functions are not linked: the player
// binds them once, process-wide; where nobody binds them the road stays closed.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVPacket;
}

namespace recordfile {

struct DemuxFunctions {
    int (*avformat_open_input)(AVFormatContext **, const char *, const AVInputFormat *, AVDictionary **);
    int (*avformat_find_stream_info)(AVFormatContext *, AVDictionary **);
    void (*av_dump_format)(AVFormatContext *, int, const char *, int);
    int (*av_read_frame)(AVFormatContext *, AVPacket *);
    void (*av_packet_unref)(AVPacket *);
    int (*av_seek_frame)(AVFormatContext *, int, int64_t, int);
    void (*avformat_close_input)(AVFormatContext **);
};

// Takes the table; the road opens only when all seven functions are there. Call before
// any record file is opened. A null table closes the road.
void BindDemuxFunctions(const DemuxFunctions *table);
bool demuxAvailable();
// The player's initialisation: loads the FFmpeg format and codec libraries (from dir
// when given, else by their sonames) and binds them. False when either is missing.
bool LoadDemuxLibraries(const char *dir = nullptr);

enum class DemuxContainer { Avi, Mp4 };

// One foreign file on the road; used by one thread at a time.
class DemuxReader {
public:
    explicit DemuxReader(DemuxContainer container);
    ~DemuxReader();
    DemuxReader(const DemuxReader &) = delete;
    DemuxReader &operator=(const DemuxReader &) = delete;

    // At most once per reader ("again open" otherwise).
    bool Open(const char *path);
    bool isOpen() const { return ctx_ != nullptr; }
    // The slots on this road: results as the record files give them.
    int ReadFrame(uint8_t *buffer, uint32_t &size);
    int SeekByTime(uint64_t timeUs);
    int GetTimeRange(uint64_t &beginUs, uint64_t &endUs);
    int Seek(int64_t seconds);
    void Close();

private:
    bool DemuxOpen(const char *path);
    bool DemuxReadFrame();
    void say(int line, const char *text) const;

    DemuxContainer container_;
    bool opened_ = false;
    std::string path_;
    AVFormatContext *ctx_ = nullptr;
    AVPacket *packet_ = nullptr;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    uint8_t videoCodec_ = 0;
    uint16_t width_ = 0, height_ = 0;
    uint8_t audioCodec_ = 0;
    uint8_t channels_ = 0;
    uint32_t sampleRate_ = 0;
    int64_t duration_ = 0; // AVI: microseconds; MP4: milliseconds
    int fpsInt_ = 0;
    uint32_t videoCount_ = 0;
    uint32_t audioCount_ = 0;
    bool sawVideoKey_ = false;
    std::vector<uint8_t> frame_; // the frame being built; grows, reused
    // The parameter sets of an avcC or hvcC record, as start-code units: put
    // before every key frame, since such files carry them nowhere else.
    std::vector<uint8_t> parameterSets_;
    bool lengthPrefixed_ = false; // units behind their lengths: made start-code units
};

} // namespace recordfile
