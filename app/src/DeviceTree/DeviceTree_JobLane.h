#pragma once
// Work that waits on a device, run on the global thread pool one piece at a time, in
// the order it was posted. The device library lets one call in at a time anyway: a lane
// keeps the waiting to one pool thread, so a device that never answers holds up its
// lane and nothing else of the pool.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace DeviceTree {

class JobLane {
public:
    JobLane() = default;
    ~JobLane();
    JobLane(const JobLane &) = delete;
    JobLane &operator=(const JobLane &) = delete;

    void post(std::function<void()> work);
    // Until nothing is queued or running.
    void waitIdle();
    // Drops what has not begun and waits for what runs (the end of a run of the client,
    // before the device library goes); the lane takes work again afterwards, for the next.
    void end();

private:
    void drain();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
};

} // namespace DeviceTree
