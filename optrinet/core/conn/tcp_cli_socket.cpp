/*
 * Joins the engine's TCP client to a frame buffer. OnData appends what arrives; OnDealData cuts
 * one frame per call, stores it if it is a login reply and passes it to the packet callback. An
 * append that does not fit sets broken_, which stops appending and cutting until ResetReassembly
 * runs at a Close or a new stream.
 */
#include "core/conn/tcp_cli_socket.h"

#include <cstring>

#include "core/proto/frame_header.h"

CTcpCliSocket::CTcpCliSocket() : client_(*this) {}

CTcpCliSocket::~CTcpCliSocket() {
    // Inside a destructor this runs this class's Close, even for a derived object whose own
    // override does nothing.
    Close();
}

int CTcpCliSocket::Connect(const char *localAddress, int localPort, const char *address, int port,
                           int timeoutMs) {
    return client_.ConnectBind(localAddress, localPort, address, port, timeoutMs);
}

int CTcpCliSocket::ConnectNoBind(const char *address, int port, int timeoutMs) {
    return client_.Connect(address, port, timeoutMs);
}

void CTcpCliSocket::Close() {
    ResetReassembly();
    client_.Close();
}

void CTcpCliSocket::ResetReassembly() {
    QDTools::CReadWriteMutexLock lock(reassemblyLock_, true);
    reassembly_.Reset();
    broken_ = false;
}

int CTcpCliSocket::EnableReconnect(bool on) {
    client_.SetReconnect(on);
    return 1;
}

int CTcpCliSocket::EnableIdleCheck(bool on) {
    client_.SetIdleCheck(on);
    return 1;
}

const char *CTcpCliSocket::GetLoginReply(int *length) {
    std::lock_guard<std::mutex> lock(loginMutex_);
    // Without a stored reply the caller's length is left untouched.
    if (loginReplyLength_ <= 0)
        return nullptr;
    if (length)
        *length = loginReplyLength_;
    return loginReply_;
}

void CTcpCliSocket::SetHeartbeat(const char *packet, int length, int periodSeconds, int idleTimeoutSeconds) {
    client_.SetHeartbeat(packet, length, periodSeconds, idleTimeoutSeconds);
}

void CTcpCliSocket::SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                                 OptrinetPacketCallback third, void *user) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callbacks_ = Callbacks{connEvent, packet, third, user};
}

CTcpCliSocket::Callbacks CTcpCliSocket::GetCallbacks() {
    // Handing out a copy lets callbacks run unlocked, with function and user value from the same
    // SetCallbacks call.
    std::lock_guard<std::mutex> lock(callbackMutex_);
    return callbacks_;
}

int CTcpCliSocket::Send(int, int, const char *bytes, int length) {
    CAutoBuffer *buffer = bytes ? MakeAutoBuffer(length, bytes, true) : nullptr;
    // Null bytes and a buffer that could not be made both end here, before the client is asked.
    if (!buffer)
        return -1;
    buffer->AddRef();
    return client_.Send(0, buffer);
}

int CTcpCliSocket::HeartbeatTick() {
    return client_.HeartbeatTick();
}

int CTcpCliSocket::OnData(int, int, const char *data, int length, const char *) {
    if (length <= 0)
        return 1;
    bool lost = false;
    {
        QDTools::CReadWriteMutexLock lock(reassemblyLock_, true);
        if (broken_)
            return 1;
        // Bytes that do not fit would leave a gap that later frames are cut across:
        // the stream is given up and the connection reported lost instead.
        if (!reassembly_.Append(data, uint32_t(length)))
            lost = broken_ = true;
    }
    // Called after the lock is released, since the client's OnStreamStart hook takes the same lock
    // through ResetReassembly.
    if (lost)
        client_.MarkStreamLost();
    return 1;
}

bool CTcpCliSocket::HasReceiveRoom(int, int) {
    QDTools::CReadWriteMutexLock lock(reassemblyLock_, true);
    // The comparison is strict because Append, after a move, refuses a fill to exactly the
    // capacity. A broken stream answers true because OnData discards its bytes.
    return broken_ || reassembly_.Capacity() - reassembly_.Buffered() > uint32_t(kTPRecvBufferSize);
}

int CTcpCliSocket::OnDealData(int engineId, int connId, char *scratch, int scratchSize) {
    uint32_t length = 0;
    {
        QDTools::CReadWriteMutexLock lock(reassemblyLock_, true);
        // The result 1 means no frame was handed on, 0 that one was.
        if (broken_ || reassembly_.Cut(scratch, uint32_t(scratchSize), length) != CFrameReassembler::kFrame)
            return 1;
    }
    const auto *frame = reinterpret_cast<const uint8_t *>(scratch);
    // Cut delivers at least the 20 header bytes, so these reads stay inside the frame. A matching
    // frame of 200 bytes is stored; one of 201 goes to the callback only.
    if (frame[0] == OptrinetFrameHeader::kHeadFlag &&
        OptrinetFrameHeader::ReadMessageId(frame) == kLoginReplyId && length <= uint32_t(kLoginReplyMax)) {
        {
            std::lock_guard<std::mutex> lock(loginMutex_);
            std::memcpy(loginReply_, scratch, length);
            loginReplyLength_ = int(length);
        }
        // Set after the store, so a woken waiter finds the reply in place.
        loginEvent_.set();
    }
    const Callbacks cb = GetCallbacks();
    if (cb.packet)
        cb.packet(engineId, connId, scratch, int(length), cb.user);
    return 0;
}

int CTcpCliSocket::OnDisconnect(int engineId, int connId) {
    // The event stays set until reset; otherwise a wait for the next login would end at once on
    // the previous signal.
    loginEvent_.reset();
    const Callbacks cb = GetCallbacks();
    if (cb.connEvent)
        cb.connEvent(engineId, connId, Role(), Channel(), cb.user);
    return 1;
}
