/*
 * Turns a request to connect a device into an open login, a settled type and channel count,
 * started cameras and a signal with the outcome. The local and cloud paths share openLogin and
 * settleChannelCount, while a recorder's camera has its own login call and goes to window 0. An
 * open login either reaches the window's camera manager, keyed by the first channel, or is logged
 * out again. A channel-count question blocks the worker's thread without running its event loop,
 * so applyChannelCount and abortWait must be called directly from another thread: a queued call
 * would run only after the wait.
 */
#include "Workers/DeviceWorker.h"

#include "DeviceController/DeviceLogin.h"
#include "DeviceController/DeviceServices.h"
#include "DeviceController/VsdkErrorText.h"
#include "Utils/CloudSettings.h"
#include "Utils/Utils.h"
#include "vsdk/api/VSDK.h"

#include <QDeadlineTimer>
#include <QtDebug>

namespace {

// In milliseconds, two minutes by default. Atomic because the setter may run on another thread
// than the question that reads it.
std::atomic<int> channelCountWaitMs{120000};

// The cloud knows the family of a hardware id; a host address or a known type needs no
// question.
bool cloudGeneralInfo(VSDK_LoginInfo *info, VSDK_GeneralDeviceInfo *out, VSDK_Result *result) {
    VSDK_Result r;
    if (!info) {
        r.code = VSDK_ERR_BAD_ARGUMENT;
        if (result)
            *result = r;
        return false;
    }
    // Only an unset type is looked up. With a known type nothing is written to out, so a caller
    // must not read it then.
    if (info->sdkType == 0) {
        if (VSDK_probeDevice(info->connectStr, out))
            info->sdkType = static_cast<uint32_t>(out->udid);
        else
            r.code = 4;
    }
    if (result)
        *result = r;
    // True even when the probe failed: that failure shows only in the result code, so callers have
    // to test the code and not the return value.
    return true;
}

// Atomic, so that the query can be replaced while a worker on another thread reads it.
std::atomic<DeviceWorker::GeneralInfoQuery> generalInfoQuery{&cloudGeneralInfo};

// Types with their own rules for the channel count. A detected kWifiKit is asked of the user; on
// the cloud path kRtsp is fixed at 1 and kThermo at 2; the local path refuses kThermo.
constexpr int kWifiKit = 3;
constexpr int kRtsp = 8;
constexpr int kThermo = 16;

} // namespace

void DeviceWorker::setChannelCountWaitMs(int ms) {
    // Zero or a negative time restores the default, so a question cannot be set to wait forever.
    channelCountWaitMs = ms > 0 ? ms : 120000;
}

void DeviceWorker::setGeneralInfoQuery(GeneralInfoQuery query) {
    // Null restores the default query, which lets probeSdkType call the pointer without a check.
    generalInfoQuery = query ? query : &cloudGeneralInfo;
}

DeviceWorker::DeviceWorker(Services given) : services(std::move(given)) {
    qDebug() << "";
}

DeviceWorker::~DeviceWorker() {
    qDebug() << "";
}

