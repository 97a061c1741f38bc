// Device control against the fake device: snapshots in parts into a file and a
// buffer (a JPEG made by ffmpeg, checked by ffprobe), the transparent RS-485 channel
// with its kept port configuration, and firmware upgrade sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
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
#include "api/library.h"
#include "commands/dev_control.h"
#include "commands/device_config.h"
#include "core/session/dvr_device.h"
#include "core/util/settings.h"
#include "process_threads.h"
#include "py_peer.h"
#include "test_time.h"
#include "wait_until.h"

namespace {

using namespace optrinettest;

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// fails instead of throwing.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test processes running side by side apart; within one process the same name
// gives the same path.
std::string TempPath(const std::string &name) {
    return "/tmp/optrinet_ctl_" + std::to_string(getpid()) + "_" + name;
}

// The tool prints the digest first, so the first 64 characters of its line are the hash in hex. A
// failed run gives "", which matches no real digest.
std::string Sha256(const std::string &path) {
    const std::string out = TempPath("sha");
    if (std::system(("sha256sum '" + path + "' > '" + out + "'").c_str()) != 0)
        return "";
    const std::string line = ReadAll(out);
    std::remove(out.c_str());
    return line.substr(0, 64);
}

// One fake device with one session logged in to it. The device learns its key and password before
// the login uses them. A constructor cannot hold gtest's ASSERT macros, so a failed login leaves
// `handle` at 0 and the tests check that themselves.
class Logged {
public:
    Logged() {
        EXPECT_TRUE(device.ok());
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        EXPECT_NE(handle, 0) << error;
    }
    ~Logged() {
        // A test that logs out on its own sets the handle to 0, so the session is not logged out
        // twice. The members go only after this body, so the fake device is still there for the
        // logout.
        if (handle)
            Optrinet_Logout(handle);
    }
    // The handle is the session pointer held as an integer; this gives it back for the classes
    // that take a CDvrDevice directly.
    CDvrDevice *Session() const { return reinterpret_cast<CDvrDevice *>(handle); }

    PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
};

class DevControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        one = std::make_unique<Logged>();
        ASSERT_NE(one->handle, 0);
    }
    // The session is logged out before the library is cleaned up, the reverse of SetUp.
    void TearDown() override {
        one.reset();
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
        for (const std::string &p : files)
            std::remove(p.c_str());
    }
    // Noting the path before the file is made means that TearDown removes it even when an
    // assertion ends the test early.
    std::string Keep(const std::string &path) {
        files.push_back(path);
        return path;
    }

    // A pointer, so that the login can wait until after Optrinet_Init and a test can end the
    // session before its own end.
    std::unique_ptr<Logged> one;
    std::vector<std::string> files;
};

