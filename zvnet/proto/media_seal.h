#pragma once
// Sealing (main 10003) and opening of media messages in protection modes 2 and 4.
#include <cstddef>
#include <cstdint>

namespace zvnet {

// The session key material: key area and IV area of the SRP state, and its
// key-length selector (AES-256-GCM gets a 32-byte key only when it holds 4).
struct SealKeys {
    const uint8_t *key_area = nullptr;
    const uint8_t *iv_area = nullptr;
    int key_len_selector = 0;
};

// Room the sealer needs in front of the inner message, and behind it.
constexpr size_t SealFrontRoom(int mode) {
    return 16 + (mode == 2 ? 400 : 272);
}
constexpr size_t SealBackRoom(int mode) {
    return mode == 4 ? 28 : 0;
}

// msg holds room for the outer header and the seal header, then the inner message
// of inner_len bytes (and, for mode 4, 28 free bytes behind it). Writes the outer
// header and the seal block, clears bits 0-1 of the inner flags and protects the
// body. Returns the whole sealed length, or 0 on failure.
size_t SealOfb(uint8_t *msg, size_t inner_len, uint32_t counter, const SealKeys &keys);
size_t SealGcm(uint8_t *msg, size_t inner_len, uint32_t counter, const SealKeys &keys);

enum class OpenStatus {
    kOk,
    kBadBlock,   // seal block length or lengths out of range
    kDigest,     // check text does not match
    kInnerRange, // the inner message does not lie within the opened data
    kDecrypt,    // cipher failure or wrong tag
};

struct OpenedInner {
    size_t offset = 0; // from the start of the body
    size_t length = 0; // inner header + extra words + payload
    bool flag = false; // byte 28 of the GCM seal block was not 0
};

// head/head_len: the outer header as received; body/size: the size bytes after it,
// opened in place.
OpenStatus OpenOfb(const uint8_t *head, size_t head_len, uint8_t *body, size_t size, const SealKeys &keys,
                   OpenedInner &out);
OpenStatus OpenGcm(const uint8_t *head, size_t head_len, uint8_t *body, size_t size, const SealKeys &keys,
                   OpenedInner &out);

} // namespace zvnet
