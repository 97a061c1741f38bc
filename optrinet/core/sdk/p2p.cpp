/*
 * Reaches devices through a port-mapping library loaded at run time, and carries HTTP requests to
 * them over the mapped local ports. One thread creates the mapping service and retries until it is
 * connected; a second, started by the first HTTP request, drops mappings that have been idle too
 * long. A request and its response are two calls joined by a table keyed by device identifier:
 * sending leaves a socket there and receiving takes it out. Separate locks guard the service, the
 * table and the stop flag, and library calls are made without holding them. Stopping joins both
 * threads before it takes apart the ports, the service and the library.
 */
#include "core/sdk/p2p.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/sdk/sdk_errors.h"
#include "core/session/dvr_device.h"
#include "core/session/session_host.h"
#include "core/util/library_log.h"
#include "core/util/qdtools.h"
#include "core/util/settings.h"
#include "platform/module_path.h"
#include "platform/p2p_vendor.h"

namespace {

constexpr int kHttpChannel = 2;
constexpr int kMapTimeoutMs = 20000;
constexpr uint16_t kBestServerPort = 8888;
constexpr uint16_t kFallbackPort = 8300;
constexpr int kLogEntries = 100;
constexpr int kLogSize = 1024;
constexpr int kSocketBuffer = 1048576;
// The longest body a device's web port is taken at its word for: its replies are
// texts and pictures of a few megabytes; a larger announced length is refused
// rather than allocated.
constexpr int64_t kHttpBodyMax = 64 * 1024 * 1024;

// The pause unit of both threads and of the header reading, in milliseconds; it is read afresh at
// each use, so a changed setting applies from the next pause.
uint32_t Second() {
    return OptrinetSettings().secondMs.load();
}

} // namespace

P2PService &P2PService::Instance() {
    static P2PService service;
    return service;
}

// Only stores the values: they are read when a service is next created, and a running service
// keeps the ones it was made with.
void P2PService::SetServiceSettings(const std::string &bestServerHost, const std::string &fallbackHost,
                                    const std::string &account, const std::string &password) {
    std::lock_guard<std::mutex> l(serviceLock_);
    bestHost_ = bestServerHost;
    fallbackHost_ = fallbackHost;
    account_ = account;
    password_ = password;
}

int32_t P2PService::LoadP2PLibrary(ISessionHost &host) {
    // Stored even when the library is already loaded, so a later call can still change the host
    // whose devices are walked on release.
    host_.store(&host);
    if (available_.load())
        return 0;
    // A handle kept from an earlier call that failed on a missing symbol is used again instead of
    // loading twice.
    if (!library_)
        library_ = platform::loadVendorLibrary(platform::executableDirectory() + "/libP2PPortMap.so");
    if (!library_)
        return -1;
    getBestSrv_ = reinterpret_cast<GetBestSrvFn>(platform::vendorSymbol(library_, "P2PMAP_GetBestSrv"));
    create_ = reinterpret_cast<CreateFn>(platform::vendorSymbol(library_, "P2PMAP_CreateDevNetPortServer"));
    destroy_ =
        reinterpret_cast<DestroyFn>(platform::vendorSymbol(library_, "P2PMAP_DestroyDevNetPortServer"));
    checkState_ =
        reinterpret_cast<CheckStateFn>(platform::vendorSymbol(library_, "P2PMAP_CheckSrvConnState"));
    addPort_ = reinterpret_cast<AddPortFn>(platform::vendorSymbol(library_, "P2PMAP_AddPortByChNo"));
    delPort_ = reinterpret_cast<DelPortFn>(platform::vendorSymbol(library_, "P2PMAP_DelPort"));
    getLog_ = reinterpret_cast<GetLogFn>(platform::vendorSymbol(library_, "P2PMAP_GetLogData"));
    if (!getBestSrv_ || !create_ || !destroy_ || !checkState_ || !addPort_ || !delPort_ || !getLog_)
        return -1; // the handle stays until the stop
    {
        // Cleared before the thread starts; a flag left over from an earlier stop would end the
        // thread at its first pause.
        std::lock_guard<std::mutex> l(stopLock_);
        stop_ = false;
    }
    serviceThread_ = std::thread(&P2PService::ServiceThread, this);
    // Set only after the function pointers are filled in, because SendForHttp takes this flag as
    // leave to use the service.
    available_.store(true);
    return 0;
}

