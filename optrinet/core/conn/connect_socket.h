#pragma once
// Kind 3: one connection a device opened to the active-registration server, reached
// through that server's listening socket once attached to it. The server socket
// must outlive the connections attached to it.
#include <mutex>
#include <vector>

#include "core/conn/socket_interface.h"

class CconnectSocket;

// The listening socket as the connections it accepted reach it (CTcpSvrSocket).
class IListeningSocket {
public:
    // Closes one accepted connection on request, with its buffer and attachment;
    // nothing is reported.
    virtual int CloseClient(int connId) = 0;
    // Only when no connection is attached under the id yet.
    virtual void RegisterConnection(CconnectSocket *connection, int connId) = 0;
    // Erases the attachment (only that connection's, when one is named).
    virtual void UnregisterConnection(int connId, CconnectSocket *connection = nullptr) = 0;
    virtual int Send(int value, int connId, const char *bytes, int length) = 0;

protected:
    ~IListeningSocket() = default;
};

class CconnectSocket : public ISocketInterface {
public:
    CconnectSocket() = default;
    ~CconnectSocket() override;

    int Listen(const char *, int, int) override { return 0; }
    int StopListen() override { return 0; }
    int Connect(const char *, int, const char *, int, int) override { return 0; }
    int ConnectNoBind(const char *, int, int) override { return 0; }
    void Close() override;
    int EnableReconnect(bool) override { return 0; }
    int EnableIdleCheck(bool) override { return 0; }
    const char *GetLoginReply(int *) override { return nullptr; }
    void SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) override;
    int SetBufferSize(int) override { return 1; }
    char *GetBuffer(int) override { return nullptr; }
    void SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                      OptrinetPacketCallback third, void *user) override;
    int Send(int value, int ignored, const char *bytes, int length) override;
    // There is no login over an accepted connection: no event.
    platform::ManualResetEvent *GetReplyEvent() override { return nullptr; }
    int HeartbeatTick() override;

    // Binds this object to an accepted connection of the server socket.
    void Attach(IListeningSocket *server, int connId);
    // The server socket saw the connection close (called on its thread).
    void OnServerClose(int engineId, int connId);

    bool IsOpen() const { return open_.load(); }
    int ConnectionId();
    // The listening socket this connection was accepted by (null before Attach).
    IListeningSocket *GetServerSocket();
    // The user value of the callbacks (the session that owns this connection).
    void *User();

private:
    std::mutex mutex_; // guards the fields below
    int connId_ = 0;
    IListeningSocket *server_ = nullptr;
    OptrinetConnEventCallback connEvent_ = nullptr;
    OptrinetPacketCallback packet_ = nullptr;
    OptrinetPacketCallback third_ = nullptr;
    void *user_ = nullptr;
    std::vector<char> heartbeat_;
    int32_t heartbeatPeriod_ = 10;
    uint32_t lastHeartbeat_ = 0;

    std::atomic<bool> open_{false};
};
