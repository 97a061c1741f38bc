/*
 * Joins the program's parts into one controller and carries it from start-up to shutdown. The
 * constructor only connects the parts through callbacks; init() then sets up logging, the VSDK
 * layer, the configuration, the translator and the update check, and cleanup() saves and takes
 * these down with the layer last. parseArguments() has to run before init(), which reads the flags
 * it sets. registerQmlTypes() puts the same member objects before QML by name, so the interface
 * and the callbacks work on shared state.
 */
#include "MainController/MainController.h"

#include "DeviceTree/DeviceTree_SearchBackend.h"

#include "AppUpdateChecker/AppUpdateChecker.h"
#include "Cloud/RestApiCloud.h"
#include "Languages/CloudErrors.h"
#include "Languages/Languages.h"
#include "MainController/FwtoolLauncher.h"
#include "Video/CameraTypes.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "vsdk/api/SdkIntegrator.h"
#include "vsdk/api/VSDK.h"

// The disconnect-callback exports join the VSDK layer with its device operations;
// until then their calls are skipped (weak references), the rest is called directly.
#pragma weak VSDK_registerDisconnectCallback
#pragma weak VSDK_unregisterDisconnectCallback
#include "Utils/CloudSettings.h"
#include "Utils/DeviceSettings.h"
#include "Utils/WebAddress.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QtQml>

#include <fstream>
#include <iostream>
#include <mutex>

namespace {

// The process-wide log file stream, closed until a run with "-log" opens it.
std::ofstream logStream;
// Guards logStream, since Qt calls the message handler on whichever thread logs.
std::mutex logLock;

// Once installed, this replaces Qt's own output. The text is formatted before the lock is taken to
// keep the locked part short, and each line is flushed so that it is not lost in the buffer if the
// program crashes. Nothing done under the lock may log through Qt: the mutex is not recursive, and
// the handler would wait for itself.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    std::lock_guard<std::mutex> lock(logLock);
    if (!logStream.is_open())
        return;
    logStream << line.constData() << "\n";
    logStream.flush();
}

QString uncreatableReason(const char *module, const char *type) {
    return QStringLiteral("Cannot create an instance of %1.%2")
        .arg(QLatin1String(module), QLatin1String(type));
}

} // namespace

MainController *MainController::instance() {
    static MainController controller;
    return &controller;
}

