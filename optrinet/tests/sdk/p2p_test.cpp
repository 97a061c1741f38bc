// P2P logins and HTTP over P2P through the port-mapping stand-in (platform/p2p,
// libP2PPortMap.so beside this program), whose mappings lead to the fake device
// and to a python3 http.server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "OptrinetAPI.h"
#include "core/sdk/p2p.h"
#include "core/util/library_log.h"
#include "core/util/settings.h"
#include "py_peer.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// A file that does not exist reads as an empty string, so a journal not yet written counts as
// having no entries.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plain substring matches, so a part without its arguments, such as P2PMAP_DelPort, counts the
// calls whatever they were given.
size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Calls f until it returns true or ms milliseconds have passed, and returns whether it did.
template <class F> bool Eventually(F f, int ms = 3000) {
    return testsupport::wait_until(f, std::chrono::milliseconds(ms));
}

class P2PTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        OptrinetSettings().secondMs = 50;
        // The process id and the test's name keep test programs running side by side from sharing
        // files.
        const std::string base = "/tmp/optrinet-p2p-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        control = base + ".control";
        journal = base + ".journal";
        std::remove(journal.c_str());
        // The port-mapping library finds its control file through the environment, so this comes
        // before any Optrinet_Init.
        setenv("VELMORAN_P2P_CONTROL", control.c_str(), 1);
        // Names under .invalid are reserved and never resolve, so no real service can be reached.
        // The first one is looked for in the journal later.
        P2PService::Instance().SetServiceSettings("best.invalid", "fallback.invalid", "account", "secret");
        ASSERT_TRUE(device.ok());
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("s3cret"));
    }
    void TearDown() override {
        // Comes before the files are removed, because the library may use them until it has shut
        // down.
        Optrinet_Cleanup();
        unsetenv("VELMORAN_P2P_CONTROL");
        std::remove(control.c_str());
        std::remove(journal.c_str());
        OptrinetSettings().Reset();
    }
    // Rewrites the whole file, so the settings of an earlier call do not carry over. The temporary
    // stream is closed at the end of the statement, and the text is on file before the
    // Optrinet_Init that follows.
    void Control(const std::string &lines) {
        std::ofstream(control) << "journal " << journal << "\n" << lines;
    }
    std::string Journal() { return ReadFile(journal); }

    std::string control, journal;
    PyPeer device{{}, "optrinet_device.py"};
};

TEST_F(P2PTest, LoginsShareOneMappingToTheDevice) {
    // The number after "forward." is the one in the mapping request: logins ask for 1, as the
    // journal check below shows, and HTTP asks for 2.
    Control("forward.1 " + std::to_string(device.port()) + "\n");
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
    // The service comes up in the background after Init has returned. Waiting for it keeps the
    // logins from depending on how fast that goes.
    ASSERT_TRUE(Eventually([] { return P2PService::Instance().State() == 2; }));
    int32_t error = -99;
    const OptrinetHandle a = Optrinet_Login_P2P("DEV-P2P", 0, "admin", "s3cret", nullptr, &error, 0);
    ASSERT_NE(a, 0) << error;
    const OptrinetHandle b = Optrinet_Login_P2P("DEV-P2P", 0, "admin", "s3cret", nullptr, &error, 0);
    ASSERT_NE(b, 0) << error;
    // The device has seen two separate logins, although they share a mapping.
    EXPECT_EQ(device.Ok("logins")[0], "2");
    // The user name's bound is the direct login's: one more byte is refused before
    // any mapping, the longest one logs in.
    const std::string user64(64, 'u'), user65(65, 'u');
    // A value the library is not expected to give, so the code checked below must have been
    // written by this call.
    error = -99;
    EXPECT_EQ(Optrinet_Login_P2P("DEV-LONG", 0, user65.c_str(), "s3cret", nullptr, &error, 0), 0);
    EXPECT_EQ(error, -10002);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    EXPECT_EQ(Count(Journal(), "P2PMAP_AddPortByChNo DEV-LONG"), 0u);
    const OptrinetHandle c = Optrinet_Login_P2P("DEV-P2P", 0, user64.c_str(), "s3cret", nullptr, &error, 0);
    EXPECT_NE(c, 0) << error;
    EXPECT_EQ(Optrinet_Logout(c), 1);
    const std::string j = Journal();
    // Three logins to DEV-P2P, two by "admin" and one by the long user name, and still one mapping
    // request.
    EXPECT_EQ(Count(j, "P2PMAP_AddPortByChNo DEV-P2P 1 20000 0"), 1u) << j;
    EXPECT_NE(j.find("P2PMAP_GetBestSrv best.invalid 8888 0"), std::string::npos) << j;
    EXPECT_NE(j.find("P2PMAP_CreateDevNetPortServer best.invalid 8300 account 1 1"), std::string::npos) << j;
    EXPECT_EQ(Optrinet_Logout(a), 1);
    EXPECT_EQ(Optrinet_Logout(b), 1);
    EXPECT_GE(Count(Journal(), "P2PMAP_DelPort"), 1u) << "a closing session gives its port back";
}

