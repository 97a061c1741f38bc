#pragma once
// StreamInput: the input stage of a stream instance: the frame queue and what the checks
// of pushed frames keep between frames (P-frame continuity, the skip of frames older than
// the picture shown, the channel), and the one copy of an accepted frame.
#include "input/frame_queue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zvplay {

constexpr uint32_t kMaxPayload = 16777216;

class StreamInput {
public:
    explicit StreamInput(int capacity) : queue(capacity) {}

    // Has its own lock; taken after the instance lock or alone.
    FrameQueue queue;

    // The rest is guarded by the owner's instance lock, the channel aside.

    // A control frame numbered 0 while a picture is shown: frames older than it go until
    // one at or after it comes.
    void skipOlderFrames() { skipOlder_ = true; }
    // Whether a frame of time t passes that rule against the reference time; the first that
    // passes ends it. Reverse play turns the test round.
    bool passesSkip(uint64_t t, uint64_t reference, bool reverse);
    bool skipping() const { return skipOlder_; }
    // P-frame continuity: false for a 'P' frame that does not follow the last accepted one.
    // An accepted frame other than audio becomes the last, and gives the channel.
    bool accept(char kind, uint32_t number, uint8_t channel);
    // The channel byte of the last accepted frame, -1 before one; read without a lock.
    int channel() const { return channel_; }
    // Everything back to its start, the queue emptied.
    void reset();

    // The one copy of a frame of size bytes whose header and payload the caller checked:
    // H.264 and H.265 units behind 3-byte start codes get 4-byte ones, and 64 zero bytes
    // follow. Empty when memory is short; bytes is then the size that was asked for.
    static FrameBuffer copyOf(const uint8_t *frame, int size, size_t &bytes);

private:
    uint32_t lastFrameNumber_ = 0;
    bool skipOlder_ = false;
    std::atomic<int> channel_{-1};
};

} // namespace zvplay
