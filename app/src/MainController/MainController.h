#pragma once
// The client's application-wide object: owns the configuration and the language
// model, is the UI channel through which any code asks the main window to show a
// message, a choice, a dialog or a wait overlay, and offers QML its utility methods.
// One per process (instance()), constructed by main's first statement.
#include "Cloud/CloudAccountsManager.h"
#include "Config/Config.h"
#include "Config/ConfigWriter.h"
#include "Config/PassThroughHooks.h"
#include "Controllers/smartwizardcontroller.h"
#include "Controllers/smartwizarddigitchannelmodel.h"
#include "Controllers/smartwizardoperatingmode.h"
#include "Controllers/swadddevicetotree.h"
#include "DeviceController/DeviceController.h"
#include "DeviceTree/DeviceTree_ImportExportDevicesController.h"
#include "DeviceTree/DeviceTree_Manager.h"
#include "Languages/AppLanguageModel.h"
#include "SettingsController/SettingsController.h"
#include "Utils/Dialog.h"
#include "Utils/UiChannel.h"
#include "Utils/Utils.h"
#include "Video/VideoWindowsController.h"
#include "vsdk/api/VSDK_types.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUrl>
#include <QVariantList>

#include <memory>

class FFmpegCameraManagerWindowsList;
class QQmlApplicationEngine;
class QThread;

class MainController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ getVersion CONSTANT)
    Q_PROPERTY(int renderType READ renderType CONSTANT)
    Q_PROPERTY(
        bool appIsUpgradable READ getAppIsUpgradable WRITE setAppIsUpgradable NOTIFY appUpgradableChanged)

public:
    static constexpr const char *programVersion = "24.10.10";

    static MainController *instance();

    // Start-up and shutdown.
    void parseArguments(int argc, char *argv[]);
    void init();
    void cleanup();
    void installMessageHandler();
    void createApplicationDataDir() const;
    QString applicationDataDir() const;
    QString getConfigFilePath() const;
    static void onDeviceDisconnected(VSDK_LoginId loginId, void *userData);
    // Hands the client's cloud access code to the VSDK layer and turns its cloud
    // switch on with it: one setting decides both sides.
    static bool initCloudSwitch();

    // Languages.
    void populateAppLanguageModel();
    void installTranslator();

    // QML registrations of one engine.
    void registerQmlTypes();

    Config &config() { return configuration; }
    // Returns once every save asked for so far is on the disk.
    void waitForConfigSaves() { configWriter.flush(); }
    DeviceTree::Manager &deviceTreeManager() { return treeManager; }
    AppLanguageModel &languageModel() { return languages; }
    DeviceController &deviceController() { return devices; }
    CloudAccountsManager &cloudAccountsManager() { return cloudManager; }
    SettingsController &settingsController() { return settings; }
    QQmlApplicationEngine *engine() const { return currentEngine; }
    void setEngine(QQmlApplicationEngine *engine) { currentEngine = engine; }
    QTemporaryDir &tempDir() { return temporaryDir; }
    // The set-up wizard's objects, made by init for the run.
    SmartWizardController *smartWizardController() const { return wizardController.get(); }
    SmartWizardDeviceModel *smartWizardDeviceModel() const { return wizardDeviceModel.get(); }
    ProxySmartWizardDeviceModel *proxySmartWizardDeviceModel() const { return wizardProxyModel.get(); }
    SmartWizardOperatingMode *smartWizardOperatingMode() { return &wizardOperatingMode; }
    SmartWizardDigitChannelModel *smartWizardDigitChannelModel() { return &wizardDigitChannels; }
    SwShowDeviceQrCode &qrCodeModel() { return wizardQrCodes; }
    int renderType() const { return renderMode; }
    bool isPortable() const { return portable; }
    bool isLogEnabled() const { return logToFile; }
    QString getVersion() const { return version; }
    bool getAppIsUpgradable() const { return appIsUpgradable; }
    void setAppIsUpgradable(bool value);

    Q_INVOKABLE bool validateIPv4(const QString &strIpAndPort, bool withPort = false) const;
    Q_INVOKABLE bool validateUrl(const QString &strUrlAndPort, bool withPort = false) const;
    Q_INVOKABLE bool validatePort(const QString &strPort) const;
    Q_INVOKABLE bool validateAddress(const QString &strAddressAndPort) const;
    Q_INVOKABLE bool validateMac(const QString &strMac) const;
    Q_INVOKABLE AddressAndPort splitAddress(const QString &strAddressAndPort) const;
    Q_INVOKABLE QString normalizeMac(const QString &strMac) const;
    // The device form's check before anything is stored: the message to show, or an
    // empty text when name, address and port are acceptable.
    Q_INVOKABLE QString deviceFieldsError(const QString &name, const QString &address,
                                          const QString &port) const;
    Q_INVOKABLE QString toNativeSeparators(const QString &path) const;
    Q_INVOKABLE QString fromNativeSeparators(const QString &path) const;
    Q_INVOKABLE void waitCursor(bool show);
    Q_INVOKABLE void openSnapshotsDir();
    Q_INVOKABLE QString chooseDir(const QString &dirPath);
    // A file chooser (one to save to with forSaving) starting at startPath, showing the
    // files of filter ("Device files (*.vdt);;All files (*)"); the chosen file with native
    // separators, or an empty text when cancelled or when there is no widget application.
    Q_INVOKABLE QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                                   bool forSaving);
    Q_INVOKABLE void startFwtool();
    Q_INVOKABLE void upgradeApp();
    Q_INVOKABLE void updateApp();
    Q_INVOKABLE void dontUpdateApp();
    Q_INVOKABLE QString readFromConfig(const QString &key) const;
    Q_INVOKABLE void initSmartWizard();
    Q_INVOKABLE bool isBuild64Bit() const;
    Q_INVOKABLE bool hideDeviceSettings() const;
    Q_INVOKABLE void copyToClipboard(const QString &sText);
    Q_INVOKABLE QString getDefaultSnapshotsDirPath() const;

    // Opens an address in the system browser, but only an http or https one.
    static bool openWebAddress(const QUrl &url);

