/*
 * Corrects fisheye pictures through an external library whose functions come from a runtime table
 * and may be absent. The constructor creates the library's handle for the window, and without a
 * handle or a correct function Render gives -1. Render crops the picture to a centred square,
 * applies a pending mode, fills the library's input block by byte offsets and lets it draw at the
 * window's size. When captures are waiting, the library's own output is wrapped in a temporary
 * record and handed on.
 */
#include "render/renderers.h"

#include "core/diag.h"

#include "platform/render/x11_window.h"

#include <libyuv.h>

#include <cstring>

using namespace zvplay;

namespace {
using CreateFn = void *(*)();
using InitFn = int (*)(void *, const void *, int);
using SetModeFn = int (*)(void *, int);
using CorrectFn = int (*)(void *, const void *, void *, const float *);
using ControlFn = int (*)(void *, int, int, int);
using ReleaseFn = void (*)(void **);

// The library's blocks are plain byte arrays, so values are copied in and out by memcpy, which
// needs no alignment.
template <class T> void put(uint8_t *block, size_t at, T v) {
    std::memcpy(block + at, &v, sizeof v);
}
template <class T> T get(const uint8_t *block, size_t at) {
    T v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}
} // namespace

CFishEyeRender::CFishEyeRender(uintptr_t window, CaptureHandler handler, void *captureUser)
    : CBaseRender(kFishEye, window, true, handler, captureUser), api_(runtimeTable().fishEye) {
    if (!api_ || !api_->create || !api_->init)
        return;
    handle_ = reinterpret_cast<CreateFn>(api_->create)();
    if (!handle_)
        return;
    uint8_t block[56] = {};
    put<uint64_t>(block, 40, uint64_t(window));
    reinterpret_cast<InitFn>(api_->init)(handle_, block, 0);
}

CFishEyeRender::~CFishEyeRender() {
    if (handle_ && api_->release)
        reinterpret_cast<ReleaseFn>(api_->release)(&handle_);
}

// Only notes the mode. Render passes it to the library just before drawing, so several changes
// between two pictures cost one call.
int CFishEyeRender::SetFishMode(int mode) {
    requestedMode_ = mode;
    return 0;
}

int CFishEyeRender::FishControl(int a, int b, int c) {
    if (!handle_ || !api_->uiControl)
        return -1;
    // The library answers nonzero for success; here success is 0.
    return reinterpret_cast<ControlFn>(api_->uiControl)(handle_, a, b, c) != 0 ? 0 : -1;
}

int CFishEyeRender::Render(uint8_t *picture, CaptureList &requests) {
    if (!handle_ || !api_->correct)
        return -1;
    // A copy, because the crop below redirects planes and sizes while the caller's record must
    // keep its own.
    DecodedPicture pic = pictureOf(picture);
    uint8_t header[40];
    std::memcpy(header, picture, 40);
    if (pic.width <= 1 || pic.height <= 1)
        return -1;
    if (pic.width != pic.height) {
        // For 1920x1080, side is 1080 and off is 840 / 4 = 210: luma skips 420 columns and chroma
        // 210. Counting in chroma samples keeps the luma offset even, so the colours stay aligned
        // with the brightness. The side is made even for the same halving.
        const int side = (pic.width < pic.height ? pic.width : pic.height) & ~1;
        const int off = ((pic.width > pic.height ? pic.width : pic.height) - side) / 4;
        const bool wide = pic.width > pic.height;
        const size_t luma = size_t(side) * side, chroma = luma / 4;
        // The buffer only grows, so a steady stream allocates once.
        if (square_.size() < luma + 2 * chroma)
            square_.resize(luma + 2 * chroma);
        uint8_t *y = square_.data(), *u = y + luma, *v = u + chroma;
        const uint8_t *sy = pic.y + (wide ? off * 2 : size_t(off) * 2 * pic.yStride);
        const uint8_t *su = pic.u + (wide ? off : size_t(off) * pic.uvStride);
        const uint8_t *sv = pic.v + (wide ? off : size_t(off) * pic.uvStride);
        libyuv::I420Copy(sy, pic.yStride, su, pic.uvStride, sv, pic.uvStride, y, side, u, side / 2, v,
                         side / 2, side, side);
        pic.y = y;
        pic.u = u;
        pic.v = v;
        pic.width = pic.height = side;
        pic.yStride = side;
        pic.uvStride = side / 2;
        // Width and height in the copied header, low byte first, so that a capture reports the
        // square: 1080 is stored as 0x38, 0x04.
        header[32] = uint8_t(side);
        header[33] = uint8_t(side >> 8);
        header[34] = uint8_t(side);
        header[35] = uint8_t(side >> 8);
    }
    width_ = pic.width;
    height_ = pic.height;
    platform::x11::WindowState state;
    if (!windowState(state) || !state.visible || state.width <= 0 || state.height <= 0)
        return -1;
    // The mode counts as applied only after the library was told; without a setMode function it
    // stays pending.
    if (requestedMode_ != appliedMode_ && api_->setMode) {
        reinterpret_cast<SetModeFn>(api_->setMode)(handle_, requestedMode_);
        appliedMode_ = requestedMode_;
    }
    const int side = pic.width;
    put<int32_t>(input_, 0, 20);
    put<const uint8_t *>(input_, 8, pic.y);
    put<const uint8_t *>(input_, 16, pic.u);
    put<const uint8_t *>(input_, 24, pic.v);
    // Widths of Y, U and V, then their heights, then their strides, written as one run of 36 bytes
    // from offset 32.
    const int32_t dims[9] = {side,     side / 2,    side / 2,     side,        side / 2,
                             side / 2, pic.yStride, pic.uvStride, pic.uvStride};
    std::memcpy(input_ + 32, dims, sizeof dims);
    outputRect_[0] = 0;
    outputRect_[1] = 0;
    outputRect_[2] = float(state.width);
    outputRect_[3] = float(state.height);
    // Set only around a call that has captures waiting and cleared right after, as output_ is kept
    // from picture to picture.
    output_[944] = requests.empty() ? 0 : 1;
    reinterpret_cast<CorrectFn>(api_->correct)(handle_, input_, output_, outputRect_);
    output_[944] = 0;
    if (!firstLogged_) {
        firstLogged_ = true;
        diagLine("===zv fisheye channel:%d\n", int(pictureChannel(picture)));
    }
    if (!requests.empty()) {
        // The record lives on the stack, so it is valid only until HandCaptures returns. Its U and
        // V pointers stay null: the library's output is reached through the Y pointer alone.
        uint8_t record[96] = {};
        std::memcpy(record, header, 40);
        DecodedPicture &out = *reinterpret_cast<DecodedPicture *>(record + 40);
        out.y = get<uint8_t *>(output_, 16);
        out.width = get<int32_t>(output_, 52);
        out.height = get<int32_t>(output_, 64);
        HandCaptures(record, requests);
    }
    return 0;
}
