/*
 * post() queues work and starts drain() on the pool only while none is active; m_running, guarded
 * by m_mutex, tells waitIdle() and end() when that drain has stopped.
 */
#include "DeviceTree/DeviceTree_JobLane.h"

#include <QThreadPool>

namespace DeviceTree {

JobLane::~JobLane() {
    end();
}

void JobLane::post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(work));
    if (m_running)
        return;
    m_running = true;
    QThreadPool::globalInstance()->start([this] { drain(); });
}

void JobLane::drain() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                m_running = false;
                m_idle.notify_all();
                return;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run without the lock, so that post() is not blocked meanwhile, even when the work itself
        // calls it.
        work();
    }
}

void JobLane::waitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running; });
}

void JobLane::end() {
    // Declared before the lock, so the dropped work is destroyed after the mutex is released.
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
    m_idle.wait(lock, [this] { return !m_running; });
}

} // namespace DeviceTree
