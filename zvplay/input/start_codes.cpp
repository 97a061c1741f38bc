/*
 * Rewrites H.264 and H.265 payloads so that each unit follows a 4-byte start code. eachUnit finds
 * the units, NormalizedLength adds up their new length and NormalizeStartCodes copies them; both
 * use the same walk, so the length checked is the length written. WriteNormalizedFrame does this
 * in the record file's work buffer when NeedsNormalizedWrite asks for it, and otherwise writes the
 * frame with its payload as it came.
 */
#include "input/start_codes.h"

#include "base_record_file.h"
#include "frame_head.h"

#include <cstring>

namespace zvplay {
namespace {

// The next 00 00 01 at or after from; n when there is none.
size_t nextStart3(const uint8_t *p, size_t from, size_t n) {
    for (size_t i = from; i + 3 <= n; ++i) {
        // With the loop's own ++i this moves three places: in 00 00 05 00 00 01 the 05 takes i
        // from 0 to 3, where the start code is found.
        if (p[i + 2] > 1) {
            i += 2; // neither of the next two places can begin a start code
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return i;
    }
    return n;
}

// Walks the units: fn(unit start, unit length) for each.
template <class F> bool eachUnit(const uint8_t *p, size_t n, F &&fn) {
    // Bytes in front of the first start code belong to no unit, so they are missing from the
    // normal form.
    size_t at = nextStart3(p, 0, n);
    if (at == n)
        return false;
    while (at < n) {
        const size_t unit = at + 3;
        const size_t next = nextStart3(p, unit, n);
        size_t end = next;
        // The zeros in front of the next start code belong to it, not to this unit.
        while (next < n && end > unit && p[end - 1] == 0)
            --end;
        fn(unit, end - unit);
        at = next;
    }
    return true;
}

} // namespace

// 00 00 01 65 88 00 00 01 41 holds units of 2 and 1 bytes, so its 9 bytes become 4 + 2 + 4 + 1 =
// 11. The result can also be shorter than the input, as surplus zeros before a start code go.
size_t NormalizedLength(const uint8_t *payload, size_t length) {
    size_t total = 0;
    if (!eachUnit(payload, length, [&](size_t, size_t unit) { total += 4 + unit; }))
        return length;
    return total;
}

bool NormalizeStartCodes(uint8_t *dest, size_t destSize, const uint8_t *frame, size_t frameSize) {
    if (frameSize < recordfile::kFrameHeadSize)
        return false;
    const uint32_t length = recordfile::rd32(frame + 12);
    if (uint64_t(length) + recordfile::kFrameHeadSize > frameSize)
        return false;
    const uint8_t *payload = frame + recordfile::kFrameHeadSize;
    const size_t normal = NormalizedLength(payload, length);
    // Comes before the first write to dest, and keeps the size of the final zero fill from
    // wrapping below zero.
    if (normal + recordfile::kFrameHeadSize > destSize)
        return false;
    std::memcpy(dest, frame, recordfile::kFrameHeadSize);
    uint8_t *out = dest + recordfile::kFrameHeadSize;
    size_t written = 0;
    const bool units = eachUnit(payload, length, [&](size_t unit, size_t n) {
        static const uint8_t code[4] = {0, 0, 0, 1};
        std::memcpy(out + written, code, 4);
        std::memcpy(out + written + 4, payload + unit, n);
        written += 4 + n;
    });
    if (!units) {
        std::memcpy(out, payload, length);
        written = length;
    }
    // The copied header still carries the old payload length.
    recordfile::wr32(dest + 12, uint32_t(written));
    std::memset(out + written, 0, destSize - recordfile::kFrameHeadSize - written);
    return true;
}

bool NeedsNormalizedWrite(const uint8_t *frame) {
    const uint32_t length = recordfile::rd32(frame + 12);
    const uint8_t codec = frame[5];
    if (!recordfile::tagIs(frame, "ZVFm") || frame[4] == 'A' || codec < 1 || codec > 10 ||
        (codec >= 3 && codec <= 6))
        return false;
    // The length test comes first so that a payload under 4 bytes is not read past its end; such a
    // frame counts as needing the rewrite.
    return !(length >= 4 && std::memcmp(frame + 40, "\0\0\0\1", 4) == 0);
}

int WriteNormalizedFrame(CBaseRecordFile &file, uint8_t *frame, uint32_t &size) {
    const uint32_t length = recordfile::rd32(frame + 12);
    if (uint64_t(length) + recordfile::kFrameHeadSize > size)
        return -1;
    if (NeedsNormalizedWrite(frame)) {
        uint8_t *work = file.workBuffer();
        if (!work)
            return -1;
        if (NormalizeStartCodes(work, recordfile::kMaxFrameSize, frame, size)) {
            size = recordfile::rd32(work + 12) + recordfile::kFrameHeadSize;
            return file.WriteFrame(work, size, nullptr);
        }
        // Too long once normalised: written as it came.
    }
    // Bytes passed behind the payload are not written.
    size = length + recordfile::kFrameHeadSize;
    return file.WriteFrame(frame, size, nullptr);
}

} // namespace zvplay
