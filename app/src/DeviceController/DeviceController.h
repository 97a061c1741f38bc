#pragma once
// Brings a device, a view or a cloud view into a video window and runs the small network
// jobs of the device pages (apply an address, find a free one, test a login). Lives on
// the GUI thread; device logins run on the DeviceWorker's thread, the network jobs on
// threads of their own, login tests on the global pool. Results come back queued.
#include "DeviceController/ConnectionInfo.h"
#include "DeviceController/DeviceLogin.h"
#include "DeviceController/DeviceServices.h"
#include "DeviceController/PTZController.h"
#include "DeviceController/VsdkErrorText.h"
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Enums.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/api/VSDK_types.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class DeviceWorker;
class FFmpegCameraManagerWindowsList;

class QQmlContext;

class DeviceController : public QObject {
    Q_OBJECT
public:
    // windows: the video windows' camera managers (not owned; outlives the controller).
    explicit DeviceController(FFmpegCameraManagerWindowsList &windows);
    ~DeviceController() override;

    void init();
    void stop();

    void connectDevice(DeviceTree::Device device, int windowID);
    void connectCloudDevice(DeviceTree::CloudDevice device, int windowID);
    void connectView(DeviceTree::View view, int windowID);
    void connectCloudView(DeviceTree::CloudView view, int windowID);
    void disconnectItem(int windowID);
    // The body of a login test (on the pool): checkConnectionResult, and connectionChecked
    // with the test's number.
    void checkConnectionThread(DeviceTree::Device device, int test = 0);
    // The QML types and the "ptzController" property of context (none: the types only).
    void registerQmlTypes(QQmlContext *context);

    // The neighbours' services; the stand-ins until their owners set theirs (not owned).
    void setServices(DeviceServices *services);
    DeviceServices &services() { return *activeServices; }
    DeviceWorker *deviceWorker() const { return worker; }
    VSDK_LoginId currentLoginId() const { return loginId; }
    const DeviceInfo &currentDeviceInfo() const { return deviceInfo; }
    // Waits (bounded) for the address, free-address and login-test jobs still running.
    bool waitForJobs(int timeoutMs);

signals:
    void itemConnected(bool success, DeviceTree::ItemType::Enum itemType, int windowID);
    void itemDisconnected(int windowID);
    void connectDeviceSignal(DeviceTree::Device device, int windowID);
    void connectCloudDeviceSignal(DeviceTree::CloudDevice device, int windowID);
    void connectExtDeviceSignal(QString dvrMac, QString mac, QString ip, int port, int udid, QString name,
                                QString pass);
    void connectExtCloudDeviceSignal(QString dvrMac, QString mac, QString ip, int port, int udid,
                                     QString name, QString pass);
    void foundFreeIp(QString ip, QString netmask, QString gateway, QString dns1, QString dns2,
                     QString hostName, bool isWiFi);
    void applyIpFinished(bool success, QString message);
    void checkConnectionResult(bool success, QString message);
    // The same answer with the number checkConnection gave its test: a page takes the
    // answer of its own test only, not a late one of a test it has left.
    void connectionChecked(int test, bool success, QString message);
    void initSettings(bool success);
    // The worker stopped waiting for the channel count: the dialog that asks closes.
    void channelCountWaitEnded();

public slots:
    void onDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                           DeviceTree::Device device = DeviceTree::Device(),
                           DeviceInfo deviceInfo = DeviceInfo());
    void onExtDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                              DeviceTree::Device device = DeviceTree::Device(),
                              DeviceInfo deviceInfo = DeviceInfo());
    void onExtCloudDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                                   DeviceTree::CloudDevice device = DeviceTree::CloudDevice(),
                                   DeviceInfo deviceInfo = DeviceInfo());
    void onCloudDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                                DeviceTree::CloudDevice device = DeviceTree::CloudDevice(),
                                DeviceInfo deviceInfo = DeviceInfo());
    void onFoundFreeIp(QString ip, QString netmask, QString gateway, QString hostName, bool isWiFi);
    void onInitDeviceSettings(bool success);
    // The GUI-side half of clearing window 0 for a recorder's camera (the worker cleans
    // the camera manager on its own thread).
    void clearCurrentLogin();

public:
    Q_INVOKABLE void findFreeIp(QString hostName, bool isWiFi = false);
    Q_INVOKABLE void applyIp(DeviceTree::Device device);
    // Starts a login test on the pool and returns its number at once.
    Q_INVOKABLE int checkConnection(DeviceTree::Device device);
    Q_INVOKABLE void applyChannelCount(int channelCount);
    Q_INVOKABLE bool isArchiveAvailable();
    Q_INVOKABLE void connectExtDevice(QString dvrMac, QString mac, QString ip, int port, int udid,
                                      QString name, QString pass);

private slots:
    void onCameraManagerInitFinished(int windowID);
    void setInitSlot(int windowID);

private:
    void track(QThread *job);

    PTZController ptzController;
    DeviceWorker *worker = nullptr;
    QPointer<QThread> workerThread;
    VSDK_LoginId loginId = 0;
    // The window whose connection gave loginId (the settings' device): only that
    // window's disconnection ends the settings, not another window's.
    int loginWindow = 0;
    DeviceInfo deviceInfo;
    DefaultDeviceServices defaultServices;
    DeviceServices *activeServices = &defaultServices;
    QList<QPointer<QThread>> jobs; // address and free-address jobs still running
    QMutex checksMutex;            // guards runningChecks
    QWaitCondition checksDone;
    int runningChecks = 0; // login tests on the global pool
    int lastCheck = 0;     // GUI thread only
};

// The cloud view tile list and the view tile list.
QList<ConnectionInfo> viewConnections(const DeviceTree::View &view);
QList<ConnectionInfo> cloudViewConnections(const DeviceTree::CloudView &view);
// Registers the value types that travel through the queued signals of this folder.
void registerDeviceControllerMetaTypes();
