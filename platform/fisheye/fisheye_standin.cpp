// Stand-in for the outside fisheye library: the handle remembers its window and mode;
// a correction scales the square picture onto the window's client area.
#include "platform/fisheye/fisheye_standin.h"

#include "platform/render/x11_window.h"

#include <libyuv.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#define FISHEYE_API extern "C" __attribute__((visibility("default")))

namespace {

// One per fishEyeCreate. The mutex below covers only the report, not these fields, so calls on the
// same handle must not overlap.
struct Handle {
    uint64_t window = 0;
    int mode = 0;
    std::unique_ptr<platform::x11::Presenter> presenter;
    // Kept in the handle because fishEyeCorrect hands out a pointer into rgb.
    std::vector<uint8_t> argb, rgb; // corrected picture, as drawn and as handed back
};

std::mutex mutex; // guards report
FishEyeStandinReport report{};

} // namespace

FISHEYE_API int fishEyeGetChn(int a, int, int, int) {
    return a > 0 ? 1 : 4; // one de-warped view of a wall mount, four of a ceiling mount
}

FISHEYE_API void *fishEyeCreate() {
    std::lock_guard<std::mutex> lock(mutex);
    ++report.created;
    return new Handle;
}

// Returns 1 on success and 0 on a null argument, as the other calls on a handle do. Calling it
// again replaces the window and mode.
FISHEYE_API int fishEyeInit(void *handle, const FishEyeInitBlock *block, int mode) {
    if (!handle || !block)
        return 0;
    auto *h = static_cast<Handle *>(handle);
    h->window = block->window;
    h->mode = mode;
    std::lock_guard<std::mutex> lock(mutex);
    ++report.initialised;
    report.window = block->window;
    report.mode = mode;
    return 1;
}

FISHEYE_API int fishEyeSetMode(void *handle, int mode) {
    if (!handle)
        return 0;
    static_cast<Handle *>(handle)->mode = mode;
    std::lock_guard<std::mutex> lock(mutex);
    report.mode = mode;
    return 1;
}

// Parameters are neither stored nor filled in; only the handle is checked.
FISHEYE_API int fishEyeGetParam(void *handle, void *) {
    return handle ? 1 : 0;
}

FISHEYE_API int fishEyeSetParam(void *handle, const void *) {
    return handle ? 1 : 0;
}

FISHEYE_API int fishEyeUIControl(void *handle, int a, int b, int c) {
    if (!handle)
        return 0;
    std::lock_guard<std::mutex> lock(mutex);
    // Refused commands are counted and recorded too, so a test can see them.
    ++report.controls;
    report.lastControl[0] = a;
    report.lastControl[1] = b;
    report.lastControl[2] = c;
    return a >= 0 ? 1 : 0; // negative commands are refused
}

// Converts the planar picture to ARGB, scales it to the size in rect[2] and rect[3], draws it if
// it can, and returns it as 24-bit rows. The picture handed out belongs to the handle and is valid
// until the next correction or the release.
FISHEYE_API int fishEyeCorrect(void *handle, const FishEyeInput *in, FishEyeOutput *out, const float *rect) {
    if (!handle || !in || !out || !rect || in->format != 20 || !in->planes[0] || !in->planes[1] ||
        !in->planes[2])
        return 0;
    auto *h = static_cast<Handle *>(handle);
    const int side = in->widths[0];
    const int w = int(rect[2]), hgt = int(rect[3]);
    // The source must be square, and the target between 1 and 8192 each way, which bounds the
    // buffers below. The float sizes were truncated, so 0.9 becomes 0 and is refused.
    if (side <= 0 || in->heights[0] != side || w <= 0 || hgt <= 0 || w > 8192 || hgt > 8192)
        return 0;
    // Opened on the first correction and tried again on later ones while it is missing.
    if (!h->presenter)
        h->presenter = platform::x11::Presenter::open();
    h->argb.resize(size_t(w) * hgt * 4);
    std::vector<uint8_t> square(size_t(side) * side * 4);
    libyuv::I420ToARGB(in->planes[0], in->strides[0], in->planes[1], in->strides[1], in->planes[2],
                       in->strides[2], square.data(), side * 4, side, side);
    libyuv::ARGBScale(square.data(), side * 4, side, side, h->argb.data(), w * 4, w, hgt,
                      libyuv::kFilterBilinear);
    // Drawing is optional: without a presenter, window or image the correction still succeeds and
    // returns its picture.
    if (h->presenter && h->window) {
        if (uint32_t *image = h->presenter->image(w, hgt)) {
            const int stride = h->presenter->imageStride();
            // Copied row by row because the image's stride may differ from w * 4.
            for (int y = 0; y < hgt; ++y)
                std::memcpy(reinterpret_cast<uint8_t *>(image) + size_t(y) * stride,
                            h->argb.data() + size_t(y) * w * 4, size_t(w) * 4);
            h->presenter->put(uintptr_t(h->window), 0, 0, 0, 0, w, hgt);
        }
    }
    // 24-bit rows, bottom-up, as the library hands its picture back.
    h->rgb.resize(size_t(w) * hgt * 3);
    // Each output row takes the opposite source row: with hgt 3, row 0 comes from row 2.
    for (int y = 0; y < hgt; ++y)
        libyuv::ARGBToRGB24(h->argb.data() + size_t(hgt - 1 - y) * w * 4, w * 4,
                            h->rgb.data() + size_t(y) * w * 3, w * 3, w, 1);
    out->picture = h->rgb.data();
    out->width = w;
    out->height = hgt;
    std::lock_guard<std::mutex> lock(mutex);
    ++report.corrected;
    if (out->capture)
        ++report.captures;
    return 1;
}

// Clears the caller's pointer, so a second release through it does nothing and is not counted.
FISHEYE_API void fishEyeRealese(void **handle) {
    if (!handle || !*handle)
        return;
    delete static_cast<Handle *>(*handle);
    *handle = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    ++report.released;
}

FISHEYE_API void fishEyeStandinReport(FishEyeStandinReport *out, int reset) {
    // Copy and reset share one lock, so no count falls between them.
    std::lock_guard<std::mutex> lock(mutex);
    if (out)
        *out = report;
    if (reset)
        report = FishEyeStandinReport{};
}
