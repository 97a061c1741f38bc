#include "Utils/UiProbe.h"
#include "Video/OpenGLVideoStreamView.h"
#include "test_app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The application, its windows drawn by the software renderer as the stop test's below:
// the scene graph's choice holds for the process.
struct SoftwareScene {
    SoftwareScene() {
        testApp();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    }
};

// The one window a QML text makes, null if it made none.
struct QmlWindow : SoftwareScene {
    explicit QmlWindow(const char *qml) {
        engine.loadData(qml);
        const QList<QObject *> roots = engine.rootObjects();
        window = roots.size() == 1 ? qobject_cast<QQuickWindow *>(roots.first()) : nullptr;
    }
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

// What the page driver sees: shown items with their place and texts; hidden, clipped-away
// and unnamed items are not there, and a masked field never gives its text away.
TEST(UiProbe, NamedVisibleItemsWithoutSecrets) {
    const QmlWindow qml(
        "import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport QtQuick.Window 2.15\n"
        "Window { width: 300; height: 200; visible: true\n"
        "  Label { objectName: 'title'; x: 10; y: 20; width: 50; height: 10; text: 'Hello' }\n"
        "  TextField { objectName: 'pw'; y: 40; echoMode: TextInput.Password; text: 'secret' }\n"
        "  TextField { objectName: 'user'; y: 80; text: 'admin' }\n"
        "  CheckBox { objectName: 'box'; y: 120; checked: true }\n"
        "  Item { objectName: 'hidden'; visible: false; width: 5; height: 5 }\n"
        "  Item { x: 250; width: 20; height: 20; clip: true\n"
        "    Rectangle { objectName: 'inside'; width: 10; height: 10 }\n"
        "    Rectangle { objectName: 'away'; x: 30; width: 10; height: 10 } }\n"
        "  Button { text: 'unnamed' }\n"
        "}\n");
    ASSERT_TRUE(qml.window);
    QQuickWindow *window = qml.window;
    const QJsonObject items = UiProbe::snapshot({window});
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QJsonObject title = items["title"].toObject();
    EXPECT_EQ(title["x"].toInt(), origin.x() + 10);
    EXPECT_EQ(title["y"].toInt(), origin.y() + 20);
    EXPECT_EQ(title["w"].toInt(), 50);
    EXPECT_EQ(title["text"].toString(), "Hello");
    EXPECT_TRUE(title["enabled"].toBool());
    EXPECT_TRUE(items.contains("pw"));
    EXPECT_FALSE(items["pw"].toObject().contains("text"));
    EXPECT_FALSE(items["pw"].toObject().contains("displayText"));
    EXPECT_EQ(items["user"].toObject()["text"].toString(), "admin");
    EXPECT_TRUE(items["box"].toObject()["checked"].toBool());
    EXPECT_EQ(items["box"].toObject()["checkState"].toInt(), int(Qt::Checked));
    EXPECT_FALSE(items.contains("hidden"));
    EXPECT_TRUE(items.contains("inside"));
    EXPECT_FALSE(items.contains("away"));

    QTemporaryDir dir;
    const QString path = dir.filePath("ui.json");
    UiProbe probe(path, 3, nullptr);
    ASSERT_TRUE(probe.writeNow());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.indexOf("secret"), -1);
    const QJsonObject document = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(document["run"].toInt(), 3);
    EXPECT_EQ(document["seq"].toInt(), 1);
    EXPECT_EQ(document["items"].toObject()["title"].toObject()["text"].toString(), "Hello");
}

