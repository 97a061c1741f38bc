#pragma once
// AVI record file: a self-made RIFF writer that keeps each frame's header behind its
// chunk data, and a reader for those files; foreign AVI files go to the demux road.
#include "base_record_file.h"
#include "demux.h"

#include <vector>

class CZVAVIRecordFile : public CBaseRecordFile {
public:
    CZVAVIRecordFile();
    ~CZVAVIRecordFile() override;

    int Open(const char *path, int mode, const char *password, bool checkPassword, const uint8_t *backInfo,
             bool protect) override;
    // Writing: -1 when a write failed (a full disk) or the index could not be written; the
    // file then holds the frames before the failure and is read by scanning.
    int Close() override;
    int ReadFrame(uint8_t *buffer, uint32_t &size) override;
    int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *trailer) override;
    int SeekByTime(uint64_t timeUs) override;
    int GetTimeRange(uint64_t &beginUs, uint64_t &endUs) override;
    // The video entries an index chunk of the file marks as key frames (0 without one).
    int GetKeyFrameCount() override { return indexedKeyFrames_; }

    bool onDemuxRoad() const { return onDemuxRoad_; }

    // The writer stops below this size.
    static constexpr uint64_t kMaxFileBytes = 2000000000;

private:
    enum class ReadResult { Video, Audio, End, TooLarge, Foreign };
    struct Idx1Entry {
        char fourcc[4];
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };
    int indexedKeyFrames_ = 0;
    struct VideoEntry {
        uint64_t dataOffset;
        uint32_t length;
        bool key;
        uint8_t kind;
        uint64_t lastIOffset;
        size_t lastIIndex;
    };
    struct AudioEntry {
        uint64_t dataOffset;
        uint32_t length;
        uint64_t bytesBefore;
    };

    void resetWriter();
    void resetReader();
    bool writeHeader(bool final, bool idx1Complete);
    void buildHeader(uint8_t *out, bool withAudio, bool idx1Complete, uint64_t fileEnd) const;
    bool writeAt(uint64_t offset, const void *data, size_t n);
    bool readAt(uint64_t offset, void *data, size_t n) const;
    int writeAudio(const uint8_t *frame, uint32_t length);
    int writeVideo(const uint8_t *frame, uint32_t length);
    void takeAudioFormat(const uint8_t *frame);
    bool finishWriter();
    int refuse();
    int appendAudioChunk(const uint8_t *frame, const uint8_t *data, uint32_t dataLen, uint32_t lengthField,
                         const uint8_t *voiceHead);

    bool parse();
    bool parseHdrl(const std::vector<uint8_t> &hdrl);
    bool rebuildIndex();
    bool buildTables(bool absolute);
    ReadResult ownRead(uint8_t *buffer, uint32_t &size);

    int fd_ = -1;
    bool writing_ = false;
    bool onDemuxRoad_ = false;
    recordfile::DemuxReader demux_{recordfile::DemuxContainer::Avi};

    // writer
    uint64_t firstSecond_ = 0, lastSecond_ = 0;
    uint32_t width_ = 0, height_ = 0;
    double frameRate_ = 0;
    char fourcc_[4] = {'H', '2', '6', '4'};
    uint32_t videoFrames_ = 0;
    uint16_t formatTag_ = 0, channels_ = 0, bitsPerSample_ = 0;
    uint32_t sampleRate_ = 0, bytesPerChunk_ = 0, bitRate_ = 0;
    // The audio stream's time unit (scale / rate seconds), sample size and block align:
    // a chunk for the block formats, a byte for G.711, an AAC frame of 1024 samples.
    uint32_t audioScale_ = 0, audioRate_ = 0, audioSampleSize_ = 0, blockAlign_ = 0;
    uint64_t audioBytes_ = 0, audioChunks_ = 0;
    bool writeFailed_ = false;
    uint64_t endOfData_ = 2048;
    std::vector<Idx1Entry> idx1_;
    std::vector<uint64_t> frameTimes_;
    std::vector<uint8_t> audioChunk_; // reused for every sound chunk written
    uint64_t lastVideoPos_ = 0;
    uint32_t lastVideoSize_ = 0;

    // reader
    uint64_t fileSize_ = 0;
    uint32_t videoCount_ = 0;
    uint32_t videoNumber_ = 0, audioNumber_ = 99;
    char videoId_[4] = {}, audioId_[4] = {};
    uint64_t moviPos_ = 0;
    bool haveIdx1_ = false;
    std::vector<VideoEntry> video_;
    std::vector<AudioEntry> audio_;
    uint64_t curPos_ = 0;
    size_t readPos_ = 0;
    uint64_t pendingSeek_ = 0; // 0: none
    bool markArmed_ = false;
    bool beginsWithIV_ = false;
};
