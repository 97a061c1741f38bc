#pragma once
// Writes an export that arrives frame by frame: video into B + "_video" (MP4),
// A-law audio into B + "_audio" (raw), merged into B by the ffmpeg program at the
// end. No lock: the backend calls open, writeFrame and finish one at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/media/export_progress.h"

struct AVFormatContext;
struct AVStream;
struct AVPacket;

class FFmpegStreamWriter {
public:
    FFmpegStreamWriter();
    ~FFmpegStreamWriter();
    FFmpegStreamWriter(const FFmpegStreamWriter &) = delete;
    FFmpegStreamWriter &operator=(const FFmpegStreamWriter &) = delete;

    // progress receives export stage 1 percents during the merge (may be empty).
    bool open(vsdk::media::ExportProgressCallback progress, const std::string &basePath, bool changeSpeed);
    void writeFrame(const VSDK_FrameInfo &frame);
    // Closes both files and merges them; true when the merge succeeded. On failure
    // the work files stay where they are, so nothing recorded is lost.
    bool finish();

    // Audio seconds (A-law, 8000 bytes a second) over video seconds (30 frames a
    // second); 0 without a video stream.
    double speedFactor() const;
    // The merge's arguments (without the program), as finish() passes them.
    std::vector<std::string> mergeArguments() const;

    uint64_t videoPts() const { return videoPts_; }
    uint64_t audioBytes() const { return audioBytes_; }
    bool isOpen() const { return opened; }
    static std::string videoPath(const std::string &base) { return base + "_video"; }
    static std::string audioPath(const std::string &base) { return base + "_audio"; }

private:
    bool addVideoStream(const VSDK_FrameInfo &frame);
    void closeFiles();
    double timeBaseDen() const;

    AVFormatContext *context = nullptr;
    AVStream *videoStream = nullptr;
    bool opened = false;
    int streamId = 0;
    std::FILE *audioFile = nullptr;
    uint64_t videoPts_ = 0;
    uint64_t audioBytes_ = 0;
    std::string basePath;
    bool changeSpeed = false;
    bool headerWritten = false;
    double factor = 0.0;        // fixed by finish() before the files close
    int64_t ptsStep = 0;        // time-base units of one 1/30 s frame
    AVPacket *packet = nullptr; // reused for every frame
    vsdk::media::ExportProgressThread progressThread;
    vsdk::media::ExportProgressCallback progress;
};
