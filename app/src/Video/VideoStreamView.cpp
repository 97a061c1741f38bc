/*
 * Keeps the latest picture with its aspect mode, zoom and pan, and draws them on demand. Slots and
 * mouse handlers only change this state and call update(); the later paint works out the
 * rectangle. The handlers store the pan unchecked, and targetRect corrects it when painting.
 */
#include "Video/VideoStreamView.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

VideoStreamView::VideoStreamView(QQuickItem *parent) : QQuickPaintedItem(parent) {
    IVideoStreamView::registerMetaType();
    setAcceptedMouseButtons(Qt::LeftButton);
}

VideoStreamView::~VideoStreamView() {
    qDebug() << "~VideoStreamView()";
}

void VideoStreamView::setZoomMode(bool value) {
    if (value == zoomMode)
        return;
    zoomMode = value;
    emit zoomModeChanged();
}

void VideoStreamView::setMouseEnabled(bool enabled) {
    // Wheel events do not depend on the accepted buttons, so zooming still works when this is off.
    setAcceptedMouseButtons(enabled ? Qt::LeftButton : Qt::NoButton);
}

void VideoStreamView::imageReady(QImage image) {
    picture = std::move(image);
    update();
}

void VideoStreamView::setAspectRatio(IVideoStreamView::ASPECT_RATIO ratio) {
    aspect = ratio;
    update();
}

void VideoStreamView::clean() {
    // One black pixel stretched over the display box; a null picture would make paint draw
    // nothing.
    QImage black(1, 1, QImage::Format_RGB888);
    black.fill(Qt::black);
    picture = black;
    update();
}

QRectF VideoStreamView::targetRect() {
    const float W = float(width());
    const float H = float(height());
    const VideoGeometry::Box box =
        VideoGeometry::displayBox(int(aspect), float(picture.width()), float(picture.height()), W, H);
    // The corrected pan goes back into panOffset, so a drag past the edge leaves no excess and
    // dragging back moves the picture at once.
    return VideoGeometry::targetRect(box, W, H, zoomFactor, panOffset).toRect();
}

void VideoStreamView::paint(QPainter *painter) {
    if (picture.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawImage(targetRect(), picture);
}

void VideoStreamView::mousePressEvent(QMouseEvent *event) {
    lastX = event->x();
    lastY = event->y();
    qDebug().nospace() << "mousePressEvent delta = " << event->buttons() << ", x = " << lastX
                       << ", y = " << lastY;
}

void VideoStreamView::mouseMoveEvent(QMouseEvent *event) {
    // Relative to the last event, so moves arriving between two paints add up.
    panOffset.x += float(event->x() - lastX);
    panOffset.y += float(event->y() - lastY);
    lastX = event->x();
    lastY = event->y();
    update();
    qDebug().nospace() << "mouseMoveEvent x = " << panOffset.x << ", y = " << panOffset.y;
}

void VideoStreamView::mouseDoubleClickEvent(QMouseEvent *) {
    // The pan needs no reset here: targetRect zeroes it at zoom 1.
    zoomFactor = 1.0f;
    zoomMode = false;
    emit zoomModeChanged();
    update();
    emit doubleClickEvent();
}

void VideoStreamView::wheelEvent(QWheelEvent *event) {
    const QPointF at = event->position();
    const auto step = VideoGeometry::wheelZoom(zoomFactor, event->angleDelta().y(), float(at.x()),
                                               float(at.y()), float(width()), float(height()), panOffset);
    zoomFactor = step.zoom;
    panOffset = step.pan;
    // zoomMode follows the factor and signals only on a change: 1 to 1.075 turns it on, further
    // steps up are silent.
    if (zoomFactor > 1.0f && !zoomMode) {
        zoomMode = true;
        emit zoomModeChanged();
    } else if (zoomFactor <= 1.0f && zoomMode) {
        zoomMode = false;
        emit zoomModeChanged();
    }
    update();
}
