#pragma once
// The painted video item: shows the RGB pictures of a video thread with QPainter,
// in the display box of its aspect mode, with wheel zoom (1..4), drag pan and a
// double click that resets the zoom. Everything runs on the GUI thread; pictures
// arrive by queued signal as shared copies.
#include "Video/IVideoStreamView.h"
#include "Video/VideoGeometry.h"

#include <QImage>
#include <QQuickPaintedItem>

class VideoStreamView : public QQuickPaintedItem, public IVideoStreamView {
    Q_OBJECT
    Q_INTERFACES(IVideoStreamView)
    Q_PROPERTY(int index READ getIndex WRITE setIndex)
    Q_PROPERTY(bool zoomMode READ getZoomMode WRITE setZoomMode NOTIFY zoomModeChanged)
    Q_PROPERTY(bool mouseEnabled READ getMouseEnabled WRITE setMouseEnabled)

public:
    explicit VideoStreamView(QQuickItem *parent = nullptr);
    ~VideoStreamView() override;

    int getType() override { return 1; }
    ASPECT_RATIO getAspectRatio() override { return aspect; }

    int getIndex() const { return index; }
    void setIndex(int value) { index = value; }
    bool getZoomMode() const { return zoomMode; }
    void setZoomMode(bool value);
    bool getMouseEnabled() const { return acceptedMouseButtons() != Qt::NoButton; }
    void setMouseEnabled(bool enabled);

    float zoom() const { return zoomFactor; }
    VideoGeometry::Pan pan() const { return panOffset; }
    QImage image() const { return picture; }

    // The zoomed picture's rectangle in the item; corrects the stored pan.
    QRectF targetRect();

    void paint(QPainter *painter) override;

    Q_INVOKABLE void clean();

public slots:
    void imageReady(QImage image);
    void setAspectRatio(IVideoStreamView::ASPECT_RATIO ratio) override;

signals:
    void zoomModeChanged();
    void doubleClickEvent();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QImage picture;
    ASPECT_RATIO aspect = WIDE_16_9;
    int index = 0;
    float zoomFactor = 1.0f;
    VideoGeometry::Pan panOffset;
    int lastX = 0;
    int lastY = 0;
    bool zoomMode = false;
};
