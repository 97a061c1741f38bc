/*
 * Rebuilds frames from packs that may arrive in any order, in one mapped area reused from frame to
 * frame. AddPacket opens a frame when the number changes or the last one is complete, places each
 * pack by its number and checks the result once none remain. A lost or short frame, or a nonzero
 * pack type, holds back output until a key frame completes. A finished frame must be used before
 * the next AddPacket, which may overwrite or unmap it.
 */
#include "net/frame_assembler.h"

#include <cstring>

#include <sys/mman.h>

#include "proto/media_msg.h"

namespace zvnet {
namespace {

constexpr size_t kAreaStep = 65536;

bool IsKeyKind(uint8_t kind) {
    return kind == 'I' || kind == 'V';
}

} // namespace

MediaPackHead MediaPackHead::Read(const uint8_t *p) {
    MediaPackHead h;
    h.flags = p[0];
    h.pack_type = p[1];
    h.pack_num = rd16(p + 2);
    h.frame_no = rd32(p + 4);
    h.pack_no = rd16(p + 8);
    h.pack_size = rd16(p + 10);
    return h;
}

void MediaPackHead::Write(uint8_t *p) const {
    p[0] = flags;
    p[1] = pack_type;
    wr16(p + 2, pack_num);
    wr32(p + 4, frame_no);
    wr16(p + 8, pack_no);
    wr16(p + 10, pack_size);
}

// Other pack types skip the size checks because AddPacket returns before using their counts or
// data.
bool PackIsValid(const MediaPackHead &h) {
    if (h.pack_type != 0)
        return true;
    return h.pack_no < h.pack_num && h.pack_size <= kPackMaxData;
}

void FrameAssembler::Release() {
    if (area)
        munmap(area, capacity);
    area = nullptr;
    capacity = 0;
}

bool FrameAssembler::EnsureArea(size_t n) {
    if (area && capacity >= n)
        return true;
    // Rounds up to whole steps: 70000 bytes become 131072. Growing discards the old contents, so
    // it happens only between frames.
    const size_t need = (n + kAreaStep - 1) / kAreaStep * kAreaStep;
    Release();
    if (need == 0)
        return false;
    void *p = mmap(nullptr, need, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    area = static_cast<uint8_t *>(p);
    capacity = need;
    return true;
}

void FrameAssembler::StartFrame(const MediaPackHead &h) {
    frame_complete = false;
    frame_number = h.frame_no;
    total = remaining = h.pack_num;
    bytes = 0;
    slot_ = h.slot();
    have_first_pack_ = false;
    seen_.assign(h.pack_num, 0);
}

int FrameAssembler::AddPacket(const MediaPackRecord &pack) {
    const MediaPackHead h = pack.head();
    if (h.pack_type != 0) {
        frame_complete = true;
        waiting_for_key_frame = true;
        return 0;
    }
    const size_t slot = h.slot();
    if (h.frame_no != frame_number || frame_complete) {
        if (!frame_complete && remaining > 0) {
            // A frame was lost. Without its first pack its kind is unknown; treat it
            // like a lost key frame rather than read a stale letter.
            if (!have_first_pack_ || (area && IsKeyKind(area[frame_offset + 4])))
                waiting_for_key_frame = true;
        }
        frame_offset = 0;
        const size_t need = size_t(h.pack_num) * slot;
        if (!EnsureArea(need))
            return 0;
        StartFrame(h);
    }
    if (!area)
        return 0;
    // Every pack must fit its slot and belong to this frame's pack count; a repeat
    // of a pack already placed is not counted again.
    if (h.pack_no >= total || h.pack_size > slot_ || h.slot() != slot_ || seen_[h.pack_no])
        return 0;
    seen_[h.pack_no] = 1;
    if (h.pack_no == 0)
        have_first_pack_ = true;
    // The offset depends only on the pack number: with 1400-byte slots pack 2 lands at 2800 even
    // if it comes first.
    std::memcpy(area + size_t(h.pack_no) * slot_, pack.data(), h.pack_size);
    --remaining;
    bytes += h.pack_size;
    if (remaining != 0)
        return 0;

    frame_complete = true;
    const uint8_t *f = area + frame_offset;
    // The head's length at offset 12 excludes the 40 head bytes. A length of 3000 needs 3040
    // received; if 3050 came, bytes is cut to 3040 below. The 64-bit sum keeps a huge length from
    // wrapping.
    if (bytes <= kFrameHeadLen || bytes < kFrameHeadLen + uint64_t(rd32(f + 12))) {
        waiting_for_key_frame = true;
        frame_offset = 0;
        return 0;
    }
    bytes = kFrameHeadLen + rd32(f + 12);
    if (!waiting_for_key_frame)
        return 1;
    if (!IsKeyKind(f[4]))
        return 0;
    waiting_for_key_frame = false;
    // Taken from the frame head, not the pack head, and updated only when a key frame ends a wait.
    key_frame_number = rd32(f + 8);
    return 1;
}

} // namespace zvnet
