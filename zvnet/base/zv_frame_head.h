#pragma once
// The 40-byte little-endian header in front of every media frame of the ZV family,
// as far as the session code reads it; the record-file code owns the full record.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zvnet {

struct ZVFrameHead {
    uint8_t reserved0[4];
    char frame_kind; // 'I', 'P', 'V' video; 'A' audio
    uint8_t reserved5[3];
    uint32_t frame_number;
    uint32_t payload_length; // payload follows the 40 bytes
    uint8_t reserved16[24];
};
static_assert(sizeof(ZVFrameHead) == 40, "ZVFrameHead layout");
static_assert(offsetof(ZVFrameHead, frame_kind) == 4, "ZVFrameHead layout");
static_assert(offsetof(ZVFrameHead, frame_number) == 8, "ZVFrameHead layout");
static_assert(offsetof(ZVFrameHead, payload_length) == 12, "ZVFrameHead layout");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ZVFrameHead is little-endian");

// Reads a header from raw bytes (no alignment needed); false when fewer than 40 bytes.
inline bool read_frame_head(const uint8_t *data, size_t size, ZVFrameHead &out) {
    if (!data || size < sizeof(ZVFrameHead))
        return false;
    std::memcpy(&out, data, sizeof out);
    return true;
}

// I and V frames end a wait for a key frame.
inline bool is_key_frame(const ZVFrameHead &h) {
    return h.frame_kind == 'I' || h.frame_kind == 'V';
}
inline bool is_audio_frame(const ZVFrameHead &h) {
    return h.frame_kind == 'A';
}

} // namespace zvnet
