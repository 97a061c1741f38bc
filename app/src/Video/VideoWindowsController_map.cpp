// Map windows: one login per device of the window on the pool, one preview camera per
// tile, previews started on the pool and stopped on the GUI thread, alarms routed to
// their window and tile.
#include "Video/VideoWindowsController.h"

#include "DeviceController/DeviceLogin.h"
#include "Video/FFmpegCamera.h"
#include "Video/OpenGLVideoStreamView.h"
#include "Video/VideoStreamView.h"
#include "vsdk/api/VSDK.h"

#include <QThreadPool>
#include <QtDebug>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool sameConnection(const ConnectionInfo &a, const ConnectionInfo &b) {
    return !(a < b) && !(b < a);
}

void logout(VSDK_LoginId id) {
    VSDK_Result result;
    if (!VSDK_logout(id, &result))
        qDebug() << "VSDK_logout() error:" << result.code << result.subcode;
}

// The view object QML handed over, as the class the camera's video thread expects.
IVideoStreamView *videoOutput(const QVariant &view, int videoType) {
    QObject *object = view.value<QObject *>();
    if (videoType != 0) {
        if (!object && view.canConvert<VideoStreamView *>())
            return view.value<VideoStreamView *>();
        return qobject_cast<VideoStreamView *>(object);
    }
    if (!object && view.canConvert<OpenGLVideoStreamView *>())
        return view.value<OpenGLVideoStreamView *>();
    return qobject_cast<OpenGLVideoStreamView *>(object);
}

} // namespace

ConnectionInfo VideoWindowsController::tileConnection(const DeviceTree::ViewChannel &tile, int index) {
    const DeviceTree::Device &device = tile.device();
    ConnectionInfo info;
    info.mediaPort = 0;
    info.address = device.address();
    info.login = device.login();
    info.password = device.password();
    info.channel = index;
    info.connectionType = int(device.connectionType());
    info.udid = int(device.udid());
    info.name = device.name();
    return info;
}

void VideoWindowsController::doLogins(int windowID) {
    WindowItem *window = find(windowID);
    if (!window)
        return;
    openMaps.insert(windowID);
    loginConnections.clear();
    cameraNames[windowID] = {};
    deviceNames[windowID] = {};
    const DeviceTree::View &view = window->viewRef();
    for (int d = 0; d < view.childCount(); ++d)
        if (const auto *tile = dynamic_cast<const DeviceTree::ViewChannel *>(view.child(d)))
            loginConnections.insert(tileConnection(*tile, d)); // the first tile of a device stays
    for (const ConnectionInfo &record : loginConnections)
        QThreadPool::globalInstance()->start([this, windowID, record] { loginTask(windowID, record); });
}

void VideoWindowsController::loginTask(int windowID, ConnectionInfo info) {
    VSDK_LoginInfo login;
    login.loginId = 0;
    login.sdkType = uint32_t(info.udid);
    login.connectStr = connectionText(info.address, info.mediaPort).toStdString();
    login.userName = info.login.toStdString();
    login.password = info.password.toStdString();
    login.extraConnection = 1;
    VSDK_Result result;
    bool error = !VSDK_login(&login, &result) || result.code != 0;
    QList<QString> names;
    if (error) {
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
    } else {
        std::vector<VSDK_ChannelInfo> channels;
        VSDK_Result read;
        error = !VSDK_getChannelsInfo(login.loginId, &channels, &read) || read.code != 0;
        if (error) {
            qDebug() << "VSDK_getChannelsInfo() error:" << read.code << read.subcode;
            // No tile will hold this login: it is not left open on the device.
            logout(login.loginId);
            login.loginId = 0;
        } else {
            for (const VSDK_ChannelInfo &channel : channels)
                names.append(QString::fromStdString(channel.name));
        }
    }
    QMetaObject::invokeMethod(this, "onLoginDone", Qt::QueuedConnection, Q_ARG(bool, error),
                              Q_ARG(int, windowID), Q_ARG(ConnectionInfo, info),
                              Q_ARG(VSDK_LoginId, login.loginId), Q_ARG(QList<QString>, names));
}

