#pragma once
// Small readers several exports share: JSON texts, IPv4 texts, date-time texts, and
// the process-wide sequence number.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvwrapper {

// The whole text into root with a default reader; false when it does not parse.
bool parse_json_text(const char *text, Json::Value &root, std::string *errors = nullptr);
bool parse_json_text(const char *data, size_t length, Json::Value &root, std::string *errors = nullptr);

// Four dotted decimal numbers below 256 into out; false (out untouched) otherwise.
bool parse_ipv4_text(const char *text, uint8_t out[4]);

// The 7-byte time block: uint16 year, then month, day, hour, minute, second.
struct time_block {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};
// "year-month-day hour:minute:second" into out; 0, or -1 when a separator is missing.
int parse_date_time_text(const char *text, time_block *out);

// A caller's text and the length it gives beside it: true when the length is not negative
// and does not run past the text's terminator (it may take the terminator in). Nothing
// past the terminator is read. A null text fits only a length of 0.
bool text_length_fits(const char *text, int length);

// A caller's buffer of count items of item_size bytes: true for a count from 0 to what
// fits the largest message ZVNet carries (16 MiB). A binary buffer has no terminator:
// anything shorter than its count is the caller's fault, no bound can tell.
bool buffer_count_fits(int count, size_t item_size);
constexpr size_t caller_buffer_max = 0x1000000;

// The next value of the process-wide counter; the first call answers 11.
int next_sequence_id();

// The text itself, or "" for null.
inline const char *text_or_empty(const char *s) {
    return s ? s : "";
}

// Copies at most width - 1 characters and zero-fills the rest of the field.
void copy_text_field(char *field, size_t width, const std::string &text);

// Microseconds on the recorder's clock, rounded to the second, as "%04d-%02d-%02d %02d:%02d:%02d"
// broken down as UTC (the recorder's clock has no time zone).
std::string recorder_time_text(int64_t us);

// The JSON writer's default form (tab-indented), as the caller receives it.
std::string write_json(const Json::Value &value);

} // namespace zvwrapper
