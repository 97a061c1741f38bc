/*
 * Runs one datagram socket on the engine, with at most one receive and one send posted at a time.
 * Opening publishes the socket and its records under stateLock_, then posts the first receive;
 * OnRecv hands each datagram to the listener and posts the same record again. Send posts directly
 * when idle and queues otherwise, and OnSend feeds the queue onward. Where locks nest, openMutex_
 * comes before stateLock_ and stateLock_ before queueMutex_; the listener is called with none of
 * them held.
 */
#include "core/engine/tp_udp_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/util/library_log.h"
#include "core/util/settings.h"

namespace {

// Takes dotted IPv4 text only and returns it in network order; null, empty or unparsable text, a
// host name included, gives the fallback.
uint32_t addressOf(const char *text, uint32_t fallback) {
    in_addr a{};
    return (text && *text && inet_pton(AF_INET, text, &a) == 1) ? a.s_addr : fallback;
}

} // namespace

TPUDPClient::TPUDPClient(ITPListener *listener, int engineId) : ITPObject(listener, engineId) {}

TPUDPClient::~TPUDPClient() {
    Close();
    WaitOutDealOf(this);
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    ReleaseAutoBuffer(heartbeat_);
    heartbeat_ = nullptr;
}

// Callers hold openMutex_, so no other open or close can slip in between the check for an existing
// socket and the point where the new one is published.
int TPUDPClient::OpenSocket(uint32_t destination, int port, bool broadcast, bool markStarted) {
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        if (socket_ != kInvalidTPSocket)
            return -1; // the object has its socket already
    }
    TPSocket s = kInvalidTPSocket;
    if (CreateSocket(s, kDatagram, false) < 0) {
        if (broadcast)
            OptrinetLog::Write("Failed to create UDP Socket \r\n");
        return -1;
    }
    if (broadcast) {
        // Without this option the system refuses to send to a broadcast address.
        const int on = 1;
        setsockopt(int(s), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    CPerHandleData *h = nullptr;
    CPerIoData *io = nullptr;
    if (!MakeRecvRecords(s, engineId_, int(uint32_t(uint64_t(s))), this, kIoModeDatagram, &h, &io)) {
        ::close(int(s));
        return -1;
    }
    if (AddSocketToIOCP(s, h) < 0) {
        DetachSocket(s, h, io);
        return -1;
    }
    {
        // Published before the receive is posted: a datagram may complete on a worker at once, and
        // OnRecv ignores a buffer that isn't the one in io_.
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        socket_ = s;
        handle_ = h;
        io_ = io;
        destination_ = sockaddr_in{};
        destination_.sin_family = AF_INET;
        destination_.sin_addr.s_addr = destination;
        destination_.sin_port = htons(uint16_t(port));
        if (markStarted)
            started_ = true;
    }
    // Zero means nothing received yet, which keeps the idle check in HeartbeatTick off until the
    // first datagram arrives.
    lastRecv_ = 0;
    if (PostIo(s, h, io))
        return 1;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        socket_ = kInvalidTPSocket;
        handle_ = nullptr;
        io_ = nullptr;
        started_ = false;
    }
    DetachSocket(s, h, io);
    return -1;
}

// The 2 depends on started_, not on the socket: after OnClose or an idle time-out the socket is
// still held, so Open gives -1 until Close has run.
int TPUDPClient::Open(const char *destination, int port) {
    std::lock_guard<std::mutex> open(openMutex_);
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        if (started_)
            return 2;
    }
    return OpenSocket(addressOf(destination, 0), port, false, true);
}

int TPUDPClient::OpenBind(const char *localAddress, int localPort, const char *destination, int port) {
    {
        // The lock ends with this block because Open takes the same non-recursive mutex.
        std::lock_guard<std::mutex> open(openMutex_);
        localAddress_ = addressOf(localAddress, 0);
        localPort_ = uint16_t(localPort);
    }
    return Open(destination, port);
}

// started_ stays false here, so HeartbeatTick does nothing for a broadcast socket and a second
// Open gives -1 rather than 2.
int TPBroadcast::Open(const char *destination, int port) {
    std::lock_guard<std::mutex> open(openMutex_);
    return OpenSocket(addressOf(destination, INADDR_BROADCAST), port, true, false);
}

int TPBroadcast::OpenBind(const char *localAddress, int localPort, const char *destination, int port) {
    {
        std::lock_guard<std::mutex> open(openMutex_);
        localAddress_ = addressOf(localAddress, 0);
        localPort_ = uint16_t(localPort);
    }
    return Open(destination, port);
}

int TPUDPClient::Close() {
    std::lock_guard<std::mutex> open(openMutex_);
    TPSocket s;
    CPerHandleData *h;
    CPerIoData *io;
    {
        // Taking the fields out under the write lock waits for senders and receivers that hold the
        // read lock; whoever comes later finds no socket.
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        s = socket_;
        h = handle_;
        io = io_;
        socket_ = kInvalidTPSocket;
        handle_ = nullptr;
        io_ = nullptr;
        started_ = false;
    }
    DetachSocket(s, h, io);
    std::deque<std::pair<int, CAutoBuffer *>> dropped;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        dropped.swap(queue_);
        sendIdle_ = true;
    }
    for (auto &q : dropped)
        ReleaseAutoBuffer(q.second);
    return 1;
}

