/*
 * Frames wait here in a queue until their due time on a clock that advances only while frames are
 * queued and play is not paused. pushFrame copies a frame into a reusable buffer and starts the
 * timer; tick moves the clock, delivers what is due and returns the buffer to the spares. Due
 * times arrive with the frames, and reschedule rebuilds them after a speed change. The queue,
 * clock and flags are shared between threads under one lock, which is released before calling the
 * client or the backend.
 */
#include "vsdk/backend/ArchiveFramePacer.h"

#include <cmath>

#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/play_records.h"

namespace {
constexpr size_t maxSpareBuffers = 64;

// Per thread, so other threads read null while the timer's thread is inside a callback.
thread_local const VSDK_ArchivePlayInfoInternal *callbackRecord = nullptr;

void tickThunk(void *context) {
    static_cast<ArchiveFramePacer *>(context)->tick();
}
} // namespace

// Positive steps multiply and negative steps divide: rate 25 becomes 75 at step 2, and 25 / 2 =
// 12.5 rounds to 13 at step -1.
uint32_t scaleBySpeed(uint32_t rate, int32_t step) {
    if (step == 0)
        return rate;
    if (step > 0)
        return rate * static_cast<uint32_t>(step + 1);
    const float scaled = static_cast<float>(rate) / static_cast<float>(1 - step);
    return static_cast<uint32_t>(std::lround(scaled));
}

uint64_t frameIntervalMs(uint32_t rate) {
    // A zero rate (a slowed-down rate of 1 rounds to 0) would divide by zero.
    if (rate == 0)
        rate = 1;
    // The fraction is cut off: rate 30 gives 33 ms, not 33.3.
    return static_cast<uint64_t>((1.0 / rate) * 1000.0);
}

ArchiveFramePacer::ArchiveFramePacer(VSDK_ArchivePlayInfoInternal *owner)
    : owner(owner), timer(1, tickThunk, this) {}

ArchiveFramePacer::~ArchiveFramePacer() {
    // Members die in reverse order, so the queue and the lock go before the timer; a tick still
    // running then would use destroyed members.
    timer.stop();
}

std::vector<uint8_t> ArchiveFramePacer::takeBuffer() {
    if (spare.empty())
        return {};
    // The moved buffer keeps its capacity, which lets the next frame be copied without a new
    // allocation.
    std::vector<uint8_t> buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

// Takes the lock itself, so it must not be called with the lock held. Once 64 buffers are spare,
// this one stays with the caller's entry and is freed there.
void ArchiveFramePacer::recycle(std::vector<uint8_t> &&buffer) {
    std::lock_guard<std::mutex> guard(lock);
    if (spare.size() < maxSpareBuffers)
        spare.push_back(std::move(buffer));
}

void ArchiveFramePacer::pushFrame(const VSDK_FrameInfo &frame, uint32_t rate) {
    uint64_t queued = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        Entry entry;
        entry.bytes = takeBuffer();
        if (frame.data && frame.size)
            entry.bytes.assign(frame.data, frame.data + frame.size);
        else
            entry.bytes.clear();
        entry.info = frame;
        // Points at the entry's own copy, as the caller's bytes need not outlive the call. Moving
        // the entry keeps the vector's storage, so the pointer stays valid through the queue.
        entry.info.data = entry.bytes.empty() ? nullptr : entry.bytes.data();
        entry.info.size = static_cast<uint32_t>(entry.bytes.size());
        entry.rate = rate;
        queue.push_back(std::move(entry));
        queued = ++count;
        started = true;
    }
    if (!timer.isRunning())
        timer.start(tickMs);
    // The 1001st queued frame is the first to ask for a pause, and each push above the threshold
    // asks again.
    if (queued > pauseThreshold && owner && owner->backend)
        owner->backend->archiveVideoPause(owner, nullptr);
}