TEST_F(DevControlTest, SnapshotInPartsLandsInAFileAndABuffer) {
    const std::string jpeg = Keep(TempPath("source.jpg"));
    ASSERT_EQ(
        std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120 -frames:v 1 '" + jpeg + "'")
                        .c_str()),
        0);
    const std::string picture = ReadAll(jpeg);
    ASSERT_GT(picture.size(), 1000u);
    one->device.Ok("snapshot " + jpeg + " 700");

    // File form: the parts are written as they come.
    const std::string direct = Keep(TempPath("direct.jpg"));
    ASSERT_EQ(Optrinet_CatchPicUI(one->handle, direct.c_str(), 1), 1);
    EXPECT_EQ(ReadAll(direct), picture);
    EXPECT_EQ(std::system(("ffprobe -loglevel error '" + direct + "'").c_str()), 0);

    // Buffer form of the file export: gathered, then written.
    const std::string gathered = Keep(TempPath("gathered.jpg"));
    ASSERT_EQ(Optrinet_CatchPic(one->handle, 2, gathered.c_str()), 1);
    EXPECT_EQ(ReadAll(gathered), picture);

    // The ten spare bytes make the returned length differ from the buffer's size, so the check
    // after the call can tell the two apart.
    std::vector<char> buffer(picture.size() + 10);
    int32_t returned = 0;
    ASSERT_EQ(Optrinet_CatchPicInBuffer(one->handle, 1, buffer.data(), int32_t(buffer.size()), &returned), 1);
    ASSERT_EQ(size_t(returned), picture.size());
    EXPECT_EQ(std::string(buffer.data(), size_t(returned)), picture);

    // A picture larger than the buffer, or of exactly 63 bytes, is no picture.
    EXPECT_EQ(
        Optrinet_CatchPicInBuffer(one->handle, 1, buffer.data(), int32_t(picture.size() - 1), &returned), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11000);
    // The call before left the picture's size here, so 0 shows that a failing call resets it.
    EXPECT_EQ(returned, 0);
    const std::string short63 = Keep(TempPath("short.bin"));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the device is told to send it.
    std::ofstream(short63, std::ios::binary) << std::string(63, 'j');
    one->device.Ok("snapshot " + short63);
    // The buffer has ample room for 63 bytes, so the error here comes from the picture's length
    // and not from the space.
    EXPECT_EQ(Optrinet_CatchPicInBuffer(one->handle, 1, buffer.data(), int32_t(buffer.size()), &returned), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11000);

    // A refusal is never a picture: 103 and 102 fail both forms.
    const std::string refusal = Keep(TempPath("refusal.json"));
    std::ofstream(refusal, std::ios::binary) << "{\"Name\":\"\",\"Ret\":103,\"SessionID\":\"0x12\"}";
    one->device.Ok("snapshot " + refusal);
    EXPECT_EQ(Optrinet_CatchPicInBuffer(one->handle, 1, buffer.data(), int32_t(buffer.size()), &returned), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10000);
    EXPECT_EQ(Optrinet_CatchPicUI(one->handle, direct.c_str(), 1), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10000);
    // The other refusal number leads to another code: 103 gave -10000 and 102 gives -11001.
    std::ofstream(refusal, std::ios::binary | std::ios::trunc) << "{\"Ret\":102}";
    one->device.Ok("snapshot " + refusal);
    EXPECT_EQ(Optrinet_CatchPic(one->handle, 1, gathered.c_str()), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11001);

    // An answer without a picture fails the file form too.
    one->device.Ok("snapshot -");
    EXPECT_EQ(Optrinet_CatchPicUI(one->handle, direct.c_str(), 1), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    EXPECT_EQ(Optrinet_CatchPicUI(one->handle, nullptr, 1), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

// Plays the device's serial configuration: one 60-byte RS-485 record.
class SerialConfig : public Cdeviceconfig {
public:
    // It stands in for the library's own configuration object in the CDevControl built below, so
    // the test can look at the record before, during and after a transparent session.
    SerialConfig() : Cdeviceconfig(COptrinetLibrary::Instance().Sdk()) {}
    int32_t GetDevConfig(CDvrDevice *, int32_t command, int32_t channel, void *buffer, int32_t size,
                         uint32_t *returned, int32_t) override {
        std::lock_guard<std::mutex> l(lock);
        // Only the one record the test has is served; another command, channel or size gets an
        // error and leaves the record as it was.
        if (command != 105 || channel != 0 || size != 60)
            return -10002;
        std::memcpy(buffer, record, 60);
        *returned = 60;
        return 0;
    }
    int32_t SetDevConfig(CDvrDevice *, int32_t command, int32_t channel, const void *data, int32_t size,
                         int32_t) override {
        std::lock_guard<std::mutex> l(lock);
        if (command != 105 || channel != 0 || size != 60)
            return -10002;
        std::memcpy(record, data, 60);
        ++sets;
        return 0;
    }
    std::string Protocol() {
        std::lock_guard<std::mutex> l(lock);
        // Read as a C string from the record's start, so the name has to end with a zero byte
        // inside the 60 bytes.
        return std::string(reinterpret_cast<const char *>(record));
    }
    std::mutex lock;
    // The bytes after the six letters are zero, which ends the name.
    uint8_t record[60] = {'P', 'E', 'L', 'C', 'O', 'D'};
    int sets = 0;
};

// `data` is guarded by the lock, while `calls` is atomic so that a waiting test can poll it
// without taking the lock.
struct Received {
    std::mutex lock;
    std::string data;
    std::atomic<int> calls{0};
};

// Only kind 1 adds to the data; other kinds are just counted. The count rises after the append, so
// a waiter that has seen a call counted finds its bytes in place.
void OnSerial(OptrinetHandle, int32_t kind, char *data, int32_t length, void *user) {
    auto *r = static_cast<Received *>(user);
    std::lock_guard<std::mutex> l(r->lock);
    if (kind == 1)
        r->data.append(data, size_t(length));
    r->calls++;
}

TEST_F(DevControlTest, TransparentRs485CarriesDataAndRestoresThePort) {
    // Declared before the control that is given it, so it is destroyed after that control.
    SerialConfig config;
    const int32_t attribute[4] = {9600, 8, 1, 2};
    // Four 32-bit words from offset 44 take 16 bytes and end exactly at the record's 60.
    std::memcpy(config.record + 44, attribute, sizeof attribute);
    // Built with an explicit length to keep the zero bytes, so the later comparisons cover the
    // whole record and not just the protocol name.
    const std::string original(reinterpret_cast<const char *>(config.record), 60);
    CDevControl control(COptrinetLibrary::Instance().Sdk(), config);
    Received received;
    // The four port values all differ from each other, so one that lands in the wrong word of the
    // record shows up in the checks below.
    const TransComParams params{1, {19200, 2, 8, 1}};
    ASSERT_TRUE(
        control.OpenTransComChannel(one->Session(), &params, reinterpret_cast<void *>(OnSerial), &received));
    EXPECT_EQ(config.Protocol(), "Transparent");
    int32_t written[4];
    std::memcpy(written, config.record + 44, sizeof written);
    // Elements 0, 2, 3 and 1 of "Attribute" are the record's words 3, 0, 1 and 2.
    EXPECT_EQ(written[3], 19200);
    EXPECT_EQ(written[0], 2);
    EXPECT_EQ(written[1], 8);
    EXPECT_EQ(written[2], 1) << "the parity code goes to element 1";
    EXPECT_EQ(one->device.Ok("serial")[1], "Start");

    // The length is given because the third byte is zero and would otherwise end the text after
    // two bytes.
    const std::string bytes("\x01\x03\x00\x10", 4);
    // The channel was opened by the local control object, yet the export reaches it, since both
    // work on the same session.
    ASSERT_EQ(Optrinet_SerialWrite(one->handle, 1, bytes.data(), int32_t(bytes.size())), 1);
    EXPECT_EQ(one->device.Ok("serial")[2], Hex(bytes));
    // The result is not looked at: after a timeout `data` is still short and the comparison below
    // reports it.
    testsupport::wait_until([&] { return received.calls.load() > 0; }, std::chrono::seconds(2));
    {
        std::lock_guard<std::mutex> l(received.lock);
        EXPECT_EQ(received.data, bytes) << "the device's data came back on the channel";
    }
    char buffer[16] = {};
    int32_t got = 0;
    // Three of the four bytes are asked for, so a read that ignored the length would give a
    // different text.
    ASSERT_EQ(Optrinet_SerialRead(one->handle, 1, buffer, 3, &got), 1);
    EXPECT_EQ(std::string(buffer, size_t(got)), bytes.substr(0, 3)) << "the read length travels";

    EXPECT_EQ(control.CloseTransComChannel(one->Session(), 1), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(config.record), 60), original) << "restored";
    EXPECT_EQ(one->device.Ok("serial")[1], "Stop");
    EXPECT_EQ(one->Session()->GetChannel(kChannelTransSerial, 0, 0), nullptr);

    // A device that does not answer the open: the port does not stay transparent.
    one->device.Ok("answer silent");
    EXPECT_FALSE(
        control.OpenTransComChannel(one->Session(), &params, reinterpret_cast<void *>(OnSerial), &received));
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(config.record), 60), original);
    const TransComParams bad{2, {}};
    EXPECT_FALSE(control.OpenTransComChannel(one->Session(), &bad, nullptr, nullptr));
    EXPECT_EQ(Optrinet_GetLastError(), -11404);
}

