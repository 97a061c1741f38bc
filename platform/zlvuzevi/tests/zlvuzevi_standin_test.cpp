// The zlvuzevi stand-in on its own, against the Python fake recorder: login errors,
// failure injection, alarms, disconnects, real-play and playback data, downloads,
// upgrades, records and the camera search, and calls from its own callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_process.h"
#include "platform/zlvuzevi/zlvuzevi.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

using testsupport::wait_until;

// The fake recorder beside this file.
std::string fakeDevice() {
    // The script is looked up beside the path this source was compiled from, so the source tree
    // must still be there when the tests run.
    const std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/zlvuzevi_fake_device.py";
}

std::string readAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written on the library's thread and read by the tests. The handle is stored before the count
// goes up, so a test that has seen the count may read the handle.
std::atomic<int> disconnects{0};
std::atomic<int32_t> disconnected_handle{0};
void onDisconnect(int32_t handle) {
    disconnected_handle = handle;
    ++disconnects;
}

// The call shapes the backend is written against are the vendor library's: a
// stand-in that bent one would let the backend pass here and fail on the real one.
template <class F, class G> constexpr bool kSameShape = std::is_same_v<F, G>;
// Whole function pointer types are compared, so a changed width, a changed order or a record
// passed by pointer stops the build. The number in the message is the call's ordinal.
static_assert(
    kSameShape<decltype(&ZLNET_PlayBackByTimeEx),
               int32_t (*)(int32_t, ZLNET_TimeRecord, int64_t, int64_t, ZLNET_PlayDataCallBack, int64_t)>,
    "460: the 576-byte record by value");
static_assert(kSameShape<decltype(&ZLNET_DownloadByTimeEx),
                         int32_t (*)(int32_t, ZLNET_TimeRecord, ZLNET_DownloadPosCallBack, int64_t)>,
              "562: the 576-byte record by value");
static_assert(sizeof(ZLNET_TimeRecord) == 576, "the time record");
static_assert(kSameShape<ZLNET_MessageCallBack, int32_t (*)(int32_t, const char *)>,
              "alarm callback: login, message record");
static_assert(kSameShape<ZLNET_DisconnectCallBack, void (*)(int32_t)>, "disconnect callback: login");
static_assert(kSameShape<ZLNET_SearchIPCCallBack, void (*)(const uint8_t *, int64_t)>,
              "search callback: result record, user");

// Gives each test its own directory, control file and library initialisation. A test calls start()
// with the fake's options and then login(), which needs the running fake to learn its port unless
// one is passed.
class ZlvuzeviStandin : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zlvuzevi_standin_XXXXXX";
        dir = ::mkdtemp(pattern);
        control = dir + "/control";
        journal = dir + "/journal";
        log = dir + "/device.log";
        // Written before ZLNET_Init, because the library reads the control file at every call and
        // that call should already find the journal path.
        writeControl("");
        ::setenv("VELMORAN_ZLVUZEVI_CONTROL", control.c_str(), 1);
        disconnects = 0;
        ASSERT_EQ(ZLNET_Init(&onDisconnect, 0), 1);
    }
    void TearDown() override {
        // The library goes first, then the fake it talks to, and last the directory that holds the
        // files of both.
        ZLNET_Cleanup();
        device.reset();
        ::unsetenv("VELMORAN_ZLVUZEVI_CONTROL");
        std::system(("rm -rf " + dir).c_str());
    }
    // Replaces the whole file, so a fail line from an earlier call is gone and writeControl("")
    // ends an injected failure. The temporary stream closes at the end of the statement, so the
    // next library call reads the full text.
    void writeControl(const std::string &extra) {
        std::ofstream(control) << "journal " << journal << "\n" << extra;
    }
    void start(std::vector<std::string> args) {
        args.insert(args.end(), {"--log", log});
        device = std::make_unique<testsupport::ListeningFake>(fakeDevice(), args);
        ASSERT_TRUE(device->ok());
    }
    // Builds the login input by byte offset: address at 24, port at 280, user at 288, password at
    // 352, zeros elsewhere. The user field has 352 - 288 = 64 bytes, so a name may have at most 63
    // characters. Port 0 means the fake's own port. The result is the login handle, or 0 on
    // failure.
    int32_t login(const std::string &user = "admin", const std::string &password = "secret", int port = 0,
                  int wait_ms = 2000) {
        std::vector<uint8_t> input(ZLNET_LOGIN_INPUT_SIZE, 0), output(ZLNET_LOGIN_OUTPUT_SIZE, 0);
        // Cleared for every login, so a test reads the device record of its latest login and no
        // leftovers of an earlier one.
        info.assign(ZLNET_DEVICE_INFO_SIZE, 0);
        std::strcpy(reinterpret_cast<char *>(&input[24]), "127.0.0.1");
        const int32_t p = port ? port : device->port();
        std::memcpy(&input[280], &p, 4);
        std::strcpy(reinterpret_cast<char *>(&input[288]), user.c_str());
        std::strcpy(reinterpret_cast<char *>(&input[352]), password.c_str());
        return ZLNET_LoginEx(input.data(), output.data(), info.data(), wait_ms);
    }

    std::string dir, control, journal, log;
    std::unique_ptr<testsupport::ListeningFake> device;
    std::vector<uint8_t> info;
};

