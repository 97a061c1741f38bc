/*
 * Fits a decoded picture into the window area, stores the overlay settings, and paints the overlay
 * over a finished frame. The setters mostly just store values, which OverlayPass and the concrete
 * renderer read while drawing a frame. OverlayPass publishes the device context, the calling
 * thread and the destination while the wrapper's callback runs, and the drawing primitives refuse
 * with -1 outside that window. Pictures are uploaded as raw bytes and decoded on their first draw.
 * CarrySettingsTo hands pictures and overlay settings to a replacement renderer.
 */
#include "render/base_render.h"

#include "platform/render/x11_window.h"

#include <algorithm>
#include <cstring>

using platform::gdi::Color;
using platform::gdi::DeviceContext;

namespace zvplay {

void DestinationRects(int width, int height, const Rect &area, bool viewActive, const Rect &margins,
                      int aspect, Rect &source, Rect &dest) {
    source = {0, 0, width, height};
    int w = width, h = height;
    if (viewActive) {
        // Each margin is tested against what the earlier ones left, so the source can't become
        // empty: at width 100 with left and right both 60, left leaves 40 and right is then
        // ignored.
        if (margins.left > 0 && margins.left < w) {
            source.left += margins.left;
            w -= margins.left;
        }
        if (margins.right > 0 && margins.right < w) {
            source.right -= margins.right;
            w -= margins.right;
        }
        if (margins.top > 0 && margins.top < h) {
            source.top += margins.top;
            h -= margins.top;
        }
        if (margins.bottom > 0 && margins.bottom < h) {
            source.bottom -= margins.bottom;
            h -= margins.bottom;
        }
    }
    dest = area;
    const int64_t aw = area.width(), ah = area.height();
    // An empty picture or area keeps the plain area as destination; going on would divide by zero.
    if (w <= 0 || h <= 0 || aw <= 0 || ah <= 0)
        return;
    switch (aspect) {
    case 1:
        // Cross-multiplying compares the shapes without fractions, in 64 bits so the products
        // can't overflow. A 1920x1080 picture in 800x600 gives 864000 < 1152000, so the height
        // becomes 450 and 75 rows are cut at top and bottom.
        if (int64_t(h) * aw < int64_t(w) * ah) {
            const int64_t nh = int64_t(h) * aw / w;
            const int cut = int((ah - nh) / 2);
            dest.top += cut;
            dest.bottom -= cut;
        } else {
            const int cut = int((aw - int64_t(w) * ah / h) / 2);
            dest.left += cut;
            dest.right -= cut;
        }
        break;
    case 2:
    case 3: {
        // Here the fixed shape counts, not the picture's: 4:3 in an 800x450 area needs a width of
        // 600, so 100 columns are cut at each side.
        const int64_t num = aspect == 2 ? 3 : 9, den = aspect == 2 ? 4 : 16;
        if (aw * num < ah * den) {
            const int cut = int((ah - aw * num / den) / 2);
            dest.top += cut;
            dest.bottom -= cut;
        } else {
            const int cut = int((aw - ah * den / num) / 2);
            dest.left += cut;
            dest.right -= cut;
        }
        break;
    }
    default:
        break;
    }
}

CBaseRender::CBaseRender(Kind kind, uintptr_t window, bool fisheye, CaptureHandler handler, void *captureUser)
    : kind_(kind), window_(window), isFishEye_(fisheye), captureHandler_(handler), captureUser_(captureUser) {
}

// Defined here because the header only forward-declares Presenter, and unique_ptr needs the full
// type to destroy it.
CBaseRender::~CBaseRender() = default;

int CBaseRender::Render(uint8_t *, CaptureList &) {
    return -1;
}
int CBaseRender::SetFishMode(int) {
    return -1;
}
int CBaseRender::FishControl(int, int, int) {
    return -1;
}
int CBaseRender::DrawHollowCircle(const float *, int) {
    return -1;
}
void CBaseRender::OnMonitorsChanged() {}

bool CBaseRender::windowState(platform::x11::WindowState &out) {
    // Opened on first use and then kept; if opening fails, the next call tries again.
    if (!query_)
        query_ = platform::x11::Presenter::open();
    return query_ && query_->query(window_, out);
}

void CBaseRender::SetOsd(int index, const uint8_t *record) {
    if (index < 0 || index >= kOsdCount || !record)
        return;
    std::memcpy(osd_[size_t(index)].data(), record, kOsdRecordSize);
    osdUsed_[size_t(index)] = true;
}

// Clears only the flag; the record's bytes stay, so GetAllOsd still copies them and its used array
// tells which count.
void CBaseRender::RemoveOsd(int index) {
    if (index >= 0 && index < kOsdCount)
        osdUsed_[size_t(index)] = false;
}

void CBaseRender::GetAllOsd(uint8_t *records, uint8_t *used) const {
    for (int i = 0; i < kOsdCount; ++i) {
        if (records)
            std::memcpy(records + size_t(i) * kOsdRecordSize, osd_[size_t(i)].data(), kOsdRecordSize);
        if (used)
            used[i] = osdUsed_[size_t(i)] ? 1 : 0;
    }
}

void CBaseRender::SetDrawFunction(DrawFunction fn, void *user) {
    drawFn_ = fn;
    drawUser_ = user;
}
void CBaseRender::SetBeforeRender(void *fn, void *user) {
    beforeRender_ = fn;
    beforeUser_ = user;
}
void CBaseRender::SetWrapperDraw(ZVPlayDrawCallback fn, void *user) {
    wrapperDraw_ = fn;
    wrapperUser_ = user;
}
void CBaseRender::SetViewArea(bool active, const Rect &margins) {
    viewActive_ = active;
    viewMargins_ = margins;
}
void CBaseRender::SetAspect(int mode) {
    aspect_ = mode;
    // A new aspect moves the bars, and old picture pixels would remain there unless the next frame
    // clears the target.
    repaintNeeded_ = true;
}
void CBaseRender::SetZoomCallback(void *fn, void *user) {
    zoomFn_ = fn;
    zoomUser_ = user;
}

void CBaseRender::CarrySettingsTo(CBaseRender &next) {
    next.osdUsed_ = osdUsed_;
    next.osd_ = osd_;
    next.drawFn_ = drawFn_;
    next.drawUser_ = drawUser_;
    next.beforeRender_ = beforeRender_;
    next.beforeUser_ = beforeUser_;
    next.aspect_ = aspect_;
    next.wrapperDraw_ = wrapperDraw_;
    next.wrapperUser_ = wrapperUser_;
    for (int i = 0; i < kPictureSlots; ++i) {
        next.pictures_[size_t(i)] = std::move(pictures_[size_t(i)]);
        // Moving a slot empties its vector and pointer but merely copies the used flag, so the old
        // slot must be reset or it would still claim to hold a picture. Slot numbers stay the same
        // in the new renderer.
        pictures_[size_t(i)] = PictureSlot{};
    }
}

// Beyond deciding whether the pass runs, a true result also makes the Direct2D renderer clear
// every frame.
bool CBaseRender::overlayNeeded() const {
    if (drawFn_ || wrapperDraw_)
        return true;
    for (bool used : osdUsed_)
        if (used)
            return true;
    return false;
}

namespace {
int32_t rd32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// A text field of a record, up to its NUL or its end.
std::string field(const uint8_t *p, size_t capacity) {
    const void *nul = std::memchr(p, 0, capacity);
    return std::string(reinterpret_cast<const char *>(p),
                       nul ? size_t(static_cast<const uint8_t *>(nul) - p) : capacity);
}
} // namespace

// Without a host lock, or with one not held at the moment, f simply runs. Otherwise the lock is
// held again on return, so the caller may go on using members.
template <class F> void CBaseRender::outsideHostLock(F &&f) {
    if (!hostLock_ || !hostLock_->owns_lock()) {
        f();
        return;
    }
    hostLock_->unlock();
    f();
    hostLock_->lock();
}

void CBaseRender::OverlayPass(DeviceContext &dc, const Rect &dest) {
    // The callbacks are read under the host lock and called with it released; one may
    // change the other meanwhile.
    if (const ZVPlayDrawCallback wrapper = wrapperDraw_) {
        void *const user = wrapperUser_;
        // Record for the callback: the device context pointer at offset 0, then from offset 8 four
        // 32-bit integers for width, height, left and top; the rest stays zero.
        uint8_t record[128] = {};
        DeviceContext *context = &dc;
        std::memcpy(record, &context, sizeof context);
        const int32_t values[4] = {dest.width(), dest.height(), dest.left, dest.top};
        std::memcpy(record + 8, values, sizeof values);
        // Must be set before the callback starts, since the primitives check the context and
        // thread and scale by this rectangle. Both are cleared afterwards, because the context
        // belongs to this frame only.
        overlayDc_ = &dc;
        overlayThread_ = std::this_thread::get_id();
        overlayDest_ = dest;
        // Opaque black at the start of each pass, so a colour set in an earlier frame doesn't
        // carry over.
        pen_ = Color{255, 0, 0, 0};
        outsideHostLock([&] { wrapper(record, user); });
        overlayDc_ = nullptr;
        overlayThread_ = {};
    } else {
        dc.setBkModeTransparent();
        for (int i = 0; i < kOsdCount; ++i) {
            if (!osdUsed_[size_t(i)])
                continue;
            const uint8_t *r = osd_[size_t(i)].data();
            // Face name within bytes 80-115, text within its 48 bytes: a record without a
            // NUL is read no further.
            dc.selectFont(rd32(r + 28), rd32(r + 24), 155, 0, field(r + 80, 36));
            dc.setTextColor(r[32], r[33], r[34]);
            const std::string text = field(r + 132, 48);
            dc.drawText(text.data(), text.size(),
                        {rd32(r + 116), rd32(r + 120), rd32(r + 124), rd32(r + 128)});
        }
    }
    // Runs after either branch, so it paints on top of the wrapper's drawing or the OSD texts.
    if (const DrawFunction fn = drawFn_) {
        void *const user = drawUser_;
        outsideHostLock([&] { fn(&dc, dest.width(), dest.height(), user, dest.left, dest.top); });
    }
}

void CBaseRender::HandCaptures(const uint8_t *picture, CaptureList &requests) {
    if (!requests.empty() && captureHandler_)
        captureHandler_(captureUser_, picture, requests);
}

namespace {
// Clamps, then truncates: 0.5 gives 127, and 1.0 or more gives 255.
uint8_t toByte(float v) {
    const float s = v * 255.0f;
    return s <= 0 ? 0 : s >= 255 ? 255 : uint8_t(s);
}
} // namespace

int CBaseRender::SetColor(const float *rgb) {
    if (!insideWrapperDraw() || !rgb)
        return -1;
    pen_ = Color{255, toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])};
    return 0;
}

