#pragma once
// A connection that does nothing and says it went well: the base of the tests' own
// connections, which override what they record or script.
#include "core/conn/socket_interface.h"

namespace optrinettest {

struct NullConnection : ISocketInterface {
    int Listen(const char *, int, int) override { return 0; }
    int StopListen() override { return 0; }
    int Connect(const char *, int, const char *, int, int) override { return 1; }
    int ConnectNoBind(const char *, int, int) override { return 1; }
    void Close() override {}
    int EnableReconnect(bool) override { return 1; }
    int EnableIdleCheck(bool) override { return 1; }
    const char *GetLoginReply(int *) override { return nullptr; }
    void SetHeartbeat(const char *, int, int, int) override {}
    int SetBufferSize(int) override { return 1; }
    char *GetBuffer(int) override { return nullptr; }
    void SetCallbacks(OptrinetConnEventCallback, OptrinetPacketCallback, OptrinetPacketCallback,
                      void *) override {}
    int Send(int, int, const char *, int) override { return 1; }
    platform::ManualResetEvent *GetReplyEvent() override { return nullptr; }
    int HeartbeatTick() override { return 1; }
};

} // namespace optrinettest