// The texts a user cannot read whole: elided, wider than their field, or running past a
// clipping edge (the window's, a parent's, their own); texts that fit, wrap or scroll
// out of a list by a row are not listed, nor is a masked field.
TEST(UiProbe, TextsThatDoNotShowWholeAreListed) {
    const QmlWindow qml(
        "import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport QtQuick.Layouts 1.15\n"
        "import QtQuick.Window 2.15\n"
        "Window { width: 400; height: 300; visible: true\n"
        "  Label { objectName: 'elided'; width: 30; elide: Text.ElideRight; text: 'A long title' }\n"
        "  Label { objectName: 'fits'; y: 20; width: 200; elide: Text.ElideRight; text: 'Short' }\n"
        "  Label { y: 40; width: 60; wrapMode: Text.Wrap; text: 'Wraps onto more lines' }\n"
        "  TextField { objectName: 'narrow'; y: 80; implicitWidth: 40; text: '00:00' }\n"
        "  TextField { objectName: 'wide'; y: 120; implicitWidth: 120; text: '00:00' }\n"
        "  TextField { y: 160; implicitWidth: 40; echoMode: TextInput.Password\n"
        "    text: 'a long secret' }\n"
        "  Item { objectName: 'box'; x: 200; y: 200; width: 50; height: 60; clip: true\n"
        "    Label { x: 20; text: 'Past the edge' }\n"
        "    Label { y: 40; text: 'In' } }\n"
        "  Label { objectName: 'window'; x: 370; y: 270; text: 'Past the window' }\n"
        "  ListView { y: 220; width: 150; height: 30; clip: true; model: 3\n"
        "    delegate: Label { height: 20; text: 'Row ' + index } }\n"
        "}\n");
    ASSERT_TRUE(qml.window);
    QQuickWindow *window = qml.window;
    QJsonArray cut;
    UiProbe::snapshot({window}, &cut);
    QStringList listed;
    for (const QJsonValue &entry : cut) {
        const QJsonObject e = entry.toObject();
        listed << e["owner"].toString() + ": " + e["text"].toString();
        EXPECT_GT(e["needs"].toInt(), e["w"].toInt() / 2) << e["text"].toString().toStdString();
    }
    listed.sort();
    EXPECT_EQ(listed.join(" | ").toStdString(),
              "box: Past the edge | elided: A long title | narrow: 00:00 | window: Past the window");
}

// The GUI thread's events for ms, as its loop would run them.
void pumpEvents(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A press and release of the left button as the window system gives them. QTest's own
// click takes the application for a widget one (it is not) once the widgets are linked.
void click(QWindow *window, QPoint at) {
    static int timestamp = 0;
    const QPointF global = window->mapToGlobal(at);
    qt_handleMouseEvent(window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, timestamp += 1000);
    qt_handleMouseEvent(window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                        Qt::NoModifier, timestamp += 1000);
    QCoreApplication::processEvents();
}

// What a driver waits on: each field of the picture moves with what it counts, and only
// with that. The tiles' pictures and the windows' frames stand beside the content, so a
// playing video does not keep the pages from counting as still.
TEST(UiProbe, TheCountsADriverWaitsOn) {
    QmlWindow qml("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                  "Window { title: 'Probe window'; width: 200; height: 120; visible: true\n"
                  "  Rectangle { objectName: 'holder'; width: 60; height: 60 }\n"
                  "  Rectangle { objectName: 'other'; x: 100; width: 60; height: 60 } }\n");
    ASSERT_TRUE(qml.window);
    QQuickWindow *window = qml.window;
    QQuickItem *root = window->contentItem();
    // A named tile, and an unnamed one that counts for its named parent.
    OpenGLVideoStreamView named(root);
    named.setObjectName("tile");
    named.setPosition(QPointF(0, 70));
    named.setSize(QSizeF(40, 40));
    OpenGLVideoStreamView unnamed(root->childItems().at(0));
    unnamed.setSize(QSizeF(40, 40));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ui.json");
    UiProbe probe(path, 0, nullptr);
    const auto read = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    };
    // Until the picture shows the condition, written by the probe's own timer; false after 10 s.
    const auto waitFor = [&](const std::function<bool(const QJsonObject &)> &shown) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (shown(read()))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    };
    ASSERT_TRUE(waitFor([](const QJsonObject &d) { return d["tick"].toInt() >= 1; }));

    // One picture set and taken by each tile: one drawn each, the unnamed tile's under its
    // parent's name; a tile with none drawn is listed with 0.
    const auto drawOne = [](OpenGLVideoStreamView &view) {
        const uchar luma[16] = {}, chroma[4] = {};
        AVFrame *into = av_frame_alloc();
        const bool set = into && view.setFrame(luma, chroma, chroma, 4, 2, 2, 4, 4);
        quint64 serial = 0;
        if (set)
            view.takePicture(0, serial, into);
        av_frame_free(&into);
        return set;
    };
    for (OpenGLVideoStreamView *view : {&named, &unnamed}) {
        ASSERT_TRUE(drawOne(*view));
        EXPECT_EQ(view->drawnPictures(), 1u);
    }
    probe.writeNow();
    const int seqBefore = read()["seq"].toInt();
    EXPECT_TRUE(waitFor([](const QJsonObject &d) {
        const QJsonObject drawn = d["drawn"].toObject();
        return drawn.size() == 2 && drawn["tile"].toInt() == 1 && drawn["holder"].toInt() == 1;
    })) << QJsonDocument(read()).toJson().toStdString();
    EXPECT_FALSE(read()["items"].toObject().contains("drawn"));

    struct Case {
        const char *what;
        std::function<void()> act;
        std::function<bool(const QJsonObject &before, const QJsonObject &now)> shown;
    };
    const QPoint at = window->mapToGlobal(QPoint(130, 30));
    const Case cases[] = {
        // The pictures drawn are no change of the pages: still, and not a new picture.
        {"still with pictures drawn", [&] { drawOne(named); },
         [seqBefore](const QJsonObject &before, const QJsonObject &now) {
             return now["drawn"].toObject()["tile"].toInt() == 2 &&
                    now["tick"].toInt() >= before["tick"].toInt() + 3 && now["stillMs"].toInt() > 0 &&
                    now["seq"].toInt() == seqBefore;
         }},
        {"a frame shown", [window] { window->update(); },
         [](const QJsonObject &before, const QJsonObject &now) {
             const QJsonArray was = before["frames"].toArray(), is = now["frames"].toArray();
             return was.size() == 1 && is.size() == 1 && is[0].toInt() > was[0].toInt() &&
                    now["windows"].toArray().size() == 1;
         }},
        {"a click handled", [window] { click(window, QPoint(130, 30)); },
         [at](const QJsonObject &before, const QJsonObject &now) {
             const QJsonArray pointer = now["pointer"].toArray();
             return now["input"].toInt() == before["input"].toInt() + 2 && pointer.size() == 2 &&
                    pointer[0].toInt() == at.x() && pointer[1].toInt() == at.y();
         }},
        {"the keyboard's window", [window] { window->requestActivate(); },
         [](const QJsonObject &, const QJsonObject &now) {
             return now["focusWindow"].toString() == "Probe window";
         }},
    };
    for (const Case &c : cases) {
        const QJsonObject before = read();
        c.act();
        EXPECT_TRUE(waitFor([&](const QJsonObject &now) { return c.shown(before, now); }))
            << c.what << ": " << QJsonDocument(read()).toJson().toStdString();
    }
}

