/*
 * Checks how an external tool is started and how its readiness is recognised. launch returns a
 * launcher while the tool is still starting, and the launcher later emits done with true once a
 * marker has appeared in the tool's output, or with false when the tool exits or the time limit
 * passes first. Small Python scripts stand in for the tool so that each outcome can be produced at
 * will, and one test runs the real program. The signals arrive through the event loop, so testApp
 * has to come first.
 */
#include "MainController/FwtoolLauncher.h"
#include "test_app.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A fake tool in Python, written by the test; it records its arguments.
QString writeTool(QTemporaryDir &dir, const char *name, const QByteArray &body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Every start appends one line with its arguments to a file named after the path the script
    // was run by. Appending lets two starts leave two lines. The header imports sys and time for
    // the bodies to use.
    f.write("#!" + qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3").toUtf8() +
            "\nimport sys, time\nopen(sys.argv[0] + '.args', 'a').write(repr(sys.argv[1:]) + '\\n')\n" +
            body);
    // Closing writes the body out, and Linux refuses to run a file that is still open for writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The two flags keep a launcher that never answered apart from one that answered false.
struct Result {
    bool signalled = false;
    bool ready = false;
    qint64 elapsedMs = 0;
};

Result waitFor(FwtoolLauncher *launcher, int timeoutMs = 20000) {
    Result r;
    QElapsedTimer timer;
    timer.start();
    // The spy is attached after launch has returned, so done must come from the event loop and not
    // from inside launch, or it would be missed.
    QSignalSpy done(launcher, &FwtoolLauncher::done);
    r.signalled = done.wait(timeoutMs) || !done.isEmpty();
    r.elapsedMs = timer.elapsed();
    if (r.signalled)
        r.ready = done.first().first().toBool();
    return r;
}

TEST(FwtoolLaunch, ReadinessExitAndTimeLimit) {
    testApp();
    QTemporaryDir dir;
    QObject owner;
    // The second case splits the marker over two writes 0.4 s apart, after other output, so the
    // launcher has to join what it reads. The last tool sleeps 30 s, and only its limit of 600 ms
    // can end the wait within 5 s.
    struct Case {
        const char *name;
        QByteArray body;
        int limitMs;
        bool ready;
        qint64 maxMs;
    } cases[] = {
        {"at once", "sys.stdout.write('#fwtool_is_started#\\n'); sys.stdout.flush(); time.sleep(30)\n", 30000,
         true, 5000},
        {"after other output, in a later write",
         "sys.stdout.write('loading\\n#fwtool_'); sys.stdout.flush(); time.sleep(0.4)\n"
         "sys.stdout.write('is_started#\\n'); sys.stdout.flush(); time.sleep(30)\n",
         30000, true, 5000},
        {"exits with an error", "sys.exit(3)\n", 30000, false, 5000},
        {"never reports", "time.sleep(30)\n", 600, false, 5000},
    };
    for (const auto &c : cases) {
        const QString tool = writeTool(dir, c.name[0] == 'a' ? "tool_a" : "tool_b", c.body);
        FwtoolLauncher *launcher = FwtoolLauncher::launch(tool, {"-lang=de"}, &owner, c.limitMs);
        ASSERT_NE(launcher, nullptr) << c.name;
        // The waiting cursor must be there as soon as launch returns and be gone when done
        // arrives, whatever the outcome.
        EXPECT_TRUE(QGuiApplication::overrideCursor() != nullptr) << c.name;
        const Result r = waitFor(launcher);
        ASSERT_TRUE(r.signalled) << c.name;
        EXPECT_EQ(r.ready, c.ready) << c.name;
        EXPECT_LT(r.elapsedMs, c.maxMs) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
        // The launcher is still used after its signal, so it must outlive done. Waiting for the
        // end matters because the next row may rewrite the same script.
        launcher->process()->kill();
        launcher->process()->waitForFinished(5000);
    }
    // A program that cannot be started gives null, with no launcher to wait for and no cursor left
    // behind.
    EXPECT_EQ(FwtoolLauncher::launch(dir.filePath("missing"), {}, &owner), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(FwtoolLaunch, RealRigsmithReportsReadiness) {
    testApp();
    QObject owner;
    FwtoolLauncher *launcher = FwtoolLauncher::launch(rigsmithBin(), {"-lang=de"}, &owner);
    ASSERT_NE(launcher, nullptr) << "Rigsmith is built beside the client";
    const Result r = waitFor(launcher);
    // No signal within 20 s fails here as well, since ready starts as false.
    EXPECT_TRUE(r.ready);
    launcher->process()->kill();
    launcher->process()->waitForFinished(5000);
}

TEST(FwtoolLaunch, StartFwtoolPassesTheLanguage) {
    testApp();
    QTemporaryDir dir;
    // The client looks for the tool beside itself: put a fake one there for this test.
    const QString beside = QCoreApplication::applicationDirPath() + "/Rigsmith";
    const QString tool =
        writeTool(dir, "Rigsmith", "print('#fwtool_is_started#', flush=True); time.sleep(30)\n");
    // The destructor removes the link and the argument record even when an ASSERT leaves the test
    // early.
    struct Remove {
        QString path;
        ~Remove() {
            QFile::remove(path);
            QFile::remove(path + ".args");
        }
    } cleanup{beside};
    QFile::remove(beside); // a link left by an interrupted run
    ASSERT_EQ(symlink(tool.toLocal8Bit().constData(), beside.toLocal8Bit().constData()), 0);
    QObject owner;
    struct Case {
        // The expected text is Python's own notation for the argument list. An empty language
        // still passes the option, with nothing after the equals sign.
        const char *language, *args;
    } cases[] = {{"de", "['-lang=de']"}, {"", "['-lang=']"}};
    for (const auto &c : cases) {
        const int before = owner.findChildren<QProcess *>().size();
        // Each call starts one more tool.
        FwtoolLauncher::launchSetupTool(QString::fromLatin1(c.language), &owner);
        FwtoolLauncher::launchSetupTool(QString::fromLatin1(c.language), &owner);
        const QList<QProcess *> tools = owner.findChildren<QProcess *>();
        ASSERT_EQ(tools.size(), before + 2);
        for (QProcess *p : tools.mid(before))
            EXPECT_TRUE(p->waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        QFile args(beside + ".args");
        // The file is opened afresh on each call because the tools write it while the test waits.
        // Both lines are the same, so it does not matter which tool writes first.
        auto lines = [&] {
            QFile f(args.fileName());
            return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
        };
        while (t.elapsed() < 5000 && lines().size() < 3) // two lines and the empty tail
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(lines(), (QList<QByteArray>{c.args, c.args, ""}));
        for (QProcess *p : tools.mid(before)) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        // The tools append, so the record has to go before the next language is tried.
        args.remove();
    }
}

} // namespace
