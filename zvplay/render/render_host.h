#pragma once
// RenderHost: the render stage of one play instance. It chooses the renderer when a window
// is bound, replaces it when it fails (DirectDraw and Direct2D give way to each other),
// swaps in the fisheye renderer on request, carries the overlay settings from one
// renderer to the next, and turns pictures into BMPs for a picture callback.
//
// The host lock is a plain mutex, taken for short turns only: no caller's callback runs
// under it. A render step takes what each of its callbacks (render, picture, message and
// the renderer's draw callbacks) needs under the lock, releases it for the call and takes
// it again, so a callback may call any export, and an export on another thread does not
// wait for a callback. While a step runs, its renderer stays: a window binding or a
// fisheye switch asked meanwhile, from a callback or another thread, replaces the renderer
// once the step ends, and a render asked meanwhile draws nothing.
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
        std::lock_guard<std::mutex> lock(lock_);
        return renderer_ ? f(*renderer_) : none;
    }

    // For tests: the current renderer's kind (-1 none) and the current mode.
    int rendererKind();
    uint32_t currentMode();

private:
    void bindWindowLocked(ZVPlayWindow window, const ZVPlayWndParam *param);
    // The render step between its start and its end, with lock held on entry and return;
    // released around each callback.
    int renderStep(std::unique_lock<std::mutex> &lock, uint8_t *picture, CaptureList &requests);
    // The renderer draws the picture; its draw callbacks run with lock released.
    int draw(std::unique_lock<std::mutex> &lock, uint8_t *picture, CaptureList &requests);
    void setFishModeLocked(int mode);
    std::unique_ptr<CBaseRender> make(CBaseRender::Kind kind);
    void install(std::unique_ptr<CBaseRender> next);
    // The picture as a BMP in bmp, handed to the callback (with no lock held).
    static void deliverBmp(std::vector<uint8_t> &bmp, const uint8_t *picture, PictureCallback callback,
                           void *user);

    // The host lock: taken with none of the instance's locks held (the display step, the
    // prepare step, the caller's set-up and overlay slots), or under the registry lock by
    // the monitor watcher. Nothing else is taken under it but the renderers' own work (and
    // a rendered capture's file), and no callback runs under it.
    std::mutex lock_;
    // Guarded by lock_, all of them.
    uintptr_t window_ = 0;
    uint32_t currentMode_ = kNormalMode, requestedMode_ = kNormalMode;
    std::unique_ptr<CBaseRender> renderer_;
    bool stepRunning_ = false;                     // a render step is under way: renderer_ stays
    std::vector<std::function<void()>> afterStep_; // replacements asked for meanwhile, in order
    PictureCallback pictureCallback_ = nullptr;
    void *pictureUser_ = nullptr;
    std::vector<uint8_t> bmp_; // reused from picture to picture, only grown; lent to the step
    ZVPlayMessageCallback messageCallback_ = nullptr;
    void *messageUser_ = nullptr;
    bool lastFisheye_ = false, renderingStarted_ = false;
    ZVPlayManyCallbacks callbacks_{};
    bool directDrawPreferred_ = true;
    const CaptureHandler captureHandler_;
    void *const captureUser_;
};

} // namespace zvplay
