/*
 * Reads the control file, writes the call journal and runs the loopback forwards. A forward is a
 * listening socket with an acceptor thread; each accepted connection is joined to a new one to the
 * target port, and a thread of its own copies bytes both ways. The forwards live in a map keyed by
 * local port under one lock, and are taken out of it before their threads are joined. Control
 * values are not cached, so edits to the file apply from the next look-up. Unloading raises a flag
 * that the loops and waits poll, then ends the forwards and frees the map.
 */
#include "standin_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace p2p_standin {

namespace {

// Goes from false to true once and is not reset; pump, accept_loop and wait_until poll it.
std::atomic<bool> g_unloading{false};

// An unset variable and a file that cannot be opened both give an empty text, which callers treat
// as no keys at all.
std::string read_control() {
    const char *path = std::getenv("VELMORAN_P2P_CONTROL");
    if (!path || !*path)
        return {};
    std::string out;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return {};
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// One forwarded connection: both descriptors and the thread that pumps them.
struct link {
    // a is the accepted socket, b the connection to the target. The pump thread only shuts them
    // down; finish closes them.
    int a = -1, b = -1;
    std::thread pump;
};

// accept_loop and the pump threads hold a raw pointer to this, so it must outlive them: finish
// joins them all before it is destroyed.
struct forward {
    int listener = -1;
    uint16_t target = 0;
    bool route_prefix = false;
    std::atomic<bool> quit{false};
    std::thread acceptor;
    std::mutex m;
    std::list<link> links; // guarded by m
};

// Freed by unload_forwards, not by a static destructor: forwards still open at exit
// are ended first, whatever order the exit runs the destructors in.
std::mutex &g_forwards_lock = *new std::mutex;
std::map<uint16_t, std::unique_ptr<forward>> &g_forwards = *new std::map<uint16_t, std::unique_ptr<forward>>;

// Returns as soon as either side ends or fails, which ends both directions. The 100 ms poll limit
// is what lets an idle connection notice quit.
void pump(int a, int b, const std::atomic<bool> &quit) {
    char buf[16384];
    while (!quit.load() && !g_unloading.load()) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        const int r = ::poll(p, 2, 100);
        if (r < 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error count as readable too: the read then returns zero or fails and
            // ends the loop, where skipping them would make poll return at once forever.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n <= 0)
                return;
            const int to = i == 0 ? b : a;
            for (ssize_t sent = 0; sent < n;) {
                // send may take only a part: if 10000 of 16384 bytes go, the next round sends the
                // other 6384. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE
                // that could kill the process.
                const ssize_t w = ::send(to, buf + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (w <= 0)
                    return;
                sent += w;
            }
        }
    }
}

int connect_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A stream may deliver the bytes in pieces, so it loops until n have come. End of stream, an error
// or a receive timeout gives false.
bool read_exact(int fd, void *buf, size_t n, int flags = 0) {
    auto *p = static_cast<char *>(buf);
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::recv(fd, p + got, n - got, flags);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

// "ZVP2PMSG", u32 little-endian length, the text and its NUL.
void take_route_record(int fd) {
    // Three seconds at most per receive, so a client that sends nothing does not hold the
    // connection here for good.
    timeval tv{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char head[12];
    // The first eight bytes are only peeked at: if they are not the marker they stay in the socket
    // and pump passes them on to the target. The 12-byte read then takes marker and length off the
    // stream.
    if (::recv(fd, head, 8, MSG_PEEK | MSG_WAITALL) == 8 && std::memcmp(head, "ZVP2PMSG", 8) == 0 &&
        read_exact(fd, head, 12)) {
        uint32_t n;
        std::memcpy(&n, head + 8, 4);
        if (n > 0 && n <= 4096) {
            std::string text(n, '\0');
            if (read_exact(fd, &text[0], n))
                journal("route %s", text.c_str());
        }
    }
    // A zero timeout means none, restoring blocking receives for pump.
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
}

void accept_loop(forward *f) {
    while (!f->quit.load() && !g_unloading.load()) {
        // The 100 ms limit bounds how long finish waits for this thread after setting quit.
        pollfd p{f->listener, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int c = ::accept4(f->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        const int d = f->target ? connect_loopback(f->target) : -1;
        if (d < 0) {
            ::close(c);
            continue;
        }
        std::lock_guard<std::mutex> lock(f->m);
        f->links.emplace_back();
        link &l = f->links.back();
        l.a = c;
        l.b = d;
        // The sockets are captured by value. They are shut down here but not closed, so their
        // numbers cannot be reused before finish has shut down and closed them too.
        l.pump = std::thread([c, d, f] {
            if (f->route_prefix)
                take_route_record(c);
            pump(c, d, f->quit);
            ::shutdown(c, SHUT_RDWR);
            ::shutdown(d, SHUT_RDWR);
        });
    }
}

void finish(std::unique_ptr<forward> f) {
    if (!f)
        return;
    // The order matters. Joining the acceptor first means no link is added afterwards; shutting a
    // link's sockets wakes a pump blocked in a receive or send; and the descriptors are closed
    // only once that pump has been joined. Pumps never take f->m, so holding it while joining
    // cannot deadlock.
    f->quit = true;
    if (f->acceptor.joinable())
        f->acceptor.join();
    ::close(f->listener);
    std::lock_guard<std::mutex> lock(f->m);
    for (link &l : f->links) {
        ::shutdown(l.a, SHUT_RDWR);
        ::shutdown(l.b, SHUT_RDWR);
        if (l.pump.joinable())
            l.pump.join();
        ::close(l.a);
        ::close(l.b);
    }
}

} // namespace

// Tests only that the variable is set and not empty, not that the file can be read.
bool has_control() {
    const char *path = std::getenv("VELMORAN_P2P_CONTROL");
    return path && *path;
}

std::string control_text(const std::string &key, const std::string &fallback) {
    const std::string all = read_control();
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(pos, end - pos);
        pos = end + 1;
        const size_t sp = line.find(' ');
        // The key must equal everything before the first space, so "mapping" does not match a
        // "mapping.80 0" line. The value is the whole rest of the line, further spaces included.
        if (sp != std::string::npos && line.compare(0, sp, key) == 0 && sp == key.size())
            return line.substr(sp + 1);
    }
    return fallback;
}

long control_int(const std::string &key, long fallback) {
    const std::string v = control_text(key);
    if (v.empty())
        return fallback;
    // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Text that is no number gives 0, not
    // the fallback.
    return std::strtol(v.c_str(), nullptr, 0);
}

// Called from ifunc resolvers, while the loader is still binding symbols; hence fixed buffers and
// plain calls rather than control_text. A single read is made, so at most the first 8191 bytes are
// searched.
bool missing(const char *name) {
    const char *path = std::getenv("VELMORAN_P2P_CONTROL");
    if (!path || !*path || !name)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[8192];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    char want[160];
    std::snprintf(want, sizeof want, "missing %s", name);
    const size_t wl = std::strlen(want);
    for (const char *line = buf; line && *line;) {
        const char *end = std::strchr(line, '\n');
        const size_t len = end ? size_t(end - line) : std::strlen(line);
        // The whole line has to match, so a longer export name that starts with this one is not
        // taken for it.
        if (len == wl && std::memcmp(line, want, wl) == 0)
            return true;
        line = end ? end + 1 : nullptr;
    }
    return false;
}

void journal(const char *format, ...) {
    const std::string path = control_text("journal");
    if (path.empty())
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    // vsnprintf returns the length it wanted, not what it stored. A 2000-character line is cut to
    // 1022, and the newline then replaces the NUL at index 1022.
    if (n > int(sizeof line) - 2)
        n = int(sizeof line) - 2;
    line[n++] = '\n';
    // O_APPEND with a single write per line puts each line at the current end of the file, even
    // with several threads journalling.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, line, size_t(n)) < 0) {
        // nothing to do: the test sees the line missing
    }
    ::close(fd);
}

bool start_forward(uint16_t local, uint16_t target, bool route_prefix) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // SO_REUSEADDR lets the port be bound again while closed connections of an earlier forward
    // still linger.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(local);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        journal("forward %u not bound: %s", unsigned(local), std::strerror(errno));
        ::close(fd);
        return false;
    }
    auto f = std::make_unique<forward>();
    f->listener = fd;
    f->target = target;
    f->route_prefix = route_prefix;
    forward *raw = f.get();
    std::unique_ptr<forward> old;
    {
        std::lock_guard<std::mutex> lock(g_forwards_lock);
        old = std::move(g_forwards[local]);
        g_forwards[local] = std::move(f);
        // Started under the lock, so stop_forward cannot take the entry out before its acceptor is
        // set and can be joined.
        raw->acceptor = std::thread(accept_loop, raw);
    }
    // Outside the lock, because finish waits for threads and would hold up every other start and
    // stop.
    finish(std::move(old));
    return true;
}

void stop_forward(uint16_t local) {
    std::unique_ptr<forward> f;
    {
        std::lock_guard<std::mutex> lock(g_forwards_lock);
        auto it = g_forwards.find(local);
        if (it == g_forwards.end())
            return;
        f = std::move(it->second);
        g_forwards.erase(it);
    }
    finish(std::move(f));
}

void stop_all_forwards() {
    std::map<uint16_t, std::unique_ptr<forward>> all;
    {
        std::lock_guard<std::mutex> lock(g_forwards_lock);
        all.swap(g_forwards);
    }
    for (auto &kv : all)
        finish(std::move(kv.second));
}

bool wait_until(long ms, const std::function<bool()> &done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Tested before the deadline, so even a wait of 0 ms checks the condition once. With a
        // null done this is a plain sleep that unloading cuts short.
        if (done && done())
            return true;
        if (g_unloading.load() || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool unloading() {
    return g_unloading.load();
}
void set_unloading() {
    g_unloading = true;
}

void unload_forwards() {
    // The flag goes up first so the loops end by themselves. Once the map and its lock are
    // deleted, no start or stop function may run again.
    set_unloading();
    stop_all_forwards();
    delete &g_forwards;
    delete &g_forwards_lock;
}

} // namespace p2p_standin