void DeviceWorker::showError(const VSDK_Result &result) {
    services().ui().showMessage(vsdkErrorText(result),
                                Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
}

// The figure goes into the login's extraConnection. A recorder may need a connection for each
// channel the video page can show; other devices get one.
uint8_t DeviceWorker::connectionCount(int deviceType) const {
    if (deviceType == DeviceTree::DeviceType::DVR)
        return static_cast<uint8_t>(services().videoPageChannelLimit() & 0xFF);
    return 1;
}

void DeviceWorker::probeSdkType(VSDK_LoginInfo &info, const QString &address) {
    // Only a hardware id with a still unknown type is worth a query; in other cases the login goes
    // ahead with the info as it stands.
    if (info.sdkType != 0 || !Utils::validateMac(address))
        return;
    VSDK_GeneralDeviceInfo general;
    VSDK_Result r;
    // The query writes into its argument, so it gets a copy. The type is taken over only on code
    // 0; after a failed query info is unchanged and the login is still tried with type 0.
    VSDK_LoginInfo probe = info;
    generalInfoQuery.load()(&probe, &general, &r);
    qDebug() << "VSDK_getGeneralDeviceInfo() res:" << r.code << r.subcode;
    if (r.code == 0) {
        info.sdkType = static_cast<uint32_t>(general.udid);
        qDebug() << "VSDK_getGeneralDeviceInfo() udid :" << general.udid;
    }
}

// On Done the login stays open and belongs to the caller, who must pass it to a camera manager or
// close it. The other outcomes leave no open login. Both failures have already been shown to the
// user, but RtspRefused has not: the caller reports that one.
DeviceWorker::LoginStep DeviceWorker::openLogin(VSDK_LoginInfo &info, DeviceInfo &deviceInfo,
                                                VSDK_Result &result, bool refuseRtsp) {
    // The callers read loginId and sdkType back from info after this call, so the same object has
    // to be kept through the whole login.
    VSDK_login(&info, &result);
    qDebug() << "VSDK_login() res:" << result.code << result.subcode;
    if (result.code != 0) {
        showError(result);
        return LoginStep::LoginFailed;
    }
    const VSDK_LoginId id = info.loginId;
    qDebug() << "VSDK_login() loginInfo.loginId:" << id;
    // connectDevice tests the family before logging in, but a type that was unknown then can only
    // be tested here, after the login.
    if (refuseRtsp && isRtspFamily(int(info.sdkType))) {
        VSDK_logout(id, nullptr);
        return LoginStep::RtspRefused;
    }
    if (!VSDK_getDeviceInfo(id, &deviceInfo, &result) || result.code != 0) {
        qDebug() << "VSDK_getDeviceInfo() error:" << result.code << result.subcode;
        closeLogin(id, result);
        return LoginStep::InfoFailed;
    }
    return LoginStep::Done;
}

// The logout gets no result object: the user is shown why the login was given up, not how the
// logout went.
void DeviceWorker::closeLogin(VSDK_LoginId id, const VSDK_Result &reason) {
    VSDK_logout(id, nullptr);
    showError(reason);
}

// Call it after setUdid, since the Wi-Fi kit test reads the device's type, which was 0 until then
// for a detected device. The count may end up 0, and the callers treat less than 1 as a failure.
template <class D> void DeviceWorker::settleChannelCount(D &device, DeviceInfo &deviceInfo, bool detected) {
    if (detected) {
        if (device.udid() == kWifiKit) {
            // Blocks until the user answers, the time runs out or the worker is aborted. The
            // answer goes into both objects so that the signal carries one consistent count.
            const int answer = askChannelCount();
            device.setChannelCount(answer);
            deviceInfo.channelCount = answer;
        } else {
            device.setChannelCount(deviceInfo.channelCount);
        }
    } else if (device.udid() != kWifiKit) {
        device.setChannelCount(deviceInfo.channelCount);
    }
}

// Works on its own copy of the tree device; what is learned here returns to the owner only inside
// deviceConnected. Each way out emits that signal once, with login id 0 on failure.
void DeviceWorker::connectDevice(DeviceTree::Device device, int windowID) {
    device.setLoginValid(true);
    VSDK_LoginInfo info = deviceLoginInfo(device, connectionCount(device.deviceType()));
    qDebug() << "device.address.toStdString(); " << Utils::traceable(device.address());
    qDebug() << "device.connectionType " << DeviceTree::enumKey(device.connectionType());
    qDebug() << "device.mediaPort; " << device.mediaPort();

    // Remembered now because setUdid below overwrites the type, and settleChannelCount needs to
    // know that it was missing at the start.
    const bool detected = device.udid() == 0;
    if (detected)
        probeSdkType(info, device.address());
    // The RTSP backend plays the streams the cloud hands out; a local device of its
    // family has none, and the user is told so instead of a bare failure.
    if (isRtspFamily(int(device.udid())) || isRtspFamily(int(info.sdkType))) {
        refuseLocalRtsp(device, windowID);
        return;
    }

    VSDK_Result result;
    DeviceInfo deviceInfo;
    const LoginStep step = openLogin(info, deviceInfo, result, true);
    if (step == LoginStep::RtspRefused) {
        refuseLocalRtsp(device, windowID);
        return;
    }
    if (step == LoginStep::LoginFailed) {
        // Only rejected credentials mark the login as invalid. After another failure, such as an
        // unreachable device, the entry keeps the valid mark set at the top.
        if (result.code == VSDK_ERR_LOGIN_CREDENTIALS)
            device.setLoginValid(false);
        device.setUdid(DeviceTree::UDID::UNDEFINED);
        emit deviceConnected(false, windowID, 0, device, DeviceInfo());
        return;
    }
    if (step == LoginStep::InfoFailed) {
        emit deviceConnected(false, windowID, 0, DeviceTree::Device(), DeviceInfo());
        return;
    }
    const VSDK_LoginId id = info.loginId;
    // Taken from info and not from the request, so that a type found by the probe or the login
    // replaces the 0 the device came with.
    device.setUdid(static_cast<DeviceTree::UDID::Enum>(info.sdkType));
    device.setDeviceType(static_cast<DeviceTree::DeviceType::Enum>(deviceInfo.kind));

    settleChannelCount(device, deviceInfo, detected);

    if (device.udid() == kThermo || device.channelCount() < 1) {
        // A type this path cannot show, or no channel (no answer to the question): the
        // login has no camera to own it, so it is closed and the failure reported.
        qDebug() << "No camera to show; udid" << device.udid() << "channels" << device.channelCount();
        VSDK_Result failed;
        failed.code = device.udid() == kThermo ? 2 : 1;
        closeLogin(id, failed);
        emit deviceConnected(false, windowID, 0, device, DeviceInfo());
        return;
    }

    QList<ConnectionInfo> list;
    // One entry for each channel, numbered from 0: a count of 4 gives channels 0 to 3, alike in
    // everything else.
    for (int i = 0; i < device.channelCount(); ++i) {
        ConnectionInfo c;
        c.mediaPort = 0;
        c.address = device.address();
        c.login = device.login();
        c.password = device.password();
        c.channel = i;
        c.connectionType = device.connectionType();
        c.udid = device.udid();
        c.name = device.name();
        list.append(c);
    }
    // The open login is filed under the first channel only. list.first() needs a non-empty list,
    // which the channel check above guarantees.
    KnownLogins known;
    known.insert(list.first(), id);
    services().cameraManager(windowID)->initCameras(list, known, {});
    emit deviceConnected(true, windowID, id, device, deviceInfo);
}

// Reached before a login was made or after openLogin has closed it, so there is nothing to log out
// here and the id reported is 0.
void DeviceWorker::refuseLocalRtsp(const DeviceTree::Device &device, int windowID) {
    qDebug() << "A local device of the RTSP family: refused";
    services().ui().showMessage(rtspCloudOnlyText(),
                                Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
    emit deviceConnected(false, windowID, 0, device, DeviceInfo());
}

// The cloud counterpart of connectDevice. It leaves refuseRtsp at its default, so a device of the
// RTSP family is accepted here.
void DeviceWorker::connectCloudDevice(DeviceTree::CloudDevice device, int windowID) {
    VSDK_LoginInfo info;
    info.loginId = 0;
    info.sdkType = static_cast<uint32_t>(device.udid());
    info.connectStr = device.connectionString().toStdString();
    info.userName = device.login().toStdString();
    info.password = device.password().toStdString();
    info.extraConnection = connectionCount(device.deviceType());
    const bool detected = device.udid() == 0;
    qDebug() << "device.connectionString " << Utils::traceable(device.connectionString());
    qDebug() << "device.udid " << DeviceTree::enumKey(device.udid());
    qDebug() << "device.deviceType " << DeviceTree::enumKey(device.deviceType());
    qDebug() << "device.isOnline " << device.isOnline();
    qDebug() << "device.channelCount " << device.channelCount();
    qDebug() << "udidWasDetected " << detected;
    if (detected)
        probeSdkType(info, device.connectionString());

    VSDK_Result result;
    DeviceInfo deviceInfo;
    const LoginStep step = openLogin(info, deviceInfo, result);
    if (step == LoginStep::LoginFailed) {
        device.setUdid(DeviceTree::UDID::UNDEFINED);
        emit deviceCloudConnected(false, windowID, 0, device, DeviceInfo());
        return;
    }
    if (step == LoginStep::InfoFailed) {
        emit deviceCloudConnected(false, windowID, 0, DeviceTree::CloudDevice(), DeviceInfo());
        return;
    }
    const VSDK_LoginId id = info.loginId;
    qDebug() << "deviceInfo.type " << deviceInfo.kind;
    qDebug() << "deviceInfo.channelCount " << deviceInfo.channelCount;
    qDebug() << "deviceInfo.deviceType " << deviceInfo.ipChannelCount;
    qDebug() << "deviceInfo.isOnline " << deviceInfo.analogChannelCount;
    qDebug() << "deviceInfo.model " << QString::fromStdString(deviceInfo.kindName);

    device.setUdid(static_cast<DeviceTree::UDID::Enum>(info.sdkType));
    settleChannelCount(device, deviceInfo, detected);
    // These two types have fixed counts that replace whatever settleChannelCount took from the
    // device, in both objects. That has to happen before the check for an empty channel list.
    if (device.udid() == kRtsp) {
        device.setChannelCount(1);
        deviceInfo.channelCount = 1;
    } else if (device.udid() == kThermo) {
        device.setChannelCount(2);
        deviceInfo.channelCount = 2;
    }
    // Reached with 0 when the user gave no count for a Wi-Fi kit, or when the device itself
    // reports no channel. Without this exit list.first() below would run on an empty list.
    if (device.channelCount() < 1) {
        qDebug() << "No camera to show; channels" << device.channelCount();
        VSDK_Result failed;
        failed.code = 1;
        closeLogin(id, failed);
        emit deviceCloudConnected(false, windowID, 0, device, DeviceInfo());
        return;
    }

    QList<ConnectionInfo> list;
    for (int i = 0; i < device.channelCount(); ++i) {
        qDebug() << "device.udid " << DeviceTree::enumKey(device.udid());
        qDebug() << "device.address " << Utils::traceable(device.connectionString());
        qDebug() << "device.login " << device.login();
        qDebug() << "channel " << i;
        qDebug() << "deviceName " << device.name();
        ConnectionInfo c;
        c.mediaPort = 0;
        c.address = device.connectionString();
        c.login = device.login();
        c.password = device.password();
        c.channel = i;
        c.connectionType = DeviceTree::ConnectionType::MAC;
        c.udid = device.udid();
        c.name = device.name();
        list.append(c);
    }
    qDebug() << "loginInfo.loginId " << id;
    KnownLogins known;
    known.insert(list.first(), id);
    // Unlike the local path, this one also passes on the cameras the cloud device already carries.
    services().cameraManager(windowID)->initCameras(list, known, device.cameras());
    emit deviceCloudConnected(true, windowID, id, device, deviceInfo);
}

// Logs in with both the recorder's hardware id and the camera's own address and port, then shows
// the result in window 0. The entry is named and addressed by mac, not by the recorder or the ip.
void DeviceWorker::connectExtDevice(QString dvrMac, QString mac, QString ip, int port, int udid, QString name,
                                    QString pass) {
    VSDK_LoginExtInfo info;
    info.loginId = 0;
    info.sdkType = static_cast<uint32_t>(udid);
    info.hardwareId = dvrMac.toStdString();
    info.deviceAddress = ip.toStdString();
    info.port = static_cast<uint16_t>(port);
    info.userName = name.toStdString();
    info.password = pass.toStdString();
    info.clientKey = Utils::cloudApplicationKey().toStdString();
    info.extraConnection = 1;
    VSDK_Result result;
    VSDK_loginExt(&info, &result);
    qDebug() << "VSDK_loginExt() res:" << result.code << result.subcode;
    if (result.code != 0) {
        showError(result);
        return;
    }
    const VSDK_LoginId id = info.loginId;

    // Window 0 is cleared before the camera is shown in it: the cameras here, the
    // owner's own state on its thread.
    services().cameraManager(0)->clean();
    // Has to go out before the result signal: the owner then drops its old login first and does
    // not discard the new one.
    emit mainWindowCleared();

    DeviceInfo deviceInfo;
    if (!VSDK_getDeviceInfo(id, &deviceInfo, &result) || result.code != 0) {
        qDebug() << "VSDK_getDeviceInfo() error:" << result.code << result.subcode;
        closeLogin(id, result);
        emit extDeviceConnected(false, 0, 0, DeviceTree::Device(), DeviceInfo());
        return;
    }
    // Read once, so that the choice between the cloud and the local signal is the same for the
    // failure and the success below.
    const bool cloudRoot = services().currentRootType() == DeviceTree::ItemType::CloudRoot;
    // The device's own figure is used as it is; this path never asks the user.
    const int channels = deviceInfo.channelCount;
    if (channels < 1) {
        qDebug() << "No camera to show; channels" << channels;
        VSDK_Result failed;
        failed.code = 1;
        closeLogin(id, failed);
        if (cloudRoot)
            emit extCloudDeviceConnected(false, 0, 0, DeviceTree::CloudDevice(), DeviceInfo());
        else
            emit extDeviceConnected(false, 0, 0, DeviceTree::Device(), DeviceInfo());
        return;
    }
    QList<ConnectionInfo> list;
    for (int i = 0; i < channels; ++i) {
        ConnectionInfo c;
        c.mediaPort = 0;
        c.address = mac;
        c.login = name;
        c.password = pass;
        c.channel = i;
        c.connectionType = DeviceTree::ConnectionType::Unknown;
        c.udid = static_cast<int>(info.sdkType);
        c.name = mac;
        list.append(c);
    }
    KnownLogins known;
    known.insert(list.first(), id);
    services().cameraManager(0)->initCameras(list, known, {});
    if (cloudRoot) {
        DeviceTree::CloudDevice device;
        device.setName(mac);
        device.setConnectionString(mac);
        device.setLogin(name);
        device.setPassword(pass);
        device.setUdid(static_cast<DeviceTree::UDID::Enum>(info.sdkType));
        device.setDeviceType(static_cast<DeviceTree::DeviceType::Enum>(deviceInfo.kind));
        device.setChannelCount(channels);
        emit extCloudDeviceConnected(true, 0, id, device, deviceInfo);
    } else {
        DeviceTree::Device device;
        device.setName(mac);
        device.setAddress(mac);
        device.setLogin(name);
        device.setPassword(pass);
        device.setUdid(static_cast<DeviceTree::UDID::Enum>(info.sdkType));
        device.setDeviceType(static_cast<DeviceTree::DeviceType::Enum>(deviceInfo.kind));
        device.setChannelCount(channels);
        emit extDeviceConnected(true, 0, id, device, deviceInfo);
    }
}

int DeviceWorker::askChannelCount() {
    // Held while the dialog is requested, so an answer from another thread cannot be stored before
    // the wait begins. showDialog must therefore not call applyChannelCount on this thread, as the
    // mutex is not recursive.
    QMutexLocker l(&mutex);
    channelCount = -1; // no answer yet; an older answer must not count for this question
    services().ui().showDialog(QStringLiteral("qrc:/qml/DeviceTree/DialogChannelCount.qml"),
                               Dialog::Context(Dialog::ContextId::Undefined, QVariant()));
    // One deadline for the whole question: a wake-up without an answer continues with the time
    // left instead of starting over.
    QDeadlineTimer deadline(channelCountWaitMs.load());
    while (channelCount == -1 && !aborted)
        if (!condition.wait(&mutex, deadline))
            break;
    // Read under the lock even after a timeout, so an answer that arrived at the last moment still
    // counts.
    const int answer = channelCount;
    if (answer == -1)
        qDebug() << "The channel count was not answered.";
    channelCount = 0;
    // Released before the signal, since a directly connected slot that calls applyChannelCount
    // would otherwise lock up.
    l.unlock();
    emit channelCountWaitEnded();
    return answer > 0 ? answer : 0;
}

void DeviceWorker::applyChannelCount(int n) {
    {
        QMutexLocker l(&mutex);
        // Negative numbers become 0, because -1 would read as still unanswered and the wait would
        // go on. A 0 ends the question without a count. With no question open the value has no
        // effect: the next question resets it.
        channelCount = n > 0 ? n : 0;
    }
    condition.wakeAll();
}

void DeviceWorker::abortWait() {
    {
        QMutexLocker l(&mutex);
        // Stays set for the life of the worker, so later questions return at once too. Setting it
        // under the mutex keeps the change from falling between the waiting loop's test and its
        // wait, where the wake-up would be lost.
        aborted = true;
    }
    condition.wakeAll();
}
