/*
 * Drives the one shared MainController through its main jobs: reading the command line, offering
 * itself and its types to QML, passing on a lost device connection, and finding or creating its
 * data directory and configuration file. What one test sets on the instance stays set for whatever
 * runs after it in the same process. The startup test in particular counts on the portable flag
 * being off when it begins, because that flag moves the data directory beside the program. Signals
 * are watched with spies or direct connections, and those from a device library need the event
 * loop to run.
 */
#include "MainController/MainController.h"
#include "test_app.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

TEST(MainControllerArguments, CommandLineOptions) {
    MainController *controller = MainController::instance();
    // The rows build on one another, so their order matters. The second expects 2 only because the
    // first set it, and in the last the unknown value leaves the 3 from the option before it.
    // Capitals in the value itself are accepted, as the first row shows.
    struct Case {
        std::vector<const char *> argv;
        int render;
    } cases[] = {
        {{"Velmoran", "-render=OGL-ES"}, 2},
        {{"Velmoran", "-RENDER=ogl"}, 2}, // the prefix is case-sensitive: unchanged
        {{"Velmoran", "-render=ogl"}, 1},
        {{"Velmoran", "-render=ogl-s", "-render=bogus"}, 3},
    };
    for (auto &c : cases) {
        // The const_cast holds only as long as parseArguments does not write to the strings, which
        // are literals.
        controller->parseArguments(static_cast<int>(c.argv.size()), const_cast<char **>(c.argv.data()));
        EXPECT_EQ(controller->renderType(), c.render) << c.argv.back();
    }
    QSignalSpy language(&controller->config(), &Config::languageChanged);
    const char *argv[] = {"Velmoran", "-lang=de", "-p", "-log", "-x"};
    // The unknown "-x" is passed over without disturbing the options before it.
    controller->parseArguments(5, const_cast<char **>(argv));
    EXPECT_EQ(controller->config().getLanguage(), "de");
    EXPECT_EQ(language.count(), 1);
    EXPECT_TRUE(controller->isPortable());
    EXPECT_TRUE(controller->isLogEnabled());
    // The portable flag moves both the snapshots and the data directory to the program's own
    // directory.
    EXPECT_EQ(controller->getDefaultSnapshotsDirPath(),
              QCoreApplication::applicationDirPath() + "/Snapshots");
    EXPECT_EQ(controller->applicationDataDir(), QCoreApplication::applicationDirPath());
}

