/*
 * Moves single fields between a C++ record and a JSON tree, in the direction fixed when the
 * exchanger was built. The keyed methods reach their member through at, write it from a fresh
 * Json::Value and read it through getInt, getBool or getString, whose defaults stand in for error
 * reports. Enumerations go through name tables that the caller supplies, bit masks through groups
 * of hexadecimal digits. The exchanger holds nothing but the direction, so calls do not depend on
 * one another.
 */
#include "exchange/json_exchanger.h"

#include "core/util/qdtools.h"
#include "core/util/text_convert.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kToJson = 0;
constexpr int kFromJson = 1;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Locale-free: the names are ASCII and devices vary only their letter case.
bool equalsIgnoringAsciiCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    // The loop stops at the end of the shorter name, so this is true only when both end together:
    // "Auto" against "auto1" compares a zero byte with '1' and fails.
    return *a == *b;
}

// A table ends at a row whose name is null. The row before that one serves exchangeEnum as the
// default; a null or empty table has none and yields null.
const NameValueEntry *lastRow(const NameValueEntry *table) {
    if (!table || !table->name)
        return nullptr;
    const NameValueEntry *row = table;
    while (row[1].name)
        ++row;
    return row;
}

} // namespace

Json::Value &CJsonExchanger::at(Json::Value &value, JsonKey key) const {
    if (key.kind == JsonKey::kName)
        return value[Json::StaticString(key.name)];
    return value[key.kind == JsonKey::kIndex ? key.index : -1];
}

// The callers here copy or scan the returned text at once, since it may point into the member.
const char *CJsonExchanger::getString(Json::Value &value, JsonKey key) const {
    const Json::Value &member = at(value, key);
    if (member.type() == Json::stringValue || member.type() == Json::arrayValue)
        return member.asCString();
    return "";
}

int CJsonExchanger::getInt(Json::Value &value, JsonKey key) const {
    return at(value, key).asInt();
}

bool CJsonExchanger::getBool(Json::Value &value, JsonKey key) const {
    return at(value, key).asBool();
}

void CJsonExchanger::exchangeInt(Json::Value &value, JsonKey key, int32_t *field) const {
    if (direction_ == kToJson)
        at(value, key) = Json::Value(int(*field));
    else if (direction_ == kFromJson)
        *field = getInt(value, key);
}

// Values above 0x7FFFFFFF are written as negative numbers: 4294967295 becomes -1, and reading -1
// gives 4294967295 back.
void CJsonExchanger::exchangeInt(Json::Value &value, JsonKey key, uint32_t *field) const {
    if (direction_ == kToJson)
        at(value, key) = Json::Value(int(*field));
    else if (direction_ == kFromJson)
        *field = uint32_t(getInt(value, key));
}

// The byte passes through int8_t whatever the sign of the caller's field: 200 is written as -56,
// and reading -56 keeps the low eight bits, 200 again. A number out of range wraps, so 300 reads
// as 44.
void CJsonExchanger::exchangeInt8(Json::Value &value, JsonKey key, uint8_t *field) const {
    if (direction_ == kToJson)
        at(value, key) = Json::Value(int(int8_t(*field)));
    else if (direction_ == kFromJson)
        *field = uint8_t(getInt(value, key));
}

void CJsonExchanger::exchangeInt16(Json::Value &value, JsonKey key, uint16_t *field) const {
    if (direction_ == kToJson)
        at(value, key) = Json::Value(int(int16_t(*field)));
    else if (direction_ == kFromJson)
        *field = uint16_t(getInt(value, key));
}

void CJsonExchanger::exchangeBool(Json::Value &value, JsonKey key, bool *field) const {
    if (direction_ == kToJson) {
        unsigned char byte; // any non-zero byte is true, also one a caller filled by hand
        // Copying the byte avoids loading a bool that holds neither 0 nor 1, which is undefined
        // behaviour.
        std::memcpy(&byte, field, 1);
        at(value, key) = Json::Value(byte != 0);
    } else if (direction_ == kFromJson) {
        *field = getBool(value, key);
    }
}

// Reading replaces the whole field: an absent member empties it, and the text ends at its first
// zero byte because it arrives as a C string.
void CJsonExchanger::exchangeString(Json::Value &value, JsonKey key, std::string *field) const {
    if (direction_ == kToJson)
        at(value, key) = Json::Value(*field);
    else if (direction_ == kFromJson)
        field->assign(getString(value, key));
}

void CJsonExchanger::exchangeCString(Json::Value &value, JsonKey key, char *field, size_t size) const {
    // Keeps size - 1 below from wrapping to a huge number.
    if (size == 0)
        return;
    if (direction_ == kToJson) {
        at(value, key) = Json::Value(std::string(field, strnlen(field, size)));
    } else if (direction_ == kFromJson) {
        const char *text = getString(value, key);
        // The limit of size - 1 leaves room for the terminator at field[length]: a field of 8
        // bytes takes at most 7 of text. Bytes after the terminator keep their old content.
        const size_t length = Utf8FitLength(text, strnlen(text, size), size - 1);
        std::memcpy(field, text, length);
        field[length] = 0;
    }
}

