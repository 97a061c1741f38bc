// What the Morvik and zlvuzevi backends do alike, as one typed test over both stand-in
// libraries and their Python fake recorders: live frames timed by the device's rate
// until the stop, an archive play through the pacer with its controls, an export that
// ffprobe reads back, firmware progress from a bundle in order, and PTZ commands
// mapped or refused. Each family's traits give its device's arguments, its records
// and what it checks beyond the shared part; the cases of one family alone stay in
// its own suite.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "bundle_support.h"
#include "export_reports.h"
#include "family_device_support.h"
#include "media_test_support.h"
#include "morvik_fixture.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/BaseSdkInterface.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "zlvuzevi_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace familytest;
using exporttest::ExportReports;

// The typed fixture is a family's own fixture (Family::Fixture), with what the shared
// cases and the family's traits read of it made public.
template <class Family> class RecorderBackend : public Family::Fixture {};

// The traits of one family, all static, which the typed tests reach through TypeParam. The checks
// are templates because T is the running typed fixture, which is itself derived from the nested
// Fixture. Every name a shared test uses must exist in each family's struct, even where the body
// is empty.
struct Morvik {
    // The using declarations make these members public, because the traits' static functions
    // aren't members of the fixture and couldn't reach them otherwise.
    class Fixture : public morviktest::MorvikDevice {
    public:
        using MorvikDevice::clip;
        using MorvikDevice::dir;
        using MorvikDevice::journalText;
        using MorvikDevice::log;
        using MorvikDevice::login;
        using MorvikDevice::loginInfo;
        using MorvikDevice::start;
    };

    // ---- live
    template <class T> static std::vector<std::string> liveArgs(T &) {
        // Rate 0 makes the device state no frame rate, so the shared test sees the fallback of 25
        // frames a second.
        return {"--clip", T::clip(), "--rate", "0", "--audio"};
    }
    // This hook and liveVideo run while the test holds the frame list's lock, so they must not
    // take it themselves.
    static void liveAudio(const VSDK_FrameInfo &f) { EXPECT_EQ(f.codecId, 0); }
    static void liveVideo(const VSDK_FrameInfo &, bool &) {}
    // Runs after the stop. Exactly one live request may have reached the device, and the callback
    // registry must no longer find a live context under 0.
    template <class T> static void liveChecks(T &t, bool) {
        const auto live = bodiesOf(t.log, 6);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(i32At(live[0], 4), 1); // channel
        EXPECT_EQ(i32At(live[0], 8), 1); // sub stream
        EXPECT_EQ(CallbackContextRegistry::instance().findLive(0), nullptr);
    }

    // ---- archive
    template <class T> static std::vector<std::string> archiveArgs(T &) {
        return {"--clip", T::clip(), "--frames", "200"};
    }
    static void archivePlay(VSDK_ArchivePlayInfo &play) {
        // Hour, minute and second are the last three values, and the 0 after the day is a separate
        // field. The range here is therefore 01:00:00 to 02:00:00.
        play.start = VSDK_DateTime{2024, 5, 6, 0, 1, 0, 0};
        play.end = VSDK_DateTime{2024, 5, 6, 0, 2, 0, 0};
        play.recordType = 2;
    }
    // The order matters: archiveChecks compares the device's log with these controls one by one.
    // The API's 4, 1, 2 reach this device as 3, 0, 1.
    static std::vector<int> archiveControls() { return {4, 1, 2}; } // faster, pause, resume
    template <class T> static void archiveChecks(T &t, const Frames &) {
        const auto requests = bodiesOf(t.log, 9);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(i32At(requests[0], 8), 3);          // file type of record type 2
        // The start time begins at 4 + 8 = 12, and the hour is its fourth 32-bit value, 12 bytes
        // further on.
        EXPECT_EQ(i32At(requests[0], 4 + 8 + 12), 1); // start hour
        const auto controls = bodiesOf(t.log, 10);
        // At least three, since only the first three entries are compared and later ones don't
        // matter.
        ASSERT_GE(controls.size(), 3u);
        EXPECT_EQ(i32At(controls[0], 4), 3); // faster
        EXPECT_EQ(i32At(controls[0], 8), 1);
        EXPECT_EQ(i32At(controls[1], 4), 0); // pause
        EXPECT_EQ(i32At(controls[2], 4), 1); // resume
    }