TEST_F(P2PTest, FailuresGiveTheirCodes) {
    {
        // No P2P asked for: unavailable.
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        int32_t error = 0;
        EXPECT_EQ(Optrinet_Login_P2P("DEV", 0, "admin", "s3cret", nullptr, &error, 0), 0);
        EXPECT_EQ(Optrinet_GetLastError(), -10001);
        Optrinet_Cleanup();
    }
    {
        // A function missing from the library: unavailable too.
        Control("missing P2PMAP_GetLogData\n");
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
        int32_t error = 0;
        EXPECT_EQ(Optrinet_Login_P2P("DEV", 0, "admin", "s3cret", nullptr, &error, 0), 0);
        EXPECT_EQ(Optrinet_GetLastError(), -10001);
        Optrinet_Cleanup();
    }
    {
        // The service never connects.
        Control("state 1\n");
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
        int32_t error = 0;
        EXPECT_EQ(Optrinet_Login_P2P("DEV", 0, "admin", "s3cret", nullptr, &error, 0), 0);
        EXPECT_EQ(error, -11005);
        EXPECT_EQ(Optrinet_GetLastError(), -11005);
        // The 18 is the length of the request: 14 characters for the line and 4 for the two line
        // ends.
        EXPECT_EQ(Optrinet_SendForHttp_P2P("DEV", "GET / HTTP/1.0\r\n\r\n", 18), -1);
        Optrinet_Cleanup();
    }
    {
        // The mapping fails: its code, and the P2P library's log in ours.
        std::mutex m;
        std::vector<std::string> lines;
        // The capture holds references to m and lines and is called from whichever thread logs,
        // hence the lock. It is set before Init so that nothing is missed.
        OptrinetLog::SetCapture([&](const std::string &l) {
            std::lock_guard<std::mutex> g(m);
            lines.push_back(l);
        });
        Control("add_port 7\nlog_entries 3\n");
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
        ASSERT_TRUE(Eventually([] { return P2PService::Instance().State() == 2; }));
        int32_t error = 0;
        EXPECT_EQ(Optrinet_Login_P2P("DEV", 0, "admin", "s3cret", nullptr, &error, 0), 0);
        // The code given to the mapping call through the control file reaches the caller
        // unchanged.
        EXPECT_EQ(error, 7);
        Optrinet_Cleanup();
        // Taken off after Cleanup, so the lines logged during the shutdown are still caught, and
        // before m and lines go out of scope.
        OptrinetLog::SetCapture(nullptr);
        std::lock_guard<std::mutex> g(m);
        // Each line that starts with the text adds one: rfind from position 0 can match only at
        // the beginning.
        size_t logged = 0;
        for (const std::string &l : lines)
            logged += l.rfind("Type = 3, Info = mapping failed", 0) == 0;
        EXPECT_EQ(logged, 3u);
    }
}

