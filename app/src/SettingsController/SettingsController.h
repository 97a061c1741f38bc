#pragma once
// The object behind the device settings column ("settingsController"): the identity of
// the one device whose settings are open (login id, a copy of its tree node, the facts
// read at connection), its menu, and the page calls that need no page object of their
// own (cloud information, web access, password, service, image parameters).
// Lives on the GUI thread; its members are written there only.
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Items.h"
// IP channels of a recorder and its cameras.
#include "DigitalChannelSettings/DigitalChannelConnectList.h"
#include "DigitalChannelSettings/DigitlChannelList.h"
#include "DigitalChannelSettings/digitsearchdevicelist.h"
#include "Settings/SettingsManager.h"
#include "UserManager/UserManager.h"
// Firmware, network, Wi-Fi, time and storage pages.
#include "Settings/StorageManager.h"
#include "Settings/TimeSettings.h"
#include "Utils/FencedThread.h"
#include "Utils/UiChannel.h"
#include "networksettigs/networksettings.h"
#include "networksettigs/wifisettings.h"
#include "sortfiltertable/SortFilterTable.h"
#include "vsdk/api/VSDK_types.h"
// recording, motion, camera names, operating mode and log pages
#include "Settings/AlarmMotionSettingsModel.h"
#include "Settings/LogsManager.h"
#include "Settings/OperatingModeSettingsManager.h"
#include "Settings/PageJobs.h"
#include "Settings/RecordSettingsModel.h"
#include "Settings/VideoSettingsManager.h"

#include <QFutureSynchronizer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>

class QQmlContext;

namespace DeviceSettings {

// The facts of the cloud information page, read once per connection.
class CloudInfo : public QObject {
    Q_OBJECT
public:
    QString macAddress;
    QString firmware;
    QString protocolVersion;
    QString driverSeries;
    QString deviceModel;
    bool isLatestFirmware = false;
};

} // namespace DeviceSettings

class SettingsController : public QObject {
    Q_OBJECT
    // First: every page object below is handed it.
    UiChannel &m_ui;

    Q_PROPERTY(QString configGenSetCloudMacAddress READ configGenSetCloudMacAddress CONSTANT)
    Q_PROPERTY(QString configGenSetCloudFirmware READ configGenSetCloudFirmware CONSTANT)
    Q_PROPERTY(QString configGenSetCloudProtocolVersion READ configGenSetCloudProtocolVersion CONSTANT)
    Q_PROPERTY(QString configGenSetCloudDriverSeries READ configGenSetCloudDriverSeries CONSTANT)
    Q_PROPERTY(DeviceTree::Device device READ device CONSTANT)
    Q_PROPERTY(DeviceTree::CloudDevice cloudDevice READ cloudDevice CONSTANT)
    Q_PROPERTY(QString configDeviceModel READ configDeviceModel CONSTANT)
    Q_PROPERTY(bool configIsLastestFw READ configIsLastestFw CONSTANT)
    Q_PROPERTY(bool probeDeviceError READ probeDeviceError WRITE setProbeDeviceError)
    Q_PROPERTY(QString configQrCode READ configQrCode CONSTANT)
    Q_PROPERTY(bool isSupportFormatting READ isSupportFormatting CONSTANT)
    // The open page's question to the device is out (recording, motion, camera names,
    // operating mode, image parameters); the page says so and fills in at settingsRead.
    Q_PROPERTY(bool readingSettings READ readingSettings NOTIFY settingsBusyChanged)
    // A save of those pages is on its way to the device (its answer: settingsWritten).
    Q_PROPERTY(bool writingSettings READ writingSettings NOTIFY settingsBusyChanged)

public:
    // What the controller needs of the client around it; MainController fills them in.
    struct Hooks {
        // The device tree's current root type (1 local tree, 8 cloud tree).
        std::function<int()> rootType;
        // The configuration flag that opens the live video after a connection.
        std::function<bool()> showLiveView;
        // Writes a changed node into the tree's connected node and saves the tree.
        std::function<void(const DeviceTree::Device &)> storeDevice;
        std::function<void(const DeviceTree::CloudDevice &)> storeCloudDevice;
        // Drops the connection shown in a video window; called on the GUI thread.
        std::function<void(int window)> disconnectItem;
        // The folder a firmware bundle is unpacked in (the run's temporary folder).
        std::function<QString()> unpackDir;
    };

