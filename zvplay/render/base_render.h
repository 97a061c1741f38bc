#pragma once
// CBaseRender: what every renderer shares: the window, the size it is prepared for, the
// overlay settings (36 OSD texts, draw callbacks, view area, aspect mode, 23 uploaded
// pictures), the overlay pass and the drawing primitives the wrapper's draw callback
// calls. Used under the render host's lock only; the draw callbacks run with it released.
#include "ZVPlay.h"
#include "render/display_picture.h"

#include "platform/render/gdi_canvas.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace x11 {
class Presenter;
struct WindowState;
} // namespace x11
} // namespace platform

namespace zvplay {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect &o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect &o) const { return !(*this == o); }
};

constexpr int kOsdCount = 36;
constexpr int kOsdRecordSize = 180;
constexpr int kPictureSlots = 24; // numbers 1..23 are used

// Source and destination rectangles of a W x H picture shown in area, after the view-area
// margins (when active) and the aspect mode (0 fill, 1 picture's own, 2 4:3, 3 16:9).
void DestinationRects(int width, int height, const Rect &area, bool viewActive, const Rect &margins,
                      int aspect, Rect &source, Rect &dest);

// The draw-function callback's real shape: device context, D's width and height, the
// user value, D's left and top.
using DrawFunction = void (*)(void *dc, int width, int height, void *user, int left, int top);

class CBaseRender {
public:
    enum Kind { kD2D1, kDDraw, kFishEye };
    CBaseRender(const CBaseRender &) = delete;
    CBaseRender &operator=(const CBaseRender &) = delete;

    virtual ~CBaseRender();                                                // 0
    virtual int Render(uint8_t *picture, CaptureList &requests);           // 1
    virtual int SetFishMode(int mode);                                     // 2
    virtual int FishControl(int a, int b, int c);                          // 3
    virtual int SetColor(const float *rgb);                                // 4
    virtual int DrawLine(const float *lines, int count);                   // 5
    virtual int DrawRect(const float *rects, int count);                   // 6
    virtual int DrawSolidRect(const float *rects, int count, float alpha); // 7
    virtual int DrawHollowCircle(const float *circles, int count);         // 8
    virtual int DrawText(const char *utf8, const float *rect);             // 9
    virtual int UploadPicture(const void *data, int size);                 // 10
    virtual int DeletePicture(int n);                                      // 11
    virtual int DrawPicture(int n, const float *rect, float alpha);        // 12
    virtual void OnMonitorsChanged();                                      // 13

    Kind kind() const { return kind_; }
    bool isFishEye() const { return isFishEye_; }
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }

    // Settings (the overlay slots of the instance reach these through the render host).
    void SetOsd(int index, const uint8_t *record);
    void RemoveOsd(int index);
    void GetAllOsd(uint8_t *records, uint8_t *used) const;
    void SetDrawFunction(DrawFunction fn, void *user);
    void SetBeforeRender(void *fn, void *user);
    void SetWrapperDraw(ZVPlayDrawCallback fn, void *user);
    void SetViewArea(bool active, const Rect &margins);
    void SetAspect(int mode);
    int aspect() const { return aspect_; }
    bool viewActive() const { return viewActive_; }
    void SetZoomCallback(void *fn, void *user);
    // The settings a replacement takes over; pictures move, so this renderer frees none.
    void CarrySettingsTo(CBaseRender &next);
    // The render host's lock while it has this renderer draw (none outside a host): the
    // caller's draw callbacks run with it released. The host keeps the renderer meanwhile.
    void setHostLock(std::unique_lock<std::mutex> *lock) { hostLock_ = lock; }

protected:
    CBaseRender(Kind kind, uintptr_t window, bool fisheye, CaptureHandler handler, void *captureUser);

    // The window's state now; false when it is gone.
    bool windowState(platform::x11::WindowState &out);
    bool overlayNeeded() const;
    // The overlay pass on the frame's device context with the picture's destination D.
    void OverlayPass(platform::gdi::DeviceContext &dc, const Rect &dest);
    void HandCaptures(const uint8_t *picture, CaptureList &requests);
    // Whether this thread runs the wrapper draw callback now: the primitives draw only then.
    bool insideWrapperDraw() const { return overlayDc_ && overlayThread_ == std::this_thread::get_id(); }

    const Kind kind_;
    uintptr_t window_;
    int width_ = 0, height_ = 0;
    Rect windowRect_; // in screen coordinates, as last seen
    int bytesPerPixel_ = 4;
    std::array<bool, kOsdCount> osdUsed_{};
    std::array<std::array<uint8_t, kOsdRecordSize>, kOsdCount> osd_{};
    DrawFunction drawFn_ = nullptr;
    void *drawUser_ = nullptr;
    bool viewActive_ = false;
    Rect viewMargins_;
    int aspect_ = 0;
    bool repaintNeeded_ = true;
    const bool isFishEye_;
    bool firstLogged_ = false;
    void *beforeRender_ = nullptr, *beforeUser_ = nullptr;
    ZVPlayDrawCallback wrapperDraw_ = nullptr;
    void *wrapperUser_ = nullptr;
    struct PictureSlot {
        std::vector<uint8_t> bytes;
        std::unique_ptr<platform::gdi::Image> image; // made on first use
        bool used = false;
    };
    std::array<PictureSlot, kPictureSlots> pictures_;
    // Published only while the wrapper draw callback runs, for its own thread.
    platform::gdi::DeviceContext *overlayDc_ = nullptr;
    std::thread::id overlayThread_;
    platform::gdi::Color pen_;
    Rect overlayDest_;
    void *zoomFn_ = nullptr, *zoomUser_ = nullptr;
    CaptureHandler captureHandler_;
    void *captureUser_;

private:
    // f() with the host lock released, and taken again after it.
    template <class F> void outsideHostLock(F &&f);

    std::unique_ptr<platform::x11::Presenter> query_;
    std::unique_lock<std::mutex> *hostLock_ = nullptr;
};

} // namespace zvplay