// True means a stop was requested, false that the full time passed. The predicate ignores spurious
// wake-ups and returns at once if the stop came before the wait.
bool P2PService::Sleep(uint32_t ms) {
    std::unique_lock<std::mutex> l(stopLock_);
    return stopWake_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void P2PService::ServiceThread() {
    pthread_setname_np(pthread_self(), "optrinet-p2p");
    StartP2PService();
    // Ends when the service reports state 2, the state SendForHttp requires. A service that exists
    // but is in another state is only polled again; a new one is created only when there is none.
    for (;;) {
        bool have;
        {
            std::lock_guard<std::mutex> l(serviceLock_);
            have = service_ != nullptr;
        }
        // A failed service is tried again after a pause, never back to back.
        if (have && State() == 2)
            return;
        if (Sleep(Second()))
            return;
        if (!have)
            StartP2PService();
    }
}

// Returns 1 when a service was created and -1 otherwise; a previous service is torn down first.
int32_t P2PService::StartP2PService() {
    void *old;
    {
        std::lock_guard<std::mutex> l(serviceLock_);
        old = service_;
    }
    if (old) {
        // Ports go before the service: DelPort works through service_ and does nothing once that
        // is null.
        ReleaseAllP2PPorts();
        destroy_(old);
        std::lock_guard<std::mutex> l(serviceLock_);
        service_ = nullptr;
    }
    std::string best, fallback, account, password;
    {
        // Copied under the lock so that the library calls below run without holding it.
        std::lock_guard<std::mutex> l(serviceLock_);
        best = bestHost_;
        fallback = fallbackHost_;
        account = account_;
        password = password_;
    }
    if (best.empty() && fallback.empty())
        return -1; // no endpoint set
    char host[32] = {};
    int port = 0;
    // An empty best-server host counts as a failed query (-1), which leads to the fallback host
    // with port 8300.
    const int rc = best.empty() ? -1 : getBestSrv_(best.c_str(), kBestServerPort, host, &port);
    if (rc != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "P2P P2PMAP_GetBestSrv failed,ret = %d\n", rc);
        OptrinetLog::Write(line);
        std::snprintf(host, sizeof host, "%s", fallback.c_str());
        port = kFallbackPort;
    }
    void *service = create_(host, uint16_t(port), account.c_str(), password.c_str(), 1);
    if (!service) {
        OptrinetLog::Write("P2P... The device network port mapping service was created error.\n");
        return -1;
    }
    std::lock_guard<std::mutex> l(serviceLock_);
    service_ = service;
    return 1;
}

int32_t P2PService::State() {
    void *service;
    {
        std::lock_guard<std::mutex> l(serviceLock_);
        service = service_;
    }
    return service && checkState_ ? checkState_(service) : -1;
}

void P2PService::DumpLog() {
    char text[kLogSize];
    for (int i = 0; i < kLogEntries; ++i) {
        int type = 0;
        std::memset(text, 0, sizeof text);
        if (!getLog_(kLogSize, &type, text, 30000))
            break;
        // The text is terminated here whatever the library wrote. The line buffer then always
        // suffices: 1023 characters of text, at most 30 for the labels, number and line end, and
        // the terminator make 1054 of 1056 bytes.
        text[kLogSize - 1] = '\0';
        char line[kLogSize + 32];
        std::snprintf(line, sizeof line, "Type = %d, Info = %s \r\n", type, text);
        OptrinetLog::Write(line);
    }
}

// Returns the library's code, 0 for success, or -1 without a service. On failure the library's own
// log is copied to ours to show the cause.
int32_t P2PService::AddPort(const char *identifier, int32_t channel, uint16_t *port) {
    void *service;
    {
        std::lock_guard<std::mutex> l(serviceLock_);
        service = service_;
    }
    if (!service)
        return -1;
    const int rc = addPort_(service, identifier, channel, port, kMapTimeoutMs);
    if (rc != 0)
        DumpLog();
    return rc;
}

void P2PService::DelPort(uint16_t port) {
    void *service;
    {
        std::lock_guard<std::mutex> l(serviceLock_);
        service = service_;
    }
    // Port 0 stands for no mapping, so callers may pass a port that was never set.
    if (service && delPort_ && port != 0)
        delPort_(service, port);
}

