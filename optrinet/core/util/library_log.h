#pragma once
// The library's own log. Every diagnostic of the library (the JSON layer's, the
// engine's, the sessions' and the managers') goes here and never to the host's
// standard output or error, which are the host's own. The file is
// OptrinetAPI/OptrinetAPI.log under $XDG_STATE_HOME (else ~/.local/state), only for
// the user; each diagnostic is written in UTF-8 (U+FFFD for what is not), cut at
// kLogEntryBytes, and a file past kLogFileBytes starts again, the old one kept as
// OptrinetAPI.log.1. A file that cannot be written loses the lines, nothing else.
#include <cstddef>
#include <functional>
#include <string>

namespace OptrinetLog {

constexpr size_t kLogEntryBytes = 4096;
constexpr size_t kLogFileBytes = size_t(4) << 20;

// One diagnostic as its writer formats it, line breaks included.
void Write(const std::string &text);

// Where the diagnostics go in place of the file (tests); an empty function brings
// the file back. The capture runs under the log's lock: it must not write to it.
void SetCapture(std::function<void(const std::string &)> capture);

// Lets go of the file; the next diagnostic opens it again (the clean-up's end).
void Close();

// The file the diagnostics go to; empty when there is no home to put it in.
std::string FilePath();

} // namespace OptrinetLog
