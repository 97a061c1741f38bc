#pragma once
// The estimated progress of an ffmpeg run, reported once a second while it runs:
// the run is expected to take twice the recording's duration.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vsdk::media {

// Receives the percent truncated to an integer (not capped at 100); the backend
// turns it into export stage 1 of the export's callback.
using ExportProgressCallback = std::function<void(int percent)>;

// count / (2 * totalSeconds) * 100; 0 when there is nothing to divide by.
double exportPercent(int64_t count, int64_t totalSeconds);

class ExportProgressThread {
public:
    explicit ExportProgressThread(std::chrono::milliseconds tick = std::chrono::seconds(1)) : tick_(tick) {}
    ~ExportProgressThread() { stop(); }
    ExportProgressThread(const ExportProgressThread &) = delete;
    ExportProgressThread &operator=(const ExportProgressThread &) = delete;

    // Starts the reports; a running thread is stopped first.
    void start(int64_t totalSeconds, ExportProgressCallback report);
    // Ends the reports: one more report follows at once when the run ended within a
    // tick, so even a short run reports once. Joins the thread. Never call it from
    // the callback.
    void stop();
    bool running() const;

private:
    void body(int64_t totalSeconds, ExportProgressCallback report);

    const std::chrono::milliseconds tick_;
    mutable std::mutex mutex_; // guards running_
    std::condition_variable wake_;
    bool running_ = false;
    std::thread thread_; // owned; joined by stop()
};

} // namespace vsdk::media
