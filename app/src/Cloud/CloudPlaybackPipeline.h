#pragma once
// The frame pipeline both cloud players share: a task queue emptied by the render
// thread (one demultiplexing pass per task), a frame queue of compressed video
// packets emptied by the video thread at the pace of the packets' durations and the
// speed factor, pause, and the stop that wakes and joins everything.
//
// Locks: queueMutex guards both queues, the packet pool and every wait on the queue
// conditions; pauseMutex guards paused for the unpaused condition. Neither is held
// while the frame callback runs. running, paused and the speed are read at loop
// heads without them.
#include "Cloud/CloudMediaPass.h"
#include "vsdk/api/CloudMedia.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Cloud {

class CloudPlaybackPipeline : public CloudPlayer, protected PassSink {
public:
    ~CloudPlaybackPipeline() override;

    void pause() override;
    void resume() override;
    // Steps 0..8 give 1/16 .. 16; any other step leaves the factor as it is.
    void setSpeed(unsigned int step) override;
    double speedFactor() const { return speed.load(); }
    bool onOwnThread() const override;

    static constexpr size_t frameLimit = 200;

protected:
    explicit CloudPlaybackPipeline(const VSDK_CLOUD_PlayInfo &info);

    struct PlaybackTask {
        std::string source;
        std::string date;
    };

    // One pass over a task's source.
    virtual void retranslate_file(const std::string &source, const std::string &date) = 0;

    // Thread bodies; each logs its stop line at the end.
    void render();
    void video_thread();
    virtual const char *videoStoppedText() const {
        return "CloudPlaybackThread[THREADS] video_thread() thread stopped";
    }

    // Sets running and clears paused; the caller starts its threads next.
    void beginPlay();
    // Steps of stopAll before the joins: false (nothing to do) when not running;
    // otherwise empties the queues, clears running and paused and wakes every waiter.
    bool haltPlay();
    static void joinThread(std::thread &thread);

    void addTask(PlaybackTask task);
    // Waits while the task queue holds more than limit tasks; false once stopped.
    bool waitForTaskRoom(size_t limit);
    // Sleeps on the monotonic clock unless the play stops first; false when stopped.
    bool sleepWhileRunning(std::chrono::milliseconds duration);

    // PassSink
    bool isRunning() const override { return running.load(); }
    void waitWhilePaused() override;
    void deliverAudio(const VSDK_FrameInfo &record) override;
    bool waitForFrameRoom() override;
    void queueVideo(const VSDK_FrameInfo &record, AVPacket *packet, int32_t durationMs,
                    std::shared_ptr<const std::vector<uint8_t>> extraData) override;
    AVPacket *takePacket() override;

    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<double> speed{1.0};
    const VSDK_FrameCallback callback;
    void *const userData;
    std::thread renderThread;
    std::thread videoThread;

private:
    struct QueuedFrame {
        VSDK_FrameInfo record;
        AVPacket *packet = nullptr; // owns a reference to the data the record points to
        int32_t durationMs = 0;
        std::shared_ptr<const std::vector<uint8_t>> extraData;
    };
    void releaseFrame(QueuedFrame &frame); // under queueMutex

    std::mutex pauseMutex;
    std::condition_variable unpaused;

    std::mutex queueMutex;
    std::condition_variable taskAvailable;
    std::condition_variable taskRoom;
    std::condition_variable frameAvailable;
    std::condition_variable frameRoom;
    std::condition_variable stopped; // wakes the paced sleeps
    std::deque<PlaybackTask> tasks;  // guarded by queueMutex
    std::deque<QueuedFrame> frames;  // guarded by queueMutex
    std::vector<AVPacket *> spare;   // guarded by queueMutex: emptied packets for reuse
};

} // namespace Cloud
