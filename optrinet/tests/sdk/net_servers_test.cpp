// The active-registration and alarm-centre servers through the exports, against
// tests/fake/optrinet_active_device.py connecting in over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "OptrinetAPI.h"
#include "api/library.h"
#include "core/crypto/digest.h"
#include "core/sdk/net_server.h"
#include "core/servers/net_servers.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "py_peer.h"
#include "test_time.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// What the callbacks have reported so far. The library gets its address as the user pointer, and
// the callbacks may run on other threads than the test, so every field is read and written under
// m. handles[i] and records[i] come from the same call.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int64_t> handles;
    std::vector<std::string> records;
    int disconnects = 0;

    static int32_t OnRecord(OptrinetHandle handle, char *record, int32_t length, void *user) {
        auto *s = static_cast<Seen *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->handles.push_back(handle);
        // Copied by length, not as a C string: the record is a binary struct with zero bytes in
        // it, and the tests read it after the callback has returned.
        s->records.emplace_back(record, size_t(length));
        s->cv.notify_all();
        return 1;
    }
    static void OnDisconnect(OptrinetHandle, char *, int32_t, void *user) {
        auto *s = static_cast<Seen *>(user);
        std::lock_guard<std::mutex> l(s->m);
        ++s->disconnects;
        s->cv.notify_all();
    }
    // The predicate runs with m held, so it reads the fields directly. It must not call Count(),
    // which would lock the same mutex a second time.
    bool WaitFor(const std::function<bool()> &pred, int ms = 5000) {
        std::unique_lock<std::mutex> l(m);
        return testsupport::wait_until(cv, l, pred, std::chrono::milliseconds(ms));
    }
    // For a test that does not hold m. Code already under a lock_guard reads records.size()
    // itself.
    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return records.size();
    }
};

class ServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        OptrinetSettings().secondMs = uint32_t(Scaled(50)); // the keep-alive and idle "seconds"
        OptrinetSettings().SetActiveAccount("admin", "s3cret");
        ASSERT_TRUE(device.ok());
        OptrinetSettings().systemInfoWaitMs = uint32_t(Scaled(3000));
        // The fake device is a separate process and has to scramble as the library does, so it is
        // given the key in effect after the Reset above.
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        ASSERT_EQ(Optrinet_Init(&Seen::OnDisconnect, &seen, 0), 1);
    }
    void TearDown() override {
        // Both servers are stopped whichever of them the test started. seen is a member of the
        // fixture and outlives this method, so a callback that comes during the shutdown still
        // finds a live object.
        Optrinet_StopActiveRigister();
        Optrinet_StopAlarmCenterListen();
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // Starts the server on port 0, which lets the system choose a free port, and reads the chosen
    // one back from the listening socket. Returns 0 on failure, which the tests catch with
    // ASSERT_GT.
    int StartRegistration() {
        if (!Optrinet_StartActiveRigister(0, &Seen::OnRecord, &seen))
            return 0;
        CNetServer *server = GetNetServerMap().FindNetServer();
        if (!server)
            return 0;
        // The port is read before Release, while the reference from the lookup still keeps the
        // server alive.
        const int port = static_cast<CActiveConnect *>(server)->Socket().LocalPort();
        server->Release();
        return port;
    }
    // "<Ret> <session id>" of a registration on a new connection.
    std::vector<std::string> Register(int port, const std::string &id, const std::string &password = "s3cret",
                                      const std::string &local = "127.0.0.1") {
        // The peer answers with the number of the new connection, which later commands use to name
        // it. If connecting fails, the empty result equals none of the expected pairs, and
        // lastConn keeps its earlier value.
        const std::vector<std::string> conn = device.Ok("connect " + std::to_string(port) + " " + local);
        if (conn.size() != 1)
            return {};
        lastConn = conn[0];
        return device.Ok("register " + conn[0] + " " + id + " " + Hex("admin") + " " + Hex(password));
    }

    Seen seen;
    PyPeer device{{}, "optrinet_active_device.py"};
    std::string lastConn;
};