    // ui: the main window's channel of the settings pages and their jobs.
    explicit SettingsController(UiChannel &ui, QObject *parent = nullptr);
    explicit SettingsController(QObject *parent = nullptr)
        : SettingsController(UiChannel::program(), parent) {}
    ~SettingsController() override;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }
    // The root-context properties and QML types of the settings; called once per engine.
    void registerQmlTypes(QQmlContext *context);

    // Entry points of the device controller.
    void setDevice(const DeviceTree::Device &device) { m_device = device; }
    void setCloudDevice(const DeviceTree::CloudDevice &device) { m_cloudDevice = device; }
    void initDeviceSettings(VSDK_LoginId loginId);
    void buildSettingsMenu();
    void clearCloudInfo();
    VSDK_LoginId loginId() const { return m_loginId; }
    void initQRCode();

    SettingsManager &settingsManager() { return m_settingsManager; }
    // User-management page.
    UserManager &userManager() { return m_userManager; }
    Q_INVOKABLE void FillUserManager();

    QString configGenSetCloudMacAddress() const { return m_cloudInfo.macAddress; }
    QString configGenSetCloudFirmware() const { return m_cloudInfo.firmware; }
    QString configGenSetCloudProtocolVersion() const { return m_cloudInfo.protocolVersion; }
    QString configGenSetCloudDriverSeries() const { return m_cloudInfo.driverSeries; }
    DeviceTree::Device device() const { return m_device; }
    DeviceTree::CloudDevice cloudDevice() const { return m_cloudDevice; }
    QString configDeviceModel() const { return m_cloudInfo.deviceModel; }
    bool configIsLastestFw() const { return m_cloudInfo.isLatestFirmware; }
    bool probeDeviceError() const { return m_probeDeviceError; }
    void setProbeDeviceError(bool value) { m_probeDeviceError = value; }
    QString configQrCode() const { return m_qrCode; }
    // The device's format capability, asked with the storage page's disk list.
    bool isSupportFormatting() const;

    // Blocks for the cloud's answer: the page asks through checkWebAccess instead.
    bool webAccessSupported();
    // Asks the cloud on the pool behind the wait overlay; answers with webAccessChecked.
    Q_INVOKABLE void checkWebAccess();
    Q_INVOKABLE void webConnection();
    Q_INVOKABLE void openUrl(QString sUrl);
    Q_INVOKABLE void changePassword(QString newPassword);
    // Block for the device's answer: the page asks through readVideoParams and
    // writeVideoParams instead.
    QString getVideoParamSettings(int channel);
    bool setVideoParamSettings(int channel, QString params);
    // The image parameters of a channel, asked on the pages' lane; the text comes as
    // videoParams() at settingsRead.
    Q_INVOKABLE bool readVideoParams(int channel);
    Q_INVOKABLE QString videoParams() const { return m_videoParams; }
    Q_INVOKABLE bool writeVideoParams(int channel, QString params);
    // The page asking the device was left (another page, another device): what it asked
    // is not shown when it comes. Saves go on.
    Q_INVOKABLE void leavePage();
    bool readingSettings() const { return m_pageJobs.reading(); }
    bool writingSettings() const { return m_pageJobs.writing(); }
    PageJobs &pageJobs() { return m_pageJobs; }

    // The JSON array of the image option names asked of a channel.
    static const char *videoParamKeys();
    // Waits for the web-address jobs still running (the tests' and the shutdown's end).
    void waitForJobs() { m_jobs.waitForFinished(); }
    // The end of a run, before the device layer goes: the pages' calls not begun are
    // dropped, the one running is waited for.
    void stopPageJobs() { m_pageJobs.stop(); }
    // The device facts of the last connection are still being read on the pool.
    Q_INVOKABLE bool readingDeviceFacts() const { return m_factsPending; }
    // The menu's capability answers are still being read on the pool.
    bool buildingMenu() const { return m_menuPending; }
    // The password change is still on its way to the device.
    bool changingPassword() const { return m_passwordPending; }

    // IP channels of a recorder ("modelChannelList", "digitSearchDeviceList", "digitConnectList").
    DigitlChannelList &digitChannelList() { return m_digitChannelList; }
    DigitSearchDeviceList &digitSearchDeviceList() { return m_digitSearchDeviceList; }
    DigitalChannelConnectList &digitConnectList() { return m_digitConnectList; }
    void registerIpChannelPages(QQmlContext *context);

