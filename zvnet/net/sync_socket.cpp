/*
 * Wraps one blocking TCP or UDP descriptor and reports results as 1 or 0, with details in the log.
 * Socket resolves the host and creates the descriptor, Connect_ links it to the peer, and the send
 * and receive calls follow; AttachHandle takes over an existing descriptor instead. KillSocket may
 * come from another thread to break off a blocked call, so it parks the descriptor in killed_ and
 * leaves the closing to CloseKilled or a later kill. The first_send_ and first_recv_ marks are set
 * for a new link and cleared by the first transfer.
 */
#include "net/sync_socket.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <poll.h>

#include "base/last_error.h"
#include "base/log.h"
#include "proto/media_msg.h"

namespace zvnet {
namespace {

// Fills the port in where the resolver left it 0; a port already set is kept.
void SetPort(addrinfo *ai, uint16_t port) {
    if (ai->ai_family == AF_INET) {
        auto *sa = reinterpret_cast<sockaddr_in *>(ai->ai_addr);
        if (sa->sin_port == 0)
            sa->sin_port = htons(port);
    } else if (ai->ai_family == AF_INET6) {
        auto *sa = reinterpret_cast<sockaddr_in6 *>(ai->ai_addr);
        if (sa->sin6_port == 0)
            sa->sin6_port = htons(port);
    }
}

// 1500 becomes 1 s and 500000 us. Zero and negative values give a zero timeval, which the socket
// time-out options take as no time-out at all.
timeval MsToTimeval(int ms) {
    timeval tv{};
    if (ms > 0) {
        tv.tv_sec = ms / 1000;
        tv.tv_usec = (ms % 1000) * 1000;
    }
    return tv;
}

} // namespace

// Replaces the caller's list, which the caller must free in the end. The first result alone is
// checked and used, so a first entry that is neither IPv4 nor IPv6 fails the call even if others
// follow.
int SocketAddr::FindAddr(addrinfo *&list, const char *host, uint16_t port, int tcp) {
    if (list) {
        freeaddrinfo(list);
        list = nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", unsigned(port));
    const int rc = getaddrinfo(host, port_text, &hints, &list);
    if (rc != 0 || !list) {
        if (log_enabled(gEnableNetErr))
            LogPrintTimestamped("%s err:%d, fun:%s, line:%d, getaddrinfo_ret:%d\n", "[unknown]", errno,
                                "SocketAddr::FindAddr", 169, rc);
        list = nullptr;
        return 0;
    }
    if (list->ai_family != AF_INET && list->ai_family != AF_INET6)
        return 0;
    SetPort(list, port);
    return 1;
}

SyncSocket::SyncSocket(const char *name) {
    std::snprintf(addr_text_, sizeof addr_text_, "%s", "[unknown]");
    std::snprintf(name_tag_, sizeof name_tag_, "[%s]", name && *name ? name : "empty");
}

// Order matters: KillSocket parks the live descriptor, and CloseKilled then closes the parked one.
SyncSocket::~SyncSocket() {
    KillSocket(0);
    CloseKilled();
    if (addr_)
        freeaddrinfo(addr_);
}

void SyncSocket::LogErr(const char *fun, int line, const char *suffix_fmt, ...) {
    if (!log_enabled(gEnableNetErr))
        return;
    // Taken first, before formatting or logging can change errno.
    const int err = errno;
    // The caller reads errno after a failed call (a receive time-out is not an error).
    struct keep_errno {
        int saved;
        ~keep_errno() { errno = saved; }
    } keep{err};
    char suffix[128] = "";
    if (suffix_fmt) {
        va_list ap;
        va_start(ap, suffix_fmt);
        std::vsnprintf(suffix, sizeof suffix, suffix_fmt, ap);
        va_end(ap);
    }
    LogPrintTimestamped("%s %s sock:%d, err:%d, fun:%s, line:%d%s\n", addr_text_, name_tag_, sock_.load(),
                        err, fun, line, suffix);
}

// Resolves before touching the old socket, so a failed lookup leaves that descriptor open, though
// its address list has been replaced. On success the old descriptor is really closed here, so no
// other thread may still be using it.
int SyncSocket::Socket(const char *host, uint16_t port, const char *addr_text, int tcp) {
    std::snprintf(addr_text_, sizeof addr_text_, "%s", addr_text ? addr_text : "[unknown]");
    if (!SocketAddr::FindAddr(addr_, host, port, tcp))
        return 0;
    KillSocket(0);
    CloseKilled();
    const int fd = ::socket(addr_->ai_family, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogErr("SyncSocket::Socket", 298);
        return 0;
    }
    sock_.store(fd);
    tcp_ = tcp ? 1 : 0;
    // Logs a success, not an error: the error logger is reused to record the new descriptor.
    LogErr("SyncSocket::Socket", 292, ", create_sock");
    return 1;
}

// Takes ownership of fd on success; a negative fd changes nothing. The marks are reset here
// because an attached descriptor does not pass through Connect_. addr_ is left as it was.
int SyncSocket::AttachHandle(int fd, int tcp) {
    if (fd < 0)
        return 0;
    KillSocket(0);
    CloseKilled();
    sock_.store(fd);
    tcp_ = tcp ? 1 : 0;
    first_send_ = first_recv_ = 1;
    return 1;
}

int SyncSocket::SetNonblocking(int on) {
    const int fd = sock_.load();
    const int fl = fd < 0 ? -1 : fcntl(fd, F_GETFL, 0);
    if (fl < 0 || fcntl(fd, F_SETFL, on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) < 0) {
        LogErr("SyncSocket::SetNonblocking", 395);
        return 0;
    }
    return 1;
}

// Connects with a time limit by making the socket non-blocking, waiting for it to become writable
// and then restoring blocking mode. A failure on the way can leave it non-blocking, so a new
// socket should be made before trying again.
int SyncSocket::Connect_(int timeout_ms) {
    first_send_ = first_recv_ = 1;
    const int fd = sock_.load();
    if (fd < 0 || !addr_ || !SetNonblocking(1))
        return 0;
    if (::connect(fd, addr_->ai_addr, addr_->ai_addrlen) != 0 && errno != EINPROGRESS) {
        LogErr("SyncSocket::Connect_", 614);
        return 0;
    }
    // poll in place of select: descriptors above FD_SETSIZE stay safe.
    pollfd p{fd, POLLOUT, 0};
    // A negative time-out becomes 0, because poll would take it as waiting without end.
    const int rc = ::poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (rc < 0) {
        LogErr("SyncSocket::Select", 385, ", select_ret:%d", rc);
        return 0;
    }
    if (rc == 0)
        return 0;
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connection makes the socket writable too, so SO_ERROR is what tells success from
    // failure.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        errno = err;
        LogErr("SyncSocket::Connect_", 614);
        return 0;
    }
    return SetNonblocking(0);
}

int SyncSocket::SetSendTimeout(int ms) {
    const timeval tv = MsToTimeval(ms);
    if (setsockopt(sock_.load(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        LogErr("SyncSocket::SetSockOpt", 633);
        return 0;
    }
    return 1;
}

int SyncSocket::SetRecvTimeout(int ms) {
    const timeval tv = MsToTimeval(ms);
    if (setsockopt(sock_.load(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        LogErr("SyncSocket::SetSockOpt", 633);
        return 0;
    }
    return 1;
}

int SyncSocket::SetRecvBufSize(int bytes) {
    if (setsockopt(sock_.load(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        LogErr("SyncSocket::SetSockOpt", 633);
        return 0;
    }
    return 1;
}

// Makes one send call and treats a partial send as failure, after which part of the message may
// already be on its way. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that could end the process.
int SyncSocket::Send(const void *data, size_t len) {
    first_send_ = 0;
    const ssize_t rc = ::send(sock_.load(), data, len, MSG_NOSIGNAL);
    if (rc < 0 || size_t(rc) != len) {
        LogErr("SyncSocket::Send", 486, ", send_ret:%d, data_len:%d", int(rc), int(len));
        return 0;
    }
    return 1;
}

// Collects exactly n bytes, however the stream splits them: 16 may arrive as 10 and then 6. Zero
// bytes succeed without touching the socket. A close by the peer or a time-out part way returns 0
// and does not tell the caller how much had arrived.
int SyncSocket::Recv(void *buf, size_t n) {
    first_recv_ = 0;
    if (n > kMediaMsgMaxSize)
        return 0;
    size_t got = 0;
    auto *p = static_cast<uint8_t *>(buf);
    while (got < n) {
        const ssize_t rc = ::recv(sock_.load(), p + got, n - got, 0);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0) {
            LogErr("SyncSocket::Recv", 507, ", recv_ret:%d, req:%d, res:%d", int(rc), int(n), int(got));
            return 0;
        }
        got += size_t(rc);
    }
    return 1;
}

// Sends to the address resolved by Socket, so it fails on an attached descriptor that has no
// address list.
int SyncSocket::SendTo(const void *data, size_t len) {
    first_send_ = 0;
    if (!addr_)
        return 0;
    const ssize_t rc = ::sendto(sock_.load(), data, len, MSG_NOSIGNAL, addr_->ai_addr, addr_->ai_addrlen);
    if (rc < 0 || size_t(rc) != len) {
        LogErr("SyncSocket::SendTo", 577, ", send_to_ret:%d, data_len:%d", int(rc), int(len));
        return 0;
    }
    return 1;
}

// inout_len is the room on entry and the datagram's length on return. With room for 1500 bytes, a
// datagram of 2000 returns 1 with length 0, so callers must check the length as well as the
// result.
int SyncSocket::RecvFrom(void *buf, int *inout_len) {
    first_recv_ = 0;
    if (!inout_len || *inout_len < 0)
        return 0;
    if (*inout_len == 0)
        return 1;
    const size_t room = size_t(*inout_len);
    // MSG_TRUNC reports the datagram's real length: an oversized one counts as an
    // empty success, as a too-small buffer does on the original platform.
    const ssize_t rc = ::recvfrom(sock_.load(), buf, room, MSG_TRUNC, nullptr, nullptr);
    if (rc <= 0) {
        LogErr("SyncSocket::RecvFrom", 599, ", recv_from_ret:%d", int(rc));
        return 0;
    }
    *inout_len = size_t(rc) > room ? 0 : int(rc);
    return 1;
}

int SyncSocket::Bind(const char *host, uint16_t port) {
    addrinfo *list = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // With no host, AI_PASSIVE asks for the wildcard address, so the socket listens on the local
    // interfaces instead of loopback.
    hints.ai_flags = host ? 0 : AI_PASSIVE;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", unsigned(port));
    if (getaddrinfo(host, port_text, &hints, &list) != 0 || !list)
        return 0;
    const int rc = ::bind(sock_.load(), list->ai_addr, list->ai_addrlen);
    freeaddrinfo(list);
    if (rc != 0) {
        LogErr("SyncSocket::Bind", 316, ", bind_ret:%d", rc);
        return 0;
    }
    return 1;
}

void SyncSocket::KillSocket(int line) {
    // The exchange lets a single thread take the descriptor, so simultaneous kills cannot shut it
    // down twice. The shutdown that follows wakes calls blocked on it.
    const int fd = sock_.exchange(-1);
    if (fd < 0)
        return;
    if (log_enabled(gEnableNetErr))
        LogPrintTimestamped("%s %s sock:%d, err:%d, fun:%s, line:%d, kill_sock\n", addr_text_, name_tag_, fd,
                            errno, "SyncSocket::KillSocket", line);
    ::shutdown(fd, SHUT_RDWR);
    // Another thread may still be inside a call on fd: closing it here would let the
    // number be reused under that call. The shut-down descriptor is closed when the
    // owner makes a new socket or destroys this one.
    const int older = killed_.exchange(fd);
    // killed_ has room for one descriptor, so a second kill closes the one parked before it.
    if (older >= 0)
        ::close(older);
}

void SyncSocket::CloseKilled() {
    const int fd = killed_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket. The port is not held after that, so the caller should bind it soon and be ready for a
// failure. Returns 0 when no port was obtained.
uint16_t GetFreeLocalUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

} // namespace zvnet
