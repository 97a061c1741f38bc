/*
 * Exercises the update check from the version and address rules up to the question put to the
 * user. The fixture starts a Python HTTP server as a child process, writes an information file for
 * it, runs the checker on its own thread and records what the checker and the controller emit. The
 * other tests call the static rules directly, or set the controller's stored version and address
 * and watch its upgradable flag. The controller and its config are one instance shared by the
 * tests, so each test sets the values it relies on first.
 */
#include "AppUpdateChecker/AppUpdateChecker.h"
#include "MainController/MainController.h"
#include "Utils/Utils.h"
#include "test_app.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The per-user store in a folder of the test's, naming the update server.
struct UpdateServerSetting {
    // The path must be set before the store is constructed, because QSettings applies it only to
    // objects created afterwards. The store is local, so its destructor writes the value out
    // before the constructor returns and code under test can read it. The path holds for the whole
    // process, not just for this object's lifetime.
    explicit UpdateServerSetting(const QString &url) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QString::fromStdString(Utils::readBrandingValue("projectName")), "Velmoran");
        store.setValue("deployment/update64AppUrl", url);
    }
    // Being a member, the folder exists before the constructor body asks for its path, and it is
    // deleted with this object. Keep the object alive for as long as the setting is needed.
    QTemporaryDir dir;
};

// The English texts, as a user reads them (without, a text is its id).
struct English {
    English() {
        // If the file does not load, nothing is installed and texts stay ids.
        if (translator.load(QCoreApplication::applicationDirPath() + "/lang/lang_en.qm"))
            QCoreApplication::installTranslator(&translator);
    }
    // Ends the translation with the scope, so a later test does not inherit English texts.
    ~English() { QCoreApplication::removeTranslator(&translator); }
    QTranslator translator;
};

