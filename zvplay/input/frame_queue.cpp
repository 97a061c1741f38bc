/*
 * Queues frame copies in order of arrival for decoding and limits how many pile up. push makes
 * room through dropOldest, then appends; takeFront hands the entries out and tells frames from end
 * markers, which are empty buffers. The public methods take mutex_ themselves and it is not
 * recursive, so dropOldest, which runs under push's lock, must not call them. push sets the
 * over-full mark, and drainedOnce reports and clears it once the queue has shrunk.
 */
#include "input/frame_queue.h"

#include "core/diag.h"
#include "core/settings.h"
#include "render/display_picture.h"

#include "frame_head.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace zvplay {

namespace {
int64_t costOf(const FrameBuffer &f) {
    return f ? f.cost() : 0;
}

std::string clockText(uint64_t timeUs) {
    // Rounded to the nearest second: 3723600000 us becomes 3724 s, shown as 01:02:04.
    const time_t seconds = time_t((timeUs + 500000) / 1000000);
    struct tm t {};
    gmtime_r(&seconds, &t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}
} // namespace

FrameBuffer FrameBuffer::allocate(size_t bytes) {
    FrameBuffer f;
    if (!failAllocation())
        f.data_.reset(static_cast<uint8_t *>(std::malloc(bytes)));
    return f;
}

int64_t FrameBuffer::cost() const {
    // Read from the header's length field, so the buffer must be filled before this is called. A
    // payload of 1000 bytes costs 1040; the padding is not counted.
    return int64_t(recordfile::rd32(data_.get() + 12)) + 40;
}

size_t FrameQueue::push(FrameBuffer frame, const void *owner, int channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the append, so the new frame is not among the dropped and its own size is not
    // counted yet.
    if (int64_t(frames_.size()) >= capacity_ || bytes_ > kQueueByteLimit)
        dropOldest(owner, channel);
    const size_t count = frames_.size();
    bytes_ += costOf(frame);
    frames_.push_back(std::move(frame));
    if (count > size_t(kOverFullCount))
        overFull_ = true;
    return count;
}

void FrameQueue::pushEndMarker() {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.emplace_back();
}

FrameQueue::Taken FrameQueue::takeFront(FrameBuffer &frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.empty())
        return Taken::None;
    frame = std::move(frames_.front());
    frames_.pop_front();
    if (!frame)
        return Taken::EndMarker;
    bytes_ = std::max<int64_t>(0, bytes_ - frame.cost());
    return Taken::Frame;
}

bool FrameQueue::drainedOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set above 200 and reported below 100: a queue hovering around one of the limits does not
    // report again and again.
    if (!overFull_ || frames_.size() >= size_t(kDrainedCount))
        return false;
    overFull_ = false;
    return true;
}

size_t FrameQueue::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

bool FrameQueue::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.empty();
}

bool FrameQueue::newestVideoClock(uint64_t &clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
        if (*it && it->kind() != 'A') {
            clock = headerClock(it->get());
            return true;
        }
    return false;
}

void FrameQueue::clear(bool overFullToo) {
    // Declared outside the lock's scope, so the frames are freed after mutex_ is released and
    // nobody waits for that.
    std::deque<FrameBuffer> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gone.swap(frames_);
        bytes_ = 0;
        if (overFullToo)
            overFull_ = false;
    }
}

int FrameQueue::capacity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

void FrameQueue::raiseCapacity(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (n > 250)
        capacity_ = n;
}

// Removes the older half, rounded up, then goes on to the next 'I' or 'V'. With 250 entries and
// 'I' frames at 0, 50, 100 and 150, the first pass takes 0 to 124 and the second 125 to 149,
// leaving 100. With a 'V' at 130 the second pass stops there, and the 'I' from 100 returns in
// front of it, leaving 121.
void FrameQueue::dropOldest(const void *owner, int channel) {
    const size_t before = frames_.size();
    const int64_t bytesBefore = bytes_;
    FrameBuffer keptI;
    uint64_t firstTime = 0, lastTime = 0;
    bool noted = false;
    const auto note = [&](const FrameBuffer &f) {
        if (!f || f.kind() == 'A')
            return;
        const uint64_t t = headerTime(f.get());
        if (!noted)
            firstTime = t;
        lastTime = t;
        noted = true;
    };
    const auto take = [&]() {
        FrameBuffer f = std::move(frames_.front());
        frames_.pop_front();
        bytes_ = std::max<int64_t>(0, bytes_ - costOf(f));
        note(f);
        return f;
    };
    // Of the 'I' frames the first pass removes, the newest is kept aside.
    for (size_t n = before - before / 2; n > 0 && !frames_.empty(); --n) {
        FrameBuffer f = take();
        if (f && f.kind() == 'I')
            keptI = std::move(f);
    }
    // Audio, 'P' frames and end markers go up to the next key frame.
    while (!frames_.empty()) {
        const FrameBuffer &front = frames_.front();
        if (front && (front.kind() == 'I' || front.kind() == 'V')) {
            // Only the times for the log line change; this frame stays queued.
            note(front);
            break;
        }
        take();
    }
    if (keptI && !frames_.empty() && frames_.front() && frames_.front().kind() == 'V') {
        // Decoded, not shown: the 'V' frame gets its reference picture back.
        keptI.get()[7] |= 1;
        // take() subtracted this cost when the frame was removed, so it is added back.
        bytes_ += keptI.cost();
        frames_.push_front(std::move(keptI));
    }
    diagLine(
        "[%s ch:%d this:%p] ===zv drop frame channel:%d, time:(%s %s), frame_size(before, current):(%d, %d), "
        "max:%d, cache_bytes(before, current):(%d, %d), max_cache_size:%d\n",
        "null", channel, owner, channel, clockText(firstTime).c_str(), clockText(lastTime).c_str(),
        int(before), int(frames_.size()), capacity_, int(bytesBefore), int(bytes_), int(kQueueByteLimit));
}

} // namespace zvplay
