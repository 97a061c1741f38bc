/*
 * Carries a request from start to completion for the adapters built on it. start_common enters it
 * in the table and queues the worker; complete, with_entry and take_entry then meet on map_lock_.
 * Presence in the table is the signal between worker and stop: once the entry is gone, no callback
 * may follow.
 */
#include "p2p/vendor_tunnel.h"

#include "base/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zvnet {

void p2p_log(const char *format, ...) {
    if (!log_enabled(gEnableP2PStatus))
        return;
    char line[1000];
    va_list ap;
    va_start(ap, format);
    // Text beyond 999 characters is cut. The finished line is printed through %s, so a percent
    // sign in it is not read as a conversion.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    LogPrintTimestamped("%s", line);
}

p2p_vendor_tunnel::p2p_vendor_tunnel() : pool_(new platform::WorkItemPool) {}

p2p_vendor_tunnel::~p2p_vendor_tunnel() {
    join_workers();
}

// Derived destructors call this first, while run_worker and their members still exist. Afterwards
// the pool is null: queue_item refuses and wait_idle reports true.
void p2p_vendor_tunnel::join_workers() {
    // The pool's destructor joins every worker and stop item still running.
    pool_.reset();
}

bool p2p_vendor_tunnel::wait_idle(int timeout_ms) {
    return !pool_ || pool_->waitAll(std::chrono::milliseconds(timeout_ms));
}

size_t p2p_vendor_tunnel::pending_requests() const {
    std::lock_guard<std::mutex> lock(map_lock_);
    return table_.size();
}

bool p2p_vendor_tunnel::queue_item(std::function<void()> item) {
    return pool_ && pool_->queue(std::move(item));
}

// Returns the request number, or 0 for a null request or when the pool refuses the worker.
int p2p_vendor_tunnel::start_common(const P2PTunnelRequest *request, const char *start_line) {
    if (!request)
        return 0;
    auto w = std::make_shared<p2p_work>();
    w->req = *request;
    w->id.assign(w->req.device_id, strnlen(w->req.device_id, sizeof w->req.device_id));
    w->prefix = log_prefix(w->req.alone != 0);
    w->request = NextRequestNumber();
    {
        P2PMappingEntry e;
        e.alone = w->req.alone;
        std::snprintf(e.id, sizeof e.id, "%.32s", w->id.c_str());
        e.request = w->request;
        e.owner = w->req.owner;
        e.p2p_type = w->req.p2p_type;
        std::lock_guard<std::mutex> lock(map_lock_);
        // Entered before queueing, because the worker may look for its entry before this function
        // goes on.
        table_[w->request] = e;
    }
    if (!queue_item([this, w] { run_worker(*w); })) {
        std::lock_guard<std::mutex> lock(map_lock_);
        table_.erase(w->request);
        return 0;
    }
    p2p_log(start_line, w->prefix.c_str(), w->id.c_str(), agents_.load());
    return w->request;
}

// The callback runs with map_lock_ held, so a stop waits for it to return. It must not start or
// stop a request on its own thread, which would lock the same mutex again.
bool p2p_vendor_tunnel::complete(const p2p_work &w, uint16_t port, P2PMappingInfo info,
                                 const std::function<void(P2PMappingEntry &)> &store) {
    std::lock_guard<std::mutex> lock(map_lock_);
    auto it = table_.find(w.request);
    if (it == table_.end())
        return false; // stopped meanwhile: no callback
    if (port != 0) {
        if (it->second.local_port != 0 && it->second.local_port != port)
            ReleaseLocalPort(this, it->second.local_port);
        if (store)
            store(it->second);
        it->second.local_port = port;
    } else {
        table_.erase(it);
    }
    info.user = w.req.user;
    info.request = uint32_t(w.request);
    if (w.req.callback) {
        w.req.callback(port, &info);
    } else if (w.req.callback_ex) {
        P2PMappingInfoEx ex;
        ex.info = info;
        w.req.callback_ex(port, &ex);
    }
    return true;
}

bool p2p_vendor_tunnel::with_entry(int request, const std::function<void(P2PMappingEntry &)> &f) {
    std::lock_guard<std::mutex> lock(map_lock_);
    auto it = table_.find(request);
    if (it == table_.end())
        return false;
    f(it->second);
    return true;
}

bool p2p_vendor_tunnel::entry_exists(int request) const {
    std::lock_guard<std::mutex> lock(map_lock_);
    return table_.count(request) != 0;
}

bool p2p_vendor_tunnel::take_entry(int request, P2PMappingEntry &out) {
    std::lock_guard<std::mutex> lock(map_lock_);
    auto it = table_.find(request);
    if (it == table_.end())
        return false;
    out = it->second;
    table_.erase(it);
    return true;
}

} // namespace zvnet