    // ---- export
    template <class T> static std::vector<std::string> exportArgs(T &) { return {"--clip", T::clip()}; }
    // The range is one minute, 01:01:00 to 01:02:00, but the length of the exported file comes
    // from the frames of the clip and not from these times.
    static void exportRange(VSDK_ExportInfo &info) {
        info.channel = 0;
        info.start = VSDK_DateTime{2024, 5, 6, 0, 1, 0, 0};
        info.end = VSDK_DateTime{2024, 5, 6, 0, 1, 1, 0};
    }
    static constexpr int kExportWidth = 1920;
    template <class T> static void exportChecks(T &, const nlohmann::json &probe) {
        // Frames last as the device's rate says: 25 frames at 25 fps.
        EXPECT_NEAR(mediatest::number(probe["format"], "duration"), 1.0, 0.04);
    }

    // ---- firmware
    static std::vector<std::string> firmwareArgs() { return {"--upgrade-steps", "30,70,100"}; }
    static constexpr size_t kFirmwareBytes = 100000;
    // How many upload reports come isn't fixed, so only the first report and the last six are
    // pinned. Upload must reach 100 before the device's own steps 30, 70 and 100 appear under
    // state 3, followed by the two closing reports.
    template <class T> static void firmwareChecks(T &t, const std::vector<std::pair<int, int>> &reports) {
        ASSERT_GE(reports.size(), 6u);
        const std::vector<std::pair<int, int>> tail(reports.end() - 5, reports.end());
        const std::vector<std::pair<int, int>> expected = {{3, 30}, {3, 70}, {3, 100}, {5, 101}, {99, 100}};
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(reports.front().first, VSDK_FIRMWARE_UPLOADING);
        // The report just before the five compared above. The size check of 6 at the top is what
        // makes this index valid.
        EXPECT_EQ(reports[reports.size() - 6], std::make_pair(2, 100));
        bool upgraded = false;
        // The type is fetched as raw json, because asking for it as text would throw on a log
        // entry whose type is a number.
        for (const auto &e : deviceLog(t.log))
            upgraded = upgraded || (e.value("type", nlohmann::json()) == "upgraded" &&
                                    e.value("bytes", 0) == int(kFirmwareBytes));
        EXPECT_TRUE(upgraded);
    }

    // ---- PTZ
    static constexpr int kPtzRequest = 17;
    // Pairs of API command and the command the device must receive. 8 and 9 change places, and so
    // do 10 and 11, so a plain pass-through would fail.
    static std::vector<std::pair<int, int>> ptzMap() {
        return {{0, 0}, {7, 7}, {8, 9}, {9, 8}, {10, 11}, {11, 10}};
    }
    // One below the range, one just past the last command 11, and one far outside.
    static std::vector<int> ptzRefused() { return {-1, 12, 1000}; }
    static void ptzCommand(VSDK_PtzCommand &, int) {}
    // The body starts with the channel, then the mapped command at 4, and the speed at 12.
    static void ptzBody(const std::vector<uint8_t> &body, const std::pair<int, int> &m) {
        EXPECT_EQ(i32At(body, 0), 2);
        EXPECT_EQ(i32At(body, 4), m.second);
        EXPECT_EQ(i32At(body, 12), 5);
    }
    template <class T> static void ptzChecks(T &, VSDK_LoginId) {}
};

