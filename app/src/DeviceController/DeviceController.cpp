/*
 * Connects the GUI to devices: connect requests go as signals to a worker on its own thread, and
 * its answers come back as signals that store the login, load the settings and end in
 * itemConnected. Views bypass the worker and go straight to the window's camera manager. Login
 * tests run on the global pool and address jobs on their own threads; the tests are counted and
 * the jobs tracked so that stop() can wait for them. init() has to come before the first device
 * request, since it creates the worker that receives it.
 */
#include "DeviceController/DeviceController.h"

#include "Utils/Utils.h"
#include "Video/FFmpegCameraManagerWindowsList.h"
#include "Workers/ApplyIpWorker.h"
#include "Workers/DeviceWorker.h"
#include "Workers/FindFreeIpWorker.h"
#include "pingip/PingIP.h"
#include "vsdk/api/VSDK.h"

#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThreadPool>
#include <QtDebug>
#include <QtQml>
#include <atomic>
#include <memory>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call has its own function at file
// level. It is what makes the resource available when it is linked in from a static library.
static void initDialogResources() {
    Q_INIT_RESOURCE(DialogChannelCount);
}

// Queued signals copy their arguments through the meta-type system. An argument type it does not
// know makes Qt drop the call with a warning at run time, so a new type in a worker signal needs a
// line here.
void registerDeviceControllerMetaTypes() {
    qRegisterMetaType<DeviceTree::Device>("DeviceTree::Device");
    qRegisterMetaType<DeviceTree::CloudDevice>("DeviceTree::CloudDevice");
    qRegisterMetaType<DeviceTree::ItemType::Enum>("DeviceTree::ItemType::Enum");
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<DeviceInfo>("DeviceInfo");
    qRegisterMetaType<VSDK_LoginId>("VSDK_LoginId");
    qRegisterMetaType<Dialog::Context>("Dialog::Context");
}

// Skipped tiles leave no gap, so the list can be shorter than the view and an index in it is not a
// tile index; each record carries its own channel.
QList<ConnectionInfo> viewConnections(const DeviceTree::View &view) {
    QList<ConnectionInfo> list;
    for (int i = 0; i < view.childCount(); ++i) {
        const auto *tile = dynamic_cast<const DeviceTree::ViewChannel *>(view.child(i));
        if (!tile) {
            qDebug() << "Invalid view channel." << i;
            continue;
        }
        const DeviceTree::Device &d = tile->device();
        if (d.connectionType() != DeviceTree::ConnectionType::IP &&
            d.connectionType() != DeviceTree::ConnectionType::MAC) {
            qDebug() << "Unsupported connection type:" << DeviceTree::enumKey(d.connectionType());
            continue;
        }
        list.append(ConnectionInfo::fromTile(*tile));
    }
    return list;
}

// Offline devices are left out, so as with local views the list may be shorter than the view.
QList<ConnectionInfo> cloudViewConnections(const DeviceTree::CloudView &view) {
    QList<ConnectionInfo> list;
    for (int i = 0; i < view.childCount(); ++i) {
        const auto *tile = dynamic_cast<const DeviceTree::CloudViewChannel *>(view.child(i));
        if (!tile) {
            qDebug() << "Invalid view channel." << i;
            continue;
        }
        const DeviceTree::CloudDevice &d = tile->device();
        if (!d.isOnline()) {
            qDebug() << "Unsupported connection type:" << DeviceTree::enumKey(d.deviceType());
            continue;
        }
        qDebug() << "CHANGE connectionInfos LOGIC FOR CLOUDVIEW";
        ConnectionInfo c;
        c.mediaPort = 0;
        c.address = d.connectionString();
        c.login = d.login();
        c.password = d.password();
        // The channel comes from the tile's position here, whereas a local view's record takes the
        // tile's channel id.
        c.channel = tile->position();
        // The MAC type makes ConnectionInfo::key() read the connection string as six hex octets; a
        // string not in that form is also told apart by its text.
        c.connectionType = DeviceTree::ConnectionType::MAC;
        c.udid = d.udid();
        c.name = tile->name();
        list.append(c);
    }
    return list;
}

DeviceController::DeviceController(FFmpegCameraManagerWindowsList &windows)
    : ptzController(*windows.getMainManager()), defaultServices(windows) {
    // Done in the constructor so that the types are known before init() makes the cross-thread
    // connections.
    registerDeviceControllerMetaTypes();
    initDialogResources();
}

