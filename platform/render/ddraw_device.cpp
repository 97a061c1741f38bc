/*
 * Mimics DirectDraw devices and surfaces with memory buffers, libyuv, Qt painting and an X11
 * presenter. A caller creates a Device for a monitor, gives it a window, makes a primary and
 * off-screen surfaces, attaches a clipper, then fills an off-screen surface and blits it. A blit
 * into a plain surface works in memory, while one into the primary goes through Device::present,
 * which puts the pixels into the clip window. Surfaces keep a reference to their device, so it
 * must outlive a primary that is still blitted to.
 */
#include "platform/render/ddraw_device.h"

#include "platform/display_monitors.h"
#include "platform/render/surface_faults.h"
#include "platform/render/x11_window.h"

#include <QImage>
#include <QPainter>

#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {
namespace ddraw {

std::vector<DeviceEntry> enumerateDevices() {
    std::vector<DeviceEntry> out;
    for (const MonitorDevice &m : currentMonitorLayout().devices)
        if (m.id != 0 && m.right > m.left && m.bottom > m.top)
            out.push_back({m.id, {m.left, m.top, m.right, m.bottom}});
    return out;
}

// The primary gets no buffer and a pitch of 0. The current generation is stored, so a new surface
// starts out not lost.
Surface::Surface(Device &device, Kind kind, int w, int h)
    : device_(device), kind_(kind), width_(w), height_(h), generation_(surfaceFaults().lostGeneration) {
    if (kind == Kind::YV12) {
        // Rounded up to 16 so that half of it, the chroma pitch, is whole too: a width of 350
        // gives 352 and 176.
        pitch_ = (w + 15) & ~15;
        // One luma plane, then two chroma planes with the row count rounded up for odd heights:
        // 350 x 5 takes 352 * 5 + 2 * 176 * 3 = 2816 bytes.
        bits_ = LargeBuffer(size_t(pitch_) * h + 2 * size_t(pitch_ / 2) * ((h + 1) / 2));
    } else if (kind == Kind::Plain) {
        pitch_ = w * 4;
        bits_ = LargeBuffer(size_t(pitch_) * h);
    }
}

Surface::~Surface() = default;

bool Surface::isLost() const {
    return generation_ != surfaceFaults().lostGeneration;
}

// Takes over the shared counter's current value, so this surface alone stops being lost; its
// pixels are left as they were.
int32_t Surface::restore() {
    generation_ = surfaceFaults().lostGeneration;
    ++surfaceFaults().surfacesRestored;
    return kOk;
}

int32_t Surface::lock(LockedRect &out) {
    out = {};
    if (isLost())
        return kSurfaceLost;
    if (kind_ == Kind::Primary)
        return kGeneric;
    out.bits = bits_.data();
    out.pitch = pitch_;
    return kOk;
}

int32_t Surface::unlock() {
    return isLost() ? kSurfaceLost : kOk;
}

int32_t Surface::getDC(gdi::DeviceContext *&out) {
    out = nullptr;
    if (isLost())
        return kSurfaceLost;
    if (kind_ != Kind::Plain)
        return kGeneric;
    // Draws directly on the buffer; a further getDC replaces this context, which ends the life of
    // the pointer given out before.
    dc_ = std::make_unique<gdi::DeviceContext>(reinterpret_cast<uint32_t *>(bits_.data()), width_, height_,
                                               pitch_);
    out = dc_.get();
    return kOk;
}

void Surface::releaseDC() {
    dc_.reset();
}

int32_t Surface::blt(const Rect *dest, Surface &source, const Rect *sourceRect) {
    if (isLost() || source.isLost())
        return kSurfaceLost;
    const Rect s = sourceRect ? *sourceRect : Rect{0, 0, source.width_, source.height_};
    // A source part that reaches outside the source is refused rather than clipped, so present can
    // copy its rows unchecked.
    if (s.empty() || s.left < 0 || s.top < 0 || s.right > source.width_ || s.bottom > source.height_ ||
        source.kind_ == Kind::Primary)
        return kInvalidParams;
    if (kind_ == Kind::Primary) {
        const Rect d = dest ? *dest : s;
        // Nothing is stretched or converted on the way to the screen, so sizes must match and YV12
        // must first be blitted into a plain surface.
        if (source.kind_ != Kind::Plain || d.width() != s.width() || d.height() != s.height())
            return kInvalidParams;
        return device_.present(d, source, s);
    }
    if (kind_ != Kind::Plain)
        return kInvalidParams;
    const Rect d = dest ? *dest : Rect{0, 0, width_, height_};
    if (d.empty())
        return kOk;
    const uint8_t *from = source.bits_.data();
    int fromPitch = source.pitch_;
    if (source.kind_ == Kind::YV12) {
        const int sp = source.pitch_, hp = sp / 2, h = source.height_;
        const uint8_t *y = source.bits_.data();
        // V lies before U in memory, while I420ToARGB takes U first.
        const uint8_t *v = y + size_t(sp) * h;
        const uint8_t *u = v + size_t(hp) * ((h + 1) / 2);
        const bool whole =
            s.left == 0 && s.top == 0 && s.width() == source.width_ && s.height() == source.height_;
        // libyuv writes without clipping, so the target must lie fully inside; otherwise the
        // painter below does the clipping.
        if (whole && d.width() == s.width() && d.height() == s.height() && d.left >= 0 && d.top >= 0 &&
            d.right <= width_ && d.bottom <= height_) {
            // Same size: convert straight into place.
            libyuv::I420ToARGB(y, sp, u, hp, v, hp,
                               bits_.data() + size_t(d.top) * pitch_ + size_t(d.left) * 4, pitch_, s.width(),
                               s.height());
            return kOk;
        }
        if (source.converted_.empty())
            source.converted_ = LargeBuffer(size_t(source.width_) * source.height_ * 4);
        if (source.converted_.empty())
            return kOutOfMemory;
        // The whole picture is converted even for a part, so that s stays valid as the painter's
        // source rectangle.
        libyuv::I420ToARGB(y, sp, u, hp, v, hp, reinterpret_cast<uint8_t *>(source.converted_.data()),
                           source.width_ * 4, source.width_, source.height_);
        from = reinterpret_cast<const uint8_t *>(source.converted_.data());
        fromPitch = source.width_ * 4;
    }
    // Both images wrap existing memory without a copy, so painting lands directly in this
    // surface's buffer.
    const QImage src(from, source.width_, source.height_, fromPitch, QImage::Format_RGB32);
    QImage to(bits_.data(), width_, height_, pitch_, QImage::Format_RGB32);
    QPainter p(&to);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(d.left, d.top, d.width(), d.height()), src,
                QRectF(s.left, s.top, s.width(), s.height()));
    return kOk;
}

