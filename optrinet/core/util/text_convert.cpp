#include "core/util/text_convert.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>

namespace {

// The whole text converted, or false; a result cut to fit never splits a character
// because iconv stops at the output's end only between characters.
bool Convert(const char *from, const char *to, const char *text, size_t length, char *out, size_t outSize) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    char *in = const_cast<char *>(text);
    size_t inLeft = length;
    char *dst = out;
    size_t dstLeft = outSize - 1;
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) == size_t(-1)) {
            if (errno != E2BIG)
                ok = false; // invalid or incomplete input
            break;          // E2BIG: cut to fit
        }
    }
    iconv_close(cd);
    if (!ok) {
        out[0] = '\0';
        return false;
    }
    *dst = '\0';
    return true;
}

const char *LocalCharset() {
    const char *cs = nl_langinfo(CODESET);
    return cs && *cs ? cs : "ANSI_X3.4-1968";
}

} // namespace

void LocalToUtf8(const char *text, int length, char *out, size_t outSize) {
    if (!out || outSize == 0)
        return;
    out[0] = '\0';
    if (!text)
        return;
    const size_t n = length < 0 ? std::strlen(text) : strnlen(text, size_t(length));
    if (n == 0)
        return;
    Convert(LocalCharset(), "UTF-8", text, n, out, outSize);
}

void Utf8ToLocal(const char *text, char *out, size_t outSize) {
    if (!out || outSize == 0)
        return;
    out[0] = '\0';
    if (!text || !*text)
        return;
    Convert("UTF-8", LocalCharset(), text, std::strlen(text), out, outSize);
}

size_t Utf8FitLength(const char *text, size_t length, size_t limit) {
    if (length <= limit)
        return length;
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n; // text[n] continues the character the cut would split
    return n;
}

namespace {

// The well-formed UTF-8 sequences (Unicode's table 3-7): for the lead bytes first to
// last, how many bytes follow and the range of the first of them (the others are all
// 0x80 to 0xBF).
struct Utf8Lead {
    unsigned char first, last, follow, low, high;
};
constexpr Utf8Lead kUtf8Leads[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

} // namespace

size_t AppendUtf8Character(const char *text, const char *end, std::string &out) {
    const auto lead = static_cast<unsigned char>(*text);
    if (lead < 0x80) {
        out += char(lead);
        return 1;
    }
    const Utf8Lead *row = nullptr;
    for (const Utf8Lead &r : kUtf8Leads)
        if (lead >= r.first && lead <= r.last)
            row = &r;
    size_t i = 1;
    for (; row && i <= row->follow && text + i < end; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < (i == 1 ? row->low : 0x80) || b > (i == 1 ? row->high : 0xBF))
            break;
    }
    if (row && i > row->follow) {
        out.append(text, i);
        return i;
    }
    out += "\xEF\xBF\xBD";
    return i;
}
