#include "Video/OpenGLVideoStreamView.h"

#include "Video/FramePacer.h"
#include "Video/VideoFrameRenderer.h"

#include <QDebug>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

void copyPlane(uchar *dst, int dstLine, const uchar *src, int srcLine, int width, int rows) {
    if (srcLine == width && dstLine == width) {
        std::memcpy(dst, src, size_t(width) * size_t(rows));
        return;
    }
    for (int i = 0; i < rows; ++i)
        std::memcpy(dst + qint64(i) * dstLine, src + qint64(i) * srcLine, size_t(width));
}

// Marks the pictures whose buffers the copying road made (their opaque field).
char copiedTag = 0;

bool hasPicture(const AVFrame *f) {
    return f && f->buf[0] && f->data[0];
}

} // namespace

OpenGLVideoStreamView::OpenGLVideoStreamView(QQuickItem *parent) : QQuickItem(parent) {
    IVideoStreamView::registerMetaType();
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    inWindow = window() != nullptr; // made in one: no scene change reaches this class then
    newest = av_frame_alloc();
    earlier = av_frame_alloc();
    taken = av_frame_alloc();
    staging = av_frame_alloc();
    if (!newest || !earlier || !taken || !staging) {
        av_frame_free(&newest);
        av_frame_free(&earlier);
        av_frame_free(&taken);
        av_frame_free(&staging);
        throw std::bad_alloc();
    }
}

OpenGLVideoStreamView::~OpenGLVideoStreamView() {
    // The node holds references of its own: it needs nothing of this item.
    std::unique_lock<std::mutex> lock(frameMutex);
    av_frame_free(&newest);
    av_frame_free(&earlier);
    av_frame_free(&taken);
    av_frame_free(&staging);
}

void OpenGLVideoStreamView::setZoomMode(bool value) {
    if (value == zoomMode)
        return;
    zoomMode = value;
    emit zoomModeChanged();
}

void OpenGLVideoStreamView::setMouseEnabled(bool enabled) {
    setAcceptedMouseButtons(enabled ? Qt::LeftButton : Qt::NoButton);
}

void OpenGLVideoStreamView::recycleLocked(AVFrame *picture) {
    // Only the copying road's own buffers come back: a decoder's picture kept here would
    // hold a buffer of the decoder's pool, which then makes another.
    if (!hasPicture(staging) && hasPicture(picture) && picture->opaque == &copiedTag &&
        av_frame_is_writable(picture))
        av_frame_move_ref(staging, picture);
    av_frame_unref(picture);
}

void OpenGLVideoStreamView::queueLocked(AVFrame *picture) {
    // A third before a frame took either drops the oldest, counted; out of a window,
    // where nothing draws, a second drops what waits.
    for (AVFrame *waiting : {earlier, newest}) {
        if (hasPicture(waiting) && (waiting == earlier || !inWindow.load())) {
            ++replaced;
            recycleLocked(waiting);
        }
    }
    if (hasPicture(newest)) {
        av_frame_move_ref(earlier, newest);
        earlierSerial = newestSerial;
    }
    av_frame_move_ref(newest, picture);
    newestSerial = ++frameSerial;
    frameWidth = newest->width;
    frameHeight = newest->height;
}

bool OpenGLVideoStreamView::setFrame(AVFrame *picture) {
    if (!hasPicture(picture) || picture->format != AV_PIX_FMT_YUV420P || picture->width <= 0 ||
        picture->height <= 0 || !picture->data[1] || !picture->data[2] ||
        picture->linesize[0] < picture->width || picture->linesize[1] < (picture->width + 1) / 2 ||
        picture->linesize[2] < (picture->width + 1) / 2)
        return false;
    std::unique_lock<std::mutex> lock(frameMutex);
    queueLocked(picture);
    return true;
}

