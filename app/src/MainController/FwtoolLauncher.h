#pragma once
// Starts the setup tool and waits, without blocking the GUI thread, for its
// readiness line "#fwtool_is_started#" (or its end, or the time limit), showing a
// busy cursor meanwhile.
#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QTimer>

class FwtoolLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr const char *readinessLine = "#fwtool_is_started#";

    // The process becomes a child of owner and lives as long as it; the launcher is
    // the process's child. Null when no regular file is at program.
    static FwtoolLauncher *launch(const QString &program, const QStringList &arguments, QObject *owner,
                                  int timeLimitMs = 30000);

    // The setup tool beside the client, told the interface language ("-lang=<language>").
    static FwtoolLauncher *launchSetupTool(const QString &language, QObject *owner);

    QProcess *process() const { return tool; }
    bool isWaiting() const { return waiting; }

signals:
    // Once: ready is true when the tool reported its window.
    void done(bool ready);

private:
    FwtoolLauncher(QProcess *tool, int timeLimitMs);
    void onOutput();
    void finish(bool ready);

    QProcess *tool;
    QTimer limit;
    QByteArray seen;
    bool waiting = true;
    bool cursorShown = false;
};
