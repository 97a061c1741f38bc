/*
 * Runs an external tool and reports once whether it became ready. The constructor connects output,
 * start failure, exit and a timer, and each path ends in finish(), where the waiting flag lets
 * only the first one through.
 */
#include "MainController/FwtoolLauncher.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtDebug>

namespace {

bool haveGui() {
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

FwtoolLauncher *FwtoolLauncher::launch(const QString &program, const QStringList &arguments, QObject *owner,
                                       int timeLimitMs) {
    if (!QFileInfo(program).isFile())
        return nullptr;
    auto *tool = new QProcess(owner);
    // Created before start(), because its constructor connects the process signals.
    auto *launcher = new FwtoolLauncher(tool, timeLimitMs);
    qDebug() << "Starting" << program;
    qDebug() << "Arguments:" << arguments;
    tool->start(program, arguments, QIODevice::ReadWrite);
    return launcher;
}

FwtoolLauncher *FwtoolLauncher::launchSetupTool(const QString &language, QObject *owner) {
    return launch(QCoreApplication::applicationDirPath() + QStringLiteral("/Rigsmith"),
                  {QStringLiteral("-lang=%1").arg(language)}, owner);
}

FwtoolLauncher::FwtoolLauncher(QProcess *process, int timeLimitMs) : QObject(process), tool(process) {
    if (haveGui()) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown = true;
    }
    connect(tool, &QProcess::readyReadStandardOutput, this, &FwtoolLauncher::onOutput);
    connect(tool, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that failed to start emits no finished signal; other errors are left to the
        // exit or the time limit.
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    connect(tool, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] {
        // Read what is left first: a tool that printed the line and exited at once still counts as
        // ready, and the finish(false) below then does nothing.
        onOutput();
        finish(false);
    });
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, [this] { finish(false); });
    limit.start(timeLimitMs);
}

void FwtoolLauncher::onOutput() {
    const QByteArray chunk = tool->readAllStandardOutput();
    if (!waiting)
        return; // drained so a chatty tool never blocks on a full pipe
    seen += chunk;
    if (seen.contains(readinessLine)) {
        qDebug() << "Started" << tool->program();
        finish(true);
        return;
    }
    // Keep just enough to find a line split across two reads.
    const int keep = static_cast<int>(qstrlen(readinessLine));
    // The line has 19 bytes. If one read ends in "#fwtool_is" and the next begins with
    // "_started#", the kept tail completes it.
    if (seen.size() > keep)
        seen = seen.right(keep);
}

void FwtoolLauncher::finish(bool ready) {
    if (!waiting)
        return;
    // Cleared before the signal, so a handler that leads back here returns at once. The process
    // itself is left running.
    waiting = false;
    limit.stop();
    seen.clear();
    if (cursorShown)
        QGuiApplication::restoreOverrideCursor();
    cursorShown = false;
    emit done(ready);
}
