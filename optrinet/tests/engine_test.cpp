// The socket engine against the Python device on loopback.
#include "core/engine/tp_tcp_client.h"
#include "core/engine/tp_tcp_server.h"
#include "core/engine/tp_udp_client.h"
#include "engine_fixture.h"
#include "py_peer.h"
#include "test_time.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace optrinettest;

// Drives the engine's TCP client, UDP client, broadcast socket and TCP server against a Python
// peer on loopback, and checks that starting and stopping the engine adds and removes the expected
// threads. A test steers the peer with text commands through PyPeer and reads its answers, while
// the engine reports into a Recorder from its own threads, so most reports are polled with
// Eventually. Heartbeats, idle checks and reconnects advance when the test itself calls
// HeartbeatTick or CheckIdle. Failures are injected through the process-wide iocpFaults, which
// must be set just before the call meant to fail.
int ThreadCount() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST(EngineStart, TwiceMakesOneSetOfThreadsAndStopEndsThem) {
    // A first start and stop, so threads a sanitizer starts on the way are counted before.
    ASSERT_EQ(StartTPEngine(), 1);
    StopTPEngine();
    const int before = ThreadCount();
    ASSERT_EQ(StartTPEngine(), 1);
    const int running = ThreadCount();
    // hardware_concurrency may return 0 when the count is unknown, so at least one is assumed.
    // With 8 hardware threads this gives 9 workers, and the start must add 11 threads in all.
    const int workers = int(std::max(1u, std::thread::hardware_concurrency())) + 1;
    EXPECT_EQ(TPEngineWorkerCount(), workers);
    EXPECT_EQ(running - before, workers + 2); // and the deal thread and the port's reactor
    ASSERT_EQ(StartTPEngine(), 1);
    // The second start also answers 1 but adds no thread, and the single stop below must be enough
    // to end everything.
    EXPECT_EQ(ThreadCount(), running);
    EXPECT_EQ(StopTPEngine(), 1);
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_FALSE(TPEngineRunning());
    // With the engine stopped there is no port to join, so the answer is -1.
    EXPECT_EQ(AddSocketToIOCP(3, nullptr), -1);
}

// The deal thread's voluntary context switches so far; -1 when there is no such thread.
long DealThreadSwitches() {
    // Stays -1 unless the thread is found and its status line parsed, so the caller can tell a
    // missing thread from one that has never slept.
    long switches = -1;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            // Linux lists each thread of the process as a directory here; comm holds its name and
            // status its counters.
            const std::string task = std::string("/proc/self/task/") + e->d_name;
            char name[32] = {0};
            if (FILE *f = std::fopen((task + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f))
                    name[0] = 0;
                std::fclose(f);
            }
            // The kernel ends comm with a newline, so the name is compared with it included.
            if (std::string(name) != "optrinet-deal\n")
                continue;
            if (FILE *f = std::fopen((task + "/status").c_str(), "r")) {
                char line[128];
                while (std::fgets(line, sizeof line, f))
                    std::sscanf(line, "voluntary_ctxt_switches: %ld", &switches);
                std::fclose(f);
            }
        }
        closedir(d);
    }
    return switches;
}

// A host that starts the library and uses no device pays for no wake-ups: with no
// connection the deal thread sleeps until data or the stop (it woke every 10 ms).
TEST(EngineStart, WithoutConnectionsTheDealThreadSleepsUntilTheStop) {
    ASSERT_EQ(StartTPEngine(), 1);
    // Gives the new thread time to start, name itself and go to sleep, so that its start-up
    // switches fall before the first reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long before = DealThreadSwitches();
    ASSERT_GE(before, 0);
    // The window in which the sleeping thread must not wake: the wait is the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A thread waking every 10 ms would add about 50 switches in this window; two are allowed as
    // slack.
    EXPECT_LE(DealThreadSwitches() - before, 2);
    const auto stopAsked = std::chrono::steady_clock::now();
    EXPECT_EQ(StopTPEngine(), 1);
    // The stop has to wake a thread that sleeps without a deadline. If it did not, the stop would
    // hang or run past this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(2));
}

