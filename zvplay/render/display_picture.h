#pragma once
// DisplayPicture: one record holding the frame's 40-byte header, the DecodedPicture that
// points into it and the I420 planes (Y at offset 96, then U, then V; strides width and
// width / 2). PictureRef owns a counted reference to one such record, as FFmpeg's
// AVBufferRef does to a buffer: copies share it, and the last reference gives it back to
// the pool it came from, or frees it. A record's pixels are written before its first copy
// is made; shared, it is read. Also the capture requests that travel with the pictures.
#include "decode/base_decoder.h"

#include "platform/sync.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

class PicturePool;

class PictureRef {
public:
    PictureRef() noexcept = default;
    // A picture of w x h with its DecodedPicture set up, of no pool; empty when memory is
    // short.
    static PictureRef allocate(int width, int height);

    PictureRef(const PictureRef &other) noexcept;
    PictureRef(PictureRef &&other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    PictureRef &operator=(PictureRef other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~PictureRef() { reset(); }

    void reset() noexcept;
    // The record; null for an empty reference.
    uint8_t *get() const noexcept;
    explicit operator bool() const noexcept { return block_ != nullptr; }
    friend bool operator==(const PictureRef &a, const PictureRef &b) { return a.block_ == b.block_; }
    friend bool operator!=(const PictureRef &a, const PictureRef &b) { return a.block_ != b.block_; }

private:
    friend class PicturePool;
    struct Block;
    explicit PictureRef(Block *block) : block_(block) {}
    static Block *newBlock(int width, int height, PicturePool *pool);
    static void freeBlock(Block *block);

    Block *block_ = nullptr;
};

// Up to 3 spare pictures of the size last given back, so that a stream's pictures are
// reused instead of made anew for every frame. A picture of another size given back
// empties it. Every picture it gives goes back before it does: its owner keeps it longest.
class PicturePool {
public:
    PicturePool() { spares_.reserve(3); }
    ~PicturePool();
    PicturePool(const PicturePool &) = delete;
    PicturePool &operator=(const PicturePool &) = delete;

    // A spare picture of w x h, else a new one; empty when memory is short.
    PictureRef get(int width, int height);

private:
    friend class PictureRef;
    void giveBack(PictureRef::Block *block);

    std::mutex mutex_; // the pool lock: taken under any other, nothing under it
    std::vector<PictureRef::Block *> spares_;
    int width_ = 0, height_ = 0;
};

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
