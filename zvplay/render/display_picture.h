#pragma once
// DisplayPicture: one allocation holding the frame's 40-byte header, the DecodedPicture
// that points into it and the I420 planes (Y at offset 96, then U, then V; strides width
// and width / 2). The pictures handed to renderers and capture, and the capture requests
// that travel with them.
#include "decode/base_decoder.h"

#include "platform/sync.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zvplay {

constexpr size_t kPicturePlanesAt = 96;

inline DecodedPicture &pictureOf(uint8_t *picture) {
    return *reinterpret_cast<DecodedPicture *>(picture + 40);
}
inline const DecodedPicture &pictureOf(const uint8_t *picture) {
    return *reinterpret_cast<const DecodedPicture *>(picture + 40);
}
// The 16-bit word and the channel byte behind the strides.
inline uint8_t &pictureChannel(uint8_t *picture) {
    return reinterpret_cast<uint8_t *>(&pictureOf(picture).trailing)[2];
}
// Frame-header fields of a picture (or a frame).
inline uint64_t headerTime(const uint8_t *h) {
    uint64_t v;
    __builtin_memcpy(&v, h + 16, 8);
    return v;
}
inline uint64_t headerClock(const uint8_t *h) {
    uint64_t v;
    __builtin_memcpy(&v, h + 24, 8);
    return v;
}
inline uint16_t headerVideoFlags(const uint8_t *h) {
    return uint16_t(h[38] | (h[39] << 8));
}
constexpr uint16_t kFisheyeFlag = 1u << 13;

// Bytes of a picture of w x h (the planes rounded up for odd sizes), header included.
size_t displayPictureSize(int width, int height);
// A picture of w x h with its DecodedPicture set up; null when memory is short.
uint8_t *AllocDisplayPicture(int width, int height);
void FreeDisplayPicture(uint8_t *picture);

// A rendered-capture request: the target path and the waiting caller's event. The event
// is shared, so a render that comes after the caller gave up still sets a live one.
struct CaptureRequest {
    char path[256] = {};
    std::shared_ptr<platform::AutoResetEvent> event;
};
using CaptureList = std::vector<std::shared_ptr<CaptureRequest>>;

// The instance's capture routine: a rendered picture record and the requests it answers.
using CaptureHandler = void (*)(void *user, const uint8_t *picture, CaptureList &requests);

} // namespace zvplay
