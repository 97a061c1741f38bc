#pragma once
// The input stage's frames. FrameBuffer owns one frame copy (header, payload and 64 zero
// bytes behind it for the decoders). FrameQueue holds the copies waiting for decoding,
// bounded by count and bytes: a full queue drops its oldest half and restarts at a key
// frame instead of refusing the newest. An empty entry is an end marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

namespace zvplay {

// The queue's byte limit (0xC800000).
constexpr int64_t kQueueByteLimit = 209715200;
constexpr int kOverFullCount = 200;
constexpr int kDrainedCount = 100;

class FrameBuffer {
public:
    FrameBuffer() = default;
    // bytes of storage, uninitialised; empty when memory is short (or a failure is injected).
    static FrameBuffer allocate(size_t bytes);

    uint8_t *get() const { return data_.get(); }
    explicit operator bool() const { return data_ != nullptr; }
    char kind() const { return char(data_.get()[4]); }
    // Header and payload: what the frame costs the queue.
    int64_t cost() const;
    void reset() { data_.reset(); }

private:
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
};

class FrameQueue {
public:
    explicit FrameQueue(int capacity) : capacity_(capacity) {}
    FrameQueue(const FrameQueue &) = delete;
    FrameQueue &operator=(const FrameQueue &) = delete;

    // Appends a frame, or an end marker when frame is empty, after the drop of a full
    // queue (its line names owner and channel). The count it met, after a drop; more than
    // 200 marks the queue over-full.
    size_t push(FrameBuffer frame, const void *owner, int channel);
    // An end marker behind everything, with no drop.
    void pushEndMarker();

    enum class Taken { None, EndMarker, Frame };
    // The front entry out of the queue.
    Taken takeFront(FrameBuffer &frame);
    // Once when the queue was over-full and holds fewer than 100 entries now.
    bool drainedOnce();

    size_t size();
    bool empty();
    // The picture clock of the newest queued frame that is not audio; false with none.
    bool newestVideoClock(uint64_t &clock);
    // f(frame) for each frame from the front, up to the first end marker, under the queue
    // lock.
    template <class F> void forEachUntilEnd(F &&f) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const FrameBuffer &frame : frames_) {
            if (!frame)
                break;
            f(frame.get());
        }
    }
    // Every entry goes; the over-full mark stays unless asked.
    void clear(bool overFullToo = false);

    int capacity();
    // Raised to n when n is above the default 250.
    void raiseCapacity(int n);

private:
    void dropOldest(const void *owner, int channel); // under mutex_

    // The queue lock: taken alone or after the instance lock. Under it only the drop's line
    // is written and forEachUntilEnd's f runs; no other lock of the player is taken.
    std::mutex mutex_;
    std::deque<FrameBuffer> frames_; // guarded by mutex_, as is everything below
    int64_t bytes_ = 0;              // payload + 40 of each queued frame, never below 0
    int capacity_;
    bool overFull_ = false;
};

} // namespace zvplay