// Keeps each report as a pair in the order of arrival. The reports come from another thread, hence
// the lock.
struct Progress {
    std::mutex lock;
    std::vector<std::pair<int32_t, int32_t>> values;
};

void OnProgress(OptrinetHandle, OptrinetHandle upgrade, int32_t first, int32_t second, void *user) {
    auto *p = static_cast<Progress *>(user);
    std::lock_guard<std::mutex> l(p->lock);
    EXPECT_GT(upgrade, 0);
    EXPECT_LE(upgrade, OptrinetHandle(UINT32_MAX)) << "handles fit 32 bits";
    p->values.emplace_back(first, second);
}

// Polls for up to 10 s and returns the last state seen, which the caller compares again. A
// negative value is an error code, such as -10003 for an unknown handle, and ends the wait at once
// because the wanted state can no longer come.
int32_t AwaitState(OptrinetHandle upgrade, int32_t wanted) {
    int32_t state = 0;
    testsupport::wait_until(
        [&] {
            state = Optrinet_GetUpgradeState(upgrade);
            return state == wanted || state < 0;
        },
        std::chrono::seconds(10));
    return state;
}

TEST_F(DevControlTest, FirmwareUpgradeSessions) {
    const std::string firmware = Keep(TempPath("firmware.bin"));
    ASSERT_EQ(std::system(("head -c 5000000 /dev/urandom > '" + firmware + "'").c_str()), 0);
    Progress progress;
    const OptrinetHandle upgrade =
        Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgress, &progress, nullptr);
    ASSERT_NE(upgrade, 0) << Optrinet_GetLastError();
    // State 1 is the finished upgrade. Waiting for it first means the device has the whole file
    // when it is asked what it rebuilt.
    ASSERT_EQ(AwaitState(upgrade, 1), 1);
    auto u = one->device.Ok("upgraded");
    ASSERT_EQ(u.size(), 5u);
    // 152 full pieces carry 4980736 bytes, and a last one carries the remaining 19264.
    EXPECT_EQ(u[0], "153") << "5000000 bytes in pieces of 32768";
    EXPECT_EQ(u[1], "-");
    EXPECT_EQ(u[2], Sha256(firmware)) << "the device rebuilt the file";
    EXPECT_EQ(Unhex(u[3]), firmware.substr(firmware.rfind('/') + 1)) << "the base name";
    EXPECT_EQ(u[4], "5000000");
    {
        // The block gives the lock back before the handle is closed: the close waits for running
        // events, and OnProgress needs this same lock to finish.
        std::lock_guard<std::mutex> l(progress.lock);
        ASSERT_GE(progress.values.size(), 3u);
        // The first report holds the file's size and the piece size.
        EXPECT_EQ(progress.values.front(), std::make_pair(5000000, 32768));
        EXPECT_EQ(progress.values.back(), std::make_pair(0, -1)) << "515: ended";
    }
    EXPECT_EQ(Optrinet_CloseUpgradeHandle(upgrade), 1);
    // Closing forgets the handle, so a state query and a second close both end in the code for an
    // unknown handle.
    EXPECT_EQ(Optrinet_GetUpgradeState(upgrade), -10003);
    EXPECT_EQ(Optrinet_CloseUpgradeHandle(upgrade), 0) << "a second close";
    EXPECT_EQ(Optrinet_GetLastError(), -10003);

    // Refused at the first piece: failed.
    one->device.Ok("upgrade 100 512 515");
    // The announcement went through, so a handle is given and the refusal shows only later, as
    // state 3. The failed upgrade still has to be closed. A refused announcement, as in the next
    // case, gives no handle at all.
    const OptrinetHandle refused =
        Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgress, &progress, nullptr);
    ASSERT_NE(refused, 0);
    EXPECT_EQ(AwaitState(refused, 3), 3);
    EXPECT_EQ(Optrinet_CloseUpgradeHandle(refused), 1);

    // A refused announcement, a missing file, a name too long for the channel.
    one->device.Ok("upgrade 203 0 515");
    EXPECT_EQ(Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgress, &progress, nullptr), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11301);
    // The device is still set to refuse announcements, so getting -10008 and not -11301 shows that
    // the missing file is reported first.
    EXPECT_EQ(Optrinet_Upgrade(one->handle, "/nonexistent/fw.bin", 0, OnProgress, &progress, nullptr), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10008);
    const std::string announcements = one->device.Ok("count 1520")[0];
    // "/tmp/" and 251 letters make a path of 256 characters. No such file exists, yet the code is
    // -10002 and not -10008, so the length is judged before the file is looked for.
    const std::string longName = "/tmp/" + std::string(251, 'n');
    EXPECT_EQ(Optrinet_Upgrade(one->handle, longName.c_str(), 0, OnProgress, &progress, nullptr), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
    EXPECT_EQ(one->device.Ok("count 1520")[0], announcements) << "nothing sent";
    EXPECT_EQ(Optrinet_GetUpgradeState(12345), -10003);
}