int VideoWindowsController::askChannelCount(const DeviceTree::Device &device) {
    VSDK_LoginInfo login = deviceLoginInfo(device, 1);
    VSDK_Result result;
    if (!VSDK_login(&login, &result) || result.code != 0) {
        qDebug() << "VSDK_login() error:" << result.code << result.subcode;
        return -1;
    }
    DeviceInfo info;
    VSDK_Result read;
    const bool known = VSDK_getDeviceInfo(login.loginId, &info, &read) && read.code == 0;
    if (!known)
        qDebug() << "VSDK_getDeviceInfo() error:" << read.code << read.subcode;
    logout(login.loginId);
    return known ? info.channelCount : -1;
}

void VideoWindowsController::onLoginDone(bool error, int windowID, ConnectionInfo info, VSDK_LoginId loginID,
                                         QList<QString> names) {
    WindowItem *window = find(windowID);
    // The window was deleted or its map closed meanwhile: the login is not kept.
    if (!window || openMaps.count(windowID) == 0) {
        if (!error && loginID != 0)
            logoutUnused({loginID});
        return;
    }
    std::set<VSDK_LoginId> released;
    bool used = false;
    // A copy: a receiver of connected() may edit the view.
    const DeviceTree::View view = window->getView();
    for (int d = 0; d < view.childCount(); ++d) {
        const auto *tile = dynamic_cast<const DeviceTree::ViewChannel *>(view.child(d));
        if (!tile || !sameConnection(tileConnection(*tile, d), info))
            continue;
        const VSDK_LoginId previous = loginOf(windowID, d);
        if (previous != 0 && previous != loginID)
            released.insert(previous);
        if (error) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                windowLogins[windowID][d] = 0;
            }
            replaceCamera(windowID, d, nullptr);
            continue;
        }
        used = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            windowLogins[windowID][d] = loginID;
        }
        const int channel = tile->channelID();
        if (channel >= 0 && channel < names.size())
            cameraNames[windowID][d] = names.at(channel);
        QString deviceName = info.name;
        if (deviceName.isEmpty() && (info.connectionType == int(DeviceTree::ConnectionType::IP) ||
                                     info.connectionType == int(DeviceTree::ConnectionType::MAC)))
            deviceName = info.address;
        deviceNames[windowID][d] = deviceName;
        auto camera = std::make_shared<FFmpegCamera>();
        camera->setChannel(channel);
        camera->setLoginId(loginID);
        replaceCamera(windowID, d, camera);
        connect(camera.get(), &FFmpegCamera::alarm, this, &VideoWindowsController::alarmReceived);
        emit connected(windowID, d);
    }
    if (!error && !used && loginID != 0)
        released.insert(loginID); // the window shows that device no more
    logoutUnused(released);
}

std::shared_ptr<VideoWindowsController::PreviewGate>
VideoWindowsController::gateOf(const FFmpegCamera *camera) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = gates.find(camera);
    return it == gates.end() ? nullptr : it->second;
}

bool VideoWindowsController::stopCamera(FFmpegCamera &camera) {
    std::shared_ptr<PreviewGate> gate = gateOf(&camera);
    std::unique_lock<std::mutex> starting;
    if (gate) {
        starting = std::unique_lock<std::mutex>(gate->lock);
        ++gate->generation; // a start asked for before this stop does not run after it
        if (gate->inFlight) {
            // The play waits on the device: the GUI does not. No frame reaches the decoder,
            // nor a picture the view, from now on, though the play comes back and runs
            // until its task stops the camera.
            camera.setFramesDropped(true);
            camera.setVideoOutput(nullptr);
            return false;
        }
    }
    camera.stopStream();
    camera.setVideoOutput(nullptr);
    camera.stopThread();
    camera.wait();
    return true;
}

