/*
 * Runs one outgoing TCP connection on the socket engine, with queued sending, held-back receiving,
 * heartbeats and reconnects. Connect and HeartbeatTick start a non-blocking connect, poll it and
 * pass the finished link to Install, which publishes it and posts the first receive; OnRecv then
 * posts the next one, or parks it until OnDeal has made room. One send is in flight at a time, and
 * OnSend starts the next from the queue. opMutex_ serialises connecting and ticking; stateLock_
 * guards the link and is taken before queueMutex_. Sockets are detached with stateLock_ released,
 * because the detach waits for callbacks that take it.
 */
#include "core/engine/tp_tcp_client.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/settings.h"

TPTCPClient::TPTCPClient(ITPListener *listener, int engineId) : ITPObject(listener, engineId) {}

// Close waits for handle calls still running, WaitOutDealOf for a deal turn that a detach from
// inside that turn could not wait for. Only then are the pending attempt and the heartbeat let go.
TPTCPClient::~TPTCPClient() {
    Close();
    WaitOutDealOf(this);
    {
        std::lock_guard<std::mutex> op(opMutex_);
        DiscardPending();
    }
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    ReleaseAutoBuffer(heartbeat_);
    heartbeat_ = nullptr;
}

bool TPTCPClient::IsConnected() {
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    return connected_;
}

// The id outlives a loss, because the link stays in place until Close or a reconnect takes it; 0
// means there is no link.
int TPTCPClient::ConnectionId() {
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    return link_.handle ? link_.handle->connId : 0;
}

// Takes numeric addresses only; a host name fails in inet_pton, as no lookup is made.
bool TPTCPClient::Resolve(sockaddr_storage &out, socklen_t &length) const {
    std::memset(&out, 0, sizeof out);
    if (IsIPv4Text(remoteText_.c_str())) {
        auto *a = reinterpret_cast<sockaddr_in *>(&out);
        a->sin_family = AF_INET;
        a->sin_port = htons(remotePort_);
        length = sizeof(sockaddr_in);
        return inet_pton(AF_INET, remoteText_.c_str(), &a->sin_addr) == 1;
    }
    auto *a = reinterpret_cast<sockaddr_in6 *>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(remotePort_);
    length = sizeof(sockaddr_in6);
    return inet_pton(AF_INET6, remoteText_.c_str(), &a->sin6_addr) == 1;
}

// A new socket with its records and a non-blocking connect started (opMutex_ held).
bool TPTCPClient::StartConnect(Link &link) {
    sockaddr_storage to;
    socklen_t toLength = 0;
    if (!Resolve(to, toLength))
        return false;
    TPSocket s = kInvalidTPSocket;
    if (CreateSocket(s, kStream, to.ss_family == AF_INET6) < 0)
        return false;
    CPerHandleData *h = nullptr;
    CPerIoData *io = nullptr;
    // The connection id is the low 32 bits of the socket number, so socket 7 gets id 7. No handle
    // exists yet when this fails, hence the plain close.
    if (!MakeRecvRecords(s, engineId_, int(uint32_t(uint64_t(s))), this, kIoModeStream, &h, &io)) {
        ::close(int(s));
        return false;
    }
    // Its immediate answer is not looked at: the poll for writability tells.
    (void)::connect(int(s), reinterpret_cast<sockaddr *>(&to), toLength);
    link.socket = s;
    link.handle = h;
    link.io = io;
    return true;
}