// The added millisecond per report stretches the upgrade, so that a close from the test's thread
// is more likely to meet a report in progress.
void OnSlowProgress(OptrinetHandle device, OptrinetHandle upgrade, int32_t first, int32_t second,
                    void *user) {
    OnProgress(device, upgrade, first, second, user);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(DevControlTest, ClosingARunningUpgradeWaitsOutItsEvents) {
    const std::string firmware = Keep(TempPath("running.bin"));
    ASSERT_EQ(std::system(("head -c 2000000 /dev/urandom > '" + firmware + "'").c_str()), 0);
    for (int round = 0; round < 5; ++round) {
        // Each round has its own Progress, freed at the round's end. A report arriving after the
        // close would therefore write to freed memory, which is why the close has to wait the
        // reports out.
        auto progress = std::make_unique<Progress>();
        const OptrinetHandle upgrade =
            Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnSlowProgress, progress.get(), nullptr);
        ASSERT_NE(upgrade, 0);
        // The rounds close after 0, 2, 4, 6 and 8 ms, to catch the sender at different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * round));
        // Once the close is back no event reaches the session or its user value.
        EXPECT_EQ(Optrinet_CloseUpgradeHandle(upgrade), 1) << round;
        size_t seen;
        {
            std::lock_guard<std::mutex> l(progress->lock);
            seen = progress->values.size();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Declared after `progress`, so the lock is released before the object that holds it is
        // destroyed.
        std::lock_guard<std::mutex> l(progress->lock);
        EXPECT_EQ(progress->values.size(), seen) << round;
    }
}

std::atomic<int> g_selfCloses{0};

// Only a successful close counts, and a handle can be closed successfully once, so one upgrade
// adds 1 at most.
void OnProgressCloses(OptrinetHandle, OptrinetHandle upgrade, int32_t, int32_t, void *) {
    if (Optrinet_CloseUpgradeHandle(upgrade))
        g_selfCloses++;
}

// The close is called on the thread that delivers the report. It must not wait for that report to
// end, as it does when another thread closes, or it would wait for itself.
TEST_F(DevControlTest, AProgressCallbackMayCloseItsOwnUpgrade) {
    const std::string firmware = Keep(TempPath("self.bin"));
    ASSERT_EQ(std::system(("head -c 200000 /dev/urandom > '" + firmware + "'").c_str()), 0);
    // The counter is global and keeps its value when the test is repeated in one process.
    g_selfCloses = 0;
    const OptrinetHandle upgrade =
        Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgressCloses, nullptr, nullptr);
    ASSERT_NE(upgrade, 0);
    testsupport::wait_until([&] { return Optrinet_GetUpgradeState(upgrade) == -10003; },
                            std::chrono::seconds(3));
    EXPECT_EQ(Optrinet_GetUpgradeState(upgrade), -10003);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // no second report comes
    EXPECT_EQ(g_selfCloses.load(), 1);
}

