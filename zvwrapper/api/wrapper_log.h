#pragma once
// The wrapper's log: one line per call, to the caller's log callback and to
// ZVWrapper.txt, both under one process-wide lock.
#include "ZVSDKWrapper.h"

#include <string>

namespace zvwrapper {

// Formats and delivers one line; nothing is formatted when no one takes it, and a
// message longer than the line leaves (233 characters after the prefix) is dropped.
void wrapper_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

void set_log_callback(wrapper_log_callback callback);
// Opens ZVWrapper.txt in the folder named by the "log_path" line of the ZVNet.ini
// beside the host program; nothing when the file or the line names none.
void open_wrapper_log_file();
void close_wrapper_log_file();

// The wrapper log file's path for an ini file, or empty (kept apart for the tests).
std::string wrapper_log_path_from_ini(const std::string &ini_path);
// The folder of the running program (from /proc/self/exe), without a trailing slash.
std::string host_program_folder();

} // namespace zvwrapper
