/*
 * Owns the current renderer and decides for each picture which kind draws it, or whether a
 * callback takes it instead. One mutex guards all state, but a render step releases it around
 * callbacks, so stepRunning_ marks the step as busy. Meanwhile, window and mode changes are
 * queued, a second picture is dropped, and the renderer can't be replaced by others. When the step
 * ends, the queue runs in order under the lock. Renderers report trouble by result codes, and the
 * step answers -2 and -3 by trying another one.
 */
#include "render/render_host.h"

#include "core/settings.h"
#include "render/renderers.h"

#include <libyuv.h>

#include <cstring>

namespace zvplay {

RenderHost::RenderHost(CaptureHandler handler, void *captureUser)
    : captureHandler_(handler), captureUser_(captureUser) {}

RenderHost::~RenderHost() = default;

// The new renderer gets the window bound at this moment; a later window needs a new renderer,
// which is why binding always makes one.
std::unique_ptr<CBaseRender> RenderHost::make(CBaseRender::Kind kind) {
    switch (kind) {
    case CBaseRender::kD2D1:
        return std::make_unique<CD2D1Render>(window_, captureHandler_, captureUser_);
    case CBaseRender::kDDraw:
        return std::make_unique<CDDrawRender>(window_, captureHandler_, captureUser_);
    case CBaseRender::kFishEye:
        return std::make_unique<CFishEyeRender>(window_, captureHandler_, captureUser_);
    }
    return nullptr;
}

// Settings are carried over while the old renderer still exists; the move then destroys it. A null
// next simply drops the renderer.
void RenderHost::install(std::unique_ptr<CBaseRender> next) {
    if (renderer_ && next)
        renderer_->CarrySettingsTo(*next);
    renderer_ = std::move(next);
}

void RenderHost::BindWindow(ZVPlayWindow window, const ZVPlayWndParam *param) {
    std::lock_guard<std::mutex> lock(lock_);
    bindWindowLocked(window, param);
}

// Expects the lock to be held.
void RenderHost::bindWindowLocked(ZVPlayWindow window, const ZVPlayWndParam *param) {
    if (stepRunning_) {
        // A render step is under way (this may be one of its callbacks): its renderer is
        // replaced once the step ends, and the caller does not wait for it.
        const bool withParam = param != nullptr;
        // The caller's struct may be gone by the time the queue runs, so its contents are kept and
        // not the pointer. Whether there was one is remembered too, since null has its own
        // meaning.
        const ZVPlayWndParam copy = withParam ? *param : ZVPlayWndParam{};
        afterStep_.push_back(
            [this, window, withParam, copy] { bindWindowLocked(window, withParam ? &copy : nullptr); });
        return;
    }
    window_ = reinterpret_cast<uintptr_t>(window);
    // Kept as it was: DirectDraw is off on the G5400, whatever the caller asks.
    directDrawPreferred_ = (param ? param->renderer == 0 : true) && !directDrawDisabled();
    // A fisheye mode wins over the caller's choice. Otherwise DirectDraw is taken when preferred,
    // and also when it isn't but Direct2D is unavailable.
    CBaseRender::Kind kind;
    if (requestedMode_ != kNormalMode)
        kind = CBaseRender::kFishEye;
    else if (directDrawPreferred_)
        kind = CBaseRender::kDDraw;
    else if (platform::d2d::factoryAvailable())
        kind = CBaseRender::kD2D1;
    else
        kind = CBaseRender::kDDraw;
    install(make(kind));
}

// Converts the picture to a 24-bit BMP in the given buffer and passes the callback a record with
// the buffer's address at 0, its size at 8 and the time at 16. The callback runs even when the
// conversion fails; it then gets a record of zeros.
void RenderHost::deliverBmp(std::vector<uint8_t> &bmp, const uint8_t *picture, PictureCallback callback,
                            void *user) {
    const DecodedPicture &pic = pictureOf(picture);
    uint8_t record[144] = {};
    const int w = pic.width, h = pic.height;
    // Computed in 64 bits so that large sizes can't wrap before the limit is checked. 1920x1080
    // gives 5760 * 1080 + 54 = 6220854 bytes.
    const uint64_t rowBytes = uint64_t(w) * 3, image = rowBytes * uint64_t(h), total = image + 54;
    bool ok = w > 0 && h > 0 && total < 0x7FFFFFFF;
    // Grows only, so pictures of the same size reuse the memory.
    if (ok && bmp.size() < total) {
        try {
            bmp.resize(size_t(total));
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    if (ok) {
        uint8_t *b = bmp.data();
        std::memset(b, 0, 54);
        auto put32 = [b](size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
        b[0] = 'B';
        b[1] = 'M';
        put32(2, uint32_t(total));
        // The pixels follow the 14-byte file header and the 40-byte info header, hence 54.
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(-h)); // rows top-down
        b[26] = 1;
        b[28] = 24;
        put32(34, uint32_t(image));
        // Without a V plane the picture is NV12: the U pointer then leads to interleaved U and V.
        if (pic.v)
            ok = libyuv::I420ToRGB24(pic.y, pic.yStride, pic.u, pic.uvStride, pic.v, pic.uvStride, b + 54,
                                     int(rowBytes), w, h) == 0;
        else
            ok = libyuv::NV12ToRGB24(pic.y, pic.yStride, pic.u, pic.uvStride, b + 54, int(rowBytes), w, h) ==
                 0;
        if (ok) {
            const uint8_t *start = b;
            const int32_t size = int32_t(total);
            const uint64_t time = headerTime(picture);
            std::memcpy(record, &start, 8);
            std::memcpy(record + 8, &size, 4);
            std::memcpy(record + 16, &time, 8);
        }
    }
    callback(record, user);
}

int RenderHost::RenderPicture(uint8_t *picture, CaptureList &requests) {
    std::unique_lock<std::mutex> lock(lock_);
    if (stepRunning_) {
        // A step is under way, called back from it or on another thread: the renderer
        // cannot draw twice at once, and nothing waits for a callback.
        lock.unlock();
        requests.clear();
        return 0;
    }
    // From here on, BindWindow, SetFishMode and a second RenderPicture see the step, even while a
    // callback runs with the lock released.
    stepRunning_ = true;
    const int answer = renderStep(lock, picture, requests);
    // A renderer that drew the picture has handed the requests on already.
    requests.clear();
    // Cleared before the queue runs; otherwise the queued calls would find a step under way and
    // queue themselves again.
    stepRunning_ = false;
    // What was asked for meanwhile, in its order.
    std::vector<std::function<void()>> after;
    // Taken out first, so that the loop walks a list nothing else can change. The calls run with
    // the lock still held, as the Locked functions expect.
    after.swap(afterStep_);
    for (auto &f : after)
        f();
    return answer;
}

// Lends the held lock to the renderer for the length of Render only, because it is a local of
// RenderPicture and must not be kept beyond it.
int RenderHost::draw(std::unique_lock<std::mutex> &lock, uint8_t *picture, CaptureList &requests) {
    renderer_->setHostLock(&lock);
    const int r = renderer_->Render(picture, requests);
    renderer_->setHostLock(nullptr);
    return r;
}

int RenderHost::renderStep(std::unique_lock<std::mutex> &lock, uint8_t *picture, CaptureList &requests) {
    // Each callback is read under the lock and called with it released; what it may have
    // changed meanwhile is read again after. The renderer stays for the whole step.
    if (const auto render = reinterpret_cast<RenderCallback>(callbacks_.render)) {
        void *const user = callbacks_.user;
        lock.unlock();
        const int callerAnswer = render(picture, user, &requests);
        lock.lock();
        // 1 lets the step go on. 0 ends it as success, any other answer as -2.
        if (callerAnswer != 1)
            return callerAnswer == 0 ? 0 : -2;
    }
    // An empty picture reaches the render callback above and goes no further.
    if (!picture)
        return 0;
    // With a picture callback set, nothing is drawn in the window: the BMP takes the place of
    // rendering.
    if (const PictureCallback callback = pictureCallback_) {
        void *const user = pictureUser_;
        // The buffer is the step's while the callback reads it.
        std::vector<uint8_t> bmp;
        bmp.swap(bmp_);
        lock.unlock();
        deliverBmp(bmp, picture, callback, user);
        lock.lock();
        bmp_.swap(bmp);
        return 0;
    }
    const bool fisheye = (headerVideoFlags(picture) & kFisheyeFlag) != 0;
    if (fisheye != lastFisheye_) {
        // Stored before the message goes out, so each change of picture type is reported once and
        // not for every frame.
        lastFisheye_ = fisheye;
        if (const ZVPlayMessageCallback callback = messageCallback_) {
            void *const user = messageUser_;
            lock.unlock();
            callback(fisheye ? ZVPLAY_MSG_FISHEYE_PICTURE : ZVPLAY_MSG_NORMAL_PICTURE, user);
            lock.lock();
        }
    }
    renderingStarted_ = true;
    // Copies the channel from the frame header to the place where the renderers read it for their
    // log line.
    pictureChannel(picture) = picture[6];
    int answer = 0;
    if (requestedMode_ == kNormalMode || !fisheye) {
        // A fisheye renderer left from an earlier mode can't draw the normal route, so it counts
        // as unusable and is replaced without being tried.
        const bool usable = renderer_ && !renderer_->isFishEye();
        const int r = usable ? draw(lock, picture, requests) : 0;
        if (!usable || r == -2 || r == -3) {
            std::unique_ptr<CBaseRender> next;
            const bool factory = platform::d2d::factoryAvailable();
            // Example: DirectDraw is preferred and answers -3 for a small picture in a large
            // window. If Direct2D is available, it takes over and draws the same picture below, so
            // the frame isn't lost.
            if (directDrawPreferred_) {
                if (!usable)
                    next = make(CBaseRender::kDDraw);
                else if (factory)
                    next = make(CBaseRender::kD2D1);
            } else {
                next = make(!usable && factory ? CBaseRender::kD2D1 : CBaseRender::kDDraw);
            }
            // Without a replacement the failing renderer stays, and with it the caller's
            // overlay settings.
            if (next) {
                install(std::move(next));
                currentMode_ = kNormalMode;
                // The second try reports only -2. A -1, such as from a hidden window, counts as
                // done, just as it does for the first renderer.
                answer = draw(lock, picture, requests) == -2 ? -2 : 0;
            }
        }
    } else if (renderer_) {
        if (!renderer_->isFishEye()) {
            // Fisheye is requested, but a normal renderer is installed: the picture is drawn
            // uncorrected and the current mode says so.
            currentMode_ = kNormalMode;
        } else if (requestedMode_ != currentMode_) {
            renderer_->SetFishMode(int(requestedMode_));
            currentMode_ = requestedMode_;
        }
        draw(lock, picture, requests);
    }
    return answer;
}

bool RenderHost::PrepareFor(const uint8_t *picture) {
    if (!picture)
        return false;
    const DecodedPicture &pic = pictureOf(picture);
    return PrepareFor(pic.width, pic.height, headerVideoFlags(picture));
}

// Builds DirectDraw or Direct2D surfaces ahead of the first draw. False means that this picture
// won't take the normal route or that a step is busy; true means that the renderer's kind was
// examined and Setup tried, not that Setup succeeded.
bool RenderHost::PrepareFor(int width, int height, uint16_t videoFlags) {
    std::lock_guard<std::mutex> lock(lock_);
    // A step under way draws with the surfaces it has: it sets them up itself.
    if (!renderer_ || stepRunning_ || pictureCallback_ || renderer_->isFishEye())
        return false;
    const bool fisheye = (videoFlags & kFisheyeFlag) != 0;
    if (requestedMode_ != kNormalMode && fisheye)
        return false;
    if (renderer_->kind() == CBaseRender::kDDraw)
        static_cast<CDDrawRender &>(*renderer_).Setup(width, height);
    else if (renderer_->kind() == CBaseRender::kD2D1)
        static_cast<CD2D1Render &>(*renderer_).Setup(width, height);
    return true;
}

int RenderHost::SetFishMode(int mode) {
    std::lock_guard<std::mutex> lock(lock_);
    setFishModeLocked(mode);
    return 0;
}

// Expects the lock to be held. The request is always recorded, even when no renderer can change
// now.
void RenderHost::setFishModeLocked(int mode) {
    if (stepRunning_) {
        // The switch may replace the renderer of the step under way: once the step ends.
        afterStep_.push_back([this, mode] { setFishModeLocked(mode); });
        return;
    }
    requestedMode_ = uint32_t(mode);
    // Already correcting: the same renderer just changes mode. Going back to normal also passes
    // here, and the next picture then finds a fisheye renderer unusable and replaces it.
    if (currentMode_ != kNormalMode && renderer_) {
        renderer_->SetFishMode(mode);
        currentMode_ = uint32_t(mode);
    } else if (window_ && (!renderingStarted_ || lastFisheye_)) {
        // Reached with a window bound, either before the first picture is drawn or after a fisheye
        // one. During normal pictures the renderer is left alone.
        install(make(CBaseRender::kFishEye));
        renderer_->SetFishMode(mode);
        currentMode_ = uint32_t(mode);
    }
}

int RenderHost::FishControl(int a, int b, int c) {
    std::lock_guard<std::mutex> lock(lock_);
    if (currentMode_ != kNormalMode && renderer_)
        renderer_->FishControl(a, b, c);
    return 0;
}

// Passes the news to the present renderer only; a DirectDraw one made later enumerates the
// monitors in its constructor.
void RenderHost::OnMonitorsChanged() {
    std::lock_guard<std::mutex> lock(lock_);
    if (renderer_)
        renderer_->OnMonitorsChanged();
}

// Function and user pointer change together under the lock, and a step reads both before releasing
// it, so they always match.
void RenderHost::SetMessageCallback(ZVPlayMessageCallback callback, void *user) {
    std::lock_guard<std::mutex> lock(lock_);
    messageCallback_ = callback;
    messageUser_ = user;
}

void RenderHost::SetManyCallbacks(const ZVPlayManyCallbacks &block) {
    std::lock_guard<std::mutex> lock(lock_);
    callbacks_ = block;
}

// Takes effect with the next step; one that has already read the old callback still calls it.
void RenderHost::SetPictureCallback(PictureCallback callback, void *user) {
    std::lock_guard<std::mutex> lock(lock_);
    pictureCallback_ = callback;
    pictureUser_ = user;
}

// Without a renderer both outputs keep the caller's values; either pointer may be null.
void RenderHost::GetPictureSize(int *width, int *height) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!renderer_)
        return;
    if (width)
        *width = renderer_->pictureWidth();
    if (height)
        *height = renderer_->pictureHeight();
}

int RenderHost::rendererKind() {
    std::lock_guard<std::mutex> lock(lock_);
    return renderer_ ? int(renderer_->kind()) : -1;
}

uint32_t RenderHost::currentMode() {
    std::lock_guard<std::mutex> lock(lock_);
    return currentMode_;
}

} // namespace zvplay
