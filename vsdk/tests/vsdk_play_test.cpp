/*
 * Takes live play, archive play, exports and firmware upgrades through start, control and stop,
 * mostly by public calls against a scripted backend. A test logs in, fetches the backend of that
 * login, and uses it to script failures, push frames or count what reached the device. Archive
 * frames pass a pacer and arrive later, so those tests wait for a count and stop the play before
 * its sink goes out of scope. Play and export records sit in tables shared by all sessions, which
 * the tests look into under the matching lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "minimal_backend.h"
#include "session_fixture.h"
#include "vsdk/util/vsdk_utils.h"
#include "wait_until.h"

namespace {

using namespace vsdk_test;
using namespace std::chrono_literals;

// Collects what a play delivers. The vectors need the lock because callbacks may come from another
// thread; frames is atomic so that a waiting test can poll it without the lock.
struct Sink {
    std::mutex lock;
    std::vector<uint64_t> handles;
    std::vector<bool> audio;
    std::atomic<int> frames{0};
    static void callback(uint64_t handle, const VSDK_FrameInfo *frame, void *userData) {
        auto *s = static_cast<Sink *>(userData);
        std::lock_guard<std::mutex> l(s->lock);
        s->handles.push_back(handle);
        s->audio.push_back(frame->isAudio);
        // Raised after both vectors have grown, so a test that sees the count can rely on the
        // entries being there.
        ++s->frames;
    }
};

// Polls until the condition holds or the limit runs out. Three seconds is only the upper bound; a
// passing test goes on as soon as the frames are in.
template <class Pred> bool waitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
    return testsupport::wait_until(pred, limit);
}

// The info struct ends with this function, but the play keeps the pointer to the sink, so the sink
// must outlive the play. EXPECT is used because ASSERT does a bare return and cannot stand in a
// function that returns a value.
uint64_t startArchive(VSDK_LoginId id, Sink &sink, VSDK_Result *r = nullptr) {
    VSDK_ArchivePlayInfo info;
    info.callback = &Sink::callback;
    info.userData = &sink;
    // The fourth field is not the hour: 7, 30, 0 are hour, minute and second, so the range runs
    // from 07:30 to 08:15.
    info.start = {2024, 3, 5, 0, 7, 30, 0};
    info.end = {2024, 3, 5, 0, 8, 15, 0};
    EXPECT_TRUE(VSDK_archiveVideoPlay(id, &info, r));
    EXPECT_NE(info.playHandle, 0u);
    return info.playHandle;
}

// The export takes the command by address. In these tests 1 pauses, 2 resumes, 3 slows down and 4
// speeds up.
bool control(VSDK_LoginId id, uint64_t handle, int command, VSDK_Result *r) {
    return VSDK_archiveVideoPlayControl(id, handle, &command, r);
}

// ------------------------------------------------------------------ live

TEST_F(SessionTest, LivePlayDeliversAndStops) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    VSDK_LivePlayInfo info;
    info.callback = &Sink::callback;
    info.userData = &sink;
    LogCapture log;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_liveVideoPlay(id, &info, &r));
    EXPECT_TRUE(log.contains("BaseSdkInterface::liveVideoPlay() playInfo->playHandle: 0x"));
    // Live frames are not paced, so the count can be checked right after the call, without
    // waiting.
    backend->deliverLiveFrames(3);
    EXPECT_EQ(sink.frames.load(), 3);
    EXPECT_EQ(sink.handles[0], info.playHandle);
    EXPECT_TRUE(VSDK_liveVideoStop(id, info.playHandle, &r));
    // The device still sends a frame after the stop; with the play record gone it must not reach
    // the sink.
    backend->deliverLiveFrames(1);
    EXPECT_EQ(sink.frames.load(), 3);
    EXPECT_FALSE(VSDK_liveVideoStop(id, info.playHandle, &r));
    EXPECT_EQ(r.code, 7);
    EXPECT_TRUE(log.contains("BaseSdkInterface::liveVideoStop() invalid playHandle: " +
                             vsdk::toHexString(info.playHandle)));
}

TEST_F(SessionTest, LivePlayArguments) {
    const VSDK_LoginId id = loginAs(7);
    VSDK_LivePlayInfo info; // no callback
    VSDK_Result r;
    // Both the login and the callback are wrong here. Code 5 shows that the arguments are checked
    // before the login; once the callback is set, the same login gives 6.
    EXPECT_FALSE(VSDK_liveVideoPlay(id + 5, &info, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(VSDK_liveVideoPlay(id, nullptr, &r));
    EXPECT_EQ(r.code, 5);
    info.callback = &Sink::callback;
    EXPECT_FALSE(VSDK_liveVideoPlay(id + 5, &info, &r));
    EXPECT_EQ(r.code, 6);
}

TEST_F(SessionTest, FailedLiveStartLeavesNothingRegistered) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    // Makes the device refuse the start. Its code and subcode must reach the caller unchanged.
    backend->script("doLiveVideoPlay", {false, {VSDK_ERR_LIVE_OPEN, 42, 0}});
    Sink sink;
    VSDK_LivePlayInfo info;
    info.callback = &Sink::callback;
    info.userData = &sink;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_liveVideoPlay(id, &info, &r));
    EXPECT_EQ(r.code, 26);
    EXPECT_EQ(r.subcode, 42);
    // The handle must be 0 after a failed start, so the caller holds nothing that looks like a
    // running play.
    EXPECT_EQ(info.playHandle, 0u);
    backend->deliverLiveFrames(1);
    EXPECT_EQ(sink.frames.load(), 0);
    EXPECT_TRUE(VSDK_logout(id, nullptr));
    EXPECT_EQ(backend == nullptr, false);
    // The failed play must not keep the backend alive after the logout.
    EXPECT_EQ(TestDevices::liveBackends(), 0);
}

// ------------------------------------------------------------------ archive

TEST_F(SessionTest, ArchiveFramesArePacedToTheCallback) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    const auto start = std::chrono::steady_clock::now();
    // Ten video frames plus one audio frame for every five of them make the 12 awaited below.
    ASSERT_TRUE(backend->pushArchiveFrames(handle, 10, 50, 5)); // 50 fps: one frame per tick
    ASSERT_TRUE(waitFor([&] { return sink.frames.load() == 12; }));
    // Ten frames have nine gaps of 20 ms between them, which gives the lower bound of 180 ms.
    // There is no upper bound, as a busy machine may be slower.
    const auto took = std::chrono::steady_clock::now() - start;
    // Ten video frames at 20 ms apiece: about 200 ms, not all at once.
    EXPECT_GE(took, 180ms);
    // Stopped while the sink lives: a callback may still be returning from its last frame.
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr));
    std::lock_guard<std::mutex> l(sink.lock);
    EXPECT_EQ(sink.handles.front(), handle);
    EXPECT_EQ(std::count(sink.audio.begin(), sink.audio.end(), true), 2);
}

TEST_F(SessionTest, ArchiveControlPauseAndResume) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    VSDK_Result r;
    // Resume of a play never paused: true, the device is not asked.
    EXPECT_TRUE(control(id, handle, 2, &r));
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 0);
    // Only from here on does a resume have something to do and reach the device.
    EXPECT_TRUE(control(id, handle, 1, &r));
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 1);
    // Speed changes are refused while paused.
    EXPECT_FALSE(control(id, handle, 3, &r));
    EXPECT_EQ(r.code, 5);
    EXPECT_FALSE(control(id, handle, 4, &r));
    EXPECT_EQ(r.code, 5);
    // Frames wait while paused.
    backend->pushArchiveFrames(handle, 3, 50);
    // A window for a frame while paused: what is checked is that none comes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.frames.load(), 0);
    EXPECT_TRUE(control(id, handle, 2, &r));
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 1);
    EXPECT_TRUE(control(id, handle, 2, &r));
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 1); // not asked again
    // The three frames pushed during the pause were held back, not dropped.
    EXPECT_TRUE(waitFor([&] { return sink.frames.load() == 3; }));
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr)); // before the sink goes
}

// When the device refuses to resume, the play is started anew in its place. The start count tells
// the two ways apart: 1 for the first start, one more for each restart.
TEST_F(SessionTest, FailedResumeRestartsThePlay) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    VSDK_Result r;
    ASSERT_TRUE(control(id, handle, 1, &r));
    backend->script("archiveVideoResume", {false, {36, 1, 0}});
    backend->script("doArchiveVideoPlay", {false, {35, 2, 0}});
    EXPECT_FALSE(control(id, handle, 2, &r)); // the restart failed: still paused on the device
    // The caller sees the 35 of the failed restart, not the 36 of the resume that led to it.
    EXPECT_EQ(r.code, 35);
    EXPECT_EQ(backend->callCount("doArchiveVideoPlay"), 2);
    backend->script("doArchiveVideoPlay", {true, {}});
    // The play still counted as paused after the failure, so the same command tries again and this
    // time the restart works.
    EXPECT_TRUE(control(id, handle, 2, &r));
    EXPECT_EQ(backend->callCount("doArchiveVideoPlay"), 3);
    EXPECT_TRUE(control(id, handle, 2, &r)); // restarted: nothing more to resume
    EXPECT_EQ(backend->callCount("doArchiveVideoPlay"), 3);
}

TEST_F(SessionTest, SpeedSteps) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    VSDK_Result r;
    // Steps run from -4 to 4 and a play begins at 0. Four slower commands reach the lower end and
    // the fifth is refused.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(control(id, handle, 3, &r)) << i;
    // Filled with sevens because hitting the end of the range is a special case: the call returns
    // false, yet the record must say code 0.
    r = {7, 7, 7};
    EXPECT_FALSE(control(id, handle, 3, &r));
    EXPECT_EQ(r.code, 0);
    // The refused fifth command never got to the device.
    EXPECT_EQ(backend->callCount("archiveVideoSlowDown"), 4);
    // Eight steps lead from -4 up to 4; the ninth is refused in the same way.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(control(id, handle, 4, &r)) << i;
    EXPECT_FALSE(control(id, handle, 4, &r));
    EXPECT_EQ(r.code, 0);
    for (int command : {0, 5, -1}) {
        EXPECT_FALSE(control(id, handle, command, &r)) << command;
        EXPECT_EQ(r.code, 5);
    }
    EXPECT_FALSE(VSDK_archiveVideoPlayControl(id, handle, nullptr, &r));
    EXPECT_EQ(r.code, 5);
    // A valid command with an unknown handle gives 7, unlike the 5 for a bad command.
    EXPECT_FALSE(control(id, handle + 8, 1, &r));
    EXPECT_EQ(r.code, 7);
}

TEST_F(SessionTest, ArchiveStopAndFailedStart) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    VSDK_Result r;
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, &r));
    EXPECT_FALSE(backend->pushArchiveFrames(handle, 1, 25)); // no longer registered
    EXPECT_FALSE(VSDK_archiveVideoStop(id, handle, &r));
    EXPECT_EQ(r.code, 7);
    backend->script("doArchiveVideoPlay", {false, {35, 9, 0}});
    // Needs no user data, since the scripted failure ends the start before any frame could arrive.
    VSDK_ArchivePlayInfo info;
    info.callback = &Sink::callback;
    EXPECT_FALSE(VSDK_archiveVideoPlay(id, &info, &r));
    EXPECT_EQ(r.code, 35);
    EXPECT_EQ(info.playHandle, 0u);
    info.callback = nullptr;
    EXPECT_FALSE(VSDK_archiveVideoPlay(id, &info, &r));
    EXPECT_EQ(r.code, 5);
}

// A play handle names a play of its own session only.
TEST_F(SessionTest, HandlesOfAnotherSessionAreRefused) {
    const VSDK_LoginId a = loginAs(7);
    // The same family as the first session, so only the owner of the play can make the difference.
    const VSDK_LoginId b = loginAs(7);
    Sink sink;
    const uint64_t handle = startArchive(a, sink);
    VSDK_Result r;
    EXPECT_FALSE(VSDK_archiveVideoStop(b, handle, &r));
    EXPECT_EQ(r.code, 7);
    EXPECT_FALSE(control(b, handle, 1, &r));
    EXPECT_EQ(r.code, 7);
    // The owner can still stop the play, so the refused calls did not harm it.
    EXPECT_TRUE(VSDK_archiveVideoStop(a, handle, &r));
}

TEST_F(SessionTest, LogoutStopsOnlyItsOwnPlays) {
    const VSDK_LoginId a = loginAs(7);
    const VSDK_LoginId b = loginAs(1);
    // Both plays of the first session share one sink, while the second session has its own.
    Sink sa, sb;
    const uint64_t a1 = startArchive(a, sa);
    const uint64_t a2 = startArchive(a, sa);
    const uint64_t b1 = startArchive(b, sb);
    ScriptedBackend *backendA = TestDevices::backendOf(a);
    ScriptedBackend *backendB = TestDevices::backendOf(b);
    (void)backendA;
    ASSERT_TRUE(VSDK_logout(a, nullptr));
    {
        // Lookups in the shared table are made with its lock held. The block ends the lock before
        // the calls below, which work on the same table.
        std::shared_lock<std::shared_mutex> l(BaseSdkInterface::archivePlayLock());
        EXPECT_EQ(BaseSdkInterface::findArchivePlayInfo(a1), nullptr);
        EXPECT_EQ(BaseSdkInterface::findArchivePlayInfo(a2), nullptr);
        EXPECT_NE(BaseSdkInterface::findArchivePlayInfo(b1), nullptr);
    }
    // The other session's play must still deliver frames, and its device must not have seen a
    // stop.
    ASSERT_TRUE(backendB->pushArchiveFrames(b1, 2, 50));
    EXPECT_TRUE(waitFor([&] { return sb.frames.load() == 2; }));
    EXPECT_EQ(backendB->callCount("doArchiveVideoStop"), 0);
    EXPECT_TRUE(VSDK_archiveVideoStop(b, b1, nullptr)); // before the sink goes
}

TEST_F(SessionTest, PositionFollowsTheLastReleasedFrame) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    Sink sink;
    const uint64_t handle = startArchive(id, sink);
    // Used after the lock is released. That works only because the play stays registered until the
    // stop at the end of the test.
    VSDK_ArchivePlayInfoInternal *record = nullptr;
    {
        std::shared_lock<std::shared_mutex> l(BaseSdkInterface::archivePlayLock());
        record = BaseSdkInterface::findArchivePlayInfo(handle);
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(BaseSdkInterface::currentArchivePosition(record).minute, 30); // the start
    backend->pushArchiveFrames(handle, 3, 50);
    ASSERT_TRUE(waitFor([&] { return sink.frames.load() == 3; }));
    // Before the first frame the position was the requested start; now it comes from the last
    // frame handed out, whose own time stamp has replaced the 07:30.
    const VSDK_DateTime pos = BaseSdkInterface::currentArchivePosition(record);
    EXPECT_EQ(pos.year, 2024);
    EXPECT_EQ(pos.second, 2); // the third frame
    EXPECT_EQ(BaseSdkInterface::getSpeedStep(record), 0);
    EXPECT_TRUE(VSDK_archiveVideoStop(id, handle, nullptr)); // before the sink goes
}

// ------------------------------------------------------------------ export

struct ExportSink {
    // An export callback has no user data pointer, so the arguments can only be kept in static
    // storage.
    static void callback(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *, long total,
                         long count) {
        last = {int(stage), int(percent), total, count};
    }
    struct Call {
        int stage, percent;
        long total, count;
    };
    static Call last;
};
ExportSink::Call ExportSink::last;

TEST_F(SessionTest, ExportStartAndStop) {
    const VSDK_LoginId id = loginAs(7);
    VSDK_ExportInfo info;
    info.directory = "/tmp/exports";
    info.format = 3;
    VSDK_Result r;
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_NE(info.exportHandle, 0u);
    EXPECT_TRUE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    // The first stop removed the export, so its handle is unknown by now.
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    EXPECT_EQ(r.code, 7);
    // A wrong login is reported as 6 even though the handle is no longer valid either.
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id + 9, info.exportHandle, &r));
    EXPECT_EQ(r.code, 6);
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, nullptr, &r));
    EXPECT_EQ(r.code, 5);
}

TEST_F(SessionTest, ExportThatGotNoHandleFails) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    // The backend reports success but supplies handle 0. Such an export could not be found or
    // stopped later, so the start must count as failed with code 38.
    backend->script("exportHandleZero", {});
    VSDK_ExportInfo info;
    LogCapture log;
    VSDK_Result r;
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(info.exportHandle, 0u);
    EXPECT_TRUE(log.contains("BaseSdkInterface::addArchiveVideoExportInfo() invalid playHandle: "));
    // Now the start itself fails, and the device's subcode 3 is handed on.
    backend->script("doArchiveVideoStartExport", {false, {38, 3, 0}});
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &info, &r));
    EXPECT_EQ(r.subcode, 3);
}

TEST_F(SessionTest, LogoutStopsExports) {
    const VSDK_LoginId id = loginAs(7);
    ScriptedBackend *backend = TestDevices::backendOf(id);
    VSDK_ExportInfo info;
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, nullptr));
    ASSERT_TRUE(VSDK_logout(id, nullptr));
    (void)backend;
    // The lock is taken after the logout has finished, so the logout can use the table freely.
    std::shared_lock<std::shared_mutex> l(BaseSdkInterface::exportLock());
    EXPECT_EQ(BaseSdkInterface::findExportInfo(info.exportHandle), nullptr);
}

TEST(ExportNames, PathsAndWorkFiles) {
    VSDK_ExportInfoInternal record;
    record.channel = 0;
    record.start = {2024, 3, 5, 0, 7, 30, 0};
    record.end = {2024, 3, 5, 0, 8, 15, 0};
    record.directory = "C:/Video";
    // The name holds the channel counted from 1, the start down to the minute and the end as hour
    // and minute: channel 0 gives "1". A slash is added because the directory has none at its end.
    EXPECT_EQ(BaseSdkInterface::makeExportFilePath(&record, 3), "C:/Video/1_202403050730_0815.mp4");
    record.directory = "C:\\Video\\";
    record.channel = 11;
    // The directory already ends in a backslash, so no separator is added. Channel 11 becomes 12,
    // and format 2 gives avi where 3 gave mp4.
    EXPECT_EQ(BaseSdkInterface::makeExportFilePath(&record, 2), "C:\\Video\\12_202403050730_0815.avi");
    record.directory = "/v/";
    // An unknown format leaves the name ending in its dot.
    EXPECT_EQ(BaseSdkInterface::makeExportFilePath(&record, 9), "/v/12_202403050730_0815.");

    // Work files of exports started in the same second differ.
    const std::string dir = ::testing::TempDir() + "vsdk_work_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // The set of names in use belongs to the whole process, so the checks compare with this count
    // instead of with 0.
    const size_t namesBefore = BaseSdkInterface::exportFileNamesInUse();
    {
        VSDK_ExportInfoInternal a, b, c;
        a.directory = b.directory = c.directory = dir;
        const std::string na = BaseSdkInterface::makeExportFileName(&a, 1);
        const std::string nb = BaseSdkInterface::makeExportFileName(&b, 1);
        // Cuts the five characters of ".h264" off and adds a suffix, so "x.h264" becomes
        // "x_2.h264". The file exists on disk without being in the set of names in use.
        std::ofstream(nb.substr(0, nb.size() - 5) + "_2.h264") << "taken"; // a file already there
        const std::string nc = BaseSdkInterface::makeExportFileName(&c, 1);
        EXPECT_NE(na, nb);
        EXPECT_NE(nb, nc);
        EXPECT_NE(na, nc);
        EXPECT_EQ(a.workFilePath, na);
        EXPECT_EQ(na.rfind(dir + "/", 0), 0u);
        EXPECT_EQ(na.substr(na.size() - 5), ".h264");
        // A second name for the same record gives the first back.
        const std::string again = BaseSdkInterface::makeExportFileName(&c, 1);
        // The record holds the name handed out last, and the count below stays at three for three
        // records.
        EXPECT_EQ(c.workFilePath, again);
        EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), namesBefore + 3);
        // A copy of a record is another export's: it holds no name of its own.
        { VSDK_ExportInfoInternal copy(a); }
        // The destroyed copy must not have released the name that its source still uses.
        EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), namesBefore + 3);
    }
    // Every name goes with its export's record.
    EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), namesBefore);
    std::filesystem::remove_all(dir);
}

// The callback takes the percentage as uint8_t, so 300 arrives as 300 - 256 = 44, while total and
// count pass unchanged.
TEST(ExportNames, CallbackGetsPercentCutTo8Bits) {
    VSDK_ExportInfoInternal record;
    record.callback = &ExportSink::callback;
    BaseSdkInterface::callExportCallback(&record, 0, 300, 4, 2);
    EXPECT_EQ(ExportSink::last.stage, 0);
    EXPECT_EQ(ExportSink::last.percent, 300 & 0xff);
    EXPECT_EQ(ExportSink::last.total, 4);
    EXPECT_EQ(ExportSink::last.count, 2);
    record.callback = nullptr;
    BaseSdkInterface::callExportCallback(&record, 2, 100, 1, 1); // nothing to call
    // A null record is accepted as well and does nothing.
    BaseSdkInterface::callExportCallback(nullptr, 2, 100, 1, 1);
}

// ------------------------------------------------------------------ firmware upgrade records

class UpgradeBackend : public ScriptedBackend {
public:
    UpgradeBackend() : ScriptedBackend(7) {}
    bool doFirmwareStartUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *) override {
        // The device's own id, distinct from the handle the caller gets. Finding 321 again at
        // close shows that the stop reached the same record.
        info->nativeId = 321;
        // Lets the test fire the callback itself, as a device would during an upgrade. The pointer
        // is of use only while the upgrade runs.
        started = info;
        return startOk;
    }
    bool doFirmwareCloseUpgrade(VSDK_FirmwareUpgradeInfoInternal *info, VSDK_Result *) override {
        closedNative = info->nativeId;
        return true;
    }
    VSDK_FirmwareUpgradeInfoInternal *started = nullptr;
    uint64_t closedNative = 0;
    bool startOk = true;
};

TEST(FirmwareRecords, StartStopFindsTheRunningUpgrade) {
    UpgradeBackend backend;
    // Static so that the lambda can use it without a capture; with a capture it would not convert
    // to a plain function pointer.
    static int states = 0;
    VSDK_FirmwareUpgradeInfo info;
    info.callback = [](VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *, void *ud) {
        states += state + percent;
        return *static_cast<int *>(ud);
    };
    int answer = 7;
    info.userData = &answer;
    VSDK_Result r;
    ASSERT_TRUE(backend.firmwareStartUpgrade(&info, &r));
    EXPECT_NE(info.upgradeHandle, 0u);
    // 296 is cut to 8 bits and arrives as 40, so states grows by 2 + 40. The 7 is the callback's
    // own answer, read through the user data and handed back.
    EXPECT_EQ(BaseSdkInterface::callFirmwareCallback(backend.started, 2, 256 + 40), 7);
    EXPECT_EQ(states, 2 + 40);
    EXPECT_TRUE(backend.firmwareStopUpgrade(&info, &r));
    EXPECT_EQ(backend.closedNative, 321u);
    // The first stop removed the record, so the same info no longer names a running upgrade.
    EXPECT_FALSE(backend.firmwareStopUpgrade(&info, &r));
    EXPECT_EQ(r.code, 7);
    backend.startOk = false;
    VSDK_FirmwareUpgradeInfo other;
    EXPECT_FALSE(backend.firmwareStartUpgrade(&other, &r));
    // As with plays, a failed start leaves the handle at 0.
    EXPECT_EQ(other.upgradeHandle, 0u);
    EXPECT_FALSE(backend.firmwareStartUpgrade(nullptr, &r));
    EXPECT_EQ(r.code, 5);
}

} // namespace

namespace {

// A backend that forgets its stop-alls still takes its records with it.
TEST(BackendEnd, LeftRecordsGoWithTheBackend) {
    auto backend = std::make_unique<vsdk_test::CountingBackend>();
    backend->startsArchivePlays = true;
    VSDK_ArchivePlayInfo info;
    // Does nothing, but it has to be set: a play without a callback is refused.
    info.callback = [](uint64_t, const VSDK_FrameInfo *, void *) {};
    ASSERT_TRUE(backend->archiveVideoPlay(&info, nullptr));
    {
        // The lock covers both the lookup and the use of the record, and the block frees it before
        // the backend is destroyed.
        std::shared_lock<std::shared_mutex> l(BaseSdkInterface::archivePlayLock());
        VSDK_ArchivePlayInfoInternal *record = BaseSdkInterface::findArchivePlayInfo(info.playHandle);
        ASSERT_NE(record, nullptr);
        VSDK_FrameInfo f;
        applyArchiveSchedule(*record, f);
        record->pacer.pushFrame(f, 25); // the pacer's timer now runs
    }
    // Nobody stopped the play, so the destructor has to remove the record while its pacer is still
    // active. A record left behind would outlast the backend it belongs to.
    backend.reset();
    std::shared_lock<std::shared_mutex> l(BaseSdkInterface::archivePlayLock());
    EXPECT_EQ(BaseSdkInterface::findArchivePlayInfo(info.playHandle), nullptr);
}

} // namespace