signals:
    void deviceChanged();
    // The device was disconnected: the settings column goes until the next connection.
    void deviceCleared();
    void rebootDevice();
    void resetDevice();
    void connectionDone(QString sURL);
    // The facts of the cloud information page (and the QR text) were read anew.
    void cloudInfoChanged();
    void webAccessChecked(bool available);
    // The automatic firmware upgrade has ended its part: started, or refused with a message.
    void autoUpdateFirmwareDone(bool started);
    // The open page's read came in (success: the page fills in), or a save was answered.
    void settingsRead(bool success);
    void settingsWritten(bool success);
    void settingsBusyChanged();

public slots:
    void onReboot();
    void onReset();

private:
    Q_INVOKABLE void onGetWebStreamDone(QString sURL);
    void onInitDeviceSettings();
    struct DeviceFacts;
    void applyDeviceFacts(quint64 generation, const DeviceFacts &facts);
    struct MenuAnswers;
    void applySettingsMenu(quint64 request, const MenuAnswers &answers);
    void onPasswordChanged(quint64 generation, const QString &newPassword, bool ok,
                           const VSDK_Result &result);
    // ipChannels: the device's answer to capability 18 (IP channels).
    bool remoteControlOffered(bool ipChannels) const;
    int rootType() const { return m_hooks.rootType ? m_hooks.rootType() : 1; }
    uint64_t hardwareId() const;

    bool m_probeDeviceError = false;
    SettingsManager m_settingsManager;
    VSDK_LoginId m_loginId = 0;
    DeviceTree::Device m_device;
    DeviceTree::CloudDevice m_cloudDevice;
    DeviceSettings::CloudInfo m_cloudInfo;
    QString m_qrCode;
    // Bumped by every connection and disconnection: a late answer of the pool for an
    // earlier device is dropped.
    quint64 m_generation = 0;
    bool m_factsPending = false;
    bool m_formatSupported = false;
    bool m_passwordPending = false;
    // The menu of this connection is built; it is rebuilt when the facts change it.
    bool m_menuBuilt = false;
    bool m_menuHasRemote = false;
    // Bumped by every build of the menu and every disconnection: only the answers of the
    // newest build are shown.
    quint64 m_menuRequest = 0;
    bool m_menuPending = false;
    // The last web address the cloud gave; only it is opened.
    QString m_webAddress;
    QString m_videoParams;
    Hooks m_hooks;
    // Before the page managers, which ask through it.
    PageJobs m_pageJobs;
    // Before the jobs: a job still reading users finishes before the manager goes.
    UserManager m_userManager{m_ui};
    QFutureSynchronizer<void> m_jobs;
    // Reboot and reset threads still running; they delete themselves.
    QList<QPointer<FencedThread>> m_threads;
    void track(FencedThread *thread);

    // --- firmware upgrade (SettingsController_firmware.cpp), network, Wi-Fi, time and
    // storage pages (SettingsController_network.cpp)
public:
    // Asks the firmware server on the pool behind the wait; autoUpdateFirmwareDone tells
    // whether the upgrade was started.
    Q_INVOKABLE void autoUpdateFirmware();
    // Shows the wait and starts the upgrade off the GUI thread: false only for no file; a
    // start the device layer refuses closes the wait with its message.
    Q_INVOKABLE bool manualUpdateFirmware(QString filePath);
    // The VSDK layer's progress callback of both upgrades; runs on the layer's threads.
    static int upgradeCallback(VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *result,
                               void *userData);
    Q_INVOKABLE QObject *networkSettings();
    Q_INVOKABLE void setNetworkSettings();
    Q_INVOKABLE void getStorageInfo();
    uint64_t upgradeHandle() const { return m_upgradeHandle; }
    NetworkSettings &networkHolder() { return m_networkHolder; }
    WifiSettings &wifiSettings() { return m_wifiSettings; }
    ScanWifi &wifiScanModel() { return m_wifiScan; }
    TimeSettings &timeSettings() { return m_timeSettings; }
    StorageManager &storageManager() { return m_storageManager; }
    // Waits for the Wi-Fi and time tasks and the format threads (tests, shutdown).
    void waitForPageJobs();

public slots:
    void downloadProgress(qint64 ist, qint64 max);
    void networkSettingsHandleResults();