// A progress callback that closes its own upgrade and goes on for a while after.
struct Lingering {
    std::mutex lock;
    std::condition_variable changed;
    // The handshake between the two threads, all under `lock`: the callback sets `closed` once its
    // close has succeeded, the test sets `released` after the clean-up, and the callback sets
    // `returned` on its way out.
    bool closed = false, released = false, returned = false;
    int late = 0; // reports after the close
};
// The upgrade is started with a null user value, so the callback finds its state here.
Lingering *g_lingering = nullptr;

void OnProgressClosesAndLingers(OptrinetHandle, OptrinetHandle upgrade, int32_t, int32_t, void *) {
    Lingering &l = *g_lingering;
    {
        std::lock_guard<std::mutex> lock(l.lock);
        // The first report passes and stays below; later ones are counted and leave. `returned` is
        // tested as well because `closed` stays false when the close fails, and the callback
        // should linger only once even then.
        if (l.closed || l.returned) {
            ++l.late;
            return;
        }
    }
    // Called without holding the lock, so the library is never entered with it taken.
    const bool closed = Optrinet_CloseUpgradeHandle(upgrade) == 1;
    std::unique_lock<std::mutex> lock(l.lock);
    l.closed = closed;
    l.changed.notify_all();
    // Until the host's thread has seen what its clean-up left, or a while.
    l.changed.wait_for(lock, std::chrono::milliseconds(Scaled(500)), [&] { return l.released; });
    l.returned = true;
    l.changed.notify_all();
}

