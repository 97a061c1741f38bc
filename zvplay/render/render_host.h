#pragma once
// RenderHost: the render stage of one play instance. It chooses the renderer when a window
// is bound, replaces it when it fails (DirectDraw and Direct2D give way to each other),
// swaps in the fisheye renderer on request, carries the overlay settings from one
// renderer to the next, and turns pictures into BMPs for a picture callback.
//
// The host lock is a plain mutex. Each operation X takes it and runs XLocked, which
// expects it held. The callbacks of the render step (render, message, picture and the
// renderer's draw callbacks) run under it on the drawing thread and may call back into
// the host: there the lock is held by their own render step, so X runs XLocked at once.
// A window binding or a fisheye switch called back while the renderer draws replaces the
// renderer only once it has drawn, and a render called back then draws nothing: the
// renderer in use is never freed under its own drawing.
#include "ZVPlay.h"
#include "render/base_render.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zvplay {

// The picture callback's shape: a 144-byte record (BMP pointer, its size, the picture's
// time) and the user value.
using PictureCallback = void (*)(const void *record, void *user);
// The render callback of the many-callbacks block: 0 shown by the caller, 1 draw here.
using RenderCallback = int (*)(const void *picture, void *user, void *requests);

constexpr uint32_t kNormalMode = 41;

class RenderHost {
public:
    RenderHost(CaptureHandler handler, void *captureUser);
    ~RenderHost();
    RenderHost(const RenderHost &) = delete;
    RenderHost &operator=(const RenderHost &) = delete;

    void BindWindow(ZVPlayWindow window, const ZVPlayWndParam *param);
    // 0, or -2 when a renderer could not be made (resources shortage). The picture record
    // is the caller's for the call.
    int RenderPicture(uint8_t *picture, CaptureList &requests);
    // Builds what the current renderer needs to draw a picture of this size and these
    // header video flags, so that the first picture of a size is not held up by it. Draws
    // nothing; a failure is left to the render step, which meets it again. False when
    // there is no renderer to prepare.
    bool PrepareFor(int width, int height, uint16_t videoFlags);
    bool PrepareFor(const uint8_t *picture);
    int SetFishMode(int mode);
    int FishControl(int a, int b, int c);
    void OnMonitorsChanged();

    void SetMessageCallback(ZVPlayMessageCallback callback, void *user);
    void SetManyCallbacks(const ZVPlayManyCallbacks &block);
    void SetPictureCallback(PictureCallback callback, void *user);
    // The renderer's picture size (unchanged without a renderer).
    void GetPictureSize(int *width, int *height);

    // Runs f on the current renderer with the host lock held; none without a renderer.
    template <class F> int withRenderer(F &&f, int none) {
        return locked([&] { return withRendererLocked(f, none); });
    }

    // For tests: the current renderer's kind (-1 none) and the current mode.
    int rendererKind();
    uint32_t currentMode();

private:
    // f() with the host lock held: taken here, or already held by this thread's render
    // step, whose callbacks call back.
    template <class F> auto locked(F &&f) {
        if (renderingHere())
            return f();
        std::lock_guard<std::mutex> lock(lock_);
        return f();
    }
    bool renderingHere() const;
    struct RenderStep;

    template <class F> int withRendererLocked(F &f, int none) { return renderer_ ? f(*renderer_) : none; }
    void bindWindowLocked(ZVPlayWindow window, const ZVPlayWndParam *param);
    int renderPictureLocked(uint8_t *picture, CaptureList &requests);
    bool prepareForLocked(int width, int height, uint16_t videoFlags);
    int setFishModeLocked(int mode);
    // The renderer draws the picture; what its callbacks asked to wait for runs after.
    int drawLocked(uint8_t *picture, CaptureList &requests);
    std::unique_ptr<CBaseRender> make(CBaseRender::Kind kind);
    void install(std::unique_ptr<CBaseRender> next);
    void makeBmp(const uint8_t *picture);

    // The host lock: taken with none of the instance's locks held (the display step, the
    // prepare step, the caller's set-up and overlay slots), or under the registry lock by
    // the monitor watcher. Under it run the render step's callbacks, which may call any
    // export of the library.
    std::mutex lock_;
    // Guarded by lock_, all of them.
    uintptr_t window_ = 0;
    uint32_t currentMode_ = kNormalMode, requestedMode_ = kNormalMode;
    std::unique_ptr<CBaseRender> renderer_;
    bool drawing_ = false;                         // renderer_ is inside its Render
    std::vector<std::function<void()>> afterDraw_; // replacements its callbacks asked for
    PictureCallback pictureCallback_ = nullptr;
    void *pictureUser_ = nullptr;
    std::vector<uint8_t> bmp_; // reused from picture to picture, only grown
    ZVPlayMessageCallback messageCallback_ = nullptr;
    void *messageUser_ = nullptr;
    bool lastFisheye_ = false, renderingStarted_ = false;
    ZVPlayManyCallbacks callbacks_{};
    bool directDrawPreferred_ = true;
    const CaptureHandler captureHandler_;
    void *const captureUser_;
};

} // namespace zvplay
