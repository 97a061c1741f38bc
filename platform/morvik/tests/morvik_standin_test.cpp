// The Morvik stand-in on its own, against the Python fake recorder: handles,
// failure injection, short and missing answers, and calls from its own callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "fake_process.h"
#include "platform/morvik/morvik.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

using testsupport::wait_until;

// The fake recorder beside this file.
std::string fakeDevice() {
    // Cuts the source path at its last slash, so "a/b/morvik_standin_test.cpp" gives
    // "a/b/morvik_fake_device.py".
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/morvik_fake_device.py";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own temporary directory, control file and initialised library. The fake
// recorder is not started here, since its options differ by test: a test calls start() first and
// then login(), which needs the port the fake listens on.
class MorvikStandin : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/morvik_standin_XXXXXX";
        dir = ::mkdtemp(pattern);
        control = dir + "/control";
        journal = dir + "/journal";
        log = dir + "/device.log";
        // The control file is written before the variable names it and before the library is
        // initialised, so it can be read from the first call on.
        writeControl("");
        ::setenv("VELMORAN_MORVIK_CONTROL", control.c_str(), 1);
        ASSERT_GE(MORVIK_Init(nullptr, 0), 1);
    }
    // The library is shut down while the fake still runs, and the directory goes last because the
    // control file, journal and device log lie in it. A test may already have called
    // MORVIK_Cleanup itself, so this can be the second call.
    void TearDown() override {
        MORVIK_Cleanup();
        device.reset();
        ::unsetenv("VELMORAN_MORVIK_CONTROL");
        std::system(("rm -rf " + dir).c_str());
    }
    // Replaces the whole file, so keys from an earlier call are gone and writeControl("") ends an
    // injected failure. The journal line is written again each time. The temporary stream closes
    // at the end of the statement, so the text is out before the next library call.
    void writeControl(const std::string &extra) {
        std::ofstream(control) << "journal " << journal << "\n" << extra;
    }
    void start(std::vector<std::string> args) {
        args.insert(args.end(), {"--log", log});
        device = std::make_unique<testsupport::ListeningFake>(fakeDevice(), args);
        ASSERT_TRUE(device->ok());
    }
    int32_t login() {
        std::vector<uint8_t> info(832);
        // Starts at 1 so that the check for 0 below proves the call wrote it.
        int32_t error = 1;
        const int32_t h =
            MORVIK_Login("127.0.0.1", device->port(), "admin", "secret", info.data(), &error, 0);
        EXPECT_NE(h, 0) << error;
        EXPECT_EQ(error, 0);
        return h;
    }

    std::string dir, control, journal, log;
    std::unique_ptr<testsupport::ListeningFake> device;
};

// The call shapes the backend is written against are the vendor library's: a
// stand-in that bent one would let the backend pass here and fail on the real one.
template <class F, class G> constexpr bool kSameShape = std::is_same_v<F, G>;
static_assert(kSameShape<decltype(&MORVIK_SearchDevice), int32_t (*)(int32_t, void *, int32_t, int32_t)>,
              "87: login, result, kind, wait ms");
static_assert(kSameShape<MORVIK_MessageCallBack, bool (*)(int32_t, char *, uint32_t)>,
              "message callback: login, message, length");
static_assert(kSameShape<MORVIK_DisconnectCallBack, void (*)(int32_t, char *, int32_t, uint32_t)>,
              "disconnect callback: login, address, port, user");

TEST_F(MorvikStandin, UnknownHandlesAndBadArgumentsFailCleanly) {
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(MORVIK_GetDevConfig(12345, 1, -1, buffer.data(), 64, nullptr, 10), 0);
    EXPECT_EQ(MORVIK_GetLastError(), MORVIK_ERR_BAD_HANDLE);
    EXPECT_FALSE(MORVIK_Logout(12345));
    EXPECT_FALSE(MORVIK_StopGetFile(-3));
    EXPECT_FALSE(MORVIK_PlayBackControl(0, 0, 0, 0));
    // A refused live view gives -1, where the configuration and login calls give 0.
    EXPECT_EQ(MORVIK_RealPlay(12345, buffer.data()), -1);
    int32_t error = 0;
    EXPECT_EQ(MORVIK_Login(nullptr, 1, "a", "b", buffer.data(), &error, 0), 0);
    EXPECT_EQ(error, MORVIK_ERR_BAD_HANDLE);
    // Even a login with a good address must now report that the library is not initialised.
    MORVIK_Cleanup();
    EXPECT_EQ(MORVIK_Login("127.0.0.1", 1, "a", "b", buffer.data(), &error, 0), 0);
    EXPECT_EQ(error, MORVIK_ERR_NOT_INIT);
}