// Unlike stop(), this waits without a deadline, because the pool job touches this object's mutex
// and counter after its login returns.
DeviceController::~DeviceController() {
    // A login test still on the pool would report to a controller that is gone.
    QMutexLocker l(&checksMutex);
    while (runningChecks > 0)
        checksDone.wait(&checksMutex);
}

// Null puts the built-in services back. The pointer is only stored, so a caller's services must
// stay alive while they are in force.
void DeviceController::setServices(DeviceServices *services) {
    activeServices = services ? services : &defaultServices;
}

namespace {

// The worker's event loop. The flag stored as the loop ends and read after wait()
// hands the thread's last writes to the joining thread in a form the thread
// sanitizer sees too (Qt's own wait() synchronises inside the uninstrumented Qt).
class WorkerThread : public QThread {
public:
    bool joined() const { return ended.load(std::memory_order_acquire); }

protected:
    void run() override {
        exec();
        ended.store(true, std::memory_order_release);
    }

private:
    std::atomic<bool> ended{false};
};

} // namespace

void DeviceController::init() {
    // Neither the thread nor the worker gets a parent: Qt refuses to move an object with a parent
    // to another thread, and the thread object deletes itself once it has finished.
    auto *thread = new WorkerThread();
    // The worker reads the services in force at each call; it reports through its signals.
    worker = new DeviceWorker([this]() -> DeviceServices & { return *activeServices; });
    // Qt chooses direct or queued delivery at each emit, so connecting before moveToThread() is
    // fine: requests still end up on the worker's thread and its answers on this object's.
    connect(this, &DeviceController::connectDeviceSignal, worker, &DeviceWorker::connectDevice);
    connect(worker, &DeviceWorker::deviceConnected, this, &DeviceController::onDeviceConnected);
    connect(worker, &DeviceWorker::channelCountWaitEnded, this, &DeviceController::channelCountWaitEnded);
    connect(this, &DeviceController::connectCloudDeviceSignal, worker, &DeviceWorker::connectCloudDevice);
    connect(worker, &DeviceWorker::deviceCloudConnected, this, &DeviceController::onCloudDeviceConnected);
    connect(this, &DeviceController::connectExtDeviceSignal, worker, &DeviceWorker::connectExtDevice);
    connect(worker, &DeviceWorker::extDeviceConnected, this, &DeviceController::onExtDeviceConnected);
    connect(worker, &DeviceWorker::extCloudDeviceConnected, this,
            &DeviceController::onExtCloudDeviceConnected);
    // Window 0 cleared for a recorder's camera: the worker cleans the cameras on its own
    // thread, this object's own state follows on the GUI thread.
    connect(worker, &DeviceWorker::mainWindowCleared, this, &DeviceController::clearCurrentLogin,
            Qt::QueuedConnection);
    worker->moveToThread(thread);
    connect(worker, &DeviceWorker::stop, thread, &QThread::quit);
    // finished is emitted by the ending thread, while deleteLater is queued to the thread that ran
    // init(). The object therefore still exists when stop() joins it there and reads its flag, as
    // wait() handles no events.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    workerThread = thread;
    thread->start(QThread::InheritPriority);
    // The unique connection refuses a duplicate, so one initSettings signal cannot load the
    // settings twice.
    connect(this, &DeviceController::initSettings, this, &DeviceController::onInitDeviceSettings,
            Qt::UniqueConnection);
    // The utilities' free-address search pings through the ICMP layer by default.
}

// The order matters: PTZ commands end first, then the cameras, then the worker, and the address
// jobs and login tests are waited for last. When the worker is stuck, its ten seconds and the
// jobs' ten seconds add up.
void DeviceController::stop() {
    // No PTZ command reaches a device once its session is going.
    ptzController.end();
    // Every window's grid, not only the main window's: no camera thread, decoder or
    // login of an extra window outlives the client.
    for (int windowID : activeServices->cameraWindows())
        activeServices->cameraManager(windowID)->clean();
    loginId = 0;
    activeServices->clearCloudInfo();
    // The wait is aborted by a direct call because a queued signal would not be handled while the
    // worker's thread is blocked in that wait.
    if (worker) {
        // A channel-count question still open ends now, so the thread can finish.
        worker->abortWait();
        // Emitted on the thread that ran init(), the signal calls quit() at once; the event loop
        // ends when the slot in progress returns.
        emit worker->stop();
        auto *thread = static_cast<WorkerThread *>(workerThread.data());
        // After a time-out the worker is kept rather than deleted, since its thread may still be
        // running code in it.
        if (thread && !thread->wait(10000)) {
            qWarning() << "The device worker did not finish in time.";
        } else if (!thread || thread->joined()) {
            // Its thread has ended: the worker goes now, so no pointer to it outlives stop().
            delete worker;
            // With the pointer cleared, a second stop() skips this part and applyChannelCount()
            // does nothing.
            worker = nullptr;
        }
    }
    waitForJobs(10000);
}

