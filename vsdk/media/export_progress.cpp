/*
 * Turns the key=value lines of ffmpeg's progress output into percents for a callback. line()
 * remembers the latest output time and works out the percent when a block's closing progress line
 * arrives.
 */
#include "vsdk/media/export_progress.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "vsdk/media/media_log.h"

namespace vsdk::media {

namespace {
// n is the prefix length without its terminating zero; a text shorter than the prefix compares
// unequal.
bool startsWith(const std::string &text, const char *prefix, size_t n) {
    return text.compare(0, n, prefix) == 0;
}
} // namespace

FfmpegProgress::FfmpegProgress(double totalSeconds, ExportProgressCallback report)
    : totalUs_(totalSeconds > 0 ? totalSeconds * 1e6 : 0.0), report_(std::move(report)) {}

std::vector<std::string> FfmpegProgress::arguments() {
    return {"-progress", "pipe:1", "-nostats"};
}

void FfmpegProgress::line(const std::string &text) {
    static const char timeKey[] = "out_time_us=";
    static const char progressKey[] = "progress=";
    if (startsWith(text, timeKey, sizeof timeKey - 1)) {
        // "N/A" before the first packet is written; the time only grows.
        long long value = 0;
        if (std::sscanf(text.c_str() + sizeof timeKey - 1, "%lld", &value) == 1)
            outTimeUs_ = std::max<int64_t>(outTimeUs_, value);
        return;
    }
    if (!startsWith(text, progressKey, sizeof progressKey - 1))
        return;
    // With a total of 200 s, out_time_us=50000000 gives 25. The cap at 99 keeps 100 for the "end"
    // line, even if the output grows longer than expected.
    int percent = 100;
    if (text.compare(sizeof progressKey - 1, std::string::npos, "end") != 0)
        percent = totalUs_ > 0 ? std::min(99, static_cast<int>(double(outTimeUs_) / totalUs_ * 100.0)) : 0;
    if (percent == last_)
        return;
    // Stored before the report, so a callback that throws is not called again for the same
    // percent.
    last_ = percent;
    char log[160];
    std::snprintf(log, sizeof log, "Command ffmpeg  percent = %d total = %f out_time = %lld", percent,
                  totalUs_ / 1e6, static_cast<long long>(outTimeUs_));
    try {
        mediaLog(log);
        if (report_)
            report_(percent);
    } catch (const std::exception &e) {
        // A report that throws must not end the run.
        mediaLog(std::string("progress report failed: ") + e.what());
    } catch (...) {
    }
}

} // namespace vsdk::media
