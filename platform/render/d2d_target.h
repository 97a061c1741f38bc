#pragma once
// Direct2D's shape over Qt painting and an X11 window: the factory, a window render
// target with its GDI interop, and bitmaps. Results are HRESULT-like: 0 success,
// negative failure.
#include "platform/render/gdi_canvas.h"

#include <cstdint>
#include <memory>

namespace platform {
namespace x11 {
class Presenter;
}
namespace d2d {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = int32_t(0x80004005);
constexpr int32_t kOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kRecreateTarget = int32_t(0x8899000C);

struct SizeU {
    uint32_t width = 0, height = 0;
};
struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The process-wide factory: the Qt host for painting. Negative when it cannot be made.
int32_t createFactory();
bool factoryAvailable();

class Bitmap {
public:
    ~Bitmap();
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // Rows of width 32-bit pixels, pitch bytes apart.
    int32_t copyFromMemory(const void *src, uint32_t pitch);

private:
    friend class WindowRenderTarget;
    Bitmap(uint32_t w, uint32_t h);
    uint32_t width_, height_;
    std::unique_ptr<uint32_t[]> pixels_;
};

class WindowRenderTarget {
public:
    // A target of the given pixel size for the window (GDI-compatible, presented at once).
    static int32_t create(uintptr_t window, SizeU size, std::unique_ptr<WindowRenderTarget> &out);
    ~WindowRenderTarget();
    int32_t resize(SizeU size);
    void getDpi(float *x, float *y) const;
    // A B8G8R8A8 bitmap, alpha ignored.
    int32_t createBitmap(SizeU size, std::unique_ptr<Bitmap> &out);

    void beginDraw();
    void clear(uint8_t r, uint8_t g, uint8_t b);
    void drawBitmap(const Bitmap &bitmap, const RectF &dest, float opacity, bool linear, const RectF &source);
    // The GDI interop: a device context on what is drawn so far, until releaseDC.
    int32_t getDC(gdi::DeviceContext *&out);
    void releaseDC();
    // Puts what was drawn into the window; kRecreateTarget when the window is gone.
    int32_t endDraw();

private:
    WindowRenderTarget() = default;
    uintptr_t window_ = 0;
    SizeU size_;
    std::unique_ptr<x11::Presenter> presenter_;
    uint32_t *pixels_ = nullptr;
    int stride_ = 0;
    std::unique_ptr<gdi::DeviceContext> dc_;
    bool drawing_ = false;
};

} // namespace d2d
} // namespace platform
