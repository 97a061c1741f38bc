// Device connections and the server socket against the Python peers on loopback.
#include "core/conn/connect_socket.h"
#include "core/conn/tcp_cli_socket.h"
#include "core/conn/tcp_svr_socket.h"
#include "core/conn/web_cli_socket.h"
#include "core/crypto/digest.h"
#include "core/crypto/scrambler.h"
#include "core/util/library_log.h"
#include "engine_fixture.h"
#include "py_peer.h"
#include "wait_until.h"

#include <array>
#include <condition_variable>

namespace {

using namespace optrinettest;

// What the connection callbacks saw; the packet callback can be held at a gate.
struct Seen {
    // Guards the members below, which the callbacks fill on other threads while the test thread
    // reads them.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> frames;
    // Grows together with frames: entry i is the connection that delivered frames[i].
    std::vector<int> frameConns;
    std::vector<std::array<int, 3>> events; // connection id, role, channel
    bool hold = false;                      // the next frame waits at the gate
    bool holding = false;

    // Receives the Seen through the user pointer, since a plain function pointer carries no
    // object. The frame is copied by its length, so zero bytes in it survive. It is recorded
    // before the gate, so a held frame is already counted. Clearing hold makes the gate catch one
    // frame only, and the wait gives up the mutex so that the test can look at the counts and call
    // Release. After ten seconds the thread goes on by itself.
    static int OnPacket(int, int connId, char *frame, int length, void *user) {
        auto *s = static_cast<Seen *>(user);
        std::unique_lock<std::mutex> l(s->m);
        s->frames.emplace_back(frame, size_t(length));
        s->frameConns.push_back(connId);
        if (s->hold) {
            s->hold = false;
            s->holding = true;
            s->cv.notify_all();
            s->cv.wait_for(l, std::chrono::seconds(10), [s] { return !s->holding; });
        }
        return 1;
    }
    static int OnEvent(int, int connId, int role, int channel, void *user) {
        auto *s = static_cast<Seen *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->events.push_back({connId, role, channel});
        return 1;
    }
    size_t FrameCount() {
        std::lock_guard<std::mutex> l(m);
        return frames.size();
    }
    // Returns a copy, so the caller can index it without the lock while more frames arrive.
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> l(m);
        return frames;
    }
    std::vector<std::array<int, 3>> Events() {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
    // Must be called before the frame that is to be caught, because a callback looks at the flag
    // only once, right after recording its frame.
    void Hold() {
        std::lock_guard<std::mutex> l(m);
        hold = true;
    }
    // Waits on the same condition variable as the held callback, hence notify_all on both sides.
    // True means that the delivering thread now stands at the gate.
    bool WaitHeld() {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(
            cv, l, [this] { return holding; }, std::chrono::seconds(10));
    }
    void Release() {
        std::lock_guard<std::mutex> l(m);
        holding = false;
        cv.notify_all();
    }
};

// Scrambles in place and adds the zero byte afterwards, so that it stays a plain zero on the wire.
std::string Scrambled(const std::string &text, bool withZero) {
    std::string body = text;
    ScramblePayload(&body[0]);
    if (withZero)
        body += '\0';
    return body;
}

// Runs one client connection against a Python device peer. SetUp gives the peer the scrambler key
// and sets the callbacks before anything connects; each test then calls Connect and drives the far
// end by text commands, in which 0 is the first accepted connection.
class DeviceConnection : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(peer.ok());
        // The peer needs the same key to read scrambled frames and to build its own.
        peer.Ok(std::string("key ") + OptrinetSettings().ScramblerKey());
        conn.SetCallbacks(&Seen::OnEvent, &Seen::OnPacket, nullptr, &seen);
    }
    void Connect() {
        ASSERT_EQ(conn.ConnectNoBind("127.0.0.1", peer.port(), 2000), 1);
        // The peer has to accept before a test can address the connection as number 0.
        ASSERT_EQ(peer.Ok("accept").size(), 1u);
    }
    PyPeer peer{{"device"}};
    // Declared before conn and so destroyed after it: conn holds a pointer to it for its
    // callbacks.
    Seen seen;
    CTcpCliSocket conn;
};

