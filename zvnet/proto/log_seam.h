#pragma once
// The few diagnostics this code writes (debugger texts, gated socket-error lines,
// the thread's last error), behind one small seam so the library's own logging
// can take over without touching the callers.
#include <cstdint>

namespace zvnet::seam {

// Formats into a 259-byte buffer and writes it to the debugger output; a longer
// message is not written. No line break is added.
void DebugPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// A time-stamped line to the log file, when one is open.
void LogPrintTimestamped(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Whether socket and network errors are logged.
bool NetErrEnabled();
void SetNetErrEnabled(bool on);

// The calling thread's last error code.
void SetLastError(uint32_t code);
uint32_t GetLastError();

} // namespace zvnet::seam
