#pragma once
// One live play of an RTSP camera: a thread that reads the stream with libavformat
// and hands every packet of its last video stream to the play's frame callback.
//
// A read that ends by itself (the server went away, the stream is over or silent,
// or it never opened) hands the callback one VSDK_FRAME_STREAM_END record.
//
// Threads: begin and end run on the caller's thread (under the integrator's lock);
// run, FFmpeg's interrupt callback and the frame callback run on the runner's own
// thread. end waits for the thread, so the play record is never used after it.
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "vsdk/backend/play_records.h"

// Holds packets to the times their decode stamps give on the steady clock, so a
// burst plays at the stream's own pace; it never holds the stream behind real time.
// RTSP carries presentation stamps only, which jump back and forth with B-frames:
// FFmpeg's decode stamp is used where it has one, else the last decode time plus
// the packet's duration, else the largest presentation stamp so far.
//
// The schedule is anchored at the first timed packet. A late packet goes at once and
// leaves the anchor (the stream catches up); a step back (a restarted stream) starts
// the schedule again from the packet, and one further ahead than kMaxWait waits
// kMaxWait and starts it again from there.
class RtspPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kMaxWait{100};

    // A packet's stamps in microseconds of stream time; duration 0 when unknown.
    struct Stamps {
        std::optional<int64_t> decodeUs, presentUs;
        int64_t durationUs = 0;
    };

    // The wait before delivering a packet read at `now`.
    std::chrono::microseconds wait(const Stamps &stamps, Clock::time_point now);

private:
    std::optional<int64_t> decodeTime(const Stamps &stamps) const;

    bool anchored_ = false;
    Clock::time_point anchorAt_{};
    int64_t anchorUs_ = 0;
    std::optional<int64_t> lastUs_;
};

class RtspRunner : public QThread {
    Q_OBJECT

public:
    // How long the stream may stay silent before the read gives up (ms). A
    // deployment setting that tests shorten.
    static std::atomic<int> &stallLimitMs();
    static constexpr int kDefaultStallLimitMs = 5000;
    static constexpr int kOpenAttempts = 5;

    RtspRunner() = default;
    ~RtspRunner() override;

    // Copies the address and starts reading for the play, at the caller's priority.
    void begin(const std::string &url, VSDK_LivePlayInfoInternal *play);
    // Asks the read to stop and waits until the thread has finished.
    void end();
    VSDK_LivePlayInfoInternal *play() const { return play_; }

protected:
    void run() override;

private:
    static int interruptCallback(void *opaque);
    void touch();
    void read();
    void deliver(const VSDK_FrameInfo &frame);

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
