#pragma once
// The player's diagnostic lines: each formatted into 260 bytes (259 characters kept) and
// written to the debug output. Lines about one object begin "[%s ch:%d this:%p] ===zv ",
// the first field always "null".
namespace zvplay {

void diagLine(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace zvplay
