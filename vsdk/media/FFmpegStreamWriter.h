#pragma once
// Writes an export that arrives frame by frame: video into B + "_video" (MP4),
// A-law audio into B + "_audio" (raw), merged into B by the ffmpeg program at the
// end. No lock: the backend calls open, writeFrame, finish and abandon one at a
// time; only cancel may come from another thread.
#include <atomic>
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
    // False once a write has failed (a full disk): that frame and every later one
    // are lost, and finish() will fail.
    bool writeFrame(const VSDK_FrameInfo &frame);
    // Closes both files and merges them; true when the merge succeeded and the work
    // files are gone. On failure the result is removed; the work files go as well,
    // unless ffmpeg could not be started and they are whole (then nothing recorded
    // is lost).
    bool finish();
    // Closes and removes the work files without a merge (a stopped export).
    void abandon();
    // From any thread: a merge under way is killed and finish() fails; a later open
    // clears it.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }
    bool failed() const { return failed_; }

    // Audio seconds (A-law, 8000 bytes a second) over video seconds; 0 without a
    // video stream.
    double speedFactor() const;
    // The merge's arguments (without the program), as finish() passes them.
    std::vector<std::string> mergeArguments() const;

    // A video frame lasts 1 / its frame rate; one without a rate as long as the
    // frame before it (1/30 s before any rate is known).
    uint64_t videoPts() const { return videoPts_; }
    uint64_t audioBytes() const { return audioBytes_; }
    bool isOpen() const { return opened; }
    static std::string videoPath(const std::string &base) { return base + "_video"; }
    static std::string audioPath(const std::string &base) { return base + "_audio"; }

private:
    bool addVideoStream(const VSDK_FrameInfo &frame);
    bool writeVideo(const VSDK_FrameInfo &frame);
    std::vector<std::string> mergeArguments(const std::string &base) const;
    // False when a file could not be finished.
    bool closeFiles();
    double timeBaseDen() const;
    void fail(const std::string &why);
    static void removeWorkFiles(const std::string &base);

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
    bool failed_ = false;
    double factor = 0.0; // fixed by finish() before the files close
    // The frames since the rate last changed: their time stamps are counted from
    // where that run began, so no rounding adds up.
    int32_t rate = 0;
    uint64_t rateStartPts = 0;
    uint64_t rateFrames = 0;
    AVPacket *packet = nullptr; // reused for every frame
    std::atomic<bool> cancelled_{false};
    vsdk::media::ExportProgressCallback progress;
};
