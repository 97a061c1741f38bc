/*
 * Counts frames and bytes into windows and publishes a window's rates once it has lasted more than
 * 1000 ms. shown_ and received_ hold the rates of the last closed window, so readers see the
 * initial values until the first one closes. countShown works only after startPlayedTime or
 * setPlayedTime has given a non-zero time. Every public method takes mutex_, which is not
 * recursive, so the clearing that two of them share sits in clearLocked.
 */
#include "display/play_statistics.h"

#include "render/display_picture.h"

#include "frame_head.h"

namespace zvplay {

bool PlayStatistics::Window::close(int64_t nowMs, ZVPlayFrameInfo &rates) {
    if (startMs == 0) {
        startMs = nowMs;
        return false;
    }
    const int64_t elapsed = nowMs - startMs;
    if (elapsed <= 1000)
        return false;
    rates.frameRate = int32_t(frames);
    // The bit rate is scaled by the real length, 125000 bytes in 1250 ms giving 800000, while
    // frameRate is the plain count.
    rates.bitRate = int32_t(double(bytes * 8) * 1000.0 / double(elapsed));
    *this = Window{};
    startMs = nowMs;
    return true;
}

uint64_t PlayStatistics::playedTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playedTime_;
}

void PlayStatistics::setPlayedTime(uint64_t timeUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    playedTime_ = timeUs;
}

void PlayStatistics::startPlayedTime(uint64_t timeUs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playedTime_ == 0)
        playedTime_ = timeUs;
}

void PlayStatistics::countShown(const uint8_t *picture, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playedTime_ == 0)
        return;
    playedTime_ = headerTime(picture);
    const uint32_t number = recordfile::rd32(picture + 8);
    // A redraw of the same picture is not counted again, though it can still close the window.
    // counted_ lets in a first picture numbered 0, which equals the initial lastCountedNumber_.
    if (!counted_ || number != lastCountedNumber_) {
        counted_ = true;
        lastCountedNumber_ = number;
        shownWindow_.bytes += int64_t(recordfile::rd32(picture + 12)) + 40;
        shownWindow_.frames += 1;
        if (picture[4] == 'I' || picture[4] == 'V') {
            keyKinds_[0] = keyKinds_[1];
            keyKinds_[1] = char(picture[4]);
        }
    }
    if (shownWindow_.close(nowMs, shown_)) {
        shown_.width = recordfile::rd16(picture + 32);
        shown_.height = recordfile::rd16(picture + 34);
        shown_.codec = picture[5];
        shown_.smartKeyFrame = (keyKinds_[0] == 'V' || keyKinds_[1] == 'V') ? 1 : 0;
    }
}

void PlayStatistics::countReceived(uint32_t length, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    receivedWindow_.bytes += int64_t(length) + 40;
    receivedWindow_.frames += 1;
    receivedWindow_.close(nowMs, received_);
}

ZVPlayFrameInfo PlayStatistics::shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

ZVPlayFrameInfo PlayStatistics::received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void PlayStatistics::clearLocked() {
    playedTime_ = 0;
    shown_ = ZVPlayFrameInfo{};
    received_ = ZVPlayFrameInfo{};
    shownWindow_ = Window{};
    receivedWindow_ = Window{};
}

// Keeps the last counted number, so a redraw after clear does not count as a new frame; reset
// forgets it through counted_.
void PlayStatistics::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
}

void PlayStatistics::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    counted_ = false;
    keyKinds_[0] = keyKinds_[1] = 0;
}

} // namespace zvplay
