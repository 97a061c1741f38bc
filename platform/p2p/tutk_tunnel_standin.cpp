// Stand-in of the TUTK tunnel agent library, "P2PTunnelAPIs": free sessions, a parallel
// connect that a cancel ends, port mappings that forward a loopback port, abort.
// Control keys: init, free_session (a negative value fails), connect,
// connect_delay_ms, auth_user and auth_password (checked when given), mapping (or
// mapping.<device port>), mapping_fails (the first N mappings fail), abort.
#include "standin_common.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace p2p_standin;

// A session starts free and is pending while it connects. It then becomes connected, or free again
// after a failure. A stop during pending makes it cancelled, which the connecting call turns into
// ended; an abort also gives ended.
enum class state { free, pending, connected, cancelled, ended };

std::mutex g_lock;
int g_next_session = 0;                             // guarded by g_lock
// Only grows, so the index of a removed mapping is not handed out again.
int g_next_index = 0;                               // guarded by g_lock
std::map<int, state> g_sessions;                    // guarded by g_lock
std::map<int, std::pair<int, uint16_t>> g_mappings; // index -> session, local port

// An unknown session reads as ended, so callers need no separate test for it.
state state_of(int s) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_sessions.find(s);
    return it == g_sessions.end() ? state::ended : it->second;
}

void set_state(int s, state st) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_sessions[s] = st;
}

int initialize(int max_sessions) {
    // Without a control file initialisation fails with -1; with one it succeeds unless init says
    // otherwise.
    const int rc = has_control() ? int(control_int("init", 0)) : -1;
    journal("P2PTunnelAgentInitialize %d %d", max_sessions, rc);
    return rc;
}

void deinitialize() {
    journal("P2PTunnelAgentDeInitialize");
    stop_all_forwards();
}

// Stands behind the Connect, Disconnect and Connect_Stop exports, so a host that takes the
// non-parallel route shows up in the journal and gets -1.
int not_called(int) {
    journal("P2PTunnelAgent unexpected call");
    return -1;
}

int get_free_session() {
    const long forced = control_int("free_session", 0);
    // Only a negative free_session is used, as the error to return. Zero or more is ignored and
    // sessions are numbered 0, 1, 2 and so on.
    if (forced < 0) {
        journal("P2PTunnelAgent_GetFreeSession %ld", forced);
        return int(forced);
    }
    std::lock_guard<std::mutex> lock(g_lock);
    const int s = g_next_session++;
    g_sessions[s] = state::free;
    journal("P2PTunnelAgent_GetFreeSession %d", s);
    return s;
}

int connect_parallel(const char *uid, int s, const void *auth, int size, int *device_error) {
    // Cleared before any check, so the caller reads 0 on every path, failures included.
    if (device_error)
        *device_error = 0;
    if (state_of(s) != state::free) {
        journal("P2PTunnelAgent_Connect_Parallel %s %d not-free", uid ? uid : "", s);
        return -1;
    }
    set_state(s, state::pending);
    // The authentication is checked, never written to the journal.
    bool auth_ok = size == 128 && auth;
    if (auth_ok) {
        const char *a = static_cast<const char *>(auth);
        // The block is two 64-byte fields, user then password. strnlen stops at 64, so a field
        // filled to the end without a NUL is read whole and no further.
        const std::string user(a, strnlen(a, 64)), password(a + 64, strnlen(a + 64, 64));
        // A key that is absent or empty accepts any value for its field.
        const std::string want_user = control_text("auth_user"),
                          want_password = control_text("auth_password");
        if (!want_user.empty() && user != want_user)
            auth_ok = false;
        if (!want_password.empty() && password != want_password)
            auth_ok = false;
    }
    const long delay = control_int("connect_delay_ms", 0);
    // Blocks the caller while connect_stop_parallel may run on another thread. With a delay of 500
    // ms and a stop after 120 ms, the wait ends at about 130 ms and the call returns -20009.
    if (delay > 0)
        wait_until(delay, [s] { return state_of(s) == state::cancelled; });
    if (state_of(s) == state::cancelled) {
        journal("P2PTunnelAgent_Connect_Parallel %s %d cancelled", uid ? uid : "", s);
        // An ended session is refused by a later connect; the host has to ask for a new one.
        set_state(s, state::ended);
        return -20009;
    }
    // Bad authentication gives -40 whatever the connect key says. A negative result puts the
    // session back to free, so the same number can be tried again.
    int rc = auth_ok ? int(control_int("connect", 0)) : -40;
    set_state(s, rc >= 0 ? state::connected : state::free);
    journal("P2PTunnelAgent_Connect_Parallel %s %d size=%d auth=%s %d", uid ? uid : "", s, size,
            auth_ok ? "ok" : "bad", rc);
    return rc;
}

