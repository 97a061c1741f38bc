#pragma once
// Kind 0: a TCP client connection to a device with its own frame reassembly (4 MB)
// and the store of the login reply (at most 200 bytes, header included, because
// that is all a login reply of the family carries).
//
// Threads: bytes are appended on the engine's workers, frames cut and handed to the
// packet callback on the deal thread (without the reassembly lock, so the callback
// may send on this connection), HeartbeatTick runs on the SDK's tick thread.
#include <mutex>

#include "core/conn/frame_reassembler.h"
#include "core/conn/socket_interface.h"
#include "core/engine/tp_tcp_client.h"

class CTcpCliSocket : public ISocketInterface, protected ITPListener {
public:
    static constexpr int kLoginReplyMax = 200;
    static constexpr uint16_t kLoginReplyId = 1001;

    CTcpCliSocket();
    ~CTcpCliSocket() override;

    static int StartEngine() { return StartTPEngine(); }
    static int StopEngine() { return StopTPEngine(); }

    int Listen(const char *, int, int) override { return 0; }
    int StopListen() override { return 0; }
    int Connect(const char *localAddress, int localPort, const char *address, int port,
                int timeoutMs) override;
    int ConnectNoBind(const char *address, int port, int timeoutMs) override;
    void Close() override;
    int EnableReconnect(bool on) override;
    int EnableIdleCheck(bool on) override;
    const char *GetLoginReply(int *length) override;
    void SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) override;
    int SetBufferSize(int size) override { return client_.SetBufferSize(size); }
    char *GetBuffer(int index) override { return client_.GetBuffer(index); }
    void SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                      OptrinetPacketCallback third, void *user) override;
    int Send(int value, int ignored, const char *bytes, int length) override;
    platform::ManualResetEvent *GetReplyEvent() override { return &loginEvent_; }
    int HeartbeatTick() override;

    bool IsConnected() { return client_.IsConnected(); }
    int ConnectionId() { return client_.ConnectionId(); }

protected:
    int OnData(int engineId, int connId, const char *data, int length, const char *peer) override;
    int OnDealData(int engineId, int connId, char *scratch, int scratchSize) override;
    int OnSendData(int, int, int) override { return 1; }
    int OnConnect(int, int, const char *, int) override { return 1; }
    int OnClose(int, int) override { return 1; }
    int OnDisconnect(int engineId, int connId) override;
    int OnReconnect(int, int) override { return 1; }
    bool HasReceiveRoom(int engineId, int connId) override;

private:
    class Client : public TPTCPClient {
    public:
        Client(CTcpCliSocket &owner) : TPTCPClient(&owner), owner_(owner) {}
        ~Client() override { Close(); }

    protected:
        void OnStreamStart() override { owner_.ResetReassembly(); }

    private:
        CTcpCliSocket &owner_;
    };

    struct Callbacks {
        OptrinetConnEventCallback connEvent = nullptr;
        OptrinetPacketCallback packet = nullptr;
        OptrinetPacketCallback third = nullptr;
        void *user = nullptr;
    };
    Callbacks GetCallbacks();
    void ResetReassembly();

    std::mutex callbackMutex_; // guards callbacks_
    Callbacks callbacks_;

    std::mutex loginMutex_; // guards the stored login reply
    char loginReply_[kLoginReplyMax] = {};
    int loginReplyLength_ = 0;
    platform::ManualResetEvent loginEvent_;

    QDTools::CMyReadWriteMutex reassemblyLock_; // guards reassembly_ and broken_
    CFrameReassembler reassembly_;
    bool broken_ = false; // bytes were lost: nothing more is framed until a new stream

    Client client_; // last: it goes first, so no engine call arrives after the rest
};
