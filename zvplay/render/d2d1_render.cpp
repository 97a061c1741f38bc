/*
 * Draws decoded I420 pictures into a window through a Direct2D-style render target. Each Render
 * first has Setup match the target to the window and the bitmap to the picture, then converts to
 * 32-bit pixels, uploads, draws, adds the overlay and serves captures. A failed resize or end of
 * drawing drops the target, and a later Setup rebuilds it.
 */
#include "render/renderers.h"

#include "core/diag.h"

#include "platform/render/x11_window.h"

#include <libyuv.h>

using namespace zvplay;
namespace d2d = platform::d2d;

CD2D1Render::CD2D1Render(uintptr_t window, CaptureHandler handler, void *captureUser)
    : CBaseRender(kD2D1, window, false, handler, captureUser) {
    // A size of 0x0 makes Setup return early, so the target is first created by Render.
    Setup(0, 0);
}

CD2D1Render::~CD2D1Render() = default;

void CD2D1Render::dropTarget() {
    bitmap_.reset();
    interop_ = false;
    target_.reset();
    frame_.clear();
    width_ = height_ = 0;
}

// Returns 0 when ready to draw, -1 when there is nothing to draw on or no size, -2 when creating
// or resizing a resource fails.
int CD2D1Render::Setup(int w, int h) {
    if (!d2d::factoryAvailable() || !window_)
        return -1;
    platform::x11::WindowState state;
    if (w == 0 || h == 0 || !windowState(state) || !state.visible || state.width <= 0 || state.height <= 0)
        return -1;
    const Rect rect{state.left, state.top, state.left + state.width, state.top + state.height};
    if (!target_) {
        if (d2d::WindowRenderTarget::create(window_, {uint32_t(state.width), uint32_t(state.height)},
                                            target_) != d2d::kOk)
            return -2;
        interop_ = true;
        windowRect_ = rect;
        repaintNeeded_ = true;
    }
    // The rectangle is in screen coordinates, so merely moving the window also passes here and
    // repaints.
    if (rect != windowRect_) {
        windowRect_ = rect;
        if (target_->resize({uint32_t(state.width), uint32_t(state.height)}) != d2d::kOk) {
            dropTarget();
            return -2;
        }
        repaintNeeded_ = true;
    }
    if (bitmap_ && int(bitmap_->width()) == w && int(bitmap_->height()) == h)
        return 0;
    bitmap_.reset();
    frame_.clear();
    target_->getDpi(&dpiX_, &dpiY_);
    if (target_->createBitmap({uint32_t(w), uint32_t(h)}, bitmap_) != d2d::kOk)
        return -2;
    try {
        frame_.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc &) {
        // Without this, the next call would find a bitmap of the right size and report success
        // with an empty frame buffer.
        bitmap_.reset();
        return -2;
    }
    width_ = w;
    height_ = h;
    repaintNeeded_ = true;
    return 0;
}

int CD2D1Render::Render(uint8_t *picture, CaptureList &requests) {
    const DecodedPicture &pic = pictureOf(picture);
    const int setup = Setup(pic.width, pic.height);
    if (setup != 0)
        return setup;
    libyuv::I420ToARGB(pic.y, pic.yStride, pic.u, pic.uvStride, pic.v, pic.uvStride,
                       reinterpret_cast<uint8_t *>(frame_.data()), width_ * 4, width_, height_);
    bitmap_->copyFromMemory(frame_.data(), uint32_t(width_) * 4);

    Rect source, dest;
    DestinationRects(width_, height_, {0, 0, windowRect_.width(), windowRect_.height()}, viewActive_,
                     viewMargins_, aspect_, source, dest);
    // The target draws in units of 1/96 inch: at 144 dpi the scale is 1.5 and pixel 1200 becomes
    // 800. OverlayPass gets the unscaled pixels.
    const float sx = dpiX_ / 96.0f, sy = dpiY_ / 96.0f;
    const d2d::RectF s{source.left / sx, source.top / sy, source.right / sx, source.bottom / sy};
    const d2d::RectF d{dest.left / sx, dest.top / sy, dest.right / sx, dest.bottom / sy};

    const bool overlay = overlayNeeded();
    target_->beginDraw();
    // Bars keep their black between frames, so clearing is needed only after a change or when an
    // overlay may have painted on them.
    if (repaintNeeded_ || overlay) {
        target_->clear(0, 0, 0);
        repaintNeeded_ = false;
    }
    target_->drawBitmap(*bitmap_, d, 1.0f, true, s);
    if (overlay && interop_) {
        platform::gdi::DeviceContext *dc = nullptr;
        // The context is borrowed between beginDraw and endDraw and must be released before
        // endDraw; if it can't be had, the picture is still shown.
        if (target_->getDC(dc) == d2d::kOk && dc) {
            OverlayPass(*dc, dest);
            target_->releaseDC();
        }
    }
    if (target_->endDraw() != d2d::kOk) {
        dropTarget();
        return -1;
    }
    if (!firstLogged_) {
        firstLogged_ = true;
        diagLine("===zv d2d1 channel:%d\n", int(pictureChannel(picture)));
    }
    // Reached only after a successful frame; earlier returns leave the requests in the caller's
    // list.
    HandCaptures(picture, requests);
    return 0;
}
