#pragma once
// The 20-byte little-endian header in front of every Optrinet frame, written by
// every sender and read by the frame cutter and the dispatcher.
#include <cstddef>
#include <cstdint>
#include <string>

struct OptrinetFrameHeader {
    static constexpr size_t kSize = 20;
    static constexpr uint8_t kHeadFlag = 0xFF;

    uint8_t headFlag = kHeadFlag;
    uint8_t version = 0;
    uint8_t param1 = 0;
    uint8_t param2 = 0;
    uint32_t sessionId = 0;
    uint32_t sequence = 0;
    uint8_t channel = 0;
    uint8_t endFlag = 0;
    uint16_t messageId = 0;
    uint32_t dataLength = 0; // body bytes after the header

    void Write(uint8_t *out) const;
    static OptrinetFrameHeader Read(const uint8_t *in);

    // Field readers for code that looks at one field of a buffered header.
    static uint16_t ReadMessageId(const uint8_t *in) { return uint16_t(in[14] | (in[15] << 8)); }
    static uint32_t ReadDataLength(const uint8_t *in) {
        return uint32_t(in[16]) | (uint32_t(in[17]) << 8) | (uint32_t(in[18]) << 16) |
               (uint32_t(in[19]) << 24);
    }
};

// A whole frame: the header (dataLength set to the body's size) and the body.
std::string BuildOptrinetFrame(OptrinetFrameHeader header, const void *body, size_t bodyLength);
