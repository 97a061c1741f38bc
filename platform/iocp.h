#pragma once
// Stand-in for an I/O completion port over epoll. The shape is the one the
// socket engine expects: sockets are associated with a key, receives and sends
// are started with a caller record, and every started operation later comes out
// of get() exactly once, with its byte count, key and record:
//   - a finished receive or send: ok, bytes (0 bytes on a receive: the peer closed);
//   - a socket error: not ok, error = the errno value;
//   - an operation still pending when its socket was closed through closeSocket():
//     not ok, error = kIocpOperationAborted;
//   - a post(): ok, with the posted bytes, key and record (a null key is how the
//     engine stops one worker);
//   - get() on a closed port: not ok, error = kIocpInvalidHandle, no key, no record.
// A send may finish with fewer bytes than asked (the caller sends the rest).
// Receives and sends are tried on the calling thread first; what has to wait is
// finished by the port's own reactor thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <netinet/in.h>

#include "platform/sync.h"

namespace platform {

constexpr uint32_t kIocpInvalidHandle = 6;      // the port was closed
constexpr uint32_t kIocpOperationAborted = 995; // the socket was closed under a pending operation

// Base of the caller's per-operation record; the port keeps only its address.
struct IocpOverlapped {};

struct IocpCompletion {
    bool ok = false;
    uint32_t bytes = 0;
    uintptr_t key = 0;
    IocpOverlapped *overlapped = nullptr;
    uint32_t error = 0; // when !ok
};

// Failures the tests inject. Each counter fails that many next calls (0: none).
struct IocpFaults {
    std::atomic<int> create{0};
    std::atomic<int> associate{0};
    std::atomic<int> post{0};
    std::atomic<int> recv{0}; // the start of a receive fails at once
    std::atomic<int> send{0}; // the start of a send fails at once
    // When above 0, no send moves more than this many bytes at a time.
    std::atomic<uint32_t> sendChunk{0};
    void clear();
};
IocpFaults &iocpFaults();

class IoCompletionPort {
public:
    // Null when the port cannot be made.
    static std::unique_ptr<IoCompletionPort> create();
    ~IoCompletionPort();
    IoCompletionPort(const IoCompletionPort &) = delete;
    IoCompletionPort &operator=(const IoCompletionPort &) = delete;

    // A socket (switched to non-blocking here) joins the port with its key.
    bool associate(int fd, uintptr_t key);

    // Queues a completion of the caller's own.
    bool post(uint32_t bytes, uintptr_t key, IocpOverlapped *overlapped);

    // Start one operation on an associated socket; false when it could not start
    // (the record will then never come out of get()).
    bool recv(int fd, char *buffer, uint32_t length, IocpOverlapped *overlapped);
    bool recvFrom(int fd, char *buffer, uint32_t length, sockaddr_in *from, IocpOverlapped *overlapped);
    bool send(int fd, const char *data, uint32_t length, IocpOverlapped *overlapped);
    bool sendTo(int fd, const char *data, uint32_t length, const sockaddr_in &to, IocpOverlapped *overlapped);

    // Waits up to timeoutMs (kInfinite: no limit) for the next completion; false on
    // a time-out. A closed port answers at once with kIocpInvalidHandle.
    bool get(IocpCompletion &out, uint32_t timeoutMs);

    // Shuts the socket down both ways and closes it; its pending operations come
    // out aborted. Sockets that never joined the port are simply closed.
    void closeSocket(int fd);

    // Closes the port: waiters wake with kIocpInvalidHandle. Returns what was still
    // queued and every pending operation (marked aborted), for the caller to
    // release; the sockets themselves stay open.
    std::vector<IocpCompletion> close();

    struct Impl;

private:
    explicit IoCompletionPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
