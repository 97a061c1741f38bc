#include "proto/log_seam.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/debug_output.h"

namespace zvnet::seam {
namespace {
std::atomic<bool> g_net_err{false};
thread_local uint32_t t_last_error = 0;
} // namespace

void DebugPrint(const char *fmt, ...)
{
    char buf[259];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || n > 258)
        return;
    platform::debugOutput(buf);
}

void LogPrintTimestamped(const char *fmt, ...)
{
    // No log file of our own here: the library's log writer replaces this seam.
    (void)fmt;
}

bool NetErrEnabled() { return g_net_err.load(std::memory_order_relaxed); }
void SetNetErrEnabled(bool on) { g_net_err.store(on, std::memory_order_relaxed); }

void SetLastError(uint32_t code) { t_last_error = code; }
uint32_t GetLastError() { return t_last_error; }

} // namespace zvnet::seam