// The second family's traits, with the same hooks as above. This fixture also has a journal of the
// library calls made, so the checks can look at the calls as well as at the requests the device
// logged.
struct Zlvuzevi {
    class Fixture : public zlvuzevitest::ZlvuzeviDevice {
    public:
        using ZlvuzeviDevice::addControl;
        using ZlvuzeviDevice::clip;
        using ZlvuzeviDevice::dir;
        using ZlvuzeviDevice::journalText;
        using ZlvuzeviDevice::log;
        using ZlvuzeviDevice::login;
        using ZlvuzeviDevice::loginInfo;
        using ZlvuzeviDevice::start;
        using ZlvuzeviDevice::tsClip;
    };
    // Request types of the fake recorder's log.
    static constexpr int kPlayback = 10, kDownload = 14, kPtz = 19;

    // ---- live
    template <class T> static std::vector<std::string> liveArgs(T &) {
        // The audio rate is passed as the index 2, and liveAudio expects it to arrive as 16000.
        return {"--clip", T::clip(), "--rate", "0", "--audio", "--audio-rate", "2"};
    }
    static void liveAudio(const VSDK_FrameInfo &f) { EXPECT_EQ(f.sampleRate, 16000); }
    // `sawKey` gathers over all video frames of the run and is never set back, so one key frame of
    // type 1 is enough for liveChecks. The other type allowed is 3.
    static void liveVideo(const VSDK_FrameInfo &f, bool &sawKey) {
        EXPECT_EQ(f.frameRate, 25);
        EXPECT_GE(f.dateTime.year, 2024);
        sawKey = sawKey || f.frameType == 1;
        EXPECT_TRUE(f.frameType == 1 || f.frameType == 3);
    }
    template <class T> static void liveChecks(T &t, bool sawKey) {
        // Channel 1, sub stream as play type 3; the callback set with 18.
        EXPECT_TRUE(std::regex_search(t.journalText(), std::regex("realplay [0-9]+ 1 3\n")));
        // The first number varies from run to run and is matched loosely. The newline ends the
        // pattern so that 18 can't match the start of a longer number.
        EXPECT_TRUE(std::regex_search(t.journalText(), std::regex("realcallback [0-9]+ set 18\n")));
        EXPECT_TRUE(sawKey);
    }

    // ---- archive
    template <class T> static std::vector<std::string> archiveArgs(T &) {
        return {"--clip", T::clip(), "--rate", "25"};
    }
    // Hour, minute and second are all different, so a swap of two fields in the request would be
    // noticed.
    static void archivePlay(VSDK_ArchivePlayInfo &play) {
        play.channel = 2;
        play.stream = 1;
        play.start = VSDK_DateTime{2026, 5, 6, 0, 7, 8, 9};
        play.end = VSDK_DateTime{2026, 5, 6, 0, 8, 0, 0};
    }
    static std::vector<int> archiveControls() { return {4, 3, 1, 2}; } // faster, slower, pause, resume
    // Takes the frame lock itself near its end, so the caller must not hold it yet.
    template <class T> static void archiveChecks(T &t, Frames &frames) {
        const std::string calls = t.journalText();
        // Only the presence of each call is checked, not the order. The trailing space keeps a
        // name from matching the beginning of a longer one.
        for (const char *call : {"fast ", "slow ", "pause ", "resume ", "stopplayback "})
            EXPECT_NE(calls.find(call), std::string::npos) << call;
        const auto requests = bodiesOf(t.log, kPlayback);
        ASSERT_EQ(requests.size(), 1u);
        const std::vector<uint8_t> &rec = requests[0];
        // A 4-byte lead comes before the 576-byte record, so offsets into the record are shifted
        // by 4.
        ASSERT_EQ(rec.size(), 4u + 576u);
        EXPECT_EQ(i32At(rec, 4), 2);     // channel
        EXPECT_EQ(i32At(rec, 8), 1);     // sub stream
        EXPECT_EQ(i32At(rec, 12), 2026); // start from the play's position
        // Each time is six 32-bit values, 24 bytes. The start lies at 12 with its hour at +12 and
        // second at +20, and the end follows at 12 + 24 = 36.
        EXPECT_EQ(i32At(rec, 12 + 12), 7);
        EXPECT_EQ(i32At(rec, 12 + 20), 9);
        EXPECT_EQ(i32At(rec, 36 + 12), 8); // end hour
        EXPECT_EQ(i32At(rec, 4 + 64), 18);
        std::lock_guard<std::mutex> l(frames.lock);
        EXPECT_EQ(frames.list.front().width, 1920);
    }

