#pragma once
// UDP sockets on the engine: TPUDPClient sends to one destination and receives from
// anyone (the source address reaches ITPListener::OnData as text); TPBroadcast is the
// same with broadcast switched on, sending to 255.255.255.255 unless told otherwise.
#include <deque>
#include <mutex>

#include "core/engine/tp_object.h"

class TPUDPClient : public ITPObject, public IOCPListener {
public:
    explicit TPUDPClient(ITPListener *listener, int engineId = 0);
    ~TPUDPClient() override;

    virtual int Close();
    virtual int OpenBind(const char *localAddress, int localPort, const char *destination, int port);
    // 1 open, 2 already open, -1 failed.
    virtual int Open(const char *destination, int port);
    // 1, or -1 (also for a full queue); consumes the caller's buffer reference.
    virtual int Send(int tag, CAutoBuffer *buffer);
    virtual int HeartbeatTick();
    int SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds);

    // The local port the socket is bound to, 0 without a socket.
    int LocalPort();

protected:
    // Makes the socket, binds it, joins the port and starts the first receive.
    int OpenSocket(uint32_t destination, int port, bool broadcast, bool markStarted);

    void OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) override;
    int OnDeal(int engineId, int connId, char *scratch, int scratchSize) override;
    void OnClose(int engineId, int connId) override;
    void OnSend(int engineId, int connId, int tag, int ok) override;

    std::mutex openMutex_; // serialises Open, OpenBind and Close

    // Guarded by stateLock_.
    QDTools::CMyReadWriteMutex stateLock_;
    TPSocket socket_ = kInvalidTPSocket;
    CPerHandleData *handle_ = nullptr;
    CPerIoData *io_ = nullptr;
    sockaddr_in destination_{};
    bool started_ = false;

private:
    std::mutex queueMutex_; // guards sendIdle_ and queue_
    bool sendIdle_ = true;
    std::deque<std::pair<int, CAutoBuffer *>> queue_;

    std::mutex heartbeatMutex_; // guards the heartbeat fields
    CAutoBuffer *heartbeat_ = nullptr;
    int32_t heartbeatPeriod_ = 10;
    uint32_t lastHeartbeat_ = 0;
    std::atomic<uint32_t> lastRecv_{0};
    std::atomic<bool> inDeal_{false};
};

class TPBroadcast : public TPUDPClient {
public:
    explicit TPBroadcast(ITPListener *listener, int engineId = 0) : TPUDPClient(listener, engineId) {}
    ~TPBroadcast() override { Close(); }
    int OpenBind(const char *localAddress, int localPort, const char *destination, int port) override;
    // A null destination sends to 255.255.255.255.
    int Open(const char *destination, int port) override;
};
