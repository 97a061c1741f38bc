// The grid's tables, set-up, clean-up and the small accessors; the command forwarders
// and the current camera's actions are in FFmpegCameraManager_commands.cpp.
#include "Video/FFmpegCameraManager.h"

#include "DeviceController/DeviceLogin.h"
#include "DeviceTree/DeviceTree_Enums.h"
#include "DeviceTree/DeviceTree_Items.h"
#include "Video/FFmpegCamera.h"
#include "Video/InitThread.h"
#include "vsdk/api/VSDK.h"

#include <QDebug>

#include <map>

// The guard is shared rather than owned, so a task holding a copy of it can still lock it and read
// the manager pointer after this object is gone.
FFmpegCameraManager::FFmpegCameraManager(QObject *parent)
    : QObject(parent), guard(std::make_shared<Guard>()) {
    guard->manager = this;
    qDebug() << "FFmpegCameraManager::FFmpegCameraManager(QObject *parent)";
    // Qt can carry a type through a queued connection only if it is registered. FFmpegCamera *
    // travels that way as the first argument of the camera's alarm signal.
    qRegisterMetaType<ConnectionInfo>("ConnectionInfo");
    qRegisterMetaType<FFmpegCamera *>();
    // Direct: a clean on a set-up thread clears the cameras' current flags at once, before
    // that set-up makes its first camera current (a queued call would arrive after it).
    connect(this, &FFmpegCameraManager::currentChannelChanged, this,
            &FFmpegCameraManager::onCurrentChannelChanged, Qt::DirectConnection);
}

FFmpegCameraManager::~FFmpegCameraManager() {
    {
        // Clearing the pointer under the guard's mutex makes this destructor wait for whoever
        // holds that mutex now. Whoever locks it later finds null.
        std::lock_guard<std::mutex> lock(guard->mutex);
        guard->manager = nullptr;
    }
    // A set-up thread still working on this grid finishes first.
    {
        std::unique_lock<std::mutex> lock(setupMutex);
        // Equal counters mean no ticket is outstanding. After tickets 0, 1 and 2 nextTicket is 3,
        // and servingTicket reaches 3 with the third endSetupTurn(). A set-up whose thread has not
        // yet begun to run is counted too, because startInit() takes the ticket before it creates
        // the thread.
        setupTurn.wait(lock, [this] { return servingTicket == nextTicket; });
    }
    // Logins stay: the grid is cleaned by its owner. Camera threads never outlive their owner.
    std::vector<CameraPtr> taken;
    {
        // The cameras are only moved out under the lock. dropCameras() waits for their threads,
        // which must not happen while gridMutex is held.
        std::lock_guard<std::mutex> lock(gridMutex);
        taken.swap(cameras);
    }
    dropCameras(std::move(taken));
}

void FFmpegCameraManager::setCameraServices(CameraServices *services) {
    std::lock_guard<std::mutex> lock(gridMutex);
    cameraServices = services;
}

// ------------------------------------------------------------------ properties

int FFmpegCameraManager::getCurrentMinutes() const {
    std::lock_guard<std::mutex> lock(gridMutex);
    return currentMinutes;
}

void FFmpegCameraManager::setCurrentMinutes(int minutes) {
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        if (currentMinutes == minutes)
            return;
        currentMinutes = minutes;
    }
    // Emitted once the lock is free: gridMutex is not recursive, so a directly connected slot that
    // reads currentMinutes would otherwise deadlock. An unchanged value returns earlier and emits
    // nothing.
    emit currentMinutesChanged();
}

bool FFmpegCameraManager::getUseCurrentMinutes() const {
    std::lock_guard<std::mutex> lock(gridMutex);
    return useCurrentMinutes;
}

void FFmpegCameraManager::setUseCurrentMinutes(bool value) {
    std::lock_guard<std::mutex> lock(gridMutex);
    useCurrentMinutes = value;
}

int FFmpegCameraManager::getCurrentChannel() const {
    std::lock_guard<std::mutex> lock(gridMutex);
    return currentChannel;
}

