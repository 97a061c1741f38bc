#pragma once
// The set-up wizard's entry point for QML: the LAN search of new devices, the login
// attempts with the typed and the factory credentials, the row updates every job
// reports through, the pending bookkeeping of a stage and the close of a wizard run.
// A GUI-thread object; the search callback, the login jobs and the close job reach it
// only by queued calls.
//
// One role per file: smartwizardcontroller.cpp (object, properties, jobs, row operations,
// close), _search (LAN search and logins), _stages (per-row configuring stages), _dialogs
// (operating mode and IP channels), _firmware, _reboot (the reboot wait), _preview, and
// _tree (adding to the tree); smartwizardrows.h and _jobs.h hold what their pool jobs share.
#include "Controllers/smartwizarddevicemodel.h"
#include "Controllers/smartwizardrows.h"
#include "Controllers/wizardpreviews.h"
#include "vsdk/api/VSDK_types.h"
#include "vsdk/search/VSDK_search.h"

#include <QList>
#include <QModelIndex>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSemaphore>
#include <QThreadPool>
#include <QVariantList>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SmartWizardDigitChannelModel;
class SmartWizardOperatingMode;
class SwShowDeviceQrCode;
class UiChannel;
namespace DeviceTree {
class Manager;
}

// What the wizard works with besides its rows: the operating-mode and IP-channel stages'
// models, the device tree and the final page's QR codes the chosen devices go to, and the
// main window's channel (none: the program's). They outlive the controller.
struct SmartWizardStageModels {
    SmartWizardOperatingMode *modes = nullptr;
    SmartWizardDigitChannelModel *channels = nullptr;
    DeviceTree::Manager *tree = nullptr;
    SwShowDeviceQrCode *qrCodes = nullptr;
    UiChannel *ui = nullptr;
};

class SmartWizardController : public QObject, public SmartWizardRowReports {
    Q_OBJECT
    Q_PROPERTY(bool searching READ isSearching WRITE setSearching NOTIFY searchingChanged)
    Q_PROPERTY(bool pending READ isPending WRITE setPending NOTIFY pendingChanged)
    Q_PROPERTY(bool hasChecked READ getHasChecked WRITE setHasChecked NOTIFY hasCheckedChanged)
    Q_PROPERTY(int stageIndex READ getStageIndex WRITE setStageIndex NOTIFY stageIndexChanged)
    Q_PROPERTY(bool dvrChecked READ getShowDVR WRITE setShowDVR NOTIFY showDVRChanged)

public:
    using Credentials = QList<QPair<QString, QString>>;

    using StageModels = SmartWizardStageModels;

    SmartWizardController(std::shared_ptr<SmartWizardDeviceModel> model,
                          std::shared_ptr<ProxySmartWizardDeviceModel> proxy, StageModels stages = {},
                          QObject *parent = nullptr);
    // Waits for the jobs this controller started; its preview stops with it, a scan does not.
    ~SmartWizardController() override;

    bool isSearching() const { return searching; }
    void setSearching(bool value);
    bool isPending() const { return pending; }
    void setPending(bool value);
    bool getHasChecked() const { return hasChecked; }
    void setHasChecked(bool value);
    int getStageIndex() const { return stageIndex; }
    void setStageIndex(int value);
    bool isClosing() const { return closing; }
    Credentials getDefaultCredentials() const { return defaultCredentials; }

    Q_INVOKABLE void search(QString login, QString password);
    Q_INVOKABLE void select(int index, bool isSelected);
    Q_INVOKABLE void selectAll(bool isSelected);
    Q_INVOKABLE void clean();
    Q_INVOKABLE QVariantList getNetworkConfig(int row);
    Q_INVOKABLE void setNetworkConfig(int row, QVariantList config);
    Q_INVOKABLE void setStaticIP(QVariantList config);
    Q_INVOKABLE void play(int row, QVariantList views, int videoType);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void sort(int column, Qt::SortOrder order);
    Q_INVOKABLE void showOnlyChecked(bool onlyChecked);
    Q_INVOKABLE void upgradeFirmware();
    Q_INVOKABLE void resetDevice();
    Q_INVOKABLE void changePassword(QString newPassword);
    Q_INVOKABLE QVariantList getSystemConfig();
    Q_INVOKABLE QVariantList getLocalSystemTime();
    Q_INVOKABLE void setTimeSettings(QVariantList config);
    Q_INVOKABLE void formatStorage();
    Q_INVOKABLE void getDigitalChannels();
    Q_INVOKABLE void setDigitalChannelSettings();
    Q_INVOKABLE void getOperatingMode();
    Q_INVOKABLE void setOperatingMode();
    Q_INVOKABLE bool isAllItemStatusOk();
    Q_INVOKABLE bool isItemErrors();
    Q_INVOKABLE void setWriteMode(bool isAlwaysWrite);
    Q_INVOKABLE void setMotionSettings();
    Q_INVOKABLE void addDeviceToTree();
    Q_INVOKABLE void setItemStatus(int status);
    Q_INVOKABLE bool isShowDVR();
    Q_INVOKABLE void setIsShowDVR(bool show);
    Q_INVOKABLE bool getShowDVR();
    Q_INVOKABLE void setShowDVR(bool show);
    Q_INVOKABLE void closeSmartWizard();
    Q_INVOKABLE void closeSmartWizardWindow();

