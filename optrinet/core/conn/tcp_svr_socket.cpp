/*
 * Serves accepted connections through two maps keyed by connection id: buffers_ holds unframed
 * bytes and the peer text, attached_ the CconnectSocket bound to the id. OnConnect prepares the
 * buffer, OnData fills it, and OnDealData cuts one frame per call for the server's packet
 * callback. OnClose removes the buffer, tells the attached object and drops the attachment, while
 * CloseClient clears both entries without that notice. Where a buffer's own lock is needed, the
 * map lock is taken first; the packet callback runs with neither held.
 */
#include "core/conn/tcp_svr_socket.h"

#include <new>

CTcpSvrSocket::CTcpSvrSocket() : server_(this) {}

CTcpSvrSocket::~CTcpSvrSocket() {
    // No engine thread may still be in OnClose or OnData when the maps go.
    server_.StopAndWait();
    QDTools::CReadWriteMutexLock lock(buffersLock_, true);
    buffers_.clear();
}

int CTcpSvrSocket::Listen(const char *address, int port, int) {
    return server_.Listen(address, port);
}

int CTcpSvrSocket::StopListen() {
    return server_.Stop();
}

int CTcpSvrSocket::EnableReconnect(bool on) {
    server_.SetReconnect(on);
    return 1;
}

int CTcpSvrSocket::EnableIdleCheck(bool on) {
    server_.SetIdleCheck(on);
    return 1;
}

void CTcpSvrSocket::SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                                 OptrinetPacketCallback, void *user) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    connEvent_ = connEvent;
    packet_ = packet;
    user_ = user;
}

int CTcpSvrSocket::Send(int, int connId, const char *bytes, int length) {
    CAutoBuffer *buffer = bytes ? MakeAutoBuffer(length, bytes, true) : nullptr;
    // Null bytes or a failed buffer give -1 before the server is asked.
    if (!buffer)
        return -1;
    buffer->AddRef();
    return server_.Send(connId, AtomicIncrement(&sendTag_), buffer);
}

int CTcpSvrSocket::HeartbeatTick() {
    return server_.CheckIdle();
}

int CTcpSvrSocket::CloseClient(int connId) {
    server_.CloseClient(connId);
    // Erasing a missing id does nothing, so this also works when the entries are already gone.
    Forget(connId);
    return 1;
}

void CTcpSvrSocket::Forget(int connId) {
    {
        // The block releases this lock before the attachment lock is taken, so the two are never
        // nested.
        QDTools::CReadWriteMutexLock lock(buffersLock_, true);
        buffers_.erase(connId);
    }
    QDTools::CReadWriteMutexLock lock(attachedLock_, true);
    attached_.erase(connId);
}

void CTcpSvrSocket::RegisterConnection(CconnectSocket *connection, int connId) {
    QDTools::CReadWriteMutexLock lock(attachedLock_, true);
    // An existing entry stays: a second registration under the same id changes nothing and is not
    // reported.
    attached_.emplace(connId, connection);
}

void CTcpSvrSocket::UnregisterConnection(int connId, CconnectSocket *connection) {
    QDTools::CReadWriteMutexLock lock(attachedLock_, true);
    auto it = attached_.find(connId);
    // Naming the connection protects a successor: if id 7 now belongs to B, a call naming A leaves
    // B attached.
    if (it != attached_.end() && (!connection || it->second == connection))
        attached_.erase(it);
}

bool CTcpSvrSocket::AttachedUser(int connId, void **user) {
    // Held across User(), so an unregistration waits until the value has been read. For an unknown
    // id the caller's pointer is left as it was.
    QDTools::CReadWriteMutexLock lock(attachedLock_, false);
    auto it = attached_.find(connId);
    if (it == attached_.end())
        return false;
    if (user)
        *user = it->second->User();
    return true;
}

std::string CTcpSvrSocket::PeerAddress(int connId) {
    QDTools::CReadWriteMutexLock lock(buffersLock_, false);
    auto it = buffers_.find(connId);
    // The text is copied under the lock, so the result outlives the connection's entry.
    return it == buffers_.end() ? std::string() : it->second->peer;
}