// Each line takes four floats, x1, y1, x2, y2, as fractions of the destination: with left 100 and
// width 600, x 0.25 lands at 250.
int CBaseRender::DrawLine(const float *lines, int count) {
    if (!insideWrapperDraw() || !lines || count < 0)
        return -1;
    const Rect &d = overlayDest_;
    for (int i = 0; i < count; ++i) {
        const float *l = lines + 4 * i;
        overlayDc_->drawLine(pen_, 1, d.left + l[0] * d.width(), d.top + l[1] * d.height(),
                             d.left + l[2] * d.width(), d.top + l[3] * d.height());
    }
    return 0;
}

// Each rectangle is left, top, right, bottom in fractions; the canvas wants a size, hence the
// subtractions.
int CBaseRender::DrawRect(const float *rects, int count) {
    if (!insideWrapperDraw() || !rects || count < 0)
        return -1;
    const Rect &d = overlayDest_;
    for (int i = 0; i < count; ++i) {
        const float *r = rects + 4 * i;
        overlayDc_->drawRectangle(pen_, 1, d.left + r[0] * d.width(), d.top + r[1] * d.height(),
                                  (r[2] - r[0]) * d.width(), (r[3] - r[1]) * d.height());
    }
    return 0;
}

int CBaseRender::DrawSolidRect(const float *rects, int count, float alpha) {
    if (!insideWrapperDraw() || !rects || count < 0)
        return -1;
    // A copy, so this call's alpha doesn't alter the pen used by later primitives.
    Color c = pen_;
    c.a = toByte(alpha);
    const Rect &d = overlayDest_;
    for (int i = 0; i < count; ++i) {
        const float *r = rects + 4 * i;
        overlayDc_->fillRectangle(c, d.left + r[0] * d.width(), d.top + r[1] * d.height(),
                                  (r[2] - r[0]) * d.width(), (r[3] - r[1]) * d.height());
    }
    return 0;
}

