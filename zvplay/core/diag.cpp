/*
 * Formats a printf-style message on the stack for the debug output; long text is cut, failed
 * formatting prints nothing.
 */
#include "core/diag.h"

#include "platform/debug_output.h"

#include <cstdarg>
#include <cstdio>

namespace zvplay {

void diagLine(const char *format, ...) {
    char line[260];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    platform::debugOutput(line);
}

} // namespace zvplay