int32_t Device::create(uint64_t id, std::unique_ptr<Device> &out) {
    out.reset();
    if (SurfaceFaults::take(surfaceFaults().failDeviceCreate))
        return kOutOfMemory;
    if (const int delay = surfaceFaults().deviceCreateDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::unique_ptr<Device> d(new Device);
    d->id_ = id;
    const MonitorLayout layout = currentMonitorLayout();
    // Id 0 needs no entry in the layout and starts with the whole screen; another id must match
    // one.
    bool found = id == 0;
    d->monitor_ = {0, 0, layout.screenWidth, layout.screenHeight};
    for (const MonitorDevice &m : layout.devices)
        if (m.id == id) {
            d->monitor_ = {m.left, m.top, m.right, m.bottom};
            found = true;
        }
    if (!found)
        return kInvalidParams;
    d->presenter_ = x11::Presenter::open();
    if (!d->presenter_)
        return kGeneric;
    d->fourcc_ = surfaceFaults().fourccBlit;
    ++surfaceFaults().devicesMade;
    out = std::move(d);
    return kOk;
}

Device::~Device() = default;

int32_t Device::setCooperativeLevel(uintptr_t window) {
    x11::WindowState state;
    if (!presenter_->query(window, state))
        return kInvalidParams;
    window_ = window;
    return kOk;
}

int32_t Device::createPrimary(std::unique_ptr<Surface> &out) {
    out.reset();
    // Needs setCooperativeLevel first. The window is tested before take, so a call without one
    // uses up no injected failure.
    if (!window_ || SurfaceFaults::take(surfaceFaults().failSurfaceCreate))
        return kOutOfMemory;
    out.reset(new Surface(*this, Surface::Kind::Primary, monitor_.width(), monitor_.height()));
    return kOk;
}

int32_t Device::createPlain(int width, int height, bool yv12, std::unique_ptr<Surface> &out) {
    out.reset();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return kInvalidParams;
    if ((yv12 && !fourcc_) || SurfaceFaults::take(surfaceFaults().failSurfaceCreate))
        return kOutOfMemory;
    out.reset(new Surface(*this, yv12 ? Surface::Kind::YV12 : Surface::Kind::Plain, width, height));
    if (out->bits_.empty()) {
        out.reset();
        return kOutOfMemory;
    }
    return kOk;
}

// Success does not depend on the window being found: the image made here is just preparation, and
// present queries the window again.
int32_t Device::attachClipper(Surface &primary, uintptr_t window) {
    if (primary.kind() != Surface::Kind::Primary)
        return kInvalidParams;
    clipWindow_ = window;
    // The image that presents into the window is made now, at the size of the window's part
    // on this monitor, so that the first picture does not wait for it.
    x11::WindowState state;
    if (presenter_->query(window, state)) {
        // A window at 1800, 400 wide, on a monitor that spans 0 to 1920 gives 1920 - 1800 = 120;
        // zero or less means no overlap.
        const int w =
            std::min(state.left + state.width, monitor_.right) - std::max(state.left, monitor_.left);
        const int h = std::min(state.top + state.height, monitor_.bottom) - std::max(state.top, monitor_.top);
        if (w > 0 && h > 0 && presenter_->image(w, h))
            presenter_->warm(window);
    }
    return kOk;
}

int32_t Device::present(const Rect &dest, Surface &source, const Rect &s) {
    x11::WindowState state;
    if (!clipWindow_ || !presenter_->query(clipWindow_, state))
        return kGeneric;
    // Sized to the whole source, not to s, so a changing part does not force a new image; the part
    // is copied to its top left corner.
    uint32_t *image = presenter_->image(source.width_, source.height_);
    if (!image)
        return kOutOfMemory;
    const int stride = presenter_->imageStride();
    for (int y = 0; y < s.height(); ++y)
        std::memcpy(reinterpret_cast<uint8_t *>(image) + size_t(y) * stride,
                    source.bits_.data() + size_t(s.top + y) * source.pitch_ + size_t(s.left) * 4,
                    size_t(s.width()) * 4);
    // Monitor coordinates to the window's own; the server clips to the window.
    const int dx = monitor_.left + dest.left - state.left, dy = monitor_.top + dest.top - state.top;
    // With the monitor at 1920, dest at 100 and the window at 1970, dx is 1920 + 100 - 1970 = 50.
    return presenter_->put(clipWindow_, 0, 0, dx, dy, s.width(), s.height()) ? kOk : kGeneric;
}

} // namespace ddraw
} // namespace platform