// 1 connected, 0 not yet, -1 failed.
int TPTCPClient::PollConnect(const Link &link, int timeoutMs) {
    pollfd p{int(link.socket), POLLOUT, 0};
    int n;
    do {
        // A negative time-out becomes 0, a mere look; an interrupted wait starts again with the
        // full time-out.
        n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    // A refused connect stays in error and hang-up; its SO_ERROR reads only once.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    // Writability alone does not prove success: a failed connect can make the socket writable too,
    // and SO_ERROR tells them apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(int(link.socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return -1;
    return (p.revents & POLLOUT) ? 1 : -1;
}

// Puts a connected link into use. If the port refuses the socket, the link stays with the caller,
// who must detach it; on every other outcome it comes back empty, so the caller's clean-up finds
// nothing to do.
bool TPTCPClient::Install(Link &link, uint32_t closeGeneration) {
    if (AddSocketToIOCP(link.socket, link.handle) < 0)
        return false;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        // A Close while this connect ran wins: the new socket goes again.
        if (closing_ || closeGeneration_ != closeGeneration) {
            // The detach may wait for a deal turn that itself wants stateLock_, so the lock goes
            // first.
            state.Unlock();
            DetachSocket(link.socket, link.handle, link.io);
            link = Link();
            return false;
        }
        // Published before the first receive is posted, since OnRecv ignores data whose buffer is
        // not that of link_.
        link_ = link;
        connected_ = true;
        parked_ = nullptr;
    }
    // A fresh connection has received nothing yet: the idle check starts from its
    // first bytes, not from those of the connection it replaces.
    lastRecv_ = 0;
    lossPending_ = false;
    OnStreamStart();
    if (PostIo(link.socket, link.handle, link.io)) {
        link = Link();
        return true;
    }
    Link mine;
    {
        // A Close may have taken the link in the meantime. Then nothing is stolen here, and the
        // detach below gets an empty link and does nothing.
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        if (link_.handle == link.handle) {
            connected_ = false;
            mine = Steal();
        }
    }
    DetachSocket(mine.socket, mine.handle, mine.io);
    link = Link();
    return false;
}

// Takes the link in use away (stateLock_ held in write mode).
TPTCPClient::Link TPTCPClient::Steal() {
    // The caller now owns the references and must pass them to DetachSocket after unlocking.
    // connected_ is left as it is; clearing parked_ keeps ResumeReceive from starting a receive on
    // the old record.
    Link taken = link_;
    link_ = Link();
    parked_ = nullptr;
    return taken;
}

void TPTCPClient::DropQueue() {
    std::deque<QueuedSend> dropped;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        dropped.swap(queue_);
        // A detached socket reports no more finished sends, so without this reset the next Send
        // would queue behind an operation that never ends.
        sendIdle_ = true;
    }
    for (const QueuedSend &q : dropped)
        ReleaseAutoBuffer(q.buffer);
}

// Called with opMutex_ held. After a successful Install pending_ is already empty and this does
// nothing.
void TPTCPClient::DiscardPending() {
    if (pending_.socket != kInvalidTPSocket || pending_.handle)
        DetachSocket(pending_.socket, pending_.handle, pending_.io);
    pending_ = Link();
}

int TPTCPClient::ConnectBind(const char *localAddress, int localPort, const char *address, int port,
                             int timeoutMs) {
    {
        // The local address and port stay set for later reconnects. The lock ends with this block
        // because Connect takes the same non-recursive mutex.
        std::lock_guard<std::mutex> op(opMutex_);
        in_addr a{};
        localAddress_ =
            (localAddress && *localAddress && inet_pton(AF_INET, localAddress, &a) == 1) ? a.s_addr : 0;
        localPort_ = uint16_t(localPort);
    }
    return Connect(address, port, timeoutMs);
}

