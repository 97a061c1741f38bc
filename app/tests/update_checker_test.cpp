/*
 * Checks the update path from comparing version strings to the choice shown to the user. The
 * UpdateCheck tests write an update file, let a local HTTP server hand it out, and run a checker
 * on a second thread whose result goes on to MainController. The controller and its config are
 * shared by the whole process, so tests set the stored version, address and date before relying on
 * them. The last test leaves the network out and feeds stored versions to the controller directly.
 */
#include "AppUpdateChecker/AppUpdateChecker.h"
#include "MainController/MainController.h"
#include "test_app.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Parts compare as numbers: 24.10.9 is not newer than 24.10.10, although it sorts later as text.
// An extra part of 1 makes a version newer, while a left side that is empty or has a letter, a
// sign or a stray carriage return in it is never newer.
TEST(UpdateVersions, ComparePartByPart) {
    struct Case {
        const char *a, *b;
        bool newer;
    } cases[] = {{"24.10.11", "24.10.10", true}, {"24.10.10", "24.10.10", false}, {"25.1.1", "24.10.10", true},
                 {"24.10.9", "24.10.10", false},  {"24.11.01", "24.10.10", true}, {"24.10.10.1", "24.10.10", true},
                 {"24.10", "24.10.0", false},     {"", "24.10.10", false},        {"24.x.1", "24.10.10", false},
                 {"24.10.11\r", "24.10.10", false}, {"-25.1.1", "24.10.10", false}};
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateChecker::isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A loopback update address is checked whatever interfaces the machine has (a CI
// container may have loopback alone): Qt sends such a request in any case.
TEST(UpdateAccess, ALoopbackAddressIsAlwaysChecked) {
    testApp();
    // The list covers another address of the 127 block, a host name in mixed case and bracketed
    // IPv6. check() is not called, so nothing has to listen on these ports.
    for (const char *url :
         {"http://127.0.0.1:9/Velmoran_x64.info", "http://127.8.9.10/x.info", "http://localhost:8080/x.info",
          "http://LocalHost/x.info", "http://[::1]:9/x.info"}) {
        const AppUpdateChecker checker(nullptr, QString::fromLatin1(url));
        EXPECT_TRUE(checker.isNetworkAccessible()) << url;
    }
}

// A real HTTP server on loopback serving the update files the test writes.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(files.isValid());
        server.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                     {appTestDir() + "/update_server.py", files.path()});
        ASSERT_TRUE(server.waitForStarted(5000));
        // The server's first output line is its port, so waiting for output also waits until that
        // number can be read.
        ASSERT_TRUE(server.waitForReadyRead(10000));
        port = server.readLine().trimmed().toInt();
        // toInt() gives 0 for text that is not a number, so an error message in place of the port
        // stops here.
        ASSERT_GT(port, 0);
        config().setServerVersion("24.10.10");
        config().setUrlUpdate("");
        // A null date stands for no next check planned; NothingOfferedOtherwise compares with it.
        config().setNextUpdate(QDate());
    }
    void TearDown() override {
        server.kill();
        server.waitForFinished(5000);
    }
    static Config &config() { return MainController::instance()->config(); }
    QString serve(const QByteArray &content) {
        // Each call replaces the one served file. Leaving the function closes and flushes it, so
        // the content is complete before the caller can use the address.
        QFile f(files.filePath("Velmoran_x64.info"));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return QStringLiteral("http://127.0.0.1:%1/Velmoran_x64.info").arg(port);
    }

    struct Outcome {
        bool finished = false;
        int infoSignals = 0;
        int choices = 0;
        // Arguments of the first showChoice signal; stays empty when nothing was offered.
        QVariantList choice;
    };

    // Runs one check as the client does: checker on its own thread, request from
    // here; everything it reports is recorded on this thread (queued delivery).
    Outcome runCheck(const QString &url) {
        MainController *controller = MainController::instance();
        auto *thread = new QThread();
        auto *checker = new AppUpdateChecker(nullptr, url);
        EXPECT_TRUE(checker->isNetworkAccessible());
        checker->moveToThread(thread);
        // The thread is not running yet, so events queued for the checker wait for start(), by
        // which time the connections below are in place.
        checker->check();
        Outcome outcome;
        // Lives on this thread, so both counting lambdas run here and outcome needs no lock. Being
        // declared after outcome, it is destroyed first and takes its connections with it.
        QObject receiver;
        QSignalSpy choice(controller, &MainController::showChoice);
        QObject::connect(checker, &AppUpdateChecker::finished, &receiver, [&] { outcome.finished = true; });
        QObject::connect(checker, &AppUpdateChecker::updateInfoRead, &receiver, [&] { ++outcome.infoSignals; });
        // quit is thread-safe; a direct call so the thread ends even while this one waits.
        QObject::connect(checker, &AppUpdateChecker::finished, thread, &QThread::quit, Qt::DirectConnection);
        // The controller decides whether what was read becomes an offer; the spy above sees its
        // showChoice.
        QObject::connect(checker, &AppUpdateChecker::updateInfoRead, controller, &MainController::onUpdateInfoRead);
        thread->start();
        QElapsedTimer timer;
        timer.start();
        while (!outcome.finished && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(thread->wait(5000));
        // Delivers what was still queued for this thread when the other ended, so that the counts
        // below are final.
        QCoreApplication::processEvents();
        delete checker; // its thread has ended
        delete thread;
        outcome.choices = choice.count();
        if (!choice.isEmpty())
            outcome.choice = choice.first();
        return outcome;
    }

    // Declared before the server, so the directory is removed only after the process object is
    // gone.
    QTemporaryDir files;
    QProcess server;
    int port = 0;
};

