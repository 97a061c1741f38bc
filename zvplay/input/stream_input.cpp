// CNetStreamPlay's input: the checks of a pushed frame, the receive statistics, the one
// copy into the frame queue and the drop policy of a full queue.
#include "core/diag.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "input/start_codes.h"
#include "instance/stream_play.h"

#include "frame_head.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using namespace zvplay;
using recordfile::rd32;

namespace {
uint32_t frameLength(const uint8_t *f) {
    return rd32(f + 12);
}
int64_t frameCost(const uint8_t *f) {
    return f ? int64_t(frameLength(f)) + 40 : 0;
}

std::string clockText(uint64_t timeUs) {
    const time_t seconds = time_t((timeUs + 500000) / 1000000);
    struct tm t {};
    gmtime_r(&seconds, &t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}
} // namespace

uint64_t CNetStreamPlay::referenceTime() {
    {
        std::lock_guard<std::mutex> lock(displayMutex_);
        if (currentPicture_)
            return headerTime(currentPicture_);
    }
    std::lock_guard<std::mutex> lock(timeMutex_);
    return playedTime_;
}

void CNetStreamPlay::updateNetStatistics(uint32_t length) {
    const int64_t now = int64_t(PlayTimerQueue::nowMs());
    std::lock_guard<std::mutex> lock(timeMutex_);
    netWindow_.bytes += int64_t(length) + 40;
    netWindow_.frames += 1;
    if (netWindow_.startMs == 0) {
        netWindow_.startMs = now;
        return;
    }
    const int64_t elapsed = now - netWindow_.startMs;
    if (elapsed > 1000) {
        netInfo_.frameRate = int32_t(netWindow_.frames);
        netInfo_.bitRate = int32_t(double(netWindow_.bytes * 8) * 1000.0 / double(elapsed));
        netWindow_ = Window{};
        netWindow_.startMs = now;
    }
}

void CNetStreamPlay::dropOldest() {
    const size_t before = frames_.size();
    const int64_t bytesBefore = queuedBytes_;
    uint8_t *keptI = nullptr;
    uint64_t firstTime = 0, lastTime = 0;
    bool noted = false;
    const auto note = [&](const uint8_t *f) {
        if (!f || f[4] == 'A')
            return;
        const uint64_t t = headerTime(f);
        if (!noted)
            firstTime = t;
        lastTime = t;
        noted = true;
    };
    const auto take = [&]() {
        uint8_t *f = frames_.front();
        frames_.pop_front();
        queuedBytes_ = std::max<int64_t>(0, queuedBytes_ - frameCost(f));
        note(f);
        if (f && f[4] == 'I') {
            std::free(keptI);
            keptI = f;
        } else {
            std::free(f);
        }
    };
    for (size_t n = before - before / 2; n > 0 && !frames_.empty(); --n)
        take();
    while (!frames_.empty()) {
        const uint8_t *front = frames_.front();
        if (front && (front[4] == 'I' || front[4] == 'V')) {
            note(front);
            break;
        }
        // Audio, 'P' frames and end markers go; 'I' frames are kept aside as above.
        uint8_t *f = frames_.front();
        frames_.pop_front();
        queuedBytes_ = std::max<int64_t>(0, queuedBytes_ - frameCost(f));
        note(f);
        std::free(f);
    }
    if (keptI && !frames_.empty() && frames_.front() && frames_.front()[4] == 'V') {
        // Decoded, not shown: the 'V' frame gets its reference picture back.
        keptI[7] |= 1;
        frames_.push_front(keptI);
        queuedBytes_ += frameCost(keptI);
    } else {
        std::free(keptI);
    }
    diagLine("[%s ch:%d this:%p] ===zv drop frame channel:%d, time:(%s %s), frame_size(before, current):(%d, %d), "
             "max:%d, cache_bytes(before, current):(%d, %d), max_cache_size:%d\n",
             "null", int(channel_), static_cast<void *>(this), int(channel_), clockText(firstTime).c_str(),
             clockText(lastTime).c_str(), int(before), int(frames_.size()), capacity_, int(bytesBefore),
             int(queuedBytes_), int(kQueueByteLimit));
}

int CNetStreamPlay::InputNetFrame(const uint8_t *frame, int size) {
    const int r = inputFrame(frame, size);
    flushRecordEvents();
    return r;
}

int CNetStreamPlay::inputFrame(const uint8_t *frame, int size) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == 49)
            return 0;
    }
    uint8_t *copy = nullptr;
    if (frame) {
        // Only what was given is read: a frame shorter than its header, or whose payload
        // runs past the size, is dropped.
        if (size < 40)
            return 0;
        const uint32_t length = frameLength(frame);
        if (length >= kMaxPayload) {
            diagLine("[%s ch:%d this:%p] ===zv frame_size_too_big, size:%d, ch:%d\n", "null", int(channel_),
                     static_cast<void *>(this), size, int(frame[6]));
            return 0;
        }
        if (uint64_t(length) + 40 > uint64_t(size))
            return 0;
        const uint32_t number = rd32(frame + 8);
        const char kind = char(frame[4]);
        if (length == 0) {
            if (number != 0 && number != 1)
                return 0;
            std::lock_guard<std::mutex> lock(mutex_);
            if (number == 0 && referenceTime() != 0)
                skipOlderFrames_ = true;
            // What the group had as this member's next picture no longer holds.
            sync_.nextTime = ~uint64_t(0);
            sync_.nextIsKey = false;
            return 0;
        }
        if (type() == ZVPLAY_NET_STREAM && kind != 'A')
            updateNetStatistics(length);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (skipOlderFrames_) {
                const uint64_t reference = referenceTime();
                const uint64_t t = headerTime(frame);
                if (reverse_ ? t > reference : t < reference)
                    return 0;
                skipOlderFrames_ = false;
            }
            if (kind == 'P' && number != lastFrameNumber_ + 1)
                return 0;
            if (kind != 'A') {
                lastFrameNumber_ = number;
                channel_ = frame[6];
            }
        }
        // Recording only: nothing to show, so nothing is queued.
        if (!hasOutput()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (recordingInput()) {
                recordInputFrame(frame, 40 + size_t(length));
                return 0;
            }
        }
        if (failureState().failureCount != 0) {
            if (takeMessage21())
                sendMessage(ZVPLAY_MSG_RESOURCES_SHORTAGE);
            // Short of memory the picture is lost, the recording is not.
            std::lock_guard<std::mutex> lock(mutex_);
            if (recordingInput())
                recordInputFrame(frame, 40 + size_t(length));
            return 0;
        }
        if (heldForGroup(false))
            return -2;
        // The one copy of the frame, with 64 zero bytes behind it for the decoders.
        const bool normalise = (recordfile::isH264Codec(frame[5]) || recordfile::isH265Codec(frame[5])) &&
                               recordfile::tagIs(frame, "ZVFm") && kind != 'A' &&
                               !(length >= 4 && std::memcmp(frame + 40, "\0\0\0\1", 4) == 0);
        size_t body = size_t(size);
        if (normalise)
            body = std::max(body, 40 + NormalizedLength(frame + 40, length));
        copy = failAllocation() ? nullptr : static_cast<uint8_t *>(std::malloc(body + 64));
        if (!copy) {
            ++failureState().failureCount;
            diagLine("[%s ch:%d this:%p] ===zv [resources shortage] input net frame malloc fail, size:%d, ch:%d\n",
                     "null", int(channel_), static_cast<void *>(this), int(body + 64), int(frame[6]));
            return -1;
        }
        if (!normalise || !NormalizeStartCodes(copy, body + 64, frame, size_t(size))) {
            // Header and payload; whatever the caller passed behind them becomes zeros.
            std::memcpy(copy, frame, 40 + size_t(length));
            std::memset(copy + 40 + length, 0, body + 64 - 40 - size_t(length));
        }
    } else if (failureState().failureCount != 0) {
        if (takeMessage21())
            sendMessage(ZVPLAY_MSG_RESOURCES_SHORTAGE);
        return 0;
    } else if (heldForGroup(true)) {
        return -2;
    }

    bool overFull = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (copy && recordingInput())
            recordInputFrame(copy, 40 + size_t(frameLength(copy)));
        if (int64_t(frames_.size()) >= capacity_ || queuedBytes_ > kQueueByteLimit)
            dropOldest();
        const size_t count = frames_.size();
        frames_.push_back(copy);
        queuedBytes_ += frameCost(copy);
        if (hasOutput() || type() == ZVPLAY_DECODE) {
            queueDecodeIfPossible();
        } else if (copy) {
            // Without output the input time is the played time.
            std::lock_guard<std::mutex> timeLock(timeMutex_);
            playedTime_ = headerTime(copy);
        }
        if (count > size_t(kOverFullCount)) {
            overFull_ = true;
            overFull = true;
        }
    }
    return overFull ? int(0x8007000E) : 0;
}

bool CNetStreamPlay::heldForGroup(bool endMarker) {
    // A member paces nothing of its own: until its group starts it, input would only pile up.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sync_.group || playing_)
        return false;
    if (endMarker) {
        frames_.push_back(nullptr);
        queuedBytes_ += frameCost(nullptr);
    }
    return true;
}

int CNetStreamPlay::ClearFrameBuffer() {
    std::vector<uint8_t *> pictures;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        freeFrames();
        queuedBytes_ = 0;
        pictures.assign(pictures_.begin(), pictures_.end());
        pictures_.clear();
        discardDecoding_ = decodeRunning_; // only a picture being decoded now is thrown away
    }
    for (uint8_t *p : pictures)
        freePicture(p);
    return 0;
}