    // ---- export
    template <class T> static std::vector<std::string> exportArgs(T &) {
        return {"--download-file", T::tsClip()};
    }
    static void exportRange(VSDK_ExportInfo &info) {
        info.channel = 1;
        info.start = VSDK_DateTime{2026, 5, 6, 0, 1, 2, 3};
        info.end = VSDK_DateTime{2026, 5, 6, 0, 1, 3, 0};
    }
    static constexpr int kExportWidth = 640;
    // Downloading may report up to 99 and no more, so 100 is seen only with the final report.
    template <class T> static void exportChecks(T &t, const nlohmann::json &) {
        EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 1);
        EXPECT_EQ(ExportReports::all().back().stage, 2);
        EXPECT_EQ(ExportReports::all().back().percent, 100);
        for (int percent : ExportReports::percents(VSDK_EXPORT_DOWNLOADING))
            EXPECT_LE(percent, 99);
        // It ended itself, and the download was stopped.
        EXPECT_NE(t.journalText().find("stopdownload "), std::string::npos);
        EXPECT_TRUE(std::regex_search(t.journalText(), std::regex("downloadmode [0-9]+ 2\n")));
        const auto requests = bodiesOf(t.log, kDownload);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(i32At(requests[0], 4), 1);           // channel
        EXPECT_EQ(i32At(requests[0], 4 + 12), 2026);   // start
        // The start lies at 4 + 12 = 16 and the end 24 bytes later at 40. The minute is the fifth
        // value, hence +16.
        EXPECT_EQ(i32At(requests[0], 4 + 36 + 16), 3); // end minute
        const std::string work(reinterpret_cast<const char *>(requests[0].data() + 4 + 60));
        // Finding the directory at position 0 means the work file's path starts with it, so the
        // download went into the export directory.
        EXPECT_EQ(work.rfind(t.dir.path.string(), 0), 0u) << work;
        EXPECT_FALSE(std::ifstream(work).good()); // the converted work file went
    }

    // ---- firmware
    static std::vector<std::string> firmwareArgs() {
        // The first two pairs are total and done: 250 of 1000 gives 25 percent and 1 of 3 gives
        // 33, rounded down. The pair -1:40 moves on to state 3 with 40 percent. The remaining
        // pairs add no percentage of their own, and what follows is only the two closing reports.
        return {"--progress", "1000:250,3:1,-1:40,-1:0,-3:7,0:-1"};
    }
    static constexpr size_t kFirmwareBytes = 5000;
    template <class T> static void firmwareChecks(T &t, const std::vector<std::pair<int, int>> &reports) {
        EXPECT_NE(t.journalText().find("closeupgrade "), std::string::npos);
        ASSERT_GE(reports.size(), 5u);
        // Only the last five reports are compared, so earlier ones may vary in number.
        const std::vector<std::pair<int, int>> tail(reports.end() - 5, reports.end());
        const std::vector<std::pair<int, int>> expected = {{2, 25}, {2, 33}, {3, 40}, {5, 101}, {99, 100}};
        EXPECT_EQ(tail, expected);
        bool sent = false;
        for (const auto &e : deviceLog(t.log))
            sent = sent || (e.value("type", 0) == 17 && e.value("bytes", 0) == int(kFirmwareBytes));
        EXPECT_TRUE(sent);
    }

    // ---- PTZ
    static constexpr int kPtzRequest = kPtz;
    // Commands 4 to 7 become 32, 34, 33 and 35, so the middle two are out of sequence. 8 and 11
    // are shifted down to 4 and 7.
    static std::vector<std::pair<int, int>> ptzMap() {
        return {{0, 0}, {3, 3}, {4, 32}, {5, 34}, {6, 33}, {7, 35}, {8, 4}, {11, 7}};
    }
    static std::vector<int> ptzRefused() { return {-1, 12}; }
    // Only command 6 is sent as a stop. ptzBody then expects 1 at offset 20 for it and 0 for the
    // rest, which shows that the flag follows each command.
    static void ptzCommand(VSDK_PtzCommand &cmd, int command) { cmd.stop = command == 6 ? 1 : 0; }
    static void ptzBody(const std::vector<uint8_t> &body, const std::pair<int, int> &m) {
        EXPECT_EQ(i32At(body, 0), 2);
        EXPECT_EQ(i32At(body, 4), m.second) << m.first;
        // This family gets the one speed twice, at 8 and at 12.
        EXPECT_EQ(i32At(body, 8), 5);
        EXPECT_EQ(i32At(body, 12), 5);
        EXPECT_EQ(i32At(body, 20), m.first == 6 ? 1 : 0);
    }
    // Makes the library's PTZ call fail with 3, which must come back unchanged as the subcode
    // under the API's own code 40. The test calls this last, after the requests have been counted,
    // so the extra command doesn't disturb the count.
    template <class T> static void ptzChecks(T &t, VSDK_LoginId id) {
        t.addControl("fail.41 3");
        VSDK_PtzCommand cmd;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_PTZControl(id, &cmd, &r));
        EXPECT_EQ(r.code, 40);
        EXPECT_EQ(r.subcode, 3);
    }
};

