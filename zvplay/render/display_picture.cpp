/*
 * Allocates picture records and recycles them between frames. A record sits behind a small control
 * block holding its reference count and its pool, so one allocation carries all of it. References
 * raise and lower the count; the last one to go hands the block to its pool or frees it. The pool
 * keeps blocks of a single size and gives them out again with their old contents.
 */
#include "render/display_picture.h"

#include "core/settings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zvplay {

// The count and the pool live in front of the record, in the same allocation.
struct alignas(16) PictureRef::Block {
    // Starts at 1 because newBlock's result goes straight into the PictureRef that owns it.
    std::atomic<int> refs{1};
    PicturePool *pool = nullptr;
    uint8_t *record() { return reinterpret_cast<uint8_t *>(this) + sizeof(Block); }
};

// For 5x3, each chroma plane is 3 * 2 = 6 bytes and the total is 15 + 12 + 104 = 131. The planes
// start at byte 96, so 8 bytes remain after V.
size_t displayPictureSize(int width, int height) {
    const size_t w = size_t(width), h = size_t(height);
    const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    return w * h + 2 * chroma + 104;
}

PictureRef::Block *PictureRef::newBlock(int width, int height, PicturePool *pool) {
    if (width <= 0 || height <= 0 || failAllocation())
        return nullptr;
    void *memory = std::malloc(sizeof(Block) + displayPictureSize(width, height));
    if (!memory)
        return nullptr;
    auto *block = new (memory) Block;
    block->pool = pool;
    uint8_t *p = block->record();
    // Only the part in front of the planes is cleared; the pixels stay uninitialized until the
    // caller writes them.
    std::memset(p, 0, kPicturePlanesAt);
    DecodedPicture &d = pictureOf(p);
    const size_t w = size_t(width), h = size_t(height), cw = (w + 1) / 2, ch = (h + 1) / 2;
    d.y = p + kPicturePlanesAt;
    d.u = d.y + w * h;
    d.v = d.u + cw * ch;
    d.width = width;
    d.height = height;
    d.yStride = width;
    d.uvStride = int32_t(cw);
    return block;
}

void PictureRef::freeBlock(Block *block) {
    block->~Block();
    std::free(block);
}

PictureRef PictureRef::allocate(int width, int height) {
    return PictureRef(newBlock(width, height, nullptr));
}

// Relaxed order is enough: the reference being copied already keeps the block alive.
PictureRef::PictureRef(const PictureRef &other) noexcept : block_(other.block_) {
    if (block_)
        block_->refs.fetch_add(1, std::memory_order_relaxed);
}

void PictureRef::reset() noexcept {
    Block *block = block_;
    block_ = nullptr;
    // Acquire-release makes the other holders' accesses finish before the last one recycles or
    // frees the block.
    if (!block || block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (block->pool)
        block->pool->giveBack(block);
    else
        freeBlock(block);
}

uint8_t *PictureRef::get() const noexcept {
    return block_ ? block_->record() : nullptr;
}

PicturePool::~PicturePool() {
    for (PictureRef::Block *b : spares_)
        PictureRef::freeBlock(b);
}

PictureRef PicturePool::get(int width, int height) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (width == width_ && height == height_ && !spares_.empty()) {
            PictureRef::Block *b = spares_.back();
            spares_.pop_back();
            // The count fell to 0 when the block was given back, so it must be 1 again before a
            // reference owns it.
            b->refs.store(1, std::memory_order_relaxed);
            return PictureRef(b);
        }
    }
    return PictureRef(PictureRef::newBlock(width, height, this));
}

void PicturePool::giveBack(PictureRef::Block *block) {
    uint8_t *picture = block->record();
    const DecodedPicture &d = pictureOf(picture);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The pool follows the size last returned: when a 640x480 picture comes back to a pool of
        // 1920x1080 spares, they are freed and 640x480 becomes the size kept.
        if (d.width != width_ || d.height != height_) {
            for (PictureRef::Block *b : spares_)
                PictureRef::freeBlock(b);
            spares_.clear();
            width_ = d.width;
            height_ = d.height;
        }
        // A record whose Y pointer was moved away from its own planes is not kept, since get hands
        // spares out without setting their pointers again.
        if (spares_.size() < 3 && d.y == picture + kPicturePlanesAt) {
            spares_.push_back(block);
            return;
        }
    }
    PictureRef::freeBlock(block);
}

} // namespace zvplay