// Entries whose thread object has been deleted are dropped first, so the list does not grow with
// each search or address change.
void DeviceController::track(QThread *job) {
    jobs.erase(
        std::remove_if(jobs.begin(), jobs.end(), [](const QPointer<QThread> &p) { return p.isNull(); }),
        jobs.end());
    jobs.append(job);
}

bool DeviceController::waitForJobs(int timeoutMs) {
    // One deadline covers all the waits: with 10000 ms, a first job that takes 4 s leaves 6 s for
    // everything after it.
    QDeadlineTimer deadline(timeoutMs);
    bool all = true;
    // All jobs are asked to stop before the first is joined, so they wind down side by side
    // instead of one after the other.
    for (const QPointer<QThread> &job : jobs)
        if (job)
            job->requestInterruption();
    for (const QPointer<QThread> &job : jobs)
        if (job && !job->wait(deadline))
            all = false;
    // Login tests run on pool threads, which cannot be joined one by one, so their counter is
    // waited on instead. They are not interrupted; a login in progress runs to its end.
    QMutexLocker l(&checksMutex);
    while (runningChecks > 0)
        if (!checksDone.wait(&checksMutex, deadline))
            return false;
    return all;
}

// The subscription is made before the request leaves, so an initialisation that finishes quickly
// is not missed.
void DeviceController::connectDevice(DeviceTree::Device device, int windowID) {
    setInitSlot(windowID);
    emit connectDeviceSignal(device, windowID);
}

// The window argument is ignored: cloud devices are always connected in window 0.
void DeviceController::connectCloudDevice(DeviceTree::CloudDevice device, int) {
    setInitSlot(0);
    emit connectCloudDeviceSignal(device, 0);
}

void DeviceController::connectExtDevice(QString dvrMac, QString mac, QString ip, int port, int udid,
                                        QString name, QString pass) {
    setInitSlot(0);
    emit connectExtDeviceSignal(dvrMac, mac, ip, port, udid, name, pass);
}

// No worker is involved: the records are built on the calling thread, and the empty KnownLogins
// passes on no login that is already open.
void DeviceController::connectView(DeviceTree::View view, int windowID) {
    setInitSlot(windowID);
    activeServices->cameraManager(windowID)->startInit(viewConnections(view), KnownLogins());
}

void DeviceController::connectCloudView(DeviceTree::CloudView view, int windowID) {
    setInitSlot(0);
    activeServices->cameraManager(windowID)->startInit(cloudViewConnections(view), KnownLogins());
}

// Arranges that the next finished initialisation of this window's cameras is reported once as a
// connected view. The context object carries the subscription, so deleting it also ends the
// connection.
void DeviceController::setInitSlot(int windowID) {
    CameraManager *manager = activeServices->cameraManager(windowID);
    // One subscription per request, dropped after it fired once: a later initialisation
    // of the same window must not report this request again.
    auto *context = new QObject();
    // The lambda must end its own connection, but the handle exists only after
    // connectInitFinished() has returned. Sharing it lets the captured copy see the value assigned
    // afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = manager->connectInitFinished(context, [this, context, connection, windowID]() {
        // Disconnected at once because deleteLater() takes effect only in the event loop, and a
        // second signal could arrive before that.
        QObject::disconnect(*connection);
        context->deleteLater();
        emit itemConnected(true, DeviceTree::ItemType::View, windowID);
    });
    // A manager that goes away takes the subscription with it.
    connect(manager->object(), &QObject::destroyed, context, &QObject::deleteLater);
}

void DeviceController::onCameraManagerInitFinished(int windowID) {
    emit itemConnected(true, DeviceTree::ItemType::View, windowID);
}

void DeviceController::disconnectItem(int windowID) {
    activeServices->cameraManager(windowID)->clean();
    // An extra window closed while the main window's device is in the settings: the
    // settings stay with it.
    if (windowID != loginWindow)
        return;
    loginId = 0;
    activeServices->clearCloudInfo();
}