    // Called on the VSDK layer's search thread: only posts to the GUI thread.
    static void vsdkCallback(VSDK_Search_ScanEvent event, VSDK_Search_DeviceInfo *device, void *userData);
    // Pool thread: the typed pair (if any) and the factory pairs in turn, as copied when
    // the job was started; the result goes back by a queued addItem.
    void tryLogins(SmartWizardDeviceModelItem item, Credentials attempts);
    // Calling thread: one login with the item's pair; on success the DHCP state, the
    // cloud probe by MAC and the firmware identity are read and the login is closed.
    static void checkConnection(SmartWizardDeviceModelItem item,
                                std::function<void(SmartWizardDeviceModelItem, VSDK_Error)> callback);
    // Pool thread: waits (bounded) for the rows in progress, then resets the run.
    void closeSmartWizardThread();
    // Pool thread: one queued append to the tree per device, in list order.
    void addDeviceToTreeThread(QVector<SmartWizardDeviceModelItem> devices);

    // Pool thread: the operating-mode read on rows copied on the GUI thread; the dialog on true.
    void getOperatingModeThread(SmartWizardOperatingMode *modes, QVector<SmartWizardDeviceModelItem> rows);
    // Pool thread: writes the checked mode; on code 55 reboots the recorder through the
    // login the write left open.
    void setOperatingModeThread(SmartWizardOperatingMode *modes, SmartWizardDeviceModelItem recorder,
                                int chosenMode);

    // Pool thread: the IP-channel read on rows copied on the GUI thread; the dialog on true,
    // every checked row WRITE_CONFIG_ERROR on false.
    void getDigitalChannelsThread(SmartWizardDigitChannelModel *channels,
                                  QVector<SmartWizardDeviceModelItem> rows);

    // --- stage jobs (pool threads; each works on its own copy of a row) ---------------------
    // Waits for a rebooting device: a pause, then LAN scans by MAC and logins with the
    // typed, the factory and the row's own pair until one logs in or the limit passes.
    void rebootThread(SmartWizardDeviceModelItem item);
    void resetDeviceThread(SmartWizardDeviceModelItem item);
    void upgradeFirmwareThread(SmartWizardDeviceModelItem item);
    static int firmwareUpgradeCallback(VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *result,
                                       void *userData);
    void setStaticIpThread(QVector<SmartWizardDeviceModelItem> items, QVariantList config);
    void setStaticIpThreadNow(SmartWizardDeviceModelItem item, QString ip);
    void setNetworkConfigThread(int row, SmartWizardDeviceModelItem item, QVariantList config);
    void changePasswordThread(SmartWizardDeviceModelItem item, QString newPassword);
    void setTimeSettingsThread(SmartWizardDeviceModelItem item, QVariantList config);
    void formatStorageThread(SmartWizardDeviceModelItem item);
    void setWriteModeThread(SmartWizardDeviceModelItem item, bool isAlwaysWrite);
    void setMotionSettingsThread(SmartWizardDeviceModelItem item);
    // The ready-made records of the recording and motion stages for a channel count.
    static VSDK_RecordSettings wizardRecordSettings(int channelCount, bool isAlwaysWrite);
    static VSDK_MotionSettings wizardMotionSettings(int channelCount);
    // The trailing date of a firmware identity ("...D.20240517" -> "20240517").
    static QString firmwareDateOf(const QString &firmwareId);
    // The answer date ("yyyy-MM-dd" or digits) in the identity's digits-only form.
    static QString firmwareDigits(const QString &date);
    // The credential pairs a reboot wait tries, the row's own pair last.
    Credentials rebootAttempts(const SmartWizardDeviceModelItem &item);
    int firmwareContextCount();

