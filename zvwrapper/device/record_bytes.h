#pragma once
// Reads of the little-endian records ZVNet hands over: numbers at an offset, and texts
// that end at their first NUL or at the end of their field, whichever comes first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zvwrapper {

template <class T> T rd(const uint8_t *record, size_t at) {
    T v;
    std::memcpy(&v, record + at, sizeof v);
    return v;
}

inline std::string field_text(const uint8_t *record, size_t at, size_t width) {
    const char *p = reinterpret_cast<const char *>(record + at);
    return std::string(p, strnlen(p, width));
}

// The 7-byte time block as "year-month-day-hour-minute-second".
inline std::string time_text(const uint8_t *record, size_t at) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", rd<uint16_t>(record, at),
                  record[at + 2], record[at + 3], record[at + 4], record[at + 5], record[at + 6]);
    return text;
}

} // namespace zvwrapper
