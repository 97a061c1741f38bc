#pragma once
// The progress of an ffmpeg run as ffmpeg itself reports it ("-progress pipe:1"):
// the output time it has reached over the length the output is to have.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsdk::media {

// Receives the percent as an integer; the backend turns it into export stage 1 of
// the export's callback.
using ExportProgressCallback = std::function<void(int percent)>;

class FfmpegProgress {
public:
    // totalSeconds: the output's expected length; 0 or less when unknown, then only
    // the end is reported (100).
    FfmpegProgress(double totalSeconds, ExportProgressCallback report);

    // Options that make ffmpeg write its progress blocks to standard output (and
    // nothing of the kind to standard error).
    static std::vector<std::string> arguments();

    // One line of that output. Each block ends with "progress=continue" or
    // "progress=end"; a block that changes the percent reports it: below 100 while
    // the run goes on, 100 at its end.
    void line(const std::string &text);

    int lastPercent() const { return last_; } // -1 before the first report

private:
    double totalUs_;
    ExportProgressCallback report_;
    int64_t outTimeUs_ = 0;
    int last_ = -1;
};

} // namespace vsdk::media
