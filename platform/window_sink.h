#pragma once
// Windows that pictures are drawn into: a receiver registers itself and gets an
// opaque handle, which callers pass where a window handle is expected. Drawing to
// an unknown or removed handle does nothing.
#include <cstdint>
#include <memory>

namespace platform {

class WindowSink {
public:
    virtual ~WindowSink() = default;
    // One picture, 3 bytes a pixel in blue, green, red order, rows top to bottom,
    // stretched by the receiver onto its whole client area. Valid only during the
    // call; called on the drawing thread.
    virtual void drawBitmap(const uint8_t *bgr, int width, int height) = 0;
};

using WindowHandle = void *;

WindowHandle registerWindowSink(std::shared_ptr<WindowSink> sink);
void unregisterWindowSink(WindowHandle window);
// False when no sink is registered under the handle.
bool drawToWindow(WindowHandle window, const uint8_t *bgr, int width, int height);

} // namespace platform