void P2PService::ReleaseAllP2PPorts() {
    ISessionHost *host = host_.load();
    if (!host)
        return;
    // Each listed device comes with a reference that is dropped at the end of its turn. Path 0
    // logins are skipped, and clearing the port keeps a second pass from deleting the same mapping
    // again.
    for (CDvrDevice *d : host->ListedDevices()) {
        if (d->LoginPath() != 0 && d->P2PLocalPort() != 0) {
            DelPort(uint16_t(d->P2PLocalPort()));
            d->ClearP2PLocalPort();
        }
        d->device_DecRef();
    }
}

void P2PService::StopP2PService() {
    {
        // The flag changes under the lock the sleepers wait with; otherwise a thread between its
        // test and its wait could miss the notification and sleep its full time.
        std::lock_guard<std::mutex> l(stopLock_);
        stop_ = true;
    }
    stopWake_.notify_all();
    // Both threads are joined before anything is torn down, since they use the table, the service
    // and the library's functions.
    if (serviceThread_.joinable())
        serviceThread_.join();
    {
        std::lock_guard<std::mutex> l(cleanupLock_);
        if (cleanupThread_.joinable())
            cleanupThread_.join();
    }
    // The exchange lets this part run once per successful load. After a load that failed on a
    // missing symbol it is skipped, and only the library is unloaded.
    if (available_.exchange(false)) {
        ReleaseAllP2PPorts();
        std::map<std::string, HttpPortEntry> table;
        {
            std::lock_guard<std::mutex> l(tableLock_);
            // Swapped out so that the entries can be closed and deleted without the table lock.
            table.swap(httpPorts_);
            firstPass_ = true;
        }
        for (auto &entry : table) {
            DelPort(uint16_t(entry.second.port));
            if (entry.second.socket >= 0)
                CloseTcpSocket(entry.second.socket);
        }
        void *service;
        {
            std::lock_guard<std::mutex> l(serviceLock_);
            service = service_;
            service_ = nullptr;
        }
        if (service)
            destroy_(service);
    }
    // Last, because the function pointers lead into this library and destroy_ has just been one of
    // them.
    if (library_) {
        platform::unloadVendorLibrary(library_);
        library_ = nullptr;
    }
}

void P2PService::CleanupThread() {
    // Linux allows thread names of 15 characters plus the terminator, and this one has exactly 15;
    // a longer name would be rejected.
    pthread_setname_np(pthread_self(), "optrinet-p2pend");
    while (!Sleep(Second())) {
        const uint32_t now = GetTick();
        std::vector<int32_t> expired;
        {
            std::lock_guard<std::mutex> l(tableLock_);
            // The first pass and passes over an empty table only record the time, so the next gap
            // is measured from a real pass.
            if (firstPass_ || httpPorts_.empty()) {
                firstPass_ = false;
                previousPass_ = now;
                continue;
            }
            // A pass long overdue (the computer slept, the clock jumped) counts as use.
            const bool jumped = TickSince(previousPass_, now) > 3 * Second();
            for (auto it = httpPorts_.begin(); it != httpPorts_.end();) {
                // With a pause of 1000 ms, a pass coming 3500 ms after the last one exceeds the
                // 3000 ms bound, and the entries start their idle time anew instead of expiring
                // together.
                if (jumped) {
                    it->second.lastUse = now;
                } else if (TickSince(it->second.lastUse, now) > OptrinetSettings().p2pHttpIdleMs.load()) {
                    // The port is only noted here and deleted after the lock is released, so
                    // requests need not wait for the library.
                    expired.push_back(it->second.port);
                    if (it->second.socket >= 0)
                        CloseTcpSocket(it->second.socket);
                    it = httpPorts_.erase(it);
                    continue;
                }
                ++it;
            }
            previousPass_ = now;
        }
        for (int32_t port : expired)
            DelPort(uint16_t(port));
    }
}

size_t P2PService::HttpPortCount() {
    std::lock_guard<std::mutex> l(tableLock_);
    return httpPorts_.size();
}

