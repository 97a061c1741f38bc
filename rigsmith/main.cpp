#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication app(argc, argv);
    QString language;
    for (const QString &argument : QCoreApplication::arguments())
        if (argument.startsWith(QLatin1String("-lang=")))
            language = argument.mid(6);
    app.setProperty("language", language);

    // A display without OpenGL (offscreen, headless tests): draw in software.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
    auto *window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;

    // The client waits for this line: written once the window has been drawn, or,
    // on a display that draws nothing, once it is shown.
    bool reported = false;
    auto report = [&reported, window] {
        if (reported || !window->isVisible())
            return;
        reported = true;
        std::fputs("#fwtool_is_started#\n", stdout);
        std::fflush(stdout);
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, report, Qt::QueuedConnection);
    QTimer::singleShot(2000, &app, report);
    return app.exec();
}