private:
    void registerSystemPages(QQmlContext *context);
    // The network page's reads, back on the GUI thread.
    void networkSettingsRead(bool dhcpRead, bool dhcp, bool ipRead, const VSDK_DeviceIpInfo &read);
    VSDK_LoginInfo upgradeLogin() const;
    // What the pool learnt of the newest firmware and the cache.
    struct FirmwareOffer {
        VSDK_FirmwareVersionInfo newest;
        bool cached = false;
        QString folder;
        QString file;
    };
    // The rest of the automatic upgrade, on the GUI thread; autoUpdateFirmwareDone tells
    // whether it was started.
    void firmwareOffered(quint64 generation, const FirmwareOffer &offer);
    // Starts the upgrade on the pages' lane (the wait already shown); a refusal closes the
    // wait with its message. started (may be empty) hears how the start went.
    void startUpgrade(const QString &bundle, const QString &unpackDir, std::function<void(bool)> started);
    // A late callback of this controller's upgrade reaches no channel once it has gone.
    void forgetUpgrade();
    NetworkSettings m_networkHolder{m_ui};
    StorageManager m_storageManager{m_ui};
    WifiSettings m_wifiSettings{[this] { return m_loginId; }, m_ui};
    ScanWifi m_wifiScan{m_wifiSettings};
    TimeSettings m_timeSettings{[this] { return m_loginId; }, m_ui};
    uint64_t m_upgradeHandle = 0;
    // --- recording, motion, camera names, operating mode and log pages
public:
    Q_INVOKABLE bool getRecordSettings();
    Q_INVOKABLE bool setRecordSettings();
    Q_INVOKABLE bool getOperatingModeSettings();
    Q_INVOKABLE bool setOperatingModeSettings();
    Q_INVOKABLE bool getAlarmMotionSettings();
    Q_INVOKABLE bool setAlarmMotionSettings();
    Q_INVOKABLE void getChannelsNameInfo();
    Q_INVOKABLE void setChannelsNameInfo();
    Q_INVOKABLE void getLogsInfo(QDateTime start, QDateTime end, bool bAlarms);
    Q_INVOKABLE void exportLogs();
    RecordSettingsManager &recordSettingsManager() { return m_recordSettings; }
    OperatingModeSettingsManager &operatingModeManager() { return m_operatingMode; }
    AlarmSettingsManager &alarmSettingsManager() { return m_alarmSettings; }
    VideoSettingsManager &videoSettingsManager() { return m_videoSettings; }
    LogsManager &logsManager() { return m_logs; }

private:
    void registerRecordPages(QQmlContext *context);
    VideoSettingsManager m_videoSettings{m_ui, m_pageJobs};
    RecordSettingsManager m_recordSettings{m_ui, m_pageJobs};
    OperatingModeSettingsManager m_operatingMode{m_ui, m_pageJobs};
    AlarmSettingsManager m_alarmSettings{m_ui, m_pageJobs};
    LogsManager m_logs{m_ui};
    // IP channels of a recorder; their jobs read the login id on the GUI thread.
    DigitlChannelList m_digitChannelList{[this] { return m_loginId; }, m_ui};
    DigitSearchDeviceList m_digitSearchDeviceList{[this] { return m_loginId; }, m_ui};
    DigitalChannelConnectList m_digitConnectList{[this] { return m_loginId; }, m_ui};
    // Person database page (SettingsController_persons.cpp).
public:
    SortFilterTable &userDatabase() { return m_userDatabase; }
    // Loads one page (from 1) of a list (2 white, 3 VIP) on a thread of its own.
    Q_INVOKABLE void getUserTable(uint pageNumber = 1, VSDK_STD_PersonType personType = 2,
                                  uint usersPerPage = 20);
    Q_INVOKABLE void addPersonToUserDatabase();
    Q_INVOKABLE void deletePersonFromUserDatabase();
    Q_INVOKABLE void editPersonInUserDatabase();

signals:
    void userDatabaseOperate(VSDK_LoginId loginID, uint pageNumber, VSDK_STD_PersonType personType,
                             uint usersPerPage);
    void stdDataFilled();

public slots:
    void userDatabaseHandleResults(QVector<VSDK_STD_Person> mewPersons, int mNumberOfPagesUsers, QString);

private:
    void registerPersonContext(QQmlContext *context);
    SortFilterTable m_userDatabase{m_ui};
};
