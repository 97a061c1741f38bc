/*
 * Limits how often a window's items repaint, using one single-shot timer. request() either updates
 * the item at once or queues it and arms the timer, whose timeout has flush() update the whole
 * batch. Two atomic time stamps, written during rendering through direct connections, decide which
 * way a request goes.
 */
#include "Video/FramePacer.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <chrono>

namespace {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

FramePacer *FramePacer::of(QQuickWindow *window) {
    static const QString name = QStringLiteral("velmoranFramePacer");
    if (auto *pacer = window->findChild<FramePacer *>(name, Qt::FindDirectChildrenOnly))
        return pacer;
    // The window is the parent, and the object name is what the next lookup finds.
    auto *made = new FramePacer(window);
    made->setObjectName(name);
    return made;
}

FramePacer::FramePacer(QQuickWindow *window) : QObject(window), window(window) {
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &FramePacer::flush);
    // The sync is where the tiles' pictures are taken: frames are spaced from it.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this, [this] { lastSyncNs.store(nowNs()); },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this, [this] { lastFrameNs.store(nowNs() - lastSyncNs.load()); },
        Qt::DirectConnection);
}

void FramePacer::request(QQuickItem *item) {
    if (timer.isActive()) {
        if (std::find(waiting.begin(), waiting.end(), item) == waiting.end())
            waiting.emplace_back(item);
        return;
    }
    qreal hz = window->screen() ? window->screen()->refreshRate() : 60;
    // Also keeps a reported rate of 0 out of the division below.
    if (hz < 24 || hz > 480)
        hz = 60;
    const qint64 refreshNs = qint64(1e9 / hz);
    const qint64 since = nowNs() - lastSyncNs.load();
    if (since >= refreshNs || lastFrameNs.load() >= refreshNs) {
        item->update();
        return;
    }
    waiting.emplace_back(item);
    // Rounded up so the timer is not set short of the refresh: at 60 Hz, 5 ms after a sync, 11.67
    // ms remain and 12 are set.
    timer.start(int((refreshNs - since + 999999) / 1000000));
}

void FramePacer::flush() {
    std::vector<QPointer<QQuickItem>> due;
    // Empties the list before any update; items destroyed while waiting read as null.
    due.swap(waiting);
    for (const QPointer<QQuickItem> &item : due)
        if (item)
            item->update();
}