TEST_F(P2PTest, SecondPathLoginsAreRefusedOrEndWithoutAReply) {
    // P2P is not asked for here, yet these logins give codes of their own and not the -10001 of
    // Optrinet_Login_P2P.
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    Optrinet_SetConnectTime(200, 1);
    // The name is at the start and a four-byte flag at offset 64, which makes 68 bytes. The zeroed
    // flag marks the record as not usable, and the memcpy below sets it to 1.
    char record[68] = {};
    std::strcpy(record, "DEV-V2");
    int32_t error = 0;
    EXPECT_EQ(Optrinet_Login_P2P_V2(record, 0, "admin", "s3cret", nullptr, &error, 0), 0);
    EXPECT_EQ(error, -11307) << "a record that may not be used";
    const int32_t usable = 1;
    std::memcpy(record + 64, &usable, 4);
    EXPECT_EQ(Optrinet_Login_P2P_V2(record, 0, "admin", "s3cret", nullptr, &error, 0), 0);
    EXPECT_EQ(error, -10005) << "its connection never carries the login";
    EXPECT_EQ(Optrinet_Login_P2P_V2(nullptr, 0, "admin", "s3cret", nullptr, &error, 0), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

TEST_F(P2PTest, AFailedServiceIsRetriedAfterAPause) {
    Control("create 0\n");
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(500)); // ten of the shortened seconds: the time is the test
    // 500 ms at 50 ms a second makes about ten attempts. The lower bound leaves room for a slow
    // machine, the upper one still catches a loop without a pause.
    const size_t tries = Count(Journal(), "P2PMAP_CreateDevNetPortServer");
    EXPECT_GE(tries, 3u);
    EXPECT_LE(tries, 14u) << "one attempt a second, not back to back";
}

TEST_F(P2PTest, HttpRoundTripGrowsTheBufferAndIdleMappingsGoBack) {
    PyPeer http({}, "http_server.py");
    ASSERT_TRUE(http.ok());
    Control("forward.2 " + std::to_string(http.port()) + "\n");
    // Long enough that the mapping does not go idle between the requests below, and short enough
    // to run out within the six seconds allowed at the end.
    OptrinetSettings().p2pHttpIdleMs = 1500;
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 1), 1);
    ASSERT_TRUE(Eventually([] { return P2PService::Instance().State() == 2; }));

    const std::string get = "GET /big HTTP/1.0\r\nHost: device\r\n\r\n";
    ASSERT_EQ(Optrinet_SendForHttp_P2P("CAM-1", get.data(), uint32_t(get.size())), int32_t(get.size()));
    int32_t size = 1024;
    // From malloc, because the library may replace the buffer with a larger one and store the new
    // address and size through the pointers. Whichever buffer is left at the end belongs to the
    // test, which frees it.
    char *buffer = static_cast<char *>(std::malloc(size_t(size)));
    // The result is the length of the body alone. The buffer also holds the head, and the text is
    // terminated, as strstr and strlen below require.
    ASSERT_EQ(Optrinet_RecvForHttp_P2P("CAM-1", &buffer, &size, 5), 300000);
    EXPECT_GT(size, 300000) << "replaced by a larger buffer";
    const char *body = std::strstr(buffer, "\r\n\r\n");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(body + 4, 20), "01234567890123456789");
    EXPECT_EQ(std::strlen(body + 4), 300000u);

    struct Case {
        const char *path;
        int32_t result;
    } cases[] = {{"/zero", -2},
                 {"/huge", -2},
                 // Past the bound: refused, nothing allocated or awaited for it.
                 {"/large", -2},
                 // No length in the head: the same words in the body are data (length 0,
                 // so the body bytes make it a short read).
                 {"/inbody", -4}};
    // buffer and size carry over from the large reply, so size starts out above 300000 and the
    // check below is that it has not grown towards the refused lengths.
    for (const Case &c : cases) {
        const std::string req = std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n";
        ASSERT_EQ(Optrinet_SendForHttp_P2P("CAM-1", req.data(), uint32_t(req.size())), int32_t(req.size()));
        EXPECT_EQ(Optrinet_RecvForHttp_P2P("CAM-1", &buffer, &size, 5), c.result) << c.path;
        EXPECT_LT(size, 1000000) << c.path << ": no buffer made for a refused length";
    }
    std::free(buffer);
    // Five requests have gone to CAM-1 by now, /big and the four cases, all through the same
    // mapping.
    EXPECT_EQ(Count(Journal(), "P2PMAP_AddPortByChNo CAM-1 2"), 1u) << "one mapping for the identifier";
    ASSERT_EQ(Optrinet_SendForHttp_P2P("CAM-2", get.data(), uint32_t(get.size())), int32_t(get.size()));
    EXPECT_EQ(P2PService::Instance().HttpPortCount(), 2u);
    // Both mappings idle past the setting: each is given back.
    EXPECT_TRUE(Eventually([] { return P2PService::Instance().HttpPortCount() == 0; }, 6000));
    EXPECT_TRUE(Eventually([&] { return Count(Journal(), "P2PMAP_DelPort") == 2u; })) << Journal();
}

} // namespace
