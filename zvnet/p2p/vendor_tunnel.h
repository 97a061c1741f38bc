#pragma once
// What the three vendor adapters share: the request table under the map lock, the
// start that queues one worker per request, the completion that calls back exactly
// once under the map lock, the connected-agent count and the gated log lines.
#include "base/p2p_tunnel.h"
#include "platform/work_items.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zvnet {

// One started request as its worker owns it.
struct p2p_work {
    P2PTunnelRequest req;
    int request = 0;
    std::string id;     // the device id as text
    std::string prefix; // " alone_p2p" or empty
};

class p2p_vendor_tunnel : public CP2PTunnel {
public:
    ~p2p_vendor_tunnel() override;

    long connected_agents() const { return agents_.load(); }
    size_t pending_requests() const;
    // Waits for every worker and stop item (tests, destruction); true when all ended.
    bool wait_idle(int timeout_ms);

protected:
    p2p_vendor_tunnel();
    // Steps 1 to 5 of the common start; the worker runs on the pool.
    int start_common(const P2PTunnelRequest *request, const char *start_line);
    // The vendor's worker for one request.
    virtual void run_worker(const p2p_work &w) = 0;
    // Completion: true when the entry was still there (then the callback was made
    // under the map lock: with the port when one is given, after store() has filled
    // the entry; with 0 after the entry was erased).
    bool complete(const p2p_work &w, uint16_t port, P2PMappingInfo info,
                  const std::function<void(P2PMappingEntry &)> &store);
    // Under the map lock: runs f on the entry when it still exists; false when gone.
    bool with_entry(int request, const std::function<void(P2PMappingEntry &)> &f);
    bool entry_exists(int request) const;
    // Takes the entry out of the table; false when there was none.
    bool take_entry(int request, P2PMappingEntry &out);
    bool queue_item(std::function<void()> item);
    void join_workers();

    static std::string log_prefix(bool alone) { return alone ? " alone_p2p" : ""; }

    mutable std::mutex map_lock_;
    std::map<int, P2PMappingEntry> table_; // guarded by map_lock_
    std::atomic<long> agents_{0};

private:
    std::unique_ptr<platform::WorkItemPool> pool_;
};

// A vendor log line, written when the P2P status switch is on.
void p2p_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A bound function of a vendor library, by name.
template <class F> bool bind_symbol(void *library, const char *name, F &out);

} // namespace zvnet

#include "platform/p2p_vendor.h"

template <class F> bool zvnet::bind_symbol(void *library, const char *name, F &out) {
    out = reinterpret_cast<F>(platform::vendorSymbol(library, name));
    return out != nullptr;
}