TEST(EngineStart, AFailedPortLeavesTheEngineStopped) {
    // One failure is armed and the first start uses it up. That the second start works shows the
    // failed one left nothing behind that blocks it.
    platform::iocpFaults().create = 1;
    EXPECT_EQ(StartTPEngine(), -1);
    EXPECT_FALSE(TPEngineRunning());
    EXPECT_EQ(StartTPEngine(), 1);
    StopTPEngine();
}

TEST(EngineAddress, DotsDecideTheFamily) {
    EXPECT_TRUE(ITPObject::IsIPv4Text("192.168.1.10"));
    EXPECT_FALSE(ITPObject::IsIPv4Text("fe80::1"));
    // Empty and null text are both answered with false, so callers may ask before they have
    // checked the address.
    EXPECT_FALSE(ITPObject::IsIPv4Text(""));
    EXPECT_FALSE(ITPObject::IsIPv4Text(nullptr));
}

class TcpClient : public EngineTest {};

TEST_F(TcpClient, ConnectsOverIPv4AndIPv6AndRefusesAnEmptyAddress) {
    // The recorder is declared before the client here and in the tests below, so it is destroyed
    // after it and the pointer the client was given stays valid for the client's whole life.
    Recorder rec;
    TPTCPClient client(&rec);
    EXPECT_EQ(client.Connect("", 1, 500), -1);
    EXPECT_EQ(client.Connect(nullptr, 1, 500), -1);
    EXPECT_EQ(client.Send(0, Buffer("x")), -2); // not connected

    PyPeer v4({"device"});
    ASSERT_TRUE(v4.ok());
    EXPECT_EQ(client.Connect("127.0.0.1", v4.port(), 2000), 1);
    // 2 means the client is connected already. The device then has one connection to accept, not
    // two.
    EXPECT_EQ(client.Connect("127.0.0.1", v4.port(), 2000), 2);
    ASSERT_EQ(v4.Ok("accept").size(), 1u);
    client.Close();
    EXPECT_FALSE(client.IsConnected());

    // A machine without an IPv6 loopback skips from here on; the IPv4 half has been checked by
    // then.
    PyPeer v6({"device", "--host", "::1"});
    if (!v6.ok())
        GTEST_SKIP() << "no IPv6 loopback here";
    TPTCPClient six(&rec);
    EXPECT_EQ(six.Connect("::1", v6.port(), 2000), 1);
    ASSERT_EQ(v6.Ok("accept").size(), 1u);
    ASSERT_EQ(six.Send(0, Buffer(TestFrame(1006, "ka"))), 1);
    const auto got = v6.Ok("readframe 0");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "1006");
}

TEST_F(TcpClient, AClosedPortFailsAndTheNextConnectWorks) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    // The peer keeps its port number while it does not listen, so the same address first refuses
    // and later accepts.
    peer.Ok("unlisten");
    Recorder rec;
    TPTCPClient client(&rec);
    // A failed connect must leave the client reusable, since the same object connects again below
    // without a Close.
    EXPECT_EQ(client.Connect("127.0.0.1", peer.port(), 1000), -1);
    peer.Ok("relisten");
    EXPECT_EQ(client.Connect("127.0.0.1", peer.port(), 1000), 1);
}

TEST_F(TcpClient, BytesGoBothWaysAndSendsArriveInOrderThroughPartialSends) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    platform::iocpFaults().sendChunk = 7; // every send goes out in 7-byte pieces
    // Frame, tag and payload differ for each send: the first carries 101 times 'b', the last 120
    // times 'u'. Even the first payload needs at least 15 pieces of 7 bytes, so a send that lost
    // its place or let the next frame in early would break the framing.
    for (uint32_t i = 1; i <= 20; ++i)
        ASSERT_EQ(
            client.Send(int(i), Buffer(TestFrame(uint16_t(i), std::string(100 + i, char('a' + i % 26)), i))),
            1);
    // The peer waits for 20 frames or the time limit, then answers with the count and the ids in
    // order of arrival.
    const auto counted = peer.Ok("count 0 " + std::to_string(Scaled(3000)) + " 20");
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted[0], "20");
    EXPECT_EQ(counted[1], "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
    // The device can have the last bytes before the engine has reported the send, so the reports
    // are waited for separately.
    EXPECT_TRUE(Eventually([&] { return rec.Get(&Recorder::sentTags).size() == 20; }));
    // Reports come from whichever worker finished each send: every tag once, in any order.
    std::vector<int> tags = rec.Get(&Recorder::sentTags);
    std::sort(tags.begin(), tags.end());
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_EQ(tags[i], int(i + 1));

    peer.Ok("raw 0 " + Hex("hello device"));
    EXPECT_TRUE(Eventually([&] { return rec.Get(&Recorder::data) == "hello device"; }));
    // Data on a TCP client comes with an empty peer address; the UDP client names the sender
    // instead.
    EXPECT_EQ(rec.Get(&Recorder::peers).at(0), "");
}

