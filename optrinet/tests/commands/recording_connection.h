#pragma once
// A connection that keeps what it is asked to send and answers a set Send result.
#include <string>
#include <vector>

#include "../support/null_connection.h"
#include "core/conn/socket_interface.h"

namespace optrinettest {

struct RecordingConnection : NullConnection {
    int answer = 1;
    std::vector<std::string> *frames = nullptr; // when set, every frame is kept here
    std::string sent;                           // the last frame
    int EnableReconnect(bool) override { return 0; }
    int EnableIdleCheck(bool) override { return 0; }
    int SetBufferSize(int) override { return 0; }
    int Send(int, int, const char *bytes, int length) override {
        sent.assign(bytes, size_t(length));
        if (frames)
            frames->push_back(sent);
        return answer;
    }
};

} // namespace optrinettest
