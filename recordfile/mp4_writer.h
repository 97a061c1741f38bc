#pragma once
// MP4 writer: frames in, one mdat filled as they arrive (handed to the disk every second,
// with a journal of where each sample lies), moov and the frame-head trailer written when
// the file is finished; a file cut before that is repaired from its journal.
#include "g726.h"
#include "mp4_boxes.h"

#include <cstdio>
#include <memory>
#include <string>

namespace recordfile {

class CMp4Writer {
public:
    CMp4Writer();
    ~CMp4Writer();

    int Open(const char *path);
    // frame: header and payload (length from the header); 0 written, -1 dropped. Once a
    // write to the file has failed (a full disk) every frame is -1.
    int WriteFrame(const uint8_t *frame);
    // 0 when moov and the trailer are in the file; -1 when it could not be finished (a
    // write failed, now or before): what reached the disk can still be read and repaired.
    int Finish();
    // A file whose writer never finished it gets its moov and trailer from the samples its
    // journal names; its cut last sample is dropped and the journal goes. 0 repaired or
    // already whole; -1 not a recording of ours, no journal, nothing to keep, or the
    // repair could not be written.
    static int Repair(const char *path);

    CMp4BufferedFile &channel() { return channel_; }

private:
    struct Clock {
        bool started = false;
        uint64_t previousUs = 0;
        int64_t sinceStartUs = 0;
        int64_t stepUs = 40000;
    };

    void AddVideoTrack(uint32_t width, uint32_t height, int codec);
    void AddAudioTrack(uint32_t sampleRate, uint32_t channels, uint32_t bits, int codec);
    void StartFile();
    void EnsureTrack(const uint8_t *head);
    void WriteSample(const uint8_t *payload, uint32_t length, const uint8_t *header, uint8_t kind, int codec);
    // The sample at offset into its track; capture: the frame's own
    // payload, for the parameter sets of the first key frame.
    void AddToTrack(const uint8_t *head48, int64_t offset, uint32_t size, const uint8_t *capture,
                    uint32_t captureLength);
    int64_t PresentationTime(Clock &clock, uint64_t timeUs, uint32_t timescale);
    void WriteTrailer();
    uint32_t FindUnits(const uint8_t *payload, uint32_t length);
    const uint8_t *transcodeG726(const uint8_t *frame, int rateIndex);
    void groupChunks(atom_trak *t);
    void reset();

    CMp4BufferedFile channel_;
    FILE *journal_ = nullptr; // where each sample lies, until Close
    std::string journalPath_;
    std::unique_ptr<atom_basic> root_;
    atom_trak *audio_ = nullptr;
    atom_trak *video_ = nullptr;
    uint32_t audioTimescale_ = 0;
    uint32_t videoTimescale_ = 0;
    Clock videoClock_, audioClock_;
    int64_t mdatPrefix_ = 0; // where the 16 bytes before the first sample are
    uint64_t lastFlushUs_ = 0;
    bool h264_ = true;
    bool jpeg_ = false; // the video track holds JPEG pictures
    uint32_t nextTrackId_ = 1;
    uint8_t videoRate_ = 0;
    G726State g726_[4];
    std::vector<uint8_t> pcm_, transcoded_;
    std::vector<uint32_t> units_; // start and length of each NAL unit of the frame at hand
};

} // namespace recordfile