TEST_F(TcpClient, TheQueueHoldsAThousandAndOneThenAnswersMinusThree) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    // The device reads nothing yet: a large first send stays in flight.
    const std::string big = TestFrame(1, std::string(12 << 20, 'B'));
    // 12 MiB is more than the socket buffers are expected to take while the device does not read,
    // so this send stays unfinished and the following ones have to queue behind it.
    ASSERT_EQ(client.Send(0, Buffer(big)), 1);
    // Runs from 0 to 1000 inclusive, which is 1001 queued sends. The large one is in flight and
    // does not count towards the queue.
    for (int i = 0; i <= 1000; ++i)
        ASSERT_EQ(client.Send(0, Buffer(TestFrame(uint16_t(2 + i % 100), "q"))), 1) << i;
    EXPECT_EQ(client.Send(0, Buffer(TestFrame(999, "over"))), -3);
    // Once the device reads, everything queued goes out behind the large one.
    const auto counted = peer.Ok("count 0 " + std::to_string(Scaled(8000)) + " 1002", 15000);
    ASSERT_FALSE(counted.empty());
    EXPECT_EQ(counted[0], "1002");
}

TEST_F(TcpClient, HeartbeatsGoOutEachPeriodAndAreNotReported) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    // Missing data or a length of zero is refused before a connection exists.
    EXPECT_EQ(client.SetHeartbeat(nullptr, 4, 1, 60), -1);
    EXPECT_EQ(client.SetHeartbeat("x", 0, 1, 60), -1);
    const std::string beat = TestFrame(1006, "beat");
    ASSERT_EQ(client.SetHeartbeat(beat.data(), int(beat.size()), 2, 600), 1); // every 100 ms here
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    // At one beat per 100 ms, 560 ms hold about five. One more or less is accepted below, because
    // the ticks depend on the scheduler.
    TickFor([&] { client.HeartbeatTick(); }, 560);
    const auto counted = peer.Ok("count 0 300");
    ASSERT_FALSE(counted.empty());
    const int n = std::stoi(counted[0]);
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 6);
    EXPECT_TRUE(rec.Get(&Recorder::sentTags).empty()); // heartbeats travel with tag -1
}

TEST_F(TcpClient, AnIdleDeviceIsReportedOnceAndASilentOneNever) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient talking(&rec), silent(&rec);
    talking.SetIdleTimeout(2); // 100 ms here
    silent.SetIdleTimeout(2);
    // The accepts are taken in the order of the connects, so index 0 on the device is the talking
    // client and index 1 the silent one.
    ASSERT_EQ(talking.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    ASSERT_EQ(silent.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    peer.Ok("raw 0 " + Hex("once"));
    // The idle limit applies once something has been received, so the data must have arrived
    // before the ticks begin.
    ASSERT_TRUE(Eventually([&] { return !rec.Get(&Recorder::data).empty(); }));
    TickFor(
        [&] {
            talking.HeartbeatTick();
            silent.HeartbeatTick();
        },
        500);
    // The ticks run for about five times the limit, so a loss reported at each check would show up
    // here as several entries.
    const auto lost = rec.Get(&Recorder::disconnects);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], talking.ConnectionId());
    EXPECT_FALSE(talking.IsConnected());
    EXPECT_TRUE(silent.IsConnected()); // it never received anything: never idle
    EXPECT_EQ(talking.Send(0, Buffer("x")), -2);
}

