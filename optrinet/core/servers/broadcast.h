#pragma once
// The UDP socket of the LAN search: collects the datagrams of each answering device
// in a 16 KiB buffer of its own and hands whole frames to the search callback.
//
// Threads: OnData runs on the engine's workers (one call per datagram), OnDealData
// on the deal thread; the list lock orders them and the callback runs without it.
#include <cstdint>
#include <list>
#include <memory>

#include "core/engine/tp_udp_client.h"
#include "core/util/qdtools.h"

class CBroadcast : public ITPListener {
public:
    static constexpr int kSenderBufferSize = 16384;
    // (receiver, frame, length, reserved, user)
    using Callback = void (*)(CBroadcast *receiver, void *frame, int length, void *reserved, void *user);

    CBroadcast();
    ~CBroadcast() override;

    void SetCallback(Callback callback, void *user);
    // Bound to the local address and port, sending to 255.255.255.255 at the port.
    int Start(const char *localAddress, int localPort, int destinationPort);
    // A copy of the data queued on the socket; -1 when no buffer could be made.
    int Send(const void *data, int length);
    int Close();
    int LocalPort() { return socket_.LocalPort(); }

    int OnData(int engineId, int connId, const char *data, int length, const char *peer) override;
    int OnDealData(int engineId, int connId, char *scratch, int scratchSize) override;
    int OnSendData(int, int, int) override { return 1; }
    int OnConnect(int, int, const char *, int) override { return 1; }
    int OnClose(int, int) override { return 1; }
    int OnDisconnect(int, int) override { return 1; }
    int OnReconnect(int, int) override { return 1; }

private:
    struct SenderBuffer {
        char address[16];
        int32_t filled;
        int32_t consumed;
        char data[kSenderBufferSize];
    };

    QDTools::CMyReadWriteMutex lock_; // guards the fields below
    std::list<std::unique_ptr<SenderBuffer>> senders_;
    Callback callback_ = nullptr;
    void *user_ = nullptr;
    std::atomic<int32_t> sendTag_{0};

    TPBroadcast socket_; // last: it closes first
};
