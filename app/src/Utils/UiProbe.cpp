#include "Utils/UiProbe.h"

#include "Video/OpenGLVideoStreamView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kWatchMs = 25;
// The picture's timer: as often as this while a picture costs the GUI thread at most a
// tenth of it, never less often than the slowest.
constexpr int kTickFastestMs = 50;
constexpr int kTickSlowestMs = 100;
constexpr qint64 kStallReportNs = 100 * 1000000LL;

void addProperty(QJsonObject &entry, const QQuickItem *item, const char *name) {
    const QVariant value = item->property(name);
    if (!value.isValid())
        return;
    if (value.type() == QVariant::Bool)
        entry.insert(QLatin1String(name), value.toBool());
    else if (value.canConvert<int>() && value.type() != QVariant::String)
        entry.insert(QLatin1String(name), value.toInt());
    else if (value.canConvert<QString>())
        entry.insert(QLatin1String(name), value.toString());
}

bool masked(const QQuickItem *item) {
    // A QR code's text carries the device's credentials: its picture is what counts.
    if (item->inherits("QrCodeItem"))
        return true;
    const QVariant echo = item->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;
}

qreal realProperty(const QQuickItem *item, const char *name) {
    return item->property(name).toReal();
}

// A text that does not show whole: elided, wider than its field, or running past an
// edge that clips it (a window's, a clipping parent's, its own). Vertical cuts are left
// out: a list scrolled by a row cuts its rows as it should; so are masked fields, whose
// dots are nothing to read.
void checkText(const QQuickItem *item, const QRectF &scene, const QRectF &clip, const QString &owner,
               QJsonArray &cut) {
    const bool input = item->inherits("QQuickTextInput");
    if ((!input && !item->inherits("QQuickText")) || masked(item))
        return;
    const QString text = item->property("text").toString();
    if (text.isEmpty())
        return;
    constexpr qreal kSlack = 1.0;
    const qreal width = item->width();
    // What is drawn: the elided text of an elided one.
    const qreal drawn = realProperty(item, "contentWidth");
    qreal needs = drawn;
    bool whole = true;
    if (input) {
        // A field scrolls what it cannot show.
        whole =
            drawn <= width - realProperty(item, "leftPadding") - realProperty(item, "rightPadding") + kSlack;
    } else {
        // Where the text's line runs, by its alignment (Qt::AlignLeft 1, AlignRight 2,
        // AlignHCenter 4).
        const int align = item->property("effectiveHorizontalAlignment").toInt();
        const qreal offset = align == Qt::AlignRight     ? width - drawn
                             : align == Qt::AlignHCenter ? (width - drawn) / 2
                                                         : 0;
        const qreal left = scene.left() + offset;
        const bool elided = item->property("truncated").toBool();
        if (elided)
            needs = item->implicitWidth();
        whole = !elided && (!item->clip() || drawn <= width + kSlack) && left >= clip.left() - kSlack &&
                left + drawn <= clip.right() + kSlack;
    }
    if (whole)
        return;
    cut.append(QJsonObject{{QStringLiteral("owner"), owner},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("w"), qRound(width)},
                           {QStringLiteral("needs"), qRound(needs)}});
}