TEST_F(ZlvuzeviStandin, LoginFillsTheDeviceRecordAndNeverJournalsThePassword) {
    start({"--device-type", "ZL_IPC", "--version", "V9.1", "--channels", "1"});
    const int32_t h = login();
    ASSERT_GT(h, 0) << ZLNET_GetLastError();
    EXPECT_STREQ(reinterpret_cast<const char *>(&info[4]), "ZL_IPC");
    EXPECT_STREQ(reinterpret_cast<const char *>(&info[432]), "V9.1");
    uint32_t channels = 0;
    // Copied out because the record is a plain byte buffer, here with the channel count at offset
    // 132.
    std::memcpy(&channels, &info[132], 4);
    EXPECT_EQ(channels, 1u);
    std::vector<uint8_t> digital(ZLNET_DIGITAL_CHANNELS_SIZE, 0);
    EXPECT_EQ(ZLNET_GetDigitalChannelConfig(h, digital.data()), 1);
    EXPECT_EQ(ZLNET_Logout(h), 1);
    // The first logout ended the handle, so the same number must now be refused as unknown.
    EXPECT_EQ(ZLNET_Logout(h), 0);
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_BAD_HANDLE);
    // The two journal checks belong together: a file that cannot be opened reads as empty and
    // would pass this one, while the next proves that the login was journalled.
    EXPECT_EQ(readAll(journal).find("secret"), std::string::npos);
    EXPECT_NE(readAll(journal).find("user=admin"), std::string::npos);
}

TEST_F(ZlvuzeviStandin, LoginFailuresCarryTheirLastError) {
    start({"--account", "admin:secret"});
    struct Case {
        std::string user, password;
        // The fake knows one account, so an unknown name and a wrong password for the known name
        // must give different errors.
        int32_t error;
    } cases[] = {{"nobody", "secret", ZLNET_ERR_USER}, {"admin", "wrong", ZLNET_ERR_PASSWORD}};
    for (const auto &c : cases) {
        EXPECT_EQ(login(c.user, c.password), 0) << c.user;
        EXPECT_EQ(ZLNET_GetLastError(), c.error) << c.user;
    }
    // 486 is the ordinal of ZLNET_LoginEx. Error 103 has no name in ZlnetError, so seeing it shows
    // that the injected value came through unchanged.
    writeControl("fail.486 103\n");
    EXPECT_EQ(login(), 0);
    EXPECT_EQ(ZLNET_GetLastError(), 103);
    EXPECT_NE(readAll(journal).find("fail 486 103"), std::string::npos);
    // Without this the login below would still end with 103 and never try the closed port.
    writeControl("");
    // Nothing listens on a port taken and released at once.
    int closed_port;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port lets the system pick a free one, which getsockname then reports. The
        // socket is never put into listening, so a connection to that port is refused.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        closed_port = ntohs(a.sin_port);
        ::close(fd);
    }
    EXPECT_EQ(login("admin", "secret", closed_port), 0);
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_CONNECT);
}