signals:
    void showMessage(QString message, Dialog::Context context = Dialog::Context());
    void showChoice(QString message, Dialog::Context context, QVariantList choices);
    void showDialog(QString source, Dialog::Context context = Dialog::Context());
    void showWait(QString message, Dialog::Context context, QString textColor = QString(),
                  bool isCanselEnable = false);
    void showUncanceledWait(QString message, QString textColor = QString());
    void setWaitMessage(QString message);
    void closeWait();
    void logoutDevice();
    void resumeArchivePlayback();
    void userNotActivated(QString email);
    void userActivated(QString email);
    void relogin(QString sEmail);
    void updatePathCtl(QString path);
    void appUpgradableChanged();

public slots:
    void onVersionChecked();
    // The update checker's findings, stored on the GUI thread.
    void onUpdateInfoRead(const QString &version, const QUrl &downloadUrl);

private:
    MainController();
    ~MainController() override;
    // The update question for address, the address in its text.
    void askToUpdate(const QUrl &address);

    class Host : public PassThroughConfigHost {
    public:
        Host(Config &config, MainController &owner) : PassThroughConfigHost(config), owner(owner) {}
        QString defaultSnapshotsDirPath() const override { return owner.getDefaultSnapshotsDirPath(); }
        bool isBuild64Bit() const override { return owner.isBuild64Bit(); }
        DeviceTreeHooks &deviceTree() override { return owner.treeManager; }
        CloudAccountsHooks &cloudAccounts() override { return owner.cloudManager; }
        VideoWindowsHooks &videoWindows() override { return owner.videoWindows; }

    private:
        MainController &owner;
    };

    // The device controller's view of the tree: the current root and connection results.
    class TreeServices : public DefaultDeviceServices {
    public:
        TreeServices(FFmpegCameraManagerWindowsList &windows, DeviceTree::Manager &tree,
                     SettingsController &settings, UiChannel &channel, Config &config)
            : DefaultDeviceServices(windows), tree(tree), settings(settings), channel(channel),
              config(config) {}
        void setDevice(const DeviceTree::Device &device) override { settings.setDevice(device); }
        void setCloudDevice(const DeviceTree::CloudDevice &device) override {
            settings.setCloudDevice(device);
        }
        void clearCloudInfo() override { settings.clearCloudInfo(); }
        void initDeviceSettings(VSDK_LoginId loginId) override { settings.initDeviceSettings(loginId); }
        void buildSettingsMenu() override { settings.buildSettingsMenu(); }
        int currentRootType() override { return tree.currentRootType(); }
        void updateConnectedDevice(const DeviceTree::Device &device) override {
            tree.updateConnectedDevice(device);
        }
        void updateConnectedDevice(const DeviceTree::CloudDevice &device) override {
            tree.updateConnectedDevice(device);
        }
        UiChannel &ui() override { return channel; }
        int videoPageChannelLimit() override { return config.getVideoPageChannelLimit(); }

    private:
        DeviceTree::Manager &tree;
        SettingsController &settings;
        UiChannel &channel;
        Config &config;
    };

    // The UI channel every controller is handed: this object's signals.
    class Ui : public UiChannel {
    public:
        explicit Ui(MainController &owner) : owner(owner) {}
        void showMessage(const QString &message, const Dialog::Context &context) override {
            emit owner.showMessage(message, context);
        }
        void showDialog(const QString &source, const Dialog::Context &context) override {
            emit owner.showDialog(source, context);
        }
        void showWait(const QString &message, const Dialog::Context &context, const QString &textColor,
                      bool cancelEnabled) override {
            emit owner.showWait(message, context, textColor, cancelEnabled);
        }
        void showUncanceledWait(const QString &message, const QString &textColor) override {
            emit owner.showUncanceledWait(message, textColor);
        }
        void setWaitMessage(const QString &message) override { emit owner.setWaitMessage(message); }
        void closeWait() override { emit owner.closeWait(); }
        void logoutDevice() override { emit owner.logoutDevice(); }
        void resumeArchivePlayback() override { emit owner.resumeArchivePlayback(); }
        QString chooseFile(const QString &title, const QString &startPath, const QString &filter,
                           bool forSaving) override {
            return owner.chooseFile(title, startPath, filter, forSaving);
        }

    private:
        MainController &owner;
    };
    Ui uiChannel{*this};
    // The process's video windows, reached here only and handed to whoever needs them: the
    // camera managers by window, and the windows' controller.
    FFmpegCameraManagerWindowsList &cameraWindows;
    VideoWindowsController &videoWindows;

    bool appIsUpgradable = false;
    QQmlApplicationEngine *currentEngine = nullptr;
    QString version = QLatin1String(programVersion);
    int renderMode = 0;
    QTemporaryDir temporaryDir;
    bool portable = false;
    bool logToFile = false;
    QTranslator translator;
    // Before the configuration: its saves are written here until the end.
    ConfigWriter configWriter;
    Config configuration;
    DeviceTree::Manager treeManager{&configuration};
    ImportExportDevicesController importExportController{&treeManager, nullptr};
    Host configHost{configuration, *this};
    AppLanguageModel languages;
    DeviceController devices{cameraWindows};
    // The cloud accounts' requests to the main window: this object's signals.
    class CloudUi : public CloudAccountsUi {
    public:
        explicit CloudUi(MainController &owner) : owner(owner) {}
        void showMessage(const QString &text) override { emit owner.showMessage(text, Dialog::Context()); }
        void userActivated(const QString &email) override { emit owner.userActivated(email); }
        void userNotActivated(const QString &email) override { emit owner.userNotActivated(email); }
        void relogin(const QString &email) override { emit owner.relogin(email); }
        void updatePathCtl(const QString &path) override { emit owner.updatePathCtl(path); }
        void showWait() override { emit owner.showUncanceledWait(QString(), QString()); }
        void closeWait() override { emit owner.closeWait(); }

    private:
        MainController &owner;
    };
    CloudUi cloudUi{*this};
    CloudAccountsManager cloudManager{configuration, treeManager, cloudUi};
    SettingsController settings{uiChannel};
    TreeServices treeServices{cameraWindows, treeManager, settings, uiChannel, configuration};
    // The set-up wizard (MainController_wizard.cpp).
    void createSmartWizard();
    void registerSmartWizardQmlTypes();
    // Before the controller: they outlive the controller's jobs, which the controller joins.
    SmartWizardOperatingMode wizardOperatingMode;
    SmartWizardDigitChannelModel wizardDigitChannels;
    std::shared_ptr<SmartWizardDeviceModel> wizardDeviceModel;
    std::shared_ptr<ProxySmartWizardDeviceModel> wizardProxyModel;
    std::shared_ptr<SmartWizardController> wizardController;
    SwShowDeviceQrCode wizardQrCodes;

    // The run's update-check thread; it deletes itself when done, cleanup joins it.
    QPointer<QThread> updateThread;
};
