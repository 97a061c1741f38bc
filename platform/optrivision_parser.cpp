/*
 * Turns blocks of a byte stream into frames without copying payloads. FeedData compacts and
 * extends the buffer, NextFrame moves begin over garbage and whole frames, and the returned record
 * is the parser's own, with data pointing into that buffer. Feed the next block only when the last
 * frame is no longer needed.
 */
#include "platform/optrivision_parser.h"

#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace optrivision {
namespace {

// Built byte by byte, so neither host byte order nor alignment matters: 78 56 34 12 gives
// 0x12345678.
uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

struct Parser {
    std::vector<uint8_t> buffer; // grows to the largest frame, then stays
    size_t begin = 0;            // first byte not yet handed out
    size_t end = 0;
    ParsedFrame frame{};
};

} // namespace

// The mode is ignored; a failed allocation gives null.
Handle CreateParser(int32_t) { return new (std::nothrow) Parser; }

int32_t FeedData(Handle handle, const void *data, int32_t length) {
    auto *p = static_cast<Parser *>(handle);
    if (!p || length < 0 || (length > 0 && !data))
        return -1;
    // The frame handed out last is done with: move what is left to the front.
    if (p->begin > 0) {
        std::memmove(p->buffer.data(), p->buffer.data() + p->begin, p->end - p->begin);
        p->end -= p->begin;
        p->begin = 0;
    }
    if (p->buffer.size() < p->end + size_t(length))
        p->buffer.resize(p->end + size_t(length));
    if (length > 0)
        std::memcpy(p->buffer.data() + p->end, data, size_t(length));
    p->end += size_t(length);
    return 0;
}

const ParsedFrame *NextFrame(Handle handle) {
    auto *p = static_cast<Parser *>(handle);
    if (!p)
        return nullptr;
    const uint8_t *b = p->buffer.data();
    while (p->end - p->begin >= 4) {
        const uint8_t *h = b + p->begin;
        if (Le32(h) != kMagic) {
            ++p->begin; // garbage between frames
            continue;
        }
        // begin stays on the magic, so the next call resumes at this same header once more bytes
        // are fed.
        if (p->end - p->begin < kHeaderSize)
            return nullptr;
        const uint32_t length = Le32(h + 24);
        if (length > kMaxFrameLength) {
            ++p->begin; // no frame is that long: look for the next header
            continue;
        }
        if (p->end - p->begin < kHeaderSize + size_t(length))
            return nullptr;
        ParsedFrame &f = p->frame;
        f = ParsedFrame{};
        f.data = h + kHeaderSize;
        f.length = length;
        f.mediaType = h[4];
        f.subtype = h[5];
        f.encodeType = h[6];
        f.year = Le16(h + 8);
        f.month = h[10];
        f.day = h[11];
        f.hour = h[12];
        f.minute = h[13];
        f.second = h[14];
        f.frameRate = h[15];
        f.width = Le16(h + 16);
        f.height = Le16(h + 18);
        f.timeStamp = Le32(h + 20);
        // Only the offset moves; the payload bytes stay in place for the caller until FeedData
        // shifts the rest down.
        p->begin += kHeaderSize + length;
        return &f;
    }
    return nullptr;
}

void DestroyParser(Handle handle) { delete static_cast<Parser *>(handle); }

} // namespace optrivision
} // namespace platform