// The logout and the clean-up come from the host's thread while that callback still
// runs on the sender's thread: the clean-up joins the sender, and leaves nothing.
TEST_F(DevControlTest, AnUpgradeClosedFromItsOwnCallbackIsJoinedByTheCleanUp) {
    const std::string firmware = Keep(TempPath("lingering.bin"));
    ASSERT_EQ(std::system(("head -c 200000 /dev/urandom > '" + firmware + "'").c_str()), 0);
    // The fixture's session and library are taken down first, so the thread count that follows is
    // the one to expect after a complete clean-up. Both are then started again for the upgrade
    // itself.
    one.reset();
    Optrinet_Cleanup();
    const size_t cleaned = ThreadCount();
    ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
    one = std::make_unique<Logged>();
    ASSERT_NE(one->handle, 0);
    static Lingering lingering; // outlives a sender the clean-up did not join
    g_lingering = &lingering;
    const OptrinetHandle upgrade =
        Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgressClosesAndLingers, nullptr, nullptr);
    ASSERT_NE(upgrade, 0) << Optrinet_GetLastError();
    {
        std::unique_lock<std::mutex> lock(lingering.lock);
        // Once `closed` is seen, the callback is lingering in its wait. The block then frees the
        // lock, which the callback needs to get out of that wait.
        ASSERT_TRUE(lingering.changed.wait_for(lock, std::chrono::milliseconds(Scaled(5000)),
                                               [&] { return lingering.closed; }));
    }
    EXPECT_EQ(Optrinet_Logout(one->handle), 1);
    // Keeps the destructor in TearDown from logging the same session out again.
    one->handle = 0;
    // This call is expected to last until the callback's wait runs out and the sender's thread
    // ends.
    EXPECT_EQ(Optrinet_Cleanup(), 1);
    EXPECT_EQ(ThreadCount(), cleaned) << "threads left after the clean-up:\n" << ThreadNames();
    std::unique_lock<std::mutex> lock(lingering.lock);
    lingering.released = true;
    lingering.changed.notify_all();
    // The condition is checked before any waiting, so this passes at once when the callback has
    // already returned, as it has after a join.
    EXPECT_TRUE(lingering.changed.wait_for(lock, std::chrono::milliseconds(Scaled(5000)),
                                           [&] { return lingering.returned; }));
    EXPECT_EQ(lingering.late, 0);
}

TEST_F(DevControlTest, LogoutClosesOnlyItsOwnUpgrades) {
    const std::string firmware = Keep(TempPath("small.bin"));
    // 70000 bytes are three pieces: two of 32768 and one of 4464.
    ASSERT_EQ(std::system(("head -c 70000 /dev/urandom > '" + firmware + "'").c_str()), 0);
    // A second device with a session of its own. Being local, it logs out when the test body ends,
    // before TearDown cleans the library up.
    Logged two;
    ASSERT_NE(two.handle, 0);
    // Both upgrades report into this one object; it is only a sink here and its values are not
    // checked.
    Progress progress;
    const OptrinetHandle first =
        Optrinet_Upgrade(one->handle, firmware.c_str(), 0, OnProgress, &progress, nullptr);
    const OptrinetHandle second =
        Optrinet_Upgrade(two.handle, firmware.c_str(), 0, OnProgress, &progress, nullptr);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    // Both are finished before the logout, so a state of 1 afterwards shows that the second handle
    // is still known, while the first must have become unknown.
    ASSERT_EQ(AwaitState(first, 1), 1);
    ASSERT_EQ(AwaitState(second, 1), 1);
    EXPECT_EQ(two.device.Ok("upgraded")[2], Sha256(firmware));
    Optrinet_Logout(one->handle);
    one->handle = 0;
    EXPECT_EQ(Optrinet_GetUpgradeState(first), -10003);
    EXPECT_EQ(Optrinet_GetUpgradeState(second), 1);
    // Closed by hand while `progress` still exists, since it is destroyed before `two` logs out.
    EXPECT_EQ(Optrinet_CloseUpgradeHandle(second), 1);
}

} // namespace