void ArchiveFramePacer::clear() {
    // Stopped before any lock is taken: a running tick needs the pacer's lock, and waiting for it
    // with that lock held would deadlock.
    timer.stop();
    // The play's schedule restarts with the clock; otherwise frames pushed after a
    // clear would wait out the whole earlier schedule.
    std::unique_lock<std::mutex> recordLock;
    if (owner) {
        recordLock = std::unique_lock<std::mutex>(owner->lock);
        owner->scheduleEnd = 0;
    }
    std::lock_guard<std::mutex> guard(lock);
    for (Entry &e : queue)
        if (spare.size() < maxSpareBuffers)
            spare.push_back(std::move(e.bytes));
    queue.clear();
    count = 0;
    elapsed = 0;
    lastFrame = VSDK_DateTime();
    paused = false;
    started = false;
}

void ArchiveFramePacer::tick() {
    bool askResume = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (paused)
            return;
        if (queue.empty()) {
            // The clock stands still on an empty queue, so a gap in delivery does not make later
            // frames overdue. The resume request repeats each tick until a frame arrives.
            askResume = started;
        } else {
            elapsed += tickMs;
        }
    }
    if (askResume) {
        if (owner && owner->backend)
            owner->backend->archiveVideoResume(owner, nullptr);
        return;
    }
    // Release every due frame, one at a time, with the lock dropped around the callback.
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> guard(lock);
            // A frame due at 50 waits while the clock shows 40 and goes out when it reaches 60.
            if (queue.empty() || queue.front().info.dueTime > elapsed)
                break;
            entry = std::move(queue.front());
            queue.pop_front();
            --count;
            if (!entry.info.isAudio)
                lastFrame = entry.info.dateTime;
        }
        if (owner && owner->callback) {
            callbackRecord = owner;
            owner->callback(owner->playHandle, &entry.info, owner->userData);
            callbackRecord = nullptr;
        }
        // The frame's bytes may be overwritten from here on, so a client that needs them longer
        // must copy them inside its callback.
        recycle(std::move(entry.bytes));
    }
}

uint64_t ArchiveFramePacer::reschedule() {
    const int32_t step = owner ? owner->speedStep : 0;
    std::lock_guard<std::mutex> guard(lock);
    // Audio at the head is dropped, so the new schedule starts with a video frame; a queue of
    // audio alone empties and returns 0.
    while (!queue.empty() && queue.front().info.isAudio) {
        if (spare.size() < maxSpareBuffers)
            spare.push_back(std::move(queue.front().bytes));
        queue.pop_front();
        --count;
    }
    elapsed = 0;
    if (queue.empty())
        return 0;
    uint64_t sum = 0;
    for (Entry &e : queue) {
        // Only video advances the sum; audio shares the due time of the video before it. Three
        // video frames of rate 25 at step 1 run at 50 and fall due at 20, 40 and 60, and 60 is
        // returned.
        if (!e.info.isAudio)
            sum += frameIntervalMs(scaleBySpeed(e.rate, step));
        e.info.dueTime = sum;
    }
    return sum;
}

bool ArchiveFramePacer::isPaused() {
    std::lock_guard<std::mutex> guard(lock);
    return paused;
}

void ArchiveFramePacer::setPaused() {
    std::lock_guard<std::mutex> guard(lock);
    paused = true;
}

void ArchiveFramePacer::clearPaused() {
    std::lock_guard<std::mutex> guard(lock);
    paused = false;
}

VSDK_DateTime ArchiveFramePacer::lastFrameTime() {
    std::lock_guard<std::mutex> guard(lock);
    return lastFrame;
}

const VSDK_ArchivePlayInfoInternal *ArchiveFramePacer::recordInCallback() {
    return callbackRecord;
}

uint64_t ArchiveFramePacer::queuedFrames() {
    std::lock_guard<std::mutex> guard(lock);
    return count;
}

uint64_t ArchiveFramePacer::elapsedMs() {
    std::lock_guard<std::mutex> guard(lock);
    return elapsed;
}
