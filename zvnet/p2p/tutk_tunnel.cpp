/*
 * Opens one tunnel per request through three kit libraries loaded at run time, and answers online
 * checks through the same kit. Init loads the libraries, binds their functions and raises the
 * initialised flag. A start then enters the request in the shared table and queues run_worker,
 * which takes a free session, connects, maps a local port and completes the entry. From then on
 * the entry holds session, mapping and port, and the stop frees them on the pool. Worker and stop
 * share agents_, and at most one of them takes a given request off it.
 */
#include "p2p/tutk_tunnel.h"

#include "base/p2p_instance.h"
#include "base/settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

namespace zvnet {

namespace {

constexpr int kAbortEnded = -30021; // the kit's "session already ended"

// Little-endian and independent of alignment, since it reads single bytes: 0x50 0xC3 gives 0x50 +
// 0xC300 = 50000.
uint16_t u16_at(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
// The cast before each shift keeps a top byte of 0x80 or more out of the sign bit of int.
uint32_t u32_at(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One online check the kit may still answer. The record belongs to the adapter: a
// waiter that gave up leaves it here for a late answer, which then frees it.
struct online_wait {
    // Waits under the registry's lock, which also guards the fields below; came is the wait's
    // predicate, so a spurious wake-up does not end it.
    std::condition_variable cv;
    bool came = false;
    // Passes the duty to delete the record from the waiter to online_done.
    bool waiter_gone = false;
    int status = -1;
};
struct online_registry {
    std::mutex lock;
    // Membership tells whether a pointer handed back by the kit still belongs to an open check.
    std::set<online_wait *> records; // guarded by lock
};
online_registry &online_records() {
    static online_registry *r = new online_registry; // kit threads may answer during exit
    return *r;
}

} // namespace

// Copies fields out of the kit's raw record at fixed byte offsets. A null pointer or fewer than
// 156 bytes gives the default fields, zeros and an empty address, so no read goes past the buffer.
tutk_session_fields read_tutk_session_info(const uint8_t *info, size_t length) {
    tutk_session_fields f;
    if (!info || length < 156)
        return f;
    f.mode = info[4];
    const char *ip = reinterpret_cast<const char *>(info + 27);
    // The address takes bytes 27 to 73, 47 in all, and the port follows at 74; the bound stops the
    // copy there when the text has no terminator.
    f.remote_ip.assign(ip, strnlen(ip, 47));
    f.remote_port = u16_at(info + 74);
    f.version = u32_at(info + 84);
    f.vendor_id = u16_at(info + 88);
    f.product_id = u16_at(info + 90);
    f.group_id = u16_at(info + 92);
    f.local_nat = info[95];
    f.remote_nat = info[96];
    return f;
}

// Translates the code given to online_done. An input of -1 becomes -13, while an unlisted one such
// as -2 falls to -1, so the general failure stays distinct from the kit's own -1.
int tutk_online_status(int code) {
    switch (code) {
    case 0:
        return 0;
    case -90:
        return -15;
    case -60:
        return -10;
    case -41:
        return -9;
    case -33:
        return -11;
    case -32:
        return -14;
    case -19:
        return -12;
    case -1:
        return -13;
    default:
        return -1;
    }
}

// Translates a non-zero return of the check call itself. The listed results run from -2 to -8 and
// the listed failures of tutk_online_status from -9 to -15, so such a status shows which stage
// failed; -1 is common to both.
int tutk_refusal_status(int code) {
    switch (code) {
    case -58:
        return -8;
    case -18:
        return -4;
    case -12:
        return -2;
    case -10:
        return -3;
    case -8:
        return -7;
    case -7:
        return -6;
    case -6:
        return -5;
    default:
        return -1;
    }
}

CTutkP2PTunnel *CTutkP2PTunnel::Instance() {
    return p2p_instance<CTutkP2PTunnel>::get(true);
}

// Bytes 0 to 63 hold the user and 64 to 127 the password; a five-character user leaves 59 zero
// bytes behind it. The copy is made once, so settings changed after construction do not reach
// auth_.
CTutkP2PTunnel::CTutkP2PTunnel() {
    // Configuration, never written into the code; at most 64 bytes each, zero-padded.
    const ZVNetSettings &s = GetSdkSettings();
    std::memcpy(auth_, s.tutk_auth_user.data(), std::min<size_t>(s.tutk_auth_user.size(), 64));
    std::memcpy(auth_ + 64, s.tutk_auth_password.data(), std::min<size_t>(s.tutk_auth_password.size(), 64));
}

CTutkP2PTunnel::~CTutkP2PTunnel() {
    // Workers enter run_worker and read members of this class, so they must end before those are
    // destroyed; the join in the base destructor would come too late.
    join_workers();
    p2p_log("tutk: app call [~CTutkP2PTunnel], connected agent count:%ld\n", agents_.load());
    // Volatile keeps the compiler from dropping the wipe of memory that is about to die.
    volatile uint8_t *p = auth_;
    for (size_t i = 0; i < sizeof auth_; ++i)
        p[i] = 0;
}

// Returns 1 when the kit is ready, also on a repeated call, and 0 when a library, a symbol or the
// agent's initialisation fails. After a failure the flag stays unset, so the next call tries
// again.
int CTutkP2PTunnel::Init(const char *module_path) {
    if (initialised())
        return 1;
    const std::string folder = module_folder(module_path) + "/p2p/x64/TK/";
    const struct {
        void **lib;
        const char *name;
    } libs[] = {{&tunnel_lib_, "P2PTunnelAPIs"}, {&iotc_lib_, "IOTCAPIs"}, {&rdt_lib_, "RDTAPIs"}};
    for (const auto &l : libs) {
        const std::string path = folder + l.name + ".so";
        // A handle left by an earlier Init is reused, so the library is not loaded a second time.
        if (!*l.lib)
            *l.lib = platform::loadVendorLibrary(path);
        if (!*l.lib) {
            p2p_log("tutk: load %s.dll failed, path:%s\n", l.name, path.c_str());
            return 0;
        }
    }
    // Each bind runs even after one has failed, because &= does not short-circuit; a single
    // missing symbol still ends Init before a kit function is called.
    bool ok = true;
    ok &= bind_symbol(iotc_lib_, "IOTC_Session_Check_Ex", session_check_ex_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgentInitialize", agent_initialize_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgentDeInitialize", agent_deinitialize_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Connect", agent_connect_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Disconnect", agent_disconnect_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_PortMapping", port_mapping_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_StopPortMapping", stop_port_mapping_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Connect_Stop", agent_connect_stop_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Abort", abort_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_GetFreeSession", get_free_session_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Connect_Parallel", connect_parallel_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Connect_Stop_Parallel", connect_stop_parallel_);
    ok &= bind_symbol(iotc_lib_, "IOTC_Check_Device_On_Line", check_online_);
    ok &= bind_symbol(iotc_lib_, "TUTK_SDK_Set_Region", set_region_);
    ok &= bind_symbol(iotc_lib_, "IOTC_Set_Connection_Option", set_connection_option_);
    ok &= bind_symbol(iotc_lib_, "IOTC_Setup_P2PConnection_Timeout", setup_p2p_timeout_);
    ok &= bind_symbol(tunnel_lib_, "P2PTunnelAgent_Set_Log_Path", agent_log_path_);
    ok &= bind_symbol(iotc_lib_, "IOTC_Set_Log_Path", iotc_log_path_);
    ok &= bind_symbol(rdt_lib_, "RDT_Set_Log_Path", rdt_log_path_);
    if (!ok)
        return 0;
    const ZVNetSettings &s = GetSdkSettings();
    if (s.p2p_server_info.region)
        set_region_(3);
    const int rc = agent_initialize_(1024);
    p2p_log("tutk: call [P2PTunnelAgentInitialize] result:%d(<0 means fail)\n", rc);
    if (rc < 0)
        return 0;
    if (s.tutk_many_connections) {
        // A refusal of this option is logged and does not fail Init.
        const uint8_t option[4] = {1, 1, 0, 0};
        const int orc = set_connection_option_(option);
        p2p_log("tutk: call [IOTC_Set_Connection_Option] result:%d\n", orc);
    }
    if (s.p2p_server_info.disable_tutk_p2p)
        setup_p2p_timeout_(0);
    // Raised last: run_worker and CheckDeviceOnline take it as the sign that the pointers are
    // bound and the agent is initialised.
    initialised_ = 1;
    return 1;
}

// Lowers the flag alone. Workers that test it afterwards complete with port 0, while the libraries
// stay loaded and the pointers bound, so stops can still abort sessions and remove mappings.
int CTutkP2PTunnel::UnInit() {
    initialised_ = 0;
    p2p_log("tutk: app call [~CTutkP2PTunnel], connected agent count:%ld\n", agents_.load());
    return 1;
}

// The three conversions match the prefix, id and agent count that start_common passes, in that
// order.
int CTutkP2PTunnel::StartGetIPAndPort(const P2PTunnelRequest *request) {
    return start_common(request, "tutk%s: app call [StartGetIPAndPort], id:%s, conn:%ld\n");
}

// Runs on the pool for one request and calls complete once, with a port or with 0. Session and
// index start at -1 and the port at 0, so the clean-up at the end can tell from the values how far
// the request got.
void CTutkP2PTunnel::run_worker(const p2p_work &w) {
    const char *pre = w.prefix.c_str();
    const char *id = w.id.c_str();
    p2p_log("tutk%s: start [GetPortFromIDTutk] id:%s, init_success:%d, conn:%ld\n", pre, id,
            int(initialised()), agents_.load());
    ++agents_;
    int session = -1, index = -1;
    bool handed = false;    // the entry knows the free session: a stop cancels the connect
    bool connected = false; // the parallel connect succeeded
    uint16_t port = 0;
    P2PMappingInfo info{};
    if (initialised()) {
        p2p_log("tutk%s: start call [P2PTunnelAgent_GetFreeSession] id:%s, conn:%ld\n", pre, id,
                agents_.load());
        session = get_free_session_();
        p2p_log(
            "tutk%s: end   call [P2PTunnelAgent_GetFreeSession] result:%d(<0 means fail), id:%s, conn:%ld\n",
            pre, session, id, agents_.load());
    }
    if (session >= 0) {
        // Must come before the connect: a stop that arrives while the connect is pending finds the
        // session in the entry and cancels it. False means the entry was already gone, so the stop
        // knows no session and the clean-up falls to this worker.
        handed = with_entry(w.request, [&](P2PMappingEntry &e) { e.free_session = session; });
        int device_error = 0;
        const int rc = connect_parallel_(id, session, auth_, int(sizeof auth_), &device_error);
        p2p_log("tutk%s: call [P2PTunnelAgent_Connect_Parallel] result:%d(<0 means fail), id:%s, session:%d, "
                "conn:%ld\n",
                pre, rc, id, session, agents_.load());
        connected = rc >= 0;
    }
    if (connected) {
        int device_port = w.req.device_port;
        if (device_port == 0) {
            // Learn the media port through the device's port query on 50000.
            const uint16_t probe = GetRandomLocalPort(this);
            // A temporary mapping that serves one query; its local port and the mapping are given
            // back before the real one is made.
            const int pi = port_mapping_(session, probe, 50000);
            p2p_log("tutk%s: call [P2PTunnelAgent_PortMapping] result:%d(<0 means fail), session:%d, id:%s, "
                    "device "
                    "port:%d, conn:%ld\n",
                    pre, pi, session, id, 50000, agents_.load());
            device_port = 50000;
            if (pi >= 0) {
                device_port = TestMappedPort(probe);
                p2p_log("tutk%s: get media port from 50000, session:%d, id:%s, media port:%d, conn:%ld\n",
                        pre, session, id, device_port, agents_.load());
            }
            ReleaseLocalPort(this, probe);
            if (pi >= 0)
                stop_port_mapping_(pi);
        }
        // If the query yields 0, no mapping is made; the request completes with port 0 and its
        // session is aborted below.
        if (device_port != 0) {
            const uint16_t local = GetRandomLocalPort(this);
            index = port_mapping_(session, local, uint16_t(device_port));
            p2p_log("tutk%s: call [P2PTunnelAgent_PortMapping] result:%d(<0 means fail), session:%d, id:%s, "
                    "device "
                    "port:%d, conn:%ld\n",
                    pre, index, session, id, device_port, agents_.load());
            if (index < 0) {
                ReleaseLocalPort(this, local);
            } else {
                // Set once the mapping exists, so from here on a non-zero port implies index >= 0.
                port = local;
                tutk_session_info si{};
                si.bytes[0] = sizeof si.bytes; // record size, little-endian 156
                // The result feeds info and the log line. When the check fails, the mapped port is
                // still delivered, with the mode and ids in info left at their initial values.
                const int cr = session_check_ex_(session, si.bytes);
                if (cr == 0) {
                    const tutk_session_fields f = read_tutk_session_info(si.bytes, sizeof si.bytes);
                    info.mode = f.mode;
                    info.vendor_id = f.vendor_id;
                    info.product_id = f.product_id;
                    info.group_id = f.group_id;
                    p2p_log(
                        "tutk%s: result:%d, session:%d, id:%s, remote ip:%s, remote port:%d, proxy:%d(0:p2p, "
                        "1:relay, 2:lan), remote nat:%d, local nat:%d, iotc version:%d, VPG:%d-%d-%d, "
                        "conn:%ld\n",
                        pre, cr, session, id, f.remote_ip.c_str(), int(f.remote_port), int(f.mode),
                        int(f.remote_nat), int(f.local_nat), int(f.version), int(f.vendor_id),
                        int(f.product_id), int(f.group_id), agents_.load());
                } else {
                    p2p_log(
                        "tutk%s: call [IOTC_Session_Check_Ex] result:%d(<0 means fail), id:%s, session:%d, "
                        "conn:%ld\n",
                        pre, cr, id, session, agents_.load());
                }
            }
        }
    }
    // Session and index enter the entry under the same lock that publishes the port, so a stop
    // finds all of them or no connected session. With port 0, complete erases the entry and does
    // not run this function.
    const bool present = complete(w, port, info, [&](P2PMappingEntry &e) {
        e.connected_session = session;
        e.mapping_index = index;
    });
    p2p_log("tutk%s: callback to sdk, session:%d, id:%s, mapping port:%d, conn:%ld\n", pre, session, id,
            present ? int(port) : 0, agents_.load());
    // Ownership passes to the entry here: StopGetIPAndPort releases the port, mapping and session
    // and lowers the agent count.
    if (port != 0 && present)
        return; // the mapping stands until the stop
    if (port != 0)
        ReleaseLocalPort(this, port);
    if (index >= 0) {
        stop_port_mapping_(index);
        p2p_log("tutk%s: call [P2PTunnelAgent_StopPortMapping] in [GetPortFromIDTutk],session:%d, id:%s, "
                "conn:%ld\n",
                pre, session, id, agents_.load());
    }
    const bool stopped = handed && !present; // the stop cancelled the pending connect
    // A connect that had already succeeded when the stop came is not undone by the
    // cancel: its session is aborted here, once.
    if (session >= 0 && (!stopped || connected)) {
        const int ar = abort_(session);
        p2p_log("tutk%s: call [P2PTunnelAgent_Abort] in [GetPortFromIDTutk], session:%d, id:%s, conn:%ld\n",
                pre, session, id, agents_.load());
        // Example: session 3 is handed over, the connect succeeds, then a stop takes the entry.
        // stopped and connected are both true, so session 3 is aborted here, but the count is left
        // to the stop item. An abort that returns neither 0 nor kAbortEnded leaves the agent
        // counted.
        if (!stopped && (ar == 0 || ar == kAbortEnded))
            --agents_;
    } else if (!stopped) {
        // No session was obtained, so there is nothing to abort and no stop item will lower the
        // count.
        --agents_;
    }
}

// Taking the entry out makes a second stop of the same request find nothing and tells a running
// worker that it was stopped. The kit calls run as a pool item on a copy of the entry. Returns 0
// when that item cannot be queued, and 1 also for an unknown request.
int CTutkP2PTunnel::StopGetIPAndPort(int request) {
    P2PMappingEntry e;
    const bool found = take_entry(request, e);
    if (found && !queue_item([this, e] {
            const std::string pre = log_prefix(e.alone);
            ReleaseLocalPort(this, e.local_port);
            if (e.mapping_index >= 0) {
                stop_port_mapping_(e.mapping_index);
                p2p_log("tutk%s: call [P2PTunnelAgent_StopPortMapping], session:%d, id:%s, conn:%ld\n",
                        pre.c_str(), e.connected_session, e.id, agents_.load());
            }
            bool ended = true;
            // A free session without a connected one means that the worker has not completed yet,
            // so its connect is cancelled by id and session.
            if (e.connected_session < 0 && e.free_session >= 0) {
                connect_stop_parallel_(e.id, e.free_session);
                p2p_log("tutk%s: call [P2PTunnelAgent_Connect_Stop_Parallel], session:%d, id:%s, conn:%ld\n",
                        pre.c_str(), e.free_session, e.id, agents_.load());
            }
            if (e.connected_session >= 0) {
                const int ar = abort_(e.connected_session);
                p2p_log("tutk%s: call [P2PTunnelAgent_Abort], session:%d, id:%s, conn:%ld\n", pre.c_str(),
                        e.connected_session, e.id, agents_.load());
                ended = ar == 0 || ar == kAbortEnded;
            }
            // With both sessions at -1 the worker had not recorded one and lowers the count
            // itself; doing it here too would take the request off twice.
            if (ended && (e.connected_session >= 0 || e.free_session >= 0))
                --agents_;
        })) {
        p2p_log("tutk%s: app call [StopGetIPAndPort], session:%d, id:%s, conn:%ld\n",
                log_prefix(e.alone).c_str(), e.connected_session, e.id, agents_.load());
        return 0;
    }
    p2p_log("tutk%s: app call [StopGetIPAndPort], session:%d, id:%s, conn:%ld\n", log_prefix(e.alone).c_str(),
            e.connected_session, e.id, agents_.load());
    return 1;
}

// Requests should have been stopped and their pool items finished by now, since those items call
// through the pointers cleared here.
int CTutkP2PTunnel::BackgroundDestroy() {
    initialised_ = 0;
    p2p_log("tutk: app call [BackgroundDestroy], connected agent count:%ld, must be 0\n", agents_.load());
    if (agent_deinitialize_)
        agent_deinitialize_();
    // Cleared before the unload so that none of them points into an unloaded library;
    // CheckDeviceOnline tests check_online_ for this.
    session_check_ex_ = nullptr;
    agent_initialize_ = nullptr;
    agent_deinitialize_ = nullptr;
    agent_connect_ = agent_disconnect_ = agent_connect_stop_ = nullptr;
    port_mapping_ = nullptr;
    stop_port_mapping_ = nullptr;
    abort_ = nullptr;
    get_free_session_ = nullptr;
    connect_parallel_ = nullptr;
    connect_stop_parallel_ = nullptr;
    check_online_ = nullptr;
    set_region_ = nullptr;
    set_connection_option_ = nullptr;
    setup_p2p_timeout_ = nullptr;
    agent_log_path_ = iotc_log_path_ = rdt_log_path_ = nullptr;
    platform::unloadVendorLibrary(iotc_lib_);
    platform::unloadVendorLibrary(tunnel_lib_);
    // Null handles make the next Init load these two again.
    iotc_lib_ = tunnel_lib_ = nullptr;
    return 1;
}

// Receives the kit's answer to a check. The pointer is looked up in the registry before it is
// dereferenced, because the record may have been deleted already.
void CTutkP2PTunnel::online_done(int result, void *user) {
    online_registry &reg = online_records();
    std::lock_guard<std::mutex> lock(reg.lock);
    auto *rec = static_cast<online_wait *>(user);
    auto it = reg.records.find(rec);
    if (it == reg.records.end())
        return; // not an open check of ours
    rec->status = tutk_online_status(result);
    rec->came = true;
    if (rec->waiter_gone) {
        reg.records.erase(it);
        delete rec;
    } else {
        // Notified with the lock held, so the waiter cannot wake, delete the record and destroy
        // the condition variable while this call still uses it.
        rec->cv.notify_all();
    }
}

// Turns the kit's callback into a blocking call. Returns 0 when an answer came, whatever its
// status, and -1 when the check could not start, was refused or timed out; a refusal still leaves
// its reason in result->status.
int CTutkP2PTunnel::CheckDeviceOnline(const P2POnlineQuery *query, P2POnlineResult *result) {
    if (!initialised() || !query || !result || !check_online_)
        return -1;
    result->status = -1;
    char id[65];
    // The precision bounds the read when device_id fills its array without a terminator, and the
    // buffer cuts the text at 64 characters.
    std::snprintf(id, sizeof id, "%.*s", int(strnlen(query->device_id, sizeof query->device_id)),
                  query->device_id);
    online_registry &reg = online_records();
    auto *rec = new online_wait;
    {
        // Registered before the kit is called, since the answer may come before that call returns;
        // the lock is dropped again because online_done takes it.
        std::lock_guard<std::mutex> lock(reg.lock);
        reg.records.insert(rec);
    }
    const int rc = check_online_(id, query->timeout_ms, &CTutkP2PTunnel::online_done, rec);
    std::unique_lock<std::mutex> lock(reg.lock);
    if (rc != 0) {
        result->status = tutk_refusal_status(rc);
        reg.records.erase(rec);
        delete rec;
        return -1;
    }
    // Bounded: the kit's own time-out plus a grace, then "unknown".
    const auto limit = std::chrono::milliseconds(std::max(0, int(query->timeout_ms)) + online_grace_ms_);
    // With the default grace, a time-out of 3000 ms waits up to 3000 + 5000 = 8000 ms, and a
    // negative one counts as 0. The predicate is tested before sleeping, so an answer that is
    // already in is not missed.
    if (!rec->cv.wait_for(lock, limit, [&] { return rec->came; })) {
        rec->waiter_gone = true; // a late answer frees the record
        return -1;
    }
    result->status = rec->status;
    // waiter_gone was not set, so online_done left the record to be deleted on this side.
    reg.records.erase(rec);
    delete rec;
    return 0;
}

} // namespace zvnet
