#pragma once
// The connection a device session holds: a TCP client of the engine (kind 0), a
// connection a device opened to the active-registration server (kind 3), or a kind
// whose connect and send do nothing (kind 4). Each cuts its byte stream into frames
// and hands them to the packet callback.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync.h"

// (engine id, connection id, role, channel number, user)
using OptrinetConnEventCallback = int (*)(int engineId, int connId, int role, int channel, void *user);
// (engine id, connection id, the frame from its first header byte, its whole length, user).
// The frame is valid only during the call; the callee may change it in place.
using OptrinetPacketCallback = int (*)(int engineId, int connId, char *frame, int length, void *user);

enum OptrinetSocketKind : int {
    kOptrinetSocketTcpClient = 0,
    kOptrinetSocketAccepted = 3,
    kOptrinetSocketInert = 4,
};

class ISocketInterface {
public:
    virtual ~ISocketInterface() = default;

    virtual int Listen(const char *address, int port, int value) = 0;
    virtual int StopListen() = 0;
    // 1 connected, 2 already connected, -1 failed.
    virtual int Connect(const char *localAddress, int localPort, const char *address, int port,
                        int timeoutMs) = 0;
    virtual int ConnectNoBind(const char *address, int port, int timeoutMs) = 0;
    virtual void Close() = 0;
    virtual int EnableReconnect(bool on) = 0;
    virtual int EnableIdleCheck(bool on) = 0;
    // The stored login reply frame (header included) and its length, or null.
    virtual const char *GetLoginReply(int *length) = 0;
    virtual void SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) = 0;
    virtual int SetBufferSize(int size) = 0;
    // One of four spare buffers (index 0..3), or null.
    virtual char *GetBuffer(int index) = 0;
    // The third callback is kept and never called by a device connection.
    virtual void SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                              OptrinetPacketCallback third, void *user) = 0;
    // 1, -1, -2 not connected, -3 queue full.
    virtual int Send(int value, int ignored, const char *bytes, int length) = 0;
    // The event set when a login reply is stored, or null.
    virtual platform::ManualResetEvent *GetReplyEvent() = 0;
    // 1, or 0 when a reconnect could not make its socket.
    virtual int HeartbeatTick() = 0;

    // The session's sub-connection role (0 main connection, 1..8 sub-connections)
    // and the device channel it was opened for, reported with every connection event.
    void SetRole(int role) { role_ = role; }
    void SetChannel(int channel) { channel_ = channel; }
    int Role() const { return role_.load(); }
    int Channel() const { return channel_.load(); }

private:
    std::atomic<int32_t> role_{0};
    std::atomic<int32_t> channel_{0};
};

// Null for any kind but 0, 3 and 4, or when memory runs out.
std::unique_ptr<ISocketInterface> SocketFactory(int kind);
