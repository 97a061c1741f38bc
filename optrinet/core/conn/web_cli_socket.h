#pragma once
// Kind 4: a connection whose connect and send do nothing. Nothing ever arrives on
// it, so a login over it ends with the reply wait's time-out.
#include "core/conn/tcp_cli_socket.h"

class CWebCliSocket : public CTcpCliSocket {
public:
    int Connect(const char *, int, const char *, int, int) override { return 1; }
    int ConnectNoBind(const char *, int, int) override { return 1; }
    int Send(int, int, const char *, int) override { return 1; }
    void Close() override {}
    void SetHeartbeat(const char *, int, int, int) override {}
    int EnableReconnect(bool) override { return 1; }
    int EnableIdleCheck(bool) override { return 1; }
    int HeartbeatTick() override { return 1; }
};
