#pragma once
// The windows pictures are drawn into are X11 windows: a window handle is the window's
// XID. Each presenter has a connection of its own to the X server named by DISPLAY, so
// instances drawing at once do not queue behind each other's round trips. X errors on
// our connections are recorded, never fatal.
#include "platform/display_monitors.h"

#include <cstdint>
#include <memory>

namespace platform {
namespace x11 {

struct WindowState {
    bool visible = false;      // mapped and viewable
    int left = 0, top = 0;     // in root (screen) coordinates
    int width = 0, height = 0; // client size
};

// True when an X server can be reached (DISPLAY set and answering).
bool serverReachable();

// One connection with what drawing into windows needs: the window queries and a
// shared-memory image the caller paints into and puts into a window.
class Presenter {
public:
    // Null without an X server or a 32-bit-pixel true-colour visual.
    static std::unique_ptr<Presenter> open();
    ~Presenter();
    Presenter(const Presenter &) = delete;
    Presenter &operator=(const Presenter &) = delete;

    // False for a window that does not exist (any more).
    bool query(uintptr_t window, WindowState &out);

    // The image of width x height 32-bit pixels (0xAARRGGBB words, alpha ignored) that put
    // sends; rebuilt when the size changes. Null on failure.
    uint32_t *image(int width, int height);
    int imageStride() const { return stride_; }
    // Has the server read the window into the image once, so that it has mapped the shared
    // image before the first put needs it; nothing is drawn. False when that failed.
    bool warm(uintptr_t window);
    // Puts the image part (sx, sy, w, h) into the window at (dx, dy) and waits until the
    // server has it; false when the window is gone or the server refused.
    bool put(uintptr_t window, int sx, int sy, int dx, int dy, int w, int h);

    struct Impl;

private:
    Presenter() = default;
    std::unique_ptr<Impl> impl_;
    int stride_ = 0;
};

// The monitors of the X server: RandR's monitors, each with its name atom as identifier.
MonitorLayout monitorLayout();
// Makes monitorLayout the layout source unless a source is set already.
void useServerMonitors();

} // namespace x11
} // namespace platform
