/*
 * Moves a play's data from queued tasks to the frame callback. The render thread hands each task
 * to retranslate_file; video from that pass enters the frame queue through waitForFrameRoom,
 * takePacket and queueVideo, and the video thread delivers it, sleeps for its duration and returns
 * the emptied packet to the pool. Full queues hold back whoever fills them. A derived class calls
 * beginPlay before it creates its threads, since their loops end at once when running is false,
 * and haltPlay before it joins them.
 */
#include "Cloud/CloudPlaybackPipeline.h"

#include "vsdk/util/vsdk_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Cloud {

namespace {

constexpr double speedTable[] = {0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};

} // namespace

CloudPlaybackPipeline::CloudPlaybackPipeline(const VSDK_CLOUD_PlayInfo &info)
    : callback(info.callback), userData(info.userData) {}

CloudPlaybackPipeline::~CloudPlaybackPipeline() {
    // The derived destructor has stopped and joined the threads.
    std::lock_guard<std::mutex> lock(queueMutex);
    // Frames go before the pool: releaseFrame may put their packets into spare, and the next loop
    // frees them there.
    for (QueuedFrame &frame : frames)
        releaseFrame(frame);
    frames.clear();
    for (AVPacket *packet : spare)
        av_packet_free(&packet);
    spare.clear();
}

void CloudPlaybackPipeline::pause() {
    {
        std::lock_guard<std::mutex> lock(pauseMutex);
        paused.store(true);
    }
    unpaused.notify_all();
}

void CloudPlaybackPipeline::resume() {
    {
        // Changing the flag under the mutex keeps waitWhilePaused from testing the old value and
        // falling asleep just after the notify.
        std::lock_guard<std::mutex> lock(pauseMutex);
        paused.store(false);
    }
    unpaused.notify_all();
}

// The new factor counts from the next wait video_thread computes; a sleep under way keeps its
// length. A 40 ms packet waits 10 ms at step 6 (4.0) and 640 ms at step 0 (0.0625).
void CloudPlaybackPipeline::setSpeed(unsigned int step) {
    if (step < sizeof speedTable / sizeof speedTable[0])
        speed.store(speedTable[step]);
}

// A thread not started or already joined has an empty id, which equals no running thread's. Inside
// the callback this is true, and there stopAll would make a thread join itself.
bool CloudPlaybackPipeline::onOwnThread() const {
    const std::thread::id self = std::this_thread::get_id();
    return self == renderThread.get_id() || self == videoThread.get_id();
}

void CloudPlaybackPipeline::beginPlay() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        running.store(true);
    }
    std::lock_guard<std::mutex> lock(pauseMutex);
    paused.store(false);
}

bool CloudPlaybackPipeline::haltPlay() {
    if (!running.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        tasks.clear();
        // Emptied in the same locked section that clears running, so queueVideo, which tests
        // running under this mutex, can't add a frame afterwards.
        for (QueuedFrame &frame : frames)
            releaseFrame(frame);
        frames.clear();
        // Changed under the queue mutex, so no waiter misses it.
        running.store(false);
    }
    {
        // waitWhilePaused looks at paused alone, so without this a paused video thread would never
        // reach its running test and the join would hang.
        std::lock_guard<std::mutex> lock(pauseMutex);
        paused.store(false);
    }
    taskAvailable.notify_all();
    taskRoom.notify_all();
    frameAvailable.notify_all();
    frameRoom.notify_all();
    stopped.notify_all();
    unpaused.notify_all();
    return true;
}

void CloudPlaybackPipeline::joinThread(std::thread &thread) {
    if (thread.joinable())
        thread.join();
}

// Drops the packet's data but keeps the emptied packet for takePacket, up to frameLimit of them.
// The record's data pointers are dead after this.
void CloudPlaybackPipeline::releaseFrame(QueuedFrame &frame) {
    if (frame.packet) {
        av_packet_unref(frame.packet);
        if (spare.size() < frameLimit)
            spare.push_back(frame.packet);
        else
            av_packet_free(&frame.packet);
        frame.packet = nullptr;
    }
    frame.extraData.reset();
}

void CloudPlaybackPipeline::addTask(PlaybackTask task) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        tasks.push_back(std::move(task));
    }
    taskAvailable.notify_all();
}

bool CloudPlaybackPipeline::waitForTaskRoom(size_t limit) {
    std::unique_lock<std::mutex> lock(queueMutex);
    taskRoom.wait(lock, [&] { return tasks.size() <= limit || !running.load(); });
    return running.load();
}

bool CloudPlaybackPipeline::sleepWhileRunning(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(queueMutex);
    // wait_for returns the predicate's value, true when the play stopped, hence the negation.
    return !stopped.wait_for(lock, duration, [&] { return !running.load(); });
}

void CloudPlaybackPipeline::waitWhilePaused() {
    std::unique_lock<std::mutex> lock(pauseMutex);
    unpaused.wait(lock, [&] { return !paused.load(); });
}

void CloudPlaybackPipeline::deliverAudio(const VSDK_FrameInfo &record) {
    if (callback)
        callback(0, &record, userData);
}

bool CloudPlaybackPipeline::waitForFrameRoom() {
    std::unique_lock<std::mutex> lock(queueMutex);
    frameRoom.wait(lock, [&] { return frames.size() < frameLimit || !running.load(); });
    return running.load();
}

// The caller owns the packet until queueVideo takes it over, which it does even when the play has
// stopped. The result is null if the allocation fails.
AVPacket *CloudPlaybackPipeline::takePacket() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!spare.empty()) {
            AVPacket *packet = spare.back();
            spare.pop_back();
            return packet;
        }
    }
    return av_packet_alloc();
}

void CloudPlaybackPipeline::queueVideo(const VSDK_FrameInfo &record, AVPacket *packet, int32_t durationMs,
                                       std::shared_ptr<const std::vector<uint8_t>> extraData) {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        QueuedFrame frame{record, packet, durationMs, std::move(extraData)};
        if (!running.load()) {
            releaseFrame(frame); // a stop came between the room and here
            return;
        }
        frames.push_back(std::move(frame));
    }
    frameAvailable.notify_all();
}

void CloudPlaybackPipeline::render() {
    while (running.load()) {
        PlaybackTask task;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            taskAvailable.wait(lock, [&] { return !tasks.empty() || !running.load(); });
            if (!running.load())
                break;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        // Announced before the pass, so the producer can fetch the next source while this one
        // plays.
        taskRoom.notify_all();
        retranslate_file(task.source, task.date);
    }
    vsdk::vsdkLog("CloudPlaybackThread[THREADS] render() thread stopped");
}

void CloudPlaybackPipeline::video_thread() {
    while (running.load()) {
        waitWhilePaused();
        QueuedFrame frame;
        {
            std::unique_lock<std::mutex> lock(queueMutex);
            frameAvailable.wait(lock, [&] { return !frames.empty() || !running.load(); });
            if (!running.load())
                break;
            frame = std::move(frames.front());
            frames.pop_front();
        }
        frameRoom.notify_all();
        if (callback)
            callback(0, &frame.record, userData);
        // The division is cut to whole milliseconds: 33 ms at factor 16 waits 2 ms, 10 ms waits
        // none.
        const auto wait = static_cast<int32_t>(frame.durationMs / speed.load());
        if (wait > 0)
            sleepWhileRunning(std::chrono::milliseconds(wait));
        // This frame has left the queue, so haltPlay can't release it; it is released here even
        // when the sleep was cut short.
        std::lock_guard<std::mutex> lock(queueMutex);
        releaseFrame(frame);
    }
    vsdk::vsdkLog(videoStoppedText());
}

} // namespace Cloud
