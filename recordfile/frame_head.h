#pragma once
// The 40-byte header every media frame travels in, and the little-endian helpers the
// record files share.
#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct ZVFrameHead {
    uint8_t tag[4]; // "ZVFm" plain, "ZVFe" encrypted with trailer (private files only)
    uint8_t kind;   // 'I', 'P', 'V' or 'A'
    uint8_t codec;  // codec number, see the kind
    uint8_t attr;   // passed through
    uint8_t flags;  // bit 0: reference frame returned for a following 'V' frame
    uint32_t number;
    uint32_t length; // payload bytes, without header and padding
    uint64_t timeUs; // microseconds since 1970-01-01 UTC
    uint64_t time2Us;
    union {
        struct {
            uint16_t width;
            uint16_t height;
        } video;
        uint32_t sampleRate;
    } u;
    uint8_t frameRate; // video: frames per second; audio: channel count
    uint8_t bitsPerSample;
    uint16_t blockSize; // audio: bytes of one block, voice-frame head included
};
#pragma pack(pop)

static_assert(sizeof(ZVFrameHead) == 40, "frame header is 40 bytes");
static_assert(offsetof(ZVFrameHead, kind) == 4 && offsetof(ZVFrameHead, codec) == 5 &&
                  offsetof(ZVFrameHead, attr) == 6 && offsetof(ZVFrameHead, flags) == 7,
              "frame header byte fields");
static_assert(offsetof(ZVFrameHead, number) == 8 && offsetof(ZVFrameHead, length) == 12 &&
                  offsetof(ZVFrameHead, timeUs) == 16 && offsetof(ZVFrameHead, time2Us) == 24,
              "frame header counters and times");
static_assert(offsetof(ZVFrameHead, u) == 32 && offsetof(ZVFrameHead, frameRate) == 36 &&
                  offsetof(ZVFrameHead, bitsPerSample) == 37 && offsetof(ZVFrameHead, blockSize) == 38,
              "frame header media fields");

namespace recordfile {

constexpr uint32_t kFrameHeadSize = 40;
// Merge buffer and reader scratch: 2 MiB of payload plus a header.
constexpr uint32_t kMaxFrameSize = 2 * 1024 * 1024 + kFrameHeadSize;

inline uint16_t rd16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t rd64(const uint8_t *p) {
    return uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32);
}
inline void wr16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void wr64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// "ZVFm" and "ZVFe" differ only in bit 3 of their fourth byte.
inline bool tagAccepted(const uint8_t *tag) {
    return ((rd32(tag) - rd32(reinterpret_cast<const uint8_t *>("ZVFe"))) & 0xF7FFFFFFu) == 0;
}
inline bool tagIs(const uint8_t *tag, const char *four) {
    return std::memcmp(tag, four, 4) == 0;
}

// Stored size of a frame in a frame stream: header, payload, zeros up to a multiple of 8.
inline uint64_t storedFrameSize(uint32_t length) {
    return (uint64_t(length) + 47) & ~uint64_t(7);
}

inline bool isVideoKind(uint8_t kind) {
    return kind == 'I' || kind == 'P' || kind == 'V';
}
inline bool isH265Codec(uint8_t codec) {
    return codec == 7 || codec == 8 || codec == 10;
}
inline bool isH264Codec(uint8_t codec) {
    return codec == 1 || codec == 2 || codec == 9;
}

} // namespace recordfile
