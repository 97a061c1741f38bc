/*
 * Converts between the layer's values and their texts (Base64, dates, hardware ids, IPv4 bytes)
 * and answers small questions about strings, files and defaults. The functions share no state, but
 * some build on others: both readers of date texts parse through DateTimeText, and isHardwareId
 * runs through splitMacText to splitByChar, which parseIpv4Bytes uses too. A change in how
 * splitByChar treats empty pieces therefore reaches the address parsers. Bad input mostly shows in
 * the return value, as an empty string or list, false or -1, while hwidToNumber throws.
 */
#include "vsdk/util/vsdk_utils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "platform/temp_path.h"
#include "vsdk/util/vsdk_defaults.h"

namespace vsdk {
namespace {

// Frees the whole chain, so once BIO_push has linked a memory BIO behind the filter, the one
// BioPtr owns both.
struct BioFree {
    void operator()(BIO *bio) const { BIO_free_all(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// "%d-%d-%dT%d:%d:%d"; unread fields stay 0.
struct DateTimeText {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    explicit DateTimeText(const std::string &text) {
        // sscanf stops at the first mismatch and leaves the later fields alone: "2024-05" sets
        // year and month, while day and the time stay 0.
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    }
    long long secondsOfDay() const { return hour * 3600LL + minute * 60LL + second; }
};

} // namespace

std::string base64Decode(const std::string &text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return {};
    BioPtr b64(BIO_new(BIO_f_base64()));
    BIO *mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    // The two BIOs are not linked yet, so mem needs its own release here; BIO_free accepts null.
    if (!b64 || !mem) {
        BIO_free(mem);
        return {};
    }
    // Without this flag the filter expects its input broken into lines and would not decode one
    // long line.
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64.get(), mem);
    // Four Base64 characters carry at most three bytes, so a buffer as long as the text always
    // suffices; it is cut to the bytes read below.
    std::string out(text.size(), '\0');
    const int n = BIO_read(b64.get(), out.data(), static_cast<int>(out.size()));
    if (n <= 0)
        return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string base64Encode(const std::string &bytes) {
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return {};
    BioPtr b64(BIO_new(BIO_f_base64()));
    BIO *mem = BIO_new(BIO_s_mem());
    if (!b64 || !mem) {
        BIO_free(mem);
        return {};
    }
    BIO_set_flags(b64.get(), BIO_FLAGS_BASE64_NO_NL);
    BIO_push(b64.get(), mem);
    if (!bytes.empty() && BIO_write(b64.get(), bytes.data(), static_cast<int>(bytes.size())) <= 0)
        return {};
    // The filter holds back an incomplete last group until the flush, which writes it with its "="
    // padding; reading the memory earlier would lose the end.
    if (BIO_flush(b64.get()) != 1)
        return {};
    char *data = nullptr;
    // The pointer refers to memory that mem owns, so the bytes are copied into the string before
    // BioPtr frees the chain.
    const long len = BIO_get_mem_data(mem, &data);
    return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

std::string base64EncodeBytes(const uint8_t *bytes, int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (!bytes || length <= 0)
        return out;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    int i = 0;
    // Packs three bytes into 24 bits and emits them as four 6-bit indexes, highest first; one or
    // two bytes may remain for the padded cases below.
    for (; i + 2 < length; i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (length - i == 1) {
        // One byte left fills two characters: 0x4D gives the indexes 19 and 16, so "TQ==".
        const uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        // Two bytes left fill three characters: 0x4D 0x61 gives the indexes 19, 22 and 4, so
        // "TWE=".
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

int64_t dateTimeToTime64(const VSDK_DateTime &dt) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4.
    tm.tm_year = dt.year - 1900;
    tm.tm_mon = dt.month - 1;
    tm.tm_mday = dt.day;
    tm.tm_hour = dt.hour;
    tm.tm_min = dt.minute;
    tm.tm_sec = dt.second;
    // A negative value makes mktime work out for itself whether daylight saving time applies on
    // that date.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::string formatDateTime(const VSDK_DateTime &dt) {
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u:%02u", unsigned(dt.day), unsigned(dt.month),
                  unsigned(dt.year), unsigned(dt.hour), unsigned(dt.minute), unsigned(dt.second));
    return text;
}

// The reserved8 field counts too: a value with only that field set is not empty.
bool isEmptyDateTime(const VSDK_DateTime &dt) {
    return dt.year == 0 && dt.month == 0 && dt.day == 0 && dt.hour == 0 && dt.minute == 0 && dt.second == 0 &&
           dt.reserved8 == 0;
}

// Compares year, month and day in turn and the time of day last, so equal texts give false in both
// directions.
bool isEarlierDateTime(std::string a, std::string b) {
    const DateTimeText x(a), y(b);
    if (x.year != y.year)
        return x.year < y.year;
    if (x.month != y.month)
        return x.month < y.month;
    if (x.day != y.day)
        return x.day < y.day;
    return x.secondsOfDay() < y.secondsOfDay();
}

// Ignores the date part: "2024-01-02T01:02:03" gives 3600 + 120 + 3 = 3723.
int timeOfDaySeconds(std::string text) {
    // Wraps like the int arithmetic it stands for, without overflowing.
    return static_cast<int>(static_cast<int64_t>(DateTimeText(text).secondsOfDay()));
}

// Pads to two digits but never cuts: 7 gives "07", 123 stays "123".
std::string zeroPad2(int value) {
    return value <= 9 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string toLower(const std::string &text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string toUpper(const std::string &text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool containsWhitespace(const std::string &text) {
    return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// Keeps empty pieces, also at the end: "a,,b," split at "," gives "a", "", "b", "". An empty
// delimiter yields the whole text as one piece, since searching for it would never advance.
std::vector<std::string> splitString(const std::string &text, const std::string &delimiter) {
    std::vector<std::string> out;
    if (text.empty())
        return out;
    if (delimiter.empty())
        return {text};
    size_t start = 0;
    for (size_t pos; (pos = text.find(delimiter, start)) != std::string::npos; start = pos + delimiter.size())
        out.push_back(text.substr(start, pos - start));
    out.push_back(text.substr(start));
    return out;
}

// Differs from splitString at the end of the text: a closing separator adds no empty piece, so
// "a:b:" gives "a", "b", while ":a" still gives "", "a".
std::vector<std::string> splitByChar(const std::string &text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t pos = text.find(separator, start);
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}

// The slash stays in the result: "/tmp/a.avi" gives "/a.avi". A path without a slash gives an
// empty string, not the path itself.
std::string lastPathComponent(const std::string &path) {
    const size_t pos = path.rfind('/');
    return pos == std::string::npos ? std::string() : path.substr(pos);
}

std::string traceableConnectStr(const std::string &text) {
    // A host holds no "@": the last one ends the user information, even when its
    // password holds "/", "?", "#" or "@" itself. A path with one hides more, never less.
    const size_t at = text.rfind('@');
    if (at == std::string::npos)
        return text;
    const size_t scheme = text.find("://");
    const size_t start = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
    return text.substr(0, start) + "***" + text.substr(at);
}

std::string toHexString(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Extensions come without the dot; an unknown format gives an empty string.
std::string exportFileExtension(int format) {
    switch (format) {
    case 1:
        return "h264";
    case 2:
        return "avi";
    case 3:
        return "mp4";
    case 4:
        return "mov";
    default:
        return {};
    }
}

// Picks one separator for the whole text, a colon before a dash. Without either, exactly 12
// characters are cut into pairs, "001A2B3C4D5E" into "00", "1A" and so on. The characters
// themselves are not checked here; isHardwareId does that.
std::vector<std::string> splitMacText(std::string text) {
    if (text.empty() || containsWhitespace(text))
        return {};
    if (text.find(':') != std::string::npos)
        return splitByChar(text, ':');
    if (text.find('-') != std::string::npos)
        return splitByChar(text, '-');
    if (text.find('.') == std::string::npos && text.size() == 12) {
        std::vector<std::string> groups;
        for (size_t i = 0; i < 12; i += 2)
            groups.push_back(text.substr(i, 2));
        return groups;
    }
    return {};
}

bool isHardwareId(std::string text) {
    const std::vector<std::string> groups = splitMacText(std::move(text));
    if (groups.empty())
        return false;
    for (const std::string &group : groups) {
        if (group.size() != 2)
            return false;
        char *end = nullptr;
        // strtol sets errno on failure but never clears it, so an old value would make a good
        // group fail.
        errno = 0;
        const long value = std::strtol(group.c_str(), &end, 16);
        // The end check refuses groups that are only partly hexadecimal, such as "1G"; the sign
        // check refuses "-5" in a colon-separated text.
        if (end == group.c_str() || *end != '\0' || errno != 0 || value < 0 || value > 255)
            return false;
    }
    return true;
}

// Drops the separators and reads the rest as one hexadecimal number: "00:00:00:00:01:0A" becomes
// 0x10A, which is 266.
int64_t hwidToNumber(std::string text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ':' && c != '-')
            digits += c;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), &end, 16);
    if (end == digits.c_str())
        throw std::invalid_argument("invalid stoll argument");
    if (errno == ERANGE)
        throw std::out_of_range("stoll argument out of range");
    return value;
}

void parseIpv4Bytes(uint8_t out[4], const char *text) {
    if (!text || !out)
        return;
    const std::string head(text, strnlen(text, 15));
    int index = 0;
    for (const std::string &piece : splitByChar(head, '.')) {
        if (piece.empty())
            continue;
        if (index == 4)
            break;
        const long value = std::strtol(piece.c_str(), nullptr, 10); // 0 when no digits lead
        if (value < 0 || value > 255)
            return;
        out[index++] = static_cast<uint8_t>(value);
    }
}

// True for anything stat can reach, directories included.
bool fileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int32_t fileSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    // A 32-bit size cannot hold big files; saturate rather than wrap into a negative "failure".
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
}

std::string vsdkTempPath() {
    return platform::tempDirectoryPath() + "VSDK" + platform::pathSeparator;
}

// Returns the number of entries removed, 0 when the directory does not exist.
uintmax_t removeVsdkTempDirectory() {
    return std::filesystem::remove_all(vsdkTempPath());
}

// An empty result can mean an unknown key or a default that is itself empty.
std::string defaultConfigValue(std::string key) {
    const auto &table = defaultConfigTable();
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

} // namespace vsdk