// Returns the number of bytes sent, which is below length after a timeout, or -1. The mapping is
// reused between requests, but each request opens a new connection, and its response is fetched
// with RecvForHttp under the same identifier.
int32_t P2PService::SendForHttp(const char *identifier, const char *request, uint32_t length) {
    if (!identifier || !request || !available_.load() || State() != 2)
        return -1;
    {
        // Started by the first request and left alone afterwards; the lock keeps two requests from
        // both starting it.
        std::lock_guard<std::mutex> l(cleanupLock_);
        if (!cleanupThread_.joinable())
            cleanupThread_ = std::thread(&P2PService::CleanupThread, this);
    }
    int32_t port = 0;
    {
        std::lock_guard<std::mutex> l(tableLock_);
        auto it = httpPorts_.find(identifier);
        if (it != httpPorts_.end())
            port = it->second.port;
    }
    if (port == 0) {
        uint16_t mapped = 0;
        if (AddPort(identifier, kHttpChannel, &mapped) != 0)
            return -1;
        port = mapped;
    }
    const int s = ConnectLocalPort("127.0.0.1", port);
    if (s < 0)
        return -1;
    {
        std::lock_guard<std::mutex> l(tableLock_);
        // Creates the entry if there is none. A socket still held here belongs to a request whose
        // response was not collected, and it is closed before being replaced.
        HttpPortEntry &entry = httpPorts_[identifier];
        if (entry.socket >= 0 && entry.socket != s)
            CloseTcpSocket(entry.socket);
        entry.socket = s;
        entry.port = port;
        entry.lastUse = GetTick();
    }
    const auto start = std::chrono::steady_clock::now();
    int64_t sent = 0;
    // The six seconds are checked only between calls; a single TcpSendAll may use up its own
    // retries first.
    while (sent < int64_t(length) && std::chrono::steady_clock::now() - start <= std::chrono::seconds(6)) {
        const int n = TcpSendAll(s, request + sent, int(int64_t(length) - sent));
        if (n < 0)
            return -1;
        sent += n;
    }
    if (sent < int64_t(length))
        OptrinetLog::Write("SendForHttp_P2P timeout\n");
    return int32_t(sent);
}

// *buffer must come from malloc or calloc, because reading may free it and put a larger block in
// its place. The caller owns whatever *buffer holds afterwards, on failure too.
int32_t P2PService::RecvForHttp(const char *identifier, char **buffer, int32_t *size,
                                int32_t timeoutSeconds) {
    if (!identifier || !buffer || !*buffer || !size)
        return -1;
    int s;
    {
        std::lock_guard<std::mutex> l(tableLock_);
        auto it = httpPorts_.find(identifier);
        if (it == httpPorts_.end() || it->second.socket < 0)
            return -1;
        s = it->second.socket;
        // Taking the socket out of the table keeps the cleanup pass and a later send from closing
        // it during the read. A second receive without a new send therefore returns -1.
        it->second.socket = -1; // the response's reading closes it
    }
    const int r = RecvHttpResponse(s, buffer, size, timeoutSeconds);
    std::lock_guard<std::mutex> l(tableLock_);
    // Looked up again because the lock was released during the read and the entry may have expired
    // meanwhile.
    auto it = httpPorts_.find(identifier);
    if (it != httpPorts_.end())
        it->second.lastUse = GetTick();
    return r;
}

void ReleaseP2PPort(int32_t port) {
    if (port != 0)
        P2PService::Instance().DelPort(uint16_t(port));
}

