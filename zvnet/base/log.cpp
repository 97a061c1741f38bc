/*
 * Builds stamped lines in fixed stack buffers and sends them to an optional file and the
 * platform's debug output. A LogPrint line must pass its category's switch and then goes to both;
 * LogPrintTimestamped writes to the file alone, DebugPrint to the debug output alone. log_mutex
 * covers opening, writing and closing the file, so lines from different threads do not mix and
 * none goes to a closed handle. The remaining helpers parse and format date text and mask parts of
 * an address.
 */
#include "base/log.h"

#include "platform/debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace zvnet {

std::atomic<bool> gEnableNetErr{false};
std::atomic<bool> gEnableBroadcastStatus{false};
std::atomic<bool> gEnableLoginStatus{false};
std::atomic<bool> gEnablePreviewStatus{false};
std::atomic<bool> gEnableFrameData{false};
std::atomic<bool> gEnableRecordPlayStatus{false};
std::atomic<bool> gEnableDualtalkStatus{false};
std::atomic<bool> gEnableDownloadRecordStatus{false};
std::atomic<bool> gEnableRemoteUpgradeStatus{false};
std::atomic<bool> gEnableP2PStatus{false};
std::atomic<bool> gEnableHttpStatus{false};
std::atomic<bool> gEnableHttpStreamHeartBeatStatus{false};

namespace {

// Serialises file writes; formatting happens before it is taken.
std::mutex log_mutex;
FILE *log_file = nullptr; // guarded by log_mutex

// Known tags are four characters wide so the columns after them line up; "unknown" is wider and
// shifts them.
const char *level_tag(int level) {
    switch (level) {
    case log_dbg:
        return "dbg ";
    case log_info:
        return "info";
    case log_warn:
        return "warn";
    case log_err:
        return "err ";
    default:
        return "unknown";
    }
}

const char *category_tag(int category) {
    switch (category) {
    case 1:
        return "wrapper ";
    case 2:
        return "live    ";
    case 3:
        return "remote  ";
    case 4:
        return "local   ";
    case 5:
        return "download";
    case 6:
        return "talk    ";
    case 7:
        return "play    ";
    case 8:
        return "lan     ";
    case 9:
        return "cert    ";
    case 10:
        return "devconn ";
    case 11:
        return "http cli";
    default:
        return "unknown ";
    }
}

// fmt_extra_level is only tested for null: a non-null pointer, even to an empty string, selects
// the form with level and category. The result is the length the whole stamp needs, so callers
// check it against their limit before appending at that offset.
int format_local_stamp(char *buf, size_t size, const char *fmt_extra_level, const char *level,
                       const char *category) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    if (fmt_extra_level)
        return std::snprintf(buf, size, "[%04d-%02d-%02d %02d:%02d:%02d] [%s] [%s] ", tm.tm_year + 1900,
                             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, level, category);
    return std::snprintf(buf, size, "[%04d-%02d-%02d %02d:%02d:%02d] ", tm.tm_year + 1900, tm.tm_mon + 1,
                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The log file keeps the text-mode form of its first platform: CR LF line ends.
void write_crlf(FILE *f, const char *line, size_t len) {
    // start marks the first byte not yet written: "a\nb" goes out as "a", CR LF, then "b" after
    // the loop.
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (line[i] == '\n') {
            if (i > start)
                std::fwrite(line + start, 1, i - start, f);
            std::fwrite("\r\n", 1, 2, f);
            start = i + 1;
        }
    }
    if (start < len)
        std::fwrite(line + start, 1, len - start, f);
    // Flushing on each call hands the line to the system, so it is not lost if the process crashes
    // later.
    std::fflush(f);
}

// True when a file was open and the line went to it.
bool write_to_file(const char *line, size_t len) {
    std::lock_guard<std::mutex> lock(log_mutex);
    // Tested under the lock, because another thread may close the file after a caller's
    // log_file_is_open answered true.
    if (!log_file)
        return false;
    write_crlf(log_file, line, len);
    return true;
}

} // namespace

bool log_category_enabled(int category) {
    switch (category) {
    case 2:
        return log_enabled(gEnablePreviewStatus);
    case 3:
        return log_enabled(gEnableRecordPlayStatus);
    // Categories 4 and 7 have no switch of their own and follow the login one.
    case 4:
    case 7:
        return log_enabled(gEnableLoginStatus);
    case 5:
        return log_enabled(gEnableDownloadRecordStatus);
    case 6:
        return log_enabled(gEnableDualtalkStatus);
    case 8:
        return log_enabled(gEnableBroadcastStatus);
    case 10:
    case 11:
        return log_enabled(gEnableHttpStatus);
    default:
        return true; // 1, 9 and unknown categories always write
    }
}

int LogPrint(int level, int category, const char *format, ...) {
    if (!log_category_enabled(category) || !format)
        return -1;
    constexpr int kUsable = 510;
    char line[512];
    int n = format_local_stamp(line, sizeof line, "", level_tag(level), category_tag(category));
    if (n < 0 || n >= kUsable)
        return -1;
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(line + n, sizeof line - n, format, ap);
    va_end(ap);
    // With the usual 40-character stamp a message of 470 characters passes and one of 471 is
    // dropped.
    if (m < 0 || n + m > kUsable)
        return -1; // too long: dropped rather than cut
    size_t len = size_t(n + m);
    if (len == 0 || line[len - 1] != '\n') {
        // At the longest length, 510, the newline takes index 510 and the terminator 511, the last
        // byte of line.
        line[len++] = '\n';
        line[len] = '\0';
    }
    // The result is ignored: with no file open the line still reaches the debug output, and the
    // call returns 0.
    write_to_file(line, len);
    platform::debugOutput(std::string(line, len));
    return 0;
}

