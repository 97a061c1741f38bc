#include "core/sdk/sdk_manager.h"

#include "core/sdk/p2p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include <malloc.h>
#include <pthread.h>

#include "OptrinetAPI.h"
#include "core/conn/tcp_cli_socket.h"
#include "core/engine/tp_engine.h"
#include "core/sdk/login.h"
#include "core/sdk/net_server.h"
#include "core/sdk/sdk_errors.h"
#include "core/util/library_log.h"
#include "core/util/owned_thread.h"
#include "core/util/para_timer.h"
#include "core/util/settings.h"

static_assert(sizeof(_OPTRINET_DEVICEINFO) == 496, "the device information record is 496 bytes");
static_assert(offsetof(_OPTRINET_DEVICEINFO, BuildTime) == 192 &&
                  offsetof(_OPTRINET_DEVICEINFO, SerialNo) == 224 &&
                  offsetof(_OPTRINET_DEVICEINFO, DeviceType) == 332 &&
                  offsetof(_OPTRINET_DEVICEINFO, HardWare) == 336 &&
                  offsetof(_OPTRINET_DEVICEINFO, UpdataType) == 420 &&
                  offsetof(_OPTRINET_DEVICEINFO, PrivateProtocol) == 476 &&
                  offsetof(_OPTRINET_DEVICEINFO, SmartDevType) == 492,
              "device information field offsets");

CSdkManager::CSdkManager(const SdkFeatureMaker &make) {
    if (make)
        features_ = make(*this);
    // The threads read the listener registry and the settings until they are
    // joined, and the clean-up joins the timer registry's and the late joins'
    // threads: all are made first so that they are destroyed after this object.
    GetNetServerMap();
    OptrinetSettings();
    CParaTimerImp::Instance();
    LateJoins::Instance();
}

CSdkManager::~CSdkManager() {
    // A host that never called Optrinet_Cleanup still gets its threads joined.
    Cleanup();
}

// A start or stop on one of the library's own threads (from a callback): the deal
// thread cannot stop the engine it runs, and the event thread, an upgrade's sender or
// an upload's worker cannot wait for a start or stop that waits for its callback.
// Refused as a wrong call.
bool CSdkManager::RefuseLifeChange(const char *what, std::unique_lock<std::mutex> &life) {
    const bool callbackThread = eventThreadId_.load() == std::this_thread::get_id() || OnOwnedThread();
    if (OnTPDealThread() || (callbackThread && !life.try_lock())) {
        OptrinetLog::Write(std::string(what) +
                           ": refused on the library's own thread (called from a callback)\n");
        SetLastError(OPTRINET_BAD_ARGUMENT);
        return true;
    }
    if (!life.owns_lock())
        life.lock();
    return false;
}

bool CSdkManager::InitCounted(OptrinetDisconnectFn callback, void *user, int32_t p2p) {
    std::unique_lock<std::mutex> life(lifeLock_, std::defer_lock);
    if (RefuseLifeChange("Optrinet_Init", life))
        return false;
    if (AtomicIncrement(&initCount_) != 1)
        return true;
    if (eventThreadId_.load() == std::this_thread::get_id()) {
        // A start from the callback of a stopped library: its event thread is this
        // one, still to be joined.
        AtomicDecrement(&initCount_);
        OptrinetLog::Write("Optrinet_Init: refused on the library's own thread (called from a callback)\n");
        SetLastError(OPTRINET_BAD_ARGUMENT);
        return false;
    }
    if (Init(callback, user, p2p))
        return true;
    // A failed first start gives its count back, so the next call starts again.
    AtomicDecrement(&initCount_);
    return false;
}

bool CSdkManager::CleanupCounted() {
    std::unique_lock<std::mutex> life(lifeLock_, std::defer_lock);
    if (RefuseLifeChange("Optrinet_Cleanup", life))
        return false;
    if (AtomicDecrement(&initCount_) >= 1)
        return true;
    // Below zero (a cleanup without an init) the count starts again from zero, so
    // the next init starts the library.
    initCount_.store(0);
    Cleanup();
    SetLastError(0);
    return true;
}

