#pragma once
// ZVNet's diagnostic log: one shared log file, a set of process-wide on/off
// categories, and three writers. Never pass a password or key to these writers.
#include <atomic>
#include <cstdint>
#include <string>

namespace zvnet {

// Levels of LogPrint.
enum log_level : int {
    log_dbg = 0,
    log_info = 1,
    log_warn = 2,
    log_err = 3,
};

// Categories of LogPrint; objects store theirs when created and pass it with every line.
enum log_category : int {
    log_cat_wrapper = 1,  // always written
    log_cat_live = 2,     // gEnablePreviewStatus
    log_cat_remote = 3,   // gEnableRecordPlayStatus
    log_cat_local = 4,    // gEnableLoginStatus
    log_cat_download = 5, // gEnableDownloadRecordStatus
    log_cat_talk = 6,     // gEnableDualtalkStatus
    log_cat_play = 7,     // gEnableLoginStatus
    log_cat_lan = 8,      // gEnableBroadcastStatus
    log_cat_cert = 9,     // always written
    log_cat_devconn = 10, // gEnableHttpStatus
    log_cat_http_cli = 11 // gEnableHttpStatus
};

// The twelve kept category flags. Set at start-up (ZVNetInit from ZVNet.ini or
// ZVNetInitLog), read by every writer; relaxed atomics so reads stay lock-free.
extern std::atomic<bool> gEnableNetErr;
extern std::atomic<bool> gEnableBroadcastStatus;
extern std::atomic<bool> gEnableLoginStatus;
extern std::atomic<bool> gEnablePreviewStatus;
extern std::atomic<bool> gEnableFrameData;
extern std::atomic<bool> gEnableRecordPlayStatus;
extern std::atomic<bool> gEnableDualtalkStatus;
extern std::atomic<bool> gEnableDownloadRecordStatus;
extern std::atomic<bool> gEnableRemoteUpgradeStatus;
extern std::atomic<bool> gEnableP2PStatus;
extern std::atomic<bool> gEnableHttpStatus;
extern std::atomic<bool> gEnableHttpStreamHeartBeatStatus;

// Convenience read of a flag (relaxed).
inline bool log_enabled(const std::atomic<bool> &flag) {
    return flag.load(std::memory_order_relaxed);
}

// True when a LogPrint line of this category would be written.
bool log_category_enabled(int category);

// One categorised line: "[date time] [level] [category] message", to the log file
// when open and always to the debugger output. Returns 0 when written, -1 when
// the category is off or the line does not fit 510 bytes (then it is dropped).
int LogPrint(int level, int category, const char *format, ...) __attribute__((format(printf, 3, 4)));

// One time-stamped line to the log file only (nothing without a log file); the
// caller tests its gEnable flag first. Returns the length written, 0 when none.
int LogPrintTimestamped(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Debugger output only: no time stamp, no newline added; longer than 258 characters is not output.
void DebugPrint(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The log file. Open appends (newlines are written as CR LF); false when the file
// cannot be opened. Close is idempotent; the category flags stay.
bool log_file_open(const std::string &path);
void log_file_close();
bool log_file_is_open();

// Sets all twelve kept flags to off (start state).
void log_flags_reset();

// Date-time record of ParseDateTime.
struct date_time {
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
};

// "YYYY-MM-DD hh:mm:ss" -> record; 0 when filled, -1 when a separator is missing.
int ParseDateTime(const char *text, date_time *out);

// Microseconds since 1970 (rounded to the nearest second, UTC) -> "YYYY-MM-DD hh:mm:ss".
void FormatDateTimeUs(uint64_t microseconds, std::string &out);

// "192.168.1.10", 9000 -> "192***10_9000"; fewer than two dots -> "null_9000". User
// information in front of the host is dropped first (see HideUserInfo).
std::string MaskAddressLabel(const std::string &address, uint16_t port);

// An address for a log line: user information in front of the host ("user:pw@host")
// shows as "***@host". A host holds no "@", so the last one ends it, whatever the
// password holds ("/", "?", "#", "@").
std::string HideUserInfo(const std::string &address);

} // namespace zvnet
