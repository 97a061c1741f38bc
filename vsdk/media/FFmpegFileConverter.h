#pragma once
// Re-muxes (or re-encodes) a downloaded work file into the export's file with the
// ffmpeg program; audio always becomes AAC. Blocks its caller until ffmpeg ends.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "vsdk/media/export_progress.h"

class FFmpegFileConverter {
public:
    // Probes the source for its duration and first video codec.
    FFmpegFileConverter(std::string sourcePath, std::string targetPath, int32_t format,
                        vsdk::media::ExportProgressCallback progress, uint8_t reencode);
    virtual ~FFmpegFileConverter();
    FFmpegFileConverter(const FFmpegFileConverter &) = delete;
    FFmpegFileConverter &operator=(const FFmpegFileConverter &) = delete;

    // True when ffmpeg ended well and its output opens as a media file; only then
    // is the source deleted. Otherwise what ffmpeg wrote is removed and the source
    // stays. Progress comes from ffmpeg's own reports.
    bool run();
    // From any thread: a run under way is killed (and fails).
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }

    int32_t videoCodec() const { return videoCodec_; }
    int64_t duration() const { return duration_; }
    // The target with its file name's extension replaced by the format's.
    std::string outputPath() const;
    // The conversion's ffmpeg arguments (without the program); run() puts ffmpeg's
    // progress options before them.
    std::vector<std::string> arguments() const;
    // Seconds the progress estimate divides by.
    int64_t progressTotalSeconds() const;

    static std::string formatExtension(int32_t format);
    static std::string replaceExtension(const std::string &path, const std::string &extension);
    // The output opens with FFmpeg and holds at least one stream.
    static bool isReadableMedia(const std::string &path);

private:
    void probe();

    std::string targetPath;
    std::string sourcePath;
    int32_t format = 0;
    vsdk::media::ExportProgressCallback progress;
    uint8_t reencode = 0;
    int32_t videoCodec_ = 27;
    int64_t duration_ = 0;
    std::atomic<bool> cancelled_{false};
};