TEST(UpdateVersions, ComparePartByPart) {
    struct Case {
        const char *a, *b;
        bool newer;
    } cases[] = {
        {"24.10.11", "24.10.10", true},    {"24.10.10", "24.10.10", false}, {"25.1.1", "24.10.10", true},
        {"24.10.9", "24.10.10", false},    {"24.11.01", "24.10.10", true},  {"24.10.10.1", "24.10.10", true},
        {"24.10", "24.10.0", false},       {"", "24.10.10", false},         {"24.x.1", "24.10.10", false},
        {"24.10.11\r", "24.10.10", false}, {"-25.1.1", "24.10.10", false}};
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateChecker::isNewerVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A loopback update address is checked whatever interfaces the machine has (a CI
// container may have loopback alone): Qt sends such a request in any case.
TEST(UpdateAccess, ALoopbackAddressIsAlwaysChecked) {
    testApp();
    // Covers an address in the 127 block other than the usual one, the host name in mixed case and
    // the bracketed IPv6 form. Only accessibility is asked, so no server has to listen on these
    // ports.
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
    // A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        testApp();
        ASSERT_TRUE(files.isValid());
        server.start(qEnvironmentVariable("VELMORAN_PYTHON", "/usr/bin/python3"),
                     {appTestDir() + "/Update/update_server.py", files.path()});
        ASSERT_TRUE(server.waitForStarted(5000));
        // The script's first output line is its port. Waiting for it also shows that the server is
        // up, and text that is no number becomes 0, which the assertion below rejects.
        ASSERT_TRUE(server.waitForReadyRead(10000));
        port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
        // The client's own update server: the addresses it offers are on its host.
        setting = std::make_unique<UpdateServerSetting>(
            QStringLiteral("http://127.0.0.1:%1/Velmoran_x64.info").arg(port));
        // Known starting values, since the config keeps whatever an earlier test stored: version
        // 24.10.10, no address and a null date for the next check.
        config().setServerVersion("24.10.10");
        config().setUrlUpdate("");
        config().setNextUpdate(QDate());
    }
    void TearDown() override {
        // Also runs after a test that has already killed the server; killing a process that is not
        // running does nothing.
        server.kill();
        server.waitForFinished(5000);
    }
    static Config &config() { return MainController::instance()->config(); }
    // Replaces the one served file and returns its address. Opening for writing truncates the
    // previous content, and the file is flushed and closed on return, before the caller passes the
    // address to runCheck.
    QString serve(const QByteArray &content) {
        QFile f(files.filePath("Velmoran_x64.info"));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return QStringLiteral("http://127.0.0.1:%1/Velmoran_x64.info").arg(port);
    }

    // The defaults describe a check that reported nothing, so finished stays false on a timeout.
    // choice holds the arguments of the first showChoice: question text, context and list of
    // choices.
    struct Outcome {
        bool finished = false;
        int infoSignals = 0;
        int choices = 0;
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
        checker->check();
        Outcome outcome;
        // Lives on this thread, so the lambdas tied to it run here and can change outcome without
        // a lock. It is declared after outcome and therefore destroyed first, which cuts the
        // connections before outcome goes.
        QObject receiver;
        QSignalSpy choice(controller, &MainController::showChoice);
        QObject::connect(checker, &AppUpdateChecker::finished, &receiver, [&] { outcome.finished = true; });
        QObject::connect(checker, &AppUpdateChecker::updateInfoRead, &receiver,
                         [&] { ++outcome.infoSignals; });
        // quit is thread-safe; a direct call so the thread ends even while this one waits.
        QObject::connect(checker, &AppUpdateChecker::finished, thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(checker, &AppUpdateChecker::updateInfoRead, controller,
                         &MainController::onUpdateInfoRead);
        // Started only once every connection is made, so no signal emitted on that thread can be
        // missed.
        thread->start();
        QElapsedTimer timer;
        timer.start();
        // Queued signals arrive only while this thread processes events, so a plain wait would
        // never see finished. The loop gives up after ten seconds.
        while (!outcome.finished && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(thread->wait(5000));
        // One more pass delivers what the checker's thread queued before it ended, so the choices
        // are counted only after the controller has handled it.
        QCoreApplication::processEvents();
        delete checker; // its thread has ended
        delete thread;
        outcome.choices = choice.count();
        if (!choice.isEmpty())
            outcome.choice = choice.first();
        return outcome;
    }

    QTemporaryDir files;
    QProcess server;
    int port = 0;
    // A pointer because the address contains the port, which is known only once the server has
    // started.
    std::unique_ptr<UpdateServerSetting> setting;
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
    const English english;
    for (const auto &c : cases) {
        // Clears the address so the previous case cannot satisfy the check below. The stored
        // version is not reset: it is 25.1.1 after the second case, yet the third must still offer
        // 24.10.11, so a higher stored version must not suppress an offer.
        config().setUrlUpdate("");
        const Outcome outcome = runCheck(serve(c.body));
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.choices, 1) << c.name;
        EXPECT_EQ(config().getServerVersion(), c.version) << c.name;
        EXPECT_EQ(config().getUrlUpdate(), "http://127.0.0.1/download/Velmoran.exe") << c.name;
        // Guards the indexing below, which needs all three arguments.
        ASSERT_EQ(outcome.choice.size(), 3);
        const auto context = outcome.choice[1].value<Dialog::Context>();
        EXPECT_EQ(context.getId(), Dialog::ContextId::UpdateApp);
        EXPECT_EQ(context.getData().toUrl(), QUrl("http://127.0.0.1/download/Velmoran.exe"));
        const QVariantList choices = outcome.choice[2].toList();
        ASSERT_EQ(choices.size(), 2);
        EXPECT_EQ(choices[0].value<Dialog::Choice>().id, Dialog::ChoiceId::Yes);
        EXPECT_TRUE(choices[1].value<Dialog::Choice>().cancel);
        // The question names the address it would open.
        EXPECT_TRUE(outcome.choice[0].toString().contains("http://127.0.0.1/download/Velmoran.exe"))
            << outcome.choice[0].toString().toStdString();
        // The version and address just stored must be enough to raise the upgradable flag. It is
        // lowered again because the controller outlives the case.
        MainController::instance()->onVersionChecked();
        EXPECT_TRUE(MainController::instance()->getAppIsUpgradable());
        MainController::instance()->setAppIsUpgradable(false);
    }
}

TEST_F(UpdateCheck, NothingOfferedOtherwise) {
    // Two outcomes are told apart. An answer of two filled lines counts as read: its version is
    // stored, even an older one or the word latest, and the next check moves seven days on, though
    // nothing is offered. Any other answer leaves version and date alone. The padded case adds
    // 1,048,576 newlines to a body that would otherwise be read; blank lines by themselves are
    // accepted, so its size is what rejects it.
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
        // The answer is unauthenticated: an address off the update server's host is not offered.
        {"another host", "99.1.1\nhttp://evil.example/Velmoran.exe\n", true, "99.1.1", true},
        {"user information before another host", "99.1.1\nhttp://127.0.0.1@evil.example/x\n", true, "99.1.1",
         true},
        {"a host that only starts alike", "99.1.1\nhttps://127.0.0.1.evil.example/x\n", true, "99.1.1", true},
        // Far more than an information file: cut off, however few its lines.
        {"padded past its bound", QByteArray("99.1.1\nhttp://127.0.0.1/dl\n") + QByteArray(1 << 20, '\n'),
         false, "24.10.10", false},
        {"three lines", "24.10.11\nhttp://127.0.0.1/dl\nextra\n", false, "24.10.10", false},
        {"empty", "", false, "24.10.10", false},
    };
    for (const auto &c : cases) {
        // Restores the baseline for each case, so that finding 24.10.10 and a null date afterwards
        // means the answer was not taken over.
        config().setServerVersion("24.10.10");
        config().setNextUpdate(QDate());
        const Outcome outcome = runCheck(serve(c.body));
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.infoSignals, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.choices, 0) << c.name;
        EXPECT_EQ(config().getServerVersion(), c.version) << c.name;
        EXPECT_EQ(config().getUrlUpdate(), "") << c.name;
        EXPECT_EQ(config().getNextUpdate(), c.nextUpdateSet ? QDate::currentDate().addDays(7) : QDate())
            << c.name;
    }
}

