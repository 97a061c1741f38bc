/*
 * Drives the completion port over socket pairs and loopback sockets and checks which completions
 * come out, in what order and with which error. A test joins a socket to the port under a key,
 * starts an operation with a record of its own, and takes the result from get, where the record's
 * address tells which operation ended. Records and buffers belong to the test and have to stay in
 * place until their completion is back. While the port is open a joined socket is closed through
 * it; the far ends are left to the fixture.
 */
#include "platform/iocp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::IoCompletionPort;
using platform::IocpCompletion;
using platform::IocpOverlapped;

// Deriving from the record lets a completion's pointer be compared with the operation's address,
// and gives the buffer the same lifetime as the record.
struct Op : IocpOverlapped {
    char buffer[4096] = {};
};

class Iocp : public ::testing::Test {
protected:
    void SetUp() override {
        // The faults live outside the port, so they are cleared before and after each test; one
        // that stops early must not pass its faults on to the next.
        platform::iocpFaults().clear();
        port = IoCompletionPort::create();
        ASSERT_TRUE(port);
    }
    void TearDown() override {
        platform::iocpFaults().clear();
        for (int fd : fds)
            ::close(fd);
    }
    // A connected stream pair; the first end joins the port with key 7.
    void pair(int type = SOCK_STREAM) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
        mine = sv[0];
        peer = sv[1];
        // Only the far end goes on the fixture's list. The joined end is closed by the test
        // itself, and a second close could hit a number that has been given out again.
        fds.push_back(peer);
        ASSERT_TRUE(port->associate(mine, 7));
    }
    IocpCompletion next(uint32_t timeout_ms = 2000) {
        IocpCompletion c;
        c.error = 0xFFFFFFFFu;
        // ASSERT cannot be used in a function that returns a value, so after a timeout the test
        // goes on with the preset completion.
        EXPECT_TRUE(port->get(c, timeout_ms)) << "no completion in time";
        return c;
    }
    std::unique_ptr<IoCompletionPort> port;
    int mine = -1, peer = -1;
    std::vector<int> fds;
};

TEST_F(Iocp, PostedCompletionsComeOutInOrderAndGetTimesOut) {
    IocpCompletion c;
    // A timeout of 0 only polls: an empty queue gives false at once.
    EXPECT_FALSE(port->get(c, 0));
    Op a, b;
    ASSERT_TRUE(port->post(5, 9, &a));
    ASSERT_TRUE(port->post(0, 0, nullptr)); // the stop signal of one worker
    ASSERT_TRUE(port->post(1, 2, &b));
    c = next();
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, 5u);
    EXPECT_EQ(c.key, 9u);
    EXPECT_EQ(c.overlapped, &a);
    c = next();
    // A null record does not mean failure; only ok tells the two apart.
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.key, 0u);
    EXPECT_EQ(c.overlapped, nullptr);
    EXPECT_EQ(next().overlapped, &b);
}

TEST_F(Iocp, ReceiveWaitsForDataAndSendCompletes) {
    pair();
    Op r, s;
    ASSERT_TRUE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    IocpCompletion c;
    EXPECT_FALSE(port->get(c, 50)); // nothing arrived yet
    ASSERT_EQ(write(peer, "hello", 5), 5);
    c = next();
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.key, 7u);
    EXPECT_EQ(c.overlapped, &r);
    ASSERT_EQ(c.bytes, 5u);
    EXPECT_EQ(std::string(r.buffer, 5), "hello");

    std::memcpy(s.buffer, "world!", 6);
    ASSERT_TRUE(port->send(mine, s.buffer, 6, &s));
    c = next();
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.overlapped, &s);
    EXPECT_EQ(c.bytes, 6u);
    char got[8] = {};
    ASSERT_EQ(read(peer, got, sizeof got), 6);
    EXPECT_STREQ(got, "world!");
    port->closeSocket(mine);
}

TEST_F(Iocp, PeerCloseIsAZeroByteReceive) {
    pair();
    Op r;
    ASSERT_TRUE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    ::shutdown(peer, SHUT_WR);
    IocpCompletion c = next();
    // The end of the stream is a success with 0 bytes, so a caller has to look at bytes as well as
    // ok.
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, 0u);
    EXPECT_EQ(c.overlapped, &r);
    port->closeSocket(mine);
}