void walk(QQuickWindow *window, QQuickItem *item, const QRectF &clip, QJsonObject &out, const QString &owner,
          QJsonArray *cut, QMap<QString, qint64> *drawn) {
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = scene.intersected(clip);
    const QString named = item->objectName().isEmpty() ? owner : item->objectName();
    if (cut && shown.width() > 0 && shown.height() > 0)
        checkText(item, scene, clip, named, *cut);
    if (!item->objectName().isEmpty() && shown.width() > 0 && shown.height() > 0) {
        const QPoint global = window->mapToGlobal(shown.topLeft().toPoint());
        QJsonObject entry{{QStringLiteral("x"), global.x()},
                          {QStringLiteral("y"), global.y()},
                          {QStringLiteral("w"), qRound(shown.width())},
                          {QStringLiteral("h"), qRound(shown.height())},
                          {QStringLiteral("enabled"), item->isEnabled()}};
        if (!masked(item)) {
            addProperty(entry, item, "text");
            addProperty(entry, item, "displayText");
        }
        // What an empty field says it holds.
        addProperty(entry, item, "placeholderText");
        addProperty(entry, item, "checked");
        addProperty(entry, item, "checkState");
        addProperty(entry, item, "value"); // sliders
        // What the item would take whole: a title cut short shows in a width below it.
        entry.insert(QStringLiteral("iw"), qRound(item->implicitWidth()));
        out.insert(item->objectName(), entry);
    }
    // A video tile's pictures, under its own name or, unnamed, its nearest named parent's.
    if (drawn && shown.width() > 0 && shown.height() > 0)
        if (const auto *video = qobject_cast<const OpenGLVideoStreamView *>(item))
            (*drawn)[named] += qint64(video->drawnPictures());
    const QRectF inner = item->clip() ? shown : clip;
    for (QQuickItem *child : item->childItems())
        walk(window, child, inner, out, named, cut, drawn);
}

} // namespace

UiProbe::UiProbe(const QString &path, int run, QObject *parent) : QObject(parent), m_path(path), m_run(run) {
    m_timer.setInterval(kTickSlowestMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { write(true); });
    m_timer.start();
    // Posted behind the input it follows: the picture shows what the handling did.
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &UiProbe::writeNow);
    QCoreApplication::instance()->installEventFilter(this);
    m_watch.setInterval(kWatchMs);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &UiProbe::watchTick);
    m_clock.start();
    const SchedTimes own = schedTimes("/proc/thread-self/schedstat");
    m_lastWaitNs = own.waitNs;
    m_lastRunNs = own.runNs;
    m_watch.start();
}

bool UiProbe::eventFilter(QObject *watched, QEvent *event) {
    // Only what comes from the window system to a window: the window hands the same event
    // on to its items, which is not counted again.
    if (!event->spontaneous() || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        m_pointer = static_cast<QMouseEvent *>(event)->globalPos();
        ++m_input;
        break;
    case QEvent::MouseMove:
        m_pointer = static_cast<QMouseEvent *>(event)->globalPos();
        break;
    case QEvent::Wheel:      // a notch: the window system's press and release are one event
    case QEvent::KeyRelease: // a key's press: a shortcut may take it before any window sees it
        ++m_input;
        break;
    default:
        return false;
    }
    if (!m_soon.isActive())
        m_soon.start();
    return false;
}

UiProbe::SchedTimes UiProbe::schedTimes(const char *schedstat) {
    // schedstat: time on a processor, time waiting on a run queue, time slices. Read
    // into the stack: forty times a second, and a sanitizer build's allocator made each
    // heap buffer's release a cost of the GUI thread.
    SchedTimes times;
    const int fd = ::open(schedstat, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return times;
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0)
        return times;
    text[got] = '\0';
    char *end = nullptr;
    const long long run = std::strtoll(text, &end, 10);
    if (end == text)
        return times;
    char *waitEnd = nullptr;
    const long long wait = std::strtoll(end, &waitEnd, 10);
    if (waitEnd == end)
        return times;
    return SchedTimes{run, wait};
}

