// The response reader of HTTP over a P2P mapping on the device's bytes: the input
// (behind a first byte that picks the caller's buffer size) waits on one end of a
// socket pair whose writing end is shut, so the reader sees the whole answer and then
// the peer's close. A result that claims a body is checked against the buffer.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/sdk/p2p.h"

namespace {

volatile uint8_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int32_t kSizes[] = {2, 17, 256, 1024, 4096, 16384, 0, 1};
    if (size < 1)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    const int room = 1 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    size_t sent = 1;
    while (sent < size) {
        const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break; // what did not fit is cut off, as a peer may cut it
        sent += size_t(n);
    }
    ::shutdown(pair[1], SHUT_WR);

    int32_t capacity = kSizes[data[0] % 8];
    char *buffer = capacity > 0 ? static_cast<char *>(std::malloc(size_t(capacity))) : nullptr;
    // Timeout 0: one read for the header, as a reader whose time is up.
    const int r = RecvHttpResponse(pair[0], &buffer, &capacity, 0); // closes pair[0]
    ::close(pair[1]);
    if (r >= 0) {
        if (!buffer || int64_t(r) >= capacity)
            std::abort();
        uint8_t s = 0;
        for (int32_t i = 0; i < capacity; ++i)
            s ^= uint8_t(buffer[i]);
        g_sink = s;
    }
    std::free(buffer);
    return 0;
}