bool CSdkManager::Init(OptrinetDisconnectFn callback, void *user, int32_t p2p) {
    StopThreads(); // threads left by a stop from the event thread itself
    {
        std::lock_guard<std::mutex> l(callbackLock_);
        disconnectCallback_ = callback;
        disconnectUser_ = user;
    }
    {
        std::lock_guard<std::mutex> l(wakeLock_);
        stopEvent_ = false;
    }
    if (CTcpCliSocket::StartEngine() < 0) {
        Cleanup();
        return false;
    }
    try {
        eventThread_ = std::thread(&CSdkManager::EventThread, this);
        tickThread_ = std::thread(&CSdkManager::TickThread, this);
    } catch (...) {
        Cleanup();
        return false;
    }
    {
        std::lock_guard<std::mutex> l(bindLock_);
        bindPort_ = 0;
        bindAddress_[0] = '\0';
    }
    initialised_.store(true);
    // A missing port-mapping library leaves P2P off; the start still succeeds.
    if (p2p)
        P2PService::Instance().LoadP2PLibrary(*this);
    return true;
}

void CSdkManager::StopThreads() {
    {
        std::lock_guard<std::mutex> l(wakeLock_);
        stopEvent_ = true;
    }
    wake_.notify_all();
    // A stop asked for from a host callback cannot wait for its own thread: that
    // thread ends after the callback returns and is joined by the next start or
    // by the destructor.
    if (eventThread_.joinable() && eventThread_.get_id() != std::this_thread::get_id())
        eventThread_.join();
    if (tickThread_.joinable() && tickThread_.get_id() != std::this_thread::get_id())
        tickThread_.join();
}

std::vector<CDvrDevice *> CSdkManager::ListedDevices() {
    std::vector<CDvrDevice *> out;
    std::lock_guard<std::mutex> l(deviceLock_);
    for (CDvrDevice *d : devices_)
        if (d->device_AddRef() > 0)
            out.push_back(d);
    return out;
}

int32_t CSdkManager::Cleanup() {
    if (features_.alarm)
        features_.alarm->CloseAll();
    if (features_.devControl)
        features_.devControl->CloseAllUpgrades();
    {
        std::lock_guard<std::mutex> l(callbackLock_);
        disconnectUser_ = nullptr;
    }
    StopThreads();
    // Each with a reference of ours: a logout of the same handle on another thread
    // may free a session once it has left the list.
    for (CDvrDevice *d : ListedDevices()) {
        Logout(d);
        d->device_DecRef();
    }
    // The downloads' moves to a next file are joined with their devices gone (all but
    // the caller's own, if it is one: that one is joined by the next clean-up).
    if (features_.playBack)
        features_.playBack->JoinMoves();
    {
        std::lock_guard<std::mutex> l(disconnectLock_);
        disconnects_.clear();
    }
    {
        std::lock_guard<std::mutex> l(subDisconnectLock_);
        subDisconnects_.clear();
    }
    {
        std::lock_guard<std::mutex> l(messageLock_);
        messages_.clear();
    }
    // Every session gone, no repeat timer is left: its thread goes too. Threads that
    // stopped themselves from a callback are joined while the engine still serves
    // what their callbacks may call (all but the caller's own, if it is one: that one
    // is joined by the next clean-up or at unload).
    CParaTimerImp::Instance().JoinIdle();
    LateJoins::Instance().JoinAll();
    P2PService::Instance().StopP2PService();
    if (initialised_.exchange(false))
        CTcpCliSocket::StopEngine();
    OptrinetLog::Close(); // a cleaned-up library keeps no descriptor of the host's
    // The many threads' heaps keep what they freed at their tops; given back here, so
    // that the host is left with what it had before the library started.
    malloc_trim(0);
    return 1;
}

