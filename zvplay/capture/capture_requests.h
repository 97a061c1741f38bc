#pragma once
// What the display stage hands captures: the rendered-capture requests waiting for the
// next drawing, and the caller's capture-picture callback, which takes decoded pictures
// (encoded in its format) in place of the display.
#include "ZVPlay.h"
#include "render/display_picture.h"

#include <memory>
#include <mutex>

namespace zvplay {

class CaptureRequests {
public:
    void add(std::shared_ptr<CaptureRequest> request);
    // False when the display step took it meanwhile.
    bool withdraw(const std::shared_ptr<CaptureRequest> &request);
    // Every waiting request, for the picture about to be drawn.
    CaptureList takeAll();

private:
    std::mutex mutex_;     // the capture lock: taken alone; nothing is taken under it
    CaptureList requests_; // guarded by mutex_
};

class CapturePictureCallback {
public:
    struct Target {
        ZVPlayCapturePictureCallback callback = nullptr;
        void *user = nullptr;
        int format = 0;
    };
    void set(const Target &target);
    Target get();

private:
    std::mutex mutex_; // taken alone; the callback runs with no lock held
    Target target_;    // guarded by mutex_
};

} // namespace zvplay
