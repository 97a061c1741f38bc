/*
 * Sends one ICMP echo to an IPv4 address and reports a reply, silence or a failure to send.
 * icmpEcho tries the socket path first and starts the ping program only when that path ends as
 * Unknown, which happens only before an echo has left, so the two waits never add up. Both paths
 * check the address with parseAddress and measure their wait against a steady_clock deadline
 * through remainingMs. Calls share two pieces of state: the program name, copied under
 * programLock, and the echo sequence counter.
 */
#include "platform/icmp_ping.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex programLock; // guards pingProgram
std::string pingProgram = "ping";

// Clamped at 0 because poll takes a negative timeout as no limit. Part milliseconds are cut off:
// with 0.9 ms left the result is 0 and poll only looks at what is already there.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// inet_pton takes only the full four-part dotted form, so host names and short forms such as
// "10.1" are refused and no resolver is asked. On success out is in network byte order.
bool parseAddress(const std::string &text, in_addr &out) {
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

// Closes its descriptor on each way out of the function that holds it. Keep it a plain local: a
// copy would close the same number twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// An empty name restores the default. A call that has already taken its copy of the name keeps
// using that copy.
void setPingProgram(const std::string &program) {
    std::lock_guard<std::mutex> l(programLock);
    pingProgram = program.empty() ? std::string("ping") : program;
}

// The result starts as Unknown, so returns before the send need to set only status. Once sendto
// has succeeded, each way out sets Reply or NoReply.
EchoResult icmpEchoSocket(const std::string &address, const uint8_t *payload, size_t size, int timeoutMs) {
    EchoResult result;
    in_addr target{};
    if (!parseAddress(address, target) || size > 1024) {
        result.status = EINVAL;
        return result;
    }
    Fd sock;
    sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (sock.fd < 0) {
        result.status = errno;
        return result; // Unknown: the caller may fall back to the program
    }
    const int on = 1;
    // Unreachable answers arrive on the error queue instead of as data.
    ::setsockopt(sock.fd, SOL_IP, IP_RECVERR, &on, sizeof on);

    std::vector<uint8_t> packet(sizeof(icmphdr) + size);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.code = 0;
    // The kernel puts its own identifier in and computes the checksum.
    static std::atomic<uint16_t> sequence{1};
    // One counter serves all calls, so echoes in flight together carry different numbers. It wraps
    // from 65535 to 0.
    const uint16_t seq = sequence.fetch_add(1);
    header.un.echo.sequence = htons(seq);
    std::memcpy(packet.data(), &header, sizeof header);
    if (size)
        std::memcpy(packet.data() + sizeof header, payload, size);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    if (::sendto(sock.fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) <
        0) {
        const int err = errno;
        result.status = err;
        // Refused before anything left (no route): the address is not reachable.
        result.outcome =
            (err == EHOSTUNREACH || err == ENETUNREACH) ? EchoOutcome::NoReply : EchoOutcome::Unknown;
        return result;
    }

    // Fixed once, before the loop, so skipped packets and interrupted polls do not restart the
    // wait. A timeoutMs of 0 or less leaves poll no time to wait.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    // Holds the largest reply to the 1024-byte payload limit checked above, with 64 bytes to
    // spare; raise the two together.
    std::vector<uint8_t> buffer(sizeof(icmphdr) + 1024 + 64);
    for (;;) {
        pollfd p{sock.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.outcome = EchoOutcome::NoReply;
            result.status = ETIMEDOUT;
            return result;
        }
        if (p.revents & POLLERR) {
            // Drain the error queue: an ICMP error (unreachable and the like) for our echo.
            uint8_t data[256];
            uint8_t control[512];
            iovec iov{data, sizeof data};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            if (::recvmsg(sock.fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
                // Stands when the message carries no IP_RECVERR record. A zero ee_errno is
                // replaced by it below too, because status 0 is kept for a real reply.
                int err = EHOSTUNREACH;
                for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
                        sock_extended_err ee;
                        // Copied out because CMSG_DATA need not be aligned for the struct.
                        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
                        err = static_cast<int>(ee.ee_errno);
                    }
                result.outcome = EchoOutcome::NoReply;
                result.status = err ? err : EHOSTUNREACH;
                return result;
            }
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // The socket itself is blocking, so without MSG_DONTWAIT a wake-up with nothing to read
        // could hold the call past its deadline.
        const ssize_t n = ::recvfrom(sock.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            result.outcome = EchoOutcome::NoReply;
            result.status = errno;
            return result;
        }
        if (static_cast<size_t>(n) < sizeof(icmphdr) || from.sin_addr.s_addr != target.s_addr)
            continue;
        icmphdr reply;
        std::memcpy(&reply, buffer.data(), sizeof reply);
        if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != seq)
            continue; // a late answer to an earlier echo
        result.outcome = EchoOutcome::Reply;
        result.status = 0;
        return result;
    }
}

EchoResult icmpEchoProgram(const std::string &address, int timeoutMs) {
    EchoResult result;
    result.viaProgram = true;
    in_addr target{};
    // Only a dotted address reaches the argument vector, never an option.
    if (!parseAddress(address, target)) {
        result.status = EINVAL;
        return result;
    }
    std::string program;
    {
        // Copied so that the lock is not held while the program runs.
        std::lock_guard<std::mutex> l(programLock);
        program = pingProgram;
    }
    // Rounded up to whole seconds for -W, at least 1: 1500 gives (1500 + 999) / 1000 = 2, 2000
    // stays 2, and 0 becomes 1.
    const int seconds = timeoutMs <= 1000 ? 1 : (timeoutMs + 999) / 1000;
    const std::string secondsText = std::to_string(seconds);
    std::vector<std::string> args = {program, "-c", "1", "-W", secondsText, address};
    std::vector<char *> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawnp has
    // returned.
    for (auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.status = errno;
        return result;
    }
    Fd readEnd;
    readEnd.fd = pipeFds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copy on standard output loses the close-on-exec flag and survives the exec; the two
    // original pipe ends close there by themselves.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed right after this, whether or not the spawn worked: while it
    // is open, the read loop cannot reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns the error number instead of setting errno.
    if (spawned != 0) {
        result.status = spawned;
        return result; // Unknown: the program could not run
    }

    // The program's own -W bounds it; the grace covers its start and resolver work.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(seconds * 1000 + 2000);
    char chunk[512];
    bool eof = false;
    while (!eof) {
        pollfd p{readEnd.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(readEnd.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like end of file. The size is tested before the append, so
        // the text can reach 65535 + 512 bytes; later output is still read and dropped, or ping
        // could block on a full pipe.
        if (n <= 0)
            eof = true;
        else if (result.programOutput.size() < 65536)
            result.programOutput.append(chunk, static_cast<size_t>(n));
    }
    // Without end of file the child may still be running, so it is killed before the wait, which
    // could otherwise block without limit. waitpid runs in both cases, since an unreaped child
    // stays behind as a zombie.
    int status = 0;
    if (!eof)
        ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!eof) {
        result.status = ETIMEDOUT;
        return result; // Unknown: the program did not finish
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.outcome = EchoOutcome::Reply;
        result.status = 0;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
        // ping's own "sent, but no reply" exit code
        result.outcome = EchoOutcome::NoReply;
        result.status = ETIMEDOUT;
    } else {
        // Any other exit code is passed on as the status, -1 stands for death by a signal, and the
        // outcome stays Unknown.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

EchoResult icmpEcho(const std::string &address, const uint8_t *payload, size_t size, int timeoutMs) {
    EchoResult result = icmpEchoSocket(address, payload, size, timeoutMs);
    // EINVAL is final: the program path would refuse the same bad address, and it has no way to
    // carry the payload, so an oversized one must not turn into a plain ping.
    if (result.outcome != EchoOutcome::Unknown || result.status == EINVAL)
        return result;
    return icmpEchoProgram(address, timeoutMs);
}

} // namespace platform
