/*
 * Sends request datagrams and collects the answers on a blocking socket whose time-outs end the
 * waiting. open must succeed first, and be called once per object, because it stores the
 * descriptor that send_to and receive use and that the destructor closes, after a failed step too.
 */
#include "search/udp_link.h"

#include "base/log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zvnet::search {

namespace {
timeval to_timeval(uint32_t ms) {
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us; 0 ms would mean no time-out, a wait without end.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}
} // namespace

udp_link::~udp_link() {
    if (fd_ >= 0)
        ::close(fd_);
}

void udp_link::fail(const char *step) {
    // Saved first, since the logging calls may change errno.
    int e = errno;
    if (log_enabled(gEnableNetErr))
        LogPrintTimestamped("[boardcast] %s: %s failed: %s\n", name_, step, std::strerror(e));
}

bool udp_link::open(const std::string &local_address, bool broadcast, uint32_t send_timeout_ms,
                    uint32_t receive_timeout_ms, int receive_buffer_bytes) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, local_address.c_str(), &local.sin_addr) != 1) {
        // inet_pton leaves errno alone for a malformed text, so a value is set for the log.
        errno = EINVAL;
        fail("address");
        return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        fail("socket");
        return false;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        fail("bind");
        return false;
    }
    int on = 1;
    // Without SO_BROADCAST the kernel refuses a send to a broadcast address.
    if (broadcast && ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        fail("SO_BROADCAST");
        return false;
    }
    timeval snd = to_timeval(send_timeout_ms), rcv = to_timeval(receive_timeout_ms);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv) != 0) {
        fail("time-out");
        return false;
    }
    if (receive_buffer_bytes > 0 &&
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes) != 0) {
        fail("SO_RCVBUF");
        return false;
    }
    return true;
}

bool udp_link::send_to(const std::string &address, uint16_t port, const uint8_t *data, size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) {
        errno = EINVAL;
        fail("destination");
        return false;
    }
    ssize_t n = ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (n != ssize_t(size)) {
        fail("send");
        return false;
    }
    return true;
}

long udp_link::receive(uint8_t *buf, size_t size) {
    if (fd_ < 0)
        return -1;
    for (;;) {
        ssize_t n = ::recv(fd_, buf, size, 0);
        // An empty datagram returns 0, which is not an end; callers test for a negative value.
        if (n >= 0)
            return long(n);
        if (errno == EINTR)
            continue;
        // A time-out shows as EAGAIN or EWOULDBLOCK and is the normal end of waiting, so it is not
        // logged.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            fail("receive");
        return -1;
    }
}

} // namespace zvnet::search
