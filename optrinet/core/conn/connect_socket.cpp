/*
 * Represents one accepted client of a listening socket. Attach ties the object to the server and a
 * connection id; sending and closing are then passed to that server, and OnServerClose reports a
 * close to the registered callback. The mutex guards the fields, but is released before calls to
 * the server or the callback, while open_ is atomic and read without it.
 */
#include "core/conn/connect_socket.h"

#include "core/util/qdtools.h"
#include "core/util/settings.h"

CconnectSocket::~CconnectSocket() {
    IListeningSocket *server;
    int connId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server = server_;
        connId = connId_;
    }
    // The server socket must not keep calling an object that is gone.
    if (server && connId)
        server->UnregisterConnection(connId, this);
}

void CconnectSocket::Attach(IListeningSocket *server, int connId) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server_ = server;
        connId_ = connId;
    }
    if (server)
        server->RegisterConnection(this, connId);
    // Set last, so Close and HeartbeatTick do nothing until the registration is done.
    open_ = true;
}

IListeningSocket *CconnectSocket::GetServerSocket() {
    std::lock_guard<std::mutex> lock(mutex_);
    return server_;
}

void *CconnectSocket::User() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
}

int CconnectSocket::ConnectionId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connId_;
}

void CconnectSocket::Close() {
    if (!open_.load())
        return;
    IListeningSocket *server;
    int connId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server = server_;
        connId = connId_;
    }
    // Called without the mutex: if the server answers with OnServerClose on this thread, that
    // method locks the same non-recursive mutex.
    if (server)
        server->CloseClient(connId);
    open_ = false;
}

void CconnectSocket::SetHeartbeat(const char *packet, int length, int periodSeconds, int) {
    if (!packet || length <= 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The packet is copied, so the caller may free its buffer. An empty or null packet leaves the
    // earlier heartbeat in place.
    heartbeat_.assign(packet, packet + length);
    heartbeatPeriod_ = periodSeconds;
}

void CconnectSocket::SetCallbacks(OptrinetConnEventCallback connEvent, OptrinetPacketCallback packet,
                                  OptrinetPacketCallback third, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    connEvent_ = connEvent;
    packet_ = packet;
    third_ = third;
    user_ = user;
}

int CconnectSocket::Send(int value, int, const char *bytes, int length) {
    IListeningSocket *server;
    int connId;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server = server_;
        connId = connId_;
    }
    if (!server || connId == 0)
        return 0;
    return server->Send(value, connId, bytes, length);
}

int CconnectSocket::HeartbeatTick() {
    if (!open_.load())
        return 1;
    std::vector<char> beat;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint32_t now = GetTick();
        // The elapsed time must exceed the period: with 30 seconds and secondMs at 1000, 30000
        // waits and 30001 sends.
        if (TickSince(lastHeartbeat_, now) <= uint32_t(heartbeatPeriod_) * OptrinetSettings().secondMs.load())
            return 1;
        beat = heartbeat_;
        lastHeartbeat_ = now;
    }
    // Send takes the mutex itself, so the beat goes out from a copy after the lock is released.
    if (!beat.empty())
        Send(0, 0, beat.data(), int(beat.size()));
    return 1;
}

void CconnectSocket::OnServerClose(int engineId, int connId) {
    open_ = false;
    OptrinetConnEventCallback cb;
    void *user;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cb = connEvent_;
        user = user_;
    }
    if (cb && Role() >= 0)
        cb(engineId, connId, Role(), Channel(), user);
}
