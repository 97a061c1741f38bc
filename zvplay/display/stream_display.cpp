/*
 * Holds the pictures of one stream between decoding and drawing: a queue of waiting ones, the
 * current one and an optional placeholder, with mutex_ guarding all three. addWaiting appends,
 * showNext moves the front of the queue to current, and toDraw hands out a reference to what is on
 * screen. Pictures that leave the display go back to the caller, who can release them after the
 * lock is gone.
 */
#include "display/stream_display.h"

#include "core/settings.h"

#include "frame_head.h"

#include <libyuv.h>

#include <cstring>
#include <utility>

namespace zvplay {

namespace {
PictureRef makeBlankPicture() {
    PictureRef blank = PictureRef::allocate(32, 32);
    // When the allocation fails, blank stays empty. Otherwise it is a black 32x32 picture: luma 0
    // and neutral chroma 128, the chroma planes being 16x16.
    if (uint8_t *p = blank.get()) {
        std::memcpy(p, "ZVFm", 4);
        p[4] = 'I';
        p[5] = 1;
        recordfile::wr16(p + 32, 32);
        recordfile::wr16(p + 34, 32);
        p[36] = 25;
        const DecodedPicture &d = pictureOf(p);
        std::memset(d.y, 0, 32 * 32);
        std::memset(d.u, 128, 16 * 16);
        std::memset(d.v, 128, 16 * 16);
    }
    return blank;
}
} // namespace

StreamDisplay::StreamDisplay() : blank_(makeBlankPicture()) {}

void StreamDisplay::addWaiting(PictureRef picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(picture));
}

size_t StreamDisplay::waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

bool StreamDisplay::next(Next &out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty())
        return false;
    // Only looks at the front picture, which stays queued for showNext.
    const uint8_t *p = waiting_.front().get();
    out.time = headerTime(p);
    out.clock = headerClock(p);
    out.kind = char(p[4]);
    return true;
}

std::deque<PictureRef> StreamDisplay::takeWaiting() {
    std::deque<PictureRef> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the queue in one step; the pictures are then released by the caller,
    // outside the lock.
    taken.swap(waiting_);
    return taken;
}

bool StreamDisplay::showNext(PictureRef &old) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty())
        return false;
    // The placeholder is not handed out as old: placeholder_ keeps it for the next time, and old
    // stays as the caller passed it.
    if (current_ != placeholder_)
        old = std::move(current_);
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    return true;
}

bool StreamDisplay::hasCurrent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bool(current_);
}

bool StreamDisplay::currentTime(uint64_t &time) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_)
        return false;
    time = headerTime(current_.get());
    return true;
}

bool StreamDisplay::showPlaceholder(PictureRef &old) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!placeholder_)
        return false;
    if (current_ != placeholder_) {
        old = std::move(current_);
        current_ = placeholder_;
    }
    return true;
}

PictureRef StreamDisplay::replacePlaceholder(PictureRef fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    PictureRef old = std::move(placeholder_);
    if (old && current_ == old)
        current_.reset(); // taken off the display before it goes
    placeholder_ = std::move(fresh);
    return old;
}

PictureRef StreamDisplay::toDraw(bool orPlaceholder, bool &placeholder) {
    std::lock_guard<std::mutex> lock(mutex_);
    PictureRef picture = current_ ? current_ : orPlaceholder ? placeholder_ : PictureRef();
    // An empty picture is not reported as the placeholder, even when both references are empty.
    placeholder = picture && picture == placeholder_;
    return picture;
}

StreamDisplay::Copy StreamDisplay::copyCurrent(PictureRef &copy, size_t &bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_ || current_ == placeholder_)
        return Copy::None;
    const uint8_t *shown = current_.get();
    const DecodedPicture &from = pictureOf(shown);
    copy = failAllocation() ? PictureRef() : PictureRef::allocate(from.width, from.height);
    if (!copy) {
        bytes = displayPictureSize(from.width, from.height);
        return Copy::NoMemory;
    }
    // Only the 40 header bytes are copied; the plane pointers and strides of the copy stay those
    // of its own allocation.
    std::memcpy(copy.get(), shown, 40);
    DecodedPicture &to = pictureOf(copy.get());
    // No v plane means NV12, with both chroma components interleaved in u. The copy comes out as
    // I420 either way.
    if (from.v)
        libyuv::I420Copy(from.y, from.yStride, from.u, from.uvStride, from.v, from.uvStride, to.y, to.yStride,
                         to.u, to.uvStride, to.v, to.uvStride, to.width, to.height);
    else
        libyuv::NV12ToI420(from.y, from.yStride, from.u, from.uvStride, to.y, to.yStride, to.u, to.uvStride,
                           to.v, to.uvStride, to.width, to.height);
    return Copy::Done;
}

} // namespace zvplay
