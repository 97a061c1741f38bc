#pragma once
// The OpenGL video item: a video thread hands it each YUV 4:2:0 picture (setFrame,
// video thread), by reference to the decoder's picture where it can; its scene-graph
// node (VideoNode, VideoFrameRenderer.h) takes the picture when the scene graph syncs
// and uploads the planes as textures when the window is drawn, converting them to RGB
// in a shader, in the window's one render pass. Same aspect modes, wheel zoom, drag pan
// and double click as the painted view.
//
// Pictures: up to two wait for the scene graph, which takes the older first and asks
// for another frame for the newer: a picture that came late (a slow key frame, a busy
// render thread) and one right behind it are both drawn, a frame apart. A third arriving
// before either was drawn drops the oldest, so the tile is never more than a frame
// behind; that drop is counted (replacedPictures), apart from frames lost before
// decoding. The picture taken last stays with the item, for a new node and for plane().
//
// Threads: setFrame on the video thread, updatePaintNode on the render thread (GUI
// thread blocked), everything else on the GUI thread. The frame mutex guards the
// pictures and the frame size, and is held only to move references; zoom, pan and
// aspect are GUI-thread state read during the sync.
#include "Video/IVideoStreamView.h"
#include "Video/VideoGeometry.h"

#include <QByteArray>
#include <QQuickItem>
#include <QSize>

#include <atomic>
#include <mutex>

class VideoNode;
struct AVFrame;

class OpenGLVideoStreamView : public QQuickItem, public IVideoStreamView {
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
    // (width + 1) / 2 x (height + 1) / 2. A picture whose line sizes are shorter than
    // its widths is refused (false).
    bool setFrame(const uchar *y, const uchar *u, const uchar *v, int yLineSize, int uLineSize, int vLineSize,
                  int width, int height);
    // Takes over the references of a decoded YUV 4:2:0 picture, no bytes copied; the
    // picture is left empty. Anything else is refused (false) and left as it was.
    bool setFrame(AVFrame *picture);
    // Pictures dropped for newer ones before the scene graph took them.
    quint64 replacedPictures() const { return replaced.load(); }
    // Pictures the scene graph took to draw.
    quint64 drawnPictures() const { return drawn.load(); }
    // Pictures set and not taken yet (0, 1 or 2).
    int waitingPictures() const;

    // The scene graph's side (render thread, GUI thread blocked): the older waiting
    // picture, else the one taken last when it is not the one with serial uploaded: a
    // reference to it goes into into (emptied first) and its serial into serial; false
    // when there is nothing new. more tells whether a picture still waits after it.
    bool takePicture(quint64 uploaded, quint64 &serial, AVFrame *into, bool *more = nullptr);

    // Keeps the zoomed picture covering the item along each axis where it is larger.
    void clampPan();

    float zoom() const { return zoomFactor; }
    VideoGeometry::Pan pan() const { return panOffset; }
    QSize frameSize() const;
    // A packed copy of one plane (0 Y, 1 U, 2 V) of the newest picture; empty when
    // there is none.
    QByteArray plane(int index) const;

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
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    VideoGeometry::Box displayBox() const;

    // The newest picture, waiting or taken; with the lock held.
    const AVFrame *newestLocked() const;
    // Queues the picture (its references taken over); with the lock held.
    void queueLocked(AVFrame *picture);
    // Lets go of a picture, keeping its buffers for the copying road when it can use them.
    void recycleLocked(AVFrame *picture);

    ASPECT_RATIO aspect = WIDE_16_9;
    // Guarded by frameMutex. The three frames are made once; only references move.
    mutable std::mutex frameMutex;
    AVFrame *newest = nullptr;  // waiting, the newer of two; empty when none waits
    AVFrame *earlier = nullptr; // waiting, the older of two; empty unless newest waits too
    AVFrame *taken = nullptr;   // the scene graph's last, kept after it was uploaded
    AVFrame *staging = nullptr; // buffers for copied pictures, reused while writable
    int frameWidth = 0;
    int frameHeight = 0;
    quint64 frameSerial = 0; // counts pictures set, so an unchanged one is not uploaded again
    quint64 newestSerial = 0;
    quint64 earlierSerial = 0;
    quint64 takenSerial = 0;
    std::atomic<quint64> replaced{0};
    std::atomic<quint64> drawn{0};
    // In a window: only there does a second picture wait (nothing draws the first else).
    std::atomic<bool> inWindow{false};
    // GUI thread.
    float zoomFactor = 1.0f;
    VideoGeometry::Pan panOffset;
    int lastX = 0;
    int lastY = 0;
    int index = 0;
    bool zoomMode = false;
};
