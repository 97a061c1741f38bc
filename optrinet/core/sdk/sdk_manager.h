#pragma once
// The one object that holds the library's state: the device list, the feature
// managers (handed in when the library is composed), the per-thread last error, the
// connection settings, the event thread (host callbacks) and the tick thread
// (keep-alive every two seconds), and the three queues from the network threads to
// the event thread.
//
// Locks: the device-list lock before a session's locks and before the last-error
// lock; the queue locks and the last-error lock are leaves. No host callback runs
// under any of them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "OptrinetAPI.h"
#include "core/sdk/feature_managers.h"
#include "core/sdk/sdk_services.h"
#include "core/session/dvr_device.h"
#include "core/session/session_host.h"

class CNetServer;

// Host callbacks (all on the event thread).
using OptrinetDisconnectFn = void (*)(int64_t device, char *address, int32_t port, void *user);
using OptrinetSubDisconnectFn = void (*)(int64_t device, int32_t role, int32_t channel, void *user);
using OptrinetMessageFn = int32_t (*)(int64_t device, char *buffer, int32_t length, void *user);

struct SubConnectionEvent {
    int64_t device = 0;
    int32_t role = 0;
    int32_t channel = 0;
};

class CSdkManager final : public ISessionHost, public ISdkServices {
public:
    // The managers are made by make, with this object's services, before anything
    // else; without a maker the object has none (tests of the sessions alone).
    explicit CSdkManager(const SdkFeatureMaker &make = nullptr);
    ~CSdkManager();
    CSdkManager(const CSdkManager &) = delete;
    CSdkManager &operator=(const CSdkManager &) = delete;

    // The init count with its start and stop (Optrinet_Init / Optrinet_Cleanup).
    bool InitCounted(OptrinetDisconnectFn callback, void *user, int32_t p2p);
    bool CleanupCounted();

    bool Init(OptrinetDisconnectFn callback, void *user, int32_t p2p);
    int32_t Cleanup();
    bool IsInitialised() const { return initialised_.load(); }

    int32_t SetLastError(int32_t code) override;
    int32_t GetLastError();
    // Optrinet_GetLastError: takes the device-list lock, then the last-error lock.
    int32_t GetLastErrorForExport();

    // 0 when listed (address and port copied out; mode 1 also takes a reference),
    // -1 otherwise.
    int32_t CheckDevice(const void *handle, int32_t mode, char *address = nullptr,
                        int32_t *port = nullptr) override;
    int32_t DropDevice(CDvrDevice *device);
    void RemoveDeviceMessages(int64_t device);
    static void OnDeviceEvent(CDvrDevice *device, int32_t role, int32_t value, void *owner);
    void KeepAliveAll(bool withSubConnections);

    // Logins.
    CDvrDevice *Login(const char *address, uint16_t port, const char *user, const char *password,
                      _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t reserved, int32_t socketKind,
                      int32_t loginPath);
    // The P2P logins: through the service's mapped port into Login.
    CDvrDevice *LoginP2P(const char *identifier, const char *user, const char *password,
                         _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind);
    CDvrDevice *LoginP2PV2(const void *record, uint16_t port, const char *user, const char *password,
                           _OPTRINET_DEVICEINFO *info, int32_t *error, int32_t socketKind);
    int32_t QueryDeviceInfo(CDvrDevice *device, _OPTRINET_DEVICEINFO *info);
    int64_t AcceptActiveDevice(std::unique_ptr<ISocketInterface> connection, const DeviceLoginInfo &info,
                               uint32_t sessionId, _OPTRINET_DEVICEINFO *deviceInfo,
                               CNetServer *server) override;
    int32_t Logout(CDvrDevice *device) override;

    // Plain stores; true.
    bool SetConnectTime(int32_t timeoutMs, int32_t attempts);
    bool SetLocalBindAddress(const char *address);
    bool SetMessageCallback(OptrinetMessageFn callback, void *user);
    bool SetSubDisconnectCallback(OptrinetSubDisconnectFn callback, void *user);

    std::mutex &GetMessageQueueLock() { return messageLock_; }
    // Under GetMessageQueueLock, then wakes.
    void PushMessage(std::unique_ptr<AlarmMessageEntry> entry) override;

    // Every listed session, each with a reference for the caller.
    std::vector<CDvrDevice *> ListedDevices() override;

    // Connect settings as the logins read them.
    int32_t ConnectTimeoutMs() const { return connectTimeoutMs_.load(); }
    int32_t ConnectAttempts() const { return connectAttempts_.load(); }
    size_t DeviceCount();
    // Appends a made session to the device list (the list takes over its reference).
    void AddDevice(CDvrDevice *device) override;
    // Takes a session out of the list without touching its references; false when absent.
    bool RemoveDevice(CDvrDevice *device);

private:
    void EventThread();
    void TickThread();
    void StopThreads();
    void WakeEvent(bool device, bool message);

    bool RefuseLifeChange(const char *what, std::unique_lock<std::mutex> &life);
    std::mutex lifeLock_;                          // serialises start and stop
    std::atomic<std::thread::id> eventThreadId_{}; // the newest event thread
    std::atomic<int32_t> initCount_{0};

    // Guards devices_. Held only to read or change the list (and hand each session the
    // keep-alive tick, which queues what it finds and calls nobody back); no method
    // that takes it is called with it held, and no callback runs under it.
    std::mutex deviceLock_;
    std::list<CDvrDevice *> devices_; // each holds one reference

    std::atomic<bool> initialised_{false};

    std::mutex lastErrorLock_; // guards lastErrors_
    std::map<std::thread::id, int32_t> lastErrors_;

    SdkFeatures features_; // made in the constructor, freed after the clean-up

    std::atomic<int32_t> connectTimeoutMs_{2000};
    std::atomic<int32_t> connectAttempts_{3};
    std::mutex bindLock_; // guards bindAddress_
    char bindAddress_[60] = {};
    int32_t bindPort_ = 0;

    std::mutex messageLock_; // guards messages_
    std::deque<std::unique_ptr<AlarmMessageEntry>> messages_;
    std::mutex disconnectLock_; // guards disconnects_
    std::deque<CDvrDevice *> disconnects_;
    std::mutex subDisconnectLock_; // guards subDisconnects_
    std::deque<SubConnectionEvent> subDisconnects_;

    std::mutex callbackLock_; // guards the callbacks and their user values
    OptrinetDisconnectFn disconnectCallback_ = nullptr;
    void *disconnectUser_ = nullptr;
    OptrinetSubDisconnectFn subDisconnectCallback_ = nullptr;
    void *subDisconnectUser_ = nullptr;
    OptrinetMessageFn messageCallback_ = nullptr;
    void *messageUser_ = nullptr;

    // The three events of the event thread and the stop of both threads.
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool deviceEvent_ = false;  // guarded by wakeLock_
    bool messageEvent_ = false; // guarded by wakeLock_
    bool stopEvent_ = false;    // guarded by wakeLock_
    std::thread eventThread_;
    std::thread tickThread_;
};
