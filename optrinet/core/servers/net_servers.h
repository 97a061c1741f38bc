#pragma once
// The two listening servers: the alarm centre (devices report alarms, each report
// becomes a 336-byte AlarmCenterInfo for the caller) and active registration
// (devices connect in and log in with message 1008; the registration thread turns
// each accepted connection into a normal device session).
//
// Threads: the dispatchers run on the engine's deal thread and only queue; the
// registration thread makes the sessions and calls the registration callback; the
// alarm callback runs on the deal thread. No map lock is held across a callback
// or a session's making.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OptrinetAPI.h"
#include "core/conn/tcp_svr_socket.h"
#include "core/sdk/net_server.h"
#include "core/util/qdtools.h"
#include "exchange/message_records.h"
#include "platform/sync.h"

// The record handed to the alarm-centre callback.
struct AlarmCenterInfo {
    uint32_t Address;
    int32_t Channel;
    int32_t Type;
    int32_t Status;
    SDK_SYSTEM_TIME StartTime;
    char Event[128];
    char SerialID[32];
    char Descrip[128];
};
static_assert(sizeof(AlarmCenterInfo) == 336, "336-byte alarm-centre record");

// The record handed to the registration callback.
struct ActiveRegistrationInfo {
    char DeviceID[64];
    _OPTRINET_DEVICEINFO DeviceInfo;
    char PeerAddress[16];
};
static_assert(sizeof(ActiveRegistrationInfo) == 576, "576-byte registration record");

// (handle, record, length, user): the listening socket object for the alarm centre,
// the new session's device handle for active registration.
using NetServerCallback = int32_t (*)(int64_t handle, char *record, int32_t length, void *user);

class CNetServerBase : public CNetServer {
public:
    int32_t AddRef() override;
    int32_t Release() override;
    void HeartbeatTick() override { socket_.HeartbeatTick(); }
    void SetCallback(void *callback, void *user) override;
    void Stop() override { socket_.StopListen(); }
    CTcpSvrSocket &Socket() { return socket_; }

protected:
    bool Listen(int32_t port, OptrinetPacketCallback dispatch);
    NetServerCallback Callback(void **user);

    CTcpSvrSocket socket_;

private:
    std::atomic<int32_t> refs_{1};
    std::mutex callbackLock_; // guards the two fields below
    NetServerCallback callback_ = nullptr;
    void *user_ = nullptr;
};

class CAlarmCenterSvr : public CNetServerBase {
public:
    bool Start(int32_t port) override;
    // One alarm report body: the record to the callback.
    void OnMessage(int32_t engineId, int32_t connId, const char *body, int32_t length) override;
};

class CActiveConnect : public CNetServerBase {
public:
    // Registered devices become sessions of the host, which outlives the server.
    explicit CActiveConnect(ISessionHost &host);
    ~CActiveConnect() override;

    bool Start(int32_t port) override;
    // Message 1008 of a connection: queued for the registration thread.
    int32_t QueueRegistration(const DASLoginInfo &login, int32_t connId);
    // Forgets the device of the handle so that it may register again.
    void RemoveDevice(CDvrDevice *device) override;
    bool RemoveDevice(int64_t handle);
    uint32_t NextSessionId() { return uint32_t(AtomicIncrement(&runningNumber_)); }

    // The session map (each entry holds a reference on its session).
    void AddSession(uint32_t sessionId, CDvrDevice *device) override;
    void RemoveSession(uint32_t sessionId) override;
    // The session of the id with a reference for the caller, or null.
    CDvrDevice *FindSession(uint32_t sessionId);

    // Registrations refused since the start (a taken device id or a bad account).
    int32_t Refusals() const { return refusals_.load(); }

private:
    struct Item {
        int32_t connId;
        std::string UserName, PassWord, DeviceID;
        int32_t EncryptType, DeviceType, ChannelNum;
    };
    void RegistrationThread();
    void Register(Item &item);
    void Refuse(int32_t connId, std::unique_ptr<ISocketInterface> connection);

    ISessionHost &host_;
    std::atomic<int32_t> runningNumber_{0};
    std::atomic<int32_t> refusals_{0};
    QDTools::CMyReadWriteMutex devicesLock_;
    std::map<std::string, int64_t> devices_; // guarded by devicesLock_
    std::mutex sessionsLock_;
    std::map<uint32_t, CDvrDevice *> sessions_; // guarded by sessionsLock_
    std::mutex queueLock_;
    std::deque<Item> queue_; // guarded by queueLock_
    platform::ManualResetEvent work_;
    platform::ManualResetEvent stop_;
    std::thread thread_;
};

// The packet callback of the active-registration server's listening socket.
int DispatchActiveRegistrationMessage(int engineId, int connId, char *frame, int length, void *server);

// The registry's maker: the server of a kind with one reference (no active
// registration without a host).
CNetServer *MakeNetServer(int32_t kind, ISessionHost *host);
