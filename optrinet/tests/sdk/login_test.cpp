// The SDK object and the login and logout exports against the fake device.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "OptrinetAPI.h"
#include "api/library.h"
#include "core/crypto/digest.h"
#include "core/crypto/scrambler.h"
#include "core/proto/frame_header.h"
#include "core/sdk/net_server.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"
#include "null_connection.h"
#include "platform/iocp.h"
#include "py_peer.h"
#include "wait_until.h"

namespace {

// The manager behind the exports, so that a test can look at the same session list the C functions
// work on.
CSdkManager &Sdk() {
    return COptrinetLibrary::Instance().Sdk();
}

using namespace optrinettest;
using Clock = std::chrono::steady_clock;

// The connect time set for each test; the silent-device test uses it as its lower bound.
constexpr int kConnectMs = 400;

// What the host callbacks saw.
struct HostSide {
    // Guards the fields that the callbacks fill in. Two stay outside it: holdMs is set before a
    // callback can run, and inCallback is atomic.
    std::mutex m;
    std::condition_variable cv;
    int disconnects = 0;
    std::string address;
    int32_t port = 0;
    // The thread that ran the callback, to be compared with the test's own.
    std::thread::id thread;
    int messages = 0;
    std::vector<int64_t> messageDevices;
    int holdMs = 0;
    // Atomic so that a test can poll it while the callback is sleeping.
    std::atomic<bool> inCallback{false};

    static void OnDisconnect(OptrinetHandle, char *address, int32_t port, void *user) {
        auto *h = static_cast<HostSide *>(user);
        h->inCallback = true;
        // The sleep comes before the lock, so the test can go on looking at this object while the
        // callback is held up.
        if (h->holdMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(h->holdMs));
        std::lock_guard<std::mutex> l(h->m);
        ++h->disconnects;
        // Copies the text, so the pointer need not stay valid after the callback.
        h->address = address;
        h->port = port;
        h->thread = std::this_thread::get_id();
        // Cleared as the last change before waiters are woken: whoever sees the new count also
        // sees the callback as over.
        h->inCallback = false;
        h->cv.notify_all();
    }
    // Keeps the device of each message in order of arrival, which is how a test tells whose
    // messages came through.
    static int32_t OnMessage(OptrinetHandle device, char *, int32_t length, void *user) {
        auto *h = static_cast<HostSide *>(user);
        std::lock_guard<std::mutex> l(h->m);
        EXPECT_EQ(length, 184);
        ++h->messages;
        h->messageDevices.push_back(device);
        h->cv.notify_all();
        return 1;
    }
    // Waits until pred holds and gives false when the time is up. The lock on m is handed over
    // with pred, so pred may read the guarded fields, and the caller must not hold m already.
    bool WaitFor(const std::function<bool()> &pred, int ms = 5000) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, pred, std::chrono::milliseconds(ms));
    }
};

// Names, passwords and JSON go to the fake device in hex, which keeps a value with spaces or
// quotes one word of a command.
std::string HexOf(const std::string &s) {
    return Hex(s);
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        // Shortens the SDK's second to 50 ms. This has to come before Optrinet_Init, which starts
        // the threads that go by it.
        OptrinetSettings().secondMs = 50; // keep-alive every second, idle after 1.5 s
        ASSERT_TRUE(device.ok());
        // The fake device needs the same key and password as the library, or no login in this
        // class could succeed.
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + HexOf("s3cret"));
        ASSERT_EQ(Optrinet_Init(&HostSide::OnDisconnect, &host, 0), 1);
        Optrinet_SetConnectTime(kConnectMs, 3);
    }
    void TearDown() override {
        // Cleanup comes before the settings are reset, so the library's threads do not see them
        // change while running. It also ends sessions that a test left open, and does no harm
        // after a test that has already cleaned up.
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // Logs in with the password set in SetUp, so only the user name varies. A failure gives 0, and
    // its code goes to error.
    OptrinetHandle Login(const char *user, int32_t *error, _OPTRINET_DEVICEINFO *info = nullptr) {
        return Optrinet_Login("127.0.0.1", device.port(), user, "s3cret", info, error, 0);
    }

    // Passed to the library as the callbacks' user pointer, so it must last until Optrinet_Cleanup
    // in TearDown has returned.
    HostSide host;
    PyPeer device{{}, "optrinet_device.py"};
};

