#include "base/callback_gate.h"

#include "base/io_context_pool.h"

namespace zvnet {

void callback_gate::leave_closed() {
    std::lock_guard<std::mutex> l(m_);
    state_.fetch_sub(1);
    cv_.notify_all();
}

void callback_gate::close() {
    state_.fetch_or(kClosed);
    const io_context_pool &pool = io_context_pool::instance();
    if (pool.on_io_thread(0) || pool.on_io_thread(1))
        return;
    uint32_t own = 0;
    for (const passage *p = t_inside; p; p = p->outer)
        own += &p->gate == this ? 1 : 0;
    std::unique_lock<std::mutex> l(m_);
    // Callbacks of threads that wait here too are not waited for: two callbacks that both
    // stop their task would otherwise wait for each other.
    parked_ += own;
    if (own)
        cv_.notify_all();
    cv_.wait(l, [&] { return (state_.load() & ~kClosed) <= parked_; });
    parked_ -= own;
}

} // namespace zvnet