qint64 UiProbe::threadCpuNs() {
    // The probe's own time is its processor time: by the clock it also held whatever the
    // thread waited through meanwhile (the run queue, counted apart, or a stopped
    // process, which is a stall like any other).
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

qint64 UiProbe::runQueueWaitNs() {
    return schedTimes("/proc/thread-self/schedstat").waitNs;
}

qint64 UiProbe::pipelineWaitNs() {
    if (--m_ticksToLookup <= 0) {
        m_ticksToLookup = 1000 / kWatchMs;
        QMap<int, qint64> render, raster;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(entry + QStringLiteral("/comm")));
            bool isId = false;
            const int id = entry.toInt(&isId);
            if (!isId || !comm.open(QIODevice::ReadOnly))
                continue;
            // Qt's and Mesa's own names for these threads.
            const QByteArray name = comm.readAll().trimmed();
            if (name == "QSGRenderThread")
                render.insert(id, m_renderWaitNs.value(id, -1));
            else if (name.startsWith("llvmpipe-"))
                raster.insert(id, m_rasterWaitNs.value(id, -1));
        }
        m_renderWaitNs.swap(render);
        m_rasterWaitNs.swap(raster);
    }
    // Each thread's run-queue time since the last read (-1 before the first).
    const auto waitedSince = [](QMap<int, qint64> &threads, auto combine) {
        qint64 waited = 0;
        for (auto it = threads.begin(); it != threads.end(); ++it) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", it.key());
            const qint64 wait = schedTimes(path).waitNs;
            if (wait >= 0 && it.value() >= 0)
                waited = combine(waited, wait - it.value());
            it.value() = wait;
        }
        return waited;
    };
    return waitedSince(m_renderWaitNs, [](qint64 a, qint64 b) { return a + b; }) +
           waitedSince(m_rasterWaitNs, [](qint64 a, qint64 b) { return qMax(a, b); });
}

void UiProbe::watchTick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const SchedTimes own = schedTimes("/proc/thread-self/schedstat");
    const qint64 pipeline = pipelineWaitNs();
    const qint64 intervalNs = now - m_lastTickNs;
    qint64 lateNs = intervalNs - qint64(kWatchMs) * 1000000;
    // The probe's own work on this thread (its picture, this watch) is no stall of the
    // client: a sanitizer build made a picture of many items take half a second.
    lateNs -= m_probeNs;
    if (own.waitNs >= 0 && m_lastWaitNs >= 0 && own.runNs >= 0 && m_lastRunNs >= 0) {
        const qint64 queued = own.waitNs - m_lastWaitNs;
        lateNs -= queued;
        // Only the time this thread slept can have been spent waiting for the others.
        const qint64 slept = intervalNs - (own.runNs - m_lastRunNs) - queued;
        lateNs -= qBound<qint64>(0, pipeline, qMax<qint64>(0, slept));
    }
    m_lastTickNs = now;
    m_lastWaitNs = own.waitNs;
    m_lastRunNs = own.runNs;
    m_probeNs = threadCpuNs() - cpu; // this watch's own time, in the next interval
    if (lateNs <= kStallReportNs)
        return;
    m_stalls.append(QJsonArray{QDateTime::currentMSecsSinceEpoch(), int(lateNs / 1000000)});
    while (m_stalls.size() > 64)
        m_stalls.removeFirst();
}

QJsonObject UiProbe::snapshot(const QList<QQuickWindow *> &windows, QJsonArray *cut,
                              QMap<QString, qint64> *drawn) {
    QJsonObject items;
    for (QQuickWindow *window : windows) {
        if (!window || !window->isVisible())
            continue;
        walk(window, window->contentItem(), QRectF(0, 0, window->width(), window->height()), items,
             window->objectName(), cut, drawn);
    }
    return items;
}

QJsonArray UiProbe::windowPlaces(const QList<QQuickWindow *> &windows) {
    QJsonArray out;
    for (QQuickWindow *window : windows) {
        if (!window || !window->isVisible())
            continue;
        const QRect g = window->geometry();
        out.append(QJsonObject{{QStringLiteral("name"), window->objectName()},
                               {QStringLiteral("title"), window->title()},
                               {QStringLiteral("x"), g.x()},
                               {QStringLiteral("y"), g.y()},
                               {QStringLiteral("w"), g.width()},
                               {QStringLiteral("h"), g.height()}});
    }
    return out;
}