// The value is stored without a range check. A channel outside the grid makes currentCamera()
// return null, and the three camera properties then read false. Choosing the same channel again
// still emits.
void FFmpegCameraManager::setCurrentChannel(int channel) {
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        currentChannel = channel;
    }
    emitCurrentChanged(channel);
}

// Must be called without gridMutex, because the first signal runs onCurrentChannelChanged()
// directly and that slot takes the lock. The cameras' flags are therefore already set when the
// three property signals follow; those properties are computed from the current camera and change
// with it.
void FFmpegCameraManager::emitCurrentChanged(int channel) {
    qDebug() << "FFmpegCameraManager current channel" << channel;
    emit currentChannelChanged(channel);
    emit isCurrentCameraCloudChanged();
    emit hasCloudArchiveChanged();
    emit hasStorageChanged();
}

bool FFmpegCameraManager::isCurrentCameraCloud() const {
    // The shared pointer keeps the camera alive for the rest of the call, even if the grid is
    // emptied as soon as currentCamera() releases the lock.
    const CameraPtr camera = currentCamera();
    return camera && camera->cloudCameraId != 0;
}

bool FFmpegCameraManager::hasCloudArchive() const {
    const CameraPtr camera = currentCamera();
    return camera && camera->hasCloudRecording;
}

bool FFmpegCameraManager::hasStorage() const {
    const CameraPtr camera = currentCamera();
    return camera && camera->hasStorage();
}

// Returns a counted copy, so the caller may use the camera without the lock. Callers must expect
// null for a position outside the grid.
FFmpegCameraManager::CameraPtr FFmpegCameraManager::cameraAt(int pos) const {
    std::lock_guard<std::mutex> lock(gridMutex);
    if (pos < 0 || pos >= int(cameras.size()))
        return nullptr;
    return cameras[size_t(pos)];
}

FFmpegCameraManager::CameraPtr FFmpegCameraManager::currentCamera() const {
    std::lock_guard<std::mutex> lock(gridMutex);
    // currentChannel is -1 from retire() until a new grid has its first camera, so null is an
    // ordinary answer here.
    if (currentChannel < 0 || currentChannel >= int(cameras.size()))
        return nullptr;
    return cameras[size_t(currentChannel)];
}

// ------------------------------------------------------------------ set-up

uint64_t FFmpegCameraManager::takeSetupTicket() {
    std::lock_guard<std::mutex> lock(setupMutex);
    // From here on the ticket counts as outstanding. Each one needs exactly one endSetupTurn(), or
    // later set-ups and the destructor would wait forever.
    return nextTicket++;
}

void FFmpegCameraManager::waitSetupTurn(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(setupMutex);
    // With servingTicket at 0, the holder of ticket 2 sleeps through the end of turn 0 and goes on
    // after the end of turn 1, when the count becomes 2.
    setupTurn.wait(lock, [&] { return servingTicket == ticket; });
}

void FFmpegCameraManager::endSetupTurn() {
    // Notified under the lock: a destructor waiting for this turn may free the condition
    // as soon as it sees the count.
    std::lock_guard<std::mutex> lock(setupMutex);
    ++servingTicket;
    // All waiters share this one condition. Waking a single one could pick a thread whose ticket
    // is not next, and the right one would sleep on.
    setupTurn.notify_all();
}

// Builds the grid on the calling thread and returns when it is complete, without emitting
// initFinished. No known logins are passed, so each distinct connection is logged in anew.
void FFmpegCameraManager::qmlInit(QVariantList viewChannels) {
    QList<ConnectionInfo> list;
    for (const QVariant &tile : viewChannels) {
        const auto channel = tile.value<DeviceTree::ViewChannel>();
        const ConnectionInfo c = ConnectionInfo::fromTile(channel);
        // A skipped tile leaves no gap: if the second of three tiles is unsupported, the third
        // becomes grid position 1.
        if (c.connectionType != DeviceTree::ConnectionType::IP &&
            c.connectionType != DeviceTree::ConnectionType::MAC) {
            qDebug() << "Unsupported connection type:"
                     << DeviceTree::enumKey(channel.device().connectionType());
            continue;
        }
        list.append(c);
    }
    initCameras(list, KnownLogins(), {});
}