// This thread, and the threads it starts, on one processor of those it may use; the
// processors it had come back when this goes.
class OneProcessor {
public:
    OneProcessor() {
        if (::sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &before))
            ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() {
        if (pinned)
            ::sched_setaffinity(0, sizeof before, &before);
    }
    bool pinned = false;

private:
    cpu_set_t before;
};

// The GUI thread waits for the scene graph's render thread every frame. On a busy machine
// that thread waits for a processor, and the GUI thread with it: that is the machine's
// time, not a stall. Here the render thread needs 80 ms of processor time on a processor
// it shares with a busy thread, so the GUI thread waits about twice that; of it, only the
// 80 ms of work may count, which stays under the 100 ms that make a stall.
TEST(UiProbe, TheRenderThreadWaitingForAProcessorIsNoStall) {
    testApp();
    OneProcessor processor;
    ASSERT_TRUE(processor.pinned);

    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
    int jobs = 0, done = 0;
    std::thread busy([&] {
        ::pthread_setname_np(::pthread_self(), "busy");
        while (!stop.load())
            ;
    });
    std::thread render([&] {
        ::pthread_setname_np(::pthread_self(), "QSGRenderThread");
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return stop.load() || jobs > done; });
            if (stop.load())
                return;
            guard.unlock();
            timespec start{}, now{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            do
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            while ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) < 80000000LL);
            guard.lock();
            ++done;
            wake.notify_all();
        }
    });

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ui.json");
    QJsonArray stalls;
    qint64 longestWaitMs = 0;
    {
        UiProbe probe(path, 0, nullptr);
        pumpEvents(1200); // the probe has found the render thread
        for (int frame = 0; frame < 3; ++frame) {
            QElapsedTimer waited;
            waited.start();
            std::unique_lock<std::mutex> guard(lock);
            ++jobs;
            wake.notify_all();
            wake.wait(guard, [&] { return done == jobs; });
            longestWaitMs = std::max(longestWaitMs, waited.elapsed());
            guard.unlock();
            pumpEvents(200);
        }
        ASSERT_TRUE(probe.writeNow());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stalls = QJsonDocument::fromJson(file.readAll()).object()["stalls"].toArray();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    render.join();
    busy.join();
    // The set-up holds: the GUI thread waited well over the stall threshold each time.
    EXPECT_GT(longestWaitMs, 130);
    EXPECT_TRUE(stalls.isEmpty()) << QJsonDocument(stalls).toJson().toStdString();
}

