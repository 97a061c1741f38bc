#pragma once
// The base of the engine's socket classes: addresses, socket options and limits.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/engine/tp_engine.h"

class ITPObject {
public:
    ITPObject(ITPListener *listener, int engineId) : engineId_(engineId), listener_(listener) {}
    virtual ~ITPObject() = default;
    ITPObject(const ITPObject &) = delete;
    ITPObject &operator=(const ITPObject &) = delete;

    void SetReconnect(bool on) { reconnect_ = on ? 1 : 0; }
    void SetIdleCheck(bool on) { idleCheck_ = on ? 1 : 0; }
    bool Reconnect() const { return reconnect_.load() != 0; }
    bool IdleCheck() const { return idleCheck_.load() != 0; }
    void SetIdleTimeout(int32_t seconds) { idleTimeout_ = seconds; }
    int32_t IdleTimeout() const { return idleTimeout_.load(); }
    int EngineId() const { return engineId_; }

    // An address text with exactly three dots is IPv4; any other non-empty text IPv6.
    static bool IsIPv4Text(const char *address);

protected:
    enum SocketType { kStream = 1, kDatagram = 2 };
    // A new socket, bound as the local address and port say, non-blocking, with the
    // buffer sizes set; -1 on any failure (nothing left open).
    int CreateSocket(TPSocket &out, SocketType type, bool ipv6);
    // The idle time-out in milliseconds, with the length of a second from the settings.
    uint32_t IdleTimeoutMs() const;

    // Set before a socket is made, by the thread that makes it.
    uint32_t localAddress_ = 0; // network order
    uint16_t localPort_ = 0;    // host order
    const int32_t engineId_;
    ITPListener *const listener_;
    int32_t recvBufferSize_ = 524288;
    int32_t sendBufferSize_ = 524288;
    std::atomic<int32_t> reconnect_{0};
    std::atomic<int32_t> idleCheck_{1};
    int32_t connectPollSec_ = 0;
    int32_t connectPollUsec_ = 0;
    int32_t sendQueueLimit_ = kTPSendQueueLimit;
    std::atomic<int32_t> idleTimeout_{60};
};

// The dotted text of an IPv4 address in network order.
std::string TPAddressText(uint32_t networkAddress);