TEST_F(UpdateCheck, ServerErrorsChangeNothing) {
    // The server is running but has no such file. The checker must still emit finished, or its
    // thread would not end.
    const Outcome missing = runCheck(QStringLiteral("http://127.0.0.1:%1/no-such.info").arg(port));
    EXPECT_TRUE(missing.finished);
    EXPECT_EQ(missing.infoSignals, 0);
    server.kill();
    // Waits until the process is gone, so the next request meets a closed port rather than a
    // server still shutting down.
    server.waitForFinished(5000);
    const Outcome refused = runCheck(QStringLiteral("http://127.0.0.1:%1/Velmoran_x64.info").arg(port));
    EXPECT_TRUE(refused.finished);
    EXPECT_EQ(config().getServerVersion(), "24.10.10");
}

TEST(UpdateAddress, OnlyWebAddressesOfTheUpdateServersHost) {
    const QUrl server("http://update.velmoran.com/Velmoran/Win/Velmoran_x64.info");
    // The host must match as a whole, ignoring case, while the port may differ and the scheme may
    // be http or https. Text before an @ is user information, so the host there is the part after
    // it. The ftp, file and javascript entries carry the right host and fail on the scheme alone;
    // the relative path has neither scheme nor host.
    const struct {
        const char *address;
        bool offered;
    } cases[] = {
        {"http://update.velmoran.com/dl/Velmoran-25.1.1.exe", true},
        {"https://UPDATE.Velmoran.com:8443/dl/x.exe", true},
        {"http://update.velmoran.com.evil.example/x.exe", false},
        {"http://update.velmoran.com@evil.example/x.exe", false},
        {"http://evil.example/update.velmoran.com/x.exe", false},
        {"ftp://update.velmoran.com/x.exe", false},
        {"file://update.velmoran.com/etc/passwd", false},
        {"javascript://update.velmoran.com/%0Aalert(1)", false},
        {"/dl/x.exe", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateChecker::isOfferedAddress(QUrl(c.address, QUrl::TolerantMode), server), c.offered)
            << c.address;
    // Without a valid update server address nothing is offered, not even an ordinary web address.
    EXPECT_FALSE(AppUpdateChecker::isOfferedAddress(QUrl("http://update.velmoran.com/x"), QUrl()));
}

// The update button asks first, the address in its question; a stored address of
// another host is never opened, and the button goes.
TEST(UpdateAnswer, TheButtonShowsTheAddressAndOpensNoOtherHost) {
    testApp();
    QTemporaryDir dir;
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Set before createApplicationDataDir is called, so the data folder is made inside the
    // temporary one. The previous value is kept to be put back at the end.
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    const UpdateServerSetting server("http://updates.example:8080/Velmoran_x64.info");
    MainController *controller = MainController::instance();
    controller->createApplicationDataDir();
    const English english;
    QSignalSpy choice(controller, &MainController::showChoice);

    // The host is stored in mixed case but expected in lower case, as QUrl normalises it, while
    // %20 must stay encoded in the question. The server setting names port 8080 and this address
    // none, which does not matter because only hosts are compared.
    controller->config().setUrlUpdate("http://Updates.Example/dl/Velmoran%20Setup.exe");
    controller->setAppIsUpgradable(true);
    controller->upgradeApp();
    ASSERT_EQ(choice.count(), 1);
    EXPECT_TRUE(choice.first()[0].toString().contains("http://updates.example/dl/Velmoran%20Setup.exe"))
        << choice.first()[0].toString().toStdString();
    const auto context = choice.first()[1].value<Dialog::Context>();
    EXPECT_EQ(context.getId(), Dialog::ContextId::UpdateApp);
    EXPECT_EQ(context.getData().toUrl(), QUrl("http://updates.example/dl/Velmoran%20Setup.exe"));
    // Asking alone must not lower the flag.
    EXPECT_TRUE(controller->getAppIsUpgradable()) << "until the user says yes";

    for (const char *stored : {"http://evil.example/dl/Velmoran.exe", "file:///etc/passwd", ""}) {
        choice.clear();
        controller->config().setUrlUpdate(stored);
        // Raised anew for each address, since the refused upgradeApp before it has lowered the
        // flag.
        controller->setAppIsUpgradable(true);
        controller->upgradeApp();
        EXPECT_EQ(choice.count(), 0) << stored;
        EXPECT_FALSE(controller->getAppIsUpgradable()) << stored;
    }
    controller->config().setUrlUpdate("");
    qputenv("XDG_DATA_HOME", dataHome);
}

TEST(UpdateAnswer, StoredVersionAndAnswers) {
    testApp();
    MainController *controller = MainController::instance();
    Config &config = controller->config();
    const UpdateServerSetting server("http://updates.example/Velmoran_x64.info");
    // The flag needs both a stored version newer than the running one and an address on the update
    // server's host. 24.10.10 is not enough but 24.11.01 is, and 25.1.1 fails once its address is
    // empty or on another host.
    struct Case {
        const char *stored, *address;
        bool upgradable;
    } cases[] = {{"24.10.9", "http://updates.example/dl.exe", false},
                 {"24.11.01", "http://updates.example/dl.exe", true},
                 {"25.1.1", "https://updates.example/dl.exe", true},
                 {"24.10.10", "http://updates.example/dl.exe", false},
                 // No address the button could open: no button.
                 {"25.1.1", "", false},
                 {"25.1.1", "http://evil.example/dl.exe", false}};
    for (const auto &c : cases) {
        // Starts from false, so a true afterwards can only come from onVersionChecked.
        controller->setAppIsUpgradable(false);
        config.setServerVersion(c.stored);
        config.setUrlUpdate(c.address);
        controller->onVersionChecked();
        EXPECT_EQ(controller->getAppIsUpgradable(), c.upgradable) << c.stored << " " << c.address;
    }
    config.setUrlUpdate("");
    // The opening step refuses schemes other than web ones by itself, whatever was checked before
    // it.
    EXPECT_FALSE(MainController::openWebAddress(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(MainController::openWebAddress(QUrl("javascript:alert(1)")));
}

} // namespace
