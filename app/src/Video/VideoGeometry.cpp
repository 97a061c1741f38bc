/*
 * Fits a picture's box into the item, zooms it about its centre and expresses the result in pixels
 * or clip space. baseSize gives the shape that displayBox and clipQuad both scale to fit, so the
 * two agree. targetRect limits the pan, while wheelZoom and clipQuad take it as given.
 */
#include "Video/VideoGeometry.h"

#include <algorithm>

namespace VideoGeometry {

namespace {

// The unscaled box of an aspect mode; mode 0 has none (it fills the item).
bool baseSize(int aspect, float w, float h, float &bw0, float &bh0) {
    // Modes 1 and 2 keep one side of the source and derive the other as 9/16 of it: 640x480 in
    // mode 1 counts as 640x360.
    switch (aspect) {
    case 0:
        return false;
    case 1:
        bw0 = w;
        bh0 = w * 0.5625f;
        break;
    case 2:
        bw0 = h * 0.5625f;
        bh0 = h;
        break;
    default:
        bw0 = w;
        bh0 = h;
        break;
    }
    return true;
}

void clampAxis(float offset, float size, float extent, float zoom, float &pan) {
    const float zoomed = size * zoom;
    const float shift = offset + (size - size * zoom) * 0.5f; // zoomed box's edge without pan
    if (extent >= zoomed) {
        pan = 0;
        return;
    }
    // With offset 0, size and extent 100 and zoom 2, shift is -50 and the pan stays within -50 to
    // 50: 80 becomes 50, -70 becomes -50.
    const float left = pan + shift;
    if (left >= 0)
        pan = -shift;
    else if (extent > zoomed + left)
        pan = extent - (shift + zoomed);
}

} // namespace

Box displayBox(int aspect, float w, float h, float W, float H) {
    float bw0 = 0, bh0 = 0;
    if (!baseSize(aspect, w, h, bw0, bh0))
        return {0, 0, W, H};
    if (bw0 <= 0 || bh0 <= 0 || W <= 0 || H <= 0)
        return {W * 0.5f, H * 0.5f, 0, 0};
    const float s = std::min(W / bw0, H / bh0);
    const float bw = s * bw0;
    const float bh = s * bh0;
    return {(W - bw) * 0.5f, (H - bh) * 0.5f, bw, bh};
}

void clampPan(const Box &box, float W, float H, float zoom, Pan &pan) {
    clampAxis(box.x, box.width, W, zoom, pan.x);
    clampAxis(box.y, box.height, H, zoom, pan.y);
}

Box targetRect(const Box &box, float W, float H, float zoom, Pan &pan) {
    if (zoom <= 1.0f)
        pan = {};
    clampPan(box, W, H, zoom, pan);
    return {pan.x + box.x + (box.width - box.width * zoom) * 0.5f,
            pan.y + box.y + (box.height - box.height * zoom) * 0.5f, box.width * zoom, box.height * zoom};
}

ZoomStep wheelZoom(float zoom, int angleDeltaY, float X, float Y, float W, float H, Pan pan) {
    const float z0 = zoom;
    // A delta of 120 adds 0.075.
    float z1 = z0 + float(angleDeltaY) * 0.125f * 0.005f;
    if (z1 < minZoom)
        z1 = minZoom;
    if (z1 >= maxZoom)
        z1 = maxZoom;
    // Cursor's distance from the zoomed item's left edge. It grows by z1 / z0 and the pan absorbs
    // the difference: W = X = 100, no pan, zoom 1 to 2 gives a pan of -50.
    const float ex = (W * z0 - W) * 0.5f + X - pan.x;
    const float ey = (H * z0 - H) * 0.5f + Y - pan.y;
    Pan moved;
    moved.x = W * (z1 - z0) * 0.5f + ex - (z1 / z0) * ex + pan.x;
    moved.y = H * (z1 - z0) * 0.5f + ey - (z1 / z0) * ey + pan.y;
    return {z1, moved};
}

Quad clipQuad(int aspect, float w, float h, float W, float H, float zoom, Pan pan) {
    Quad q;
    if (W <= 0 || H <= 0)
        return q;
    float c = 0, f = 0;
    float sx = 1, sy = 1;
    // An empty source leaves both scales at 1, so the quad fills the item before zoom.
    if (baseSize(aspect, w, h, c, f) && c > 0 && f > 0) {
        const float s = std::min(W / c, H / f);
        sx = s * c / W;
        sy = s * f / H;
    }
    q.dx = pan.x * 2 / W;
    q.dy = pan.y * 2 / H;
    q.ex = zoom * sx;
    q.ey = zoom * sy;
    return q;
}

} // namespace VideoGeometry
