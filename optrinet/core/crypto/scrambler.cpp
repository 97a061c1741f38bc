#include "core/crypto/scrambler.h"

#include <cstring>

#include "core/util/settings.h"

namespace {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

} // namespace

namespace {

uint32_t ScrambleLength(char *text, size_t length, const char *key) {
    constexpr uint32_t n = kOptrinetScramblerKeyLength;
    // The key twice and a bit: eight key bytes from any position in one load.
    char keys[2 * n + 8];
    std::memcpy(keys, key, n);
    std::memcpy(keys + n, key, n);
    std::memcpy(keys + 2 * n, key, 8);
    size_t i = 0;
    uint32_t k = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w, kw;
        std::memcpy(&w, text + i, 8);
        std::memcpy(&kw, keys + k, 8);
        const uint64_t x = w ^ kw;
        // Bytes equal to their key character (x byte 0) keep their value, the key's.
        const uint64_t zero = ~(((x & kLow7) + kLow7) | x) & kHigh;
        const uint64_t keep = (zero >> 7) * 0xFF;
        const uint64_t out = x | (kw & keep);
        std::memcpy(text + i, &out, 8);
        k += 8;
        if (k >= n)
            k -= n;
    }
    for (; i < length; ++i) {
        if (text[i] != key[k])
            text[i] = char(text[i] ^ key[k]);
        if (++k == n)
            k = 0;
    }
    return uint32_t(length);
}

} // namespace

uint32_t ScramblePayloadWithKey(char *text, const char *key) {
    if (!text)
        return 0;
    // The walk ends at the first zero byte; its length first (a fast library scan),
    // so the bulk can go eight bytes at a time without reading past the text.
    return ScrambleLength(text, std::strlen(text), key);
}

uint32_t ScramblePayloadBounded(char *text, size_t limit) {
    if (!text)
        return 0;
    return ScrambleLength(text, strnlen(text, limit), OptrinetSettings().ScramblerKey());
}

uint32_t ScramblePayload(char *text) {
    return ScramblePayloadWithKey(text, OptrinetSettings().ScramblerKey());
}