TEST_F(DeviceConnection, FramesArriveWholeHoweverSplitOrPacked) {
    Connect();
    const std::string a = TestFrame(1412, std::string(300, 'm'), 1);
    const std::string b = TestFrame(1504, "{ \"Alarm\" : 1 }", 2);
    // A frame without a body is just its 20 header bytes and must still be delivered.
    const std::string c = TestFrame(1001, "", 3);
    peer.Ok("pieces 0 " + Hex(a) + " 12");                  // the header's first 12 bytes, then the rest
    peer.Ok("pieces 0 " + Hex(b + c) + " 1,5,19,20,21,30"); // two frames cut anywhere
    peer.Ok("raw 0 " + Hex(a + b));                         // two frames in one chunk
    // One frame from the first command and two from each of the others. The cuts at 1, 5 and 19
    // fall inside a header, 20 falls between header and body, and the last piece holds the end of
    // b and all of c.
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 5; }));
    EXPECT_EQ(seen.Frames(), (std::vector<std::string>{a, b, c, a, b}));
    EXPECT_EQ(seen.frameConns[0], conn.ConnectionId());
}

TEST_F(DeviceConnection, ScrambledFramesGoBothWaysAndNoSecretReachesTheDebugOutput) {
    std::string debug;
    std::mutex debugMutex;
    // The capture refers to two locals, so it has to be removed before the test returns. The mutex
    // is there because lines may come from other threads.
    OptrinetLog::SetCapture([&](const std::string &line) {
        std::lock_guard<std::mutex> l(debugMutex);
        debug += line;
    });
    Connect();
    const std::string password = "Secret-Pass!";
    // Zeroed, with room for eight characters and the closing zero, because it is used as a C
    // string below.
    char fold[9] = {};
    PasswordHashFold(fold, password.c_str());
    const std::string login = std::string("{ \"LoginType\" : \"DVRIP-Web\", \"PassWord\" : \"") + fold +
                              "\", \"UserName\" : \"admin\" }";
    // The login request counts and sends its text without the zero byte.
    ASSERT_EQ(conn.Send(0, 0, TestFrame(1000, Scrambled(login, false)).data(), int(20 + login.size())), 1);
    const auto got = peer.Ok("readjson 0");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "1000");
    // The peer returns the text in hex, already unscrambled, so equality shows that both sides use
    // the same key and the same method.
    EXPECT_EQ(Unhex(got[3]), login);

    const std::string reply = "{ \"Name\" : \"\", \"Ret\" : 100, \"SessionID\" : \"0x0000001A\" }";
    peer.Ok("json 0 1001 " + Hex(reply) + " 7");
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 1; }));
    std::string frame = seen.Frames()[0];
    const OptrinetFrameHeader h = OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(frame.data()));
    EXPECT_EQ(h.messageId, 1001);
    EXPECT_EQ(h.sequence, 7u);
    EXPECT_EQ(h.dataLength, reply.size() + 1); // the zero byte counted
    // Unscrambles the body in the local copy. The C string read on the next line then ends at the
    // zero byte that the peer added.
    ScramblePayload(&frame[20]);
    EXPECT_EQ(std::string(frame.c_str() + 20), reply);
    // Closing comes before the capture is removed, so lines logged during the close are searched
    // too.
    conn.Close();
    OptrinetLog::SetCapture({});
    EXPECT_EQ(debug.find(password), std::string::npos);
    EXPECT_EQ(debug.find(fold), std::string::npos);
}

TEST_F(DeviceConnection, LoginReplyIsKeptUpTo200BytesWithItsEvent) {
    Connect();
    int length = 0;
    EXPECT_EQ(conn.GetLoginReply(&length), nullptr);
    // The event exists before a reply has arrived, so a login can take it first and wait on it
    // afterwards.
    platform::ManualResetEvent *event = conn.GetReplyEvent();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->isSet());

    const std::string fits = TestFrame(1001, std::string(180, 'r')); // exactly 200 bytes
    peer.Ok("raw 0 " + Hex(fits));
    ASSERT_TRUE(event->wait(3000));
    const char *stored = conn.GetLoginReply(&length);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored, size_t(length)), fits);

    // The event stays set until it is reset by hand. Without this, the check after the second
    // reply would still see the first one's signal.
    event->reset();
    const std::string tooLong = TestFrame(1001, std::string(181, 's')); // 201 bytes
    peer.Ok("raw 0 " + Hex(tooLong));
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 2; })); // still handed on
    EXPECT_FALSE(event->isSet());
    stored = conn.GetLoginReply(&length);
    EXPECT_EQ(std::string(stored, size_t(length)), fits); // the earlier one stays
    EXPECT_EQ(seen.Frames()[1], tooLong);
}

