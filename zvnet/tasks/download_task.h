#pragma once
// The record download task's worker: on the media port it asks the device for the
// record items from the current one on (main 131), writes the frames through the
// record files chosen by each name's extension, splits files at a size limit and
// resumes after a lost link one second before the last key frame it wrote; on an
// HTTP-API device it hands the download to a download stream client and supervises
// its sessions. Progress goes to the caller's progress callback only.
#include "ZVNet.h"

#include <cstdint>
#include <string>

// Epoch seconds of a date-time record taken as UTC (Gregorian leap rule).
int64_t ZVNetDateTimeToSeconds(const ZVNetDateTime &t);

namespace zvnet {

enum download_code : int {
    download_close = 290,         // ZVNetMsgDownloadClose: the whole download is complete
    download_ok = 291,            // ZVNetMsgDownloadOK: one item is complete
    download_no_file = 292,       // ZVNetMsgDownloadNoFile: the caller's filter refused every frame
    download_storage_error = 294, // ZVNetMsgDownloadStorageError
    download_percent = 295,       // ZVNetMsgDownloadPercent (1 when an item's first file opens)
    download_device_playback = 306,
    download_hdd_format = 307,
    download_no_bandwidth = 308,
    download_no_auth = 310,
    download_modify_hdd = 311,
};

// The progress code of a device refusal that ends the download, or 0 for a result
// that is tried again.
int download_refusal_code(uint16_t device_result);
// The same for a refusal text of a stream session, or 0.
int download_stream_refusal_code(const std::string &status);

// Timings of the download task; the defaults are the device's. Tests shorten them.
struct download_settings {
    uint32_t send_timeout_ms = 3000;
    uint32_t recv_timeout_ms = 5000;
    uint32_t connect_timeout_ms = 5000;
    uint32_t recv_buffer = 1048576;
    // Pause after a failed open, request or key fetch, and after an unlisted refusal.
    uint32_t retry_wait_ms = 1000;
    // Shortest time between two percent reports.
    uint32_t percent_interval_ms = 300;
    // The supervision of a stream session looks at its flags this often.
    uint32_t session_wait_slice_ms = 5000;
};
void set_download_settings(const download_settings &s);
download_settings get_download_settings();

// The name of a file opened by a split: the name up to its last '.', then
// "_YYYY-MM-DD-hh-mm-ss." of the first frame's time (UTC, to the nearest second) and
// the text after the last '.'. Empty for a name without '.'.
std::string download_split_name(const std::string &name, uint64_t first_frame_us);

// Puts the download task's worker into the task interface; done at library start.
void install_download_task();

} // namespace zvnet