void DeviceController::clearCurrentLogin() {
    loginId = 0;
    activeServices->clearCloudInfo();
}

// The login is stored before the settings are loaded, because onInitDeviceSettings() reads it from
// the member. itemConnected goes out last, so its receivers find the login, the device and the
// settings in place.
void DeviceController::onDeviceConnected(bool success, int windowID, VSDK_LoginId id,
                                         DeviceTree::Device device, DeviceInfo info) {
    if (success) {
        loginId = id;
        loginWindow = windowID;
        deviceInfo = info;
        activeServices->updateConnectedDevice(device);
        activeServices->setDevice(device);
        onInitDeviceSettings(true);
    } else {
        // A failed connect also forgets the login of the device shown before, so later queries
        // such as isArchiveAvailable() find none.
        loginId = 0;
    }
    emit itemConnected(success, DeviceTree::ItemType::Device, windowID);
}

void DeviceController::onCloudDeviceConnected(bool success, int, VSDK_LoginId id,
                                              DeviceTree::CloudDevice device, DeviceInfo info) {
    if (success) {
        loginId = id;
        // Set to 0 whatever window the worker reports, which lets disconnectItem(0) clear this
        // login later.
        loginWindow = 0;
        deviceInfo = info;
        qDebug() << "ADD updateConnectedDevice FOR CLOUD DEVICE";
        activeServices->updateConnectedDevice(device);
        activeServices->setCloudDevice(device);
        onInitDeviceSettings(true);
    } else {
        loginId = 0;
    }
    emit itemConnected(success, DeviceTree::ItemType::CloudDevice, 0);
}

// In contrast to onDeviceConnected(), a failure here leaves the current login as it was, and a
// success does not call updateConnectedDevice().
void DeviceController::onExtDeviceConnected(bool success, int windowID, VSDK_LoginId id,
                                            DeviceTree::Device device, DeviceInfo info) {
    if (success) {
        loginId = id;
        loginWindow = windowID;
        deviceInfo = info;
        activeServices->setDevice(device);
        onInitDeviceSettings(true);
    }
    emit itemConnected(success, DeviceTree::ItemType::Device, windowID);
}

// Follows the same rule as onExtDeviceConnected(): only a success replaces the stored login,
// window and device information.
void DeviceController::onExtCloudDeviceConnected(bool success, int windowID, VSDK_LoginId id,
                                                 DeviceTree::CloudDevice device, DeviceInfo info) {
    if (success) {
        loginId = id;
        loginWindow = windowID;
        deviceInfo = info;
        activeServices->setCloudDevice(device);
        onInitDeviceSettings(true);
    }
    emit itemConnected(success, DeviceTree::ItemType::Device, windowID);
}

// Runs both as a slot of initSettings and as a direct call from the connect handlers. It works on
// the stored loginId, so that must be set first.
void DeviceController::onInitDeviceSettings(bool success) {
    qDebug() << "DeviceController::onInitDeviceSetting";
    if (!success)
        return;
    qDebug() << "DeviceController::onInitDeviceSetting " << loginId;
    activeServices->initDeviceSettings(loginId);
    activeServices->buildSettingsMenu();
}

// Returns at once with the number of the test; the outcome comes later through connectionChecked
// with the same number, so a caller can ignore the answer to an older test.
int DeviceController::checkConnection(DeviceTree::Device device) {
    {
        QMutexLocker l(&checksMutex);
        // Counted before the job is queued, so a destructor running meanwhile also waits for a
        // test that has not begun.
        ++runningChecks;
    }
    const int test = ++lastCheck;
    QThreadPool::globalInstance()->start([this, device, test]() {
        checkConnectionThread(device, test);
        // The mutex is held through wakeAll(), so a waiting destructor cannot go on and destroy it
        // while this job still uses it.
        QMutexLocker l(&checksMutex);
        --runningChecks;
        checksDone.wakeAll();
    });
    return test;
}