TEST_F(Iocp, ClosingASocketAbortsItsPendingOperationsOnce) {
    pair();
    // Fill the socket's send room so a send has to wait.
    std::vector<char> block(1 << 20, 'x');
    Op r;
    ASSERT_TRUE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    // The vector has its full size before the first send, because growing it would move records
    // the port still points to. The sends can share one block since the port only reads from it.
    std::vector<Op> sends(4);
    for (Op &s : sends)
        ASSERT_TRUE(port->send(mine, block.data(), uint32_t(block.size()), &s));
    std::vector<IocpCompletion> done;
    IocpCompletion c;
    // Collects what finished before the close. It stops after 100 ms without a completion, so that
    // what comes later can be put down to the close.
    while (port->get(c, 100))
        done.push_back(c);
    port->closeSocket(mine);
    int aborted = 0;
    while (port->get(c, 100)) {
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, platform::kIocpOperationAborted);
        EXPECT_EQ(c.key, 7u);
        ++aborted;
    }
    // The receive and every send that had not moved bytes yet; no record twice.
    EXPECT_GE(aborted, 1);
    // One receive and four sends make 5: if one send finished beforehand, exactly 4 aborts must
    // follow.
    EXPECT_EQ(size_t(aborted) + done.size(), 5u);
    // Nothing reaches the closed number any more.
    EXPECT_FALSE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
}

TEST_F(Iocp, LaterSendsWaitBehindEarlierOnesAndShortSendsReportTheirCount) {
    pair();
    // Caps a single send at 3 bytes, so the 6-byte send comes back short and the 2-byte one fits
    // whole.
    platform::iocpFaults().sendChunk = 3;
    Op a, b;
    ASSERT_TRUE(port->send(mine, "abcdef", 6, &a));
    ASSERT_TRUE(port->send(mine, "XY", 2, &b));
    IocpCompletion c1 = next(), c2 = next();
    EXPECT_EQ(c1.overlapped, &a);
    EXPECT_EQ(c1.bytes, 3u); // the caller sends the rest itself
    EXPECT_EQ(c2.overlapped, &b);
    EXPECT_EQ(c2.bytes, 2u);
    char got[8] = {};
    // 3 + 2 bytes arrive. The port does not send "def" later on its own, which would have mixed it
    // with the second send.
    ASSERT_EQ(read(peer, got, sizeof got), 5);
    EXPECT_STREQ(got, "abcXY");
    port->closeSocket(mine);
}

// A backlog that never empties (two in, one out) keeps its order through the
// queue's reuse of its storage, and a close hands back the rest in order.
TEST_F(Iocp, ABacklogThatNeverEmptiesKeepsItsOrder) {
    constexpr uint32_t kRounds = 300;
    // The bytes field serves as a serial number. The rounds post 600 and take 300, so numbers 0 to
    // 299 come out through get and close has to hand back 300 to 599.
    uint32_t posted = 0, taken = 0;
    for (uint32_t round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(port->post(posted++, 1, nullptr));
        ASSERT_TRUE(port->post(posted++, 1, nullptr));
        const IocpCompletion c = next();
        ASSERT_EQ(c.bytes, taken++);
    }
    const std::vector<IocpCompletion> left = port->close();
    ASSERT_EQ(left.size(), size_t(posted - taken));
    for (const IocpCompletion &c : left)
        ASSERT_EQ(c.bytes, taken++);
}

TEST_F(Iocp, ClosingThePortWakesWaitersAndHandsBackWhatIsLeft) {
    pair();
    Op r, p;
    ASSERT_TRUE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    ASSERT_TRUE(port->post(3, 4, &p));
    IocpCompletion seen;
    std::thread waiter;
    {
        // A second waiter blocks until the close.
        IoCompletionPort *raw = port.get();
        // The thread uses the bare pointer and a reference to seen, so it has to be joined before
        // either goes away.
        waiter = std::thread([raw, &seen] {
            IocpCompletion c;
            raw->get(c, platform::kInfinite); // takes the post
            raw->get(c, platform::kInfinite); // woken by the close
            seen = c;
        });
    }
    // Gives the thread time to take the post and block in its second get; otherwise the post could
    // still be queued at the close and turn up among the leftovers.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<IocpCompletion> left = port->close();
    waiter.join();
    EXPECT_FALSE(seen.ok);
    EXPECT_EQ(seen.error, platform::kIocpInvalidHandle);
    EXPECT_EQ(seen.overlapped, nullptr);
    // The post was taken, so only the pending receive is left. It comes back as close's return
    // value, while the woken waiter gets a completion without a record.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].overlapped, &r);
    EXPECT_EQ(left[0].error, platform::kIocpOperationAborted);
    EXPECT_FALSE(port->post(0, 0, nullptr));
    EXPECT_FALSE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    IocpCompletion c;
    // A closed port answers true at once with the invalid-handle error, where an open and empty
    // one gives false. A worker loop therefore has to check the error to know when to stop.
    EXPECT_TRUE(port->get(c, 0));
    EXPECT_EQ(c.error, platform::kIocpInvalidHandle);
    EXPECT_TRUE(port->close().empty());
    ::close(mine);
}

