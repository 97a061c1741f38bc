#pragma once
// The frames of one window's video tiles, no more often than its screen refreshes. A
// window that swaps without waiting for the screen (a software rasteriser, Xvfb) drew a
// whole frame for each new picture of any tile: sixteen tiles of 25 fps asked for up to
// 400 a second, each frame all of the window's pixels. A picture that comes within a
// refresh of the window's last sync goes into the next frame, with every other tile's
// that comes meanwhile; a window whose frames take a refresh or longer is not held back
// (its render thread sets the pace). GUI thread, but for the time stamps (render thread).
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <vector>

class QQuickItem;
class QQuickWindow;

class FramePacer : public QObject {
    Q_OBJECT

public:
    // The window's pacer, made on first use and owned by the window.
    static FramePacer *of(QQuickWindow *window);
    // Asks for a frame with item's new content: now, or at the next refresh.
    void request(QQuickItem *item);

private:
    explicit FramePacer(QQuickWindow *window);
    void flush();

    QQuickWindow *window;
    QTimer timer;
    std::vector<QPointer<QQuickItem>> waiting;
    std::atomic<qint64> lastSyncNs{0};
    std::atomic<qint64> lastFrameNs{0}; // from a sync to its frame's swap
};
