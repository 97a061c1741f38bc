/*
 * Joins threads without a thread ever waiting for itself: OwnedThread::Join waits directly, or
 * passes its own running thread to LateJoins. Kept threads are joined by a later Keep once they
 * have ended, or by JoinAll.
 */
#include "core/util/owned_thread.h"

namespace {
thread_local bool t_owned = false;
} // namespace

bool OnOwnedThread() {
    return t_owned;
}
void MarkOwnedThread() {
    t_owned = true;
}

LateJoins &LateJoins::Instance() {
    static LateJoins joins;
    return joins;
}

LateJoins::~LateJoins() {
    JoinAll();
}

template <typename Match> std::vector<LateJoins::Kept> LateJoins::Take(Match match) {
    const std::thread::id self = std::this_thread::get_id();
    std::vector<Kept> taken;
    std::lock_guard<std::mutex> l(lock_);
    for (auto it = kept_.begin(); it != kept_.end();) {
        // A thread that joined itself would deadlock, so the caller's own entry stays listed.
        if (it->thread.get_id() != self && match(*it)) {
            taken.push_back(std::move(*it));
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void LateJoins::Keep(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
    // Joined outside the lock; an ended thread has nothing left but its return.
    for (Kept &k : Take([](const Kept &k) { return k.ended->load(); }))
        k.thread.join();
    if (!thread.joinable())
        return;
    std::lock_guard<std::mutex> l(lock_);
    kept_.push_back(Kept{std::move(thread), std::move(ended)});
}

void LateJoins::JoinAll() {
    // A kept thread ends once the host's callback it stopped itself from returns.
    for (Kept &k : Take([](const Kept &) { return true; }))
        k.thread.join();
}

size_t LateJoins::Count() {
    std::lock_guard<std::mutex> l(lock_);
    return kept_.size();
}

void OwnedThread::Join() {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
    {
        // Moved out under the lock but joined after it, so the running body can still call Started
        // or Join on this object. A repeated call finds no joinable thread and returns.
        std::lock_guard<std::mutex> l(lock_);
        thread.swap(thread_);
        ended.swap(ended_);
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        LateJoins::Instance().Keep(std::move(thread), std::move(ended));
    else
        thread.join();
}
