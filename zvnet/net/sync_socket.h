#pragma once
// Blocking TCP/UDP socket of the task threads, with millisecond timeouts and the
// gated socket-error log lines.
#include <atomic>
#include <cstddef>
#include <cstdint>

struct addrinfo;

namespace zvnet {

struct SocketAddr {
    // Frees the list first; 1 when the first result is IPv4 or IPv6.
    static int FindAddr(addrinfo *&list, const char *host, uint16_t port, int tcp);
};

class SyncSocket {
public:
    explicit SyncSocket(const char *name = nullptr);
    virtual ~SyncSocket();
    SyncSocket(const SyncSocket &) = delete;
    SyncSocket &operator=(const SyncSocket &) = delete;

    int Socket(const char *host, uint16_t port, const char *addr_text, int tcp);
    int Connect_(int timeout_ms);
    int SetNonblocking(int on);
    int SetSendTimeout(int ms);
    int SetRecvTimeout(int ms);
    int SetRecvBufSize(int bytes);
    int Send(const void *data, size_t len);
    int Recv(void *buf, size_t n);
    int SendTo(const void *data, size_t len);
    int RecvFrom(void *buf, int *inout_len);
    int Bind(const char *host, uint16_t port);
    // May be called from another thread to make a blocked call fail. The descriptor is
    // shut down at once but closed only by the owner's next Socket/AttachHandle or
    // the destructor, so its number is not reused under a call still running.
    void KillSocket(int line);

    // Takes over a descriptor that is already connected (an accepted socket, one end
    // of a socket pair). 1 on success.
    int AttachHandle(int fd, int tcp);

    int handle() const { return sock_.load(); }
    int is_tcp() const { return tcp_; }
    const char *address_text() const { return addr_text_; }
    const char *name_tag() const { return name_tag_; }

protected:
    void CloseKilled();
    void LogErr(const char *fun, int line, const char *suffix_fmt = nullptr, ...)
        __attribute__((format(printf, 4, 5)));

    std::atomic<int> sock_{-1};
    std::atomic<int> killed_{-1}; // shut down, not yet closed
    addrinfo *addr_ = nullptr;
    int tcp_ = 1;
    int first_send_ = 1;
    int first_recv_ = 1;
    char addr_text_[64];
    char name_tag_[64];
};

// A free local UDP port in host order, 0 on failure.
uint16_t GetFreeLocalUdpPort();

} // namespace zvnet
