#pragma once
// DirectDraw 7's shape over Qt painting and an X11 window: one device per monitor, the
// primary surface (the monitor's screen, clipped to a window), off-screen plain surfaces
// in the display's 32-bit format or in YV12, blits that convert and stretch, lost
// surfaces and their restore. Results are HRESULT-like: 0 success, negative failure.
#include "platform/large_buffer.h"
#include "platform/render/gdi_canvas.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
namespace x11 {
class Presenter;
}
namespace ddraw {

constexpr int32_t kOk = 0;
constexpr int32_t kGeneric = int32_t(0x80004005);
constexpr int32_t kOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kInvalidParams = int32_t(0x80070057);
constexpr int32_t kSurfaceLost = int32_t(0x887601C2);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

// A display device that has an identifier and a monitor.
struct DeviceEntry {
    uint64_t id = 0;
    Rect monitor;
};
// The devices with their monitors, as the enumeration with attached secondary devices
// gives them (from the monitor layout).
std::vector<DeviceEntry> enumerateDevices();

class Device;

struct LockedRect {
    uint8_t *bits = nullptr;
    int pitch = 0;
};

class Surface {
public:
    enum class Kind { Primary, Plain, YV12 };
    ~Surface();
    Kind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // 8 for YV12, 32 for plain surfaces and the primary.
    int bitCount() const { return kind_ == Kind::YV12 ? 8 : 32; }

    int32_t lock(LockedRect &out);
    int32_t unlock();
    // Stretches source's part into dest's part (null: the whole surface), converting YV12.
    // Into the primary, dest is in monitor coordinates and lands in the clipper's window.
    int32_t blt(const Rect *dest, Surface &source, const Rect *sourceRect);
    bool isLost() const;
    int32_t restore();
    // A device context on a plain surface, until releaseDC.
    int32_t getDC(gdi::DeviceContext *&out);
    void releaseDC();

private:
    friend class Device;
    Surface(Device &device, Kind kind, int w, int h);
    Device &device_;
    Kind kind_;
    int width_, height_;
    int pitch_ = 0;
    LargeBuffer bits_;
    LargeBuffer converted_; // YV12 turned into 32-bit pixels for stretching
    uint32_t generation_;
    std::unique_ptr<gdi::DeviceContext> dc_;
};

class Device {
public:
    // The device of a monitor identifier (0: the primary display).
    static int32_t create(uint64_t id, std::unique_ptr<Device> &out);
    ~Device();
    uint64_t id() const { return id_; }
    // Normal co-operative level for the window.
    int32_t setCooperativeLevel(uintptr_t window);
    // Whether blits from four-character-code (YV12) surfaces are offered.
    bool canBlitFourCC() const { return fourcc_; }
    int32_t createPrimary(std::unique_ptr<Surface> &out);
    int32_t createPlain(int width, int height, bool yv12, std::unique_ptr<Surface> &out);
    // A clipper bound to the window, attached to the primary surface.
    int32_t attachClipper(Surface &primary, uintptr_t window);

private:
    friend class Surface;
    Device() = default;
    int32_t present(const Rect &dest, Surface &source, const Rect &sourceRect);
    uint64_t id_ = 0;
    Rect monitor_;
    bool fourcc_ = true;
    uintptr_t window_ = 0;
    uintptr_t clipWindow_ = 0;
    std::unique_ptr<x11::Presenter> presenter_;
};

} // namespace ddraw
} // namespace platform
