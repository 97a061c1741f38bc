#pragma once
// One ICMP echo to an IPv4 address, in place of the Windows ICMP helper calls and the
// "ping" program: an unprivileged ICMP datagram socket first; where the kernel does not
// allow one (net.ipv4.ping_group_range leaves us out), Debian's "ping -c 1 -W <s>",
// started by argument vector, never through a shell.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class EchoOutcome {
    Reply,   // an echo reply arrived
    NoReply, // timed out, or the network said unreachable
    Unknown, // no echo could be sent at all (no socket, no ping program)
};

struct EchoResult {
    EchoOutcome outcome = EchoOutcome::Unknown;
    // 0 for an echo reply; otherwise the errno the socket reported (EHOSTUNREACH, ...),
    // ETIMEDOUT when nothing came back in time, or -1 when nothing could be sent.
    int status = -1;
    bool viaProgram = false;   // the answer came from the ping program
    std::string programOutput; // standard output of the ping program, when it ran
};

// address: dotted IPv4 text. The payload is sent as the echo data (at most 1024 bytes).
// Blocks the calling thread for at most about timeoutMs (the program fallback rounds up
// to whole seconds and gets two seconds of grace before it is killed).
EchoResult icmpEcho(const std::string &address, const uint8_t *payload, size_t size, int timeoutMs);

// The socket alone: Unknown when the kernel refuses an ICMP datagram socket.
EchoResult icmpEchoSocket(const std::string &address, const uint8_t *payload, size_t size, int timeoutMs);

// The program alone: "ping -c 1 -W <seconds> <address>"; Reply when it exits with 0.
EchoResult icmpEchoProgram(const std::string &address, int timeoutMs);

// Test seam: the program name the fallback starts (default "ping", looked up in PATH).
void setPingProgram(const std::string &program);

} // namespace platform