TEST_F(ServersTest, RegistrationReachesTheCallbackOnceUntilTheSessionIsLost) {
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(Optrinet_StartActiveRigister(0, &Seen::OnRecord, &seen)) << "one server of a kind";

    // Another device connects after the first and before its registration: the
    // record names the registering connection's own peer.
    ASSERT_EQ(device.Ok("connect " + std::to_string(port) + " 127.0.0.2"), std::vector<std::string>{"0"});
    ASSERT_EQ(device.Ok("connect " + std::to_string(port) + " 127.0.0.3"), std::vector<std::string>{"1"});
    EXPECT_EQ(device.Ok("register 0 DEV-1 " + Hex("admin") + " " + Hex("s3cret")),
              (std::vector<std::string>{"100", "1"}));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 1; }));
    int64_t first;
    {
        std::lock_guard<std::mutex> l(seen.m);
        // Kept outside the block to be compared with the handle of the second session, and to ask
        // the library about it without holding the lock.
        first = seen.handles[0];
        ASSERT_EQ(seen.records[0].size(), sizeof(ActiveRegistrationInfo));
        ActiveRegistrationInfo r;
        // Copied into a real struct, since the string's buffer need not be aligned for one.
        std::memcpy(&r, seen.records[0].data(), sizeof r);
        EXPECT_STREQ(r.DeviceID, "DEV-1");
        EXPECT_STREQ(r.DeviceInfo.SerialNo, "SN-PY");
        EXPECT_STREQ(r.PeerAddress, "127.0.0.2");
    }
    EXPECT_NE(first, 0);
    EXPECT_EQ(COptrinetLibrary::Instance().Sdk().CheckDevice(reinterpret_cast<void *>(first), 0), 0)
        << "a listed session";

    // Taken device id, wrong password, a scheme we cannot check: Ret 101, no session.
    EXPECT_EQ(Register(port, "DEV-1"), (std::vector<std::string>{"101", "0"}));
    EXPECT_EQ(Register(port, "DEV-9", "wrong"), (std::vector<std::string>{"101", "0"}));
    // This is connection 4: 0 and 1 were made at the start, and the two refused Register calls
    // above opened 2 and 3.
    ASSERT_EQ(device.Ok("connect " + std::to_string(port)).size(), 1u);
    EXPECT_EQ(device.Ok("register 4 DEV-8 " + Hex("admin") + " " + Hex("s3cret") + " 3DES"),
              (std::vector<std::string>{"101", "0"}));
    // A window for a session of a refused registration: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(seen.Count(), 1u);

    // The session is lost: the host hears of it and the device registers again.
    device.Ok("close 0");
    ASSERT_TRUE(seen.WaitFor([&] { return seen.disconnects == 1; }));
    std::vector<std::string> again;
    // The disconnect callback may come before the device id is free again, and an attempt made in
    // between gets 101. Each try opens a new connection. The session number is 2, so the refusals
    // in between have used up no number.
    testsupport::wait_until(
        [&] {
            again = Register(port, "DEV-1");
            return again == std::vector<std::string>{"100", "2"};
        },
        std::chrono::seconds(2));
    EXPECT_EQ(again, (std::vector<std::string>{"100", "2"}));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 2; }));
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_NE(seen.handles[1], first);
}