TEST(MainControllerQml, RegistrationsAndUtilities) {
    testApp();
    MainController *controller = MainController::instance();
    QQmlApplicationEngine engine;
    controller->setEngine(&engine);
    controller->registerQmlTypes();
    QQmlComponent component(&engine);
    // The document reaches mainController, mainConfig and appLanguageModel by bare name, so they
    // must be known to the engine before the object is created. Each property exercises one
    // registration or one call, and its value is read back below.
    component.setData(
        "import QtQml 2.15\nimport CloudErrors 1.0\nimport Dialog 1.0\nimport Main 1.0\n"
        "QtObject {\n"
        "  property int expired: CloudErrorsNames.CUSTOMER_5005_ACTIVATION_CODE_IS_EXPIRED\n"
        "  property string text: CloudErrors.getString(0)\n"
        "  property int context: ContextId.UpdateApp\n"
        "  property int choice: ChoiceId.Delete\n"
        "  property int page: PageId.CloudChangePassword\n"
        "  property bool ip: mainController.validateIPv4('192.168.1.10:8000', true)\n"
        "  property string mac: mainController.normalizeMac('aabbccddeeff')\n"
        "  property string hide: mainController.readFromConfig('hideDeviceSettings')\n"
        "  property string none: mainController.readFromConfig('HideDeviceSettings')\n"
        "  property int limit: mainConfig.videoPageChannelLimit\n"
        "  property int languages: appLanguageModel.rowCount()\n"
        "  property string picked: mainController.chooseFile('Export', '/tmp', '', true)\n"
        "  property string refused: mainController.deviceFieldsError('Gate', '10.0.0.1', '65536')\n"
        "  property string accepted: mainController.deviceFieldsError('Gate', '10.0.0.1', '')\n"
        "}\n",
        QUrl("qrc:/test.qml"));
    std::unique_ptr<QObject> object(component.create());
    // A type or module that is not registered gives no object at all, so the component's error
    // text is shown.
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("expired").toInt(), 5005);
    EXPECT_EQ(object->property("text").toString(), "");
    // These numbers pin the enum values as QML sees them, so inserting an entry before one of them
    // shows up here.
    EXPECT_EQ(object->property("context").toInt(), 5);
    EXPECT_EQ(object->property("choice").toInt(), 5);
    EXPECT_EQ(object->property("page").toInt(), 24);
    EXPECT_TRUE(object->property("ip").toBool());
    // Twelve hex digits without separators come back in upper case, in pairs joined by colons.
    EXPECT_EQ(object->property("mac").toString(), "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(object->property("hide").toString(), "false");
    EXPECT_EQ(object->property("none").toString(), "");
    EXPECT_EQ(object->property("limit").toInt(), 4);
    EXPECT_EQ(object->property("picked").toString(), "") << "no dialog outside a widget application";
    // No translator here: the message id itself.
    EXPECT_EQ(object->property("refused").toString(), "devices.add_device.errors.wrong_port");
    // An empty port is accepted, while the 65536 refused above is one more than the highest port
    // number.
    EXPECT_EQ(object->property("accepted").toString(), "");
    EXPECT_FALSE(controller->hideDeviceSettings());
    EXPECT_TRUE(controller->isBuild64Bit());

    // These types exist in QML only to give names to enum values. Creating one must fail, and with
    // the registered reason, not for some other error such as an unknown import.
    struct Uncreatable {
        const char *import, *type, *reason;
    } cases[] = {
        {"Dialog", "ContextId", "Cannot create an instance of Dialog.ContextId"},
        {"Dialog", "ChoiceId", "Cannot create an instance of Dialog.ChoiceId"},
        {"Main", "PageId", "Cannot create an instance of Main.PageId"},
        {"CloudErrors", "CloudErrorsNames", "Cannot create an instance of CloudErrors.CloudErrorsNames"}};
    for (const auto &c : cases) {
        QQmlComponent bad(&engine);
        bad.setData(
            QStringLiteral("import QtQml 2.15\nimport %1 1.0\n%2 {}\n").arg(c.import, c.type).toUtf8(),
            QUrl("qrc:/bad.qml"));
        std::unique_ptr<QObject> none(bad.create());
        EXPECT_FALSE(none) << c.type;
        EXPECT_NE(bad.errorString().indexOf(c.reason), -1) << bad.errorString().toStdString();
    }
    // The engine is local to this test and the controller outlives it, so the controller must let
    // go of the pointer.
    controller->setEngine(nullptr);
}

TEST(MainControllerChannel, DisconnectShowsAMessageAndLogsOut) {
    testApp();
    MainController *controller = MainController::instance();
    QSignalSpy message(controller, &MainController::showMessage);
    QSignalSpy logout(controller, &MainController::logoutDevice);
    MainController::onDeviceDisconnected(VSDK_LoginId(), nullptr);
    // The message may have arrived during the call or may still be queued. The count is looked at
    // first because wait would otherwise stand waiting for a second message.
    ASSERT_TRUE(message.count() == 1 || message.wait(5000));
    EXPECT_EQ(message.count(), 1);
    // The logout gets no wait of its own, so it has to be sent together with the message.
    EXPECT_EQ(logout.count(), 1);
    EXPECT_EQ(message.first()[0].toString(), qtTrId("connection.errors.connection_error"));
    EXPECT_EQ(message.first()[1].value<Dialog::Context>().getId(), Dialog::ContextId::Undefined);
    // showWait from code: no cancel button, default colour.
    QSignalSpy wait(controller, &MainController::showWait);
    // Only two arguments are given here. The signal's default arguments supply the other two,
    // which the spy records at positions 2 and 3.
    emit controller->showWait("busy", Dialog::Context());
    ASSERT_EQ(wait.count(), 1);
    EXPECT_EQ(wait.first()[2].toString(), "");
    EXPECT_FALSE(wait.first()[3].toBool());
}