TEST_F(TcpClient, APeerCloseIsReportedOnceAndReconnectFollows) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    client.SetReconnect(true);
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    // Kept before the loss: the disconnect is reported under the id of the connection that went,
    // and the client may have another id after reconnecting.
    const int firstId = client.ConnectionId();
    peer.Ok("close 0");
    ASSERT_TRUE(Eventually([&] { return rec.Get(&Recorder::disconnects).size() == 1; }));
    EXPECT_EQ(rec.Get(&Recorder::disconnects)[0], firstId);
    EXPECT_EQ(client.Send(0, Buffer("x")), -2);
    TickFor([&] { client.HeartbeatTick(); }, 100);
    ASSERT_EQ(peer.Ok("accept 2000").size(), 1u);
    // The ticks go on while waiting, since the client reports the finished reconnect as part of
    // being ticked.
    ASSERT_TRUE(Eventually([&] {
        client.HeartbeatTick();
        return !rec.Get(&Recorder::reconnects).empty();
    }));
    // The reconnect is reported under the id the client has now.
    EXPECT_EQ(rec.Get(&Recorder::reconnects)[0], client.ConnectionId());
    EXPECT_EQ(rec.Get(&Recorder::disconnects).size(), 1u); // still once
    // Index 1 is the new connection on the device; index 0 was the closed one. Both directions are
    // tried, to show that receiving was started again too.
    peer.Ok("raw 1 " + Hex("again"));
    EXPECT_TRUE(Eventually([&] { return rec.Get(&Recorder::data) == "again"; }));
    ASSERT_EQ(client.Send(0, Buffer(TestFrame(1006, ""))), 1);
    EXPECT_EQ(peer.Ok("readframe 1").at(0), "1006");
}

TEST_F(TcpClient, ARefusingDeviceIsRetriedUntilItAccepts) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    client.SetReconnect(true);
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    // Listening ends before the connection is closed. The other way round, a reconnect could get
    // through before the port was shut.
    peer.Ok("unlisten");
    peer.Ok("close 0");
    ASSERT_TRUE(Eventually([&] { return rec.Get(&Recorder::disconnects).size() == 1; }));
    // Attempts against the closed port must neither be reported as reconnects nor make the client
    // give up, as the relisten below shows.
    TickFor([&] { client.HeartbeatTick(); }, 350);
    EXPECT_TRUE(rec.Get(&Recorder::reconnects).empty());
    peer.Ok("relisten");
    ASSERT_TRUE(Eventually(
        [&] {
            client.HeartbeatTick();
            return !rec.Get(&Recorder::reconnects).empty();
        },
        3000));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_EQ(peer.Ok("accept 1000").size(), 1u);
}

TEST_F(TcpClient, AResetIsALossAndCloseOnRequestReportsNothing) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient reset(&rec), closed(&rec);
    ASSERT_EQ(reset.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    ASSERT_EQ(closed.Connect("127.0.0.1", peer.port(), 2000), 1);
    peer.Ok("accept");
    // An abortive close reaches the client as a receive error instead of an end of stream, and
    // must lead to the same single report.
    peer.Ok("reset 0");
    ASSERT_TRUE(Eventually([&] { return rec.Get(&Recorder::disconnects).size() == 1; }));
    closed.Close();
    EXPECT_EQ(peer.Ok("eof 1").at(0), "closed");
    // Leaves time for a wrong second report to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rec.Get(&Recorder::disconnects).size(), 1u);
    closed.SetReconnect(false);
    TickFor([&] { closed.HeartbeatTick(); }, 50);
    EXPECT_EQ(peer.Cmd("accept 100"), "ERR timeout"); // no reconnect after a close
}

TEST_F(TcpClient, InjectedFailuresGiveMinusOneAndLeaveNothingBehind) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPTCPClient client(&rec);
    auto &faults = platform::iocpFaults();
    // Each fault set to 1 is used up by one call, so the three connects fail on the receive, fail
    // on the association and then succeed.
    faults.recv = 1; // the first receive cannot start
    EXPECT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), -1);
    faults.associate = 1;
    EXPECT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), -1);
    ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
    faults.send = 1;
    // A send that cannot start answers -1 but does not end the connection, so the next one goes
    // through.
    EXPECT_EQ(client.Send(0, Buffer("lost")), -1);
    EXPECT_EQ(client.Send(0, Buffer(TestFrame(7, "kept"))), 1);
    // Both failed connects had reached the device before they were undone, so three connections
    // wait to be accepted and the live one has index 2.
    peer.Ok("accept");
    peer.Ok("accept");
    peer.Ok("accept");
    // The first frame read is 7, so no byte of the failed send went out ahead of it.
    EXPECT_EQ(peer.Ok("readframe 2").at(0), "7");
}

