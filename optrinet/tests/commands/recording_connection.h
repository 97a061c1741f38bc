#pragma once
// A connection that keeps what it is asked to send and answers a set Send result.
#include <string>
#include <vector>

#include "core/conn/socket_interface.h"

namespace optrinettest {

struct RecordingConnection : ISocketInterface {
    int answer = 1;
    std::vector<std::string> *frames = nullptr; // when set, every frame is kept here
    std::string sent;                           // the last frame
    int Listen(const char *, int, int) override { return 0; }
    int StopListen() override { return 0; }
    int Connect(const char *, int, const char *, int, int) override { return 1; }
    int ConnectNoBind(const char *, int, int) override { return 1; }
    void Close() override {}
    int EnableReconnect(bool) override { return 0; }
    int EnableIdleCheck(bool) override { return 0; }
    const char *GetLoginReply(int *) override { return nullptr; }
    void SetHeartbeat(const char *, int, int, int) override {}
    int SetBufferSize(int) override { return 0; }
    char *GetBuffer(int) override { return nullptr; }
    void SetCallbacks(OptrinetConnEventCallback, OptrinetPacketCallback, OptrinetPacketCallback, void *) override {}
    int Send(int, int, const char *bytes, int length) override {
        sent.assign(bytes, size_t(length));
        if (frames)
            frames->push_back(sent);
        return answer;
    }
    platform::ManualResetEvent *GetReplyEvent() override { return nullptr; }
    int HeartbeatTick() override { return 1; }
};

} // namespace optrinettest
