/*
 * Draws frames into a pixel buffer obtained from an X11 presenter and copies them to the window
 * when the frame ends. A target can be created only after createFactory has succeeded; drawing
 * then has effect only between beginDraw and endDraw. Clear, bitmaps and the device context all
 * work on that one buffer, so later drawing covers earlier. The shared SurfaceFaults switches can
 * make chosen steps fail, and endDraw reports a lost window by asking for a new target.
 */
#include "platform/render/d2d_target.h"

#include "platform/render/surface_faults.h"
#include "platform/render/x11_window.h"

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform {

SurfaceFaults &surfaceFaults() {
    static SurfaceFaults faults;
    return faults;
}

namespace d2d {
namespace {
std::atomic<bool> factory{false};
} // namespace

int32_t createFactory() {
    // A failed call also takes back an earlier success, so targets can no longer be created
    // afterwards.
    if (!surfaceFaults().d2dFactory) {
        factory = false;
        return kFail;
    }
    ensureGuiApplication();
    factory = true;
    return kOk;
}

bool factoryAvailable() {
    // The switch is read again here, so turning it off after the factory was made stops new
    // targets at once.
    return factory && surfaceFaults().d2dFactory;
}

// The width is widened before the multiplication, as 65536 by 65536 would wrap to 0 in 32 bits. A
// failed allocation leaves the pixels null, which createBitmap checks.
Bitmap::Bitmap(uint32_t w, uint32_t h)
    : width_(w), height_(h), pixels_(new (std::nothrow) uint32_t[size_t(w) * h]) {}
Bitmap::~Bitmap() = default;

int32_t Bitmap::copyFromMemory(const void *src, uint32_t pitch) {
    if (!src || !pixels_)
        return kFail;
    const auto *from = static_cast<const uint8_t *>(src);
    // Rows without padding go in one copy; otherwise the padding is dropped row by row. With width
    // 3 and pitch 16, 12 of each 16 bytes are kept.
    if (pitch == width_ * 4) {
        std::memcpy(pixels_.get(), from, size_t(pitch) * height_);
        return kOk;
    }
    for (uint32_t y = 0; y < height_; ++y)
        std::memcpy(pixels_.get() + size_t(y) * width_, from + size_t(y) * pitch, size_t(width_) * 4);
    return kOk;
}

int32_t WindowRenderTarget::create(uintptr_t window, SizeU size, std::unique_ptr<WindowRenderTarget> &out) {
    out.reset();
    if (!factoryAvailable())
        return kFail;
    if (SurfaceFaults::take(surfaceFaults().failTargetCreate))
        return kOutOfMemory;
    std::unique_ptr<WindowRenderTarget> t(new WindowRenderTarget);
    t->presenter_ = x11::Presenter::open();
    if (!t->presenter_)
        return kFail;
    x11::WindowState state;
    if (!window || !t->presenter_->query(window, state))
        return kFail;
    t->window_ = window;
    // Any resize failure becomes kOutOfMemory here, even the kFail for a zero side.
    if (t->resize(size) != kOk)
        return kOutOfMemory;
    ++surfaceFaults().targetsMade;
    out = std::move(t);
    return kOk;
}

WindowRenderTarget::~WindowRenderTarget() {
    // The device context points into the presenter's buffer, so it goes first, whatever the order
    // of the members.
    dc_.reset();
}

int32_t WindowRenderTarget::resize(SizeU size) {
    // A zero side is refused before anything changes, so the old buffer stays in use. A failed
    // allocation below leaves no buffer, and beginDraw then keeps drawing off.
    if (size.width == 0 || size.height == 0)
        return kFail;
    pixels_ = presenter_->image(int(size.width), int(size.height));
    if (!pixels_) {
        size_ = {};
        return kOutOfMemory;
    }
    stride_ = presenter_->imageStride();
    size_ = size;
    return kOk;
}

void WindowRenderTarget::getDpi(float *x, float *y) const {
    // The X server's pixels are the device-independent pixels here.
    if (x)
        *x = 96.0f;
    if (y)
        *y = 96.0f;
}

int32_t WindowRenderTarget::createBitmap(SizeU size, std::unique_ptr<Bitmap> &out) {
    out.reset();
    if (size.width == 0 || size.height == 0 || SurfaceFaults::take(surfaceFaults().failBitmapCreate))
        return kOutOfMemory;
    std::unique_ptr<Bitmap> b(new Bitmap(size.width, size.height));
    if (!b->pixels_)
        return kOutOfMemory;
    out = std::move(b);
    return kOk;
}

void WindowRenderTarget::beginDraw() {
    drawing_ = pixels_ != nullptr;
}

void WindowRenderTarget::clear(uint8_t r, uint8_t g, uint8_t b) {
    if (!drawing_)
        return;
    // The pixel is opaque, with red above green above blue: 16, 32, 48 gives 0xFF102030.
    const uint32_t value = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    for (uint32_t y = 0; y < size_.height; ++y) {
        // The stride is in bytes and may exceed the width times 4, so the row is found by bytes
        // before the cast.
        uint32_t *row =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels_) + size_t(y) * stride_);
        std::fill(row, row + size_.width, value);
    }
}

void WindowRenderTarget::drawBitmap(const Bitmap &bitmap, const RectF &dest, float opacity, bool linear,
                                    const RectF &source) {
    if (!drawing_ || !bitmap.pixels_)
        return;
    // Both images wrap existing memory without a copy, so painting lands directly in the target's
    // buffer.
    const QImage from(reinterpret_cast<const uchar *>(bitmap.pixels_.get()), int(bitmap.width_),
                      int(bitmap.height_), int(bitmap.width_ * 4), QImage::Format_RGB32);
    QImage to(reinterpret_cast<uchar *>(pixels_), int(size_.width), int(size_.height), stride_,
              QImage::Format_RGB32);
    // The rectangles hold edges while Qt wants sizes: left 10 and right 110 become a width of 100.
    const QRectF d(dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top);
    const QRectF s(source.left, source.top, source.right - source.left, source.bottom - source.top);
    QPainter p(&to);
    p.setOpacity(opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform, linear);
    p.drawImage(d, from, s);
}

int32_t WindowRenderTarget::getDC(gdi::DeviceContext *&out) {
    out = nullptr;
    if (!drawing_)
        return kFail;
    // The target owns the context; the pointer handed out is good until releaseDC, endDraw or the
    // next getDC.
    dc_ = std::make_unique<gdi::DeviceContext>(pixels_, int(size_.width), int(size_.height), stride_);
    out = dc_.get();
    return kOk;
}

void WindowRenderTarget::releaseDC() {
    dc_.reset();
}

int32_t WindowRenderTarget::endDraw() {
    if (!drawing_)
        return kFail;
    // The frame is closed before any step that can fail, so a new one needs beginDraw even after
    // an error.
    drawing_ = false;
    dc_.reset();
    if (SurfaceFaults::take(surfaceFaults().failEndDraw))
        return kRecreateTarget;
    x11::WindowState state;
    if (!presenter_->query(window_, state))
        return kRecreateTarget;
    // The window may have changed size since the buffer was made, so only the shared part is
    // copied: an 800x600 buffer and a 640x700 window give 640x600. An empty part counts as
    // success.
    const int w = std::min(int(size_.width), state.width), h = std::min(int(size_.height), state.height);
    if (w > 0 && h > 0 && !presenter_->put(window_, 0, 0, 0, 0, w, h))
        return kRecreateTarget;
    return kOk;
}

} // namespace d2d
} // namespace platform
