/*
 * Serves TCP clients: one accept thread polls the listening socket and a wake descriptor, and each
 * accepted connection becomes a reference-counted record in a map keyed by connection id.
 * Completions enter through OnRecv, OnDeal, OnSend and OnClose, which look the record up by id and
 * hold a reference while they use it. Once a connection is in use, its lock is held shared to post
 * I/O and exclusively to mark it disconnected, so no post starts after that mark. Received bytes
 * go to the listener, and the next receive waits until the listener has room. Whoever takes a
 * record out of the map tears it down.
 */
#include "core/engine/tp_tcp_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <new>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/library_log.h"

// Each entry still queued owns one buffer reference. Shut empties the queue beforehand, so this
// matters for records that go without passing through it.
CConnClientData::~CConnClientData() {
    for (auto &q : queue)
        ReleaseAutoBuffer(q.second);
}

TPTCPServer::TPTCPServer(ITPListener *listener, int engineId) : ITPObject(listener, engineId) {}

// Counts an engine callback in progress for StopAndWait. Callbacks declare it first, so it is
// destroyed last and the count drops after their other work on the server is done.
struct TPTCPServer::CallGuard {
    explicit CallGuard(TPTCPServer &s) : server(s) { server.calls_.fetch_add(1); }
    ~CallGuard() { server.calls_.fetch_sub(1); }
    TPTCPServer &server;
};

// Members are destroyed after this body, so the accept thread and the callbacks that use them must
// have finished before it returns.
TPTCPServer::~TPTCPServer() {
    StopAndWait();
}

// Must not run inside an engine callback: that callback's own guard would keep the count above
// zero and the wait would not end.
void TPTCPServer::StopAndWait() {
    Stop();
    JoinLate();
    // Every handle still in the map was detached by Stop, which waited for calls on
    // it; what remains are workers that took a connection out themselves.
    while (calls_.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Joins the accept thread that Stop had to leave running because it was called on that thread. On
// that thread itself it returns at once, as a thread cannot join itself. The join happens without
// the mutex, which the ending thread may still need, and the descriptors close only afterwards.
void TPTCPServer::JoinLate() {
    std::thread late;
    TPSocket listenSocket;
    int wakeFd;
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        if (!late_.joinable() || late_.get_id() == std::this_thread::get_id())
            return;
        late.swap(late_);
        listenSocket = lateListenSocket_;
        wakeFd = lateWakeFd_;
        lateListenSocket_ = kInvalidTPSocket;
        lateWakeFd_ = -1;
    }
    late.join();
    if (listenSocket != kInvalidTPSocket)
        ::close(int(listenSocket));
    if (wakeFd >= 0)
        ::close(wakeFd);
}

// The result carries an added reference that the caller must give back through Release. The shared
// map lock keeps the entry, and with it the map's reference, in place between lookup and
// increment.
CConnClientData *TPTCPServer::Find(int connId) {
    QDTools::CReadWriteMutexLock lock(mapLock_, false);
    auto it = clients_.find(connId);
    if (it == clients_.end() || AtomicIncrementUnlessDead(&it->second->refCount) <= 0)
        return nullptr;
    return it->second;
}

// fetch_sub returns the count before the subtraction: with the map and one Find holding a record,
// the first Release sees 2 and keeps it, the second sees 1 and deletes it.
void TPTCPServer::Release(CConnClientData *c) {
    if (c && c->refCount.fetch_sub(1) == 1)
        delete c;
}

// The caller must have removed the record from the map first, because the reference dropped at the
// end is the map's; a second call would drop one too many. Taking the lock exclusively waits for
// posts under way, and later ones see the cleared flag.
void TPTCPServer::Shut(CConnClientData *c) {
    {
        QDTools::CReadWriteMutexLock lock(c->lock, true);
        c->connected = false;
        c->parked = nullptr;
    }
    DetachSocket(c->socket, c->handle, c->io);
    c->socket = kInvalidTPSocket;
    c->handle = nullptr;
    c->io = nullptr;
    std::deque<std::pair<int, CAutoBuffer *>> dropped;
    {
        std::lock_guard<std::mutex> lock(c->queueMutex);
        dropped.swap(c->queue);
        c->sendIdle = true;
    }
    for (auto &q : dropped)
        ReleaseAutoBuffer(q.second);
    Release(c); // the map's reference
}

// Returns 1 once the accept thread runs, and -1 when already listening or when a step fails. A
// leftover accept thread is joined first, so its descriptors are closed before new ones are made.
int TPTCPServer::Listen(const char *address, int port) {
    JoinLate();
    std::lock_guard<std::mutex> lock(listenMutex_);
    if (listenSocket_ != kInvalidTPSocket)
        return -1;
    in_addr a{};
    // A missing, empty or non-IPv4 address becomes 0, which is INADDR_ANY, rather than an error.
    localAddress_ = (address && *address && inet_pton(AF_INET, address, &a) == 1) ? a.s_addr : 0;
    localPort_ = uint16_t(port);
    TPSocket s = kInvalidTPSocket;
    // Port 0 leaves the choice to the kernel at listen().
    if (CreateSocket(s, kStream, false) < 0)
        return -1;
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || ::listen(int(s), 5) != 0) {
        ::close(int(s));
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        wakeFd_ = -1;
        return -1;
    }
    listenSocket_ = s;
    try {
        // The thread gets its descriptors now: a Stop may clear the fields before it runs.
        const int listenFd = int(s), wakeFd = wakeFd_;
        accept_ = std::thread([this, listenFd, wakeFd] {
            pthread_setname_np(pthread_self(), "optrinet-accept");
            AcceptLoop(listenFd, wakeFd);
        });
    } catch (...) {
        ::close(int(s));
        ::close(wakeFd_);
        // Starting a thread can throw. Resetting both fields lets a later Listen try again instead
        // of being refused as already listening.
        wakeFd_ = -1;
        listenSocket_ = kInvalidTPSocket;
        return -1;
    }
    return 1;
}