// Gives the test names a family name where GoogleTest would print an index. Anything other than
// Morvik is called Zlvuzevi, so a third family needs its own branch here.
struct FamilyName {
    template <class T> static std::string GetName(int) {
        return std::is_same_v<T, Morvik> ? "Morvik" : "Zlvuzevi";
    }
};

using Families = ::testing::Types<Morvik, Zlvuzevi>;
// Each TYPED_TEST below is built once per family, with TypeParam as its traits. Fixture members
// need `this->` there because the base class depends on the type.
TYPED_TEST_SUITE(RecorderBackend, Families, FamilyName);

TYPED_TEST(RecorderBackend, LivePlayDeliversTimedH264FramesUntilStopped) {
    this->start(TypeParam::liveArgs(*this));
    const VSDK_LoginId id = this->login();
    // The play keeps a pointer to this object as its user data, so it must live until the stop has
    // returned.
    Frames frames;
    VSDK_LivePlayInfo play;
    play.channel = 1;
    play.stream = 1;
    play.callback = &Frames::callback;
    play.userData = &frames;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_liveVideoPlay(id, &play, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil([&] { return frames.count.load() >= 8; }, 10s));
    // Stop comes before the count is read: once it has returned, no callback may add a frame, and
    // the same count is expected after the pause.
    ASSERT_TRUE(VSDK_liveVideoStop(id, play.playHandle, &r)) << r.code;
    const int after = frames.count.load();
    // A window for a frame after the stop: what is checked is that none comes.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(frames.count.load(), after);
    // Rebuilds the clock from the frames received: the first video frame is expected at 40, the
    // next at 80, and audio between them repeats the last value.
    uint64_t expected = 0;
    bool sawAudio = false, sawKey = false;
    {
        std::lock_guard<std::mutex> l(frames.lock);
        for (const VSDK_FrameInfo &f : frames.list) {
            if (f.isAudio) {
                sawAudio = true;
                TypeParam::liveAudio(f);
                EXPECT_EQ(f.timestampMs, expected); // audio does not advance the clock
                continue;
            }
            expected += 40; // rate 0 counts as 25 frames a second
            EXPECT_EQ(f.timestampMs, expected);
            EXPECT_EQ(f.codecId, 27);
            EXPECT_EQ(f.width, 1920);
            EXPECT_EQ(f.height, 1080);
            TypeParam::liveVideo(f, sawKey);
        }
    }
    EXPECT_TRUE(sawAudio);
    TypeParam::liveChecks(*this, sawKey);
}