TEST_F(ZlvuzeviStandin, ASilentDeviceEndsTheLoginWithinItsWait) {
    start({"--login-silent"});
    const auto begin = std::chrono::steady_clock::now();
    // The login may wait 300 ms while the check allows 3 s, which leaves room for a slow machine
    // but still catches a login that far outlasts its wait.
    EXPECT_EQ(login("admin", "secret", 0, 300), 0);
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
}

// Collects alarm messages. The starting -1 in channel and state marks that no message has come
// yet.
struct MessageSink {
    std::atomic<int> count{0};
    std::atomic<int32_t> channel{-1};
    std::atomic<int32_t> state{-1};
    // The callback carries no user value: one sink at a time.
    static MessageSink *&current() {
        static MessageSink *sink = nullptr;
        return sink;
    }
    static int32_t callback(int32_t, const char *message) {
        MessageSink *self = current();
        if (!self)
            return 1;
        int32_t v;
        // The message is a byte record with the channel at 0 and the state at 12, copied out so
        // that its alignment does not matter.
        std::memcpy(&v, message, 4);
        self->channel = v;
        std::memcpy(&v, message + 12, 4);
        self->state = v;
        // Raised last, so whoever sees the new count also sees the channel and state of that
        // message.
        ++self->count;
        return 1;
    }
};

TEST_F(ZlvuzeviStandin, MessagesComeWhileListeningThenTheDisconnect) {
    // The pair reads state:channel, so "1:3" must arrive as state 1 on channel 3.
    start({"--messages", "1:3", "--disconnect-ms", "50"});
    const int32_t h = login();
    ASSERT_GT(h, 0);
    MessageSink sink;
    MessageSink::current() = &sink;
    ASSERT_EQ(ZLNET_SetDevMessCallBack(h, &MessageSink::callback, 0), 1);
    std::vector<uint8_t> param(ZLNET_LISTEN_PARAM_SIZE, 0);
    ASSERT_EQ(ZLNET_F6_ListenAlarm(h, param.data()), 1);
    // Waiting for the disconnect is enough: the message has to be delivered before it, so the sink
    // is checked below without a wait of its own.
    ASSERT_TRUE(wait_until([&] { return disconnects.load() == 1; }, 5s));
    EXPECT_EQ(sink.count.load(), 1);
    EXPECT_EQ(sink.channel.load(), 3);
    EXPECT_EQ(sink.state.load(), 1);
    EXPECT_EQ(disconnected_handle.load(), h);
    EXPECT_EQ(ZLNET_StopListen(h), 0); // the connection is gone
    // The login handle outlives its connection and still has to be given back with a logout.
    EXPECT_EQ(ZLNET_Logout(h), 1);
    // The sink lives on this test's stack while the static pointer lasts for the whole process, so
    // the pointer is cleared before the sink goes.
    MessageSink::current() = nullptr;
}

// Counts real-play data by kind. The sink's address travels through the library as the int64 user
// value, so the sink must outlive the callbacks.
struct FrameSink {
    std::atomic<int> video{0};
    std::atomic<int> audio{0};
    std::atomic<int32_t> stop_result{-1};
    bool stop_inside = false;
    static void callback(int32_t real, uint32_t kind, const uint8_t *data, uint32_t size,
                         const uint8_t *param, int64_t user) {
        auto *self = reinterpret_cast<FrameSink *>(user);
        if (kind == ZLNET_DATA_VIDEO && data && size > 0 && param)
            ++self->video;
        if (kind == ZLNET_DATA_AUDIO)
            ++self->audio;
        // The -1 makes the first callback the one that stops the play. Its frame has been counted
        // by then, which is why the test expects one video frame and not zero.
        if (self->stop_inside && self->stop_result == -1)
            self->stop_result = ZLNET_StopRealPlay(real); // does not wait for itself
    }
};