// Asks the socket, because localPort_ stays 0 when the kernel picked the port. Returns 0 when not
// listening or when the query fails.
int TPTCPServer::LocalPort() {
    std::lock_guard<std::mutex> lock(listenMutex_);
    if (listenSocket_ == kInvalidTPSocket)
        return 0;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(int(listenSocket_), reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

int TPTCPServer::AcceptLoop(int listenFd, int wakeFd) {
    for (;;) {
        // Waits on the socket and the stop signal together: a stop wakes it at once.
        pollfd p[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Tested before the listening socket, so a stop wins over a connection that is ready at
        // the same moment.
        if (p[1].revents)
            return 1;
        if (!(p[0].revents & POLLIN)) {
            if (p[0].revents & (POLLERR | POLLNVAL))
                return -1;
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        const int connId = NextAcceptedConnectionId();
        const std::string text = TPAddressText(peer.sin_addr.s_addr);
        const int port = ntohs(peer.sin_port);
        if (recvBufferSize_ > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBufferSize_, sizeof recvBufferSize_);
        if (sendBufferSize_ > 0)
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferSize_, sizeof sendBufferSize_);
        char line[160];
        std::snprintf(line, sizeof line, "cltsock = %d,connId = %d, ip = %s, port = %d\n", fd, connId,
                      text.c_str(), port);
        OptrinetLog::Write(line);
        OnAccept(fd, connId, text.c_str(), port);
    }
}

// A non-zero answer from the listener's OnConnect refuses the connection: the socket closes and no
// OnClose follows. Once accepted, a failure in the later steps ends in OnClose, so the listener
// can undo what it set up.
int TPTCPServer::OnAccept(TPSocket socket, int connId, const char *address, int port) {
    if (listener_->OnConnect(engineId_, connId, address, port) != 0) {
        ::close(int(socket));
        return -1;
    }
    auto *c = new (std::nothrow) CConnClientData;
    bool ok = c && MakeRecvRecords(socket, engineId_, connId, this, kIoModeStream, &c->handle, &c->io);
    if (ok) {
        c->socket = socket;
        c->connId = connId;
        inet_pton(AF_INET, address, &c->peerAddress);
        c->peerPort = uint16_t(port);
        ok = AddSocketToIOCP(socket, c->handle) > 0;
    }
    char line[160];
    if (ok) {
        std::snprintf(line, sizeof line, "AddSocketToIOCP cltsock = %d,connId = %d, ip = %s, port = %d\n",
                      int(socket), connId, address, port);
        OptrinetLog::Write(line);
        // In the map before the first receive starts: its bytes find the connection.
        {
            QDTools::CReadWriteMutexLock lock(mapLock_, true);
            clients_[connId] = c;
        }
        ok = PostIo(socket, c->handle, c->io);
        OptrinetLog::Write(ok ? "ret = PostRecvToIOCP > 0 \n" : "ret = PostRecvToIOCP < 0 \n");
        if (ok)
            return 1;
        // This lock ends with the block, before the detach and the listener call below.
        QDTools::CReadWriteMutexLock lock(mapLock_, true);
        clients_.erase(connId);
    }
    if (c) {
        DetachSocket(socket, c->handle, c->io);
        c->handle = nullptr;
        c->io = nullptr;
        // The record is out of the map by now, so the reference the map would have held is dropped
        // here.
        Release(c);
    } else {
        ::close(int(socket));
    }
    listener_->OnClose(engineId_, connId);
    return -1;
}

// Erasing under the exclusive map lock decides which of several callers gets the record; the
// others find nothing and also return 1. The listener is not told, unlike in DropClient.
int TPTCPServer::CloseClient(int connId) {
    CConnClientData *c = nullptr;
    {
        QDTools::CReadWriteMutexLock lock(mapLock_, true);
        auto it = clients_.find(connId);
        if (it == clients_.end())
            return 1;
        c = it->second;
        clients_.erase(it);
    }
    Shut(c);
    return 1;
}

// Reports a lost connection once. If an idle time-out and a peer close meet, the first to take the
// lock reads true and goes on, while the second reads false and leaves. The connection then closes
// before the listener hears of it.
void TPTCPServer::DropClient(int connId) {
    CConnClientData *c = Find(connId);
    if (!c)
        return;
    bool was;
    {
        QDTools::CReadWriteMutexLock lock(c->lock, true);
        was = c->connected;
        c->connected = false;
    }
    Release(c);
    if (!was)
        return;
    CloseClient(connId);
    listener_->OnClose(engineId_, connId);
}

// Shuts the connections without calling the listener's OnClose. The accept thread is joined before
// the map is emptied, unless the call comes from that thread. A repeated call finds nothing left
// and returns 1.
int TPTCPServer::Stop() {
    std::thread accept;
    TPSocket listenSocket;
    int wakeFd;
    {
        std::lock_guard<std::mutex> lock(listenMutex_);
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            if (::write(wakeFd_, &one, sizeof one) < 0) {
                // An eventfd takes one write; the thread also ends at its next wake.
            }
        }
        accept.swap(accept_);
        listenSocket = listenSocket_;
        wakeFd = wakeFd_;
        listenSocket_ = kInvalidTPSocket;
        wakeFd_ = -1;
    }
    if (accept.joinable() && accept.get_id() == std::this_thread::get_id()) {
        // A stop from the accept thread's own callback: the thread ends when the
        // callback returns; the destructor or the next Listen joins it and closes
        // what it waits on.
        std::lock_guard<std::mutex> lock(listenMutex_);
        late_ = std::move(accept);
        lateListenSocket_ = listenSocket;
        lateWakeFd_ = wakeFd;
    } else {
        // Joined before the socket closes, so the thread never polls a reused number.
        if (accept.joinable())
            accept.join();
        if (listenSocket != kInvalidTPSocket)
            ::close(int(listenSocket));
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    std::map<int, CConnClientData *> clients;
    {
        QDTools::CReadWriteMutexLock lock(mapLock_, true);
        // Moved to a local map so that the teardown runs without the map lock, which callbacks
        // need for their lookups.
        clients.swap(clients_);
    }
    for (auto &entry : clients)
        Shut(entry.second);
    return 1;
}

// Keeps one send in flight per connection, so the stream keeps its order; further buffers queue
// until OnSend posts them. Apart from a null buffer, the caller's reference is consumed whatever
// the result.
int TPTCPServer::Send(int connId, int tag, CAutoBuffer *buffer) {
    if (!buffer)
        return -1;
    int result = -1;
    if (CConnClientData *c = Find(connId)) {
        {
            QDTools::CReadWriteMutexLock lock(c->lock, false);
            std::lock_guard<std::mutex> queue(c->queueMutex);
            if (!c->connected || c->queue.size() > size_t(sendQueueLimit_)) {
                result = -1;
            } else if (c->sendIdle) {
                CPerIoData *io = MakeSendIo(buffer, tag, kIoModeStream, nullptr);
                if (io && PostIo(c->socket, c->handle, io)) {
                    // Set while the queue mutex is still held: a completion arriving at once waits
                    // for it in OnSend and cannot be overwritten by this line.
                    c->sendIdle = false;
                    result = 1;
                }
                ReleasePerIo(io);
            } else {
                // The queue needs its own reference, since the caller's is released at the end of
                // this method.
                buffer->AddRef();
                c->queue.emplace_back(tag, buffer);
                result = 1;
            }
        }
        Release(c);
    }
    ReleaseAutoBuffer(buffer);
    return result;
}

// Drops at most one connection per call, the lowest id over the limit; others wait for later
// calls. With a limit of 30000 ms and a last receive at 1000, it goes at 31001 but not at 31000. A
// stamp of 0 is passed over.
int TPTCPServer::CheckIdle() {
    if (!IdleCheck())
        return 1;
    const uint32_t now = GetTick();
    const uint32_t limit = IdleTimeoutMs();
    int idle = 0;
    {
        QDTools::CReadWriteMutexLock lock(mapLock_, false);
        for (auto &entry : clients_) {
            const uint32_t last = entry.second->lastRecv.load();
            if (last != 0 && TickSince(last, now) > limit) {
                idle = entry.first;
                break;
            }
        }
    }
    // Done after the map lock is released, because DropClient takes that lock exclusively.
    if (idle)
        DropClient(idle);
    return 1;
}

std::vector<int> TPTCPServer::ConnectionIds() {
    QDTools::CReadWriteMutexLock lock(mapLock_, false);
    std::vector<int> ids;
    for (auto &entry : clients_)
        ids.push_back(entry.first);
    return ids;
}

// The listener gets the bytes before the next receive is posted into the same buffer, so it must
// be finished with them when OnData returns. OnData runs without the connection's lock, which a
// close takes exclusively.
void TPTCPServer::OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) {
    CallGuard guard(*this);
    CConnClientData *c = Find(connId);
    if (!c)
        return;
    c->lastRecv = GetTick();
    if (ok)
        listener_->OnData(engineId, connId, buffer->GetData(), int(bytes), "");
    {
        QDTools::CReadWriteMutexLock lock(c->lock, false);
        if (ok && c->connected && c->io && c->io->buffer == buffer) {
            // The next receive waits while the owner has no room for it.
            if (listener_->HasReceiveRoom(engineId, connId)) {
                PostIo(c->socket, c->handle, c->io);
            } else {
                // Parks first, then asks again: room made between the first check and the store
                // would otherwise go unnoticed, as OnDeal would have found nothing parked. The
                // exchange lets just one of the two threads post the record.
                c->parked = c->io;
                if (listener_->HasReceiveRoom(engineId, connId) && c->parked.exchange(nullptr))
                    PostIo(c->socket, c->handle, c->io);
            }
        }
    }
    Release(c);
}

int TPTCPServer::OnDeal(int engineId, int connId, char *scratch, int scratchSize) {
    CallGuard guard(*this);
    CConnClientData *c = Find(connId);
    if (!c)
        return 1;
    int result = 1;
    // Lets one thread at a time deal for a connection; another arriving meanwhile skips the
    // listener and returns 1.
    if (!c->inDeal.exchange(true)) {
        result = listener_->OnDealData(engineId, connId, scratch, scratchSize);
        c->inDeal = false;
    }
    if (result == 0) {
        QDTools::CReadWriteMutexLock lock(c->lock, false);
        if (c->parked.load() && c->connected && listener_->HasReceiveRoom(engineId, connId)) {
            CPerIoData *io = c->parked.exchange(nullptr);
            if (io && io == c->io)
                PostRecvFromWorker(c->handle, io);
        }
    }
    Release(c);
    return result;
}

void TPTCPServer::OnClose(int, int connId) {
    CallGuard guard(*this);
    DropClient(connId);
}

// Posts the next queued send. An entry that cannot be posted is dropped and the next one tried:
// with A and B queued, if A fails and B succeeds, A is released and B is in flight. The connection
// turns idle only when nothing was posted, so the next Send posts directly.
void TPTCPServer::OnSend(int engineId, int connId, int tag, int) {
    CallGuard guard(*this);
    if (CConnClientData *c = Find(connId)) {
        {
            QDTools::CReadWriteMutexLock lock(c->lock, false);
            std::lock_guard<std::mutex> queue(c->queueMutex);
            bool posted = false;
            while (c->connected && !posted && !c->queue.empty()) {
                auto next = c->queue.front();
                c->queue.pop_front();
                CPerIoData *io = MakeSendIo(next.second, next.first, kIoModeStream, nullptr);
                posted = io && PostIo(c->socket, c->handle, io);
                ReleasePerIo(io);
                ReleaseAutoBuffer(next.second);
            }
            if (!posted)
                c->sendIdle = true;
        }
        Release(c);
    }
    // Called after the locks are released, and even when the connection has already left the map.
    // Sends tagged -1 are not reported.
    if (tag != -1)
        listener_->OnSendData(engineId, connId, tag);
}
