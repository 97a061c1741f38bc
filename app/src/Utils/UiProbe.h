#pragma once
// Test hook: the real client's pages are driven from outside the process with pointer
// and key events. With VELMORAN_TEST_UI_DUMP naming a file, the client writes there,
// every 50 to 100 ms, where each visible item that has an object name lies on the screen,
// with its text and check state, so the driver knows where to click and what the pages
// show, which texts do not show whole ("cut") and where the windows are ("windows").
// Read-only: nothing in the file is ever read back. Texts of masked fields are never
// written.
// Each picture says whether the pages changed: "seq" counts the pictures that did,
// "tick" the timer's writes and "stillMs" for how long those found the pages as they are
// (0 in a write between ticks), so a driver knows when they stopped moving by the
// client's own clock.
// A driver waits on the file for its input to be handled: it counts the presses and
// releases of buttons, the wheel's notches and the releases of keys the windows have
// taken ("input") and holds where the last pointer event was ("pointer"); the file is
// written at once after input, not on the next tick. "focusWindow" is the title of the
// window that has the keyboard.
// Beside the content, as they change with every frame of a video and are no change of
// the pages: "drawn", the pictures each named video tile has drawn (name -> count), and
// "frames", the frames each of "windows" has shown, in that list's order, so a driver
// waits for a tile's next pictures or a raised window's next frame.
// The file also lists the GUI thread's stalls: a 25 ms timer that fires late by more
// than 100 ms, less the time the thread only waited for a processor, so a loaded test
// machine does not count as a stall, and less the probe's own work. The GUI thread also
// waits for the scene graph's render thread, which syncs with it every frame, and that
// thread for the software rasteriser's threads: while the GUI thread sleeps, their time
// on a run queue is waiting for a processor too.
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QQuickItem;
class QQuickWindow;

class UiProbe : public QObject {
    Q_OBJECT
public:
    // run: the number of the client's run, written beside the items.
    UiProbe(const QString &path, int run, QObject *parent);

    // The named, visible items of the windows: name -> {x, y, w, h (screen pixels,
    // the part not clipped away), enabled, text, checked, checkState, displayText, iw (the
    // implicit width)}.
    // A name used twice keeps the item drawn last.
    // cut, where given, gets every shown text but a masked field's that does not show
    // whole: {owner (the item's name or its nearest named parent's), text, w (the item's
    // width), needs (the text's)}.
    // drawn, where given, gets the pictures each shown video tile has drawn, by its name
    // or, unnamed, its nearest named parent's (the tiles under one name added up).
    static QJsonObject snapshot(const QList<QQuickWindow *> &windows, QJsonArray *cut = nullptr,
                                QMap<QString, qint64> *drawn = nullptr);
    // The shown windows: {name, title, x, y, w, h (screen pixels, the frame left out)}.
    static QJsonArray windowPlaces(const QList<QQuickWindow *> &windows);
    // Writes the file now when its content changed; false when it could not be written.
    bool writeNow() { return write(false); }

    // The GUI thread's time spent waiting for a processor, in nanoseconds; -1 when the
    // kernel does not tell.
    static qint64 runQueueWaitNs();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SchedTimes {
        qint64 runNs = -1;  // on a processor
        qint64 waitNs = -1; // on a run queue
    };
    static SchedTimes schedTimes(const char *schedstat);
    // tick: the timer's write, made whether or not the pages changed.
    bool write(bool tick);
    // The frames the window has shown since the probe first saw it.
    qint64 framesOf(QQuickWindow *window);
    static qint64 threadCpuNs();
    // How long, since the last call, the render threads and the rasteriser threads waited
    // on a run queue: the render threads' waits added up (the GUI thread syncs them one
    // after the other), the rasterisers' the longest of them (they work side by side, so
    // their sum would count one wait many times). Their ids are looked up again now and
    // then, as windows come and go.
    qint64 pipelineWaitNs();
    void watchTick();

    QString m_path;
    int m_run;
    int m_seq = 0;
    int m_ticks = 0;
    qint64 m_stillSinceMs = 0; // the first tick that found the content as it is
    QByteArray m_last;         // the content last written
    QByteArray m_lastTicked;   // the content at the last tick
    QTimer m_timer;
    QTimer m_soon; // the write right after input, once the event loop has handled it
    qint64 m_input = 0;
    QPoint m_pointer{-1, -1};
    QTimer m_watch;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_lastWaitNs = -1;
    qint64 m_lastRunNs = -1;
    QMap<int, qint64> m_renderWaitNs; // thread id -> run-queue time last read
    QMap<int, qint64> m_rasterWaitNs; // the same of the rasteriser threads
    qint64 m_probeNs = 0; // the probe's own processor time on this thread since the last watch tick
    int m_ticksToLookup = 0;
    QJsonArray m_stalls; // [wall clock ms at its end, ms]; the last 64
    QHash<QQuickWindow *, std::shared_ptr<std::atomic<qint64>>> m_frames;
};