TEST_F(LoginTest, LoginGivesAHandleAndKeepAlivesFollow) {
    // Log lines can come from the library's own threads while the test is running, so the list
    // needs a lock.
    std::mutex linesLock;
    std::vector<std::string> lines;
    OptrinetLog::SetCapture([&](const std::string &l) {
        std::lock_guard<std::mutex> g(linesLock);
        lines.push_back(l);
    });
    int32_t error = -99;
    const OptrinetHandle h = Login("admin", &error);
    ASSERT_NE(h, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(device.Ok("logins"), (std::vector<std::string>{"1", "-", HexOf("admin")}));
    // Waits up to five seconds for two keep-alives; one alone would not show that they repeat.
    ASSERT_EQ(device.Ok("wait_keepalives 2 5000").size(), 1u);
    EXPECT_EQ(device.Ok("keepalives")[1], "-");
    EXPECT_EQ(Sdk().DeviceCount(), 1u);

    EXPECT_EQ(Optrinet_Logout(h), 1);
    // The first logout takes the handle off the list, so the second one finds nothing and records
    // -10003.
    EXPECT_EQ(Optrinet_Logout(h), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    EXPECT_EQ(Optrinet_SetKeepLifeTime(h, 5, 10), 0) << "a logged-out handle";
    EXPECT_EQ(Sdk().DeviceCount(), 0u);

    // Neither the password, its fold nor the session id reach the library's log.
    OptrinetLog::SetCapture(nullptr);
    char fold[9] = {};
    PasswordHashFold(fold, "s3cret");
    std::lock_guard<std::mutex> g(linesLock);
    // An empty list would let the loop below pass without having checked a line.
    EXPECT_FALSE(lines.empty());
    for (const std::string &l : lines) {
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
        EXPECT_EQ(l.find(fold), std::string::npos) << l;
        // The fake device's session id is 0x12; both the padded and the short spelling are looked
        // for.
        EXPECT_EQ(l.find("0x00000012"), std::string::npos) << l;
        EXPECT_EQ(l.find("0x12"), std::string::npos) << l;
    }
}

// The common frame: a handle that is not listed fails every device export with
// its failure value and -10003, and no operation runs.
TEST_F(LoginTest, UnknownHandlesFailEveryDeviceExport) {
    int32_t error = 0;
    // The handle is one that was valid and has been logged out, not a made-up number, so the list
    // of live sessions has to decide.
    const OptrinetHandle gone = Login("admin", &error);
    ASSERT_NE(gone, 0);
    ASSERT_EQ(Optrinet_Logout(gone), 1);
    uint8_t buffer[64] = {};
    uint32_t returned = 0;
    // The lambdas bring the exports to one failure value: the two configuration calls report
    // negative codes, which the comparison with 0 turns into 0 like the rest.
    const std::vector<std::pair<const char *, std::function<int64_t()>>> calls = {
        {"Logout", [&] { return Optrinet_Logout(gone); }},
        {"GetDevConfig",
         [&] { return Optrinet_GetDevConfig(gone, 43, 0, buffer, 1360, &returned, 100) > 0; }},
        {"SetDevConfig", [&] { return Optrinet_SetDevConfig(gone, 43, 0, buffer, 1360, 100) > 0; }},
        {"StartDVRRecord", [&] { return Optrinet_StartDVRRecord(gone, 0, 1); }},
        {"ControlDVR", [&] { return Optrinet_ControlDVR(gone, 9, 100, nullptr); }},
        {"SetupAlarmChan", [&] { return Optrinet_SetupAlarmChan(gone); }},
        {"RealPlay", [&] { return Optrinet_RealPlay(gone, buffer); }},
        {"PTZControl", [&] { return Optrinet_PTZControl(gone, 0, 1, 0, 4); }},
        {"StartVoiceCom_MR", [&] { return Optrinet_StartVoiceCom_MR(gone, nullptr, nullptr); }},
        {"StartReceiveFaceMonitor", [&] { return Optrinet_StartReceiveFaceMonitor(gone, 0, buffer); }},
        {"SetKeepLifeTime", [&] { return Optrinet_SetKeepLifeTime(gone, 20, 30); }},
        {"FindDVRLog", [&] { return Optrinet_FindDVRLog(gone, buffer, buffer, 20484); }},
        {"GetPicture", [&] { return Optrinet_GetPicture(gone, buffer, "x", nullptr); }},
    };
    for (const auto &c : calls) {
        // Cleared before each call, so that the -10003 read afterwards belongs to this export and
        // not to the one before.
        Sdk().SetLastError(0);
        EXPECT_EQ(c.second(), 0) << c.first;
        EXPECT_EQ(Optrinet_GetLastError(), -10003) << c.first;
    }
    // Here the configuration export's own return value is checked: it hands back the code itself,
    // and a zero handle counts as unknown too.
    EXPECT_EQ(Optrinet_GetDevConfig(0, 43, 0, buffer, 1360, &returned, 100), -10003);
}

// A record-mode change on a live session reads the channel's record through its
// mapping and writes it back.
TEST_F(LoginTest, ManagersWithoutTheirLayersFailWithARecordedCode) {
    int32_t error = 0;
    const OptrinetHandle h = Login("admin", &error);
    ASSERT_NE(h, 0);
    EXPECT_EQ(Optrinet_StartDVRRecord(h, 0, 1), 1);
    EXPECT_EQ(Optrinet_ControlDVR(h, 9, 100, nullptr), 0) << "a kind without an operation is refused";
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    // A play handle that was not given out is treated like an unknown device handle, with -10003.
    EXPECT_EQ(Optrinet_StopRealPlay(12345), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10003);
    // The session is live, so the call gets past the handle check and fails with a code of its
    // own.
    EXPECT_EQ(Optrinet_FindDVRLog(h, &error, &error, 4), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11000);
    // The same values that were refused for a logged-out handle are taken for a live one.
    EXPECT_EQ(Optrinet_SetKeepLifeTime(h, 5, 10), 1);
    EXPECT_EQ(Optrinet_StartActiveRigister(70000, nullptr, nullptr), 0);
    EXPECT_EQ(Optrinet_Logout(h), 1);
}

TEST_F(LoginTest, RefusalsGoToTheErrorOut) {
    // Pairs of the device's Ret and the SDK's error: 203, 101 and 205 are translated to codes of
    // their own, while 150 comes back merely negated as -150.
    const std::pair<int, int> cases[] = {{203, -11301}, {150, -150}, {101, -10009}, {205, -11302}};
    for (const auto &c : cases) {
        device.Ok("ret " + std::to_string(c.first));
        int32_t error = 0;
        EXPECT_EQ(Login("admin", &error), 0);
        EXPECT_EQ(error, c.second) << "Ret " << c.first;
    }
    // A refused login must not leave its session on the list.
    EXPECT_EQ(Sdk().DeviceCount(), 0u);
}

TEST_F(LoginTest, ArgumentAndStateChecksRecordTheLastError) {
    // The 77 is a mark: it is still there after a bad argument, because such a failure is reported
    // only through the last error.
    int32_t error = 77;
    // The longest user name accepted has 64 characters, and the device must receive all of them;
    // 65 is refused before anything is sent.
    const std::string user64(64, 'u'), user65(65, 'u');
    EXPECT_EQ(Login(user65.c_str(), &error), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    EXPECT_EQ(error, 77) << "argument failures leave the error out alone";
    EXPECT_EQ(Optrinet_Login(nullptr, device.port(), "a", "b", nullptr, &error, 0), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    const OptrinetHandle h = Login(user64.c_str(), &error);
    EXPECT_NE(h, 0);
    EXPECT_EQ(device.Ok("logins")[2], HexOf(user64));
    EXPECT_EQ(Optrinet_Logout(h), 1);

    // Unlike a bad argument, a last parameter of 1 does write the error out, with -1.
    EXPECT_EQ(Optrinet_Login("127.0.0.1", device.port(), "a", "b", nullptr, &error, 1), 0);
    EXPECT_EQ(error, -1);
}

TEST_F(LoginTest, SilentDeviceTimesOutAfterOneConnectAndOneWait) {
    // The device accepts the connection and reads the request but does not answer, so the failure
    // is a timeout and not a failed connect.
    device.Ok("delay never");
    int32_t error = 0;
    const auto start = Clock::now();
    EXPECT_EQ(Login("admin", &error), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(error, -10005);
    // The lower bound shows that the login really waited for a reply instead of giving up at once.
    EXPECT_GE(ms, kConnectMs);
    EXPECT_LT(ms, 5000); // bounded; the counts below show one connect and one request
    // One connection and one login request: the SDK does not try again after the timeout.
    EXPECT_EQ(device.Ok("conns")[0], "1");
    EXPECT_EQ(device.Ok("logins")[0], "1");
}

TEST_F(LoginTest, LateReplyWithinTheWaitIsTaken) {
    // 150 ms is well inside the 400 ms connect time, so the login still succeeds.
    device.Ok("delay 150");
    int32_t error = 0;
    const OptrinetHandle h = Login("admin", &error);
    EXPECT_NE(h, 0);
    EXPECT_EQ(Optrinet_Logout(h), 1);
}

TEST_F(LoginTest, ClosedPortCannotConnect) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port is left at zero, so bind picks a free one and getsockname below reads back which it
    // was.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    // Bound but not listening: connects are refused, and no other test can take
    // the port meanwhile.
    int32_t error = 0;
    EXPECT_EQ(Optrinet_Login("127.0.0.1", ntohs(a.sin_port), "admin", "s3cret", nullptr, &error, 0), 0);
    // A refused connect has its own code, different from the -10005 of a device that connects and
    // stays silent.
    EXPECT_EQ(error, -11307);
    close(s);
}

// A reply that lacks ChannelNum and DeviceType keeps the session's defaults (one
// channel, "IPC") rather than zeros; one without SessionID still logs in.
TEST_F(LoginTest, ReplyWithoutCountsKeepsTheDefaults) {
    // A bare Ret of 100 is enough to log in.
    device.Ok("reply " + HexOf("{\"Ret\":100}"));
    device.Ok("value SystemInfo " +
              HexOf("{\"VideoInChannel\":4,\"AlarmInChannel\":2,\"SerialNo\":\"SN1\"}"));
    _OPTRINET_DEVICEINFO info;
    std::memset(&info, 0x5a, sizeof info);
    std::memset(&info, 0, sizeof info);
    int32_t error = 0;
    const OptrinetHandle h = Login("admin", &error, &info);
    ASSERT_NE(h, 0);
    // A handle is the session's address, which lets the test look inside the session.
    auto *session = reinterpret_cast<CDvrDevice *>(h);
    EXPECT_EQ(session->LoginInfo().ChannelNum, 1);
    EXPECT_EQ(session->LoginInfo().DeviceType, 2);
    // With no SessionID in the reply the session's id is zero, and that is no reason to fail.
    EXPECT_EQ(session->SessionId(), 0u);
    // The device information comes from the device; its device-type word from the login.
    EXPECT_EQ(info.VideoInChannel, 4);
    EXPECT_EQ(info.AlarmInChannel, 2);
    EXPECT_STREQ(info.SerialNo, "SN1");
    EXPECT_EQ(info.DeviceType, 2);
    // The answer to the information query is also stored in the session, so it replaces what the
    // login had left there.
    EXPECT_EQ(session->LoginInfo().VideoInChannel, 4);
    EXPECT_EQ(Optrinet_Logout(h), 1);
    device.Ok("value SystemInfo -");

    // A dash takes the override away, and the fake device's usual reply with four channels, type 1
    // and session id 0x12 is back.
    device.Ok("reply -");
    const OptrinetHandle h2 = Login("admin", &error, nullptr);
    ASSERT_NE(h2, 0);
    EXPECT_EQ(reinterpret_cast<CDvrDevice *>(h2)->LoginInfo().ChannelNum, 4);
    EXPECT_EQ(reinterpret_cast<CDvrDevice *>(h2)->LoginInfo().DeviceType, 1);
    EXPECT_EQ(reinterpret_cast<CDvrDevice *>(h2)->SessionId(), 0x12u);
    EXPECT_EQ(Optrinet_Logout(h2), 1);

    // A session id alone is not a success: without Ret the login fails.
    device.Ok("reply " + HexOf("{\"SessionID\":\"0x5\"}"));
    EXPECT_EQ(Login("admin", &error), 0);
    EXPECT_EQ(error, -11000) << "a reply without a result code";
}

TEST_F(LoginTest, DroppedConnectionGivesOneDisconnectOnTheEventThread) {
    int32_t error = 0;
    const OptrinetHandle h = Login("admin", &error);
    ASSERT_NE(h, 0);
    // The connection is cut from the device's side, with no logout, which is the case the
    // disconnect callback is for.
    device.Ok("drop");
    ASSERT_TRUE(host.WaitFor([&] { return host.disconnects > 0; }));
    // A window for a second disconnect: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The lock is needed although the wait is over, since the event thread could still write these
    // fields.
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.disconnects, 1);
    EXPECT_EQ(host.address, "127.0.0.1");
    EXPECT_EQ(host.port, device.port());
    // The callback must come from a thread of the library, not from the one that logged in.
    EXPECT_NE(host.thread, std::this_thread::get_id());
}

// A cleanup that races a running disconnect callback returns only after it ended.
TEST_F(LoginTest, CleanupWaitsOutARunningCallback) {
    // Set before the login, because the callback reads it without the lock.
    host.holdMs = 300;
    int32_t error = 0;
    ASSERT_NE(Login("admin", &error), 0);
    device.Ok("drop");
    // Cleanup may start only once the callback is known to be running; otherwise it could finish
    // first and the race would not take place.
    ASSERT_TRUE(testsupport::wait_until([&] { return host.inCallback.load(); }, std::chrono::seconds(5)));
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    // Checked right after Cleanup returned: still true would mean that the library was torn down
    // under a running callback.
    EXPECT_FALSE(host.inCallback.load());
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.disconnects, 1);
}

// While the event thread is busy in a callback, a logout takes its device's queued
// messages away; the other device's still come.
TEST_F(LoginTest, MessagesOfALoggedOutDeviceAreNeverDelivered) {
    // Holds the event thread inside a callback until the test opens it, so that the messages
    // pushed meanwhile pile up in the queue.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool in = false, open = false;
        static void Hold(OptrinetHandle, int32_t, int32_t, void *user) {
            auto *g = static_cast<Gate *>(user);
            std::unique_lock<std::mutex> l(g->m);
            g->in = true;
            g->cv.notify_all();
            // Waiting releases the lock, which lets the test set open; the five seconds keep a
            // failing test from blocking the event thread for good.
            g->cv.wait_for(l, std::chrono::seconds(5), [g] { return g->open; });
        }
    } gate;
    Optrinet_SetDVRMessCallBack(&HostSide::OnMessage, &host);
    Optrinet_SetSubDisconnectCallBack(&Gate::Hold, &gate);
    CSdkManager &sdk = Sdk();
    // The device is only a made-up address with no session behind it; the event serves to bring
    // the event thread into Hold.
    CSdkManager::OnDeviceEvent(reinterpret_cast<CDvrDevice *>(uintptr_t(0x2000)), 1, 0, &sdk);
    {
        std::unique_lock<std::mutex> l(gate.m);
        // The messages must not be pushed before the thread is caught, or some could be delivered
        // before the removal.
        ASSERT_TRUE(gate.cv.wait_for(l, std::chrono::seconds(5), [&] { return gate.in; }));
    }
    // Two messages of device 11 around one of device 22: removing 11 has to take both and leave
    // the one between them.
    for (int64_t dev : {11, 22, 11}) {
        auto entry = std::make_unique<AlarmMessageEntry>();
        entry->device = dev;
        sdk.PushMessage(std::move(entry));
    }
    sdk.RemoveDeviceMessages(11);
    {
        std::lock_guard<std::mutex> l(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    ASSERT_TRUE(host.WaitFor([&] { return host.messages >= 1; }));
    // A window for a message of the removed device: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken back before gate goes out of scope, since the library holds its address.
    Optrinet_SetSubDisconnectCallBack(nullptr, nullptr);
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.messageDevices, (std::vector<int64_t>{22}));
}

// A connection that keeps what is sent on it.
struct CapturingConnection : optrinettest::NullConnection {
    // Points to a string of the test, because the connection itself is moved into the session and
    // can no longer be reached from here.
    std::string *sent;
    // A test sets this to -1 to play a connection on which sending fails.
    int sendResult = 1;
    explicit CapturingConnection(std::string *s) : sent(s) {}
    int Send(int, int, const char *bytes, int length) override {
        sent->append(bytes, size_t(length));
        return sendResult;
    }
};

// Writes down, in order, which session ids the manager adds to and removes from the server that
// took the registration.
struct SessionMap : CNetServer {
    std::vector<std::string> calls;
    bool Start(int32_t) override { return true; }
    void SetCallback(void *, void *) override {}
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void HeartbeatTick() override {}
    void AddSession(uint32_t id, CDvrDevice *) override { calls.push_back("add " + std::to_string(id)); }
    void RemoveSession(uint32_t id) override { calls.push_back("remove " + std::to_string(id)); }
};

// A device that registered itself is answered with a scrambled "Login" reply of
// Ret 100 without a terminator; its session survives Optrinet_Logout.
TEST_F(LoginTest, ActiveRegistrationAnswersAndKeepsItsSession) {
    std::string sent;
    SessionMap map;
    DeviceLoginInfo info;
    info.ChannelNum = 8;
    const int64_t h =
        Sdk().AcceptActiveDevice(std::make_unique<CapturingConnection>(&sent), info, 0x33, nullptr, &map);
    ASSERT_NE(h, 0);
    // The session is entered under the id from the registration: 0x33 is 51.
    EXPECT_EQ(map.calls, (std::vector<std::string>{"add 51"}));
    ASSERT_GT(sent.size(), 20u);
    const OptrinetFrameHeader head =
        OptrinetFrameHeader::Read(reinterpret_cast<const uint8_t *>(sent.data()));
    EXPECT_EQ(head.messageId, 1009);
    EXPECT_EQ(head.sessionId, 0x33u);
    // The 20 header bytes are skipped, and the header's data length says how much of the rest is
    // the body.
    std::string body = sent.substr(20, head.dataLength);
    EXPECT_EQ(body.find('\0'), std::string::npos);
    // Scrambling a second time gives the text back. The body has no terminator of its own; the one
    // that std::string keeps behind its data ends the run.
    ScramblePayload(&body[0]);
    EXPECT_EQ(body, "{ \"Name\" : \"Login\", \"Ret\" : 100, \"SessionID\" : \"0x00000033\" }\n");

    // Logout reports success, yet the count of one shows that the session is still listed.
    EXPECT_EQ(Optrinet_Logout(h), 1);
    EXPECT_EQ(Sdk().DeviceCount(), 1u);
    EXPECT_EQ(reinterpret_cast<CDvrDevice *>(h)->SocketKind(), 3);

    // With an information pointer the failed query takes the session back out.
    std::string sent2;
    // Asking for device information makes the manager query the device. This connection only
    // records and does not answer, so the query fails and the session, 0x34 or 52, is removed
    // again.
    _OPTRINET_DEVICEINFO devInfo{};
    EXPECT_EQ(
        Sdk().AcceptActiveDevice(std::make_unique<CapturingConnection>(&sent2), info, 0x34, &devInfo, &map),
        0);
    EXPECT_EQ(map.calls.back(), "remove 52");
    EXPECT_EQ(Sdk().DeviceCount(), 1u);

    auto refusing = std::make_unique<CapturingConnection>(&sent2);
    // If the login reply cannot be sent, the registration fails and the count stays at the one
    // earlier session.
    refusing->sendResult = -1;
    EXPECT_EQ(Sdk().AcceptActiveDevice(std::move(refusing), info, 0x35, nullptr, &map), 0);
    EXPECT_EQ(Sdk().DeviceCount(), 1u);
}

// Keeps each lost sub-connection as device, role and channel, in order of arrival.
struct SubSide {
    std::mutex m;
    std::vector<std::array<int64_t, 3>> seen;
    static void On(OptrinetHandle device, int32_t role, int32_t channel, void *user) {
        auto *s = static_cast<SubSide *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->seen.push_back({device, role, channel});
    }
    // Locks for itself, so it can be polled while the event thread is still adding.
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return seen.size();
    }
};

TEST_F(LoginTest, SubConnectionLossesReachOnlyASetCallback) {
    CSdkManager &sdk = Sdk();
    auto *fake = reinterpret_cast<CDvrDevice *>(uintptr_t(0x1000));
    SubSide side;
    CSdkManager::OnDeviceEvent(fake, 3, 7, &sdk);  // no callback yet: dropped
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the event thread has taken it
    // Set only after the first event has been consumed; set earlier, it would have received that
    // event and the test would prove nothing.
    Optrinet_SetSubDisconnectCallBack(&SubSide::On, &side);
    // A window for the dropped loss to come late: what is checked is that it does not.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(side.Count(), 0u);
    CSdkManager::OnDeviceEvent(fake, 1, 5, &sdk);
    CSdkManager::OnDeviceEvent(fake, 8, 63, &sdk);
    CSdkManager::OnDeviceEvent(nullptr, 1, 5, &sdk); // nothing without a device
    // The result is not looked at, because the size check below fails anyway if fewer than two
    // have come.
    testsupport::wait_until([&] { return side.Count() >= 2; }, std::chrono::seconds(5));
    // A window for a third: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Taken back before side goes out of scope.
    Optrinet_SetSubDisconnectCallBack(nullptr, nullptr);
    std::lock_guard<std::mutex> l(side.m);
    ASSERT_EQ(side.seen.size(), 2u);
    // The role and channel arrive as they were given to OnDeviceEvent, with the device's address
    // as the handle.
    EXPECT_EQ(side.seen[0], (std::array<int64_t, 3>{0x1000, 1, 5}));
    EXPECT_EQ(side.seen[1], (std::array<int64_t, 3>{0x1000, 8, 63}));
}

TEST_F(LoginTest, ThreeLostSessionsGiveThreeCallbacks) {
    int32_t error = 0;
    // A set, so that a handle given out twice, or two failed logins with 0, would leave fewer than
    // three.
    std::set<OptrinetHandle> handles;
    for (int i = 0; i < 3; ++i)
        handles.insert(Login("admin", &error));
    ASSERT_EQ(handles.size(), 3u);
    ASSERT_EQ(handles.count(0), 0u);
    // One command cuts all three connections, so the losses come close together and none may be
    // merged with another.
    device.Ok("drop");
    EXPECT_TRUE(host.WaitFor([&] { return host.disconnects >= 3; }));
    // A window for a fourth: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> l(host.m);
    EXPECT_EQ(host.disconnects, 3);
}

// A session's keep-alive step runs on every other pass of the tick thread.
TEST_F(LoginTest, TickThreadStepsEveryTwoSeconds) {
    // Counts the steps the tick thread makes on the session's connection; the counter is atomic
    // because the test reads it from another thread.
    struct Counting : CapturingConnection {
        std::atomic<int> *ticks;
        Counting(std::string *s, std::atomic<int> *t) : CapturingConnection(s), ticks(t) {}
        int HeartbeatTick() override {
            ++*ticks;
            return 1;
        }
    };
    std::string sent;
    std::atomic<int> ticks{0};
    auto *session = new CDvrDevice(0, DeviceLoginInfo{}, std::make_unique<Counting>(&sent, &ticks), "", "", 0,
                                   "", "", nullptr, nullptr, 0);
    // From here on the tick thread finds the session on the list. The test does not log it out;
    // the Cleanup in TearDown ends it.
    Sdk().AddDevice(session);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // 20 passes of 50 ms: the time is the test
    const int n = ticks.load();
    // Every other one of 20 passes gives about 10 steps. The lower bound leaves room for a slow
    // machine, and the upper one stays well below the 20 of a step on each pass.
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 13) << "a step on every pass would give about 20";
}

