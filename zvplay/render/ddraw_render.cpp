/*
 * Draws decoded I420 pictures into a window through DirectDraw surfaces, with one device for each
 * monitor the window touches. Render first lets Setup bring monitors, window parts and picture
 * size up to date. Then each live device uploads the picture to its video surface, composes bars,
 * picture and overlay in a back surface and copies that to the primary. Entry i of the monitor
 * list and entry i of the device states describe the same screen, so both must keep their order. A
 * lost surface costs one frame: the surfaces are restored and the next picture is drawn into them.
 */
#include "render/renderers.h"

#include "core/diag.h"

#include "platform/render/x11_window.h"

#include <libyuv.h>

#include <algorithm>
#include <cstring>

using namespace zvplay;
namespace dd = platform::ddraw;

namespace {
dd::Rect ddRect(const Rect &r) {
    return {r.left, r.top, r.right, r.bottom};
}
// Rectangles that don't overlap give the all-zero one instead of an inverted one: {0,0,100,100}
// and {200,0,300,100} would meet at left 200, right 100, and come out as {}.
Rect intersect(const Rect &a, const Rect &b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return {};
    return r;
}
bool empty(const Rect &r) {
    return r.right <= r.left || r.bottom <= r.top;
}
} // namespace

CDDrawRender::CDDrawRender(uintptr_t window, CaptureHandler handler, void *captureUser)
    : CBaseRender(kDDraw, window, false, handler, captureUser) {
    enumerate();
    Setup(0, 0);
}

CDDrawRender::~CDDrawRender() {
    for (MonitorState &m : states_)
        release(m);
}

void CDDrawRender::enumerate() {
    monitors_.clear();
    for (const dd::DeviceEntry &e : dd::enumerateDevices())
        monitors_.push_back({e.id, {e.monitor.left, e.monitor.top, e.monitor.right, e.monitor.bottom}});
    // A layout without monitor devices is one screen: the primary display device.
    if (monitors_.empty()) {
        const platform::MonitorLayout layout = platform::currentMonitorLayout();
        if (layout.screenWidth > 0 && layout.screenHeight > 0)
            monitors_.push_back({0, {0, 0, layout.screenWidth, layout.screenHeight}});
    }
    // Padding with blank entries keeps indices 0 to 3 valid for Setup's loop; buildMonitor sees
    // their empty rectangle and makes no device.
    while (monitors_.size() < 4)
        monitors_.push_back({});
}

// Surfaces go before the device that made them. With the device gone and the sizes zeroed, the
// next buildMonitor and Setup create everything anew.
void CDDrawRender::release(MonitorState &m) {
    m.black.reset();
    m.back.reset();
    m.video.reset();
    m.primary.reset();
    m.device.reset();
    m.lost = false;
    m.yv12 = false;
    m.part = {};
    m.videoW = m.videoH = 0;
}

// Only raises a flag, so no surface is touched on the notifying thread. The work waits for the
// next Setup that gets past its window and size checks.
void CDDrawRender::OnMonitorsChanged() {
    monitorsChanged_ = true;
}

int CDDrawRender::devicesInUse() const {
    int n = 0;
    for (const MonitorState &m : states_)
        n += m.device ? 1 : 0;
    return n;
}

// Fits one device to the part of the window on monitor i. A monitor the window doesn't touch loses
// its device and still counts as success (0); -2 means that creation failed and the state was
// released.
int CDDrawRender::buildMonitor(size_t i, const Rect &window) {
    MonitorState &m = states_[i];
    const Rect &monitor = monitors_[i].rect;
    const Rect cut = empty(monitor) ? Rect{} : intersect(window, monitor);
    if (empty(cut)) {
        release(m);
        return 0;
    }
    // The part is relative to the monitor's own corner, as its primary surface is. Window
    // {1800,100,2200,500} on monitor {1920,0,3840,1080} is cut to {1920,100,2200,500} and becomes
    // {0,100,280,500}.
    const Rect part{cut.left - monitor.left, cut.top - monitor.top, cut.right - monitor.left,
                    cut.bottom - monitor.top};
    // Compared before the new part is stored. A move within the monitor keeps the back surface,
    // since only its size matters; a new size replaces it below.
    const bool sizeChanged = part.width() != m.part.width() || part.height() != m.part.height();
    m.part = part;
    if (!m.device) {
        // The order matters: DirectDraw wants the cooperative level set before surfaces are made.
        // The chain stops at the first failure, and release clears whatever was made by then.
        if (dd::Device::create(monitors_[i].id, m.device) != dd::kOk ||
            m.device->setCooperativeLevel(window_) != dd::kOk ||
            m.device->createPlain(part.width(), part.height(), false, m.back) != dd::kOk) {
            release(m);
            return -2;
        }
        m.yv12 = m.device->canBlitFourCC();
        if (m.device->createPrimary(m.primary) != dd::kOk ||
            m.device->attachClipper(*m.primary, window_) != dd::kOk ||
            m.device->createPlain(32, 32, false, m.black) != dd::kOk) {
            release(m);
            return -2;
        }
        // Blackened once here; drawMonitor stretches this small tile over bars of whatever size.
        dd::LockedRect l;
        if (m.black->lock(l) == dd::kOk) {
            for (int y = 0; y < 32; ++y)
                std::memset(l.bits + size_t(y) * l.pitch, 0, 32 * 4);
            m.black->unlock();
        }
        m.part = part;
    } else if (sizeChanged) {
        m.back.reset();
        if (m.device->createPlain(part.width(), part.height(), false, m.back) != dd::kOk) {
            release(m);
            return -2;
        }
    }
    return 0;
}