TEST_F(TcpClient, ATickRunningBesideACloseAndResendsStaysConsistent) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    for (int round = 0; round < 5; ++round) {
        TPTCPClient client(&rec);
        client.SetReconnect(true);
        client.SetIdleTimeout(1);
        // The device never accepts in this test; the kernel completes the connection from the
        // listen backlog.
        ASSERT_EQ(client.Connect("127.0.0.1", peer.port(), 2000), 1);
        std::atomic<bool> stop{false};
        std::thread ticker([&] {
            while (!stop) {
                client.HeartbeatTick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::thread sender([&] {
            for (int i = 0; i < 200 && !stop; ++i)
                client.Send(i, Buffer(TestFrame(1, "s")));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Closes while both threads are still using the client. Reconnect is on, yet a tick that
        // comes after this must not bring the connection back.
        client.Close();
        stop = true;
        // Both threads hold references to the client and the flag, so they must be joined before
        // the round ends and destroys them.
        ticker.join();
        sender.join();
        EXPECT_FALSE(client.IsConnected());
    }
}

class UdpClient : public EngineTest {};

TEST_F(UdpClient, SendsToItsDestinationAndNamesTheSourceOfWhatArrives) {
    PyPeer peer({"udp"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPUDPClient udp(&rec);
    ASSERT_EQ(udp.Open("127.0.0.1", peer.port()), 1);
    // As with the TCP client, 2 means it is open already.
    EXPECT_EQ(udp.Open("127.0.0.1", peer.port()), 2);
    const int local = udp.LocalPort();
    EXPECT_GE(local, 10000); // from the library's own port counter
    EXPECT_LT(local, 20000);
    ASSERT_EQ(udp.Send(5, Buffer("search")), 1);
    const auto got = peer.Ok("udprecv");
    // The answer holds the sender's port and the data in hex. The port must be the one the client
    // names as its own.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::to_string(local));
    EXPECT_EQ(Unhex(got[1]), "search");
    EXPECT_TRUE(Eventually([&] { return rec.Get(&Recorder::sentTags).size() == 1; }));

    peer.Ok("udpsend " + std::to_string(local) + " -"); // an empty datagram is no close
    peer.Ok("udpsend " + std::to_string(local) + " " + Hex("reply"));
    ASSERT_TRUE(Eventually([&] { return rec.Get(&Recorder::data) == "reply"; }));
    EXPECT_EQ(rec.Get(&Recorder::peers).back(), "127.0.0.1");
    EXPECT_TRUE(rec.Get(&Recorder::disconnects).empty());
    udp.Close();
    // A closed UDP client answers -1, where the TCP client answers -2.
    EXPECT_EQ(udp.Send(0, Buffer("x")), -1);
}

TEST_F(UdpClient, BroadcastSocketSendsToTheGivenAddressAndRefusesASecondOpen) {
    PyPeer peer({"udp"});
    ASSERT_TRUE(peer.ok());
    Recorder rec;
    TPBroadcast b(&rec);
    // Local port 0 leaves the choice to the system; the destination comes from the last two
    // arguments.
    ASSERT_EQ(b.OpenBind("127.0.0.1", 0, "127.0.0.1", peer.port()), 1);
    EXPECT_EQ(b.Open("127.0.0.1", peer.port()), -1); // it has its socket already
    ASSERT_EQ(b.Send(1, Buffer("who")), 1);
    const auto got = peer.Ok("udprecv");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(Unhex(got[1]), "who");
}

class TcpServer : public EngineTest {};

TEST_F(TcpServer, ARefusedConnectionIsClosedAtOnce) {
    Recorder rec;
    // Makes the recorder turn the connection down from its connect callback.
    rec.refuse = 1;
    TPTCPServer server(&rec);
    ASSERT_EQ(server.Listen("127.0.0.1", 0), 1);
    EXPECT_EQ(server.Listen("127.0.0.1", 0), -1);
    // The server was asked to listen on port 0, so the port really in use has to be read back.
    PyPeer client({"client", "--port", std::to_string(server.LocalPort())});
    ASSERT_TRUE(client.ok());
    client.Ok("connect");
    EXPECT_EQ(client.Ok("eof 0").at(0), "closed");
    // The callback ran once, but the refused connection is not kept among the ids.
    EXPECT_EQ(rec.Get(&Recorder::connects).size(), 1u);
    EXPECT_TRUE(server.ConnectionIds().empty());
}

TEST_F(TcpServer, IdsCountUpAndIdleOnesCloseOnePerCheck) {
    Recorder rec;
    TPTCPServer server(&rec);
    server.SetIdleTimeout(2); // 100 ms here
    ASSERT_EQ(server.Listen("127.0.0.1", 0), 1);
    PyPeer client({"client", "--port", std::to_string(server.LocalPort())});
    for (int i = 0; i < 3; ++i)
        client.Ok("connect");
    // The client's connect can finish in the kernel before the accept thread has registered the
    // connection.
    ASSERT_TRUE(Eventually([&] { return server.ConnectionIds().size() == 3; }));
    const std::vector<int> ids = server.ConnectionIds();
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[1] + 1);
    // Two of the three clients send something, which makes them subject to the idle limit; the
    // third stays exempt.
    client.Ok("raw 0 " + Hex("a"));
    client.Ok("raw 1 " + Hex("b"));
    ASSERT_TRUE(Eventually([&] { return rec.Get(&Recorder::data).size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // past the idle limit: the time is the test
    server.CheckIdle();
    EXPECT_EQ(server.ConnectionIds().size(), 2u); // one per call
    server.CheckIdle();
    EXPECT_EQ(server.ConnectionIds(), std::vector<int>{ids[2]}); // the silent one stays
    EXPECT_EQ(rec.Get(&Recorder::closes).size(), 2u);
    EXPECT_EQ(client.Ok("eof 0").at(0), "closed");
    EXPECT_EQ(client.Ok("eof 1").at(0), "closed");
    // The remaining connection still works, while the id of a closed one is answered with -1.
    ASSERT_EQ(server.Send(ids[2], 3, Buffer("to the silent one")), 1);
    EXPECT_EQ(server.Send(ids[0], 4, Buffer("gone")), -1);
}

// Stops its own server from the accept thread's callback.
struct SelfStopper : Recorder {
    // Set after construction, because the server needs the recorder's address first.
    TPTCPServer *server = nullptr;
    int OnConnect(int engineId, int connId, const char *peer, int port) override {
        Recorder::OnConnect(engineId, connId, peer, port);
        // This runs on the very thread the stop has to end, so a stop that waited for that thread
        // here would never return.
        server->Stop();
        return 1;
    }
};

TEST_F(TcpServer, StopEndsTheAcceptThreadEvenFromItsOwnCallback) {
    Recorder rec;
    {
        TPTCPServer server(&rec);
        ASSERT_EQ(server.Listen("127.0.0.1", 0), 1);
        // Read before the stop, since a stopped server gives 0 as its port.
        const int port = server.LocalPort();
        EXPECT_EQ(server.Stop(), 1);
        PyPeer client({"client", "--port", std::to_string(port)});
        // rfind with position 0 tests for a prefix: it finds "ERR" at the start of the answer or
        // nothing.
        EXPECT_NE(client.Cmd("connect").rfind("ERR", 0), std::string::npos); // refused now
        // The server leaves this block while listening, so its destructor has to end the accept
        // thread.
        ASSERT_EQ(server.Listen("127.0.0.1", 0), 1);                         // and it can listen again
    }
    SelfStopper stopper;
    TPTCPServer server(&stopper);
    stopper.server = &server;
    ASSERT_EQ(server.Listen("127.0.0.1", 0), 1);
    PyPeer client({"client", "--port", std::to_string(server.LocalPort())});
    client.Ok("connect");
    ASSERT_TRUE(Eventually([&] { return stopper.Get(&Recorder::connects).size() == 1; }));
    EXPECT_EQ(server.LocalPort(), 0);
}

} // namespace