int CTcpSvrSocket::OnConnect(int, int connId, const char *peer, int) {
    QDTools::CReadWriteMutexLock lock(buffersLock_, true);
    std::unique_ptr<ConnectionBuffer> &slot = buffers_[connId];
    // An entry left under the same id is reused; the reset below clears its old bytes and its
    // broken mark.
    if (!slot) {
        slot.reset(new (std::nothrow) ConnectionBuffer);
        if (!slot || !slot->reassembly.Valid()) {
            // The lookup above has already inserted the entry. Left behind with a null pointer, it
            // would be dereferenced by OnData.
            buffers_.erase(connId);
            return 1; // no room for its bytes: refused
        }
    }
    {
        QDTools::CReadWriteMutexLock own(slot->lock, true);
        slot->reassembly.Reset();
        slot->broken = false;
    }
    // Kept per connection: another connection's close must not take it away.
    slot->peer = peer ? peer : "";
    return 0;
}

int CTcpSvrSocket::OnData(int, int connId, const char *data, int length, const char *) {
    if (length <= 0)
        return 1;
    // The map lock stays held through the append, so no close can free the buffer between lookup
    // and use. Bytes for an unknown id are dropped.
    QDTools::CReadWriteMutexLock lock(buffersLock_, true);
    auto it = buffers_.find(connId);
    if (it == buffers_.end())
        return 1;
    ConnectionBuffer &b = *it->second;
    QDTools::CReadWriteMutexLock own(b.lock, true);
    // A gap in the stream cannot be framed across: the connection is closed on the
    // deal thread's next turn and reported.
    if (!b.broken && !b.reassembly.Append(data, uint32_t(length)))
        b.broken = true;
    return 1;
}

bool CTcpSvrSocket::HasReceiveRoom(int, int connId) {
    QDTools::CReadWriteMutexLock lock(buffersLock_, true);
    auto it = buffers_.find(connId);
    if (it == buffers_.end())
        return true; // its bytes are dropped anyway
    ConnectionBuffer &b = *it->second;
    QDTools::CReadWriteMutexLock own(b.lock, true);
    // A broken connection reports room because OnData ignores its bytes until the deal thread
    // drops it.
    return b.broken || b.reassembly.Capacity() - b.reassembly.Buffered() > uint32_t(kTPRecvBufferSize);
}

int CTcpSvrSocket::OnDealData(int engineId, int connId, char *scratch, int scratchSize) {
    uint32_t length = 0;
    bool lost = false;
    {
        QDTools::CReadWriteMutexLock lock(buffersLock_, true);
        auto it = buffers_.find(connId);
        // The connection may have closed before this turn; its uncut bytes went with the buffer.
        if (it == buffers_.end())
            return 1;
        ConnectionBuffer &b = *it->second;
        QDTools::CReadWriteMutexLock own(b.lock, true);
        if (b.broken)
            lost = true;
        else if (b.reassembly.Cut(scratch, uint32_t(scratchSize), length) != CFrameReassembler::kFrame)
            return 1;
    }
    // Both locks are released by now, which matters because OnClose takes the map lock for
    // writing. The result 0 covers a dropped connection as well as a delivered frame.
    if (lost) {
        server_.DropClient(connId); // closes it and reports it through OnClose
        return 0;
    }
    OptrinetPacketCallback packet;
    void *user;
    {
        // Function and user value are copied together, so they match even if SetCallbacks runs
        // meanwhile, and the callback may itself call SetCallbacks without blocking on this mutex.
        std::lock_guard<std::mutex> lock(callbackMutex_);
        packet = packet_;
        user = user_;
    }
    if (packet)
        packet(engineId, connId, scratch, int(length), user);
    return 0;
}

int CTcpSvrSocket::OnClose(int engineId, int connId) {
    {
        // Removing the buffer first means OnDealData cuts no further frames for this id once the
        // attached object hears of the close.
        QDTools::CReadWriteMutexLock lock(buffersLock_, true);
        buffers_.erase(connId);
    }
    QDTools::CReadWriteMutexLock lock(attachedLock_, true);
    auto it = attached_.find(connId);
    // With nothing attached, the close is not passed on to anyone.
    if (it == attached_.end())
        return 1;
    CconnectSocket *connection = it->second;
    // Held across the call: an attached connection deleted meanwhile waits here.
    connection->OnServerClose(engineId, connId);
    attached_.erase(connId); // by key again: the callback may have unregistered it
    return 1;
}
