#include "render/render_host.h"

#include "core/settings.h"
#include "render/renderers.h"

#include <libyuv.h>

#include <cstring>

namespace zvplay {

namespace {
// The hosts whose render step runs on this thread, innermost last.
thread_local std::vector<const RenderHost *> renderingHosts;
} // namespace

// While it lasts, the host's render step runs on this thread and holds the host lock.
struct RenderHost::RenderStep {
    explicit RenderStep(const RenderHost *host) { renderingHosts.push_back(host); }
    ~RenderStep() { renderingHosts.pop_back(); }
    RenderStep(const RenderStep &) = delete;
    RenderStep &operator=(const RenderStep &) = delete;
};

bool RenderHost::renderingHere() const {
    for (const RenderHost *h : renderingHosts)
        if (h == this)
            return true;
    return false;
}

RenderHost::RenderHost(CaptureHandler handler, void *captureUser)
    : captureHandler_(handler), captureUser_(captureUser) {}

RenderHost::~RenderHost() = default;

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

void RenderHost::install(std::unique_ptr<CBaseRender> next) {
    if (renderer_ && next)
        renderer_->CarrySettingsTo(*next);
    renderer_ = std::move(next);
}

void RenderHost::BindWindow(ZVPlayWindow window, const ZVPlayWndParam *param) {
    locked([&] { bindWindowLocked(window, param); });
}

void RenderHost::bindWindowLocked(ZVPlayWindow window, const ZVPlayWndParam *param) {
    if (drawing_) {
        // Called back by the drawing renderer: it is replaced once it has drawn.
        const bool withParam = param != nullptr;
        const ZVPlayWndParam copy = withParam ? *param : ZVPlayWndParam{};
        afterDraw_.push_back(
            [this, window, withParam, copy] { bindWindowLocked(window, withParam ? &copy : nullptr); });
        return;
    }
    window_ = reinterpret_cast<uintptr_t>(window);
    // Kept as it was: DirectDraw is off on the G5400, whatever the caller asks.
    directDrawPreferred_ = (param ? param->renderer == 0 : true) && !directDrawDisabled();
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

void RenderHost::makeBmp(const uint8_t *picture) {
    const DecodedPicture &pic = pictureOf(picture);
    uint8_t record[144] = {};
    const int w = pic.width, h = pic.height;
    const uint64_t rowBytes = uint64_t(w) * 3, image = rowBytes * uint64_t(h), total = image + 54;
    bool ok = w > 0 && h > 0 && total < 0x7FFFFFFF;
    if (ok && bmp_.size() < total) {
        try {
            bmp_.resize(size_t(total));
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    if (ok) {
        uint8_t *b = bmp_.data();
        std::memset(b, 0, 54);
        auto put32 = [b](size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
        b[0] = 'B';
        b[1] = 'M';
        put32(2, uint32_t(total));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(-h)); // rows top-down
        b[26] = 1;
        b[28] = 24;
        put32(34, uint32_t(image));
        if (pic.v)
            ok = libyuv::I420ToRGB24(pic.y, pic.yStride, pic.u, pic.uvStride, pic.v, pic.uvStride, b + 54,
                                     int(rowBytes), w, h) == 0;
        else
            ok = libyuv::NV12ToRGB24(pic.y, pic.yStride, pic.u, pic.uvStride, b + 54, int(rowBytes), w, h) == 0;
        if (ok) {
            const uint8_t *bmp = b;
            const int32_t size = int32_t(total);
            const uint64_t time = headerTime(picture);
            std::memcpy(record, &bmp, 8);
            std::memcpy(record + 8, &size, 4);
            std::memcpy(record + 16, &time, 8);
        }
    }
    pictureCallback_(record, pictureUser_);
}

int RenderHost::RenderPicture(uint8_t *picture, CaptureList &requests) {
    return locked([&] {
        RenderStep step(this);
        return renderPictureLocked(picture, requests);
    });
}

int RenderHost::drawLocked(uint8_t *picture, CaptureList &requests) {
    drawing_ = true;
    const int r = renderer_->Render(picture, requests);
    drawing_ = false;
    return r;
}

int RenderHost::renderPictureLocked(uint8_t *picture, CaptureList &requests) {
    if (drawing_) {
        // Called back by the drawing renderer: it cannot draw twice at once.
        requests.clear();
        return 0;
    }
    int answer = 0;
    const auto render = reinterpret_cast<RenderCallback>(callbacks_.render);
    int callerAnswer = 1;
    if (render)
        callerAnswer = render(picture, callbacks_.user, &requests);
    if (callerAnswer != 1) {
        answer = callerAnswer == 0 ? 0 : -2;
    } else if (pictureCallback_ && picture) {
        makeBmp(picture);
    } else if (picture) {
        const bool fisheye = (headerVideoFlags(picture) & kFisheyeFlag) != 0;
        if (fisheye != lastFisheye_ && messageCallback_)
            messageCallback_(fisheye ? ZVPLAY_MSG_FISHEYE_PICTURE : ZVPLAY_MSG_NORMAL_PICTURE, messageUser_);
        lastFisheye_ = fisheye;
        renderingStarted_ = true;
        pictureChannel(picture) = picture[6];
        if (requestedMode_ == kNormalMode || !fisheye) {
            const bool usable = renderer_ && !renderer_->isFishEye();
            int r = usable ? drawLocked(picture, requests) : 0;
            if (!usable || r == -2 || r == -3) {
                std::unique_ptr<CBaseRender> next;
                const bool factory = platform::d2d::factoryAvailable();
                if (directDrawPreferred_) {
                    if (!usable)
                        next = make(CBaseRender::kDDraw);
                    else if (factory)
                        next = make(CBaseRender::kD2D1);
                } else {
                    next = make(!usable && factory ? CBaseRender::kD2D1 : CBaseRender::kDDraw);
                }
                // Without a replacement the failing renderer stays, and with it the
                // caller's overlay settings.
                if (next) {
                    install(std::move(next));
                    currentMode_ = kNormalMode;
                    answer = drawLocked(picture, requests) == -2 ? -2 : 0;
                }
            }
        } else if (renderer_) {
            if (!renderer_->isFishEye()) {
                currentMode_ = kNormalMode;
            } else if (requestedMode_ != currentMode_) {
                renderer_->SetFishMode(int(requestedMode_));
                currentMode_ = requestedMode_;
            }
            drawLocked(picture, requests);
        }
    }
    // A renderer that drew the picture has handed the requests on already.
    requests.clear();
    // What the draw callbacks asked for, in their order.
    std::vector<std::function<void()>> after;
    after.swap(afterDraw_);
    for (auto &f : after)
        f();
    return answer;
}

bool RenderHost::PrepareFor(const uint8_t *picture) {
    if (!picture)
        return false;
    const DecodedPicture &pic = pictureOf(picture);
    return PrepareFor(pic.width, pic.height, headerVideoFlags(picture));
}

bool RenderHost::PrepareFor(int width, int height, uint16_t videoFlags) {
    return locked([&] { return prepareForLocked(width, height, videoFlags); });
}

bool RenderHost::prepareForLocked(int width, int height, uint16_t videoFlags) {
    if (!renderer_ || pictureCallback_ || renderer_->isFishEye())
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
    return locked([&] { return setFishModeLocked(mode); });
}

int RenderHost::setFishModeLocked(int mode) {
    if (drawing_) {
        // Called back by the drawing renderer, which the switch may replace: after it drew.
        afterDraw_.push_back([this, mode] { setFishModeLocked(mode); });
        return 0;
    }
    requestedMode_ = uint32_t(mode);
    if (currentMode_ != kNormalMode && renderer_) {
        renderer_->SetFishMode(mode);
        currentMode_ = uint32_t(mode);
    } else if (window_ && (!renderingStarted_ || lastFisheye_)) {
        install(make(CBaseRender::kFishEye));
        renderer_->SetFishMode(mode);
        currentMode_ = uint32_t(mode);
    }
    return 0;
}

int RenderHost::FishControl(int a, int b, int c) {
    return locked([&] {
        if (currentMode_ != kNormalMode && renderer_)
            renderer_->FishControl(a, b, c);
        return 0;
    });
}

void RenderHost::OnMonitorsChanged() {
    locked([&] {
        if (renderer_)
            renderer_->OnMonitorsChanged();
    });
}

void RenderHost::SetMessageCallback(ZVPlayMessageCallback callback, void *user) {
    locked([&] {
        messageCallback_ = callback;
        messageUser_ = user;
    });
}

void RenderHost::SetManyCallbacks(const ZVPlayManyCallbacks &block) {
    locked([&] { callbacks_ = block; });
}

void RenderHost::SetPictureCallback(PictureCallback callback, void *user) {
    locked([&] {
        pictureCallback_ = callback;
        pictureUser_ = user;
    });
}

void RenderHost::GetPictureSize(int *width, int *height) {
    locked([&] {
        if (!renderer_)
            return;
        if (width)
            *width = renderer_->pictureWidth();
        if (height)
            *height = renderer_->pictureHeight();
    });
}

int RenderHost::rendererKind() {
    return locked([&] { return renderer_ ? int(renderer_->kind()) : -1; });
}

uint32_t RenderHost::currentMode() {
    return locked([&] { return currentMode_; });
}

} // namespace zvplay