// Gives 1 when connected, 2 when it already was, -1 otherwise. It holds opMutex_ for up to the
// time-out, so a HeartbeatTick waits meanwhile; Close does not need that mutex and can still cut
// in.
int TPTCPClient::Connect(const char *address, int port, int timeoutMs) {
    if (!address || !*address)
        return -1;
    std::lock_guard<std::mutex> op(opMutex_);
    uint32_t generation;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        if (connected_)
            return 2;
        // A socket kept after a loss stays until Close or the reconnect replaces it.
        if (link_.socket != kInvalidTPSocket)
            return -1;
        // Read before the connect starts: if this is 4 and a Close makes it 5 during the poll,
        // Install sees the difference and drops the new socket.
        generation = closeGeneration_;
    }
    DiscardPending();
    remoteText_ = address;
    remotePort_ = uint16_t(port);
    Link link;
    if (!StartConnect(link))
        return -1;
    if (PollConnect(link, timeoutMs) == 1 && Install(link, generation))
        return 1;
    if (link.handle || link.socket != kInvalidTPSocket)
        DetachSocket(link.socket, link.handle, link.io);
    return -1;
}

// Also turns reconnecting off, so SetReconnect is needed again afterwards. A call that finds
// another Close at work returns 1 without waiting for it.
int TPTCPClient::Close() {
    Link taken;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        connected_ = false;
        reconnect_ = 0;
        ++closeGeneration_;
        if (closing_)
            return 1;
        // Stays set until the queue is dropped, so that no new link is installed whose sends
        // DropQueue would throw away.
        closing_ = true;
        taken = Steal();
    }
    lossPending_ = false;
    DetachSocket(taken.socket, taken.handle, taken.io);
    DropQueue();
    QDTools::CReadWriteMutexLock state(stateLock_, true);
    closing_ = false;
    return 1;
}

// Uses up one reference of the caller on the buffer whatever the result; the send record and the
// queue take their own. 1 means posted or queued, -2 not connected, -3 queue full.
int TPTCPClient::Send(int tag, CAutoBuffer *buffer) {
    if (!buffer)
        return -1;
    int result = -1;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        if (!connected_) {
            state.Unlock();
            ReleaseAutoBuffer(buffer);
            return -2;
        }
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (queue_.size() > size_t(sendQueueLimit_)) {
            result = -3;
        } else if (sendIdle_) {
            CPerIoData *io = MakeSendIo(buffer, tag, kIoModeStream, nullptr);
            if (io && PostIo(link_.socket, link_.handle, io)) {
                sendIdle_ = false;
                result = 1;
            }
            // Drops the maker's reference in both cases; a posted operation holds one of its own
            // until it completes.
            ReleasePerIo(io);
        } else {
            buffer->AddRef();
            queue_.push_back(QueuedSend{tag, buffer});
            result = 1;
        }
    }
    ReleaseAutoBuffer(buffer);
    return result;
}

// Keeps the chain of sends going after a failed one as well. When nothing more is posted,
// sendIdle_ lets the next Send post directly.
void TPTCPClient::OnSend(int engineId, int connId, int tag, int) {
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        std::lock_guard<std::mutex> lock(queueMutex_);
        bool posted = false;
        if (connected_) {
            // An entry that cannot go out is dropped, not sent later behind newer data.
            while (!posted && !queue_.empty()) {
                QueuedSend next = queue_.front();
                queue_.pop_front();
                CPerIoData *io = MakeSendIo(next.buffer, next.tag, kIoModeStream, nullptr);
                posted = io && PostIo(link_.socket, link_.handle, io);
                ReleasePerIo(io);
                ReleaseAutoBuffer(next.buffer);
            }
        }
        if (!posted)
            sendIdle_ = true;
    }
    // Tag -1 marks heartbeats, which the owner does not hear about.
    if (tag != -1)
        listener_->OnSendData(engineId, connId, tag);
}

