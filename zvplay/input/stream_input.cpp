/*
 * Checks arriving frames against what came before and makes the padded copy meant for the queue.
 * accept and passesSkip share their state with reset, while copyOf is static and touches none of
 * it.
 */
#include "input/stream_input.h"

#include "input/start_codes.h"

#include "frame_head.h"

#include <algorithm>
#include <cstring>

namespace zvplay {

bool StreamInput::passesSkip(uint64_t t, uint64_t reference, bool reverse) {
    // Equal times pass in both directions. skipOlder_ is not tested here; that is what skipping()
    // is for.
    if (reverse ? t > reference : t < reference)
        return false;
    skipOlder_ = false;
    return true;
}

bool StreamInput::accept(char kind, uint32_t number, uint8_t channel) {
    // A refused 'P' leaves lastFrameNumber_ alone: after 7, both 9 and 10 are refused, until an
    // 'I' numbered 20 starts a new run and 21 passes.
    if (kind == 'P' && number != lastFrameNumber_ + 1)
        return false;
    if (kind != 'A') {
        lastFrameNumber_ = number;
        channel_ = channel;
    }
    return true;
}

void StreamInput::reset() {
    queue.clear(true);
    lastFrameNumber_ = 0;
    skipOlder_ = false;
    channel_ = -1;
}

FrameBuffer StreamInput::copyOf(const uint8_t *frame, int size, size_t &bytes) {
    const uint32_t length = recordfile::rd32(frame + 12);
    const bool normalise = (recordfile::isH264Codec(frame[5]) || recordfile::isH265Codec(frame[5])) &&
                           recordfile::tagIs(frame, "ZVFm") && frame[4] != 'A' &&
                           !(length >= 4 && std::memcmp(frame + 40, "\0\0\0\1", 4) == 0);
    size_t body = size_t(size);
    if (normalise)
        body = std::max(body, 40 + NormalizedLength(frame + 40, length));
    // A 49-byte frame whose 9-byte payload normalises to 11 gets 51 + 64 = 115 bytes.
    bytes = body + 64;
    FrameBuffer copy = FrameBuffer::allocate(bytes);
    if (!copy)
        return copy;
    uint8_t *c = copy.get();
    if (!normalise || !NormalizeStartCodes(c, bytes, frame, size_t(size))) {
        // Header and payload; whatever the caller passed behind them becomes zeros.
        std::memcpy(c, frame, 40 + size_t(length));
        std::memset(c + 40 + length, 0, bytes - 40 - size_t(length));
    }
    return copy;
}

} // namespace zvplay