// A device library reports the lost connection on its own thread: the message and the
// logout reach their receivers on the GUI thread, the message first.
TEST(MainControllerChannel, ALibrarysDisconnectReachesTheGuiThread) {
    testApp();
    MainController *controller = MainController::instance();
    QStringList seen;
    // Notes the thread it is called on. The connections below are direct so that this is the
    // emitting thread; a queued one would move the call to the receiver's thread and hide the
    // difference.
    const auto where = [&seen](const char *what) {
        const bool gui = QThread::currentThread() == QCoreApplication::instance()->thread();
        seen << QStringLiteral("%1 on the %2 thread").arg(QLatin1String(what), gui ? "GUI" : "library's");
    };
    // Both connections end with this object. It is declared after the list the lambdas write to,
    // so it is destroyed first and no late signal can reach a list that is gone.
    QObject receiver;
    QObject::connect(
        controller, &MainController::showMessage, &receiver,
        [&](const QString &, const Dialog::Context &) { where("message"); }, Qt::DirectConnection);
    QObject::connect(
        controller, &MainController::logoutDevice, &receiver, [&] { where("logout"); }, Qt::DirectConnection);
    std::thread library([] { MainController::onDeviceDisconnected(VSDK_LoginId(), nullptr); });
    // The GUI thread handles no events while it waits here, so the callback must not wait for the
    // GUI thread, or both would hang. Once joined, the list is touched by one thread only.
    library.join();
    // The queued work runs here, in at most 500 passes, stopping as soon as both signals are in.
    for (int i = 0; i < 500 && seen.size() < 2; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(seen.join(", ").toStdString(), "message on the GUI thread, logout on the GUI thread");
}

} // namespace

namespace {

TEST(MainControllerStartup, MigrationAndLanguageOption) {
    testApp();
    QTemporaryDir home;
    // The data and configuration directories follow these variables, so they are set before the
    // controller is asked for a path.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QCoreApplication::setOrganizationName("Velmoran");
    MainController *controller = MainController::instance();
    const QString data = controller->applicationDataDir();
    // Stops the test before it creates or writes anything outside the temporary directory.
    ASSERT_TRUE(data.startsWith(home.path()));
    controller->createApplicationDataDir();
    EXPECT_TRUE(QDir(data).exists());

    // The older program's file is copied once when the client has none.
    QDir().mkpath(data + "/../Cirrandel");
    Config older;
    // Russian marks the older file, so that its content can be recognised after the copy.
    older.setLanguage("ru");
    ASSERT_TRUE(older.saveToFile(data + "/../Cirrandel/config.dat"));
    // The older program left its file readable by all; the copy is private all the same,
    // under a umask that lets others read what is made without care.
    ::umask(022);
    ASSERT_TRUE(
        QFile::setPermissions(data + "/../Cirrandel/config.dat",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // Asking for the path is what makes the copy: the client has no file of its own before this
    // call.
    const QString path = controller->getConfigFilePath();
    EXPECT_EQ(path, data + "/config.dat");
    ASSERT_TRUE(QFile::exists(path));
    // The mask keeps only the group and other bits, and none may be set. A plain copy of the
    // source's mode would leave both read bits and fail.
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // The older file is copied, not moved, so the older program can go on using it.
    EXPECT_TRUE(QFile::exists(data + "/../Cirrandel/config.dat"));

    // -lang= decides only when no configuration file is read.
    const char *argv[] = {"Velmoran", "-lang=de"};
    controller->parseArguments(2, const_cast<char **>(argv));
    EXPECT_EQ(controller->config().getLanguage(), "de");
    // The option has just set "de". Loading the copied file replaces it with "ru", which shows
    // both that the file wins and that its content came across.
    ASSERT_TRUE(controller->config().loadFromFile(path));
    EXPECT_EQ(controller->config().getLanguage(), "ru");
    // The snapshot default follows the portable flag (off here).
    EXPECT_TRUE(controller->config().getSnapshotsPath().endsWith("_Snapshots"));
}

} // namespace