int LogPrintTimestamped(const char *format, ...) {
    // Spares the formatting when no file is open; write_to_file decides again under the lock.
    if (!format || !log_file_is_open())
        return 0;
    char line[1024];
    int n = format_local_stamp(line, sizeof line, nullptr, nullptr, nullptr);
    if (n < 0 || n >= 1022)
        return 0;
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(line + n, sizeof line - n, format, ap);
    va_end(ap);
    size_t len;
    if (m < 0) {
        // Nothing formatted: the stamp alone rather than a line of stale bytes.
        len = size_t(n);
        line[len++] = '\n';
    } else if (n + m > 1022) {
        // After the 22-character stamp, 1000 message characters fit; from 1001 on, the newline
        // replaces the character at index 1022.
        line[1022] = '\n'; // cut to fit
        len = 1023;
    } else {
        len = size_t(n + m);
        if (line[len - 1] != '\n')
            line[len++] = '\n';
    }
    // The count is taken before write_crlf adds a CR to each newline, so the file grows by more
    // than this.
    return write_to_file(line, len) ? int(len) : 0;
}

void DebugPrint(const char *format, ...) {
    if (!format)
        return;
    char buf[259];
    va_list ap;
    va_start(ap, format);
    int m = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // 258 characters and the terminator fill buf; a longer text is dropped, not cut.
    if (m < 0 || m > 258)
        return;
    platform::debugOutput(std::string(buf, size_t(m)));
}

bool log_file_open(const std::string &path) {
    if (path.empty())
        return false;
    // Opened before the old file is closed, so a failure leaves the current log in use. Binary
    // mode keeps the C library from altering the CR LF that write_crlf produces.
    FILE *f = std::fopen(path.c_str(), "ab");
    if (!f)
        return false;
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file)
        std::fclose(log_file);
    log_file = f;
    return true;
}

void log_file_close() {
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_file) {
        std::fclose(log_file);
        log_file = nullptr;
    }
}

bool log_file_is_open() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log_file != nullptr;
}

void log_flags_reset() {
    for (std::atomic<bool> *f :
         {&gEnableNetErr, &gEnableBroadcastStatus, &gEnableLoginStatus, &gEnablePreviewStatus,
          &gEnableFrameData, &gEnableRecordPlayStatus, &gEnableDualtalkStatus, &gEnableDownloadRecordStatus,
          &gEnableRemoteUpgradeStatus, &gEnableP2PStatus, &gEnableHttpStatus,
          &gEnableHttpStreamHeartBeatStatus})
        f->store(false, std::memory_order_relaxed);
}

int ParseDateTime(const char *text, date_time *out) {
    if (!text || !out)
        return -1;
    // Each separator is searched for after the one before it, so they must come in the order "- -
    // space : :". If one is missing, c2 ends up null and out is left untouched.
    const char *d1 = std::strchr(text, '-');
    const char *d2 = d1 ? std::strchr(d1 + 1, '-') : nullptr;
    const char *sp = d2 ? std::strchr(d2 + 1, ' ') : nullptr;
    const char *c1 = sp ? std::strchr(sp + 1, ':') : nullptr;
    const char *c2 = c1 ? std::strchr(c1 + 1, ':') : nullptr;
    if (!c2)
        return -1;
    out->year = uint16_t(std::atoi(text));
    // atoi stops at the first non-digit, so "03-05 07:08:09" yields 3 without cutting the text up.
    out->month = uint8_t(std::atoi(d1 + 1));
    out->day = uint8_t(std::atoi(d2 + 1));
    out->hour = uint8_t(std::atoi(sp + 1));
    out->minute = uint8_t(std::atoi(c1 + 1));
    out->second = uint8_t(std::atoi(c2 + 1));
    return 0;
}

void FormatDateTimeUs(uint64_t microseconds, std::string &out) {
    // Rounds to the nearest second: 1499999 gives 1 and 1500000 gives 2.
    std::time_t secs = std::time_t((microseconds + 500000) / 1000000);
    std::tm tm{};
    // The text is in UTC, unlike the local time of the log stamps.
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    out = buf;
}

std::string HideUserInfo(const std::string &address) {
    // The last '@' is the one that counts, so a password containing '@' is masked whole:
    // "u:p@q@host" becomes "***@host".
    const size_t at = address.rfind('@');
    return at == std::string::npos ? address : "***" + address.substr(at);
}

std::string MaskAddressLabel(const std::string &text, uint16_t port) {
    const size_t at = text.rfind('@');
    const std::string address = at == std::string::npos ? text : text.substr(at + 1);
    std::string label;
    auto first = address.find('.');
    auto last = address.rfind('.');
    if (first == std::string::npos || first == last)
        label = "null";
    else
        label = address.substr(0, first) + "***" + address.substr(last + 1);
    return label + "_" + std::to_string(port);
}

} // namespace zvnet
