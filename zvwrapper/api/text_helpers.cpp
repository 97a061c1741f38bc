/*
 * Converts between the texts callers pass and the values the wrapper works with, and checks the
 * lengths and counts that come with them. The parsers and checks report refused input through
 * their return value, so callers must test it before using the output. Apart from the atomic
 * sequence counter, no state is kept between calls.
 */
#include "api/text_helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace zvwrapper {

bool parse_json_text(const char *data, size_t length, Json::Value &root, std::string *errors) {
    if (!data)
        return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string err;
    const bool ok = reader->parse(data, data + length, &root, &err);
    // The parser's messages are copied out on success too, so a string left from an earlier call
    // is overwritten.
    if (errors)
        *errors = err;
    return ok;
}

bool parse_json_text(const char *text, Json::Value &root, std::string *errors) {
    return text && parse_json_text(text, std::strlen(text), root, errors);
}

bool text_length_fits(const char *text, int length) {
    if (length <= 0)
        return length == 0;
    // For "abcd", a length of 5 fits because it takes in the terminator, and 6 does not. strnlen
    // never looks further than the given length.
    return text && strnlen(text, size_t(length)) + 1 >= size_t(length);
}

bool buffer_count_fits(int count, size_t item_size) {
    // The sign is tested first, since a negative count would turn into a huge unsigned one.
    // Widening to 64 bits keeps the product from wrapping at 32.
    return count >= 0 && uint64_t(count) * item_size <= caller_buffer_max;
}

bool parse_ipv4_text(const char *text, uint8_t out[4]) {
    if (!text)
        return false;
    unsigned numbers[4] = {};
    int count = 0;          // numbers begun
    bool in_number = false; // the last character was a digit
    for (const char *p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (!in_number) {
                if (count == 4)
                    return false;
                ++count;
                in_number = true;
            }
            unsigned &n = numbers[count - 1];
            n = n * 10 + unsigned(*p - '0');
            // Tested after every digit, so n never grows beyond 2559 and cannot overflow, however
            // long the text is. Leading zeros are decimal: "010" is 10.
            if (n >= 256)
                return false;
        } else if (*p == '.') {
            // A dot must follow a digit, which refuses ".1.2.3" and "1..2"; a dot after the fourth
            // number is refused too.
            if (!in_number || count >= 4)
                return false;
            in_number = false;
        } else {
            return false;
        }
    }
    if (count != 4 || !in_number)
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(numbers[i]);
    return true;
}

int parse_date_time_text(const char *text, time_block *out) {
    if (!text || !out)
        return -1;
    // Each search starts behind the separator before it, and a miss passes null down the chain, so
    // testing colon2 alone covers all five.
    const char *dash1 = std::strchr(text, '-');
    const char *dash2 = dash1 ? std::strchr(dash1 + 1, '-') : nullptr;
    const char *blank = dash2 ? std::strchr(dash2 + 1, ' ') : nullptr;
    const char *colon1 = blank ? std::strchr(blank + 1, ':') : nullptr;
    const char *colon2 = colon1 ? std::strchr(colon1 + 1, ':') : nullptr;
    if (!colon2)
        return -1;
    // Each field reads like atoi: leading blanks, digits up to the first other character.
    out->year = uint16_t(std::atoi(text));
    out->month = uint8_t(std::atoi(dash1 + 1));
    out->day = uint8_t(std::atoi(dash2 + 1));
    out->hour = uint8_t(std::atoi(blank + 1));
    out->minute = uint8_t(std::atoi(colon1 + 1));
    out->second = uint8_t(std::atoi(colon2 + 1));
    return 0;
}

int next_sequence_id() {
    static std::atomic<int32_t> counter{10};
    // fetch_add returns the value before the addition, hence the + 1. Threads calling together get
    // different numbers.
    return counter.fetch_add(1) + 1;
}

void copy_text_field(char *field, size_t width, const std::string &text) {
    std::memset(field, 0, width);
    // Without the test, a width of 0 would make width - 1 wrap to the largest size.
    if (width)
        std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

std::string write_json(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, value);
}

std::string recorder_time_text(int64_t us) {
    // Adding half a second before the division rounds: 1499999 gives 1 and 1500000 gives 2.
    const time_t seconds = time_t((us + 500000) / 1000000);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace zvwrapper
