#pragma once
// Media packs and the reassembly of frames from them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvnet {

constexpr size_t kPackHeadLen = 12;
constexpr size_t kPackMaxData = 8192;
constexpr size_t kPackRecordLen = 12 + 252 + 8192;
constexpr size_t kPackDatagramMax = 8460;
constexpr size_t kPackSlotSmall = 1400;
constexpr size_t kFrameHeadLen = 40;

struct MediaPackHead {
    uint8_t flags = 0;
    uint8_t pack_type = 0;
    uint16_t pack_num = 0;
    uint32_t frame_no = 0;
    uint16_t pack_no = 0;
    uint16_t pack_size = 0;

    size_t head_len() const { return kPackHeadLen + 4u * (flags >> 2); }
    size_t slot() const { return (flags & 3) ? kPackMaxData : kPackSlotSmall; }
    static MediaPackHead Read(const uint8_t *p);
    void Write(uint8_t *p) const;
};

// One received pack: its 12 bytes, up to 252 extra bytes and up to 8192 data bytes.
struct MediaPackRecord {
    uint8_t raw[kPackDatagramMax];
    MediaPackHead head() const { return MediaPackHead::Read(raw); }
    const uint8_t *data() const { return raw + head().head_len(); }
};

// Pack checks shared by every receive path: lengths against the slot and the record.
bool PackIsValid(const MediaPackHead &h);

class FrameAssembler {
public:
    FrameAssembler() = default;
    ~FrameAssembler() { Release(); }
    FrameAssembler(const FrameAssembler &) = delete;
    FrameAssembler &operator=(const FrameAssembler &) = delete;

    // 1 when a complete frame that is wanted lies in the area.
    int AddPacket(const MediaPackRecord &pack);
    void Release();
    // Makes the area at least n bytes (page-allocated, rounded up to 64 KiB). false on failure.
    bool EnsureArea(size_t n);

    uint8_t *frame() const { return area + frame_offset; }
    // ZVFrameHead and payload of the frame in the area.
    size_t frame_length() const { return bytes; }

    uint8_t *area = nullptr;
    size_t capacity = 0;
    bool frame_complete = true;
    uint32_t frame_number = 0;
    uint32_t key_frame_number = 0;
    uint16_t total = 0;
    uint16_t remaining = 0;
    size_t bytes = 0;
    bool waiting_for_key_frame = false;
    size_t frame_offset = 0;

private:
    void StartFrame(const MediaPackHead &h);

    size_t slot_ = kPackSlotSmall;
    bool have_first_pack_ = false;
    std::vector<uint8_t> seen_; // one byte per pack of the current frame
};

} // namespace zvnet
