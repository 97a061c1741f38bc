#pragma once
// The operations the TCP connection classes share; the server socket offers them to
// the connections attached to it.
#include "core/conn/socket_interface.h"

class CTcpSocket {
public:
    virtual ~CTcpSocket() = default;
    virtual int Listen(const char *address, int port, int value) = 0;
    virtual int StopListen() = 0;
    virtual int Connect(const char *localAddress, int localPort, const char *address, int port,
                        int timeoutMs) = 0;
    virtual void Close() = 0;
    virtual int EnableReconnect(bool on) = 0;
    virtual int EnableIdleCheck(bool on) = 0;
    virtual void SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) = 0;
    virtual const char *GetLoginReply(int *length) = 0;
    virtual void SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                              OptrinetPacketCallback third, void *user) = 0;
    // Sends on one accepted connection (the connection id); 1 or -1.
    virtual int Send(int value, int connId, const char *bytes, int length) = 0;
    virtual platform::ManualResetEvent *GetReplyEvent() = 0;
    virtual int HeartbeatTick() = 0;
};