// Returns a connected socket that stays non-blocking, or -1. TcpSendAll and TcpRecvOnce rely on
// that mode and do their own waiting.
int ConnectLocalPort(const char *address, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // The buffer sizes are set before connecting because TCP settles its window scaling during the
    // handshake.
    const int size = kSocketBuffer;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) {
        ::close(s);
        return -1;
    }
    const int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int err = 0;
        socklen_t n = sizeof err;
        // poll reports a failed connect as ready too, so SO_ERROR decides. The wait is at most 5
        // seconds.
        if (::poll(&p, 1, 5000) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Returns the bytes sent, fewer than length when the retries run out, or -1 on a socket error even
// if part had gone out. MSG_NOSIGNAL turns a connection closed by the peer into an error instead
// of a SIGPIPE that could end the process.
int TcpSendAll(int socket, const char *data, int length) {
    int sent = 0;
    // One retry is a pause of about 1 ms, and progress does not reset the count: 1000 bytes allow
    // 2000 retries, 50000 bytes allow 5000.
    const int tries = std::max(length / 10, 2000);
    for (int retry = 0; sent < length;) {
        const ssize_t n = ::send(socket, data + sent, size_t(length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        if (++retry > tries)
            break;
        usleep(1000);
    }
    return sent;
}

// Returns 0 both when nothing arrived in time and when the peer closed the connection, so callers
// need a limit of their own.
int TcpRecvOnce(int socket, char *buffer, int size, int waitSeconds) {
    if (size <= 0)
        return 0;
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitSeconds * 1000);
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    const ssize_t n = ::recv(socket, buffer, size_t(size), 0);
    return n < 0 ? -1 : int(n);
}

void CloseTcpSocket(int socket) {
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    for (int i = 0; i < 3; ++i)
        if (::close(socket) == 0 || errno != EINTR)
            break;
}

// Takes over the socket and closes it on every path. Returns the body length, -1 without a
// complete head, -2 for a refused length, -3 without memory and -4 when the body does not match
// the announced length.
int RecvHttpResponse(int socket, char **buffer, int32_t *size, int timeoutSeconds) {
    char *buf = *buffer;
    int64_t capacity = *size;
    if (!buf || capacity < 2) {
        CloseTcpSocket(socket);
        return -1;
    }
    // Zeroing the buffer and never filling its last byte keeps it terminated for the strstr below.
    std::memset(buf, 0, size_t(capacity));
    int64_t total = 0;
    const char *headerEnd = nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int n = TcpRecvOnce(socket, buf + total, int(capacity - 1 - total), 2);
        if (n > 0)
            total += n;
        headerEnd = std::strstr(buf, "\r\n\r\n");
        if (headerEnd || std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds) ||
            total >= capacity - 1)
            break;
        // A closed connection makes the read return 0 immediately; the pause keeps the loop from
        // spinning until the timeout.
        std::this_thread::sleep_for(std::chrono::milliseconds(n > 0 ? 0 : Second()));
    }
    if (!headerEnd || total == 0) {
        OptrinetLog::Write("Recv_P2P timeout=" + std::to_string(timeoutSeconds) + "\n");
        CloseTcpSocket(socket);
        return -1;
    }
    const int64_t headerLength = (headerEnd - buf) + 4;
    int64_t length = 0;
    // Only the head announces the length: the same words inside the body are data.
    const std::string head(buf, size_t(headerLength));
    const size_t at = head.find("Content-Length:");
    if (at != std::string::npos) {
        const size_t from = at + std::strlen("Content-Length:");
        const size_t eol = head.find("\r\n", from);
        if (eol == std::string::npos || eol - from > 11) {
            CloseTcpSocket(socket);
            return -2;
        }
        length = std::strtoll(head.substr(from, eol - from).c_str(), nullptr, 10);
        // A length past the bound is refused before anything is allocated for it.
        if (length <= 0 || length > kHttpBodyMax) {
            CloseTcpSocket(socket);
            return -2;
        }
    }
    // Room for head, body and 128 spare bytes: a 300-byte head and a 5000-byte body need 5428.
    const int64_t need = length + headerLength + 128;
    if (need > INT32_MAX) { // the size written back is an int
        CloseTcpSocket(socket);
        return -2;
    }
    if (need >= capacity) {
        // calloc rather than realloc, so the space behind the received bytes is zero and the
        // content stays terminated.
        char *bigger = static_cast<char *>(std::calloc(size_t(need), 1));
        if (!bigger) {
            CloseTcpSocket(socket);
            return -3;
        }
        std::memcpy(bigger, buf, size_t(total));
        // The old block is the caller's, so the new pointer and size are handed back right away; a
        // later -4 then still leaves the caller with a valid buffer.
        std::free(buf);
        buf = bigger;
        capacity = need;
        *buffer = buf;
        *size = int32_t(capacity);
    }
    // The head's reads may already have brought part of the body: 1000 bytes in total with a
    // 300-byte head leave 700.
    int64_t body = total - headerLength;
    // One second per 10 KiB, at least six: 20 KiB get 6 seconds, 1 MiB gets 102. Separately, a
    // single read that brings nothing for 2 seconds ends the loop.
    const int64_t limit = std::max<int64_t>(length / 10240, 6);
    const auto bodyStart = std::chrono::steady_clock::now();
    while (body < length) {
        const int n =
            TcpRecvOnce(socket, buf + headerLength + body,
                        int(std::min<int64_t>(length - body, capacity - 1 - headerLength - body)), 2);
        if (n <= 0)
            break;
        body += n;
        if (std::chrono::steady_clock::now() - bodyStart > std::chrono::seconds(limit))
            break;
    }
    CloseTcpSocket(socket);
    // Catches a short body as well as surplus bytes that came with the head. Without a
    // Content-Length the expected length is 0, so only a reply that ends with its head passes.
    if (body != length) {
        OptrinetLog::Write("hRecvlen = " + std::to_string(static_cast<long long>(body)) +
                           ", contentlen = " + std::to_string(static_cast<long long>(length)) + "\n");
        return -4;
    }
    return int(length);
}