void TPTCPClient::OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) {
    lastRecv_ = GetTick();
    bool current;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        // A late completion of a replaced link carries another buffer, and its data is not passed
        // on.
        current = link_.io && link_.io->buffer == buffer;
    }
    // Called without the state lock: the listener may give the stream up from here.
    if (ok && current)
        listener_->OnData(engineId, connId, buffer->GetData(), int(bytes), "");
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    // Only a finished receive of the socket in use is followed by the next one, and
    // only while the owner can store it: otherwise it waits for the deal thread.
    if (!ok || !connected_ || !link_.io || link_.io->buffer != buffer)
        return;
    if (listener_->HasReceiveRoom(engineId, connId)) {
        PostIo(link_.socket, link_.handle, link_.io);
        return;
    }
    // OnRecv and ResumeReceive both take the parked record by exchange, so only one of them gets
    // it and the same record is not posted twice.
    parked_ = link_.io;
    // The deal thread may have made room between the look and the parking.
    if (listener_->HasReceiveRoom(engineId, connId) && parked_.exchange(nullptr))
        PostIo(link_.socket, link_.handle, link_.io);
}

void TPTCPClient::ResumeReceive(int engineId, int connId) {
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    if (!parked_.load() || !connected_ || !listener_->HasReceiveRoom(engineId, connId))
        return;
    CPerIoData *io = parked_.exchange(nullptr);
    if (io && io == link_.io)
        PostRecvFromWorker(link_.handle, io);
}

void TPTCPClient::OnClose(int engineId, int connId) {
    bool report = false;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        // The link is kept, only marked lost. Because connected_ is switched off under the write
        // lock, a loss that was already noticed elsewhere is not reported a second time.
        if (connected_ && link_.handle && link_.handle->connId == connId) {
            connected_ = false;
            report = true;
        }
    }
    if (report)
        listener_->OnDisconnect(engineId, connId);
}

// A pending loss is reported ahead of further data, and its 0 makes the engine run another pass at
// once. A turn entered while one is still running answers 1, nothing handed on.
int TPTCPClient::OnDeal(int engineId, int connId, char *scratch, int scratchSize) {
    if (lossPending_.exchange(false)) {
        listener_->OnDisconnect(engineId, connId);
        return 0;
    }
    if (inDeal_.exchange(true))
        return 1;
    const int result = listener_->OnDealData(engineId, connId, scratch, scratchSize);
    inDeal_ = false;
    if (result == 0)
        ResumeReceive(engineId, connId);
    return result;
}

// Does not call the listener itself: the deal thread is woken to report the loss, unless
// HeartbeatTick takes lossPending_ first.
void TPTCPClient::MarkStreamLost() {
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        if (!connected_)
            return;
        connected_ = false;
    }
    lossPending_ = true;
    WakeDealThread();
}

int TPTCPClient::SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) {
    if (!packet || length <= 0)
        return -1;
    CAutoBuffer *copy = MakeAutoBuffer(length, packet, true);
    if (!copy)
        return -1;
    // This reference belongs to heartbeat_; a beat being sent holds another, so replacing the
    // packet does not pull it away.
    copy->AddRef();
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    ReleaseAutoBuffer(heartbeat_);
    heartbeat_ = copy;
    heartbeatPeriod_ = periodSeconds;
    idleTimeout_ = idleTimeoutSeconds;
    return 1;
}