int TPUDPClient::LocalPort() {
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    if (socket_ == kInvalidTPSocket)
        return 0;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(int(socket_), reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

// One send is in flight at a time; sendIdle_ says whether this call may post or must leave the
// buffer for OnSend.
int TPUDPClient::Send(int tag, CAutoBuffer *buffer) {
    if (!buffer)
        return -1;
    int result = -1;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The test is made before adding, so with a limit of 10 the queue grows to 11 entries and
        // the next Send is refused.
        if (queue_.size() > size_t(sendQueueLimit_)) {
            result = -1;
        } else if (sendIdle_) {
            CPerIoData *io = MakeSendIo(buffer, tag, kIoModeDatagram, &destination_);
            // sendIdle_ is cleared only after a successful post; a failed one brings no OnSend,
            // and clearing it would leave later buffers queued for good.
            if (io && PostIo(socket_, handle_, io)) {
                sendIdle_ = false;
                result = 1;
            }
            ReleasePerIo(io);
        } else {
            // The queue needs its own reference, since the caller's is released below on every
            // path.
            buffer->AddRef();
            queue_.emplace_back(tag, buffer);
            result = 1;
        }
    }
    ReleaseAutoBuffer(buffer);
    return result;
}

void TPUDPClient::OnSend(int engineId, int connId, int tag, int) {
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        std::lock_guard<std::mutex> lock(queueMutex_);
        bool posted = false;
        // A queued buffer that can't be posted is dropped and the next one tried; the socket
        // counts as idle again only when nothing was posted.
        while (handle_ && !posted && !queue_.empty()) {
            auto next = queue_.front();
            queue_.pop_front();
            CPerIoData *io = MakeSendIo(next.second, next.first, kIoModeDatagram, &destination_);
            posted = io && PostIo(socket_, handle_, io);
            ReleasePerIo(io);
            ReleaseAutoBuffer(next.second);
        }
        if (!posted)
            sendIdle_ = true;
    }
    listener_->OnSendData(engineId, connId, tag);
}

// The listener runs without the lock and may therefore close the socket, so the record is checked
// again before it is reposted. Reposting waits until the listener has finished reading the buffer.
void TPUDPClient::OnRecv(int engineId, int connId, CAutoBuffer *buffer, uint32_t bytes, int ok) {
    lastRecv_ = GetTick();
    std::string peer;
    bool current;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        // A completion left over from an earlier socket carries another buffer and isn't
        // delivered.
        current = io_ && io_->buffer == buffer;
        if (current)
            peer = TPAddressText(io_->peer.sin_addr.s_addr);
    }
    if (ok && current)
        listener_->OnData(engineId, connId, buffer->GetData(), int(bytes), peer.c_str());
    QDTools::CReadWriteMutexLock state(stateLock_, false);
    if (ok && io_ && io_->buffer == buffer)
        PostIo(socket_, handle_, io_);
}

int TPUDPClient::OnDeal(int engineId, int connId, char *scratch, int scratchSize) {
    // Lets one worker at a time into OnDealData; a second one returns 1 at once instead of
    // waiting.
    if (inDeal_.exchange(true))
        return 1;
    const int result = listener_->OnDealData(engineId, connId, scratch, scratchSize);
    inDeal_ = false;
    return result;
}

void TPUDPClient::OnClose(int engineId, int connId) {
    {
        QDTools::CReadWriteMutexLock state(stateLock_, true);
        started_ = false;
    }
    listener_->OnDisconnect(engineId, connId);
}

int TPUDPClient::SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) {
    if (!packet || length <= 0)
        return -1;
    CAutoBuffer *copy = MakeAutoBuffer(length, packet, true);
    if (!copy)
        return -1;
    copy->AddRef();
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    ReleaseAutoBuffer(heartbeat_);
    // heartbeat_ keeps this reference until the next SetHeartbeat or the destructor releases it.
    heartbeat_ = copy;
    heartbeatPeriod_ = periodSeconds;
    idleTimeout_ = idleTimeoutSeconds;
    return 1;
}

int TPUDPClient::HeartbeatTick() {
    bool started;
    int connId = 0;
    {
        QDTools::CReadWriteMutexLock state(stateLock_, false);
        started = started_;
        connId = handle_ ? handle_->connId : 0;
    }
    if (!started)
        return 1;
    const uint32_t now = GetTick();
    const uint32_t last = lastRecv_.load();
    // Silence is measured from the last receive completion and must exceed the time-out, not just
    // reach it.
    if (IdleCheck() && last != 0 && TickSince(last, now) > IdleTimeoutMs()) {
        bool flipped;
        {
            QDTools::CReadWriteMutexLock state(stateLock_, true);
            // started_ is read again under the write lock, so of two ticks that both see the
            // time-out only one reports the disconnect.
            flipped = started_;
            started_ = false;
        }
        lastRecv_ = now;
        if (flipped)
            listener_->OnDisconnect(engineId_, connId);
        return 1;
    }
    CAutoBuffer *beat = nullptr;
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        if (TickSince(lastHeartbeat_, now) >
            uint32_t(heartbeatPeriod_) * OptrinetSettings().secondMs.load()) {
            if (heartbeat_) {
                beat = heartbeat_;
                // This second reference is the one Send consumes; it also keeps the packet alive
                // if SetHeartbeat replaces it meanwhile.
                beat->AddRef();
            }
            lastHeartbeat_ = now;
        }
    }
    if (beat)
        Send(-1, beat);
    return 1;
}
