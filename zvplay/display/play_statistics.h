#pragma once
// PlayStatistics: a stream instance's played time and its two frame statistics, of the
// pictures shown and of the frames received, each over windows of just over a second.
#include "ZVPlay.h"

#include <cstdint>
#include <mutex>

namespace zvplay {

class PlayStatistics {
public:
    uint64_t playedTime();
    void setPlayedTime(uint64_t timeUs);
    // The first frame taken for decoding starts the played time.
    void startPlayedTime(uint64_t timeUs);
    // A picture shown (not the placeholder): once the played time has started it follows
    // the picture, and the picture counts into the shown statistics.
    void countShown(const uint8_t *picture, int64_t nowMs);
    // A received frame of the given payload length counts into the received statistics.
    void countReceived(uint32_t length, int64_t nowMs);
    ZVPlayFrameInfo shown();
    ZVPlayFrameInfo received();
    // The played time and both statistics back to 0.
    void clear();
    // The same, and the frame counting starts again.
    void reset();

private:
    struct Window {
        int64_t startMs = 0;
        int64_t frames = 0, bytes = 0;
        // The first frame starts the window; after more than a second its frame and bit
        // rates go into rates and a new one starts (true).
        bool close(int64_t nowMs, ZVPlayFrameInfo &rates);
    };
    void clearLocked();
    // The time lock: taken alone or after the instance lock; nothing is taken under it.
    std::mutex mutex_;
    uint64_t playedTime_ = 0; // guarded by mutex_, as is everything below
    ZVPlayFrameInfo shown_{}, received_{};
    Window shownWindow_, receivedWindow_;
    uint32_t lastCountedNumber_ = 0;
    bool counted_ = false;
    char keyKinds_[2] = {0, 0};
};

} // namespace zvplay