// Makes everything ready for a w x h picture. 0 means ready, -1 that there is nothing to draw on
// or no size, -2 that a device or surface failed, and -3 that a picture under 1280x720 is enlarged
// more than 1.5 times: at 640x360 a window 960 wide passes (1920 > 1920 is false), one 961 wide
// doesn't. RenderHost swaps renderers on -2 and -3.
int CDDrawRender::Setup(int w, int h) {
    platform::x11::WindowState state;
    if (!window_ || w == 0 || h == 0 || !windowState(state) || !state.visible || state.width <= 0 ||
        state.height <= 0)
        return -1;
    // Small pictures in much larger windows look better through Direct2D's linear filter.
    if (w < 1280 && h < 720 && (state.width * 2 > w * 3 || state.height * 2 > h * 3))
        return -3;
    bool rebuilt = false;
    // Reading and clearing in one step means that a change reported during the rebuild sets the
    // flag again and is handled by the next Setup.
    if (monitorsChanged_.exchange(false)) {
        const std::vector<Monitor> old = monitors_;
        std::vector<dd::DeviceEntry> now = dd::enumerateDevices();
        // A monitor that is still there keeps its slot and takes its new rectangle; one that is
        // gone leaves an empty slot. Matched devices are erased from the list, so what remains is
        // new.
        for (size_t i = 0; i < monitors_.size(); ++i) {
            auto it = std::find_if(now.begin(), now.end(), [&](const dd::DeviceEntry &e) {
                return old[i].id != 0 && e.id == old[i].id;
            });
            if (it != now.end()) {
                monitors_[i].rect = {it->monitor.left, it->monitor.top, it->monitor.right,
                                     it->monitor.bottom};
                now.erase(it);
            } else {
                monitors_[i].rect = {};
            }
        }
        // Each new device takes the first slot with an empty rectangle; with no such slot it is
        // passed over.
        for (const dd::DeviceEntry &e : now)
            for (Monitor &m : monitors_)
                if (empty(m.rect)) {
                    m = {e.id, {e.monitor.left, e.monitor.top, e.monitor.right, e.monitor.bottom}};
                    break;
                }
        bool any = false;
        for (const Monitor &m : monitors_)
            any |= !empty(m.rect);
        // Nothing matched and nothing new was found: start over, which also brings back the
        // single-screen fallback.
        if (!any)
            enumerate();
        for (MonitorState &m : states_)
            release(m);
        rebuilt = true;
    }
    const Rect window{state.left, state.top, state.left + state.width, state.top + state.height};
    // A window that neither moved nor changed size skips this. The rectangle is stored only after
    // all four monitors succeeded, so a failed move is tried again by the next call.
    if (window != windowRect_ || rebuilt || !windowSeen_) {
        for (size_t i = 0; i < 4; ++i)
            if (buildMonitor(i, window) != 0)
                return -2;
        windowRect_ = window;
        windowSeen_ = true;
    }
    // Video surfaces have the picture's size, not the window's, so they are remade only when the
    // stream's size changes or a device is new.
    for (MonitorState &m : states_) {
        if (!m.device || (m.video && m.videoW == w && m.videoH == h))
            continue;
        m.video.reset();
        if (m.device->createPlain(w, h, m.yv12, m.video) != dd::kOk) {
            release(m);
            return -2;
        }
        bytesPerPixel_ = m.video->bitCount() == 16 ? 2 : m.video->bitCount() == 24 ? 3 : 4;
        m.videoW = w;
        m.videoH = h;
        width_ = w;
        height_ = h;
        repaintNeeded_ = true;
    }
    return 0;
}