TEST_F(ZlvuzeviStandin, RealPlayDeliversDataAndStopsFromItsOwnCallback) {
    start({"--audio"});
    const int32_t h = login();
    ASSERT_GT(h, 0);
    // The error is the one for a bad handle because that code also stands for a bad argument; the
    // login handle itself is good.
    EXPECT_EQ(ZLNET_RealPlayEx(h, 0, 0, 4), 0); // no such play type
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_BAD_HANDLE);
    FrameSink sink;
    const int32_t real = ZLNET_RealPlayEx(h, 0, 0, 2);
    ASSERT_GT(real, 0);
    ASSERT_EQ(ZLNET_SetRealDataCallBackEx(real, &FrameSink::callback, reinterpret_cast<int64_t>(&sink), 18),
              1);
    ASSERT_TRUE(wait_until([&] { return sink.video.load() >= 3 && sink.audio.load() >= 1; }, 5s));
    EXPECT_EQ(ZLNET_SetRealDataCallBackEx(real, nullptr, 0, 0), 1);
    // Read after the removal has returned, so frames delivered up to that moment do not count
    // against the check.
    const int seen = sink.video.load();
    // A window for a callback after the removal: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(sink.video.load(), seen); // no callback after the removal returned
    EXPECT_EQ(ZLNET_StopRealPlay(real), 1);
    EXPECT_EQ(ZLNET_StopRealPlay(real), 0);

    FrameSink inside;
    inside.stop_inside = true;
    const int32_t second = ZLNET_RealPlayEx(h, 1, 0, 3);
    ASSERT_GT(second, 0);
    ASSERT_EQ(
        ZLNET_SetRealDataCallBackEx(second, &FrameSink::callback, reinterpret_cast<int64_t>(&inside), 18), 1);
    // Waits for the result and not for a frame, as the frame is counted before the stop call
    // inside the callback has returned.
    ASSERT_TRUE(wait_until([&] { return inside.stop_result.load() != -1; }, 5s));
    EXPECT_EQ(inside.stop_result.load(), 1);
    // A window for a frame after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(inside.video.load(), 1);
    // 88 is the ordinal of ZLNET_RealPlayEx, and 7 is not a named error, so it can be told from
    // the library's own.
    writeControl("fail.88 7\n");
    EXPECT_EQ(ZLNET_RealPlayEx(h, 0, 0, 2), 0);
    EXPECT_EQ(ZLNET_GetLastError(), 7);
    EXPECT_EQ(ZLNET_Logout(h), 1);
}

struct PlaySink {
    std::atomic<int> frames{0};
    std::atomic<uint32_t> last_size{0};
    std::atomic<bool> data_inside{false};
    static void callback(int32_t, uint32_t kind, const uint8_t *record, int64_t, int64_t user) {
        auto *self = reinterpret_cast<PlaySink *>(user);
        if (kind != ZLNET_DATA_VIDEO)
            return;
        const uint8_t *data;
        uint32_t size;
        // The record holds a pointer to the data and not the data itself: eight bytes at 72, then
        // the size at 80. Both are valid during the call only, so the bytes are examined here and
        // not kept.
        std::memcpy(&data, record + 72, sizeof data);
        std::memcpy(&size, record + 80, sizeof size);
        // An Annex-B access unit, its parameters before it at 0.
        self->data_inside = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
        // The size and the start-code result are stored before the frame count goes up, so a test
        // that waits on the count finds them set. Each frame overwrites them, so they describe the
        // latest one.
        self->last_size = size;
        ++self->frames;
    }
};

TEST_F(ZlvuzeviStandin, PlaybackHandsOverItsDataRecordAndStops) {
    start({});
    const int32_t h = login();
    ZLNET_TimeRecord record = {};
    PlaySink sink;
    const int32_t play =
        ZLNET_PlayBackByTimeEx(h, record, 0, 0, &PlaySink::callback, reinterpret_cast<int64_t>(&sink));
    ASSERT_GT(play, 0);
    ASSERT_TRUE(wait_until([&] { return sink.frames.load() >= 2; }, 5s));
    EXPECT_TRUE(sink.data_inside.load());
    EXPECT_GT(sink.last_size.load(), 4u);
    EXPECT_EQ(ZLNET_PausePlayBack(play, 1), 1);
    EXPECT_EQ(ZLNET_FastPlayBack(play), 1);
    EXPECT_EQ(ZLNET_StopPlayBack(play), 1);
    const int seen = sink.frames.load();
    // A window for a frame after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(sink.frames.load(), seen); // nothing after the stop returned
    EXPECT_EQ(ZLNET_StopPlayBack(play), 0);
    const int32_t real = ZLNET_RealPlayEx(h, 0, 0, 2);
    ASSERT_GT(real, 0);
    // The refused stop must also leave the real play running, which the successful
    // ZLNET_StopRealPlay after it shows.
    EXPECT_EQ(ZLNET_StopPlayBack(real), 0); // a real play is no playback
    EXPECT_EQ(ZLNET_StopRealPlay(real), 1);
    EXPECT_EQ(ZLNET_Logout(h), 1);
}

