#pragma once
// The OpenGL video item: a video thread copies each YUV 4:2:0 picture into it
// (setFrame, video thread), its VideoFrameRenderer uploads the planes as textures on
// Qt Quick's render thread and converts them to RGB in a shader. Same aspect modes,
// wheel zoom, drag pan and double click as the painted view.
//
// Threads: setFrame on the video thread, synchronize on the render thread (GUI thread
// blocked), everything else on the GUI thread. The frame mutex guards the planes and
// the frame size; zoom, pan and aspect are GUI-thread state read during synchronize.
#include "Video/IVideoStreamView.h"
#include "Video/VideoGeometry.h"

#include <QByteArray>
#include <QQuickFramebufferObject>
#include <QSize>

#include <memory>
#include <mutex>

class VideoFrameRenderer;

class OpenGLVideoStreamView : public QQuickFramebufferObject, public IVideoStreamView {
    Q_OBJECT
    Q_INTERFACES(IVideoStreamView)
    Q_PROPERTY(int index READ getIndex WRITE setIndex)
    Q_PROPERTY(bool zoomMode READ getZoomMode WRITE setZoomMode NOTIFY zoomModeChanged)
    Q_PROPERTY(bool mouseEnabled READ getMouseEnabled WRITE setMouseEnabled)

public:
    explicit OpenGLVideoStreamView(QQuickItem *parent = nullptr);
    ~OpenGLVideoStreamView() override;

    int getType() override { return 0; }
    ASPECT_RATIO getAspectRatio() override { return aspect; }

    int getIndex() const { return index; }
    void setIndex(int value) { index = value; }
    bool getZoomMode() const { return zoomMode; }
    void setZoomMode(bool value);
    bool getMouseEnabled() const { return acceptedMouseButtons() != Qt::NoButton; }
    void setMouseEnabled(bool enabled);

    // Copies one picture: each plane with its own line size, chroma of
    // (width + 1) / 2 x (height + 1) / 2. Planes are kept packed (line = plane width).
    // A picture whose line sizes are shorter than its widths is refused (false).
    bool setFrame(const uchar *y, const uchar *u, const uchar *v, int yLineSize, int uLineSize, int vLineSize,
                  int width, int height);

    // Keeps the zoomed picture covering the item along each axis where it is larger.
    void clampPan();

    float zoom() const { return zoomFactor; }
    VideoGeometry::Pan pan() const { return panOffset; }
    QSize frameSize() const;
    // A copy of one packed plane (0 Y, 1 U, 2 V); empty when there is no picture.
    QByteArray plane(int index) const;

    Renderer *createRenderer() const override;

    Q_INVOKABLE void clean();

public slots:
    void setAspectRatio(IVideoStreamView::ASPECT_RATIO ratio) override;
    void YUV420PFrameReady();

signals:
    void stopRendering();
    void zoomModeChanged();
    void doubleClickEvent();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void releaseResources() override;

private:
    friend class VideoFrameRenderer;

    VideoGeometry::Box displayBox() const;

    ASPECT_RATIO aspect = WIDE_16_9;
    // Guarded by frameMutex.
    mutable std::mutex frameMutex;
    std::unique_ptr<uchar[]> planeY, planeU, planeV;
    int frameWidth = 0;
    int frameHeight = 0;
    qint64 allocatedSize = -1;
    quint64 frameSerial = 0; // counts copied pictures, so an unchanged one is not uploaded again
    // GUI thread.
    float zoomFactor = 1.0f;
    VideoGeometry::Pan panOffset;
    int lastX = 0;
    int lastY = 0;
    int index = 0;
    bool zoomMode = false;
};