    // The attempt list of one login job: the typed pair when a name was typed, then the factory pairs.
    static Credentials attemptList(const QString &typedLogin, const QString &typedPassword,
                                   const Credentials &defaults);
    // "U.<udid>.B.<board>.C.<module>.S.<stamp>.D.<date without '-'>", or empty below protocol 2.
    static QString firmwareIdOf(const VSDK_GeneralDeviceInfo &info);

signals:
    void searchingChanged();
    void pendingChanged();
    void hasCheckedChanged();
    void showDialogDigitalChannels();
    void showDialogOperationMode();
    void stageIndexChanged();
    void showDVRChanged();
    void addNewDevice(QModelIndex newIndex);
    void closeSmartWizardWindowSignal();
    void playSuccess(bool result);
    void setCurrentStateInprogress(QString stage);

public slots:
    void updateProgress(qint64 bytesReceived, qint64 bytesTotal);
    void addItem(SmartWizardDeviceModelItem item);

private:
    Q_INVOKABLE void updateItem(SmartWizardDeviceModelItem item);
    // A job's row, queued to updateItem on the GUI thread.
    void postItem(const SmartWizardDeviceModelItem &item) override;

    bool isCurrentSearch(quint64 number) const { return number == searchNumber.load(); }
    // The logins of one found device; the row as the last attempt left it.
    static SmartWizardDeviceModelItem loginResult(SmartWizardDeviceModelItem item,
                                                  const Credentials &attempts);
    void onScanStarted();
    void onScanFinished();
    void onDeviceFound(SmartWizardDeviceModelItem item);
    void startJob(std::function<void()> job);
    void jobDone();
    int sourceRow(int proxyRow) const;
    UiChannel &ui() const;

    std::shared_ptr<SmartWizardDeviceModel> model;
    const StageModels stages;
    std::shared_ptr<ProxySmartWizardDeviceModel> proxy;
    bool searching = true;
    bool pending = true;
    bool hasChecked = false;
    bool closing = false;
    int stageIndex = 0;
    QString typedLogin;
    QString typedPassword;
    Credentials defaultCredentials;

    // The close job's view of pending, written on the GUI thread with every change;
    // checkedOnGui is released after each of its re-checks on the GUI thread.
    std::atomic<bool> pendingMirror{true};
    QSemaphore checkedOnGui;
    std::atomic<bool> stopping{false}; // the destructor ends a close job's wait
    // Counts the searches (and list resets); events and login results carry the number of
    // their search and are dropped once a later one began. Written on the GUI thread only.
    std::atomic<quint64> searchNumber{0};
    // Stops asked and not returned yet: what the layer reports meanwhile belongs to a scan
    // being stopped, never to the search asked since. Raised before searchNumber.
    std::atomic<int> stopsPending{0};
    // The scan's stops and starts wait for the device layer, which a login of a device
    // that never answers may hold for its whole wait: one thread runs them, in order.
    QThreadPool scanLane;
    // Stops the running scan on the lane; then(), if given, runs there right after.
    void stopScanThen(std::function<void()> then);
    // The scan of search `number` started (started false: it could not start).
    void onScanBegun(quint64 number, bool started);

public:
    // Until the stops and starts asked so far have run (tests).
    void waitForScanLane() { scanLane.waitForDone(); }

private:
    // Stage jobs: the page's checked rows, each handed to a pool job.
    void startForChecked(std::function<void(SmartWizardDeviceModelItem)> job);
    // The page's rows, the checked ones reported with status first (the dialog stages).
    QVector<SmartWizardDeviceModelItem> rowsMarkingChecked(int status);
    void dropFirmwareContexts();
    bool pauseUnlessStopping(qint64 ms);
    QMutex credentialsLock; // typedLogin and typedPassword, read by reboot waits
    QMutex downloadLock;    // one firmware cache check or download at a time
    struct FirmwareUpgradeContext;
    std::mutex contextsLock; // firmwareContexts
    QList<FirmwareUpgradeContext *> firmwareContexts;

    QMutex jobsLock;
    QWaitCondition jobsEnded;
    int runningJobs = 0; // guarded by jobsLock

    // --- preview (smartwizardcontroller_preview.cpp)
public:
    // Calling thread: the row, its views and the start as one job; play() takes the row and
    // the views on the GUI thread instead and runs the start on the pool.
    void playThread(int row, QVariantList views, int videoType);
    WizardPreviews &getPreviews() { return previews; }

private:
    SmartWizardDeviceModelItem previewItem(int proxyRow) const;
    // Ends the running preview, logs in with the row's pair and plays channel i into view i.
    void playDevice(SmartWizardDeviceModelItem item, WizardPreviews::Request request);
    // Last: gone first, after the destructor has waited for the starts.
    WizardPreviews previews;
};
