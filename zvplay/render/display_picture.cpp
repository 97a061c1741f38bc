#include "render/display_picture.h"

#include "core/settings.h"

#include <cstdlib>
#include <cstring>

namespace zvplay {

size_t displayPictureSize(int width, int height) {
    const size_t w = size_t(width), h = size_t(height);
    const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    return w * h + 2 * chroma + 104;
}

uint8_t *AllocDisplayPicture(int width, int height) {
    if (width <= 0 || height <= 0 || failAllocation())
        return nullptr;
    auto *p = static_cast<uint8_t *>(std::malloc(displayPictureSize(width, height)));
    if (!p)
        return nullptr;
    std::memset(p, 0, kPicturePlanesAt);
    DecodedPicture &d = pictureOf(p);
    const size_t w = size_t(width), h = size_t(height), cw = (w + 1) / 2, ch = (h + 1) / 2;
    d.y = p + kPicturePlanesAt;
    d.u = d.y + w * h;
    d.v = d.u + cw * ch;
    d.width = width;
    d.height = height;
    d.yStride = width;
    d.uvStride = int32_t(cw);
    return p;
}

void FreeDisplayPicture(uint8_t *picture) {
    std::free(picture);
}

} // namespace zvplay