// Uploads, composes and shows the picture on one monitor. Setup must have run for this size, as
// width_ and height_ are taken from it. Any failure gives -1 and drops the frame.
int CDDrawRender::drawMonitor(MonitorState &m, uint8_t *picture) {
    const DecodedPicture &pic = pictureOf(picture);
    dd::LockedRect l;
    int32_t hr = m.video->lock(l);
    if (hr == dd::kSurfaceLost) {
        // Every surface of the device went with it: all are restored, this frame is dropped.
        for (auto *s : {m.primary.get(), m.video.get(), m.back.get(), m.black.get()})
            if (s && s->isLost())
                s->restore();
        m.lost = true;
        return -1;
    }
    if (hr != dd::kOk)
        return -1;
    const int w = width_, h = height_;
    if (m.yv12) {
        // YV12 keeps V before U, each at half the pitch. With pitch 640 and 640x360, V starts at
        // byte 230400 and U at 230400 + 320 * 180 = 288000.
        const int cp = l.pitch / 2, cw = (w + 1) / 2, ch = (h + 1) / 2;
        uint8_t *v = l.bits + size_t(l.pitch) * h;
        uint8_t *u = v + size_t(cp) * ch;
        libyuv::CopyPlane(pic.y, pic.yStride, l.bits, l.pitch, w, h);
        libyuv::CopyPlane(pic.v, pic.uvStride, v, cp, cw, ch);
        libyuv::CopyPlane(pic.u, pic.uvStride, u, cp, cw, ch);
    } else {
        libyuv::I420ToARGB(pic.y, pic.yStride, pic.u, pic.uvStride, pic.v, pic.uvStride, l.bits, l.pitch, w,
                           h);
    }
    m.video->unlock();

    // The back surface covers just the window's part on this monitor, so the rectangles here start
    // at 0,0; only the last blit uses the part's place on the screen.
    Rect source, dest;
    DestinationRects(w, h, {0, 0, m.part.width(), m.part.height()}, viewActive_, viewMargins_, aspect_,
                     source, dest);
    const auto lostOr = [&m](int32_t r) {
        if (r == dd::kSurfaceLost) {
            for (auto *s : {m.primary.get(), m.video.get(), m.back.get(), m.black.get()})
                if (s && s->isLost())
                    s->restore();
            m.lost = true;
        }
        return -1;
    };
    // The bars beside the picture are black.
    const Rect bars[4] = {{0, 0, m.part.width(), dest.top},
                          {0, dest.bottom, m.part.width(), m.part.height()},
                          {0, dest.top, dest.left, dest.bottom},
                          {dest.right, dest.top, m.part.width(), dest.bottom}};
    // For an 800x600 part and a picture at {0,75,800,525}, the bars above and below are 75 high
    // and the side bars have no width, so they are skipped.
    for (const Rect &bar : bars) {
        if (empty(bar))
            continue;
        const dd::Rect b = ddRect(bar);
        if ((hr = m.back->blt(&b, *m.black, nullptr)) != dd::kOk)
            return lostOr(hr);
    }
    const dd::Rect s = ddRect(source), d = ddRect(dest);
    if ((hr = m.back->blt(&d, *m.video, &s)) != dd::kOk)
        return lostOr(hr);
    if (overlayNeeded()) {
        platform::gdi::DeviceContext *dc = nullptr;
        if ((hr = m.back->getDC(dc)) != dd::kOk)
            return lostOr(hr);
        // The device context must be released before the back surface is blitted again; DirectDraw
        // holds the surface while it is out.
        OverlayPass(*dc, dest);
        m.back->releaseDC();
    }
    const dd::Rect part = ddRect(m.part);
    if ((hr = m.primary->blt(&part, *m.back, nullptr)) != dd::kOk)
        return lostOr(hr);
    return 0;
}

// Captures are handed on only after every live device drew the picture; one failure returns -1
// with the requests still in the list. A window outside all monitors draws nothing but still
// answers them, from the picture itself.
int CDDrawRender::Render(uint8_t *picture, CaptureList &requests) {
    const DecodedPicture &pic = pictureOf(picture);
    const int setup = Setup(pic.width, pic.height);
    if (setup != 0)
        return setup;
    bool drawn = false;
    for (MonitorState &m : states_) {
        if (!m.device)
            continue;
        if (drawMonitor(m, picture) != 0)
            return -1;
        drawn = true;
    }
    repaintNeeded_ = false;
    if (drawn && !firstLogged_) {
        firstLogged_ = true;
        diagLine("===zv ddraw channel:%d\n", int(pictureChannel(picture)));
    }
    HandCaptures(picture, requests);
    return 0;
}