// The library's own configuration manager reads the device's system information
// over the new session; the record and a later read through the handle carry it.
TEST_F(ServersTest, ARegisteredDeviceIsReadAndAppearsWithItsInformation) {
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    ASSERT_EQ(Register(port, "DEV-7"), (std::vector<std::string>{"100", "1"}));
    // The answer to the registration comes before the device is read, so the record has to be
    // waited for separately.
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 1; }));
    int64_t handle;
    ActiveRegistrationInfo r;
    {
        std::lock_guard<std::mutex> l(seen.m);
        handle = seen.handles[0];
        ASSERT_EQ(seen.records[0].size(), sizeof r);
        std::memcpy(&r, seen.records[0].data(), sizeof r);
    }
    // Refers to the local copy, so the checks below need no lock.
    const _OPTRINET_DEVICEINFO &info = r.DeviceInfo;
    EXPECT_STREQ(info.SoftWareVersion, "V4.02.R11.PY");
    EXPECT_STREQ(info.HardWareVersion, "HW-2");
    EXPECT_STREQ(info.WebVersion, "W-1");
    EXPECT_EQ(std::vector<int>({info.BuildTime.year, info.BuildTime.month, info.BuildTime.day,
                                info.BuildTime.hour, info.BuildTime.minute, info.BuildTime.second}),
              std::vector<int>({2026, 11, 30, 8, 15, 42}));
    EXPECT_STREQ(info.SerialNo, "SN-PY");
    EXPECT_EQ(std::vector<int>({info.VideoInChannel, info.VideoOutChannel, info.AlarmInChannel,
                                info.AlarmOutChannel, info.AudioInChannel}),
              std::vector<int>({4, 1, 2, 1, 4}));
    EXPECT_EQ(info.DeviceRunTime, 300u);
    EXPECT_STREQ(info.HardWare, "NVR-PY");
    EXPECT_STREQ(info.DeviceModel, "PY-4");
    EXPECT_EQ(info.DeviceType, 1) << "the registration's NVS";

    // The device clock is set to the computer's local time, once, unanswered.
    std::vector<std::string> sets;
    // The library expects no answer to this frame, and nothing else tells the test when it has
    // arrived, so the count is polled.
    testsupport::wait_until(
        [&] {
            sets = device.Ok("frames " + lastConn + " 1590");
            return sets == std::vector<std::string>{"1"};
        },
        std::chrono::seconds(2));
    // The result of the wait is not used, so the count is asserted here; reading the frame's text
    // below depends on it.
    ASSERT_EQ(sets, std::vector<std::string>{"1"});
    const std::vector<std::string> text = device.Ok("text " + lastConn + " 1590");
    ASSERT_EQ(text.size(), 1u);
    const std::string clock = Unhex(text[0]);
    EXPECT_NE(clock.find(R"("Name" : "OPTimeSettingNoRTC")"), std::string::npos) << clock;
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The date and its trailing space take 11 characters, 12 with the terminator, and fit in the
    // 16. The time of day is left out because it moves on between the library's reading of the
    // clock and this one.
    std::strftime(today, sizeof today, "%Y-%m-%d ", &local);
    EXPECT_NE(clock.find(today), std::string::npos) << clock;

    // The session is listed and answers the same read through its handle.
    EXPECT_EQ(COptrinetLibrary::Instance().Sdk().CheckDevice(reinterpret_cast<void *>(handle), 0), 0);
    _OPTRINET_DEVICEINFO again{};
    uint32_t returned = 0;
    EXPECT_EQ(Optrinet_GetDevConfig(handle, 37, -1, &again, int32_t(sizeof again), &returned, 2000), 1);
    // The size written back is that of the whole struct, so the call has filled in a complete
    // record.
    EXPECT_EQ(returned, sizeof again);
    EXPECT_STREQ(again.SerialNo, "SN-PY");
    // One read by the library during the registration and one for the call above, which shows that
    // the call asks the device again and does not repeat the earlier answer.
    EXPECT_EQ(device.Ok("frames " + lastConn + " 1020"), std::vector<std::string>{"2"});
}