namespace {
// UTF-8 to UTF-16, at most max code units; malformed bytes become U+FFFD.
std::u16string utf16(const char *s, size_t max) {
    std::u16string out;
    const auto *p = reinterpret_cast<const uint8_t *>(s);
    while (*p && out.size() < max) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            c = 0xFFFD;
        else if (more)
            c &= 0x3F >> more;
        for (; more > 0; --more) {
            // The terminating NUL also fails this test, so a sequence cut short can't read past
            // the string. The offending byte isn't consumed and starts the next character.
            if ((*p & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // A surrogate pair is written whole or not at all, so the limit can't split it.
            if (out.size() + 2 > max)
                break;
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    return out;
}
} // namespace

int CBaseRender::DrawText(const char *utf8, const float *rect) {
    if (!insideWrapperDraw() || !utf8 || !rect)
        return -1;
    const Rect &d = overlayDest_;
    platform::gdi::RectF r;
    // The left edge alone picks the unit for all four values: below 1.1 they are fractions of the
    // destination, otherwise pixels from its top left corner.
    if (rect[0] < 1.1f) {
        r = {d.left + rect[0] * d.width(), d.top + rect[1] * d.height(), (rect[2] - rect[0]) * d.width(),
             (rect[3] - rect[1]) * d.height()};
    } else {
        r = {d.left + rect[0], d.top + rect[1], rect[2] - rect[0], rect[3] - rect[1]};
    }
    const std::u16string text = utf16(utf8, 63);
    overlayDc_->drawString(text.data(), text.size(), "Arial", 16, r, pen_);
    return 0;
}

// Copies the bytes into the first free slot and returns its number, from 1 up, or -1 when all are
// taken. Decoding waits for DrawPicture, so undecodable data is accepted here.
int CBaseRender::UploadPicture(const void *data, int size) {
    if (!data || size <= 0)
        return -1;
    for (int n = 1; n < kPictureSlots; ++n) {
        PictureSlot &slot = pictures_[size_t(n)];
        if (slot.used)
            continue;
        const auto *b = static_cast<const uint8_t *>(data);
        slot.bytes.assign(b, b + size);
        slot.image.reset();
        slot.used = true;
        return n;
    }
    return -1;
}

// Returns 0 for unused or out-of-range numbers too, so deleting twice is harmless.
int CBaseRender::DeletePicture(int n) {
    if (n >= 1 && n < kPictureSlots)
        pictures_[size_t(n)] = PictureSlot{};
    return 0;
}

int CBaseRender::DrawPicture(int n, const float *rect, float alpha) {
    if (!insideWrapperDraw() || !rect || n < 1 || n >= kPictureSlots || !pictures_[size_t(n)].used)
        return -1;
    PictureSlot &slot = pictures_[size_t(n)];
    // The decoded image is kept for later frames; after a failure it stays null and the next call
    // tries again.
    if (!slot.image)
        slot.image = platform::gdi::Image::fromMemory(slot.bytes.data(), slot.bytes.size());
    if (!slot.image)
        return -1;
    const Rect &d = overlayDest_;
    const platform::gdi::RectF r{d.left + rect[0] * d.width(), d.top + rect[1] * d.height(),
                                 (rect[2] - rect[0]) * d.width(), (rect[3] - rect[1]) * d.height()};
    if (alpha == 1.0f)
        overlayDc_->drawImage(*slot.image, r);
    else
        overlayDc_->drawImage(*slot.image, r, alpha);
    return 0;
}

} // namespace zvplay