void FFmpegCameraManager::startInit(QList<ConnectionInfo> list, KnownLogins known) {
    // The grid empties at once; its logouts and camera stops run on the set-up thread
    // (sixteen of them held the GUI thread for a fifth of a second, far more on a slow
    // device). The thread waits for a set-up of this grid still running, then builds its own.
    const uint64_t ticket = takeSetupTicket();
    // The capture retired = retire() is evaluated here, on the calling thread, while the lambda is
    // being built; only the body runs on the new thread. The body moves its captures away, so it
    // can run only once.
    auto *thread = new InitThread(
        [this, list = std::move(list), known = std::move(known), ticket, retired = retire()]() mutable {
            waitSetupTurn(ticket);
            release(std::move(retired));
            buildGrid(std::move(list), std::move(known), {});
            endSetupTurn();
        });
    // Queued to this object's (GUI) thread, after the thread has ended.
    connect(thread, &QThread::finished, this, &FFmpegCameraManager::initFinished);
    thread->start(QThread::InheritPriority);
}

// Blocks the caller until all earlier tickets are served and its own grid is built. Entry i of
// cloud belongs to entry i of list.
void FFmpegCameraManager::initCameras(QList<ConnectionInfo> list, KnownLogins known,
                                      std::vector<DeviceTree::CloudCamera> cloud) {
    const uint64_t ticket = takeSetupTicket();
    waitSetupTurn(ticket);
    buildGrid(std::move(list), std::move(known), std::move(cloud));
    endSetupTurn();
}

QMetaObject::Connection FFmpegCameraManager::connectInitFinished(QObject *context,
                                                                 std::function<void()> slot) {
    // The slot runs in the thread of context, and Qt drops the connection when context is
    // destroyed. The returned handle allows an earlier disconnect.
    return connect(this, &FFmpegCameraManager::initFinished, context, std::move(slot));
}

// Runs only inside a set-up turn. It first logs in and queries each distinct connection, then
// makes one camera per list entry from those results, so tiles of the same device share one login
// and one query.
void FFmpegCameraManager::buildGrid(QList<ConnectionInfo> list, KnownLogins known,
                                    std::vector<DeviceTree::CloudCamera> cloud) {
    // Needed even after startInit() has emptied the grid, since an earlier set-up that was still
    // running may have filled it again in the meantime.
    clean();
    // Connections that compare equal collapse into one key: eight tiles with equal connections
    // give one entry here and eight in list.
    QMap<ConnectionInfo, LoginId> keys;
    for (const ConnectionInfo &c : list)
        keys.insert(c, 0);
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        connections = list;
        logins = keys;
    }

    struct DeviceData {
        std::vector<VSDK_ChannelInfo> channels;
        bool storage = false;
    };
    std::map<ConnectionInfo, DeviceData> devices;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const ConnectionInfo &key = it.key();
        const auto knownIt = known.find(key);
        // A login handed in by the caller is used as it is. Otherwise the device is logged in
        // here, with gridMutex free because the call goes out to the device.
        const LoginId id = knownIt != known.end() ? knownIt.value() : connectToDevice(key);
        it.value() = id;
        {
            std::lock_guard<std::mutex> lock(gridMutex);
            // A startInit() on another thread may have taken the table away since it was filled.
            // The entry is then created again, and the clean() of that waiting set-up logs it out.
            logins[key] = id;
        }
        DeviceData &data = devices[key];
        VSDK_Result result;
        VSDK_getChannelsInfo(id, &data.channels, &result);
        VSDK_StorageList disks;
        // Storage stays false when the query fails or no disk has state 0. One such disk is
        // enough, so the loop ends at the first.
        if (VSDK_getStorageInfo(id, &disks, &result))
            for (const VSDK_StorageDisk &disk : disks.disks)
                if (disk.state == 0) {
                    data.storage = true;
                    break;
                }
    }

    for (int i = 0; i < list.size(); ++i) {
        const ConnectionInfo &c = list[i];
        CameraPtr camera = makeCamera();
        // The cloud list may be shorter than the tile list or empty. With four tiles and two cloud
        // entries, tiles 2 and 3 keep the cloud fields their constructor gave them.
        if (size_t(i) < cloud.size()) {
            camera->cloudCameraId = cloud[size_t(i)].cameraId;
            camera->usesHLS = cloud[size_t(i)].usesHLS;
            camera->hasCloudRecording = cloud[size_t(i)].hasCloudRecording;
        }
        // Read from the local copy, because the shared logins table may have been emptied by
        // retire() during this build.
        camera->setLoginId(keys.value(c));
        camera->setChannel(c.channel);
        camera->setPosition(i);
        QString deviceName = c.name;
        if (deviceName.isEmpty() && (c.connectionType == DeviceTree::ConnectionType::IP ||
                                     c.connectionType == DeviceTree::ConnectionType::MAC))
            deviceName = c.address;
        camera->setDeviceName(deviceName);
        const DeviceData &data = devices[c];
        // The unsigned cast lets one comparison cover both ends: a channel of -1 becomes a huge
        // number and fails like one past the end. The camera name is then left unset.
        if (unsigned(c.channel) < data.channels.size())
            camera->setCameraName(QString::fromUtf8(data.channels[size_t(c.channel)].name.c_str()));
        camera->setHasStorage(data.storage);
        // Started once set up: the worker then sees every field as written here.
        camera->startThread();
        wire(camera.get());
        // Locked for the push alone, so other threads can already read the finished tiles while
        // the next camera is being made.
        std::lock_guard<std::mutex> lock(gridMutex);
        cameras.push_back(std::move(camera));
    }

    bool any;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // The grid itself is asked, not list: it may have been emptied by another thread during
        // the build. With no cameras the current channel stays as retire() left it.
        any = !cameras.empty();
        if (any)
            currentChannel = 0;
    }
    // Told like a click on the tile: the PTZ buttons and the tile's own flags follow the
    // first tile at once, also in a view of one tile where no other tile can be clicked.
    if (any)
        emitCurrentChanged(0);
}

