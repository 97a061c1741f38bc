/*
 * Turns a byte range into its eight bit planes and back, eight bytes at a time. Both directions
 * first work out where each plane begins, use Transpose8 to swap the rows and columns of an 8x8
 * bit block, build the result in a Scratch buffer and copy it over the input at the end.
 */
#include "proto/scramble.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace zvnet {
namespace {

// spread[v]: byte k holds bit k of v in its bit 0. Eight shifted lookups transpose an
// 8x8 bit block.
constexpr std::array<uint64_t, 256> MakeSpread() {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        uint64_t x = 0;
        for (unsigned k = 0; k < 8; ++k)
            if (v & (1u << k))
                x |= uint64_t(1) << (8 * k);
        // For v = 5, bits 0 and 2 are set, which gives x = 0x10001.
        t[v] = x;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpread();

// Bit i of result byte j is bit j of in[i]: in[3] = 5 sets bit 3 of bytes 0 and 2, 0x80008. With
// fewer than eight inputs the upper bits of each byte stay 0.
inline uint64_t Transpose8(const uint8_t *in, size_t count) {
    uint64_t acc = 0;
    for (size_t i = 0; i < count; ++i)
        acc |= kSpread[in[i]] << i;
    return acc;
}

// Scratch reused per thread; very large ranges get a block of their own so a thread
// does not keep megabytes around.
constexpr size_t kKeptScratch = 1 << 20;

struct Scratch {
    std::unique_ptr<uint8_t[]> own;
    uint8_t *p = nullptr;
    explicit Scratch(size_t n) {
        // One buffer serves the whole thread, so two Scratch objects of this size must not be in
        // use on it at once.
        thread_local std::vector<uint8_t> kept;
        if (n <= kKeptScratch) {
            if (kept.size() < n)
                kept.resize(n);
            p = kept.data();
        } else {
            own.reset(new uint8_t[n]);
            p = own.get();
        }
        // Encode ORs its bits in and needs zeros, which a reused or freshly allocated block does
        // not guarantee.
        std::memset(p, 0, n);
    }
};

} // namespace

void MediaScrambleEncode(uint8_t *data, size_t n) {
    if (!data || n == 0)
        return;
    Scratch s(n);
    uint8_t *out = s.p;
    size_t base[8];
    unsigned shift[8];
    for (unsigned j = 0; j < 8; ++j) {
        // Plane j starts at bit j*n: with n = 10, plane 3 starts at bit 30, so byte 3 and shift 6.
        base[j] = (j * n) >> 3;
        shift[j] = unsigned((j * n) & 7);
    }
    const size_t groups = (n + 7) / 8;
    for (size_t g = 0; g < groups; ++g) {
        const size_t count = (g * 8 + 8 <= n) ? 8 : n - g * 8;
        const uint64_t planes = Transpose8(data + g * 8, count);
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned pj = unsigned(planes >> (8 * j)) & 0xff;
            const size_t k = base[j] + g;
            out[k] |= uint8_t(pj << shift[j]);
            if (shift[j]) {
                const uint8_t hi = uint8_t(pj >> (8 - shift[j]));
                // Also keeps the write inside the range: with n = 10, j = 7 and g = 1, k is 9, the
                // last byte, and the two remaining bits fit there, so hi is 0.
                if (hi)
                    out[k + 1] |= hi;
            }
        }
    }
    std::memcpy(data, out, n);
}

void MediaScrambleDecode(uint8_t *data, size_t n) {
    if (!data || n == 0)
        return;
    Scratch s(n);
    uint8_t *out = s.p;
    size_t base[8];
    unsigned shift[8];
    for (unsigned j = 0; j < 8; ++j) {
        base[j] = (j * n) >> 3;
        shift[j] = unsigned((j * n) & 7);
    }
    const size_t groups = (n + 7) / 8;
    for (size_t g = 0; g < groups; ++g) {
        const size_t count = (g * 8 + 8 <= n) ? 8 : n - g * 8;
        // The last group can have fewer than eight bits per plane; the mask drops what was read
        // from the following plane.
        const unsigned mask = (1u << count) - 1;
        uint8_t planes[8];
        for (unsigned j = 0; j < 8; ++j) {
            const size_t k = base[j] + g;
            unsigned v = data[k] >> shift[j];
            if (shift[j] && k + 1 < n)
                v |= unsigned(data[k + 1]) << (8 - shift[j]);
            planes[j] = uint8_t(v & mask);
        }
        const uint64_t bytes = Transpose8(planes, 8);
        for (size_t i = 0; i < count; ++i)
            out[g * 8 + i] = uint8_t(bytes >> (8 * i));
    }
    std::memcpy(data, out, n);
}

} // namespace zvnet