TEST_F(DeviceConnection, AnOversizedLengthEmptiesTheBufferAndTheStreamGoesOn) {
    Connect();
    // The largest deliverable frame, 1,048,576 bytes less one.
    const std::string largest = TestFrame(1412, std::string(1048555, 'L'));
    peer.Ok("raw 0 " + Hex(largest));
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 1; }));
    EXPECT_EQ(seen.Frames()[0].size(), 1048575u);

    // 1048556 + 20 is 1,048,576, one byte more than the largest deliverable frame. 0xFFFFFFF0 + 20
    // wraps around to 4 in 32 bits, so a length check on a 32-bit sum would take it for a tiny
    // frame.
    for (uint32_t announced : {1048556u, 0xFFFFFFF0u}) {
        std::string header = TestFrame(1412, "");
        // The length field is the header's last four bytes, lowest byte first.
        header[16] = char(announced);
        header[17] = char(announced >> 8);
        header[18] = char(announced >> 16);
        header[19] = char(announced >> 24);
        peer.Ok("raw 0 " + Hex(header + "junk that follows it"));
        ASSERT_TRUE(testsupport::wait_threads_idle()); // taken before the next one comes
    }
    const std::string after = TestFrame(1504, "after");
    peer.Ok("raw 0 " + Hex(after));
    // Two frames in total, the largest one and this one: neither oversized header was delivered,
    // and the junk behind them was not taken for the start of a frame.
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 2; }));
    EXPECT_EQ(seen.Frames()[1], after);
    EXPECT_TRUE(seen.Events().empty());
}

// Frame n of a flood, as optrinet_peer.py builds them: a block of 16 repeated.
std::string FloodFrame(uint32_t n, uint32_t size) {
    // Body byte and sequence both repeat after 16 frames, so frames 3 and 19 are identical. A lost
    // run of 16 would show only in the frame count, which the tests check as well.
    return TestFrame(1412, std::string(size, char(n % 16)), n % 16);
}

TEST_F(DeviceConnection, AHeldDealThreadHoldsTheDeviceBackAndNothingIsLost) {
    Connect();
    // Set before the flood starts, so that its first frame is the one caught.
    seen.Hold(); // the deal thread stops at the first frame
    // 80 frames of 64 KB: more than the 4 MB buffer holds while nothing is cut.
    std::thread flood([&] { peer.Ok("flood 0 80 65516", 20000); });
    ASSERT_TRUE(seen.WaitHeld());
    // The flood meets the full buffer in this window: what is checked is that the link holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(conn.IsConnected()); // receiving waits for room instead of dropping bytes
    // The release has to come before the join: the peer may be unable to finish sending until the
    // buffer drains, and the flood thread waits for the peer.
    seen.Release();
    flood.join();
    // 80 frames of 65,536 bytes are 5,242,880 bytes, against 4,194,304 in a 4 MB buffer, so part
    // of the flood could only come in after the release.
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 80; }, 10000));
    const auto frames = seen.Frames();
    for (uint32_t n = 0; n < 80; ++n)
        ASSERT_TRUE(frames[n] == FloodFrame(n, 65516)) << n; // no dump of 64 KB
    EXPECT_TRUE(seen.Events().empty());
}

