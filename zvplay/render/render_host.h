#pragma once
// RenderHost: the renderer of one play instance. It chooses the renderer when a window is
// bound, replaces it when it fails (DirectDraw and Direct2D give way to each other),
// swaps in the fisheye renderer on request, carries the overlay settings from one
// renderer to the next, and turns pictures into BMPs for a picture callback.
#include "ZVPlay.h"
#include "render/base_render.h"

#include <memory>
#include <mutex>
#include <thread>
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
    // 0, or -2 when a renderer could not be made (resources shortage).
    int RenderPicture(uint8_t *picture, CaptureList &requests);
    // Builds what the current renderer needs to draw a picture of this one's size, so that
    // the first picture of a size is not held up by it. Draws nothing; a failure is left to
    // the render step, which meets it again. False when there is no renderer to prepare.
    bool PrepareFor(const uint8_t *picture);
    // The same for a picture of this size and these header video flags.
    bool PrepareFor(int width, int height, uint16_t videoFlags);
    int SetFishMode(int mode);
    int FishControl(int a, int b, int c);
    void OnMonitorsChanged();

    void SetMessageCallback(ZVPlayMessageCallback callback, void *user);
    void SetManyCallbacks(const ZVPlayManyCallbacks &block);
    void SetPictureCallback(PictureCallback callback, void *user);
    bool hasPictureCallback();
    bool hasWindow();
    // The renderer's picture size (unchanged without a renderer).
    void GetPictureSize(int *width, int *height);

    // Runs f on the current renderer under the host lock; none without a renderer. The
    // lock is re-entrant: callbacks of the render step reach the renderer through here.
    template <class F> int withRenderer(F &&f, int none) {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        return renderer_ ? f(*renderer_) : none;
    }

    // For tests: the current renderer's kind (-1 none) and the current mode.
    int rendererKind();
    uint32_t currentMode();
    bool directDrawPreferred();

private:
    std::unique_ptr<CBaseRender> make(CBaseRender::Kind kind);
    void install(std::unique_ptr<CBaseRender> next);
    void makeBmp(const uint8_t *picture);

    uintptr_t window_ = 0;
    uint32_t currentMode_ = kNormalMode, requestedMode_ = kNormalMode;
    std::recursive_mutex lock_; // the host lock: guards everything here
    std::unique_ptr<CBaseRender> renderer_;
    PictureCallback pictureCallback_ = nullptr;
    void *pictureUser_ = nullptr;
    std::vector<uint8_t> bmp_; // reused from picture to picture, only grown
    ZVPlayMessageCallback messageCallback_ = nullptr;
    void *messageUser_ = nullptr;
    bool lastFisheye_ = false, renderingStarted_ = false;
    ZVPlayManyCallbacks callbacks_{};
    bool directDrawPreferred_ = true;
    CaptureHandler captureHandler_;
    void *captureUser_;
};

} // namespace zvplay