int32_t CSdkManager::SetLastError(int32_t code) {
    try {
        std::lock_guard<std::mutex> l(lastErrorLock_);
        lastErrors_[std::this_thread::get_id()] = code;
        return 0;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

int32_t CSdkManager::GetLastError() {
    std::lock_guard<std::mutex> l(lastErrorLock_);
    auto it = lastErrors_.find(std::this_thread::get_id());
    return it == lastErrors_.end() ? 0 : it->second;
}

int32_t CSdkManager::GetLastErrorForExport() {
    std::lock_guard<std::mutex> l(deviceLock_);
    return GetLastError();
}

int32_t CSdkManager::CheckDevice(const void *handle, int32_t mode, char *address, int32_t *port) {
    if (!handle)
        return -1;
    std::lock_guard<std::mutex> l(deviceLock_);
    auto it = std::find(devices_.begin(), devices_.end(), static_cast<const CDvrDevice *>(handle));
    if (it == devices_.end())
        return -1;
    CDvrDevice *d = *it;
    if (mode == 1 && d->device_AddRef() == 0)
        return -1;
    if (address) { // the callback's 32-byte buffer: at most 31 characters
        const size_t n = strnlen(d->Address(), 31);
        std::memcpy(address, d->Address(), n);
        address[n] = '\0';
    }
    if (port)
        *port = d->Port();
    return 0;
}

int32_t CSdkManager::DropDevice(CDvrDevice *device) {
    SdkFeatures &f = features_;
    for (IDeviceFeature *feature :
         {f.realPlay.get(), static_cast<IDeviceFeature *>(f.playBack.get()),
          static_cast<IDeviceFeature *>(f.alarm.get()), static_cast<IDeviceFeature *>(f.devControl.get()),
          f.talk.get(), f.facePicture.get(), f.faceCompare.get(), f.blackWhiteList.get(), f.carPlate.get(),
          f.faceMonitor.get()})
        if (feature)
            feature->DropDevice(device);
    RemoveDeviceMessages(reinterpret_cast<int64_t>(device));
    return 0;
}

void CSdkManager::RemoveDeviceMessages(int64_t device) {
    std::lock_guard<std::mutex> l(messageLock_);
    messages_.erase(
        std::remove_if(messages_.begin(), messages_.end(),
                       [device](const std::unique_ptr<AlarmMessageEntry> &m) { return m->device == device; }),
        messages_.end());
}

void CSdkManager::WakeEvent(bool device, bool message) {
    {
        std::lock_guard<std::mutex> l(wakeLock_);
        deviceEvent_ = deviceEvent_ || device;
        messageEvent_ = messageEvent_ || message;
    }
    wake_.notify_all();
}

void CSdkManager::OnDeviceEvent(CDvrDevice *device, int32_t role, int32_t value, void *owner) {
    if (!device || !owner)
        return;
    auto *self = static_cast<CSdkManager *>(owner);
    if (role >= 1 && role <= 8) {
        std::lock_guard<std::mutex> l(self->subDisconnectLock_);
        self->subDisconnects_.push_back(SubConnectionEvent{reinterpret_cast<int64_t>(device), role, value});
    } else {
        std::lock_guard<std::mutex> l(self->disconnectLock_);
        self->disconnects_.push_back(device);
    }
    self->WakeEvent(true, false);
}

void CSdkManager::PushMessage(std::unique_ptr<AlarmMessageEntry> entry) {
    {
        std::lock_guard<std::mutex> l(messageLock_);
        messages_.push_back(std::move(entry));
    }
    WakeEvent(false, true);
}

void CSdkManager::EventThread() {
    pthread_setname_np(pthread_self(), "optrinet-event");
    eventThreadId_.store(std::this_thread::get_id());
    struct Forget {
        std::atomic<std::thread::id> &id;
        ~Forget() { id.store(std::thread::id()); }
    } forget{eventThreadId_};
    for (;;) {
        bool device = false, stop = false, message = false;
        {
            std::unique_lock<std::mutex> l(wakeLock_);
            wake_.wait_for(l, std::chrono::milliseconds(1000),
                           [this] { return deviceEvent_ || stopEvent_ || messageEvent_; });
            device = deviceEvent_;
            stop = stopEvent_;
            message = messageEvent_;
        }
        if (stop)
            return;
        if (device) {
            CDvrDevice *lost = nullptr;
            {
                std::lock_guard<std::mutex> l(disconnectLock_);
                if (!disconnects_.empty()) {
                    lost = disconnects_.front();
                    disconnects_.pop_front();
                }
            }
            OptrinetDisconnectFn cb;
            void *user;
            OptrinetSubDisconnectFn subCb;
            void *subUser;
            {
                std::lock_guard<std::mutex> l(callbackLock_);
                cb = disconnectCallback_;
                user = disconnectUser_;
                subCb = subDisconnectCallback_;
                subUser = subDisconnectUser_;
            }
            if (lost) {
                char address[32] = {};
                int32_t port = 0;
                // The reference is taken under the device-list lock: a logout in
                // between cannot free the session under the callback.
                if (cb && CheckDevice(lost, 1, address, &port) == 0) {
                    cb(reinterpret_cast<int64_t>(lost), address, port, user);
                    if (lost->SocketKind() == kOptrinetSocketAccepted) {
                        if (CNetServer *server = GetNetServerMap().FindNetServer()) {
                            server->RemoveDevice(lost);
                            server->Release();
                        }
                    }
                    lost->device_DecRef();
                }
            } else {
                SubConnectionEvent ev;
                bool have = false;
                {
                    std::lock_guard<std::mutex> l(subDisconnectLock_);
                    if (!subDisconnects_.empty()) {
                        ev = subDisconnects_.front();
                        subDisconnects_.pop_front();
                        have = true;
                    }
                }
                if (have && subCb)
                    subCb(ev.device, ev.role, ev.channel, subUser);
            }
            bool empty;
            {
                std::lock_guard<std::mutex> a(disconnectLock_);
                std::lock_guard<std::mutex> b(subDisconnectLock_);
                empty = disconnects_.empty() && subDisconnects_.empty();
                if (empty) {
                    std::lock_guard<std::mutex> w(wakeLock_);
                    deviceEvent_ = false;
                }
            }
            continue; // one callback a wake
        }
        if (message) {
            std::unique_ptr<AlarmMessageEntry> entry;
            {
                std::lock_guard<std::mutex> l(messageLock_);
                if (!messages_.empty()) {
                    entry = std::move(messages_.front());
                    messages_.pop_front();
                }
                if (messages_.empty()) {
                    std::lock_guard<std::mutex> w(wakeLock_);
                    messageEvent_ = false;
                }
            }
            OptrinetMessageFn cb;
            void *user;
            {
                std::lock_guard<std::mutex> l(callbackLock_);
                cb = messageCallback_;
                user = messageUser_;
            }
            if (entry && entry->device != 0 && cb)
                cb(entry->device, entry->info, kAlarmInfoSize, user);
        }
    }
}

void CSdkManager::TickThread() {
    pthread_setname_np(pthread_self(), "optrinet-tick");
    bool work = true;
    for (;;) {
        if (work) {
            if (CNetServer *server = GetNetServerMap().FindNetServer()) {
                server->HeartbeatTick();
                server->Release();
            }
            bool withSubs;
            {
                std::lock_guard<std::mutex> l(callbackLock_);
                withSubs = subDisconnectCallback_ != nullptr;
            }
            KeepAliveAll(withSubs);
        }
        work = !work;
        std::unique_lock<std::mutex> l(wakeLock_);
        if (wake_.wait_for(l, std::chrono::milliseconds(OptrinetSettings().secondMs.load()),
                           [this] { return stopEvent_; }))
            return;
    }
}

void CSdkManager::KeepAliveAll(bool withSubConnections) {
    std::lock_guard<std::mutex> l(deviceLock_);
    for (CDvrDevice *d : devices_)
        d->SetParamFlag(CDvrDevice::kParamKeepAliveTick, withSubConnections);
}

bool CSdkManager::SetConnectTime(int32_t timeoutMs, int32_t attempts) {
    connectTimeoutMs_.store(timeoutMs);
    connectAttempts_.store(attempts);
    return true;
}

bool CSdkManager::SetLocalBindAddress(const char *address) {
    std::lock_guard<std::mutex> l(bindLock_);
    std::snprintf(bindAddress_, sizeof bindAddress_, "%s", address ? address : "");
    return true;
}

bool CSdkManager::SetMessageCallback(OptrinetMessageFn callback, void *user) {
    std::lock_guard<std::mutex> l(callbackLock_);
    messageCallback_ = callback;
    messageUser_ = user;
    return true;
}

bool CSdkManager::SetSubDisconnectCallback(OptrinetSubDisconnectFn callback, void *user) {
    std::lock_guard<std::mutex> l(callbackLock_);
    subDisconnectCallback_ = callback;
    subDisconnectUser_ = user;
    return true;
}

size_t CSdkManager::DeviceCount() {
    std::lock_guard<std::mutex> l(deviceLock_);
    return devices_.size();
}

void CSdkManager::AddDevice(CDvrDevice *device) {
    std::lock_guard<std::mutex> l(deviceLock_);
    devices_.push_back(device);
}

bool CSdkManager::RemoveDevice(CDvrDevice *device) {
    std::lock_guard<std::mutex> l(deviceLock_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end())
        return false;
    devices_.erase(it);
    return true;
}

int32_t CSdkManager::Logout(CDvrDevice *device) {
    if (CheckDevice(device, 0) != 0)
        return OPTRINET_UNKNOWN_HANDLE;
    // From here no manager starts anything new on the session.
    device->MarkDropping();
    if (DropDevice(device) < 0)
        return OPTRINET_DROP_FAILED;
    device->CloseAll();
    // A session through a P2P mapping gives its local port back with its connections.
    if (device->LoginPath() == 1)
        ReleaseP2PPort(device->TakeP2PLocalPort());
    const bool mine = RemoveDevice(device); // a concurrent logout of the same handle loses here
    if (!mine)
        return OPTRINET_UNKNOWN_HANDLE;
    device->device_DecRef();
    return 0;
}

// The device information of a new session, and the session of a device that
// registered itself with the active-registration server.

int32_t CSdkManager::QueryDeviceInfo(CDvrDevice *device, _OPTRINET_DEVICEINFO *info) {
    if (!device || !info)
        return OPTRINET_BAD_ARGUMENT;
    if (!features_.config)
        return OPTRINET_NOT_INITIALISED;
    uint32_t returned = 0;
    QueryRequest request;
    request.messageId = 1020;
    request.name = "SystemInfo";
    request.channel = -1;
    request.data = info;
    request.size = int32_t(sizeof *info);
    request.returnedSize = &returned;
    request.timeoutMs = int32_t(OptrinetSettings().systemInfoWaitMs.load());
    const int32_t r = features_.config->Query(device, request);
    if (r >= 0) {
        const DeviceLoginInfo login = device->LoginInfo();
        info->DeviceType = login.DeviceType;
        info->SmartDevType = login.SmartDevType;
    }
    return r;
}

int64_t CSdkManager::AcceptActiveDevice(std::unique_ptr<ISocketInterface> connection,
                                        const DeviceLoginInfo &login, uint32_t sessionId,
                                        _OPTRINET_DEVICEINFO *deviceInfo, CNetServer *server) {
    if (!connection)
        return 0;
    ISocketInterface *main = connection.get();
    CDvrDevice *device =
        new (std::nothrow) CDvrDevice(0, login, std::move(connection), "", "", 0, "", "",
                                      &CSdkManager::OnDeviceEvent, this, kOptrinetSocketAccepted);
    if (!device) { // the allocation failed before the connection was handed over
        connection->Close();
        return 0;
    }
    if (!sendActiveRigResponse(main, sessionId, true, 1009)) {
        main->Close();
        device->device_DecRef();
        return 0;
    }
    device->SetParam(CDvrDevice::kParamSessionId, &sessionId);
    device->SendKeepAlive(20, 30);
    main->EnableIdleCheck(true);
    AttachSession(main, device);
    AddDevice(device);
    if (server)
        server->AddSession(sessionId, device);
    if (deviceInfo) {
        if (QueryDeviceInfo(device, deviceInfo) < 0) {
            main->SetCallbacks(nullptr, nullptr, nullptr, nullptr);
            main->Close();
            RemoveDevice(device);
            if (server)
                server->RemoveSession(sessionId);
            device->device_DecRef();
            return 0;
        }
        device->SetBuildTime(deviceInfo->BuildTime);
        // The device clock follows the computer's local time, sent without waiting.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        SDK_SYSTEM_TIME clock{};
        clock.year = local.tm_year + 1900;
        clock.month = local.tm_mon + 1;
        clock.day = local.tm_mday;
        clock.hour = local.tm_hour;
        clock.minute = local.tm_min;
        clock.second = local.tm_sec;
        if (features_.config)
            features_.config->SetDevConfig(device, 107, 0, &clock, int32_t(sizeof clock), 0);
        std::lock_guard<std::mutex> l(bindLock_);
        device->SetBindAddress(bindAddress_, bindPort_);
    }
    return reinterpret_cast<int64_t>(device);
}