// The device is answered 1009 before it is read; a read that fails closes its
// connection, lists nothing and keeps its id free.
TEST_F(ServersTest, ARegistrationWhoseInformationIsNotReadMakesNoSession) {
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    // Has to stay well under the three seconds allowed below for the connection to close, or the
    // silent case would not be over in time.
    OptrinetSettings().systemInfoWaitMs = uint32_t(Scaled(300)); // the silent device's read runs out
    const std::vector<std::string> modes = {"ret 107", "silent", "noret", "garbage"};
    uint32_t session = 0;
    for (const std::string &mode : modes) {
        SCOPED_TRACE(mode);
        const std::vector<std::string> conn = device.Ok("connect " + std::to_string(port));
        ASSERT_EQ(conn.size(), 1u);
        // Set before the registration, because the library sends its read as soon as it has
        // accepted the device.
        device.Ok("answer " + conn[0] + " " + mode);
        const std::vector<std::string> answer =
            device.Ok("register " + conn[0] + " DEV-5 " + Hex("admin") + " " + Hex("s3cret"));
        // The device is accepted and given a number before the read fails, so every round uses one
        // up: 1 to 4 for the four modes. Each round also registers the same DEV-5, so it passes
        // only if the round before has freed the id.
        ASSERT_EQ(answer, (std::vector<std::string>{"100", std::to_string(++session)}));
        std::vector<std::string> closed;
        // The connection is closed at some point after the answer, in the silent case only when
        // the wait has run out, so the peer is asked until it has seen the close.
        testsupport::wait_until(
            [&] {
                closed = device.Ok("closed " + conn[0]);
                return closed == std::vector<std::string>{"1"};
            },
            std::chrono::seconds(3));
        EXPECT_EQ(closed, std::vector<std::string>{"1"});
        // One request for the information, so a failed read is not repeated, and below no clock
        // setting, which is sent only to a device that has been read.
        EXPECT_EQ(device.Ok("frames " + conn[0] + " 1020"), std::vector<std::string>{"1"});
        EXPECT_EQ(device.Ok("frames " + conn[0] + " 1590"), std::vector<std::string>{"0"});
        EXPECT_EQ(seen.Count(), 0u);
    }
    // The same device answering registers.
    OptrinetSettings().systemInfoWaitMs = uint32_t(Scaled(3000));
    // Session 5, after the four rounds above.
    EXPECT_EQ(Register(port, "DEV-5"), (std::vector<std::string>{"100", std::to_string(++session)}));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 1; }));
    // A window for a disconnect: what is checked is that none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> l(seen.m);
    EXPECT_EQ(seen.disconnects, 0) << "no host heard of a session it never got";
}

TEST_F(ServersTest, ADeviceIdOf64CharactersRegistersWithAnEmptyRecordId) {
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    // An id of this length is accepted, but the record then carries an empty string and not a
    // shortened id. A host can tell such a device by its handle, not by DeviceID.
    EXPECT_EQ(Register(port, std::string(64, 'd')), (std::vector<std::string>{"100", "1"}));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 1; }));
    std::lock_guard<std::mutex> l(seen.m);
    ActiveRegistrationInfo r;
    std::memcpy(&r, seen.records[0].data(), sizeof r);
    EXPECT_STREQ(r.DeviceID, "");
    EXPECT_STREQ(r.PeerAddress, "127.0.0.1");
}

TEST_F(ServersTest, NoAccountSetRefusesEveryRegistration) {
    // Reset also undoes the rest of what SetUp has set, so the key is sent to the peer again and
    // the short second is put back.
    OptrinetSettings().Reset(); // no account
    device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
    OptrinetSettings().secondMs = uint32_t(Scaled(50));
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    // The same id, user and password register in the other tests, so the missing account is what
    // refuses them here.
    EXPECT_EQ(Register(port, "DEV-1"), (std::vector<std::string>{"101", "0"}));
    EXPECT_EQ(seen.Count(), 0u);
}

