#pragma once
// The listening counterpart of CTcpCliSocket: accepts every connection, keeps a
// reassembly buffer and the peer address per accepted connection, and hands each
// whole frame to the server's packet callback with the connection id.
//
// Threads: the accept thread creates buffers (OnConnect), the engine's workers
// append, the deal thread cuts and calls the packet callback; a connection's close
// reaches the CconnectSocket attached to it on the thread that saw the close.
// The attachment map's lock is never taken while the buffer map's is held.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/conn/connect_socket.h"
#include "core/conn/frame_reassembler.h"
#include "core/conn/tcp_socket.h"
#include "core/engine/tp_tcp_server.h"

class CTcpSvrSocket : public CTcpSocket, public IListeningSocket, protected ITPListener {
public:
    CTcpSvrSocket();
    ~CTcpSvrSocket() override;

    static int StartEngine() { return StartTPEngine(); }
    static int StopEngine() { return StopTPEngine(); }

    int Listen(const char *address, int port, int value) override;
    int StopListen() override;
    int Connect(const char *, int, const char *, int, int) override { return 1; }
    void Close() override {}
    int EnableReconnect(bool on) override;
    int EnableIdleCheck(bool on) override;
    void SetHeartbeat(const char *, int, int, int) override {}
    const char *GetLoginReply(int *) override { return nullptr; }
    void SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                      OptrinetPacketCallback third, void *user) override;
    int Send(int value, int connId, const char *bytes, int length) override;
    platform::ManualResetEvent *GetReplyEvent() override { return &event_; }
    // Closes the first connection idle past the idle time-out (one per call).
    int HeartbeatTick() override;

    int CloseClient(int connId) override;
    void RegisterConnection(CconnectSocket *connection, int connId) override;
    void UnregisterConnection(int connId, CconnectSocket *connection = nullptr) override;
    // Whether a connection is attached under the id; *user its callbacks' user value.
    bool AttachedUser(int connId, void **user);
    // The peer address text of an accepted connection, "" when the id is unknown.
    std::string PeerAddress(int connId);

    int LocalPort() { return server_.LocalPort(); }
    void SetIdleTimeout(int seconds) { server_.SetIdleTimeout(seconds); }

protected:
    int OnData(int engineId, int connId, const char *data, int length, const char *peer) override;
    int OnDealData(int engineId, int connId, char *scratch, int scratchSize) override;
    int OnSendData(int, int, int) override { return 1; }
    int OnConnect(int engineId, int connId, const char *peer, int port) override;
    int OnClose(int engineId, int connId) override;
    int OnDisconnect(int, int) override { return 1; }
    int OnReconnect(int, int) override { return 1; }
    bool HasReceiveRoom(int engineId, int connId) override;

private:
    struct ConnectionBuffer {
        QDTools::CMyReadWriteMutex lock; // guards reassembly and broken
        CFrameReassembler reassembly;
        bool broken = false;
        std::string peer;
    };
    void Forget(int connId); // drops the buffer and the attachment

    platform::ManualResetEvent event_;
    std::mutex callbackMutex_; // guards the three values below
    OptrinetConnEventCallback connEvent_ = nullptr;
    OptrinetPacketCallback packet_ = nullptr;
    void *user_ = nullptr;
    std::atomic<int32_t> sendTag_{0};

    QDTools::CMyReadWriteMutex buffersLock_;
    std::map<int, std::unique_ptr<ConnectionBuffer>> buffers_; // guarded by buffersLock_

    QDTools::CMyReadWriteMutex attachedLock_;
    std::map<int, CconnectSocket *> attached_; // guarded by attachedLock_

    TPTCPServer server_; // last: it stops first
};