void connect_stop_parallel(const char *uid, int s) {
    bool pending = false;
    {
        // Check and change happen under one lock. In any state but pending the session is left as
        // it is and the stop is journalled as "late".
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_sessions.find(s);
        if (it != g_sessions.end() && it->second == state::pending) {
            it->second = state::cancelled;
            pending = true;
        }
    }
    journal("P2PTunnelAgent_Connect_Stop_Parallel %s %d %s", uid ? uid : "", s, pending ? "pending" : "late");
}

int port_mapping(int s, uint16_t local, uint16_t device) {
    if (state_of(s) != state::connected) {
        journal("P2PTunnelAgent_PortMapping %d %u %u not-connected", s, unsigned(local), unsigned(device));
        return -1;
    }
    // The key for the device port wins over the general one: with "mapping -5" and "mapping.80 0",
    // port 80 is mapped and the others fail with -5.
    int rc = int(control_int("mapping." + std::to_string(device), control_int("mapping", 0)));
    static std::atomic<long> calls{0};
    // Counts the calls on connected sessions across the whole process. With mapping_fails 2 the
    // first two return -1 and the third goes through.
    if (++calls <= control_int("mapping_fails", 0))
        rc = -1;
    // Without a forward key for the device port the target is 0: the mapping succeeds, but its
    // connections are closed on accept. -2 means the local port could not be bound.
    if (rc >= 0 && !start_forward(local, uint16_t(control_int("forward." + std::to_string(device), 0))))
        rc = -2;
    if (rc >= 0) {
        std::lock_guard<std::mutex> lock(g_lock);
        // The configured result only had to be non-negative; the caller gets the mapping's index
        // instead, which stop_port_mapping needs.
        rc = g_next_index++;
        g_mappings[rc] = {s, local};
    }
    journal("P2PTunnelAgent_PortMapping %d %u %u %d", s, unsigned(local), unsigned(device), rc);
    return rc;
}

void stop_port_mapping(int index) {
    uint16_t local = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_mappings.find(index);
        if (it != g_mappings.end()) {
            local = it->second.second;
            g_mappings.erase(it);
        }
    }
    // Called after g_lock is released, because stop_forward waits for threads. Stopping the same
    // index twice finds nothing the second time and is journalled as "unknown".
    if (local)
        stop_forward(local);
    journal("P2PTunnelAgent_StopPortMapping %d %s", index, local ? "known" : "unknown");
}

int abort_session(int s) {
    // A session never handed out, or one already ended, gives -30021, so aborting twice fails the
    // second time. Port mappings are not touched here.
    const bool known = state_of(s) != state::ended;
    set_state(s, state::ended);
    const int rc = known ? int(control_int("abort", 0)) : -30021;
    journal("P2PTunnelAgent_Abort %d %d", s, rc);
    return rc;
}

int set_log_path(const char *, int) {
    return 0;
}

// Ends the forwards when the library goes, even if the host did not call the deinitialise export.
__attribute__((destructor)) void unload() {
    unload_forwards();
}

} // namespace

P2P_STANDIN_EXPORT(int, P2PTunnelAgentInitialize, (int max_sessions), initialize)
P2P_STANDIN_EXPORT(void, P2PTunnelAgentDeInitialize, (), deinitialize)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Connect, (int s), not_called)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Disconnect, (int s), not_called)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_PortMapping, (int s, uint16_t local, uint16_t device), port_mapping)
P2P_STANDIN_EXPORT(void, P2PTunnelAgent_StopPortMapping, (int index), stop_port_mapping)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Connect_Stop, (int s), not_called)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Abort, (int s), abort_session)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_GetFreeSession, (), get_free_session)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Connect_Parallel,
                   (const char *uid, int s, const void *auth, int size, int *device_error), connect_parallel)
P2P_STANDIN_EXPORT(void, P2PTunnelAgent_Connect_Stop_Parallel, (const char *uid, int s),
                   connect_stop_parallel)
P2P_STANDIN_EXPORT(int, P2PTunnelAgent_Set_Log_Path, (const char *path, int size), set_log_path)