TYPED_TEST(RecorderBackend, ArchivePlaysThroughThePacerWithItsControls) {
    this->start(TypeParam::archiveArgs(*this));
    const VSDK_LoginId id = this->login();
    Frames frames;
    VSDK_ArchivePlayInfo play;
    play.callback = &Frames::callback;
    play.userData = &frames;
    TypeParam::archivePlay(play);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoPlay(id, &play, &r)) << r.code;
    // Waits for real frames first, so the controls act on a play that is already running.
    ASSERT_TRUE(mediatest::waitUntil([&] { return frames.count.load() >= 3; }, 10s));
    for (int control : TypeParam::archiveControls())
        EXPECT_TRUE(VSDK_archiveVideoPlayControl(id, play.playHandle, &control, &r))
            << control << " " << r.code;
    ASSERT_TRUE(VSDK_archiveVideoStop(id, play.playHandle, &r)) << r.code;
    TypeParam::archiveChecks(*this, frames);
    // Locked only now, because archiveChecks may take the same mutex, and a second lock by this
    // thread would hang.
    std::lock_guard<std::mutex> l(frames.lock);
    EXPECT_EQ(frames.list.front().codecId, 27);
}

TYPED_TEST(RecorderBackend, ExportWritesAnMp4ThatFfprobeAcceptsAndEndsItself) {
    this->start(TypeParam::exportArgs(*this));
    const VSDK_LoginId id = this->login();
    // The reports are shared static state, so those of an earlier export must go before this one
    // starts.
    ExportReports::clear();
    VSDK_ExportInfo info;
    TypeParam::exportRange(info);
    info.directory = this->dir.path.string();
    info.format = 3;
    info.callback = &ExportReports::callback;
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil([&] { return ExportReports::count(VSDK_EXPORT_FINISHED) > 0; }, 30s));
    // A window for a second end: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    int finishedAt100 = 0;
    // Each comparison yields 0 or 1, so the sum counts the end reports that carry 100.
    for (const auto &report : ExportReports::all())
        finishedAt100 += report.stage == VSDK_EXPORT_FINISHED && report.percent == 100;
    EXPECT_EQ(finishedAt100, 1);
    EXPECT_GT(ExportReports::count(VSDK_EXPORT_DOWNLOADING), 0);
    // The finished export ended itself: its handle is gone.
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    // Code 7 is the answer for a handle that is no longer known, which shows the export removed
    // itself without a stop call.
    EXPECT_EQ(r.code, 7);
    // The file name is worked out by the backend's own function from the same export data, so the
    // test doesn't repeat the naming rule. The 3 is the format requested above.
    VSDK_ExportInfoInternal names(nullptr, info);
    const std::string path = BaseSdkInterface::makeExportFilePath(&names, 3);
    const nlohmann::json probe = mediatest::probe(path);
    const nlohmann::json video = mediatest::streamOf(probe, "video");
    ASSERT_FALSE(video.is_null()) << path;
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), TypeParam::kExportWidth);
    // Both families must end with 25 frames, counted by reading the file and not taken from its
    // header.
    EXPECT_EQ(mediatest::number(video, "nb_read_frames"), 25);
    TypeParam::exportChecks(*this, probe);
}

