#pragma once
// A TCP client connection on the engine, with heartbeat, idle check and reconnect
// driven by HeartbeatTick (the SDK's tick thread calls it every 2 s).
//
// Threads: Connect, Send and Close run on API threads, HeartbeatTick on the tick
// thread, the IOCPListener calls on the engine's workers and deal thread. Close and
// Send may be called from the listener's callbacks; Connect and HeartbeatTick not.
// A loss (idle time-out, peer close, a stream the owner gave up) is reported once
// through ITPListener::OnDisconnect; a reconnect through OnReconnect.
// A subclass calls Close() in its own destructor, before its part is gone.
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/engine/tp_object.h"
#include "core/util/qdtools.h"

class TPTCPClient : public ITPObject, public IOCPListener {
public:
    explicit TPTCPClient(ITPListener *listener, int engineId = 0);
    ~TPTCPClient() override;

    virtual int Close();
    virtual int ConnectBind(const char *localAddress, int localPort, const char *address, int port,
                            int timeoutMs);
    // 1 connected, 2 already connected, -1 failed.
    virtual int Connect(const char *address, int port, int timeoutMs);
    // 1 queued or posted, -1 failure, -2 not connected, -3 queue full; the caller's
    // reference on the buffer is consumed in every case.
    virtual int Send(int tag, CAutoBuffer *buffer);
    virtual int SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds);
    // 1, or 0 when a reconnect could not make its socket.
    virtual int HeartbeatTick();
    virtual int SetBufferSize(int size);
    virtual char *GetBuffer(int index);

    bool IsConnected();
    // The connection id of the socket in use (its low 32 bits), 0 without one.
    int ConnectionId();

    // The owner gave up on the stream (its bytes can no longer be framed): the
    // connection counts as lost now; the report follows from the deal thread.
    void MarkStreamLost();

protected:
    // Before the first receive of every new socket (connect and reconnect).
    virtual void OnStreamStart() {}

    void OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) override;
    int OnDeal(int engineId, int connId, char *scratch, int scratchSize) override;
    void OnClose(int engineId, int connId) override;
    void OnSend(int engineId, int connId, int tag, int ok) override;

private:
    struct QueuedSend {
        int tag;
        CAutoBuffer *buffer;
    };
    struct Link { // one socket with its records
        TPSocket socket = kInvalidTPSocket;
        CPerHandleData *handle = nullptr;
        CPerIoData *io = nullptr;
    };

    bool Resolve(sockaddr_storage &out, socklen_t &length) const;
    bool StartConnect(Link &link);
    int PollConnect(const Link &link, int timeoutMs);
    // Puts a connected link in use and posts its first receive; false (link let go) otherwise.
    bool Install(Link &link, uint32_t closeGeneration);
    Link Steal();
    // Starts the receive parked for want of room, once there is room (deal thread).
    void ResumeReceive(int engineId, int connId);
    void DropQueue();
    void DiscardPending();

    // Guarded by stateLock_ (read in Send, OnSend, OnRecv; write when it changes).
    QDTools::CMyReadWriteMutex stateLock_;
    Link link_;
    bool connected_ = false;
    bool closing_ = false;
    uint32_t closeGeneration_ = 0;
    // The receive record waiting for room; set and taken under the state lock in
    // read mode (by the worker and the deal thread), cleared in write mode.
    std::atomic<CPerIoData *> parked_{nullptr};

    // Guarded by queueMutex_.
    std::mutex queueMutex_;
    bool sendIdle_ = true;
    std::deque<QueuedSend> queue_;

    // Connect and HeartbeatTick run one at a time under opMutex_.
    std::mutex opMutex_;
    std::string remoteText_; // address and port connects and reconnects go to
    uint16_t remotePort_ = 0;
    bool freshNeeded_ = true;
    Link pending_; // a reconnect's socket while its connect runs
    uint32_t lastAttempt_ = 0;

    // Guarded by heartbeatMutex_.
    std::mutex heartbeatMutex_;
    CAutoBuffer *heartbeat_ = nullptr; // one reference held
    int32_t heartbeatPeriod_ = 10;
    uint32_t lastHeartbeat_ = 0;

    std::atomic<uint32_t> lastRecv_{0};
    std::atomic<bool> lossPending_{false};
    std::atomic<bool> inDeal_{false};

    std::mutex spareMutex_; // guards spare_
    QDTools::ZeroedBytes spare_[4];
};
