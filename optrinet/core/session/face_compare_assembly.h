#pragma once
// Reassembly of a face-compare result (message 2128), which the device sends in
// parts: a first part announcing the total body length, middle parts, a last part.
// Each face-compare channel keeps its own, so two cameras or two sessions never mix
// their parts. A message is bounded by kMaxBytes; one that would pass it is dropped
// whole, and only a message opened by a first part is ever delivered.
#include <cstdint>
#include <vector>

class FaceCompareAssembly {
public:
    static constexpr uint32_t kMaxBytes = 4u * 1024 * 1024;

    // Feeds one part (marker bytes param1/param2, the header's sequence, the body).
    // True when the message is complete: Text()/Length() then hold it (still
    // scrambled) until the next Feed.
    bool Feed(uint8_t param1, uint8_t param2, uint32_t sequence, const char *body, uint32_t length);

    char *Text() { return buffer_.data(); }
    uint32_t Length() const { return filled_; }
    bool InProgress() const { return open_; }

private:
    void Reset();

    std::vector<char> buffer_; // grows up to kMaxBytes + 1 (room for a terminator)
    uint32_t expected_ = 0;
    uint32_t filled_ = 0;
    bool open_ = false;     // a first part started the message in progress
    bool complete_ = false; // the last Feed delivered; the next one starts afresh
};