TYPED_TEST(RecorderBackend, FirmwareUpgradeFromABundleReportsTheDeviceProgressInOrder) {
    this->start(TypeParam::firmwareArgs());
    const VSDK_LoginId id = this->login();
    // The bundle's configuration names the one file to send and its place in the order. The file
    // name must match the entry packed below.
    const nlohmann::json ordered = nlohmann::json::array({{{"ORDER", 1}, {"FILENAME", "fw.bin"}}});
    bundletest::makeBundle(
        this->dir / "fw.vbi",
        nlohmann::json::array({nlohmann::json::array({"fw.bin", std::string(TypeParam::kFirmwareBytes, 'F')}),
                               nlohmann::json::array({"Upgrade.json", bundletest::config(ordered).dump()})}));
    // Static because the callback captures nothing and can reach no ordinary local. They keep
    // their contents if the test is repeated in one process, hence the clearing below.
    static std::mutex lock;
    static std::vector<std::pair<int, int>> reports;
    {
        std::lock_guard<std::mutex> l(lock);
        reports.clear();
    }
    VSDK_FirmwareUpgradeInfo info;
    info.filePath = this->dir / "fw.vbi";
    info.workDir = this->dir.path.string();
    info.loginInfo = this->loginInfo();
    info.callback = [](VSDK_FirmwareStates state, uint8_t percent, VSDK_Result *, void *) {
        std::lock_guard<std::mutex> l(lock);
        reports.emplace_back(state, percent);
        return 0;
    };
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_firmwareStartUpgrade(id, &info, &r)) << r.code << " " << r.subcode;
    // The lock is taken afresh in each poll and not held while waiting, otherwise the callback
    // could never add the report that ends the wait.
    ASSERT_TRUE(mediatest::waitUntil(
        [&] {
            std::lock_guard<std::mutex> l(lock);
            return !reports.empty() && reports.back().first == VSDK_FIRMWARE_UPGRADE_FINISHED;
        },
        10s));
    // Called before the lock is taken, so a callback that still arrives during the stop isn't
    // blocked by this thread.
    EXPECT_TRUE(VSDK_firmwareStopUpgrade(id, &info, &r)) << r.code;
    std::lock_guard<std::mutex> l(lock);
    TypeParam::firmwareChecks(*this, reports);
}

TYPED_TEST(RecorderBackend, PtzMapsCommandsAndRefusesUnknownOnes) {
    this->start({});
    const VSDK_LoginId id = this->login();
    const auto map = TypeParam::ptzMap();
    for (const auto &m : map) {
        VSDK_PtzCommand cmd;
        cmd.channel = 2;
        cmd.command = m.first;
        cmd.speed = 5;
        // Applied after the shared fields, so a family can add to them, as Zlvuzevi does with its
        // stop flag.
        TypeParam::ptzCommand(cmd, m.first);
        VSDK_Result r{};
        EXPECT_TRUE(VSDK_PTZControl(id, &cmd, &r)) << m.first << " " << r.code;
    }
    const auto sent = bodiesOf(this->log, TypeParam::kPtzRequest);
    // One request per command, in the order sent, so that request i can be compared with map entry
    // i. The assertion also protects the indexing below.
    ASSERT_EQ(sent.size(), map.size());
    for (size_t i = 0; i < sent.size(); ++i)
        TypeParam::ptzBody(sent[i], map[i]);
    for (int bad : TypeParam::ptzRefused()) {
        VSDK_PtzCommand cmd;
        cmd.channel = 2;
        cmd.command = bad;
        cmd.speed = 5;
        VSDK_Result r{};
        EXPECT_FALSE(VSDK_PTZControl(id, &cmd, &r));
        EXPECT_EQ(r.code, 5) << bad;
    }
    // The count is still that of the accepted commands: the refused ones ended with code 5 without
    // reaching the device.
    EXPECT_EQ(bodiesOf(this->log, TypeParam::kPtzRequest).size(), map.size());
    TypeParam::ptzChecks(*this, id);
}

} // namespace