// One step of upkeep: finds an idle connection, picks a due heartbeat or advances a reconnect.
// Gives 0 only when a new connect could not be started. Sending and listener calls wait until
// opMutex_ is released, as the listener may call Connect.
int TPTCPClient::HeartbeatTick() {
    bool reportLost = false, reportReconnect = false;
    int lostConnId = 0, newConnId = 0;
    int result = 1;
    CAutoBuffer *beat = nullptr;
    {
        std::lock_guard<std::mutex> op(opMutex_);
        const uint32_t now = GetTick();
        const uint32_t second = OptrinetSettings().secondMs.load();
        bool connected;
        {
            QDTools::CReadWriteMutexLock state(stateLock_, false);
            connected = connected_;
            lostConnId = link_.handle ? link_.handle->connId : 0;
        }
        if (lossPending_.exchange(false))
            reportLost = true;
        if (connected) {
            const uint32_t last = lastRecv_.load();
            // Zero means nothing has arrived on this connection yet, so it is not timed. With a
            // limit of 60000 ms, 60000 still passes and 60001 counts as lost.
            if (IdleCheck() && last != 0 && TickSince(last, now) > IdleTimeoutMs()) {
                bool flipped = false;
                {
                    QDTools::CReadWriteMutexLock state(stateLock_, true);
                    // OnClose may have come first since connected_ was read; then it has reported
                    // the loss and this tick must not.
                    flipped = connected_;
                    connected_ = false;
                }
                lastRecv_ = now;
                if (flipped)
                    reportLost = true;
            } else {
                std::lock_guard<std::mutex> lock(heartbeatMutex_);
                if (TickSince(lastHeartbeat_, now) > uint32_t(heartbeatPeriod_) * second) {
                    if (heartbeat_) {
                        beat = heartbeat_;
                        beat->AddRef();
                    }
                    lastHeartbeat_ = now;
                }
            }
        } else if (!Reconnect()) {
            DiscardPending();
        } else {
            // Set when a new round of connecting is due: the lost link goes, along with sends
            // queued for it, which must not turn up on the new connection. If the connect cannot
            // be started the flag stays set and the next tick tries again.
            if (freshNeeded_) {
                Link old;
                {
                    QDTools::CReadWriteMutexLock state(stateLock_, true);
                    if (!connected_ && !closing_)
                        old = Steal();
                }
                DetachSocket(old.socket, old.handle, old.io);
                DropQueue();
                DiscardPending();
                if (!StartConnect(pending_)) {
                    result = 0;
                } else {
                    freshNeeded_ = false;
                    lastAttempt_ = now;
                }
            }
            if (pending_.handle) {
                // 1 s and 500000 us would give 1500 ms; the defaults of 0 only take a look. A
                // refused and an unfinished connect are treated alike: both are replaced once
                // reconnectRetryMs has passed.
                const int state = PollConnect(pending_, connectPollSec_ * 1000 + connectPollUsec_ / 1000);
                if (state == 1) {
                    freshNeeded_ = true;
                    uint32_t generation;
                    {
                        // Read before Reconnect() is asked. Close changes both under one write
                        // lock, so a Close before this read shows as reconnect off, and a later
                        // one as a changed generation.
                        QDTools::CReadWriteMutexLock s(stateLock_, false);
                        generation = closeGeneration_;
                    }
                    // Copied now because Install empties pending_.
                    const int connId = pending_.handle->connId;
                    if (Reconnect() && Install(pending_, generation)) {
                        reportReconnect = true;
                        newConnId = connId;
                    }
                    DiscardPending();
                } else if (TickSince(lastAttempt_, now) > OptrinetSettings().reconnectRetryMs.load()) {
                    // The next attempt goes out on a socket of its own.
                    DiscardPending();
                    if (StartConnect(pending_))
                        lastAttempt_ = now;
                    else
                        result = 0;
                }
            }
        }
    }
    // Send uses up the reference taken for beat above.
    if (beat)
        Send(-1, beat);
    // One tick can report both, and the loss has to reach the owner before the reconnect.
    if (reportLost)
        listener_->OnDisconnect(engineId_, lostConnId);
    if (reportReconnect)
        listener_->OnReconnect(engineId_, newConnId);
    return result;
}

// Replaces all the spare buffers, so pointers obtained from GetBuffer before must not be used any
// more; a size of 0 or less leaves them empty.
int TPTCPClient::SetBufferSize(int size) {
    std::lock_guard<std::mutex> lock(spareMutex_);
    for (auto &b : spare_)
        b = size > 0 ? QDTools::MakeZeroedBytes(size_t(size)) : QDTools::ZeroedBytes();
    return 1;
}

// Null for an index outside 0 to 3 and for a buffer not sized yet.
char *TPTCPClient::GetBuffer(int index) {
    std::lock_guard<std::mutex> lock(spareMutex_);
    if (index < 0 || index > 3)
        return nullptr;
    return spare_[index].get();
}