FFmpegCameraManager::LoginId FFmpegCameraManager::connectToDevice(const ConnectionInfo &connection) {
    VSDK_LoginInfo info;
    // Preset so that a login that writes no id returns 0. The error code is only logged; the
    // caller learns of a failure from the id.
    info.loginId = 0;
    info.sdkType = uint32_t(connection.udid);
    info.connectStr = connectionText(connection.address, connection.mediaPort).toStdString();
    info.userName = connection.login.toStdString();
    info.password = connection.password.toStdString();
    info.extraConnection = 1;
    VSDK_Result result;
    VSDK_login(&info, &result);
    if (result.code != 0)
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
    return info.loginId;
}

FFmpegCameraManager::CameraPtr FFmpegCameraManager::makeCamera() {
    CameraServices *services;
    QString path;
    {
        // Both values are copied under the lock, so the camera can be constructed without holding
        // it.
        std::lock_guard<std::mutex> lock(gridMutex);
        services = cameraServices;
        path = savedPath;
    }
    CameraPtr camera(new FFmpegCamera(services));
    if (!path.isEmpty())
        camera->setSavedPath(path);
    return camera;
}

// Two signals end in slots that do work here, minutesChanged and alarm; the rest are passed
// straight on as signals of this object. A connection added here needs its counterpart in
// unwire().
void FFmpegCameraManager::wire(FFmpegCamera *camera) {
    connect(camera, &FFmpegCamera::message, this, &FFmpegCameraManager::message);
    connect(camera, &FFmpegCamera::minutesChanged, this, &FFmpegCameraManager::minutesChanged);
    connect(camera, &FFmpegCamera::playBackMapReady, this, &FFmpegCameraManager::playBackMapReady);
    connect(camera, &FFmpegCamera::StopExport, this, &FFmpegCameraManager::StopExport);
    connect(camera, &FFmpegCamera::Error, this, &FFmpegCameraManager::Error);
    // The emitting thread stands still until the manager's thread has handled the signal. Qt
    // requires the two threads to differ, otherwise the emit deadlocks.
    connect(camera, &FFmpegCamera::waitCursor, this, &FFmpegCameraManager::waitCursor,
            Qt::BlockingQueuedConnection);
    connect(camera, &FFmpegCamera::alarm, this, &FFmpegCameraManager::alarmReceived);
}

