#pragma once
// The media-port message: a 16-byte little-endian header, 0-63 extra header words
// and a payload; plus the fixed records that travel with it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zvnet {

inline uint16_t rd16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void wr16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr size_t kMediaHeadLen = 16;
constexpr uint32_t kMediaMsgMaxSize = 0x1000000; // 16 MiB
constexpr uint16_t kSealedMain = 10003;
constexpr uint16_t kSrpMain = 10000;
constexpr size_t kOfbSealLen = 400;
constexpr size_t kGcmSealLen = 272;
constexpr size_t kGcmOverhead = 28; // IV 12 + tag 16
constexpr size_t kLoginExtensionLen = 272;
constexpr uint8_t kFlagsScrambled = 2;

enum MediaProtectMode : int {
    kProtectPlain = 0,
    kProtectScrambled = 1,
    kProtectOfb = 2,
    kProtectGcm = 4,
};

inline size_t MediaHeadLength(uint8_t flags) {
    return kMediaHeadLen + 4u * (flags >> 2);
}

struct MediaMsgHead {
    uint8_t flags = 0;
    uint8_t reserved = 0;
    uint16_t ack = 0;
    uint16_t main = 0;
    uint16_t sub = 0;
    uint32_t size = 0;
    uint32_t seq = 0;

    size_t head_len() const { return MediaHeadLength(flags); }
    bool scrambled() const { return (flags & 3) == kFlagsScrambled; }

    static MediaMsgHead Read(const uint8_t *p) {
        MediaMsgHead h;
        h.flags = p[0];
        h.reserved = p[1];
        h.ack = rd16(p + 2);
        h.main = rd16(p + 4);
        h.sub = rd16(p + 6);
        h.size = rd32(p + 8);
        h.seq = rd32(p + 12);
        return h;
    }
    void Write(uint8_t *p) const {
        p[0] = flags;
        p[1] = reserved;
        wr16(p + 2, ack);
        wr16(p + 4, main);
        wr16(p + 6, sub);
        wr32(p + 8, size);
        wr32(p + 12, seq);
    }
};

// u32 272, "TEDD", u32 7, zeros.
void WriteLoginExtension(uint8_t *p);

// GcmSealHeader: block length, counter, encrypted length, 0, "TEDDV1  ", sender mode.
void WriteGcmSealHeader(uint8_t *p, uint32_t counter, uint32_t enc_len, uint32_t mode);

// The raw debug record sent ahead of a connection's first message:
// "ZVP2PMSG", u32 text length + 1, the text and its NUL.
std::string BuildP2pDebugPrefix(const std::string &text);

// Receive record of one message for the blocking sockets. The extra header words
// always sit inline; the payload goes to the overflow block when it does not fit.
struct MediaMsgBuffer {
    static constexpr size_t kInline = 102400;
    // Header, extra words and inline payload form one range.
    uint8_t data[kMediaHeadLen + kInline];
    uint8_t *const head = data;
    uint8_t *const inline_area = data + kMediaHeadLen;
    uint8_t *overflow = nullptr;
    uint32_t overflow_len = 0;

    MediaMsgBuffer() { Clear(); }
    ~MediaMsgBuffer() { Release(); }
    MediaMsgBuffer(const MediaMsgBuffer &) = delete;
    MediaMsgBuffer &operator=(const MediaMsgBuffer &) = delete;

    void Release();
    void Clear() {
        Release();
        std::memset(data, 0, sizeof data);
    }
    MediaMsgHead header() const { return MediaMsgHead::Read(head); }
    uint8_t *payload() { return overflow ? overflow : inline_area + (header().head_len() - kMediaHeadLen); }
    const uint8_t *payload() const {
        return overflow ? overflow : inline_area + (header().head_len() - kMediaHeadLen);
    }
};

} // namespace zvnet
