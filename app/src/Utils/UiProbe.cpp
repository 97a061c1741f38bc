#include "Utils/UiProbe.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QVariant>

namespace {

constexpr int kWatchMs = 25;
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
    const QVariant echo = item->property("echoMode");
    return echo.isValid() && echo.toInt() != 0;
}

void walk(QQuickWindow *window, QQuickItem *item, const QRectF &clip, QJsonObject &out) {
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = scene.intersected(clip);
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
        addProperty(entry, item, "checked");
        addProperty(entry, item, "checkState");
        out.insert(item->objectName(), entry);
    }
    const QRectF inner = item->clip() ? shown : clip;
    for (QQuickItem *child : item->childItems())
        walk(window, child, inner, out);
}

} // namespace

UiProbe::UiProbe(const QString &path, int run, QObject *parent) : QObject(parent), m_path(path), m_run(run) {
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &UiProbe::writeNow);
    m_timer.start();
    m_watch.setInterval(kWatchMs);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &UiProbe::watchTick);
    m_clock.start();
    m_lastWaitNs = runQueueWaitNs();
    m_watch.start();
}

qint64 UiProbe::runQueueWaitNs() {
    // schedstat: time on a processor, time waiting on a run queue, time slices.
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 wait = fields.size() >= 2 ? fields[1].toLongLong(&ok) : 0;
    return ok ? wait : -1;
}

void UiProbe::watchTick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 wait = runQueueWaitNs();
    qint64 lateNs = now - m_lastTickNs - qint64(kWatchMs) * 1000000;
    if (wait >= 0 && m_lastWaitNs >= 0)
        lateNs -= wait - m_lastWaitNs;
    m_lastTickNs = now;
    m_lastWaitNs = wait;
    if (lateNs <= kStallReportNs)
        return;
    m_stalls.append(QJsonArray{QDateTime::currentMSecsSinceEpoch(), int(lateNs / 1000000)});
    while (m_stalls.size() > 64)
        m_stalls.removeFirst();
}

QJsonObject UiProbe::snapshot(const QList<QQuickWindow *> &windows) {
    QJsonObject items;
    for (QQuickWindow *window : windows) {
        if (!window || !window->isVisible())
            continue;
        walk(window, window->contentItem(), QRectF(0, 0, window->width(), window->height()), items);
    }
    return items;
}

bool UiProbe::writeNow() {
    QList<QQuickWindow *> windows;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            windows.append(quick);
    QJsonObject document{{QStringLiteral("run"), m_run}, {QStringLiteral("items"), snapshot(windows)}};
    QQuickWindow *focused = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow());
    if (focused && focused->activeFocusItem())
        document.insert(QStringLiteral("focus"), focused->activeFocusItem()->objectName());
    document.insert(QStringLiteral("stalls"), m_stalls);
    QByteArray content = QJsonDocument(document).toJson(QJsonDocument::Compact);
    if (content == m_last)
        return true;
    m_last = content;
    // The sequence number tells the reader a new picture arrived.
    document.insert(QStringLiteral("seq"), ++m_seq);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    return file.commit();
}
