#include "engine/scan_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

namespace vsdksearch {

namespace {

// Bumped by every stop; a scan runs while the value it saw at its start holds,
// so one scan ending never ends another.
std::atomic<uint64_t> g_stopGeneration{0};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

void print_text(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void report_socket_error(int error) {
    char message[1000];
    std::snprintf(message, sizeof message, "error! %s\n", std::strerror(error));
    print_text(message);
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool set_broadcast_options(int fd) {
    const int one = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

sockaddr_in ipv4(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

// The reply socket, bound before the request goes out so no early answer is lost.
// Invalid (with the error reported) when it cannot be created or bound.
int open_reply_socket(const Settings &settings) {
    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!sock.valid() || !set_broadcast_options(sock.get())) {
        report_socket_error(errno);
        return -1;
    }
    // A whole segment answers a scan within milliseconds; room for a burst keeps
    // answers from being dropped before they are read. The kernel caps the size.
    const int bufferBytes = 1 << 21;
    (void)::setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    const sockaddr_in local = ipv4(htonl(INADDR_ANY), settings.replyPort);
    if (::bind(sock.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        report_socket_error(errno);
        return -1;
    }
    return sock.release();
}

// One datagram, from an unbound socket or from the given source address (which makes
// the kernel send a limited broadcast through the interface owning that address).
void broadcast_datagram(const Settings &settings, const std::vector<uint8_t> &datagram,
                        uint32_t sourceAddress) {
    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!sock.valid()) {
        print_text("ERROR: Cannot create socket.");
        return;
    }
    set_broadcast_options(sock.get());
    if (sourceAddress != 0) {
        const sockaddr_in source = ipv4(sourceAddress, 0);
        if (::bind(sock.get(), reinterpret_cast<const sockaddr *>(&source), sizeof source) != 0)
            return; // the address went away since the list was read
    }
    const sockaddr_in target = ipv4(settings.commandAddress, settings.commandPort);
    // A lost datagram shows as a missing answer, as any loss on the wire would.
    (void)::sendto(sock.get(), datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr *>(&target), sizeof target);
}

// Once through each interface, so a device answers on whatever segment it sits.
// The host's routes are never touched.
void send_broadcast(const Settings &settings, const std::vector<uint8_t> &datagram) {
    const std::vector<platform::Ipv4Interface> interfaces =
        settings.interfaces ? settings.interfaces() : std::vector<platform::Ipv4Interface>{};
    std::set<unsigned> sentThrough;
    bool sent = false;
    for (const auto &iface : interfaces) {
        if (iface.address == 0 || (iface.index != 0 && !sentThrough.insert(iface.index).second))
            continue;
        broadcast_datagram(settings, datagram, iface.address);
        sent = true;
    }
    if (!sent)
        broadcast_datagram(settings, datagram, 0);
}

int32_t send_request(const Settings &settings, int32_t command, const std::string &text, bool *sent) {
    const int32_t sequenceId = make_sequence_id();
    const auto datagram = build_request(command, sequenceId, text);
    *sent = datagram.has_value();
    if (datagram)
        send_broadcast(settings, *datagram);
    return sequenceId;
}

int32_t send_scan_command(const Settings &settings, bool *sent) {
    return send_request(settings, SEARCH_CMD_SCAN, std::string(), sent);
}

int32_t send_scan_by_mac_command(const Settings &settings, const std::string &mac, bool *sent) {
    return send_request(settings, SEARCH_CMD_SCAN_BY_MAC, request_text_mac(mac), sent);
}

int32_t send_get_firmware_command(const Settings &settings, const std::string &mac, bool *sent) {
    return send_request(settings, SEARCH_CMD_GET_FIRMWARE, request_text_mac(mac), sent);
}

enum class Wait { Ready, Nothing, Failed };

Wait wait_readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, std::max(timeoutMs, 0));
    if (n < 0)
        return errno == EINTR ? Wait::Nothing : Wait::Failed;
    if (n == 0)
        return Wait::Nothing;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return Wait::Failed;
    }
    if (p.revents & POLLIN)
        return Wait::Ready;
    // A pending socket error (an ICMP answer to some earlier datagram) is cleared
    // and does not end the wait.
    int pending = 0;
    socklen_t size = sizeof pending;
    (void)::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size);
    return Wait::Nothing;
}

// One datagram; nothing for a failed receive, a runt, an oversized datagram or
// another request's answer.
std::optional<Reply> receive_answer(int fd, uint8_t *buffer, size_t capacity, int32_t sequenceId) {
    // MSG_TRUNC gives the datagram's real length, so an oversized one is seen and skipped.
    const ssize_t n = ::recv(fd, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0 || static_cast<size_t>(n) > capacity)
        return std::nullopt;
    const auto reply = parse_reply(buffer, static_cast<size_t>(n));
    if (!reply || reply->header.sequenceId != sequenceId)
        return std::nullopt;
    return reply;
}

int wait_for_error_code(const Settings &settings, int fd, int timeoutMs, int32_t sequenceId) {
    if (fd < 0) {
        report_socket_error(EBADF);
        return -1;
    }
    std::vector<uint8_t> buffer(kMaxReplyBytes);
    const int64_t start = now_ms();
    for (int64_t elapsed = 0; elapsed < timeoutMs; elapsed = now_ms() - start) {
        const Wait w = wait_readable(fd, std::min<int64_t>(settings.sliceMs, timeoutMs - elapsed));
        if (w == Wait::Failed) {
            report_socket_error(errno);
            return -1;
        }
        if (w == Wait::Nothing)
            continue;
        const auto reply = receive_answer(fd, buffer.data(), buffer.size(), sequenceId);
        if (!reply)
            continue;
        // The first answer decides, valid or not.
        return read_error_code(reply->text).value_or(5);
    }
    return 5;
}

} // namespace

