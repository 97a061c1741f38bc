#pragma once
// Stand-in for the debugger output of the original platform: a process-wide sink
// that lines go to. By default standard error; a file or a capture function may
// replace it (tests capture it).
#include <functional>
#include <string>

namespace platform {

using DebugSink = std::function<void(const std::string &line)>;

// Writes one line as given (the caller adds any tag and the line break).
void debugOutput(const std::string &text);

// Replaces the sink; an empty function restores standard error.
void setDebugSink(DebugSink sink);

// Sends the output to a file (appended); false when it cannot be opened.
bool setDebugOutputFile(const std::string &path);

// Trace lines some functions write to the process's standard output, apart from
// the debug output. A capture function may replace standard output (tests).
void traceOutput(const std::string &text);

// Replaces the trace sink; an empty function restores standard output.
void setTraceSink(DebugSink sink);

} // namespace platform