// The copying road, for planes that are not in a reference-counted picture. It copies
// under the lock: nothing on the live road takes it.
bool OpenGLVideoStreamView::setFrame(const uchar *y, const uchar *u, const uchar *v, int yLineSize,
                                     int uLineSize, int vLineSize, int width, int height) {
    if (!y || !u || !v || width <= 0 || height <= 0)
        return false;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Nothing reads past a plane: a line shorter than the plane's width is refused.
    if (yLineSize < width || uLineSize < chromaWidth || vLineSize < chromaWidth)
        return false;
    std::unique_lock<std::mutex> lock(frameMutex);
    if (!hasPicture(staging) || staging->width != width || staging->height != height ||
        av_frame_is_writable(staging) == 0) {
        av_frame_unref(staging);
        staging->format = AV_PIX_FMT_YUV420P;
        staging->width = width;
        staging->height = height;
        staging->opaque = &copiedTag;
        if (av_frame_get_buffer(staging, 0) < 0) {
            av_frame_unref(staging);
            return false;
        }
    }
    copyPlane(staging->data[0], staging->linesize[0], y, yLineSize, width, height);
    copyPlane(staging->data[1], staging->linesize[1], u, uLineSize, chromaWidth, chromaHeight);
    copyPlane(staging->data[2], staging->linesize[2], v, vLineSize, chromaWidth, chromaHeight);
    // Its references move on; the buffers of a picture let go later come back here.
    queueLocked(staging);
    return true;
}

bool OpenGLVideoStreamView::takePicture(quint64 uploaded, quint64 &serial, AVFrame *into, bool *more) {
    if (!into)
        return false;
    std::unique_lock<std::mutex> lock(frameMutex);
    AVFrame *next = hasPicture(earlier) ? earlier : hasPicture(newest) ? newest : nullptr;
    if (more)
        *more = next == earlier;
    if (next) {
        // A copied picture's buffers go back to the copying road once the node lets go.
        recycleLocked(taken);
        av_frame_move_ref(taken, next);
        takenSerial = next == earlier ? earlierSerial : newestSerial;
        ++drawn;
    } else if (!hasPicture(taken) || takenSerial == uploaded) {
        return false;
    }
    av_frame_unref(into);
    if (av_frame_ref(into, taken) < 0)
        return false;
    serial = takenSerial;
    return true;
}

QSGNode *OpenGLVideoStreamView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<VideoNode *>(old);
    if (!node)
        node = new VideoNode();
    VideoTextures &textures = node->textures();
    bool more = false;
    if (takePicture(node->uploadedSerial, node->uploadedSerial, textures.nextPicture(), &more))
        textures.pictureTaken();
    // The newer waiting picture goes into the next frame (asked for on the GUI thread).
    if (more)
        QMetaObject::invokeMethod(this, "YUV420PFrameReady", Qt::QueuedConnection);
    // The picture (the last one taken: clean() leaves it on screen) in its box, zoomed
    // and panned, cut to the item; black around it, and all black before the first.
    const float W = float(width());
    const float H = float(height());
    QRectF shown, source;
    if (textures.hasPicture() && W > 0 && H > 0) {
        const auto q = VideoGeometry::clipQuad(int(aspect), float(textures.pictureWidth()),
                                               float(textures.pictureHeight()), W, H, zoomFactor, panOffset);
        const QRectF quad(qreal(W * (1 + q.dx - q.ex) / 2), qreal(H * (1 + q.dy - q.ey) / 2), qreal(W * q.ex),
                          qreal(H * q.ey));
        shown = quad.intersected(QRectF(0, 0, qreal(W), qreal(H)));
        if (!shown.isEmpty())
            source = QRectF((shown.left() - quad.left()) / quad.width(),
                            (shown.top() - quad.top()) / quad.height(), shown.width() / quad.width(),
                            shown.height() / quad.height());
        // Screen pixels per picture pixel, along the larger of the two scales.
        const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
        textures.setScale(ratio * std::max(quad.width() / textures.pictureWidth(),
                                           quad.height() / textures.pictureHeight()));
    }
    node->place(shown, source, W, H);
    return node;
}

void OpenGLVideoStreamView::geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

const AVFrame *OpenGLVideoStreamView::newestLocked() const {
    return hasPicture(newest) ? newest : hasPicture(taken) ? taken : nullptr;
}

