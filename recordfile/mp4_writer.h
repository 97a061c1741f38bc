#pragma once
// MP4 writer: frames in, one mdat filled as they arrive, moov and the frame-head trailer
// written when the file is finished.
#include "g726.h"
#include "mp4_boxes.h"

#include <memory>

namespace recordfile {

class CMp4Writer {
public:
    CMp4Writer();
    ~CMp4Writer();

    int Open(const char *path);
    // frame: header and payload (length from the header); 0 written, -1 dropped.
    int WriteFrame(const uint8_t *frame);
    void Finish();

    CMp4BufferedFile &channel() { return channel_; }

private:
    void AddVideoTrack(uint32_t width, uint32_t height, int codec);
    void AddAudioTrack(uint32_t sampleRate, uint32_t channels, uint32_t bits, int codec);
    void StartFile();
    void WriteSample(const uint8_t *payload, uint32_t length, const uint8_t *header, uint64_t timeUs, uint8_t kind,
                     int codec);
    void WriteTrailer();
    uint32_t AnnexBToLengthPrefixed(const uint8_t *payload, uint32_t length);
    const uint8_t *transcodeG726(const uint8_t *frame, int rateIndex);
    void groupChunks(atom_trak *t);

    CMp4BufferedFile channel_;
    std::unique_ptr<atom_basic> root_;
    atom_trak *audio_ = nullptr;
    atom_trak *video_ = nullptr;
    uint32_t audioTimescale_ = 0;
    uint32_t videoTimescale_ = 0;
    uint64_t videoBase_ = 0, audioBase_ = 0;
    bool h264_ = true;
    uint32_t nextTrackId_ = 1;
    G726State g726_[4];
    std::vector<uint8_t> pcm_, transcoded_;
};

} // namespace recordfile
