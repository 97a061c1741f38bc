#include "Languages/Languages.h"
#include "MainController/MainController.h"
#include "Utils/UiProbe.h"

#include <QApplication>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtDebug>

#include <functional>

namespace {

// Test hook: VELMORAN_TEST_EXIT_CODES="-100,0" makes run n end by itself with the
// n-th code once its main window is up (after VELMORAN_TEST_EXIT_DELAY_MS, default
// 500 ms), so the restart loop can be driven without a person at the window.
void armTestExit(QQmlApplicationEngine &engine, int run) {
    const QStringList codes =
        qEnvironmentVariable("VELMORAN_TEST_EXIT_CODES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (run >= codes.size())
        return;
    const int code = codes[run].toInt();
    const int delay = qEnvironmentVariableIntValue("VELMORAN_TEST_EXIT_DELAY_MS");
    QTimer::singleShot(delay > 0 ? delay : 500, &engine, [code] { QCoreApplication::exit(code); });
}

} // namespace

int main(int argc, char *argv[]) {
    MainController *controller = MainController::instance();
    controller->parseArguments(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // Qt keeps disk caches of compiled QML and shader programs, and flushes each new file
    // to the disk while the GUI thread waits for the thread that writes it: on a busy disk
    // a page or a picture opened for the first time froze the window for half a second.
    // The client's own QML is compiled into the program; Qt's few controls and the
    // shaders compile in a few milliseconds.
    if (qEnvironmentVariableIsEmpty("QML_DISABLE_DISK_CACHE") &&
        qEnvironmentVariableIsEmpty("QML_FORCE_DISK_CACHE"))
        qputenv("QML_DISABLE_DISK_CACHE", "1");
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Languages::ensureResources();
    // A display without OpenGL (offscreen, headless tests): draw in software.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

    int exitCode = 0;
    for (int run = 0;; ++run) {
        controller->init();
        for (int i = 0; i < argc; ++i)
            qInfo() << "argv " << argv[i];
        const std::function<void()> exitHandler = [controller, &exitCode] {
            controller->cleanup();
            qInfo() << "Application terminated. Return code:" << exitCode;
        };

        const int fontId = QFontDatabase::addApplicationFont(QStringLiteral(":/res/fonts/interface.ttf"));
        if (fontId >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
            if (!families.isEmpty())
                QApplication::setFont(QFont(families.first()));
        }

        auto *engine = new QQmlApplicationEngine();
        controller->setEngine(engine);
        controller->registerQmlTypes();
        engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (engine->rootObjects().isEmpty()) {
            exitCode = -1;
            controller->setEngine(nullptr);
            delete engine;
            exitHandler();
            return -1;
        }
        armTestExit(*engine, run);
        const QString uiDump = qEnvironmentVariable("VELMORAN_TEST_UI_DUMP");
        if (!uiDump.isEmpty())
            new UiProbe(uiDump, run, engine);
        exitCode = app.exec();
        qInfo() << "app.exec() finished";
        controller->setEngine(nullptr);
        delete engine;
        exitHandler();
        if (exitCode != -100) {
            qInfo() << "res " << exitCode;
            return exitCode;
        }
    }
}