void FFmpegCameraManager::unwire(FFmpegCamera *camera) {
    disconnect(camera, &FFmpegCamera::message, this, &FFmpegCameraManager::message);
    disconnect(camera, &FFmpegCamera::minutesChanged, this, &FFmpegCameraManager::minutesChanged);
    disconnect(camera, &FFmpegCamera::playBackMapReady, this, &FFmpegCameraManager::playBackMapReady);
    disconnect(camera, &FFmpegCamera::StopExport, this, &FFmpegCameraManager::StopExport);
    disconnect(camera, &FFmpegCamera::Error, this, &FFmpegCameraManager::Error);
    disconnect(camera, &FFmpegCamera::waitCursor, this, &FFmpegCameraManager::waitCursor);
    disconnect(camera, &FFmpegCamera::alarm, this, &FFmpegCameraManager::alarmReceived);
}

void FFmpegCameraManager::appendCamera(QVariant tile) {
    const ConnectionInfo c = ConnectionInfo::fromTile(tile.value<DeviceTree::ViewChannel>());
    bool known;
    LoginId id = 0;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // A device already in the grid lends its login to the new tile, so a new session is opened
        // only for an unknown connection.
        known = logins.contains(c);
        if (known)
            id = logins.value(c);
    }
    if (!known) {
        id = connectToDevice(c);
        std::lock_guard<std::mutex> lock(gridMutex);
        logins.insert(c, id);
    }
    CameraPtr camera = makeCamera();
    camera->setLoginId(id);
    camera->setChannel(c.channel);
    camera->startThread();
    wire(camera.get());
    std::lock_guard<std::mutex> lock(gridMutex);
    // Position and push share one lock, so the number matches the index: in a grid of four the new
    // camera gets position 4.
    camera->setPosition(int(cameras.size()));
    cameras.push_back(std::move(camera));
}

void FFmpegCameraManager::removeCamera(int position) {
    CameraPtr camera;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        if (position < 0 || position >= int(cameras.size()))
            return;
        // This copy keeps the camera alive after the erase, so it can be stopped once the lock is
        // free. Its login stays in the table, as other tiles may use it, until the next clean.
        camera = cameras[size_t(position)];
        cameras.erase(cameras.begin() + position);
    }
    std::vector<CameraPtr> taken{std::move(camera)};
    dropCameras(std::move(taken));
}

// Two passes: every camera is told to stop before the first is waited for, so the threads wind
// down side by side rather than one after another. Call it without gridMutex.
void FFmpegCameraManager::dropCameras(std::vector<CameraPtr> taken) {
    for (const CameraPtr &camera : taken) {
        camera->setVideoOutput(nullptr);
        camera->stopThread();
    }
    for (CameraPtr &camera : taken) {
        camera->wait();
        qDebug() << "DELETE camera";
        unwire(camera.get());
        // An archive-date check still running holds the camera; the last holder frees it.
        camera.reset();
    }
}

// Does both halves on the calling thread and returns after the camera threads have ended. It takes
// no ticket: buildGrid() calls it within its own turn, where waiting for a further turn would
// never end.
void FFmpegCameraManager::clean() {
    release(retire());
}

FFmpegCameraManager::Retired FFmpegCameraManager::retire() {
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // The channel is reset and announced while the cameras are still in the grid, so
        // onCurrentChannelChanged() can clear their current flags. After the swap below it would
        // find no cameras.
        currentChannel = -1;
    }
    emitCurrentChanged(-1);

    Retired retired;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // Swapping with empty containers leaves the grid empty in one short step. connections is
        // not taken; it stays until the next buildGrid() replaces it.
        retired.logins.swap(logins);
        retired.cameras.swap(cameras);
    }
    // The tiles' views may be reused or destroyed as soon as this returns.
    for (const CameraPtr &camera : retired.cameras)
        camera->setVideoOutput(nullptr);
    return retired;
}

