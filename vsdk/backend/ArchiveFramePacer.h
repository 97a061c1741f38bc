#pragma once
// Hands the frames of one archive play to the client's callback at the
// recording's rate (scaled by the play's speed step) on a 20 ms timer, and asks
// the backend to pause the device above 1000 queued frames and to resume once
// the queue has drained.
//
// Threads: pushFrame on the family library's data thread (archivePlayLock held),
// tick on the timer's thread, the rest on the integrator's thread. Lock order:
// archivePlayLock, the record's lock, then the pacer's lock. The client's
// callback and the backend's pause/resume run without the pacer's lock.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "vsdk/api/VSDK_types.h"
#include "vsdk/backend/PeriodicTimer.h"

struct VSDK_ArchivePlayInfoInternal;

// Speed steps -4 .. 4 applied to a frame rate.
uint32_t scaleBySpeed(uint32_t rate, int32_t step);
// Milliseconds between frames of a rate; a rate of 0 counts as 1 frame per second.
uint64_t frameIntervalMs(uint32_t rate);

class ArchiveFramePacer {
public:
    static constexpr int tickMs = 20;
    static constexpr uint64_t pauseThreshold = 1000;

    explicit ArchiveFramePacer(VSDK_ArchivePlayInfoInternal *owner);
    ~ArchiveFramePacer();
    ArchiveFramePacer(const ArchiveFramePacer &) = delete;
    ArchiveFramePacer &operator=(const ArchiveFramePacer &) = delete;

    // rate: the video frame's rate before the speed step scaled it; a speed change
    // scales that, not the frame's already scaled rate.
    void pushFrame(const VSDK_FrameInfo &frame, uint32_t rate);
    // Stops the timer and forgets every queued frame; must not run on the timer's thread.
    void clear();
    void tick();
    // New due times after a speed change; returns the new schedule end. The caller
    // holds the record's lock, as the speed step it reads is guarded by it.
    uint64_t reschedule();

    bool isPaused();
    void setPaused();
    void clearPaused();
    VSDK_DateTime lastFrameTime();

    // The play whose frame callback runs on the calling thread, or null. Its stop
    // (or its session's logout, or the layer's cleanup) from inside that callback
    // would join the timer's thread from itself.
    static const VSDK_ArchivePlayInfoInternal *recordInCallback();

    // For tests and the benchmark.
    uint64_t queuedFrames();
    uint64_t elapsedMs();

private:
    struct Entry {
        VSDK_FrameInfo info;
        std::vector<uint8_t> bytes;
        uint32_t rate = 0; // unscaled
    };
    std::vector<uint8_t> takeBuffer(); // caller holds lock
    void recycle(std::vector<uint8_t> &&buffer);

    VSDK_ArchivePlayInfoInternal *const owner;
    PeriodicTimer timer;

    std::mutex lock; // guards everything below
    std::deque<Entry> queue;
    uint64_t count = 0;
    uint64_t elapsed = 0;
    VSDK_DateTime lastFrame;
    bool paused = false;
    bool started = false;
    // Frame buffers kept for reuse, so the steady state allocates nothing.
    std::vector<std::vector<uint8_t>> spare;
};