TEST_F(DeviceConnection, ALossIsReportedOnceWithRoleAndChannelAndStaleBytesStayBehind) {
    // Reconnecting, role and channel are set before the connection is made, so they are in place
    // when the loss is reported.
    conn.EnableReconnect(true);
    conn.SetRole(3);
    conn.SetChannel(5);
    Connect();
    peer.Ok("raw 0 " + Hex(TestFrame(1001, "{}")));
    // The reply sets the event, which gives the later check something to see: the loss has to
    // clear it.
    ASSERT_TRUE(conn.GetReplyEvent()->wait(3000));
    // Read before the loss, since the report must carry the id of the connection that went away.
    const int firstId = conn.ConnectionId();
    // Half a frame, then the device goes.
    peer.Ok("raw 0 " + Hex(TestFrame(1412, std::string(100, 'h')).substr(0, 60)));
    // Gives the 60 bytes time to arrive and be buffered on their own before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.Ok("close 0");
    ASSERT_TRUE(Eventually([&] { return seen.Events().size() == 1; }));
    EXPECT_EQ(seen.Events()[0], (std::array<int, 3>{firstId, 3, 5}));
    EXPECT_FALSE(conn.GetReplyEvent()->isSet());
    // Tested before the first tick below, while the connection is still down.
    EXPECT_EQ(conn.Send(0, 0, "x", 1), -2);

    // The reconnect is driven by the heartbeat tick, so each round of the wait has to make one.
    ASSERT_TRUE(Eventually([&] {
        conn.HeartbeatTick();
        return conn.IsConnected();
    }));
    peer.Ok("accept");
    const std::string whole = TestFrame(1504, "whole");
    // This is the peer's second accepted connection, hence number 1. Had the 60 old bytes been
    // kept, they and the 25 new ones would make 85 of the announced 120, and no frame would come
    // out.
    peer.Ok("raw 1 " + Hex(whole));
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 2; }));
    EXPECT_EQ(seen.Frames()[1], whole);
    EXPECT_EQ(seen.Events().size(), 1u);
}

TEST_F(DeviceConnection, IdleTimeoutFromTheHeartbeatSettings) {
    Connect();
    const std::string beat = TestFrame(1006, "");
    conn.SetHeartbeat(beat.data(), int(beat.size()), 1, 3); // 50 ms and 150 ms here
    peer.Ok("raw 0 " + Hex(TestFrame(1504, "x")));
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 1; }));
    // 400 ms is well past the 150 ms limit, so ticks go on after the idle report. They must not
    // report a second time.
    TickFor([&] { conn.HeartbeatTick(); }, 400);
    EXPECT_EQ(seen.Events().size(), 1u);
    const auto counted = peer.Ok("count 0 300");
    ASSERT_FALSE(counted.empty());
    // Three periods of 50 ms fit into the 150 ms limit; asking for two leaves room for late ticks.
    EXPECT_GE(std::stoi(counted[0]), 2); // heartbeats went out until the idle report
}

TEST(SocketKinds, TheFactoryMakesKindsZeroThreeAndFourOnly) {
    auto client = SocketFactory(0);
    auto accepted = SocketFactory(3);
    auto inert = SocketFactory(4);
    EXPECT_NE(dynamic_cast<CTcpCliSocket *>(client.get()), nullptr);
    // The cast above would also succeed for a type derived from CTcpCliSocket, so this one rules
    // out the inert kind.
    EXPECT_EQ(dynamic_cast<CWebCliSocket *>(client.get()), nullptr);
    EXPECT_NE(dynamic_cast<CconnectSocket *>(accepted.get()), nullptr);
    EXPECT_NE(dynamic_cast<CWebCliSocket *>(inert.get()), nullptr);
    for (int kind : {-1, 1, 2, 5, 100})
        EXPECT_EQ(SocketFactory(kind), nullptr) << kind;
}

class InertConnection : public EngineTest {};

// The calls answer 1 as if they had worked, so the proof that nothing happened is on the peer's
// side: it sees no connection within 100 ms.
TEST_F(InertConnection, ConnectAndSendDoNothing) {
    PyPeer peer({"device"});
    ASSERT_TRUE(peer.ok());
    auto s = SocketFactory(4);
    EXPECT_EQ(s->Connect("", 0, "127.0.0.1", peer.port(), 1000), 1);
    EXPECT_EQ(s->ConnectNoBind("127.0.0.1", peer.port(), 1000), 1);
    EXPECT_EQ(s->Send(0, 0, "x", 1), 1);
    EXPECT_EQ(s->HeartbeatTick(), 1);
    EXPECT_EQ(peer.Cmd("accept 100"), "ERR timeout");
    int length = 0;
    EXPECT_EQ(s->GetLoginReply(&length), nullptr);
    ASSERT_NE(s->GetReplyEvent(), nullptr);
    EXPECT_FALSE(s->GetReplyEvent()->wait(20)); // a login over it times out
    // There is no buffer until a size is set. After that, index 3 is usable up to its last byte,
    // which reads zero, and index 4 is out of range.
    EXPECT_EQ(s->GetBuffer(0), nullptr);
    EXPECT_EQ(s->SetBufferSize(64), 1);
    ASSERT_NE(s->GetBuffer(3), nullptr);
    EXPECT_EQ(s->GetBuffer(3)[63], 0);
    EXPECT_EQ(s->GetBuffer(4), nullptr);
}

