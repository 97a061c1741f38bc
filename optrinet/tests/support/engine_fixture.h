/*
 * Runs the engine around each test and gives the test the means to feed it and watch it.
 * EngineTest shortens the waits, starts the engine and stops it again afterwards. Tests build
 * input with TestFrame and Buffer, and a Recorder given to the engine as listener stores what is
 * reported. Reports may arrive while the test is running, so Recorder guards its lists with one
 * mutex, and a test reads copies through Get, usually polled with Eventually.
 */
#pragma once
// A running engine with short waits for one test, and a listener that records what
// the engine reports.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/tp_engine.h"
#include "core/proto/frame_header.h"
#include "core/util/settings.h"
#include "platform/iocp.h"
#include "wait_until.h"

namespace optrinettest {

// One "second" of heartbeat periods and idle time-outs in the tests.
constexpr uint32_t kTestSecondMs = 50;

class EngineTest : public ::testing::Test {
protected:
    // The settings are reset and shortened before the start, so the engine never runs with the
    // long waits. If the start fails, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override {
        OptrinetSettings().Reset();
        OptrinetSettings().secondMs = kTestSecondMs;
        OptrinetSettings().reconnectRetryMs = 100;
        platform::iocpFaults().clear();
        ASSERT_EQ(StartTPEngine(), 1);
    }
    // Faults are cleared first so that an injected one cannot disturb the stop. The settings go
    // back only once the engine has been stopped.
    void TearDown() override {
        platform::iocpFaults().clear();
        StopTPEngine();
        OptrinetSettings().Reset();
    }
};

// Polls the predicate until it holds or the time is up.
inline bool Eventually(const std::function<bool()> &pred, int timeoutMs = 5000) {
    return testsupport::wait_until(pred, std::chrono::milliseconds(timeoutMs));
}

// Calls tick every few milliseconds for the given time.
inline void TickFor(const std::function<void()> &tick, int ms, int everyMs = 10) {
    // With 50 ms and a tick every 10 ms this makes about five calls. It can overrun by one sleep,
    // as the deadline is checked only before a tick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
}

// Only id and sequence are set; the other header fields keep their defaults.
inline std::string TestFrame(uint16_t id, const std::string &body, uint32_t seq = 0) {
    OptrinetFrameHeader h;
    h.messageId = id;
    h.sequence = seq;
    return BuildOptrinetFrame(h, body.data(), body.size());
}

inline CAutoBuffer *Buffer(const std::string &bytes) {
    // The caller gets its own reference and must give it back. The result is null when no buffer
    // could be made, so check it before use.
    CAutoBuffer *b = MakeAutoBuffer(int32_t(bytes.size()), bytes.data(), true);
    if (b)
        b->AddRef();
    return b;
}

// Records every ITPListener call.
struct Recorder : ITPListener {
    std::mutex m;
    std::string data;
    std::vector<std::string> peers;
    std::vector<int> sentTags;
    std::vector<int> closes;
    std::vector<int> disconnects;
    std::vector<int> reconnects;
    std::vector<int> connects;
    // OnConnect returns this to the engine; the connection is recorded whatever the value.
    int refuse = 0;

    // Joins all blocks into one string, so block borders are lost, while peers gets one entry per
    // call.
    int OnData(int, int, const char *bytes, int length, const char *peer) override {
        std::lock_guard<std::mutex> l(m);
        data.append(bytes, size_t(length));
        peers.emplace_back(peer);
        return 1;
    }
    // Leaves no trace in any list.
    int OnDealData(int, int, char *, int) override { return 1; }
    int OnSendData(int, int, int tag) override {
        std::lock_guard<std::mutex> l(m);
        sentTags.push_back(tag);
        return 1;
    }
    int OnConnect(int, int connId, const char *, int) override {
        std::lock_guard<std::mutex> l(m);
        connects.push_back(connId);
        return refuse;
    }
    int OnClose(int, int connId) override {
        std::lock_guard<std::mutex> l(m);
        closes.push_back(connId);
        return 1;
    }
    int OnDisconnect(int, int connId) override {
        std::lock_guard<std::mutex> l(m);
        disconnects.push_back(connId);
        return 1;
    }
    int OnReconnect(int, int connId) override {
        std::lock_guard<std::mutex> l(m);
        reconnects.push_back(connId);
        return 1;
    }
    // Returns a copy made under the lock, for example Get(&Recorder::closes), so the test can look
    // through it while callbacks go on adding.
    template <class T> T Get(T Recorder::*field) {
        std::lock_guard<std::mutex> l(m);
        return this->*field;
    }
};

} // namespace optrinettest
