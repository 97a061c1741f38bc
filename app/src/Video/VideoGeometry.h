#pragma once
// Where a picture goes inside a video item: the display box of each aspect mode, the
// zoomed target with its pan kept inside the item, the wheel zoom step and the clip
// space quad of the OpenGL view. Pure functions in single precision, shared by both
// views so they place a picture alike.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace VideoGeometry {

struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    QRectF toRect() const { return QRectF(x, y, width, height); }
};

struct Pan {
    float x = 0, y = 0;
};

constexpr float minZoom = 1.0f;
constexpr float maxZoom = 4.0f;

// The box of a source of size w x h inside an item of size W x H for an aspect mode.
// An empty source or item gives an empty box.
Box displayBox(int aspect, float w, float h, float W, float H);

// Corrects the pan so that along each axis where the zoomed box is larger than the
// item no background shows at an edge, and centres the axes where it is not.
void clampPan(const Box &box, float W, float H, float zoom, Pan &pan);

// The box zoomed about its centre and shifted by the pan; corrects the pan first
// (a zoom of 1 or less resets it).
Box targetRect(const Box &box, float W, float H, float zoom, Pan &pan);

// One wheel turn: the new zoom within [1, 4] and the pan that keeps the point under
// the cursor (X, Y) in place.
struct ZoomStep {
    float zoom;
    Pan pan;
};
ZoomStep wheelZoom(float zoom, int angleDeltaY, float X, float Y, float W, float H, Pan pan);

// The OpenGL quad in clip space: centre (dx, dy) and half extents (ex, ey).
struct Quad {
    float dx = 0, dy = 0, ex = 1, ey = 1;
};
Quad clipQuad(int aspect, float w, float h, float W, float H, float zoom, Pan pan);

} // namespace VideoGeometry