void FFmpegCameraManager::release(Retired retired) {
    // Sessions close before the cameras stop, as the device layer expects: what the
    // cameras still ask for gets its answer for an unknown login.
    for (auto it = retired.logins.begin(); it != retired.logins.end(); ++it) {
        VSDK_Result result;
        // A failed logout is only logged, and the remaining sessions and all the cameras are still
        // released.
        VSDK_logout(it.value(), &result);
        if (result.code != 0)
            qDebug() << "VSDK_logout() error:" << result.code << result.subcode;
        else
            qDebug() << "VSDK_logout() success";
    }
    dropCameras(std::move(retired.cameras));
    qDebug() << "CLEANED!";
}

// ------------------------------------------------------------------ grid accessors

FFmpegCameraManager::LoginId FFmpegCameraManager::getLoginID(int pos) {
    std::lock_guard<std::mutex> lock(gridMutex);
    if (pos < 0 || pos >= connections.size())
        return 0;
    // After a clean the connection may still be listed while its login is gone; the default then
    // gives 0, the same answer as for a bad position.
    return logins.value(connections[pos], 0);
}

int FFmpegCameraManager::getChannelsCount() {
    std::lock_guard<std::mutex> lock(gridMutex);
    return int(cameras.size());
}

int FFmpegCameraManager::getChannel(int pos) {
    std::lock_guard<std::mutex> lock(gridMutex);
    // The error value is -1 because 0 is a real channel: channels index the device's channel list
    // from zero.
    if (pos < 0 || pos >= connections.size())
        return -1;
    return connections[pos].channel;
}

bool FFmpegCameraManager::isDeviseDVR() {
    std::lock_guard<std::mutex> lock(gridMutex);
    // Only a grid of exactly one camera gives false; an empty grid gives true, like one of four.
    return cameras.size() != 1;
}

QString FFmpegCameraManager::getCameraName(int pos) {
    const CameraPtr camera = cameraAt(pos);
    return camera ? camera->cameraName() : QString();
}

QString FFmpegCameraManager::getDeviceName(int pos) {
    const CameraPtr camera = cameraAt(pos);
    return camera ? camera->deviceName() : QString();
}

bool FFmpegCameraManager::isAdvancedArchiveExporterAvailable() {
    std::lock_guard<std::mutex> lock(gridMutex);
    // The check for -1 matters after a clean, when connections can still hold the previous list.
    return currentChannel >= 0 && currentChannel < connections.size();
}

// ------------------------------------------------------------------ camera reports

void FFmpegCameraManager::alarmReceived(FFmpegCamera *camera, int type, QString eventJson) {
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        // The pointer is only compared, not followed, so a queued alarm from a camera that has
        // since left the grid finds no index and is dropped. The index sent on is the camera's
        // present place in the grid.
        for (size_t i = 0; i < cameras.size(); ++i)
            if (cameras[i].get() == camera) {
                index = int(i);
                break;
            }
    }
    if (index >= 0)
        emit alarm(index, type, eventJson);
}

void FFmpegCameraManager::minutesChanged(int minutes, int secs) {
    {
        std::lock_guard<std::mutex> lock(gridMutex);
        currentMinutes = minutes;
        currentSeconds = secs;
        // One camera's report moves the archive position of all of them. This runs under
        // gridMutex, so updatePlaybackPosition() must not call back into a method that takes it.
        for (const CameraPtr &camera : cameras)
            camera->updatePlaybackPosition(minutes, secs);
    }
    emit currentMinutesChanged();
}

void FFmpegCameraManager::onCurrentChannelChanged(int newChannelNo) {
    qDebug() << "FFmpegCameraManager::onCurrentChannelChanged";
    std::lock_guard<std::mutex> lock(gridMutex);
    // For channel 2 in a grid of four, only the third camera is set current. For -1 no index
    // matches, so every flag is cleared.
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i]->setCurrent(int(i) == newChannelNo);
}

void FFmpegCameraManager::getMutex(int) {}
