/*
 * Opens and prepares the sockets of the engine's socket classes and holds the small address and
 * time helpers they share. A socket is created, bound according to the local address and port, and
 * switched to non-blocking before it is handed over; a failure on the way closes it again.
 */
#include "core/engine/tp_object.h"

#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/library_log.h"
#include "core/util/settings.h"

// Counts dots and checks nothing else, so "a.b.c.d" passes here and is turned down only when
// inet_pton parses it.
bool ITPObject::IsIPv4Text(const char *address) {
    if (!address || !*address)
        return false;
    int dots = 0;
    for (const char *p = address; *p; ++p)
        dots += *p == '.';
    return dots == 3;
}

// With a 60 s time-out and a 1000 ms second this gives 60000; a zero or negative setting gives 0.
uint32_t ITPObject::IdleTimeoutMs() const {
    const int32_t seconds = idleTimeout_.load();
    return seconds <= 0 ? 0 : uint32_t(seconds) * OptrinetSettings().secondMs.load();
}

namespace {

bool bindTo(int fd, uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// The first IPv4 address of the local host name, network order; false when none.
bool localHostAddress(uint32_t &out) {
    // One byte is held back from gethostname, so a cut-off name still ends in a zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return false;
    out = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return true;
}

} // namespace

int ITPObject::CreateSocket(TPSocket &out, SocketType type, bool ipv6) {
    int fd = -1;
    if (type == kStream) {
        fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    } else if (type == kDatagram) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd >= 0) {
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
    }
    if (fd < 0) {
        OptrinetLog::Write("Failed to create socket \r\n");
        return -1;
    }
    // A stream socket with neither address nor port stays unbound, which counts as success: the
    // system picks both at connect.
    bool bound = true;
    if (localPort_ != 0) {
        bound = bindTo(fd, localAddress_, localPort_);
    } else if (localAddress_ != 0) {
        bound = bindTo(fd, localAddress_, 0);
    } else if (type == kDatagram) {
        // The 10000 attempts match the 10000 port numbers from 10000 to 19999. Without a host
        // address none is tried and the call fails.
        uint32_t host = 0;
        bound = false;
        if (localHostAddress(host)) {
            localAddress_ = host;
            for (int attempt = 0; attempt < 10000 && !bound; ++attempt)
                bound = bindTo(fd, INADDR_ANY, NextLocalUdpPort());
        }
    }
    const int flags = bound ? fcntl(fd, F_GETFL, 0) : -1;
    if (!bound || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (recvBufferSize_ > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBufferSize_, sizeof recvBufferSize_);
    if (sendBufferSize_ > 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize_, sizeof sendBufferSize_);
    out = fd;
    return 1;
}

std::string TPAddressText(uint32_t networkAddress) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkAddress;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}
