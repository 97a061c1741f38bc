#pragma once
// One live play of an RTSP camera: a thread that reads the stream with libavformat
// and hands every packet of its last video stream to the play's frame callback.
//
// Threads: begin and end run on the caller's thread (under the integrator's lock);
// run, FFmpeg's interrupt callback and the frame callback run on the runner's own
// thread. end waits for the thread, so the play record is never used after it.
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <string>

#include "vsdk/backend/play_records.h"

class RtspRunner : public QThread {
    Q_OBJECT

public:
    // How long the stream may stay silent before the read gives up (ms). A
    // deployment setting that tests shorten.
    static std::atomic<int> &stallLimitMs();
    static constexpr int kDefaultStallLimitMs = 5000;
    static constexpr int kOpenAttempts = 5;
    static constexpr uint64_t kMaxPaceWaitMs = 100;

    RtspRunner() = default;
    ~RtspRunner() override;

    // Copies the address and starts reading for the play, at the caller's priority.
    void begin(const std::string &url, VSDK_LivePlayInfoInternal *play);
    // Asks the read to stop and waits until the thread has finished.
    void end();
    VSDK_LivePlayInfoInternal *play() const { return play_; }

    // The wait before a packet of time `packetMs` when the latest so far was `latestMs`.
    static uint64_t paceWaitMs(uint64_t packetMs, uint64_t latestMs);

protected:
    void run() override;

private:
    static int interruptCallback(void *opaque);
    void touch();
    void read();

    // The end of a read, told through the standard library as well: QThread::wait
    // synchronises through Qt's own futexes, which thread checkers cannot see.
    std::mutex doneLock_;
    std::condition_variable doneSignal_;
    bool done_ = true; // guarded by doneLock_

    std::atomic<bool> running_{false};
    std::atomic<int64_t> lastActivityMs_{0}; // steady clock
    std::string url_;
    VSDK_LivePlayInfoInternal *play_ = nullptr;
};