qint64 UiProbe::framesOf(QQuickWindow *window) {
    auto found = m_frames.find(window);
    if (found == m_frames.end()) {
        // Counted where the frame is shown, on the render thread; the counter outlives
        // the connection.
        auto counter = std::make_shared<std::atomic<qint64>>(0);
        connect(
            window, &QQuickWindow::frameSwapped, window, [counter] { ++*counter; }, Qt::DirectConnection);
        connect(window, &QObject::destroyed, this, [this, window] { m_frames.remove(window); });
        found = m_frames.insert(window, counter);
    }
    return found.value()->load();
}

bool UiProbe::write(bool tick) {
    struct Spent {
        qint64 began;
        qint64 &total;
        ~Spent() { total += threadCpuNs() - began; }
    } spent{threadCpuNs(), m_probeNs};
    QList<QQuickWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            windows.append(quick);
    QJsonArray cut;
    QMap<QString, qint64> drawn;
    QJsonObject document{{QStringLiteral("run"), m_run},
                         {QStringLiteral("items"), snapshot(windows, &cut, &drawn)}};
    document.insert(QStringLiteral("cut"), cut);
    document.insert(QStringLiteral("windows"), windowPlaces(windows));
    QQuickWindow *focused = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    if (focused && focused->activeFocusItem())
        document.insert(QStringLiteral("focus"), focused->activeFocusItem()->objectName());
    // A window of the toolkit's own (a file chooser) by its title.
    if (const QWindow *window = QGuiApplication::focusWindow())
        document.insert(QStringLiteral("focusWindow"), window->title());
    document.insert(QStringLiteral("stalls"), m_stalls);
    document.insert(QStringLiteral("input"), m_input);
    document.insert(QStringLiteral("pointer"), QJsonArray{m_pointer.x(), m_pointer.y()});
    const QByteArray content = QJsonDocument(document).toJson(QJsonDocument::Compact);
    const bool changed = content != m_last;
    if (changed) {
        m_last = content;
        ++m_seq;
    }
    const qint64 nowMs = m_clock.elapsed();
    if (tick) {
        ++m_ticks;
        if (content != m_lastTicked)
            m_stillSinceMs = nowMs;
        m_lastTicked = content;
    } else if (!changed) {
        return true;
    }
    // The counters spliced in behind the content: a second serialisation of the whole
    // picture cost the GUI thread as much as the first.
    // So are the pictures drawn, which change with every frame of a playing video and are
    // no change of the pages.
    QByteArray bytes = content;
    bytes.chop(1);
    bytes += ",\"seq\":" + QByteArray::number(m_seq) + ",\"tick\":" + QByteArray::number(m_ticks) +
             ",\"stillMs\":" + QByteArray::number(tick ? nowMs - m_stillSinceMs : 0);
    QJsonObject tiles;
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        tiles.insert(it.key(), it.value());
    bytes += ",\"drawn\":" + QJsonDocument(tiles).toJson(QJsonDocument::Compact) + ",\"frames\":[";
    bool first = true;
    for (QQuickWindow *window : windows) {
        if (!window || !window->isVisible())
            continue;
        if (!first)
            bytes += ',';
        first = false;
        bytes += QByteArray::number(framesOf(window));
    }
    bytes += "]}";
    // Whole pictures for the reader by a rename, but no sync to disk: ten of those a second
    // on a busy disk held the GUI thread for seconds.
    const QString staging = m_path + QStringLiteral(".new");
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    const bool renamed = written && ::rename(QFile::encodeName(staging).constData(),
                                             QFile::encodeName(m_path).constData()) == 0;
    if (tick) {
        // A slowed build (a sanitizer's) spends longer on each picture: fewer of them.
        const qint64 costMs = (threadCpuNs() - spent.began) / 1000000;
        m_timer.setInterval(int(qBound<qint64>(kTickFastestMs, costMs * 10, kTickSlowestMs)));
    }
    return renamed;
}
