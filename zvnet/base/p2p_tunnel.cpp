/*
 * Holds the parts of the P2P tunnel layer that do not depend on a vendor: converting a mapping
 * request, numbering requests, keeping the local ports and choosing an adapter by type. A caller
 * gets an adapter from tunnel_for_type and starts a request on it, and the virtual
 * StartGetIPAndPort takes over from there. Each tunnel keeps its own list of used ports under its
 * own lock, while the request counter is shared by all tunnels. A port drawn from
 * GetRandomLocalPort stays reserved until ReleaseLocalPort gets the same tunnel and port.
 */
#include "base/p2p_tunnel.h"

#include "base/p2p_instance.h"
#include "net/sync_socket.h"
#include "p2p/tutk_tunnel.h"
#include "p2p/vv_tunnel.h"
#include "p2p/zv_tunnel.h"
#include "platform/module_path.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvnet {

namespace {
std::atomic<uint32_t> g_request_number{1};

// Whether an agent could listen on 127.0.0.1 at this port now (a port of another
// socket on the host, such as one still in TIME_WAIT, cannot be mapped).
bool host_port_free(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // no way to tell: the agent finds out
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding is the whole test: the socket never listens and is closed before returning, so the
    // answer holds only for this moment and reserves nothing.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

uint32_t tick_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

CP2PTunnel::~CP2PTunnel() = default;

int CP2PTunnel::StartGetIPAndPortCopy(const P2PMappingRequest *request) {
    if (!request)
        return 0;
    P2PTunnelRequest r;
    // Copies all 64 bytes because an id may fill the field without a terminator; string functions
    // could read past it. callback_ex and owner keep their empty defaults.
    std::memcpy(r.device_id, request->device_id, sizeof r.device_id);
    r.device_port = request->device_port;
    r.p2p_type = request->p2p_type;
    r.alone = request->alone;
    r.user = request->user;
    r.callback = request->callback;
    r.protocol_flags = request->protocol_flags;
    return StartGetIPAndPort(&r);
}

int CP2PTunnel::CheckDeviceOnline(const P2POnlineQuery *, P2POnlineResult *) {
    return -1;
}

int CP2PTunnel::NextRequestNumber() {
    // fetch_add returns the value before the increment, so the first number is 1 and 0 stays free
    // to mean "not started".
    return int(g_request_number.fetch_add(1));
}

uint16_t CP2PTunnel::GetRandomLocalPort(CP2PTunnel *tunnel) {
    if (!tunnel)
        return 0;
    // Held from the draw to the push_back, so two threads cannot be given the same port of one
    // tunnel.
    std::lock_guard<std::mutex> lock(tunnel->ports_lock_);
    for (;;) {
        // Seeded from the tick before every draw, with the process id mixed in so that
        // two processes drawing in the same millisecond do not pick the same port.
        std::minstd_rand gen(tick_ms() ^ (uint32_t(::getpid()) * 2654435761u));
        const uint32_t r1 = gen() % 32768, r2 = gen() % 32768;
        // The sum runs from 0 to 65534 and the remainder from 0 to 50000, giving ports 10000 to
        // 60000. A sum of 65534 leaves 15533 and yields 25533; a sum of 40000 yields 50000, which
        // is skipped below.
        const uint16_t candidate = uint16_t((r1 + r2) % 50001 + 10000);
        if (candidate == 50000)
            continue; // the device's port query port
        if (std::find(tunnel->used_ports_.begin(), tunnel->used_ports_.end(), candidate) !=
            tunnel->used_ports_.end())
            continue;
        if (!host_port_free(candidate))
            continue;
        tunnel->used_ports_.push_back(candidate);
        return candidate;
    }
}

void CP2PTunnel::ReleaseLocalPort(CP2PTunnel *tunnel, uint16_t port) {
    if (!tunnel || port == 0)
        return;
    std::lock_guard<std::mutex> lock(tunnel->ports_lock_);
    // A port is listed at most once, since the draw skips recorded ones, so erasing one match
    // frees it.
    auto it = std::find(tunnel->used_ports_.begin(), tunnel->used_ports_.end(), port);
    if (it != tunnel->used_ports_.end())
        tunnel->used_ports_.erase(it);
}

std::vector<uint16_t> CP2PTunnel::used_ports() const {
    std::lock_guard<std::mutex> lock(ports_lock_);
    return used_ports_;
}

uint16_t parse_port_query_reply(const uint8_t *reply, size_t length) {
    if (!reply || length < 16 || reply[0] != 1)
        return 0;
    // Little-endian: bytes 0x28, 0x23 give 0x2328, port 9000.
    return uint16_t(reply[8] | (reply[9] << 8));
}

uint16_t CP2PTunnel::TestMappedPort(uint16_t local_port) {
    SyncSocket s("media port");
    uint8_t query[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint8_t reply[16] = {};
    // The chain stops at the first step that fails; the reply is parsed only when all succeeded,
    // and the socket is killed either way.
    const bool ok = s.Socket("127.0.0.1", local_port, "media port", 1) && s.SetSendTimeout(5000) &&
                    s.SetRecvTimeout(5000) && s.Connect_(5000) && s.Send(query, sizeof query) &&
                    s.Recv(reply, sizeof reply);
    s.KillSocket(__LINE__);
    return ok ? parse_port_query_reply(reply, sizeof reply) : 0;
}

std::string protocol_flag_names(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char *name;
    } names[] = {{p2p_flag_auto, "auto"},
                 {p2p_flag_http, "http"},
                 {p2p_flag_https, "https"},
                 {p2p_flag_telnet, "telnet"},
                 {p2p_flag_media, "media"},
                 {p2p_flag_http_only, "http_only"},
                 {p2p_flag_https_only, "https_only"}};
    std::string out;
    for (const auto &n : names)
        if (flags & n.bit)
            out += std::string(n.name) + ", ";
    // Drops the last ", ", so 0x42 gives "http, media"; without the test, an empty string would
    // make the size wrap around.
    if (!out.empty())
        out.resize(out.size() - 2);
    return out;
}

std::string module_folder(const char *module_path) {
    if (!module_path)
        return platform::moduleDirectoryOf(reinterpret_cast<const void *>(&module_folder));
    std::string p = module_path;
    const auto cut = p.rfind('/');
    // "/opt/lib/a.so" gives "/opt/lib", and a bare "a.so" gives ".".
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

CShangYunP2PTunnel_V2 *CShangYunP2PTunnel_V2::Instance() {
    return p2p_instance<CShangYunP2PTunnel_V2>::get(false);
}
CStubP2PTunnel *CStubP2PTunnel::Instance() {
    return p2p_instance<CStubP2PTunnel>::get(false);
}

CP2PTunnel *tunnel_for_type(int p2p_type) {
    switch (p2p_type) {
    case 2:
        return CTutkP2PTunnel::Instance();
    case 5:
    case 7:
        return CVVSeeP2PTunnel::Instance(p2p_type);
    case 24:
        return CZVP2PTunnel::Instance();
    default:
        return nullptr;
    }
}

} // namespace zvnet