TEST_F(MorvikStandin, InjectedFailureSendsNothing) {
    start({});
    const int32_t h = login();
    // Written after the login, so this works only because the control file is read again at a
    // later call. The configuration call then returns 0 with -77 as its last error.
    writeControl("fail.11 -77\n");
    std::vector<uint8_t> buffer(229);
    EXPECT_EQ(MORVIK_GetDevConfig(h, 9, -1, buffer.data(), 229, nullptr, 1000), 0);
    EXPECT_EQ(MORVIK_GetLastError(), -77);
    EXPECT_NE(readAll(journal).find("fail 11 -77"), std::string::npos);
    // Type 4 is GetConfig on the wire; its absence from the device log shows that the request was
    // never sent.
    EXPECT_EQ(readAll(log).find("\"type\": 4"), std::string::npos);
    writeControl("");
    // The same handle works again, so an injected failure does not end the session.
    EXPECT_GT(MORVIK_GetDevConfig(h, 9, -1, buffer.data(), 229, nullptr, 1000), 0);
    // "secret" is the password login() sends, and it must not reach the journal.
    EXPECT_EQ(readAll(journal).find("secret"), std::string::npos);
    EXPECT_TRUE(MORVIK_Logout(h));
}

TEST_F(MorvikStandin, ShortAndMissingAnswersFail) {
    // The fake cuts its answer to command 34 short and never answers command 1.
    start({"--short", "34", "--silent", "1"});
    const int32_t h = login();
    std::vector<uint8_t> buffer(5572, 0xAA);
    EXPECT_EQ(MORVIK_GetDevConfig(h, 34, 0, buffer.data(), 5572, nullptr, 1000), 0);
    EXPECT_EQ(MORVIK_GetLastError(), MORVIK_ERR_BAD_DATA);
    EXPECT_EQ(buffer[0], 0xAA); // nothing of a short record is copied
    const auto begin = std::chrono::steady_clock::now();
    std::vector<uint8_t> rights(727732);
    EXPECT_EQ(MORVIK_GetDevConfig(h, 1, -1, rights.data(), 727732, nullptr, 300), 0);
    EXPECT_EQ(MORVIK_GetLastError(), MORVIK_ERR_NO_ANSWER);
    // The call was given 300 ms; ten times that leaves room for a slow machine but still catches a
    // wait that ignores the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
    // A size other than the record's is refused too.
    EXPECT_EQ(MORVIK_GetDevConfig(h, 34, 0, buffer.data(), 100, nullptr, 1000), 0);
}

// Shared between the callback, which writes it, and the test, which polls it, hence the atomics.
struct Download {
    std::atomic<int> frames{0};
    std::atomic<int> after{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> stop_result{false};
};
// The callback is a plain function and reaches the test's state through these two globals, so both
// are set before the download starts.
Download *current = nullptr;
int32_t current_login = 0;

bool stopInside(int32_t handle, const MORVIK_PacketInfo *packet, int64_t) {
    // Checked before anything else: the third call enters with stopped still false and is not
    // counted, but any later call would be.
    if (current->stopped)
        ++current->after;
    ++current->frames;
    EXPECT_NE(packet->pPacketBuffer, nullptr);
    if (current->frames == 3) {
        // The result is stored before stopped is set, so a test that sees stopped also sees the
        // result.
        current->stop_result = MORVIK_StopGetFile(handle); // from its own callback: no self-wait
        current->stopped = true;
        EXPECT_FALSE(MORVIK_Logout(current_login)); // nor a logout that would join this thread
        EXPECT_EQ(MORVIK_GetLastError(), MORVIK_ERR_BUSY);
    }
    return true;
}

TEST_F(MorvikStandin, DownloadStopsFromInsideItsOwnCallback) {
    // Fifty frames leave plenty still to come when the callback stops at the third.
    start({"--frames", "50"});
    const int32_t h = login();
    current_login = h;
    Download d;
    current = &d;
    std::vector<uint8_t> request(168);
    const int32_t download = MORVIK_GetFileByTime(h, request.data(), nullptr, 1, nullptr, 7, &stopInside);
    ASSERT_NE(download, 0);
    ASSERT_TRUE(wait_until([&] { return d.stopped.load(); }, 10s));
    // A window for a frame after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(d.stop_result.load());
    EXPECT_EQ(d.after.load(), 0);
    EXPECT_FALSE(MORVIK_StopGetFile(download)); // already gone
    // The logout refused inside the callback succeeds from the test's own thread.
    EXPECT_TRUE(MORVIK_Logout(h));
    current = nullptr;
}

TEST_F(MorvikStandin, LoginRefusalsAndTimeouts) {
    start({"--login-silent"});
    // Shortens the wait to 300 ms, so the silent fake makes the login fail quickly.
    ASSERT_TRUE(MORVIK_SetConnectTime(300, 1));
    std::vector<uint8_t> info(832);
    int32_t error = 0;
    EXPECT_EQ(MORVIK_Login("127.0.0.1", device->port(), "admin", "secret", info.data(), &error, 0), 0);
    EXPECT_EQ(error, MORVIK_ERR_NO_ANSWER);
    device.reset();
    start({});
    EXPECT_EQ(MORVIK_Login("127.0.0.1", device->port(), "admin", "nope", info.data(), &error, 0), 0);
    EXPECT_EQ(error, -11301);
    // Maps port 34567 to the one the fake really listens on, so the login below reaches it through
    // the fixed number.
    writeControl("port.34567 " + std::to_string(device->port()) + "\n");
    EXPECT_NE(MORVIK_Login("127.0.0.1", 34567, "admin", "secret", info.data(), &error, 0), 0);
    EXPECT_FALSE(MORVIK_SetConnectTime(0, 1));
}

} // namespace
