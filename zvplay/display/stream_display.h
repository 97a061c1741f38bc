#pragma once
// StreamDisplay: the display stage's pictures: the decoded ones waiting to be shown (at
// most 2), the one on screen, the caller's placeholder and the black 32x32 picture of the
// blank mode, with the pool the decoded ones come from. The render step draws a reference
// of its own, so a picture replaced while it is drawn goes when the drawing is done.
#include "render/display_picture.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zvplay {

class StreamDisplay {
public:
    static constexpr size_t kWaitingLimit = 2;

    StreamDisplay();
    StreamDisplay(const StreamDisplay &) = delete;
    StreamDisplay &operator=(const StreamDisplay &) = delete;

    // A picture for a decoded frame of w x h; empty when memory is short.
    PictureRef newPicture(int width, int height) { return pool_.get(width, height); }

    // ---- the waiting pictures ----
    void addWaiting(PictureRef picture);
    size_t waiting();
    bool full() { return waiting() >= kWaitingLimit; }
    // The first waiting picture's header fields; false when none waits.
    struct Next {
        uint64_t time = 0, clock = 0;
        char kind = 0;
    };
    bool next(Next &out);
    // Every waiting picture, out of the queue, for the caller to drop.
    std::deque<PictureRef> takeWaiting();

    // ---- the picture on screen ----
    // The first waiting picture goes on screen; old is the one it replaces (empty for the
    // placeholder, which stays). False when none waits.
    bool showNext(PictureRef &old);
    bool hasCurrent();
    // The shown picture's time; false when nothing is shown.
    bool currentTime(uint64_t &time);
    // The placeholder on screen, when there is one; old is the picture it replaces.
    bool showPlaceholder(PictureRef &old);
    // The caller's new placeholder (may be empty); the old one, taken off the screen if it
    // was there, is handed back.
    PictureRef replacePlaceholder(PictureRef fresh);
    // What a display step draws: the shown picture, or with orPlaceholder the placeholder
    // when nothing is shown. placeholder tells which it is.
    PictureRef toDraw(bool orPlaceholder, bool &placeholder);
    const PictureRef &blank() const { return blank_; }
    // A copy of its own of the shown picture (not the placeholder): None when nothing is
    // shown, NoMemory (with the size asked for) when the copy cannot be had.
    enum class Copy { Done, None, NoMemory };
    Copy copyCurrent(PictureRef &copy, size_t &bytes);

private:
    PicturePool pool_; // its own lock; destroyed last of the pictures' owners
    // The display lock: taken alone or after the instance lock; under it only the pool lock
    // is taken, by a picture given back.
    std::mutex mutex_;
    std::deque<PictureRef> waiting_; // guarded by mutex_, as are the two below
    PictureRef current_;
    PictureRef placeholder_; // never freed as a current picture
    const PictureRef blank_; // made at construction, read without the lock
};

} // namespace zvplay