// Sockets closed on another thread while the port closes: each number is closed once,
// and only after the port is done with it (the race detector sees the order).
TEST_F(Iocp, SocketsClosedWhileThePortClosesAreClosedAfterItsLastUse) {
    // Whether the two closes overlap is a matter of timing, so the race is run 50 times with 8
    // sockets each.
    for (int round = 0; round < 50; ++round) {
        std::unique_ptr<IoCompletionPort> closing = IoCompletionPort::create();
        ASSERT_TRUE(closing);
        std::vector<int> ends;
        for (int i = 0; i < 8; ++i) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            fds.push_back(sv[1]);
            ASSERT_TRUE(closing->associate(sv[0], uintptr_t(i + 1)));
            ends.push_back(sv[0]);
        }
        IoCompletionPort *raw = closing.get();
        std::thread closer([raw, &ends] {
            for (int fd : ends)
                raw->closeSocket(fd);
        });
        closing->close();
        // The thread still uses the bare pointer, so the join has to come before the port is
        // destroyed at the end of the round.
        closer.join();
        // F_GETFD fails on a number that is not open. This is checked before the next round, whose
        // new sockets may be given the same numbers.
        for (int fd : ends)
            EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed";
    }
}

TEST_F(Iocp, ResetConnectionIsAFailedReceive) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    fds.push_back(listener);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The bind asked for port 0, so the system chose one; connect needs the real number.
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    listen(listener, 1);
    mine = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(mine, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(port->associate(mine, 1));
    Op r;
    ASSERT_TRUE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    linger l{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(peer); // a zero linger sends a reset
    IocpCompletion c = next();
    EXPECT_FALSE(c.ok);
    // The completion carries the errno value itself.
    EXPECT_EQ(c.error, uint32_t(ECONNRESET));
    EXPECT_EQ(c.overlapped, &r);
    port->closeSocket(mine);
}

TEST_F(Iocp, DatagramReceiveNamesItsSource) {
    int a = socket(AF_INET, SOCK_DGRAM, 0), b = socket(AF_INET, SOCK_DGRAM, 0);
    fds.push_back(b);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(a, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // The address still holds port 0, so b gets a port of its own and does not collide with a.
    ASSERT_EQ(bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    sockaddr_in aa{}, ba{};
    socklen_t len = sizeof aa;
    getsockname(a, reinterpret_cast<sockaddr *>(&aa), &len);
    // getsockname overwrites the length, so it is set again for the second call.
    len = sizeof ba;
    getsockname(b, reinterpret_cast<sockaddr *>(&ba), &len);
    ASSERT_TRUE(port->associate(a, 3));
    Op r;
    // Written when the datagram arrives, after recvFrom has returned, so it has to live as long as
    // the buffer.
    sockaddr_in from{};
    ASSERT_TRUE(port->recvFrom(a, r.buffer, sizeof r.buffer, &from, &r));
    ASSERT_EQ(sendto(b, "ping", 4, 0, reinterpret_cast<sockaddr *>(&aa), sizeof aa), 4);
    IocpCompletion c = next();
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.bytes, 4u);
    EXPECT_EQ(from.sin_port, ba.sin_port);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    Op s;
    ASSERT_TRUE(port->sendTo(a, "pong", 4, ba, &s));
    EXPECT_EQ(next().overlapped, &s);
    char got[8] = {};
    ASSERT_EQ(recv(b, got, sizeof got, 0), 4);
    EXPECT_STREQ(got, "pong");
    port->closeSocket(a);
}

TEST_F(Iocp, InjectedFailuresAndMisuseAreRefused) {
    Op r;
    EXPECT_FALSE(port->recv(12345, r.buffer, sizeof r.buffer, &r)); // never joined the port
    pair();
    EXPECT_FALSE(port->associate(mine, 8)); // joined already

    auto &faults = platform::iocpFaults();
    // A fault set to 1 fails the next call of its kind and is then used up, so the steps below
    // need no clearing in between.
    faults.create = 1;
    EXPECT_EQ(IoCompletionPort::create(), nullptr);
    EXPECT_NE(IoCompletionPort::create(), nullptr); // one failure only

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fds.push_back(sv[1]);
    faults.associate = 1;
    EXPECT_FALSE(port->associate(sv[0], 1));
    // The refused attempt must not leave the socket half joined: the same number is accepted on
    // the second try.
    EXPECT_TRUE(port->associate(sv[0], 1));

    faults.post = 1;
    EXPECT_FALSE(port->post(0, 1, nullptr));
    faults.recv = 1;
    EXPECT_FALSE(port->recv(mine, r.buffer, sizeof r.buffer, &r));
    faults.send = 1;
    EXPECT_FALSE(port->send(mine, "x", 1, &r));
    IocpCompletion c;
    EXPECT_FALSE(port->get(c, 20)); // failed starts leave nothing behind
    port->closeSocket(sv[0]);
    port->closeSocket(mine);
}

} // namespace
