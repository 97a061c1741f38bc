/*
 * Converts the frame header to and from its wire bytes and joins header and body into one frame.
 * Fields are moved byte by byte, so neither the host's byte order nor struct padding matters, and
 * Write and Read must keep the same offsets.
 */
#include "core/proto/frame_header.h"

#include <cstring>

namespace {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void OptrinetFrameHeader::Write(uint8_t *out) const {
    out[0] = headFlag;
    out[1] = version;
    out[2] = param1;
    out[3] = param2;
    put32(out + 4, sessionId);
    put32(out + 8, sequence);
    out[12] = channel;
    out[13] = endFlag;
    out[14] = uint8_t(messageId);
    out[15] = uint8_t(messageId >> 8);
    put32(out + 16, dataLength);
}

OptrinetFrameHeader OptrinetFrameHeader::Read(const uint8_t *in) {
    OptrinetFrameHeader h;
    h.headFlag = in[0];
    h.version = in[1];
    h.param1 = in[2];
    h.param2 = in[3];
    h.sessionId = get32(in + 4);
    h.sequence = get32(in + 8);
    h.channel = in[12];
    h.endFlag = in[13];
    h.messageId = ReadMessageId(in);
    h.dataLength = get32(in + 16);
    return h;
}

// The header is a copy, so the caller's dataLength is ignored and left unchanged. An empty body
// may be null.
std::string BuildOptrinetFrame(OptrinetFrameHeader header, const void *body, size_t bodyLength) {
    std::string frame(OptrinetFrameHeader::kSize + bodyLength, '\0');
    header.dataLength = uint32_t(bodyLength);
    header.Write(reinterpret_cast<uint8_t *>(&frame[0]));
    if (bodyLength)
        std::memcpy(&frame[OptrinetFrameHeader::kSize], body, bodyLength);
    return frame;
}