void VideoWindowsController::replaceCamera(int windowID, int index, std::shared_ptr<FFmpegCamera> camera) {
    std::shared_ptr<FFmpegCamera> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto window = cameras.find(windowID);
        if (window == cameras.end()) {
            if (!camera)
                return;
            window = cameras.emplace(windowID, std::map<int, std::shared_ptr<FFmpegCamera>>()).first;
        }
        auto tile = window->second.find(index);
        if (tile != window->second.end()) {
            previous = tile->second;
            if (camera)
                tile->second = camera;
            else
                window->second.erase(tile);
        } else if (camera) {
            window->second.emplace(index, camera);
        }
        if (camera)
            gates[camera.get()] = std::make_shared<PreviewGate>();
    }
    if (!previous)
        return;
    // A camera thread still running is never destroyed: stopped as stopPreview does.
    stopCamera(*previous);
    std::lock_guard<std::mutex> lock(mutex);
    gates.erase(previous.get());
}

void VideoWindowsController::logoutUnused(const std::set<VSDK_LoginId> &ids) {
    for (VSDK_LoginId id : ids) {
        if (id == 0)
            continue;
        bool held = false;
        for (const auto &window : windowLogins)
            for (const auto &tile : window.second)
                held = held || tile.second == id;
        if (!held)
            QThreadPool::globalInstance()->start([id] { logout(id); });
    }
}

void VideoWindowsController::playPreview(int windowID, int index, QVariant view, int videoType) {
    uint64_t generation = 0;
    if (std::shared_ptr<FFmpegCamera> camera = cameraOf(windowID, index))
        if (std::shared_ptr<PreviewGate> gate = gateOf(camera.get()))
            generation = gate->generation.load();
    QThreadPool::globalInstance()->start([this, windowID, index, view, videoType, generation] {
        playPreviewTask(windowID, index, view, videoType, generation);
    });
}

void VideoWindowsController::playPreviewTask(int windowID, int index, QVariant view, int videoType,
                                             uint64_t generation) {
    std::shared_ptr<FFmpegCamera> camera;
    std::shared_ptr<PreviewGate> gate;
    VSDK_LoginId login = 0;
    int channel = 0;
    {
        // The GUI thread edits the tables and the view meanwhile; they are read locked.
        std::lock_guard<std::mutex> lock(mutex);
        const auto item = windows.find(quint32(windowID));
        if (item == windows.end())
            return;
        const auto *tile =
            dynamic_cast<const DeviceTree::ViewChannel *>(item->second->viewRef().child(index));
        if (!tile)
            return; // the tile went with an edit of the view: nothing to start
        channel = tile->channelID();
        const auto window = cameras.find(windowID);
        if (window == cameras.end())
            return;
        const auto entry = window->second.find(index);
        if (entry == window->second.end() || !entry->second)
            return;
        camera = entry->second;
        const auto found = gates.find(camera.get());
        if (found != gates.end())
            gate = found->second;
        const auto logins = windowLogins.find(windowID);
        if (logins != windowLogins.end()) {
            const auto id = logins->second.find(index);
            if (id != logins->second.end())
                login = id->second;
        }
    }
    if (!gate)
        return;
    {
        std::unique_lock<std::mutex> starting(gate->lock);
        // One play at a time: an earlier one still in flight is stopped by its own task first.
        gate->idle.wait(starting, [&] { return !gate->inFlight; });
        if (gate->generation.load() != generation)
            return; // stopped (or replaced) after this start was asked for
        camera->startThread();
        camera->setFramesDropped(false); // a stop of an earlier play in flight is over
        camera->setLoginId(login);
        camera->setChannel(channel);
        camera->setPosition(0);
        // Bound under the lock: a stop from now on finds the view bound and takes it away.
        camera->setVideoOutput(videoOutput(view, videoType));
        gate->inFlight = true;
    }
    camera->playStream(false);
    std::lock_guard<std::mutex> starting(gate->lock);
    if (gate->generation.load() != generation) {
        // A stop came while the play was in flight: honoured now, as that stop would have.
        camera->stopStream();
        camera->setVideoOutput(nullptr);
        camera->stopThread();
        camera->wait();
    }
    gate->inFlight = false;
    gate->idle.notify_all();
}