// Only connects the parts; devices, the layer and the configuration file are not touched until
// init(). The callbacks capture this and are kept by the members, so they may run at any time
// later. saveConfig is a local and is therefore captured by copy wherever another callback needs
// it; a reference would dangle after the constructor.
MainController::MainController()
    : cameraWindows(*FFmpegCameraManagerWindowsList::instance()),
      videoWindows(*VideoWindowsController::instance()) {
    UiChannel::installProgram(&uiChannel);
    configuration.setHost(&configHost);
    // The tree's edits are written at once, as every other setting.
    // Sealed here, written to the disk on the writer's thread.
    const auto saveConfig = [this] { configuration.saveToFile(getConfigFilePath(), &configWriter); };
    treeManager.model().setSaveConfig(saveConfig);
    cloudManager.setSaveConfig(saveConfig);
    // The tree manager reaches the device controller only through these callbacks. The int is the
    // window an item is meant for; a whole cloud device comes without one and is connected with 0.
    DeviceTree::Manager::Controller controller;
    controller.connectDevice = [this](const DeviceTree::Device &d, int w) { devices.connectDevice(d, w); };
    controller.connectView = [this](const DeviceTree::View &v, int w) { devices.connectView(v, w); };
    controller.connectCloudDevice = [this](const DeviceTree::CloudDevice &d) {
        devices.connectCloudDevice(d, 0);
    };
    controller.connectCloudView = [this](const DeviceTree::CloudView &v, int w) {
        devices.connectCloudView(v, w);
    };
    controller.disconnectItem = [this](int w) { devices.disconnectItem(w); };
    // The wait display is closed first, then the message is shown. The window number is not needed
    // for either.
    controller.connectRefused = [this](int) {
        emit closeWait();
        emit showMessage(qtTrId("devices.errors.cannot_connect_item"), Dialog::Context());
    };
    treeManager.setController(std::move(controller));
    treeManager.setInitCloudTree([this](uint index) {
        return configHost.cloudAccounts().initCloudDeviceTree(static_cast<int>(index));
    });
    // Passed on as a callback rather than a number, so a call gives the search time configured at
    // that moment. The two search models get a backend each, with the same tree manager and the
    // same setting.
    auto searchTime = [this] { return configuration.getSearchTime_s(); };
    treeManager.searchModel().setBackend(DeviceTree::vsdkSearchBackend(&treeManager, searchTime));
    treeManager.wizardSearchModel().setBackend(DeviceTree::vsdkSearchBackend(&treeManager, searchTime));
    devices.setServices(&treeServices);
    SettingsController::Hooks settingsHooks;
    settingsHooks.rootType = [this] { return int(treeManager.currentRootType()); };
    settingsHooks.showLiveView = [this] { return configuration.getShowLiveView(); };
    // The tree is updated before the save; in the other order the file would be written without
    // the edited device.
    settingsHooks.storeDevice = [this, saveConfig](const DeviceTree::Device &d) {
        treeManager.updateConnectedDevice(d);
        saveConfig();
    };
    settingsHooks.storeCloudDevice = [this, saveConfig](const DeviceTree::CloudDevice &d) {
        treeManager.updateConnectedDevice(d);
        saveConfig();
    };
    // This goes through the tree manager, whereas the video windows' callback further down goes
    // straight to the device controller.
    settingsHooks.disconnectItem = [this](int window) { treeManager.disconnectItem(window); };
    settingsHooks.unpackDir = [this] { return temporaryDir.path(); };
    settings.setHooks(std::move(settingsHooks));
    VideoWindowsController::Services windows;
    windows.saveConfig = saveConfig;
    windows.connectView = [this](const DeviceTree::View &view, int window) {
        devices.connectView(view, window);
    };
    windows.disconnectItem = [this](int window) { devices.disconnectItem(window); };
    videoWindows.setProgramServices(std::move(windows));
}

// Takes back pointers the constructor handed out. The body runs before the members are destroyed,
// so the receivers let go of them while the objects still exist.
MainController::~MainController() {
    devices.setServices(nullptr);
    configuration.setHost(nullptr);
    UiChannel::installProgram(nullptr);
}

// --- start-up and shutdown --------------------------------------------------------

void MainController::parseArguments(int argc, char *argv[]) {
    // The options need no order among themselves, and unknown ones are ignored. Only the value of
    // -render is compared without regard to case: "-render=OGL" is cut after 8 characters, lowered
    // to "ogl" and sets renderMode to 1. An unknown value leaves renderMode as it was. Qt takes
    // the OpenGL attributes into account only when they are set before the GUI application object
    // is created, so this has to run ahead of that.
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("-render="))) {
            const QString value = argument.mid(8).toLower();
            if (value == QLatin1String("ogl")) {
                renderMode = 1;
                QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
            } else if (value == QLatin1String("ogl-es")) {
                renderMode = 2;
                QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
            } else if (value == QLatin1String("ogl-s")) {
                renderMode = 3;
                QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
            }
        } else if (argument.startsWith(QLatin1String("-lang="))) {
            configuration.setLanguage(argument.mid(6));
        } else if (argument == QLatin1String("-p")) {
            portable = true;
        } else if (argument == QLatin1String("-log")) {
            logToFile = true;
        }
    }
}