void CJsonExchanger::exchangeHex(Json::Value &value, JsonKey key, uint32_t *field) const {
    if (direction_ == kToJson) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", *field);
        at(value, key) = Json::Value(text);
    } else if (direction_ == kFromJson) {
        unsigned scanned = 0;
        // Digits of either case scan, up to eight of them: "0x0000001f" and "0x1F" both store 31.
        if (std::sscanf(getString(value, key), "0x%08X", &scanned) == 1)
            *field = scanned;
    }
}

// With rows A = 0, B = 1 and Other = 9, the value 5 is written as "Other"; "b" reads as 1 and an
// absent member as 9. The direction is checked up front because the code after the writing branch
// takes reading for granted.
void CJsonExchanger::exchangeEnum(Json::Value &value, JsonKey key, int32_t *field,
                                  const NameValueEntry *table) const {
    const NameValueEntry *fallback = lastRow(table);
    if (!fallback || (direction_ != kToJson && direction_ != kFromJson))
        return;
    if (direction_ == kToJson) {
        const NameValueEntry *row = findValueEntry(table, *field);
        at(value, key) = Json::Value((row ? row : fallback)->name);
        return;
    }
    const char *text = getString(value, key);
    for (const NameValueEntry *row = table; row->name; ++row) {
        if (equalsIgnoringAsciiCase(row->name, text)) {
            *field = row->value;
            return;
        }
    }
    *field = fallback->value;
}

// Bit k of the field is bit k % 32 of group k / 32. For n = 5 there are 40 bits in two groups;
// with only bit 33 set the text is "0x0000000000000002".
void CJsonExchanger::exchangeBitMask(Json::Value &value, JsonKey key, void *bytes, size_t n) const {
    uint8_t *field = static_cast<uint8_t *>(bytes);
    const size_t bits = n * 8;
    const size_t groups = (n + 3) / 4;
    if (direction_ == kToJson) {
        std::string text = "0x";
        text.reserve(2 + groups * 8);
        for (size_t i = 0; i < groups; ++i) {
            uint32_t group = 0;
            // The second test ends a partial last group at the end of the field: with n = 5, group
            // 1 covers bits 32 to 39 and its other bits stay 0.
            for (size_t j = 0; j < 32 && i * 32 + j < bits; ++j)
                if (TestBit(field, uint32_t(i * 32 + j)))
                    group |= 1u << j;
            char digits[9];
            std::snprintf(digits, sizeof digits, "%08X", group);
            text.append(digits, 8);
        }
        at(value, key) = Json::Value(text);
    } else if (direction_ == kFromJson) {
        const char *text = getString(value, key);
        const size_t length = std::strlen(text);
        // Clearing first makes a group that is absent or does not scan read as zero; such a group
        // does not stop the later ones.
        std::memset(field, 0, n);
        for (size_t i = 0; i < groups; ++i) {
            // Group i starts after "0x" and i groups of eight digits: at 2, 10, 18 and so on. The
            // length test must come before sscanf, which could otherwise start past the end of the
            // text.
            const size_t position = 2 + 8 * i;
            unsigned group = 0;
            if (position >= length || std::sscanf(text + position, "%08X", &group) != 1)
                continue;
            for (size_t j = 0; j < 32 && i * 32 + j < bits; ++j)
                if (group & (1u << j))
                    SetBit(field, uint32_t(i * 32 + j));
        }
    }
}

void CJsonExchanger::exchangeTime(Json::Value &value, SDK_SYSTEM_TIME *time) const {
    static const char format[] = "%04d-%02d-%02d %02d:%02d:%02d";
    if (direction_ == kToJson) {
        // Six int values of at most 11 characters, five separators and the zero byte need 72
        // bytes, so even nonsensical values fit.
        char text[80];
        std::snprintf(text, sizeof text, format, time->year, time->month, time->day, time->hour, time->minute,
                      time->second);
        value = Json::Value(text);
    } else if (direction_ == kFromJson) {
        const std::string text = value.asString();
        // Fields are stored from left to right until the text stops matching: "2024-05" sets year
        // and month and leaves the rest.
        std::sscanf(text.c_str(), format, &time->year, &time->month, &time->day, &time->hour, &time->minute,
                    &time->second);
    }
}

void CJsonExchanger::exchangeRemoteServer(Json::Value &value, RemoteServer *server) const {
    exchangeHex(value, "Address", &server->Address);
    // The array overload supplies the size, so the three texts hold at most 63 bytes and a
    // terminator.
    exchangeCString(value, "Name", server->Name);
    exchangeInt(value, "Port", &server->Port);
    exchangeCString(value, "UserName", server->UserName);
    exchangeCString(value, "Password", server->Password);
    exchangeBool(value, "Anonymity", &server->Anonymity);
}