// The rasteriser threads work side by side: while the GUI thread is truly blocked, two
// of them sharing one processor each wait half the time on its run queue. Their waits
// overlap, so they excuse at most the longer one, and the GUI thread's 800 ms block
// still shows as a stall (their sum once hid it whole, and a stopped client went unseen
// on a busy machine). The block is long enough that other processes on that processor
// (each making the rasterisers wait longer) leave it over the bound.
TEST(UiProbe, RasterisersWaitingSideBySideHideNoStall) {
    testApp();
    OneProcessor processor;
    ASSERT_TRUE(processor.pinned);

    std::atomic<bool> spin{false}, stop{false};
    std::vector<std::thread> rasterisers;
    for (int i = 0; i < 2; ++i)
        rasterisers.emplace_back([&, i] {
            const std::string name = "llvmpipe-" + std::to_string(i);
            ::pthread_setname_np(::pthread_self(), name.c_str());
            while (!stop.load()) {
                if (!spin.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ui.json");
    QJsonArray stalls;
    {
        UiProbe probe(path, 0, nullptr);
        pumpEvents(1200); // the probe has found the rasterisers
        spin = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the GUI thread's block itself
        spin = false;
        pumpEvents(200);
        ASSERT_TRUE(probe.writeNow());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        stalls = QJsonDocument::fromJson(file.readAll()).object()["stalls"].toArray();
    }
    stop = true;
    for (std::thread &t : rasterisers)
        t.join();
    int longest = 0;
    for (const QJsonValue &stall : stalls)
        longest = std::max(longest, stall.toArray()[1].toInt());
    EXPECT_GE(longest, 120) << QJsonDocument(stalls).toJson().toStdString();
}

// The probe leaves its own work on the GUI thread out of the stalls, but by its processor
// time: a client stopped while the probe took its picture (most of the time, in a slowed
// build) stalled all the same, and the page tests' stopped client went unseen.
TEST(UiProbe, AClientStoppedDuringTheProbesPictureStalls) {
    testApp();
    // Drawn without OpenGL, which the offscreen platform lacks.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                    "Window { width: 400; height: 400; visible: true\n"
                    "  Repeater { model: 3000\n"
                    "    Text { objectName: 'row' + index; y: index % 400; text: 'row ' + index } } }\n");
    ASSERT_EQ(engine.rootObjects().size(), 1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ui.json");
    constexpr int kStopMs = 500;
    int longest = 0;
    {
        UiProbe probe(path, 0, nullptr);
        pumpEvents(300);
        const pid_t self = ::getpid();
        const pid_t stopper = ::fork();
        ASSERT_GE(stopper, 0);
        if (stopper == 0) {
            ::usleep(300 * 1000); // into the pictures taken back to back
            ::kill(self, SIGSTOP);
            ::usleep(kStopMs * 1000); // the stop itself
            ::kill(self, SIGCONT);
            ::_exit(0);
        }
        QElapsedTimer clock;
        clock.start();
        int status = 0;
        // Pictures back to back, so that the stop comes during one.
        while (::waitpid(stopper, &status, WNOHANG) == 0 && clock.elapsed() < 20000) {
            probe.writeNow();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 0);
        }
        pumpEvents(200);
        ASSERT_TRUE(probe.writeNow());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonArray stalls = QJsonDocument::fromJson(file.readAll()).object()["stalls"].toArray();
        for (const QJsonValue &stall : stalls)
            longest = std::max(longest, stall.toArray()[1].toInt());
    }
    EXPECT_GE(longest, kStopMs * 3 / 4);
}

} // namespace
