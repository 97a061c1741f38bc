/*
 * Converts the text of fixed-width record fields between UTF-8 and the local code page, in place.
 * Each conversion is finished in a separate buffer before the field is cleared and refilled, so
 * source and destination never overlap.
 */
#include "exchange/text_fields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/util/text_convert.h"

void CopyUtf8Field(char *field, size_t width, const std::string &utf8) {
    std::memset(field, 0, width);
    std::memcpy(field, utf8.data(), Utf8FitLength(utf8.data(), utf8.size(), width - 1));
}

void FieldToLocal(char *field, size_t width) {
    if (!field || !width || !field[0])
        return;
    char scratch[260];
    std::string utf8(field, strnlen(field, width));
    Utf8ToLocal(utf8.c_str(), scratch, sizeof scratch);
    CopyUtf8Field(field, width, scratch);
}

std::string TextToUtf8(const char *text, size_t width) {
    const size_t n = text ? strnlen(text, width) : 0;
    if (n == 0)
        return std::string();
    std::vector<char> scratch(2 * n + 2);
    LocalToUtf8(text, int(n), scratch.data(), scratch.size());
    return scratch.data();
}

void FieldToUtf8(char *field, size_t width) {
    if (!field || width == 0 || !field[0])
        return;
    const std::string utf8 = TextToUtf8(field, width);
    // Cut within the field, never inside a character: back off over continuation bytes.
    size_t n = std::min(utf8.size(), width - 1);
    // With width 8 and three 3-byte characters, n starts at 7, inside the third character, and
    // backs off to 6, keeping two whole ones.
    if (n < utf8.size())
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80)
            --n;
    std::memset(field, 0, width);
    std::memcpy(field, utf8.data(), n);
}
