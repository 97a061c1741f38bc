// The archive bar of the main grid, offscreen, over a stand-in grid manager: which days
// it asks about and marks, where the record spans and the minute cursor sit, and what a
// click on the timeline asks the grid for. The page test plays the fake ZV device, whose
// backend has no record search; the marks and spans are seen here.
#include "Languages/Languages.h"
#include "Utils/Utils.h"
#include "test_app.h"

#include <QDate>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QVariantList>
#include <gtest/gtest.h>

#include <memory>

namespace {

// What the bar uses of FFmpegCameraManager, recorded.
class GridManagerStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentMinutes READ minutes WRITE setMinutes NOTIFY currentMinutesChanged)
public:
    int minutes() const { return currentMinutes; }
    void setMinutes(int m) {
        if (m != currentMinutes) {
            currentMinutes = m;
            emit currentMinutesChanged();
        }
    }
    Q_INVOKABLE void checkArchiveDateAsync(QDate date) { asked.append(date); }
    Q_INVOKABLE void setPositionPlayback(int pos, int minutes, bool forced) {
        seeks.append(QVariantList{pos, minutes, forced});
    }
    Q_INVOKABLE void pausePlayback(int pos) { controls.append("pause " + QString::number(pos)); }
    Q_INVOKABLE void continuePlayback(int pos) { controls.append("play " + QString::number(pos)); }
    Q_INVOKABLE void fastUpPlayback(int pos) { controls.append("faster " + QString::number(pos)); }
    Q_INVOKABLE void slowDownPlayback(int pos) { controls.append("slower " + QString::number(pos)); }

    int currentMinutes = 0;
    QList<QDate> asked;
    QList<QVariantList> seeks;
    QStringList controls;

signals:
    void currentMinutesChanged();
    void archiveDateChecked(QDate date, bool result);
    void playBackMapReady(QVariantList playbackMap);
};

class ArchiveBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        Languages::ensureResources();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        engine = std::make_unique<QQmlEngine>();
        window = std::make_unique<QQuickWindow>();
        QQmlComponent component(engine.get(), QUrl("qrc:/qml/Video/ArchiveBar.qml"));
        bar.reset(component.create());
        ASSERT_TRUE(bar) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(bar.get());
        ASSERT_NE(item, nullptr);
        window->resize(700, 180);
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(700, 180));
        bar->setProperty("manager", QVariant::fromValue<QObject *>(&grid));
        bar->setProperty("position", 2);
        bar->setProperty("day", QDate(2025, 2, 14).startOfDay());
        window->show();
        settle();
    }
    void TearDown() override {
        bar.reset();
        window.reset();
        engine.reset();
    }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
    // By object name among the items shown under the bar (a repeater's items too).
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findIn(child, name))
                return found;
        return nullptr;
    }
    QQuickItem *find(const QString &name) { return findIn(qobject_cast<QQuickItem *>(bar.get()), name); }
    bool shown(const QString &name) {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }

    GridManagerStandIn grid;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> bar;
};

TEST_F(ArchiveBarTest, AsksEachDayOfTheMonthAndMarksThoseWithRecords) {
    ASSERT_TRUE(QMetaObject::invokeMethod(bar.get(), "askMonth"));
    ASSERT_EQ(grid.asked.size(), 28);
    EXPECT_EQ(grid.asked.first(), QDate(2025, 2, 1));
    EXPECT_EQ(grid.asked.last(), QDate(2025, 2, 28));
    EXPECT_TRUE(find("archiveDay:2025-02-14")->property("checked").toBool());
    EXPECT_FALSE(find("archiveDay:2025-02-13")->property("checked").toBool());

    emit grid.archiveDateChecked(QDate(2025, 2, 3), true);
    emit grid.archiveDateChecked(QDate(2025, 2, 4), false);
    settle();
    EXPECT_TRUE(shown("archiveMark:2025-02-03"));
    EXPECT_FALSE(shown("archiveMark:2025-02-04"));
    EXPECT_FALSE(shown("archiveMark:2025-02-05")) << "not answered yet";

    // The month before: its 31 days are asked, and the grid starts on a Monday.
    grid.asked.clear();
    QQuickItem *prev = find("archivePrevMonth");
    ASSERT_NE(prev, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(prev, "clicked"));
    settle();
    ASSERT_EQ(grid.asked.size(), 31);
    EXPECT_EQ(grid.asked.first(), QDate(2025, 1, 1));
    EXPECT_TRUE(shown("archiveDay:2025-01-31"));
    EXPECT_FALSE(shown("archiveDay:2025-02-01")) << "a cell of the next month stays empty";
    EXPECT_FALSE(shown("archiveMark:2025-02-03"));
}

TEST_F(ArchiveBarTest, SpansCursorAndClicksOnTheTimeline) {
    ArchiveItem morning{600, 659, 1};
    ArchiveItem evening{1200, 1439, 2};
    emit grid.playBackMapReady(QVariantList{QVariant::fromValue(morning), QVariant::fromValue(evening)});
    grid.setMinutes(720);
    settle();
    QQuickItem *timeline = find("archiveTimeline");
    ASSERT_NE(timeline, nullptr);
    const double w = timeline->width();
    ASSERT_GT(w, 100);
    QQuickItem *first = find("archiveSpan:0"), *second = find("archiveSpan:1");
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->x(), 600 / 1440.0 * w, 0.01);
    EXPECT_NEAR(first->width(), 60 / 1440.0 * w, 0.01);
    EXPECT_NEAR(second->x() + second->width(), w, 0.01) << "to the end of the day";
    EXPECT_NEAR(find("archiveCursor")->x(), w / 2, 0.01);
    EXPECT_TRUE(find("archiveTime")->property("text").toString().endsWith("12:00"));

    // A click a quarter along plays the tile from about 06:00 (a pixel is a few minutes
    // here), forced, and the grid's minute goes with it.
    const QPointF at = timeline->mapToScene(QPointF(w / 4, timeline->height() / 2));
    // By hand: QTest's mouse helpers take the application for a QApplication.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, at, window->mapToGlobal(at.toPoint()), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    }
    settle();
    ASSERT_EQ(grid.seeks.size(), 1);
    ASSERT_EQ(grid.seeks[0].size(), 3);
    EXPECT_EQ(grid.seeks[0][0].toInt(), 2);
    EXPECT_NEAR(grid.seeks[0][1].toInt(), 360, 3);
    EXPECT_TRUE(grid.seeks[0][2].toBool());
    EXPECT_EQ(grid.currentMinutes, grid.seeks[0][1].toInt());

    // A new map replaces the spans.
    emit grid.playBackMapReady(QVariantList{});
    settle();
    EXPECT_EQ(find("archiveSpan:0"), nullptr);

    for (const char *button : {"archiveSlower", "archivePause", "archivePlay", "archiveFaster"})
        ASSERT_TRUE(QMetaObject::invokeMethod(find(button), "clicked")) << button;
    EXPECT_EQ(grid.controls, (QStringList{"slower 2", "pause 2", "play 2", "faster 2"}));
}

} // namespace

#include "archive_bar_test.moc"