TEST_F(ServersTest, OnlyASessionsOwnConnectionsSpeakForIt) {
    const int port = StartRegistration();
    ASSERT_GT(port, 0);
    ASSERT_EQ(Register(port, "DEV-1"), (std::vector<std::string>{"100", "1"}));
    const std::string own = lastConn;
    ASSERT_EQ(Register(port, "DEV-2"), (std::vector<std::string>{"100", "2"}));
    const std::string other = lastConn;
    ASSERT_EQ(device.Ok("connect " + std::to_string(port)).size(), 1u);
    // Connections 0 and 1 carry the two sessions, so the one just made, which never registers, is
    // number 2.
    const std::string stranger = "2";
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 2; }));
    CDvrDevice *session1;
    {
        std::lock_guard<std::mutex> l(seen.m);
        // The handle the host receives is the address of the session object.
        session1 = reinterpret_cast<CDvrDevice *>(seen.handles[0]);
    }
    // The 1 asks for a reference, which keeps session1 valid for the direct calls below until
    // device_DecRef at the end. The earlier tests pass 0 and have nothing to give back.
    ASSERT_EQ(COptrinetLibrary::Instance().Sdk().CheckDevice(session1, 1), 0);
    // A claim answer naming session 1, from another session's connection and from
    // a connection of no session: neither reaches session 1.
    const std::string answer = Hex(R"({"Name":"OPMonitor","Ret":122,"SessionID":"0x00000001"})");
    device.Ok("send " + other + " 1414 1 " + answer);
    device.Ok("send " + stranger + " 1414 1 " + answer);
    // A window for the claims to reach session 1: what is checked is that they do not.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(session1->GetOpenError(), 0);
    // A registration repeated on a connection that already carries a session is
    // not another device.
    char fold[9] = {};
    // DEV-3 is not in use and the password is the right one, so the session already on this
    // connection is what keeps the message from making another device.
    PasswordHashFold(fold, "s3cret");
    const std::string again =
        std::string(R"({"ChannelNum":"0x00000004","DeviceID":"DEV-3","DeviceType":"NVS",)") +
        R"("EncryptType":"MD5","PassWord":")" + fold + R"(","UserName":"admin"})";
    device.Ok("send " + own + " 1008 0 " + Hex(again));
    // A window for a second device: what is checked is that none is reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(seen.Count(), 2u);
    // The same bytes as before, now from connection 0. That they take effect shows the two earlier
    // sends were ignored for their sender and not for a malformed message.
    device.Ok("send " + own + " 1414 1 " + answer);
    testsupport::wait_until([&] { return session1->GetOpenError() == 122; }, std::chrono::seconds(1));
    EXPECT_EQ(session1->GetOpenError(), 122) << "its own connection does";
    // Gives back the reference taken by CheckDevice.
    session1->device_DecRef();
}

// Finds a port by binding to port 0, asking which one the system chose and closing the socket
// again. Returns 0 if the bind or the query fails. The alarm test needs the number before it
// starts its listener, as it gives the same port to the library and to the peer.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces leave sin_port at zero, which asks the system to choose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer, so it has to be set before the call.
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

TEST_F(ServersTest, AlarmReportsReachTheCallbackAsRecords) {
    const int port = FreePort();
    ASSERT_GT(port, 0);
    ASSERT_TRUE(Optrinet_StartAlarmCenterListen(port, &Seen::OnRecord, &seen));
    EXPECT_FALSE(Optrinet_StartAlarmCenterListen(port, &Seen::OnRecord, &seen));
    const std::string report =
        R"({"Address":"0x0A00002A","Channel":3,"Descrip":")" + std::string(200, 'd') +
        R"(","Event":"VideoMotion","SerialID":"SN-0042","StartTime":"2026-12-15 22:30:05",)"
        R"("Status":"Stop","Type":"Alarm"})";
    // The peer prints no words for this command, and the one command leads to the two records
    // awaited below.
    ASSERT_EQ(device.Ok("alarm " + std::to_string(port) + " " + Hex(report) + " 2").size(), 0u);
    ASSERT_TRUE(seen.WaitFor([&] { return seen.records.size() == 2; }));
    std::lock_guard<std::mutex> l(seen.m);
    // A literal and not sizeof, so a change in the layout that hosts receive fails here.
    ASSERT_EQ(seen.records[0].size(), 336u);
    AlarmCenterInfo r;
    std::memcpy(&r, seen.records[0].data(), sizeof r);
    // The address comes as hexadecimal text and is stored as a number. The words of the report
    // become codes in the same way: "Alarm" gives Type 0 and "Stop" gives Status 1.
    EXPECT_EQ(r.Address, 0x0A00002Au);
    EXPECT_EQ(r.Channel, 3);
    EXPECT_EQ(r.Type, 0);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.StartTime.year, 2026);
    EXPECT_EQ(r.StartTime.second, 5);
    EXPECT_STREQ(r.Event, "VideoMotion");
    EXPECT_STREQ(r.SerialID, "SN-0042");
    // 200 characters are sent and 127 arrive, still ended by a terminator.
    EXPECT_EQ(std::string(r.Descrip), std::string(127, 'd')) << "cut to its field";
    EXPECT_NE(seen.handles[0], 0);
}

} // namespace