void VideoWindowsController::stopPreview(int windowID, int index) {
    if (std::shared_ptr<FFmpegCamera> camera = cameraOf(windowID, index))
        stopCamera(*camera);
}

void VideoWindowsController::closeConnections(int windowID) {
    openMaps.erase(windowID);
    const auto logins = windowLogins.find(windowID);
    if (logins == windowLogins.end())
        return;
    std::vector<std::shared_ptr<FFmpegCamera>> stopped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto window = cameras.find(windowID);
        if (window != cameras.end())
            for (const auto &tile : window->second)
                if (tile.second)
                    stopped.push_back(tile.second);
    }
    // Every camera of the window, also those behind a gap in the tile numbers.
    std::vector<std::shared_ptr<PreviewGate>> playing;
    for (const auto &camera : stopped)
        if (!stopCamera(*camera))
            if (std::shared_ptr<PreviewGate> gate = gateOf(camera.get()))
                playing.push_back(gate);
    std::vector<VSDK_LoginId> out;
    for (const auto &tile : logins->second)
        if (tile.second != 0 && std::find(out.begin(), out.end(), tile.second) == out.end())
            out.push_back(tile.second);
    const auto logoutAll = [out] {
        for (VSDK_LoginId id : out)
            logout(id);
    };
    if (playing.empty()) {
        logoutAll();
    } else {
        // A play in flight ends on its login first; the GUI does not wait for it.
        QThreadPool::globalInstance()->start([playing, logoutAll] {
            for (const auto &gate : playing) {
                std::unique_lock<std::mutex> lock(gate->lock);
                gate->idle.wait(lock, [&] { return !gate->inFlight; });
            }
            logoutAll();
        });
    }
    std::map<int, std::shared_ptr<FFmpegCamera>> released;
    {
        std::lock_guard<std::mutex> lock(mutex);
        windowLogins[windowID] = {};
        released.swap(cameras[windowID]);
        for (const auto &tile : released)
            gates.erase(tile.second.get());
    }
    released.clear(); // outside the lock: the cameras' destructors call the layer
}

void VideoWindowsController::alarmReceived(FFmpegCamera *camera, int type, QString eventJson) {
    for (const auto &window : cameras)
        for (const auto &tile : window.second)
            if (tile.second.get() == camera)
                emit alarm(window.first, tile.first, type, eventJson);
}

QString VideoWindowsController::getCameraName(int windowID, int index) {
    const auto window = cameraNames.find(windowID);
    if (window == cameraNames.end())
        return QString();
    const auto name = window->second.find(index);
    return name == window->second.end() ? QString() : name->second;
}

QString VideoWindowsController::getDeviceName(int windowID, int index) {
    const auto window = deviceNames.find(windowID);
    if (window == deviceNames.end())
        return QString();
    const auto name = window->second.find(index);
    return name == window->second.end() ? QString() : name->second;
}

VSDK_LoginId VideoWindowsController::loginOf(int windowID, int index) const {
    const auto window = windowLogins.find(windowID);
    if (window == windowLogins.end())
        return 0;
    const auto id = window->second.find(index);
    return id == window->second.end() ? 0 : id->second;
}

std::shared_ptr<FFmpegCamera> VideoWindowsController::cameraOf(int windowID, int index) const {
    const auto window = cameras.find(windowID);
    if (window == cameras.end())
        return nullptr;
    const auto camera = window->second.find(index);
    return camera == window->second.end() ? nullptr : camera->second;
}
