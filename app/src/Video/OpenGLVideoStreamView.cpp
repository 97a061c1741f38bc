#include "Video/OpenGLVideoStreamView.h"

#include "Video/VideoFrameRenderer.h"

#include <QDebug>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstring>

namespace {

void copyPlane(uchar *dst, const uchar *src, int lineSize, int width, int rows) {
    if (lineSize == width) {
        std::memcpy(dst, src, size_t(width) * size_t(rows));
        return;
    }
    for (int i = 0; i < rows; ++i)
        std::memcpy(dst + size_t(i) * size_t(width), src + qint64(i) * lineSize, size_t(width));
}

} // namespace

OpenGLVideoStreamView::OpenGLVideoStreamView(QQuickItem *parent) : QQuickFramebufferObject(parent) {
    IVideoStreamView::registerMetaType();
    setAcceptedMouseButtons(Qt::LeftButton);
}

OpenGLVideoStreamView::~OpenGLVideoStreamView() {
    // Our releaseResources is no longer reached from QQuickItem's destructor: the
    // renderer must forget this item now, before it can look at a dead one.
    emit stopRendering();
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

bool OpenGLVideoStreamView::setFrame(const uchar *y, const uchar *u, const uchar *v, int yLineSize,
                                     int uLineSize, int vLineSize, int width, int height) {
    if (!y || !u || !v || width <= 0 || height <= 0)
        return false;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Nothing reads past a plane: a line shorter than the plane's width is refused.
    if (yLineSize < width || uLineSize < chromaWidth || vLineSize < chromaWidth)
        return false;
    const qint64 lumaSize = qint64(width) * height;
    const qint64 chromaSize = qint64(chromaWidth) * chromaHeight;
    const qint64 total = lumaSize + 2 * chromaSize;
    std::unique_lock<std::mutex> lock(frameMutex);
    if (total != allocatedSize) {
        planeY.reset(new uchar[size_t(lumaSize)]);
        planeU.reset(new uchar[size_t(chromaSize)]);
        planeV.reset(new uchar[size_t(chromaSize)]);
        allocatedSize = total;
    }
    copyPlane(planeY.get(), y, yLineSize, width, height);
    copyPlane(planeU.get(), u, uLineSize, chromaWidth, chromaHeight);
    copyPlane(planeV.get(), v, vLineSize, chromaWidth, chromaHeight);
    frameWidth = width;
    frameHeight = height;
    ++frameSerial;
    return true;
}

QSize OpenGLVideoStreamView::frameSize() const {
    std::unique_lock<std::mutex> lock(frameMutex);
    return QSize(frameWidth, frameHeight);
}

QByteArray OpenGLVideoStreamView::plane(int which) const {
    std::unique_lock<std::mutex> lock(frameMutex);
    if (frameWidth <= 0 || frameHeight <= 0 || which < 0 || which > 2)
        return QByteArray();
    if (which == 0)
        return QByteArray(reinterpret_cast<const char *>(planeY.get()), frameWidth * frameHeight);
    const int size = ((frameWidth + 1) / 2) * ((frameHeight + 1) / 2);
    return QByteArray(reinterpret_cast<const char *>(which == 1 ? planeU.get() : planeV.get()), size);
}

void OpenGLVideoStreamView::clean() {
    {
        std::unique_lock<std::mutex> lock(frameMutex);
        planeY.reset();
        planeU.reset();
        planeV.reset();
        frameWidth = 0;
        frameHeight = 0;
        allocatedSize = -1;
    }
    update();
}

void OpenGLVideoStreamView::setAspectRatio(IVideoStreamView::ASPECT_RATIO ratio) {
    aspect = ratio;
    update();
}

void OpenGLVideoStreamView::YUV420PFrameReady() {
    update();
}

QQuickFramebufferObject::Renderer *OpenGLVideoStreamView::createRenderer() const {
    auto *renderer = new VideoFrameRenderer();
    auto *self = const_cast<OpenGLVideoStreamView *>(this);
    renderer->setItem(self);
    connect(self, &OpenGLVideoStreamView::stopRendering, renderer, &VideoFrameRenderer::unbindItem,
            Qt::DirectConnection);
    return renderer;
}

void OpenGLVideoStreamView::releaseResources() {
    QQuickFramebufferObject::releaseResources();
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