void MainController::installMessageHandler() {
    // The pattern is set even without "-log", because Qt's default handler uses it too.
    qSetMessagePattern(QStringLiteral(
        "%{time HH:mm:ss.zzz} [%{threadid}]%{if-category} [%{category}]%{endif} %{function}() %{message}"));
    if (!logToFile)
        return;
    {
        // The file is opened before the handler is installed, as the handler drops messages while
        // the stream is closed. The name is relative, so the log lands in the working directory,
        // and append mode keeps the lines of earlier runs.
        std::lock_guard<std::mutex> lock(logLock);
        if (!logStream.is_open())
            logStream.open((QCoreApplication::applicationName() + QStringLiteral(".log")).toStdString(),
                           std::ios::out | std::ios::app);
    }
    qInstallMessageHandler(logMessageHandler);
}

// With "-p" everything is kept beside the program, otherwise in the user's local data folder. The
// second path depends on the organization name, so init() sets that name first.
QString MainController::applicationDataDir() const {
    return portable ? QCoreApplication::applicationDirPath()
                    : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void MainController::createApplicationDataDir() const {
    const QString folder = applicationDataDir();
    // mkpath() creates missing parent folders as well. A failure is only logged, and start-up goes
    // on.
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        qWarning() << "Error creating application data directory:" << folder;
}

QString MainController::getConfigFilePath() const {
    const QString folder = applicationDataDir();
    std::cout << "\napp dir " << folder.toStdString() << "\n";
    const QString path = folder + QStringLiteral("/config.dat");
    const QString migration = folder + QStringLiteral("/../Cirrandel/config.dat");
    // Taken over only while there is no config.dat, so once the copy succeeds later calls skip
    // this block and never overwrite newer settings. The older file stays where it is. On failure
    // the path is returned all the same, and the next call tries again; every load and save comes
    // through here.
    if (!QFile::exists(path) && QFile::exists(migration)) {
        // The older program's file holds the passwords merely scrambled: the copy is
        // private from its creation, and the first save seals it.
        QFile older(migration);
        std::string error;
        if (!older.open(QIODevice::ReadOnly) ||
            !platform::writePrivateFile(path.toStdString(), older.readAll().toStdString(), &error, false))
            qWarning().noquote() << "The older configuration is not taken over:"
                                 << QString::fromStdString(error);
    }
    return path;
}

bool MainController::initCloudSwitch() {
    return Utils::initCloudSwitch();
}

void MainController::init() {
    // Comes first because the data folder, logged and created below, is derived from this name.
    QCoreApplication::setOrganizationName(QString::fromStdString(Utils::readBrandingValue("projectName")));
    installMessageHandler();
    // Only ever lowers the limit: 32 threads become 16, while 8 stay 8.
    QThreadPool::globalInstance()->setMaxThreadCount(
        qMin(QThreadPool::globalInstance()->maxThreadCount(), 16));
    createSmartWizard();

    qInfo() << "----------------------------------------------------------";
    qInfo() << "Application started";
    qInfo() << "Command line:" << QCoreApplication::arguments();
    qInfo() << "Application data directory:" << applicationDataDir();
    qInfo() << "Temporary directory:" << temporaryDir.path();

    // Failures here are reported by the parts that use the layer.
    Utils::applyCloudServer();
    Cloud::installRestClient(); // the layer's cloud client is made by VSDK_init
    VSDK_init(nullptr);
    initCloudSwitch();
    Utils::applyZvDeviceWaits();
    Utils::applyFirmwareBundleLimits();
    Utils::applyLoginWait();
    // A weak function that was not linked in has a null address, so the test keeps the program
    // from calling it. cleanup() makes the same test and passes the same function and pointer.
    if (&VSDK_registerDisconnectCallback)
        VSDK_registerDisconnectCallback(&MainController::onDeviceDisconnected, this, nullptr);

    // The folder has to exist before the path is asked for, since getConfigFilePath() may write
    // the older configuration into it.
    createApplicationDataDir();
    // A save still queued on the writer's thread could otherwise change the file while it is being
    // read.
    waitForConfigSaves();
    configuration.loadFromFile(getConfigFilePath());
    // A new user's key is made before the window is up: made by the first save, its
    // flush to the disk held the window.
    if (platform::checkUserKeyFile().state == platform::KeyFileState::Missing)
        platform::makeUserKey();
    // Told once the window is up (and the translator chosen): what kept the
    // configuration from being read or saved, and how to mend it.
    if (!configuration.loadNotices().isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, notices = configuration.loadNotices()] {
                emit showMessage(Config::noticeText(notices),
                                 Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
            },
            Qt::QueuedConnection);
    // Needs the loaded configuration, because the language is taken from it.
    installTranslator();
    populateAppLanguageModel();
    devices.init();

    // Neither object gets a parent: moveToThread() refuses an object that has one. Their lifetime
    // is settled by the connections below instead.
    auto *thread = new QThread();
    auto *checker = new AppUpdateChecker();
    // The thread has not been started yet, so both can be deleted directly. The return leaves
    // init() altogether: a step added after the update check would be skipped without a network.
    if (!checker->isNetworkAccessible()) {
        delete checker;
        delete thread;
        return;
    }
    checker->moveToThread(thread);
    checker->check();
    // The end of the check quits the thread's event loop, and the thread's own end then releases
    // both the checker and the thread object. The two slots of this controller are connected
    // automatically, so a signal emitted on the worker thread is queued and handled on the
    // controller's thread.
    connect(checker, &AppUpdateChecker::finished, thread, &QThread::quit);
    connect(checker, &AppUpdateChecker::updateInfoRead, this, &MainController::onUpdateInfoRead);
    connect(checker, &AppUpdateChecker::finished, this, &MainController::onVersionChecked);
    connect(thread, &QThread::finished, checker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    updateThread = thread;
    thread->start(QThread::InheritPriority);
    // Run once without waiting for the answer, so an update stored by an earlier run is offered at
    // once; the finished signal runs it again with what the check stored.
    onVersionChecked();
}

void MainController::cleanup() {
    // A check still waiting for its answer ends with the run: its thread is joined.
    if (updateThread) {
        // quit() only asks the event loop to end. The wait is limited to 5 seconds, so a check
        // that hangs cannot hold up the exit for longer.
        updateThread->quit();
        updateThread->wait(5000);
    }
    // Changes that the steps below may still make to the configuration are not written.
    configuration.saveToFile(getConfigFilePath(), &configWriter);
    // On the disk before the program ends or starts again and reads it.
    waitForConfigSaves();
    devices.stop();
    // No cloud request and no tree refresh may still be on the pool when the VSDK layer goes.
    cloudManager.waitForRequests();
    treeManager.waitForJobs();
    settings.stopPageJobs();
    // Taken back before the layer is shut down, so that it no longer holds a callback into this
    // controller.
    if (&VSDK_unregisterDisconnectCallback)
        VSDK_unregisterDisconnectCallback(&MainController::onDeviceDisconnected, this, nullptr);
    VSDK_cleanup(nullptr);
}

// Static, as the layer takes a plain function. The login id and the user pointer are both ignored:
// whichever device was lost, the same message is shown and the same logout follows, on the object
// from instance().
void MainController::onDeviceDisconnected(VSDK_LoginId, void *) {
    MainController *controller = instance();
    // The message is made and sent on the GUI thread, where the translator is changed and
    // the message shown: a text made here was let go of here and freed there, a hand-over
    // inside Qt's own code that the race detector cannot see and reports as a race.
    QMetaObject::invokeMethod(
        controller,
        [controller] {
            emit controller->showMessage(qtTrId("connection.errors.connection_error"),
                                         Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
            emit controller->logoutDevice();
        },
        Qt::QueuedConnection);
}

// --- languages --------------------------------------------------------------------

void MainController::populateAppLanguageModel() {
    Languages::populateAppLanguageModel(languages);
}

void MainController::installTranslator() {
    Languages::installTranslator(configuration, translator);
}

// --- QML registrations ------------------------------------------------------------

void MainController::registerQmlTypes() {
    // Registering a type under its written name lets queued connections and QML find it by that
    // spelling. The enum holders are registered as uncreatable: QML can read their values, and an
    // attempt to create one gives the reason text.
    qRegisterMetaType<Dialog::ContextId::Enum>("Dialog::ContextId::Enum");
    qmlRegisterUncreatableMetaObject(Dialog::ContextId::staticMetaObject, "Dialog", 1, 0, "ContextId",
                                     uncreatableReason("Dialog", "ContextId"));
    qRegisterMetaType<Dialog::ChoiceId::Enum>("Dialog::ChoiceId::Enum");
    qmlRegisterUncreatableMetaObject(Dialog::ChoiceId::staticMetaObject, "Dialog", 1, 0, "ChoiceId",
                                     uncreatableReason("Dialog", "ChoiceId"));
    qRegisterMetaType<Dialog::Context>("Dialog::Context");
    qRegisterMetaType<PageId::Enum>("PageId::Enum");
    qmlRegisterUncreatableMetaObject(PageId::staticMetaObject, "Main", 1, 0, "PageId",
                                     uncreatableReason("Main", "PageId"));
    qRegisterMetaType<AppLanguage>("AppLanguage");

    Utils::registerMetaTypes();

    registerCameraTypes();
    qmlRegisterType<WindowItem>("WindowItem", 1, 0, "WindowItem");
    qRegisterMetaType<QList<WindowItem *>>("QList<WindowItem*>");
    qRegisterMetaType<VSDK_LoginId>("VSDK_LoginId");
    // Makes the name an alias of int, so that signals and slots spelled with it can be queued.
    qRegisterMetaType<int>("VSDK_CLOUD_error");
    SortFilterTable::registerQmlTypes();

    CloudErrors::registerQmlTypes();

    qRegisterMetaType<DeviceTree::CheckBoxState::Enum>("DeviceTree::CheckBoxState::Enum");
    qmlRegisterUncreatableMetaObject(DeviceTree::CheckBoxState::staticMetaObject, "DeviceTree", 1, 0,
                                     "CheckBoxState", uncreatableReason("DeviceTree", "CheckBoxState"));
    // Without an engine a null context is passed, and the callee has to cope with it.
    treeManager.registerQmlTypes(currentEngine ? currentEngine->rootContext() : nullptr);
    cloudManager.registerTypes(currentEngine ? currentEngine->rootContext() : nullptr);
    registerSmartWizardQmlTypes();

    // Type registration works without an engine; the names below need a root context.
    if (!currentEngine)
        return;
    QQmlContext *root = currentEngine->rootContext();
    // These strings are what QML files refer to, and a renamed one shows up only at run time as an
    // undefined reference. The context does not take ownership, so the objects must outlive the
    // engine. Set them before the QML is loaded, or its bindings are evaluated without them first.
    root->setContextProperty(QStringLiteral("ffmpegCameraManagerWindowsList"), &cameraWindows);
    root->setContextProperty(QStringLiteral("deviceTreeManager"), &treeManager);
    root->setContextProperty(QStringLiteral("importExportDevicesController"), &importExportController);
    root->setContextProperty(QStringLiteral("mainController"), this);
    root->setContextProperty(QStringLiteral("mainConfig"), &configuration);
    root->setContextProperty(QStringLiteral("appLanguageModel"), &languages);
    root->setContextProperty(QStringLiteral("deviceController"), &devices);
    root->setContextProperty(QStringLiteral("cloudManager"), &cloudManager);
    root->setContextProperty(QStringLiteral("videoWindowsController"), &videoWindows);
    devices.registerQmlTypes(root);
    root->setContextProperty(QStringLiteral("settingsController"), &settings);
    settings.registerQmlTypes(root);
}

// --- QML utilities ----------------------------------------------------------------

bool MainController::validateIPv4(const QString &text, bool withPort) const {
    return Utils::validateIPv4(text, withPort);
}
bool MainController::validateUrl(const QString &text, bool withPort) const {
    return Utils::validateUrl(text, withPort);
}
bool MainController::validatePort(const QString &text) const {
    return Utils::validatePort(text);
}
bool MainController::validateAddress(const QString &text) const {
    return Utils::validateAddress(text, true);
}
bool MainController::validateMac(const QString &text) const {
    return Utils::validateMac(text);
}
AddressAndPort MainController::splitAddress(const QString &text) const {
    return Utils::splitAddress(text);
}
QString MainController::normalizeMac(const QString &text) const {
    return Utils::normalizeMac(text);
}
QString MainController::deviceFieldsError(const QString &name, const QString &address,
                                          const QString &port) const {
    // A null id means the fields are accepted, and the caller gets an empty text; otherwise the id
    // is translated into the message.
    const char *id = Utils::deviceFieldsErrorId(name, address, port);
    return id ? qtTrId(id) : QString();
}
QString MainController::toNativeSeparators(const QString &path) const {
    return QDir::toNativeSeparators(path);
}
QString MainController::fromNativeSeparators(const QString &path) const {
    return QDir::fromNativeSeparators(path);
}

// Qt keeps override cursors on a stack. When one is already set, the top is replaced instead of a
// new one pushed, so repeated calls do not pile up: two calls with true leave one entry, and a
// single call with false removes it. Without a GUI application there is no cursor to change.
void MainController::waitCursor(bool show) {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (!show)
        QGuiApplication::restoreOverrideCursor();
    else if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void MainController::openSnapshotsDir() {
    const QString folder = configuration.getSnapshotsPath();
    qDebug() << "config.snapshotsPath:" << folder;
    // Created on demand, because the configured folder need not exist before the first snapshot
    // and the file manager needs something to open.
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString MainController::chooseDir(const QString &dirPath) {
    const QString chosen =
        QFileDialog::getExistingDirectory(nullptr, qtTrId("devices.add_device.select_folder"), dirPath,
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
}

QString MainController::chooseFile(const QString &title, const QString &startPath, const QString &filter,
                                   bool forSaving) {
    // The file dialogs are widgets: without a widget application there is nothing to show.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning() << "No file chooser without a widget application";
        return QString();
    }
    // The save dialog accepts a name that does not exist yet, the open dialog wants an existing
    // file. An empty result means the user cancelled, and it is passed on as an empty string.
    const QString chosen = forSaving ? QFileDialog::getSaveFileName(nullptr, title, startPath, filter)
                                     : QFileDialog::getOpenFileName(nullptr, title, startPath, filter);
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen);
}

void MainController::startFwtool() {
    // Not blocking: the launcher answers through the event loop.
    FwtoolLauncher::launchSetupTool(configuration.getLanguage(), this);
}

bool MainController::openWebAddress(const QUrl &url) {
    return Utils::openWebAddress(url);
}

void MainController::setAppIsUpgradable(bool value) {
    appIsUpgradable = value;
    emit appUpgradableChanged();
}

// Decides from the stored values whether the update button appears. It only ever switches the
// offer on; updateApp() and the refusal in upgradeApp() switch it off.
void MainController::onVersionChecked() {
    QString stored, address;
    {
        // Both values are read under one lock, so they belong to the same answer;
        // onUpdateInfoRead() writes them under that lock too. It is released before the signal is
        // emitted.
        QMutexLocker locker(&configuration.lock());
        stored = configuration.getServerVersion();
        address = configuration.getUrlUpdate();
    }
    // The button opens the stored address: without one it may open, it stays away.
    if (AppUpdateChecker::isNewerVersion(stored, version) &&
        AppUpdateChecker::isOfferedAddress(QUrl(address, QUrl::TolerantMode),
                                           QUrl(AppUpdateChecker::configuredUpdateUrl()))) {
        appIsUpgradable = true;
        emit appUpgradableChanged();
    }
}

void MainController::onUpdateInfoRead(const QString &serverVersion, const QUrl &downloadUrl) {
    // An offer needs both a newer version and a valid address. The version is stored in either
    // case. Without an offer the next check moves a week ahead, from the 1st to the 8th for
    // instance; with one, the date is left to the user's answer in updateApp() or dontUpdateApp().
    const bool offer = AppUpdateChecker::isNewerVersion(serverVersion, version) && downloadUrl.isValid();
    {
        QMutexLocker locker(&configuration.lock());
        configuration.setServerVersion(serverVersion);
        if (offer)
            configuration.setUrlUpdate(downloadUrl.toString());
        else
            configuration.setNextUpdate(QDate::currentDate().addDays(7));
    }
    if (!offer)
        return;
    askToUpdate(downloadUrl);
}

// Only asks, and returns without waiting. The context carries the UpdateApp id and the address, so
// whoever handles the answer knows what was asked and what to open.
void MainController::askToUpdate(const QUrl &address) {
    Dialog::Choice yes;
    yes.id = Dialog::ChoiceId::Yes;
    Dialog::Choice no;
    no.id = Dialog::ChoiceId::No;
    no.cancel = true;
    // The address as it will be opened, so that the user sees where it leads.
    emit showChoice(
        qtTrId("common.messages.upgrade_available_notifications").arg(address.toString(QUrl::FullyEncoded)),
        Dialog::Context(Dialog::ContextId::UpdateApp, QVariant::fromValue(address)),
        QVariantList{QVariant::fromValue(yes), QVariant::fromValue(no)});
}

void MainController::upgradeApp() {
    const QUrl address(configuration.getUrlUpdate(), QUrl::TolerantMode);
    // Asked like the check's own question; Yes opens it and ends the offer (updateApp).
    if (AppUpdateChecker::isOfferedAddress(address, QUrl(AppUpdateChecker::configuredUpdateUrl()))) {
        askToUpdate(address);
        return;
    }
    // Stored by an older version, or for another update server: not opened; the next
    // check brings an address again.
    qWarning().noquote() << "Update address refused:" << Utils::traceable(address.toString());
    // Withdraws the offer but leaves the date of the next check alone, unlike updateApp(), so a
    // fresh address is not put off by a week.
    setAppIsUpgradable(false);
    configuration.saveToFile(getConfigFilePath(), &configWriter);
}

void MainController::updateApp() {
    configuration.setNextUpdate(QDate::currentDate().addDays(7));
    setAppIsUpgradable(false);
    configuration.saveToFile(getConfigFilePath(), &configWriter);
}

// Only postpones the next check by 7 days. The upgradable flag is left as it is, so a button
// already shown stays.
void MainController::dontUpdateApp() {
    configuration.setNextUpdate(QDate::currentDate().addDays(7));
    configuration.saveToFile(getConfigFilePath(), &configWriter);
}

QString MainController::readFromConfig(const QString &key) const {
    return QString::fromStdString(Utils::readBrandingValue(key.toStdString()));
}

bool MainController::isBuild64Bit() const {
    // Looks at what the program was built for, not at the machine it runs on: "x86_64" and "arm64"
    // contain "64", "i386" does not. This cannot change during a run, so it is worked out once.
    static const bool is64 = QSysInfo::buildCpuArchitecture().contains(QLatin1String("64"));
    return is64;
}

bool MainController::hideDeviceSettings() const {
    // Only the exact text "true" hides them; "True", "1" or a missing value does not.
    return Utils::readBrandingValue("hideDeviceSettings") == "true";
}

void MainController::copyToClipboard(const QString &sText) {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(sText, QClipboard::Clipboard);
}

QString MainController::getDefaultSnapshotsDirPath() const {
    // Only names the folder; openSnapshotsDir() creates the configured one when needed. For an
    // application called Viewer the installed program gets "Viewer_Snapshots" in the user's
    // pictures folder, the portable one "Snapshots" beside the program.
    if (portable)
        return QCoreApplication::applicationDirPath() + QStringLiteral("/Snapshots");
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral("_Snapshots");
}
