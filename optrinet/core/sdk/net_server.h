#pragma once
// The registry of the two listening servers (0 alarm centre, 1 active registration)
// and the shape of a server as the SDK object uses it. The servers themselves come
// with the listening-server layer, which installs their maker; until then no
// listener starts.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class CDvrDevice;
class ISessionHost;

class CNetServer {
public:
    virtual ~CNetServer() = default;
    virtual bool Start(int32_t port) = 0;
    // Stops listening; no frame reaches the server once it returns.
    virtual void Stop() {}
    virtual void SetCallback(void *callback, void *user) = 0;
    // The new count, or 0 once the server is going.
    virtual int32_t AddRef() = 0;
    // Frees the server with the last reference.
    virtual int32_t Release() = 0;
    // The idle supervision of the accepted connections (tick thread).
    virtual void HeartbeatTick() = 0;
    // Alarm centre: one alarm report body (message 1508) of an accepted connection.
    virtual void OnMessage(int32_t /*engineId*/, int32_t /*connId*/, const char * /*body*/,
                           int32_t /*length*/) {}
    // Active registration: forget a device so that it may register again.
    virtual void RemoveDevice(CDvrDevice *) {}
    // Active registration: the session map by session id.
    virtual void AddSession(uint32_t, CDvrDevice *) {}
    virtual void RemoveSession(uint32_t) {}
};

enum NetServerKind : int32_t { kNetServerAlarmCenter = 0, kNetServerActiveRegistration = 1 };

// Makes the server of a kind with one reference, the registry's (null: none can be
// made). The active-registration server files its devices' sessions with the host.
using NetServerMaker = CNetServer *(*)(int32_t kind, ISessionHost *host);

class NetServerMap {
public:
    ~NetServerMap();
    bool StartNetServer(int32_t kind, int32_t port, void *callback, void *user, ISessionHost *host);
    bool StopNetServer(int32_t kind);
    // The running active-registration server with a reference for the caller, or null.
    CNetServer *FindNetServer();
    void SetMaker(NetServerMaker maker);

private:
    std::mutex lock_; // guards the fields below
    std::map<int32_t, CNetServer *> servers_;
    bool engineStarted_ = false;
    NetServerMaker maker_ = nullptr;
};

NetServerMap &GetNetServerMap();
