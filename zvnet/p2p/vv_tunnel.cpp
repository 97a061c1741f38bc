/*
 * Maps device ports to local ones through two sets of functions, or agents, bound from one
 * library. Init binds and starts both; afterwards the request's type selects the agent. run_worker
 * waits for the agent, asks whether the device is online, finds the media port when none was given
 * and has map_port set up the mapping. A completed mapping belongs to its table entry until
 * StopGetIPAndPort removes it on the pool; a stop before that just takes the entry away, and the
 * worker notices and cleans up.
 */
#include "p2p/vv_tunnel.h"

#include "base/p2p_instance.h"
#include "base/settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace zvnet {

namespace {
uint32_t u32_at(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// Reads the library's raw port record: 20 bytes of address text, then little-endian 32-bit fields.
// A null pointer or fewer than 88 bytes gives the default fields.
vv_port_fields read_vv_port_status(const uint8_t *s, size_t length) {
    vv_port_fields f;
    if (!s || length < 88)
        return f;
    const char *ip = reinterpret_cast<const char *>(s);
    f.remote_ip.assign(ip, strnlen(ip, 20));
    f.remote_port = u32_at(s + 20);
    f.proxy = u32_at(s + 24);
    uint32_t loss = u32_at(s + 28);
    // Copies the bit pattern instead of converting the number: the integer 0x3F000000 becomes the
    // loss rate 0.5.
    std::memcpy(&f.loss_rate, &loss, sizeof loss);
    f.bandwidth = u32_at(s + 32);
    f.remote_nat = u32_at(s + 36);
    f.local_nat = u32_at(s + 40);
    f.remote_version = u32_at(s + 84);
    return f;
}

CVVSeeP2PTunnel *CVVSeeP2PTunnel::Instance() {
    return p2p_instance<CVVSeeP2PTunnel>::get(true);
}

// The type is stored on the one shared instance, so the latest caller's value stands; run_worker
// goes by the type in the request instead.
CVVSeeP2PTunnel *CVVSeeP2PTunnel::Instance(int p2p_type) {
    CVVSeeP2PTunnel *t = Instance();
    t->vv_type_ = p2p_type;
    return t;
}

CVVSeeP2PTunnel::~CVVSeeP2PTunnel() {
    // Ends the workers while the agents they call still exist.
    join_workers();
    p2p_log("vv: app call [~CVVSeeP2PTunnel], connected agent count:%ld\n", agents_.load());
}

int CVVSeeP2PTunnel::Init(const char *module_path) {
    if (initialised())
        return 1;
    const std::string path = module_folder(module_path) + "/p2p/x64/VV/libt2u.so";
    if (!library_)
        library_ = platform::loadVendorLibrary(path);
    if (!library_) {
        p2p_log("vv: load libt2u.dll failed, path:%s\n", path.c_str());
        return 0;
    }
    bool ok = true;
    for (int n = 1; n <= 2; ++n) {
        // Both passes bind the same eight functions under different prefixes, for example
        // t2u_query for the first agent and t2u2_query for the second.
        agent &a = n == 1 ? agents1_ : agents2_;
        const std::string p = n == 1 ? "t2u_" : "t2u2_";
        ok &= bind_symbol(library_, (p + "init").c_str(), a.init);
        ok &= bind_symbol(library_, (p + "exit").c_str(), a.exit);
        ok &= bind_symbol(library_, (p + "status").c_str(), a.status);
        ok &= bind_symbol(library_, (p + "query").c_str(), a.query);
        ok &= bind_symbol(library_, (p + "query_ex").c_str(), a.query_ex);
        ok &= bind_symbol(library_, (p + "add_port").c_str(), a.add_port);
        ok &= bind_symbol(library_, (p + "del_port").c_str(), a.del_port);
        ok &= bind_symbol(library_, (p + "port_status").c_str(), a.port_status);
    }
    if (!ok)
        return 0;
    const ZVNetSettings &s = GetSdkSettings();
    const ZVNetP2PServerInfo &srv = s.p2p_server_info;
    const std::string main_host(srv.main_server, strnlen(srv.main_server, sizeof srv.main_server));
    const std::string sub_host(srv.second_server, strnlen(srv.second_server, sizeof srv.second_server));
    // A custom main server counts when both its host and its port are given. The second agent then
    // uses the second server, or the default P2P server if that one is incomplete. Without a
    // custom server the first agent gets the default P2P server and the second the NAT server.
    if (!main_host.empty() && srv.main_port != 0) {
        custom_server_ = 1;
        agents1_.init(main_host.c_str(), srv.main_port, "");
        if (!sub_host.empty() && srv.second_port != 0)
            agents2_.init(sub_host.c_str(), srv.second_port, "");
        else
            agents2_.init(s.vv_default_p2p_server.c_str(), 8000, "");
    } else {
        agents2_.init(s.vv_default_nat_server.c_str(), 8000, "");
        agents1_.init(s.vv_default_p2p_server.c_str(), 8000, "");
    }
    p2p_log("vv: call [t2u_init && t2u2_init] result:%d(<0 means fail)\n", 0);
    initialised_ = 1;
    return 1;
}

int CVVSeeP2PTunnel::UnInit() {
    initialised_ = 0;
    p2p_log("vv: app call [~CVVSeeP2PTunnel], connected agent count:%ld\n", agents_.load());
    return 1;
}

int CVVSeeP2PTunnel::StartGetIPAndPort(const P2PTunnelRequest *request) {
    if (!request)
        return 0;
    // The change is made on a copy, so the caller's request stays as it was. The table entry
    // receives the changed type too, so worker and stop choose the same agent: with a custom
    // server a request of type 5 runs and is removed as type 7.
    P2PTunnelRequest r = *request;
    // With a custom main server the two agents trade their roles.
    if (custom_server_ && r.p2p_type == 5)
        r.p2p_type = 7;
    else if (custom_server_ && r.p2p_type == 7)
        r.p2p_type = 5;
    return start_common(&r, "vv%s: app call [StartGetIPAndPort], id:%s, conn:%ld\n");
}

// Returns the local port once the library reports it ready, with st holding its status record. On
// failure it gives back the local port, deletes the mapping and returns 0, which leaves the caller
// nothing to free.
uint16_t CVVSeeP2PTunnel::map_port(const p2p_work &w, const agent &a, uint16_t device_port,
                                   vv_port_status &st) {
    const char *id = w.id.c_str();
    uint16_t local = GetRandomLocalPort(this);
    // Up to 50 adds, each with a fresh local port: attempts falls from 50 to 1, and the add made
    // at 1 is the last whatever it returns. When the request has been stopped, attempts drops
    // straight to 1, so one more add ends the loop.
    for (int attempts = 50;;) {
        if (a.add_port(id, device_port, local) > 0 || attempts <= 1)
            break;
        ReleaseLocalPort(this, local);
        local = GetRandomLocalPort(this);
        attempts = entry_exists(w.request) ? attempts - 1 : 1;
    }
    // A result of 0 means keep polling, for at most 50 rounds and while the adapter is initialised
    // and the request still in the table; other results except 1 give up.
    for (int round = 0; round < 50; ++round) {
        std::memset(st.bytes, 0, sizeof st.bytes);
        const int rc = a.port_status(local, st.bytes);
        if (rc == 1) {
            pause_ms(poll_ms_);
            return local;
        }
        if (rc == -5 || rc == -1)
            break;
        pause_ms(poll_ms_);
        if (rc != 0 || !initialised() || !entry_exists(w.request))
            break;
    }
    ReleaseLocalPort(this, local);
    a.del_port(local);
    return 0;
}

// Each stage runs when the one before it succeeded, and a failure leaves port at 0. Whatever the
// outcome, control reaches complete, so a request that was not stopped gets its callback.
void CVVSeeP2PTunnel::run_worker(const p2p_work &w) {
    const char *pre = w.prefix.c_str();
    const char *id = w.id.c_str();
    const agent &a = agent_for(w.req.p2p_type);
    p2p_log("vv%s: start [GetPortFromIDTutk] id:%s, init_success:%d, conn:%ld\n", pre, id, int(initialised()),
            agents_.load());
    ++agents_;
    uint16_t port = 0;
    P2PMappingInfo info{};
    bool ready = false;
    if (initialised()) {
        // Allows at most eight pauses for the agent to come up. initialised() is tested as well,
        // so an UnInit cuts the wait short; the status read afterwards decides.
        for (int waits = 0; a.status() != 1 && initialised() && waits < 8; ++waits)
            pause_ms(poll_ms_);
        const int st = a.status();
        p2p_log("vv%s: call [t2u_status] result:%d(==1 means success), id:%s, conn:%ld\n", pre, st, id,
                agents_.load());
        ready = st == 1;
    }
    if (ready) {
        const int q = a.query(id);
        p2p_log("vv%s: call [t2u_query] result:%d(==1 online,==0 offline, ==-1 fail), id:%s, conn:%ld\n", pre,
                q, id, agents_.load());
        ready = q == 1;
    }
    if (ready) {
        int device_port = w.req.device_port;
        vv_port_status st{};
        if (device_port == 0) {
            std::vector<uint16_t> ports(512); // 1024 bytes
            char text[128] = {};
            // 512 ports of two bytes make the 1024 passed here, and the first one is used. The
            // vector starts zeroed, so a call that reports success without writing a port still
            // falls through to the probe.
            if (a.query_ex(id, ports.data(), 1024, text, sizeof text) == 1 && ports[0] != 0) {
                device_port = ports[0];
                p2p_log("vv%s: call [t2u_query_ex] success, id:%s, device port:%d, conn:%ld\n", pre, id,
                        device_port, agents_.load());
            } else {
                const uint16_t probe = map_port(w, a, 50000, st);
                p2p_log("vv%s: call [t2u_port_status] result:%d(>0 means success), id:%s, device port:%d, "
                        "conn:%ld\n",
                        pre, probe != 0 ? 1 : 0, id, 50000, agents_.load());
                if (probe != 0) {
                    device_port = TestMappedPort(probe);
                    p2p_log("vv%s: get media port from 50000, id:%s, media port:%d, conn:%ld\n", pre, id,
                            device_port, agents_.load());
                    // The probe mapping has served its one query and is removed before the real
                    // mapping is made.
                    ReleaseLocalPort(this, probe);
                    a.del_port(probe);
                }
            }
        }
        if (device_port != 0) {
            // This call refills st, so the status read below describes the final mapping and not
            // the probe.
            port = map_port(w, a, uint16_t(device_port), st);
            p2p_log(
                "vv%s: call [t2u_port_status] result:%d(>0 means success), id:%s, device port:%d, conn:%ld\n",
                pre, port != 0 ? 1 : 0, id, device_port, agents_.load());
            if (port != 0) {
                const vv_port_fields f = read_vv_port_status(st.bytes, sizeof st.bytes);
                info.mode = f.proxy != 0 ? 1 : 0;
                p2p_log("vv%s: id:%s, remote ip:%s, remote port:%d, proxy:%d(1:relay), lost_rate:%f, band "
                        "width:%d(KB/s), "
                        "remote nat:%d, local nat:%d, remote version:%d, conn:%ld\n",
                        pre, id, f.remote_ip.c_str(), int(f.remote_port), int(f.proxy), double(f.loss_rate),
                        int(f.bandwidth), int(f.remote_nat), int(f.local_nat), int(f.remote_version),
                        agents_.load());
            }
        }
    }
    // No store function is needed: complete writes the local port itself, and the stop needs
    // nothing more than that port, the type and the id.
    const bool present = complete(w, port, info, nullptr);
    p2p_log("vv%s: callback to sdk, id:%s, mapping port:%d, conn:%ld\n", pre, id, present ? int(port) : 0,
            agents_.load());
    // The agent stays counted as long as the mapping stands; the stop item lowers the count.
    if (port != 0 && present)
        return; // the mapping stands until the stop
    if (port != 0) {
        // The mapping was ready but the stop had already taken the entry. Its copy held local port
        // 0, so it queued no item, and both the mapping and the count are settled here.
        a.del_port(port);
        p2p_log("vv%s: call [t2u_del_port] in [GetPortFromIDVVSee], id:%s, conn:%ld\n", pre, id,
                agents_.load());
        ReleaseLocalPort(this, port);
    }
    --agents_;
}

// A request without a local port is still with its worker, so removing the entry is enough and 1
// is returned, as for an unknown request. The result is 0 when the removal of a finished mapping
// cannot be queued.
int CVVSeeP2PTunnel::StopGetIPAndPort(int request) {
    P2PMappingEntry e;
    const bool found = take_entry(request, e);
    int rc = 1;
    if (found && e.local_port != 0 && !queue_item([this, e] {
            ReleaseLocalPort(this, e.local_port);
            agent_for(e.p2p_type).del_port(e.local_port);
            p2p_log("vv%s: call [t2u_del_port], id:%s, conn:%ld\n", log_prefix(e.alone).c_str(), e.id,
                    agents_.load());
            --agents_;
        }))
        rc = 0;
    p2p_log("vv%s: app call [StopGetIPAndPort], id:%s, conn:%ld\n", log_prefix(e.alone).c_str(), e.id,
            agents_.load());
    return rc;
}

// The exit functions are tested first because an agent may not have been bound.
int CVVSeeP2PTunnel::BackgroundDestroy() {
    initialised_ = 0;
    p2p_log("vv: app call [BackgroundDestroy], connected agent count:%ld, must be 0\n", agents_.load());
    if (agents1_.exit)
        agents1_.exit();
    if (agents2_.exit)
        agents2_.exit();
    // Fresh agents drop the function pointers before the library goes away; CheckDeviceOnline
    // tests query for null on that account.
    agents1_ = agent();
    agents2_ = agent();
    platform::unloadVendorLibrary(library_);
    library_ = nullptr;
    return 1;
}

// Asks on the calling thread and returns 0 once the query has been made, even if it failed. A
// query result of 1 gives status 0, a result of 0 gives -15, and others leave the status at -1.
int CVVSeeP2PTunnel::CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) {
    if (!initialised() || !query || !result)
        return -1;
    const agent &a = agent_for(query->p2p_type);
    if (!a.query)
        return -1;
    result->status = -1;
    char id[65];
    std::snprintf(id, sizeof id, "%.*s", int(strnlen(query->device_id, sizeof query->device_id)),
                  query->device_id);
    const int q = a.query(id);
    if (q == 1)
        result->status = 0;
    else if (q == 0)
        result->status = -15;
    return 0;
}

} // namespace zvnet