struct DownloadSink {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> total{0}, done{0};
    std::atomic<int> stop_result{-1};
    std::string path;
    static void callback(int32_t handle, uint32_t total, uint32_t downloaded, int32_t, int64_t,
                         int64_t user) {
        auto *self = reinterpret_cast<DownloadSink *>(user);
        self->total = total;
        self->done = downloaded;
        ++self->calls;
        // Earlier reports have downloaded below total; the one that reaches it, here 20000 of
        // 20000, marks the end.
        if (downloaded >= total) {
            // The file is complete and closed when the end is heard; the download stops
            // from inside its own callback.
            std::ifstream in(self->path, std::ios::binary | std::ios::ate);
            // Opened at the end, the stream's position is the file size. A file that cannot be
            // opened gives -1, which becomes 4294967295 and does not match the total.
            if (static_cast<uint32_t>(in.tellg()) == total)
                self->stop_result = ZLNET_StopDownload(handle);
            else
                self->stop_result = 0;
        }
    }
};

TEST_F(ZlvuzeviStandin, DownloadWritesTheWorkFileAndStopsFromItsOwnCallback) {
    const std::string source = dir + "/source.bin";
    // The temporary stream closes with this statement, so the file is complete before the fake is
    // started with it.
    std::ofstream(source, std::ios::binary) << std::string(20000, 'v');
    start({"--download-file", source});
    const int32_t h = login();
    DownloadSink sink;
    sink.path = dir + "/work.mp4";
    ZLNET_TimeRecord time = {};
    uint8_t *record = time.bytes;
    // Fills all 260 bytes of the path field without a closing zero. The library must refuse such a
    // record and not read on past the field.
    std::memset(record + ZLNET_DOWNLOAD_PATH_AT, 'x', ZLNET_DOWNLOAD_PATH_SIZE); // not terminated
    EXPECT_EQ(ZLNET_DownloadByTimeEx(h, time, &DownloadSink::callback, 0), 0);
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_BAD_HANDLE);
    // Clears the x bytes first, so that zeros follow the real path up to the end of the field.
    std::memset(record + ZLNET_DOWNLOAD_PATH_AT, 0, ZLNET_DOWNLOAD_PATH_SIZE);
    std::strcpy(reinterpret_cast<char *>(record + ZLNET_DOWNLOAD_PATH_AT), sink.path.c_str());
    const int32_t download =
        ZLNET_DownloadByTimeEx(h, time, &DownloadSink::callback, reinterpret_cast<int64_t>(&sink));
    ASSERT_GT(download, 0);
    // The stop result is set last in the callback, after the total, the call count and the file
    // check, so the other values are settled once it changes.
    ASSERT_TRUE(wait_until([&] { return sink.stop_result.load() != -1; }, 5s));
    EXPECT_EQ(sink.stop_result.load(), 1);
    EXPECT_GT(sink.calls.load(), 1);
    EXPECT_EQ(sink.total.load(), 20000u);
    EXPECT_EQ(readAll(sink.path), std::string(20000, 'v'));
    EXPECT_EQ(ZLNET_StopDownload(download), 0); // already stopped
    EXPECT_EQ(ZLNET_Logout(h), 1);
}

struct UpgradeSink {
    // Guards the list, which grows on the library's thread while the test polls its size.
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> reports;
    static void callback(int32_t, int32_t, int32_t total, int32_t sent, int64_t user) {
        auto *self = reinterpret_cast<UpgradeSink *>(user);
        std::lock_guard<std::mutex> l(self->lock);
        self->reports.emplace_back(total, sent);
    }
};

