#pragma once
// Device logins for the video windows, one request at a time on a thread of its own:
// log in, read the device information, settle SDK type and channel count (asking the
// user when the device cannot say), start the window's cameras on the new login and
// report back with a signal, which its owner receives queued on its own thread.
#include "DeviceTree/DeviceTree_CloudItems.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "vsdk/api/VSDK_types.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class DeviceServices;

class DeviceWorker : public QObject {
    Q_OBJECT
public:
    // The services in force when the worker needs them (camera managers, UI channel,
    // tree root, channel limit); called on the worker's thread.
    using Services = std::function<DeviceServices &()>;
    explicit DeviceWorker(Services services);
    ~DeviceWorker() override;

    // Ends a channel-count question without an answer (shutdown).
    void abortWait();

    // How long a channel-count question waits for its answer; tests shorten it.
    static void setChannelCountWaitMs(int ms);
    // Hardware-id probe in front of a login with an unknown SDK type; tests replace it.
    using GeneralInfoQuery = bool (*)(VSDK_LoginInfo *info, VSDK_GeneralDeviceInfo *out, VSDK_Result *result);
    static void setGeneralInfoQuery(GeneralInfoQuery query);

signals:
    void stop();
    void deviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                         DeviceTree::Device device = DeviceTree::Device(),
                         DeviceInfo deviceInfo = DeviceInfo());
    void extDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                            DeviceTree::Device device = DeviceTree::Device(),
                            DeviceInfo deviceInfo = DeviceInfo());
    void extCloudDeviceConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                                 DeviceTree::CloudDevice device = DeviceTree::CloudDevice(),
                                 DeviceInfo deviceInfo = DeviceInfo());
    void deviceCloudConnected(bool success, int windowID = 0, VSDK_LoginId loginId = 0,
                              DeviceTree::CloudDevice device = DeviceTree::CloudDevice(),
                              DeviceInfo deviceInfo = DeviceInfo());
    // The channel-count question is over (answered, timed out or aborted): an open
    // dialog must close, since a later answer would reach no one.
    void channelCountWaitEnded();
    // Window 0's cameras were cleaned for a recorder's camera: the login the owner keeps
    // for the settings is gone too.
    void mainWindowCleared();

public slots:
    void connectDevice(DeviceTree::Device device, int windowID);
    void connectCloudDevice(DeviceTree::CloudDevice device, int windowID);
    void applyChannelCount(int channelCount);
    void connectExtDevice(QString dvrMac, QString mac, QString ip, int port, int udid, QString name,
                          QString pass);

private:
    // The user's answer; 0 or less when none came (closed, timed out, aborted).
    int askChannelCount();
    void showError(const VSDK_Result &result);
    uint8_t connectionCount(int deviceType) const;
    void probeSdkType(VSDK_LoginInfo &info, const QString &address);
    enum class LoginStep { Done, LoginFailed, InfoFailed, RtspRefused };
    // Logs in and reads the device information. A failure is shown; a login made before
    // the information failed is closed again, as no camera would own it.
    // refuseRtsp: a login the RTSP family answered is closed at once (RtspRefused).
    LoginStep openLogin(VSDK_LoginInfo &info, DeviceInfo &deviceInfo, VSDK_Result &result,
                        bool refuseRtsp = false);
    // Closes a login that no camera will own and shows why.
    void closeLogin(VSDK_LoginId id, const VSDK_Result &reason);
    // A local device of the RTSP family: shown why, reported as not connected.
    void refuseLocalRtsp(const DeviceTree::Device &device, int windowID);
    // The channel count of a new login: asked of the user for a Wi-Fi kit whose type was
    // just detected; a Wi-Fi kit already known keeps its own; anything else takes the
    // device's figure. D is a local or a cloud tree device.
    template <class D> void settleChannelCount(D &device, DeviceInfo &deviceInfo, bool detected);

    const Services services;
    int channelCount = 0; // guarded by mutex; -1 while a question waits
    bool aborted = false; // guarded by mutex
    QMutex mutex;
    QWaitCondition condition;
};
