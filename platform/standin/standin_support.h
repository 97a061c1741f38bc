#pragma once
// What the stand-ins of the vendor device libraries share: their control file
// (journal and failure injection, named by an environment variable of each
// library), little-endian fields, the blocking socket helpers and the framed
// protocol to their devices: a 16-byte head (u32 magic, u16 type, u16 0, u32
// sequence, u32 body length, little-endian) and the body. Requests carry a
// sequence above 0 and are answered with the same type and sequence; the device's
// own pushes carry sequence 0.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace standin {

constexpr uint32_t kHeadSize = 16;

// The value of the control file's line "key value", or empty text.
inline std::string controlText(const char *variable, const std::string &key) {
    const char *path = std::getenv(variable);
    if (!path || !*path)
        return {};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ' ')
            return line.substr(key.size() + 1);
    }
    return {};
}

// Appends one line to the journal the control file names, if any.
inline void appendJournal(const char *variable, const char *line) {
    const std::string path = controlText(variable, "journal");
    if (path.empty())
        return;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (FILE *f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line);
        std::fclose(f);
    }
}

inline uint32_t readU32(const char *p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return v;
}

inline void putI32(std::string &out, int32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
}

// The int32 at at, or 0 when the text is too short for it.
inline int32_t getI32(const std::string &in, size_t at) {
    if (in.size() < at + 4)
        return 0;
    return static_cast<int32_t>(readU32(in.data() + at));
}

struct Head {
    uint32_t magic = 0;
    uint16_t type = 0;
    uint32_t seq = 0;
    uint32_t length = 0;
};

// A head from its kHeadSize bytes; false for another magic or a body nobody sends.
inline bool parseHead(const char *bytes, uint32_t magic, uint32_t maxBody, Head &head) {
    head.magic = readU32(bytes);
    head.type = static_cast<uint16_t>(readU32(bytes + 4) & 0xffff);
    head.seq = readU32(bytes + 8);
    head.length = readU32(bytes + 12);
    return head.magic == magic && head.length <= maxBody;
}

// A whole frame: head and body.
inline std::string frameBytes(uint32_t magic, uint16_t type, uint32_t seq, const std::string &body) {
    std::string frame;
    frame.reserve(kHeadSize + body.size());
    putI32(frame, static_cast<int32_t>(magic));
    putI32(frame, type);
    putI32(frame, static_cast<int32_t>(seq));
    putI32(frame, static_cast<int32_t>(body.size()));
    frame += body;
    return frame;
}

inline bool sendAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

inline bool recvAll(int fd, char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A TCP connection within waitMs, with Nagle off; -1 when none came.
inline int connectTo(const std::string &host, int32_t port, int32_t waitMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, waitMs > 0 ? waitMs : 0) == 1 ? 0 : -1;
            int err = 0;
            socklen_t len = sizeof err;
            if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0))
                rc = -1;
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        ::fcntl(fd, F_SETFL, flags);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ::freeaddrinfo(found);
    return fd;
}

} // namespace standin