TEST_F(ZlvuzeviStandin, UpgradeSendsTheFileAndRelaysTheProgress) {
    const std::string firmware = dir + "/fw.bin";
    std::ofstream(firmware, std::ios::binary) << std::string(3000, 'F');
    // The fake's reports as total:sent pairs: 3000 of 3000 bytes sent, then the device's own 50
    // percent marked by total -1, then 0 with -1 for done and rebooting.
    start({"--progress", "3000:3000,-1:50,0:-1"});
    const int32_t h = login();
    UpgradeSink sink;
    // A missing file already fails the start, before ZLNET_SendUpgrade has anything to send.
    EXPECT_EQ(ZLNET_StartUpgradeEx(h, 1, (dir + "/missing").c_str(), &UpgradeSink::callback, 0), 0);
    const int32_t up = ZLNET_StartUpgradeEx(h, 1, firmware.c_str(), &UpgradeSink::callback,
                                            reinterpret_cast<int64_t>(&sink));
    ASSERT_GT(up, 0);
    ASSERT_EQ(ZLNET_SendUpgrade(up), 1);
    ASSERT_TRUE(wait_until(
        [&] {
            std::lock_guard<std::mutex> l(sink.lock);
            return sink.reports.size() == 3;
        },
        5s));
    EXPECT_EQ(ZLNET_CloseUpgrade(up), 1);
    EXPECT_EQ(ZLNET_SendUpgrade(up), 0);
    std::lock_guard<std::mutex> l(sink.lock);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{3000, 3000}, {-1, 50}, {0, -1}};
    EXPECT_EQ(sink.reports, expected);
    // The fake's own log confirms the transfer from the receiving side: the 3000 bytes of the
    // firmware file arrived.
    EXPECT_NE(readAll(log).find("\"bytes\": 3000"), std::string::npos);
}

TEST_F(ZlvuzeviStandin, RecordsMustHaveTheirSizeAndSearchStopsDelivering) {
    start({"--search", "0:1.2.3.4:80:cam", "--search-late-ms", "300"});
    const int32_t h = login();
    std::vector<uint8_t> net(1928, 0);
    uint32_t returned = 0;
    EXPECT_EQ(ZLNET_GetDevConfig(h, 2, -1, net.data(), 1928, &returned, 2000), 1);
    EXPECT_EQ(returned, 1928u);
    // The buffer still has 1928 bytes and only the stated size is wrong, so it is the size check
    // that refuses the call.
    EXPECT_EQ(ZLNET_GetDevConfig(h, 2, -1, net.data(), 1000, &returned, 2000), 0); // not that record's size
    EXPECT_EQ(ZLNET_GetLastError(), ZLNET_ERR_BAD_DATA);
    // Static because a lambda passed as a plain function pointer cannot capture a local. It is set
    // to 0 below since it keeps its value if the test runs again in the same process.
    static std::atomic<int> found{0};
    found = 0;
    ASSERT_EQ(ZLNET_SetSearchIPCCallBack(
                  [](const uint8_t *result, int64_t) {
                      if (result)
                          ++found;
                  },
                  0),
              1);
    ASSERT_EQ(ZLNET_StartSearchIPC(h, 1, 3), 1);
    ASSERT_TRUE(wait_until([&] { return found.load() == 1; }, 5s));
    // Removed as soon as the first result is seen, so that the second, held back by 300 ms, is
    // still to come.
    EXPECT_EQ(ZLNET_SetSearchIPCCallBack(nullptr, 0), 1);
    // The fake's late result comes within this window and finds no callback: the
    // window is what is checked.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(found.load(), 1);
    // 389 is the ordinal of ZLNET_StartSearchIPC, so the same call that worked above now fails
    // with the injected 12.
    writeControl("fail.389 12\n");
    EXPECT_EQ(ZLNET_StartSearchIPC(h, 1, 3), 0);
    EXPECT_EQ(ZLNET_GetLastError(), 12);
    EXPECT_EQ(ZLNET_Logout(h), 1);
}

} // namespace