// Runs the listening socket against a Python peer in the client's part. The server listens on port
// 0, so the system picks a free port, and the client can be created only after that port is known.
// TearDown stops the listening before the engine goes down, while seen, to which the callbacks
// point, still exists.
class ServerSocket : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        server.SetCallbacks(&Seen::OnEvent, &Seen::OnPacket, nullptr, &seen);
        server.SetIdleTimeout(2); // 100 ms here
        ASSERT_EQ(server.Listen("127.0.0.1", 0, 0), 1);
        client = std::make_unique<PyPeer>(
            std::vector<std::string>{"client", "--port", std::to_string(server.LocalPort())});
        ASSERT_TRUE(client->ok());
    }
    void TearDown() override {
        server.StopListen();
        EngineTest::TearDown();
    }
    // Connects one more client and returns its connection id on the server.
    int ConnectOne() {
        // The server's id for a new connection is learned from the packet callback: the client
        // sends a greeting, and the id delivered with it is returned. This needs the other
        // connections to be quiet meanwhile, because the last recorded id is taken. A failure
        // gives 0, which the tests rule out first. Each call leaves one greeting in seen.frames.
        const size_t before = seen.FrameCount();
        const auto idx = client->Ok("connect");
        if (idx.empty())
            return 0;
        client->Ok("raw " + idx[0] + " " + Hex(TestFrame(1008, "hello")));
        if (!Eventually([&] { return seen.FrameCount() == before + 1; }))
            return 0;
        std::lock_guard<std::mutex> l(seen.m);
        return seen.frameConns.back();
    }
    Seen seen;
    CTcpSvrSocket server;
    std::unique_ptr<PyPeer> client;
};

TEST_F(ServerSocket, CutsEachConnectionOnItsOwnAndKeepsEachPeerAddress) {
    // Declarators are evaluated from left to right, so a is the client's connection 0 and b its
    // connection 1.
    const int a = ConnectOne(), b = ConnectOne();
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    const std::string fa = TestFrame(1412, std::string(500, 'a')),
                      fb = TestFrame(1412, std::string(700, 'b'));
    // Interleaved halves: each connection's bytes are framed apart.
    client->Ok("raw 0 " + Hex(fa.substr(0, 250)));
    // 30 bytes are the header and 10 bytes of the body. One buffer shared by both connections
    // would mix them into the unfinished frame of the first.
    client->Ok("raw 1 " + Hex(fb.substr(0, 30)));
    client->Ok("raw 0 " + Hex(fa.substr(250)));
    client->Ok("raw 1 " + Hex(fb.substr(30)));
    // Two greetings and the two frames, which may come in either order because nothing orders one
    // connection against the other.
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 4; }));
    const auto frames = seen.Frames();
    EXPECT_TRUE((frames[2] == fa && frames[3] == fb) || (frames[2] == fb && frames[3] == fa));
    EXPECT_EQ(server.PeerAddress(a), "127.0.0.1");
    EXPECT_EQ(server.PeerAddress(b), "127.0.0.1");
    client->Ok("close 0");
    ASSERT_TRUE(Eventually([&] { return server.PeerAddress(a).empty(); }));
    EXPECT_EQ(server.PeerAddress(b), "127.0.0.1"); // another's close leaves it alone
    EXPECT_TRUE(seen.Events().empty());            // no connection was attached
}

