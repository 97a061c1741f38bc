// Stand-in of the port-mapping library OptrinetAPI loads for P2P, libP2PPortMap.so:
// its seven P2PMAP_ exports. A mapping of a device identifier forwards a free
// loopback port to 127.0.0.1:<forward.<channel>>. Control keys (standin_common.h):
//   best_srv <rc>            result of P2PMAP_GetBestSrv (0: host "best.invalid", port 8300)
//   create <0|1>             whether a service handle is made (1)
//   state <n>                what P2PMAP_CheckSrvConnState answers (2: connected)
//   add_port <rc>            result of P2PMAP_AddPortByChNo (0: mapped)
//   forward.<channel> <port> where the mapped port of that channel leads
//   log_entries <n>          entries P2PMAP_GetLogData delivers, per call of it
#include "standin_common.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace p2p_standin;

// Entries GetLogData may still deliver; a failed AddPort reloads it, and before the first failure
// the -1 means none.
std::atomic<long> logLeft{-1};
// Only its address matters: Create hands it out as the service handle and the other calls compare
// against it.
int serviceToken = 0;

// Binds to port 0, so the kernel picks a free port, and reads the number back. The socket is
// closed again because start_forward must bind that same port itself. Returns 0 on failure.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

int GetBestSrv(const char *host, uint16_t port, char *out, int *outPort) {
    // Without a control file the default is -1, so the call fails and the outputs stay untouched.
    const int rc = int(control_int("best_srv", has_control() ? 0 : -1));
    journal("P2PMAP_GetBestSrv %s %u %d", host ? host : "(null)", unsigned(port), rc);
    if (rc == 0 && out && outPort) {
        std::snprintf(out, 32, "%s", "best.invalid");
        *outPort = 8300;
    }
    return rc;
}

void *Create(const char *host, uint16_t port, const char *account, const char *password, int flag) {
    const bool ok = has_control() && control_int("create", 1) != 0;
    // The password is journalled only as 1 (given) or 0 (null or empty), never as text.
    journal("P2PMAP_CreateDevNetPortServer %s %u %s %d %d", host ? host : "(null)", unsigned(port),
            account ? account : "(null)", password && *password ? 1 : 0, flag);
    return ok ? &serviceToken : nullptr;
}

// The handle only decides the journalled 1 or 0; every forward is ended either way.
void Destroy(void *service) {
    journal("P2PMAP_DestroyDevNetPortServer %d", service == &serviceToken ? 1 : 0);
    stop_all_forwards();
}

int CheckState(void *service) {
    // A foreign handle answers 0 without consulting the control file.
    const int state = service == &serviceToken ? int(control_int("state", 2)) : 0;
    journal("P2PMAP_CheckSrvConnState %d", state);
    return state;
}

int AddPort(void *service, const char *id, int channel, uint16_t *port, int timeoutMs) {
    int rc = service == &serviceToken ? int(control_int("add_port", 0)) : -1;
    uint16_t local = 0;
    if (rc == 0) {
        local = FreePort();
        // Channel 2 reads "forward.2". When that key is absent the target is 0: the mapping still
        // succeeds, but its connections are closed on accept. -99 covers both no free port and a
        // port that could not be bound.
        if (local == 0 ||
            !start_forward(local, uint16_t(control_int("forward." + std::to_string(channel), 0))))
            rc = -99;
        else if (port)
            *port = local;
    }
    journal("P2PMAP_AddPortByChNo %s %d %d %d %u", id ? id : "(null)", channel, timeoutMs, rc,
            unsigned(local));
    // Each failed mapping, a foreign handle included, starts the log afresh; a success leaves the
    // count alone.
    if (rc != 0)
        logLeft = control_int("log_entries", 0);
    return rc;
}

void DelPort(void *, uint16_t port) {
    journal("P2PMAP_DelPort %u", unsigned(port));
    stop_forward(port);
}

int GetLogData(int size, int *type, char *text, int timeoutMs) {
    // With log_entries 3, successive calls deliver entries 3, 2 and 1 and return 1 each; the
    // fourth returns 0. The timeout is only printed, not waited for.
    long left = logLeft.load();
    if (left <= 0 || !text || size <= 0)
        return 0;
    logLeft = left - 1;
    if (type)
        *type = 3;
    std::snprintf(text, size_t(size), "mapping failed, entry %ld (%d ms)", left, timeoutMs);
    return 1;
}

// Runs when the library is unloaded or the process exits, so the forwarding threads are joined
// before their code goes away.
__attribute__((destructor)) void unload() {
    unload_forwards();
}

} // namespace

P2P_STANDIN_EXPORT(int, P2PMAP_GetBestSrv, (const char *host, uint16_t port, char *out, int *outPort),
                   GetBestSrv)
P2P_STANDIN_EXPORT(void *, P2PMAP_CreateDevNetPortServer,
                   (const char *host, uint16_t port, const char *account, const char *password, int flag),
                   Create)
P2P_STANDIN_EXPORT(void, P2PMAP_DestroyDevNetPortServer, (void *service), Destroy)
P2P_STANDIN_EXPORT(int, P2PMAP_CheckSrvConnState, (void *service), CheckState)
P2P_STANDIN_EXPORT(int, P2PMAP_AddPortByChNo,
                   (void *service, const char *id, int channel, uint16_t *port, int timeoutMs), AddPort)
P2P_STANDIN_EXPORT(void, P2PMAP_DelPort, (void *service, uint16_t port), DelPort)
P2P_STANDIN_EXPORT(int, P2PMAP_GetLogData, (int size, int *type, char *text, int timeoutMs), GetLogData)