int OpenGLVideoStreamView::waitingPictures() const {
    std::unique_lock<std::mutex> lock(frameMutex);
    return (hasPicture(newest) ? 1 : 0) + (hasPicture(earlier) ? 1 : 0);
}

QSize OpenGLVideoStreamView::frameSize() const {
    std::unique_lock<std::mutex> lock(frameMutex);
    return QSize(frameWidth, frameHeight);
}

QByteArray OpenGLVideoStreamView::plane(int which) const {
    std::unique_lock<std::mutex> lock(frameMutex);
    const AVFrame *picture = newestLocked();
    if (!picture || which < 0 || which > 2)
        return QByteArray();
    const int w = which ? (picture->width + 1) / 2 : picture->width;
    const int h = which ? (picture->height + 1) / 2 : picture->height;
    QByteArray out(w * h, Qt::Uninitialized);
    copyPlane(reinterpret_cast<uchar *>(out.data()), w, picture->data[which], picture->linesize[which], w, h);
    return out;
}

void OpenGLVideoStreamView::clean() {
    {
        std::unique_lock<std::mutex> lock(frameMutex);
        av_frame_unref(newest);
        av_frame_unref(earlier);
        av_frame_unref(taken);
        av_frame_unref(staging);
        frameWidth = 0;
        frameHeight = 0;
    }
    update();
}

void OpenGLVideoStreamView::setAspectRatio(IVideoStreamView::ASPECT_RATIO ratio) {
    aspect = ratio;
    update();
}

void OpenGLVideoStreamView::YUV420PFrameReady() {
    if (QQuickWindow *w = window())
        FramePacer::of(w)->request(this);
    else
        update();
}

void OpenGLVideoStreamView::itemChange(ItemChange change, const ItemChangeData &value) {
    if (change == ItemSceneChange)
        inWindow = value.window != nullptr;
    QQuickItem::itemChange(change, value);
}

void OpenGLVideoStreamView::releaseResources() {
    // Out of its window: the scene graph lets go of the node (and its textures).
    QQuickItem::releaseResources();
    emit stopRendering();
}

VideoGeometry::Box OpenGLVideoStreamView::displayBox() const {
    const QSize frame = frameSize();
    return VideoGeometry::displayBox(int(aspect), float(frame.width()), float(frame.height()), float(width()),
                                     float(height()));
}

void OpenGLVideoStreamView::clampPan() {
    VideoGeometry::clampPan(displayBox(), float(width()), float(height()), zoomFactor, panOffset);
}

void OpenGLVideoStreamView::mousePressEvent(QMouseEvent *event) {
    lastX = event->x();
    lastY = event->y();
    qDebug().nospace() << "mousePressEvent delta = " << event->buttons() << ", x = " << lastX
                       << ", y = " << lastY;
}

void OpenGLVideoStreamView::mouseMoveEvent(QMouseEvent *event) {
    panOffset.x += float(event->x() - lastX);
    panOffset.y += float(event->y() - lastY);
    lastX = event->x();
    lastY = event->y();
    clampPan();
    update();
    qDebug().nospace() << "mouseMoveEvent x = " << panOffset.x << ", y = " << panOffset.y;
}

void OpenGLVideoStreamView::mouseDoubleClickEvent(QMouseEvent *) {
    zoomFactor = 1.0f;
    panOffset = {};
    zoomMode = false;
    emit zoomModeChanged();
    update();
    emit doubleClickEvent();
}

void OpenGLVideoStreamView::wheelEvent(QWheelEvent *event) {
    const QPointF at = event->position();
    const auto step = VideoGeometry::wheelZoom(zoomFactor, event->angleDelta().y(), float(at.x()),
                                               float(at.y()), float(width()), float(height()), panOffset);
    zoomFactor = step.zoom;
    panOffset = step.pan;
    clampPan();
    if (zoomFactor > 1.0f && !zoomMode) {
        zoomMode = true;
        emit zoomModeChanged();
    } else if (zoomFactor <= 1.0f && zoomMode) {
        zoomMode = false;
        emit zoomModeChanged();
    }
    update();
}