TEST_F(ServerSocket, AnAttachedConnectionSendsBeatsAndHearsTheClose) {
    const int id = ConnectOne();
    ASSERT_GT(id, 0);
    CconnectSocket attached;
    attached.SetRole(2);
    attached.SetChannel(9);
    attached.SetCallbacks(&Seen::OnEvent, nullptr, nullptr, &seen);
    const std::string beat = TestFrame(1006, "beat");
    attached.SetHeartbeat(beat.data(), int(beat.size()), 1, 0);
    EXPECT_EQ(attached.HeartbeatTick(), 1); // before Attach: nothing goes out
    // Without a connection a send gives 0, while the tick above still gives 1.
    EXPECT_EQ(attached.Send(0, 0, "x", 1), 0);
    EXPECT_EQ(client->Cmd("readframe 0 150"), "ERR timeout");
    EXPECT_EQ(attached.GetReplyEvent(), nullptr);
    EXPECT_EQ(attached.GetLoginReply(nullptr), nullptr);

    attached.Attach(&server, id);
    EXPECT_TRUE(attached.IsOpen());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(60)); // past the beat's period: the time is the test
    attached.HeartbeatTick();
    EXPECT_EQ(client->Ok("readframe 0").at(0), "1006");
    // 23 is the 20-byte header and the three characters of "reg".
    ASSERT_EQ(attached.Send(0, 0, TestFrame(1009, "reg").data(), 23), 1);
    EXPECT_EQ(client->Ok("readframe 0").at(0), "1009");

    client->Ok("close 0");
    ASSERT_TRUE(Eventually([&] { return seen.Events().size() == 1; }));
    // The report carries the server's connection id with the role and channel set on the attached
    // object.
    EXPECT_EQ(seen.Events()[0], (std::array<int, 3>{id, 2, 9}));
    EXPECT_FALSE(attached.IsOpen());
}

TEST_F(ServerSocket, IdleConnectionsAreClosedOnePerTickAndACloseOnRequestReportsNothing) {
    const int a = ConnectOne(), b = ConnectOne(), c = ConnectOne();
    // c is the last to connect, so its success also means that the client's connections are
    // numbered 0, 1 and 2 for a, b and c.
    ASSERT_GT(c, 0);
    // b gets no object on purpose: it is closed for idleness like a, but nobody is told.
    CconnectSocket onA, onC;
    onA.SetCallbacks(&Seen::OnEvent, nullptr, nullptr, &seen);
    onC.SetCallbacks(&Seen::OnEvent, nullptr, nullptr, &seen);
    onA.Attach(&server, a);
    onC.Attach(&server, c);
    onC.Close(); // on request: closed, nothing reported
    EXPECT_EQ(client->Ok("eof 2").at(0), "closed");
    EXPECT_TRUE(server.PeerAddress(c).empty());

    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // past the idle limit: the time is the test
    // Each tick closes one idle connection at most, so a and b need two. The limit is 100 ms here,
    // and 150 have passed.
    server.HeartbeatTick();
    server.HeartbeatTick();
    EXPECT_EQ(client->Ok("eof 0").at(0), "closed");
    EXPECT_EQ(client->Ok("eof 1").at(0), "closed");
    const auto events = seen.Events();
    ASSERT_EQ(events.size(), 1u); // only the attached idle one reports
    EXPECT_EQ(events[0][0], a);
    // b is gone from the server, so a send to its id gives -1.
    EXPECT_EQ(server.Send(0, b, "x", 1), -1);
}

TEST_F(ServerSocket, AHeldDealThreadHoldsTheClientBackAndNothingIsLost) {
    const int id = ConnectOne();
    ASSERT_GT(id, 0);
    // Called after ConnectOne, because the greeting would otherwise be the frame that stops at the
    // gate.
    seen.Hold();
    std::thread flood([&] { client->Ok("flood 0 80 65516", 20000); });
    ASSERT_TRUE(seen.WaitHeld());
    // The flood meets the full buffer in this window: what is checked is that nothing is lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    seen.Release();
    flood.join();
    ASSERT_TRUE(Eventually([&] { return seen.FrameCount() == 81; }, 10000)); // the greeting too
    const auto frames = seen.Frames();
    // The greeting is frames[0], so flood frame n is found at n + 1.
    for (uint32_t n = 0; n < 80; ++n)
        ASSERT_TRUE(frames[n + 1] == FloodFrame(n, 65516)) << n;
    EXPECT_EQ(server.PeerAddress(id), "127.0.0.1");
    EXPECT_TRUE(seen.Events().empty());
}

} // namespace