// Runs on a pool thread and touches no GUI state; both signals carry the same outcome, the second
// with the test's number.
void DeviceController::checkConnectionThread(DeviceTree::Device device, int test) {
    // A login the RTSP backend accepts is no device a local connect can show: the test
    // says so rather than "accepted".
    if (isRtspFamily(int(device.udid()))) {
        emit checkConnectionResult(false, rtspCloudOnlyText());
        emit connectionChecked(test, false, rtspCloudOnlyText());
        return;
    }
    VSDK_LoginInfo info = deviceLoginInfo(device, 1);
    VSDK_Result result;
    VSDK_login(&info, &result);
    qDebug() << "VSDK_login() res:" << result.code << result.subcode;
    bool success = false;
    QString message;
    if (result.code == 0) {
        // The login served only as the test, so it is closed at once and no session stays open on
        // the device.
        VSDK_logout(info.loginId, nullptr);
        // The family is read from info again, because the login received it by pointer and may
        // have set it. An accepted login of the RTSP family still counts as a failure.
        success = !isRtspFamily(int(info.sdkType));
        if (!success)
            message = rtspCloudOnlyText();
    } else {
        message = vsdkErrorText(result);
    }
    emit checkConnectionResult(success, message);
    emit connectionChecked(test, success, message);
}

// Starts one search, for the first IPv4 address on a running adapter whose gateway lies in its own
// subnet, and then returns. If no address qualifies, nothing is started and foundFreeIp is not
// emitted.
void DeviceController::findFreeIp(QString hostName, bool isWiFi) {
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QString text = address.toString();
            qDebug() << text;
            // A zone suffix is cut off: a.b.c.d%zone becomes a.b.c.d, the form the gateway lookup
            // and the prefix below work with.
            if (text.contains(QLatin1Char('%'))) {
                const QStringList parts = text.split(QLatin1Char('%'), Qt::SkipEmptyParts);
                if (parts.isEmpty())
                    continue;
                text = parts.first();
            }
            qDebug() << text;
            const QString gateway = activeServices->defaultGateway(text);
            const quint32 mask = entry.netmask().toIPv4Address();
            // An adapter without a default gateway is no subnet to propose an address in.
            if (gateway.isEmpty() || (mask & address.toIPv4Address()) != (Utils::ipToNumber(gateway) & mask))
                continue;
            // The added 1 keeps the final dot: a.b.c.20 gives the prefix a.b.c. to which a host
            // number can be appended.
            const QString prefix = text.left(text.lastIndexOf(QLatin1Char('.')) + 1);
            auto *job = new FindFreeIpWorker(prefix, entry, gateway, hostName, isWiFi);
            connect(job, &FindFreeIpWorker::foundFreeIp, this, &DeviceController::onFoundFreeIp);
            // Tracked before it starts, so waitForJobs() can interrupt and join it from its first
            // moment.
            track(job);
            job->start(QThread::InheritPriority);
            return;
        }
    }
}

void DeviceController::onFoundFreeIp(QString ip, QString netmask, QString gateway, QString hostName,
                                     bool isWiFi) {
    // Empty parts are kept so that positions hold: ",x" gives an empty first server and x as the
    // second. A single entry leaves the second empty, and more than two are ignored.
    const QStringList parts = Utils::getDnsServers(gateway).split(QLatin1Char(','), Qt::KeepEmptyParts);
    const QString dns1 = parts.size() > 0 ? parts[0] : QString();
    const QString dns2 = parts.size() > 1 ? parts[1] : QString();
    emit foundFreeIp(ip, netmask, gateway, dns1, dns2, hostName, isWiFi);
}

void DeviceController::applyIp(DeviceTree::Device device) {
    auto *job = new ApplyIpWorker(device);
    connect(job, &ApplyIpWorker::applyIpFinished, this, &DeviceController::applyIpFinished);
    track(job);
    job->start(QThread::InheritPriority);
}

// A direct call on the caller's thread, because the worker's own thread may be blocked waiting for
// this very answer and would not handle a queued signal.
void DeviceController::applyChannelCount(int channelCount) {
    if (worker)
        worker->applyChannelCount(channelCount);
}

bool DeviceController::isArchiveAvailable() {
    // Login 0 means no device is connected, so the device layer is not asked.
    if (!loginId)
        return false;
    bool available = false;
    VSDK_Result result;
    if (VSDK_getArchiveAvailable(loginId, &available, &result))
        return available;
    // A query that failed says nothing about the archive: report none.
    qDebug() << "VSDK_getArchiveAvailable() failed:" << result.code << result.subcode;
    return false;
}

void DeviceController::registerQmlTypes(QQmlContext *context) {
    // QML can use the type's name and enums but cannot create one; the instance it works with is
    // the member published as ptzController, and only when a context is given.
    qmlRegisterUncreatableType<PTZController>("PTZController", 1, 0, "PTZController",
                                              QStringLiteral("Cannot create an instance of PTZController"));
    if (context)
        context->setContextProperty(QStringLiteral("ptzController"), &ptzController);
}