std::vector<platform::Ipv4Interface> broadcast_interfaces() {
    std::vector<platform::Ipv4Interface> out;
    for (auto &iface : platform::listIpv4Interfaces()) {
        if (iface.up && !iface.loopback && iface.canBroadcast)
            out.push_back(std::move(iface));
    }
    return out;
}

const Settings &default_settings() {
    static const Settings settings = [] {
        Settings s;
        s.interfaces = broadcast_interfaces;
        return s;
    }();
    return settings;
}

std::string scan_request(const Settings &settings, int timeoutMs, void *user, ScanCallback callback,
                         ScanKind kind, bool firstAnswer, const std::string &mac) {
    Socket replySocket(open_reply_socket(settings));
    if (!replySocket.valid())
        return std::string();

    bool sent = false;
    int32_t sequenceId = 0;
    switch (kind) {
    case ScanKind::Scan:
        sequenceId = send_scan_command(settings, &sent);
        break;
    case ScanKind::ScanByMac:
        sequenceId = send_scan_by_mac_command(settings, mac, &sent);
        break;
    case ScanKind::GetFirmware:
        sequenceId = send_get_firmware_command(settings, mac, &sent);
        break;
    }
    if (!sent)
        return std::string(); // the request does not fit a datagram

    const uint64_t generation = g_stopGeneration.load();
    std::vector<uint8_t> buffer(kMaxReplyBytes);
    std::string kept;
    const int64_t start = now_ms();
    for (int64_t elapsed = 0; elapsed < timeoutMs && g_stopGeneration.load() == generation;
         elapsed = now_ms() - start) {
        const Wait w =
            wait_readable(replySocket.get(), std::min<int64_t>(settings.sliceMs, timeoutMs - elapsed));
        if (w == Wait::Failed) {
            report_socket_error(errno);
            return std::string();
        }
        if (w == Wait::Nothing)
            continue;
        const auto reply = receive_answer(replySocket.get(), buffer.data(), buffer.size(), sequenceId);
        if (!reply)
            continue;
        if (firstAnswer) {
            kept.assign(reply->text.data(), reply->text.size());
            break;
        }
        if (callback)
            callback(std::string(reply->text), user);
    }
    return kept;
}

int send_device_command(const Settings &settings, int32_t command, const std::string &text) {
    const int32_t sequenceId = make_sequence_id();
    const auto datagram = build_request(command, sequenceId, text);
    if (!datagram)
        return 5; // would not fit a request; nothing is sent, so nothing can answer
    Socket replySocket(open_reply_socket(settings));
    send_broadcast(settings, *datagram);
    return wait_for_error_code(settings, replySocket.get(), settings.commandTimeoutMs, sequenceId);
}

int reboot_device(const Settings &settings, const std::string &mac, const std::string &login,
                  const std::string &password) {
    return send_device_command(settings, SEARCH_CMD_REBOOT, request_text_access(login, password, mac));
}

int enable_device_dhcp(const Settings &settings, const std::string &mac, const std::string &login,
                       const std::string &password) {
    return send_device_command(settings, SEARCH_CMD_ENABLE_DHCP, request_text_access(login, password, mac));
}

int change_device_config(const Settings &settings, std::string mac, const std::string &login,
                         const std::string &password, const std::string &ip, const std::string &mask,
                         const std::string &gateway, const std::string &dns1, const std::string &dns2) {
    for (char &c : mac) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return send_device_command(settings, SEARCH_CMD_CHANGE_CONFIG,
                               request_text_config(login, password, mac, ip, mask, gateway, dns1, dns2));
}

void stop_scan_all() {
    g_stopGeneration.fetch_add(1);
}

} // namespace vsdksearch
