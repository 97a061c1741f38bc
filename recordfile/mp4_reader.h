#pragma once
// MP4 reader: rebuilds the box tree, indexes the samples and gives frames back with the
// headers the writer kept in its trailer; fragmented files through a fragment index.
#include "mp4_boxes.h"

#include <memory>
#include <vector>

namespace recordfile {

class CMp4Reader {
public:
    CMp4Reader() = default;
    ~CMp4Reader() { Close(); }

    int Open(const char *path);
    void Close();
    int ReadFrame(uint8_t *buffer, uint32_t &size);
    int SeekTime(int64_t timeUs);
    int KeyFrameCount() const;
    int SeekKeyFrame(int n);
    int GetTimeRange(int64_t &beginUs, int64_t &endUs);
    bool fragmented() const { return root_ && root_->fragmented; }
    // Opened from the journal of a file whose writer never finished it.
    bool recovered() const { return recovered_; }

    struct Defaults {
        bool present = false;
        uint32_t trackId = 0, sampleDescription = 0, duration = 0, size = 0, flags = 0;
    };
    struct FragmentEntry {
        int64_t offset;
        int64_t time; // presentation time
        uint32_t size;
        bool key;
    };

private:
    int WalkBoxes(atom_basic *parent, int64_t length, atom_trak *track, int depth);
    void parseBox(atom_basic *box, const std::vector<uint8_t> &p, atom_trak *track);
    void parseStsd(atom_basic *box, const std::vector<uint8_t> &p, atom_trak *track);
    void parseEsds(const uint8_t *p, size_t n, atom_trak *track);
    int Prepare();
    int Recover(const char *path, int failed);
    void BuildKeyFrames();
    void seekAudioTo(int64_t offset);
    int PrepareFragments();
    int BuildFragmentIndex();
    int WalkFragments(int64_t end, int depth);
    bool readExact(void *out, size_t n);
    bool readAtomPayload(int64_t length, std::vector<uint8_t> &out);
    int deliverVideo(size_t i, uint8_t *buffer, uint32_t &size);
    int deliverAudio(size_t i, uint8_t *buffer, uint32_t &size);
    int readFragmented(uint8_t *buffer, uint32_t &size);
    size_t copies(const atom_trak *t) const { return t ? t->frameHeads.size() / 48 : 0; }

    CMp4BufferedFile channel_;
    std::unique_ptr<atom_basic> root_;
    atom_trak *audio_ = nullptr;
    atom_trak *video_ = nullptr;
    bool firstFrameMarker_ = true;
    bool recovered_ = false;
    int64_t pendingTarget_ = -1; // video sample to go on with after a 'V' frame's reference
    int64_t fileSize_ = 0;

    int32_t fragFrameRate_ = 0;
    bool curFound_ = false;
    uint32_t curTrackId_ = 0;
    int64_t baseDataOffset_ = 0, moofStart_ = 0, nextDataOffset_ = 0;
    uint32_t defSampleDescription_ = 0, defDuration_ = 0, defSize_ = 0, defFlags_ = 0;
    int64_t baseDecodeTime_ = 0;
    // Annex B parameter sets from the sample entry, handed over with every key frame.
    std::vector<uint8_t> fragParameterSets_;
    Defaults audioDefaults_, videoDefaults_;
    std::vector<FragmentEntry> audioList_, videoList_;
    size_t audioCursor_ = 0, videoCursor_ = 0;
};

} // namespace recordfile