TEST_F(UpdateCheck, NewerVersionIsOffered) {
    struct Case {
        const char *name;
        QByteArray body;
        const char *version;
    } cases[] = {
        {"plain", "24.10.11\nhttp://127.0.0.1/download/Velmoran.exe\n", "24.10.11"},
        {"empty lines", "\n\n25.1.1\n\n\nhttp://127.0.0.1/download/Velmoran.exe\n\n", "25.1.1"},
        {"CRLF", "24.10.11\r\nhttp://127.0.0.1/download/Velmoran.exe\r\n", "24.10.11"},
    };
    for (const auto &c : cases) {
        // Cleared so that the address checked below comes from this case. The stored version is
        // not: 24.10.11 in the last case is still offered after 25.1.1 was stored, so the offer
        // does not depend on the previous answer.
        config().setUrlUpdate("");
        const Outcome outcome = runCheck(serve(c.body));
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.choices, 1) << c.name;
        EXPECT_EQ(config().getServerVersion(), c.version) << c.name;
        EXPECT_EQ(config().getUrlUpdate(), "http://127.0.0.1/download/Velmoran.exe") << c.name;
        // Guards the indexing below: argument 1 is the context carrying the download address,
        // argument 2 the list of answers.
        ASSERT_EQ(outcome.choice.size(), 3);
        const auto context = outcome.choice[1].value<Dialog::Context>();
        EXPECT_EQ(context.getId(), Dialog::ContextId::UpdateApp);
        EXPECT_EQ(context.getData().toUrl(), QUrl("http://127.0.0.1/download/Velmoran.exe"));
        const QVariantList choices = outcome.choice[2].toList();
        ASSERT_EQ(choices.size(), 2);
        EXPECT_EQ(choices[0].value<Dialog::Choice>().id, Dialog::ChoiceId::Yes);
        EXPECT_TRUE(choices[1].value<Dialog::Choice>().cancel);
        MainController::instance()->onVersionChecked();
        EXPECT_TRUE(MainController::instance()->getAppIsUpgradable());
        // The flag outlives this test in the shared controller, and the next case must see it
        // raised anew.
        MainController::instance()->setAppIsUpgradable(false);
    }
}

TEST_F(UpdateCheck, NothingOfferedOtherwise) {
    // Two filled lines count as read: the version is stored and the next check is set a week ahead
    // even when nothing is offered, as with 99.1.1 and its file address. Three lines or none leave
    // the config as it was.
    struct Case {
        const char *name;
        QByteArray body;
        bool read;           // updateInfoRead seen
        const char *version; // serverVersion afterwards
        bool nextUpdateSet;
    } cases[] = {
        {"same version", "24.10.10\nhttp://127.0.0.1/dl\n", true, "24.10.10", true},
        {"older, wider part", "24.10.9\nhttp://127.0.0.1/dl\n", true, "24.10.9", true},
        {"not a version", "latest\nhttp://127.0.0.1/dl\n", true, "latest", true},
        {"not a web address", "99.1.1\nfile:///etc/passwd\n", true, "99.1.1", true},
        {"three lines", "24.10.11\nhttp://127.0.0.1/dl\nextra\n", false, "24.10.10", false},
        {"empty", "", false, "24.10.10", false},
    };
    for (const auto &c : cases) {
        config().setServerVersion("24.10.10");
        config().setNextUpdate(QDate());
        const Outcome outcome = runCheck(serve(c.body));
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.infoSignals, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.choices, 0) << c.name;
        EXPECT_EQ(config().getServerVersion(), c.version) << c.name;
        EXPECT_EQ(config().getUrlUpdate(), "") << c.name;
        EXPECT_EQ(config().getNextUpdate(), c.nextUpdateSet ? QDate::currentDate().addDays(7) : QDate()) << c.name;
    }
}

TEST_F(UpdateCheck, ServerErrorsChangeNothing) {
    const Outcome missing = runCheck(QStringLiteral("http://127.0.0.1:%1/no-such.info").arg(port));
    // The finished signal has to come on failure too, since it is what ends the checker's thread.
    EXPECT_TRUE(missing.finished);
    EXPECT_EQ(missing.infoSignals, 0);
    // With the process gone nobody listens on its port, so the next request fails at the
    // connection instead of with an HTTP error.
    server.kill();
    server.waitForFinished(5000);
    const Outcome refused = runCheck(QStringLiteral("http://127.0.0.1:%1/Velmoran_x64.info").arg(port));
    EXPECT_TRUE(refused.finished);
    EXPECT_EQ(config().getServerVersion(), "24.10.10");
}

TEST(UpdateAnswer, StoredVersionAndAnswers) {
    testApp();
    MainController *controller = MainController::instance();
    Config &config = controller->config();
    struct Case {
        const char *stored;
        bool upgradable;
    } cases[] = {{"24.10.9", false}, {"24.11.01", true}, {"25.1.1", true}, {"24.10.10", false}};
    for (const auto &c : cases) {
        // Without this reset the true from 25.1.1 would carry over and hide a missing update in
        // the 24.10.10 case.
        controller->setAppIsUpgradable(false);
        config.setServerVersion(c.stored);
        controller->onVersionChecked();
        EXPECT_EQ(controller->getAppIsUpgradable(), c.upgradable) << c.stored;
    }
    // An address in an update file can have any scheme; file and javascript ones are turned down,
    // which the false result reports.
    EXPECT_FALSE(MainController::openWebAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(MainController::openWebAddress(QUrl("javascript:alert(1)")));
}

} // namespace
