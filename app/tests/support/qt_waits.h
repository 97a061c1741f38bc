#pragma once
// Waits of the client's tests on the GUI thread: for the jobs of the pool to end, for what
// other threads posted to be delivered, and for a window's picture to stop changing. Every
// limit grows with the build's time factor.
#include "test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace qtwaits {

// Delivers what other threads have posted to this one, and what that delivery posts in
// turn, a few rounds deep.
inline void deliverPosted() {
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// True once no job of the global pool (QtConcurrent's) runs and what they posted is
// delivered; a job started by that delivery is waited for as well.
inline bool poolIdle(int limitMs = 10000) {
    QThreadPool &pool = *QThreadPool::globalInstance();
    QDeadlineTimer deadline(scaledMs(limitMs));
    for (;;) {
        while (pool.activeThreadCount() > 0 && !deadline.hasExpired())
            QTest::qWait(2);
        deliverPosted();
        if (pool.activeThreadCount() == 0)
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

// True when an image or loader below item is still loading (both call that status 2).
inline bool anyLoading(QQuickItem *item) {
    if (!item)
        return false;
    if (item->metaObject()->indexOfProperty("source") >= 0 && item->property("status").toInt() == 2)
        return true;
    for (QQuickItem *child : item->childItems())
        if (anyLoading(child))
            return true;
    return false;
}

// What the window shows once nothing in it loads and its frames have stayed alike for a
// few of the animations' ticks (a switch's handle has slid home; frames come faster than
// the ticks), or the last frame drawn when the limit has passed. The offscreen screen
// keeps each window's backing store once it has drawn.
inline QImage settledPicture(QQuickWindow *w, int limitMs = 3000) {
    const auto frame = [w] {
        QSignalSpy drawn(w, &QQuickWindow::frameSwapped);
        w->update();
        drawn.wait(int(scaledMs(1000)));
        return w->screen()->grabWindow(w->winId()).toImage();
    };
    constexpr qint64 kStillMs = 60; // about four ticks of 16 ms
    QDeadlineTimer deadline(scaledMs(limitMs));
    QElapsedTimer still;
    still.start();
    QImage last = frame();
    for (;;) {
        QImage now = frame();
        if (!(now == last) || anyLoading(w->contentItem()))
            still.restart();
        else if (still.elapsed() >= kStillMs)
            return now;
        if (deadline.hasExpired())
            return now;
        last = std::move(now);
    }
}

} // namespace qtwaits