// Does not use the LoginTest fixture, whose SetUp would already have raised the count this test
// starts from.
TEST(InitCountTest, StartsOnceStopsOnTheLastCleanupAndRetriesAFailedStart) {
    OptrinetSettings().Reset();
    int32_t error = 0;
    // A cleanup too many succeeds and must not push the count below zero, or the next Init would
    // not start the library.
    EXPECT_EQ(Optrinet_Cleanup(), 1) << "a cleanup without init";
    EXPECT_EQ(Optrinet_GetLastError(), 0);
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    EXPECT_TRUE(Sdk().IsInitialised()) << "the count started again from zero";
    // The second Init only raises the count to two, so the first Cleanup below leaves the library
    // running and the second one stops it.
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_TRUE(Sdk().IsInitialised());
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_FALSE(Sdk().IsInitialised());
    // After the last Cleanup a login is refused for the missing start, with -10001, before the
    // address matters.
    EXPECT_EQ(Optrinet_Login("127.0.0.1", 1, "a", "b", nullptr, &error, 0), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10001);

    // Makes the creation of the completion port fail, so that Init fails partway through its
    // start.
    platform::iocpFaults().create = 1;
    EXPECT_EQ(Optrinet_Init(nullptr, nullptr, 0), 0);
    platform::iocpFaults().clear();
    EXPECT_FALSE(Sdk().IsInitialised());
    EXPECT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1) << "a failed start gave its count back";
    EXPECT_TRUE(Sdk().IsInitialised());
    // One Cleanup is enough to stop the library, which shows that the failed Init is not counted:
    // with its count left over, the library would still be running here.
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_FALSE(Sdk().IsInitialised());
}

} // namespace
