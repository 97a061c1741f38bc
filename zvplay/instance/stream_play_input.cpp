// CNetStreamPlay's input: the checks of a pushed frame, the receive statistics, the one
// copy into the frame queue (whose drop policy keeps a full queue bounded) and the
// decode it starts.
#include "core/diag.h"
#include "core/settings.h"
#include "core/timer_queue.h"
#include "instance/stream_play.h"

#include "frame_head.h"

using namespace zvplay;
using recordfile::rd32;

uint64_t CNetStreamPlay::referenceTime() {
    uint64_t shown = 0;
    if (display_.currentTime(shown))
        return shown;
    return stats_.playedTime();
}

int CNetStreamPlay::InputNetFrame(const uint8_t *frame, int size) {
    bool tell21 = false;
    const int r = inputFrame(frame, size, true, tell21);
    tellAfterInput(tell21);
    return r;
}

void CNetStreamPlay::tellAfterInput(bool message21) {
    if (message21)
        sendMessage(ZVPLAY_MSG_RESOURCES_SHORTAGE);
    flushRecordEvents();
}

void CNetStreamPlay::giveEndMarker() {
    bool tell21 = false;
    inputFrame(nullptr, 0, false, tell21);
}

int CNetStreamPlay::inputFrame(const uint8_t *frame, int size, bool mayTell, bool &tell21) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == 49)
            return 0;
    }
    FrameBuffer copy;
    if (frame) {
        // Only what was given is read: a frame shorter than its header, or whose payload
        // runs past the size, is dropped.
        if (size < 40)
            return 0;
        const uint32_t length = rd32(frame + 12);
        if (length >= kMaxPayload) {
            diagLine("[%s ch:%d this:%p] ===zv frame_size_too_big, size:%d, ch:%d\n", "null", channel(),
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
                input_.skipOlderFrames();
            // What the group had as this member's next picture no longer holds.
            sync_.nextTime = ~uint64_t(0);
            sync_.nextIsKey = false;
            return 0;
        }
        if (type() == ZVPLAY_NET_STREAM && kind != 'A')
            stats_.countReceived(length, int64_t(PlayTimerQueue::nowMs()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (input_.skipping() && !input_.passesSkip(headerTime(frame), referenceTime(), reverse_))
                return 0;
            if (!input_.accept(kind, number, frame[6]))
                return 0;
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
            tell21 = mayTell && takeMessage21();
            // Short of memory the picture is lost, the recording is not.
            std::lock_guard<std::mutex> lock(mutex_);
            if (recordingInput())
                recordInputFrame(frame, 40 + size_t(length));
            return 0;
        }
        if (heldForGroup(false))
            return -2;
        size_t bytes = 0;
        copy = StreamInput::copyOf(frame, size, bytes);
        if (!copy) {
            ++failureState().failureCount;
            diagLine(
                "[%s ch:%d this:%p] ===zv [resources shortage] input net frame malloc fail, size:%d, ch:%d\n",
                "null", channel(), static_cast<void *>(this), int(bytes), int(frame[6]));
            return -1;
        }
    } else if (failureState().failureCount != 0) {
        tell21 = mayTell && takeMessage21();
        return 0;
    } else if (heldForGroup(true)) {
        return -2;
    }

    bool overFull = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t time = copy ? headerTime(copy.get()) : 0;
        const bool isFrame = bool(copy);
        if (copy && recordingInput())
            recordInputFrame(copy.get(), size_t(copy.cost()));
        const size_t count = input_.queue.push(std::move(copy), this, channel());
        if (hasOutput() || type() == ZVPLAY_DECODE) {
            queueDecodeIfPossible();
        } else if (isFrame) {
            // Without output the input time is the played time.
            stats_.setPlayedTime(time);
        }
        overFull = count > size_t(kOverFullCount);
    }
    return overFull ? int(kOutOfMemoryAnswer) : 0;
}

bool CNetStreamPlay::heldForGroup(bool endMarker) {
    // A member paces nothing of its own: until its group starts it, input would only pile up.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sync_.group || playing_)
        return false;
    if (endMarker)
        input_.queue.pushEndMarker();
    return true;
}

int CNetStreamPlay::ClearFrameBuffer() {
    std::deque<PictureRef> pictures;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_.queue.clear();
        pictures = display_.takeWaiting();
        discardDecoding_ = decodeRunning_; // only a picture being decoded now is thrown away
    }
    return 0;
}
