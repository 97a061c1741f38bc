#pragma once
// Our stand-in for the Optrinet family's frame parser (OptrivisionAPI), in the shapes
// of its four calls: create, feed, next frame, destroy.
//
// Stream format (little-endian), a 28-byte header before each frame:
//   0 magic "OVF1" | 4 media type u8 (1 video, 2 audio) | 5 video subtype u8
//   (0 key, 1 predicted, 2 bi-predicted) | 6 encode type u8 | 7 reserved u8 |
//   8 year u16 | 10 month u8 | 11 day u8 | 12 hour u8 | 13 minute u8 | 14 second u8 |
//   15 frame rate u8 | 16 width u16 | 18 height u16 | 20 time stamp u32 |
//   24 frame length u32 (at most kMaxFrameLength)
// then the frame's bytes. Frames may be cut across fed blocks at any byte; bytes
// that do not start a header are skipped up to the next magic.
#include <cstdint>

namespace platform {
namespace optrivision {

constexpr uint32_t kMagic = 0x3146564F; // "OVF1"
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kMaxFrameLength = 8u * 1024 * 1024;

struct ParsedFrame {
    const uint8_t *data; // inside the parser's buffer, valid until its next call
    uint64_t unused;
    uint32_t length;
    int32_t mediaType;
    int32_t subtype;
    int32_t encodeType;
    int32_t year, month, day, hour, minute, second;
    int32_t timeReserved;
    int32_t frameRate;
    int32_t width;  // 16-bit value
    int32_t height; // 16-bit value
    uint32_t timeStamp;
};

using Handle = void *;

// Null when it cannot be made.
Handle CreateParser(int32_t mode);
// 0, or -1 for a null handle or a negative length.
int32_t FeedData(Handle parser, const void *data, int32_t length);
// The next whole frame, or null when none is buffered.
const ParsedFrame *NextFrame(Handle parser);
void DestroyParser(Handle parser);

} // namespace optrivision
} // namespace platform
