// Archive export of the ZV backend through the VSDK exports and the real ZVNet,
// against the Python fake ZV device serving record downloads (main 131) of an
// H.264 clip that ffmpeg made; ffprobe reads every converted day file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "media_test_support.h"
#include "platform/tests/small_disk.h"
#include "test_support.h"
#include "vsdk/api/VSDK.h"
#include "vsdk/backend/sdk_families.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "zvnet/tests/net_fake_device.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;

constexpr char kDevice[] = "fake/zv_backend_device.py";

// One call of the export callback, its arguments narrowed to plain ints where they were enum or
// uint8_t. The result pointer tells exports apart by address. The recorder never reads through it,
// so it may outlive the VSDK_Result of an earlier export.
struct Report {
    int stage;
    int percent;
    VSDK_Result *result;
    long part;
    long count;
};

// The export callback has no user data: one recorder for the program.
struct Recorder {
    // Guards reports: onExport appends under it while the waitUntil predicates poll from the test
    // body. Each method takes it for its whole length, and the mutex is not recursive, so no
    // method here may call another.
    std::mutex lock;
    std::vector<Report> reports;
    void clear() {
        std::lock_guard<std::mutex> l(lock);
        reports.clear();
    }
    // Hands out a copy, so callers can walk it without the lock while reports still arrive. Each
    // call is a new snapshot; take one and keep it when several looks must agree.
    std::vector<Report> list() {
        std::lock_guard<std::mutex> l(lock);
        return reports;
    }
    // Counts the reports of one stage. With the default null, reports of every export count; with
    // an address, just those of the export that was started with that VSDK_Result, which matters
    // where exports overlap or the recorder was not cleared in between.
    size_t count(int stage, const VSDK_Result *of = nullptr) {
        std::lock_guard<std::mutex> l(lock);
        return size_t(std::count_if(reports.begin(), reports.end(), [&](const Report &r) {
            return r.stage == stage && (!of || r.result == of);
        }));
    }
};
Recorder recorder;

// Reports are kept in order of arrival, which the checks on the last entry and on rising part
// numbers rely on.
void onExport(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *result, long part, long count) {
    std::lock_guard<std::mutex> l(recorder.lock);
    recorder.reports.push_back({int(stage), int(percent), result, part, count});
}

// Reads the device's log, one JSON value per line. A file that does not exist gives an empty list,
// because the first getline fails.
std::vector<nlohmann::json> logEntries(const std::string &path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The final false turns parse exceptions off: a line that is not valid JSON, such as one
        // still being written while the test polls, comes back discarded and is skipped.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded())
            out.push_back(j);
    }
    return out;
}

// Bare file names with the given extension (dot included), directly in dir and not below it. They
// are sorted because directory_iterator promises no order and the tests compare whole lists.
std::vector<std::string> filesIn(const std::string &dir, const std::string &ext) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ext)
            out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The clip is made once for the suite; the fake device, the login and the work directory belong to
// one test. A test calls start() to bring up the device and log in, range() to describe an export,
// then waits on the recorder for stage 2 and compares the result, the files and the device's log.
class ZvExport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        clips = new TempDir;
        // A clip of 25 frames at 25 per second, so one second long. A key frame comes at least
        // every 5 frames (0.2 s), there are no B-frames, and access unit delimiters mark each
        // picture in the raw H.264 stream.
        mediatest::makeMedia({"-f",
                              "lavfi",
                              "-i",
                              "testsrc=size=640x360:rate=25",
                              "-frames:v",
                              "25",
                              "-pix_fmt",
                              "yuv420p",
                              "-g",
                              "5",
                              "-c:v",
                              "libx264",
                              "-preset",
                              "ultrafast",
                              "-bf",
                              "0",
                              "-x264-params",
                              "aud=1",
                              "-f",
                              "h264",
                              (*clips) / "clip.h264"});
    }
    static void TearDownTestSuite() {
        delete clips;
        clips = nullptr;
    }
    // Starts from a shut-down library with default hooks, whatever ran before. The ZV family must
    // be installed after the reset, which would otherwise drop it, and before VSDK_init. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override {
        VSDK_cleanup(nullptr);
        vsdk::resetSdkFamilyHooks();
        vsdk::zv::resetZvNetExports();
        ZvsdkInterface::install(vsdk_test::familyServices(vsdk::SdkFamily::Zv));
        ASSERT_TRUE(VSDK_init(nullptr));
        ASSERT_TRUE(VSDK_setTimeout(2, 8000, nullptr));
        ASSERT_TRUE(VSDK_setTimeout(3, 50, nullptr));
        recorder.clear();
    }
    // The library is shut down while the device still exists, so a test that ended early with a
    // login or export open does not lose its peer first. The hooks go back last, when nothing of
    // the library runs on them.
    void TearDown() override {
        VSDK_cleanup(nullptr);
        device.reset();
        vsdk::resetSdkFamilyHooks();
    }

    // Starts the fake device with the caller's options plus the shared clip and the log, then logs
    // in. Returns 0 when the device did not come up, so callers assert on the id before using it.
    // A test that calls this in a loop must reset the device and remove the log each round, as the
    // log path stays the same.
    VSDK_LoginId start(std::vector<std::string> args) {
        logPath = work / "device.jsonl";
        args.insert(args.end(), {"--clip", (*clips) / "clip.h264", "--dl-tail", "0", "--log", logPath});
        device = std::make_unique<zvtest::FakeDevice>(args, kDevice);
        // gtest's ASSERT macros return without a value and cannot stand in a function that returns
        // one, hence the EXPECT and the separate return.
        EXPECT_TRUE(device->ok());
        if (!device->ok())
            return 0;
        VSDK_LoginInfo info;
        info.sdkType = 7;
        info.connectStr = "127.0.0.1:" + std::to_string(device->port());
        info.userName = "admin";
        info.password = "secret";
        info.extraConnection = 1;
        VSDK_Result r;
        EXPECT_TRUE(VSDK_login(&info, &r)) << r.code << " " << r.subcode;
        return info.loginId;
    }
    // Fills an export request with the values the tests share; callers change a field afterwards
    // if they need another, as the full disk test does with format. The result is passed by
    // address and must live until the export has ended, because its code is read after stage 2. It
    // may be null for a start that is expected to be refused.
    static VSDK_ExportInfo range(const std::string &dir, VSDK_DateTime from, VSDK_DateTime to,
                                 VSDK_Result *result) {
        VSDK_ExportInfo info;
        info.channel = 0;
        info.start = from;
        info.end = to;
        info.recordType = 3;
        info.resultRecord = result;
        info.callback = &onExport;
        info.directory = dir;
        info.format = 3;
        return info;
    }
    // The download requests the device has logged so far, in the order of the log. The file is
    // read anew at each call, so the number grows while an export runs and adds up over all
    // exports made with the same log.
    std::vector<nlohmann::json> downloads() const {
        std::vector<nlohmann::json> out;
        for (const auto &e : logEntries(logPath))
            if (e.value("task", "") == "download" && e.contains("items"))
                out.push_back(e);
        return out;
    }

    static TempDir *clips;
    // Also holds device.jsonl, so a test exporting into it looks for files by extension instead of
    // expecting an otherwise empty directory. Declared before device, it is destroyed after it.
    TempDir work;
    std::string logPath;
    std::unique_ptr<zvtest::FakeDevice> device;
};
TempDir *ZvExport::clips = nullptr;

TEST(ZvExportRange, OnePartPerCalendarDay) {
    using P = std::vector<std::pair<VSDK_DateTime, VSDK_DateTime>>;
    // Sets the fields by name. The braced dates in the other tests carry one more member between
    // day and hour, given there as 0, so {2024, 3, 5, 0, 23, 59, 58} is 23:59:58 on 5 March.
    auto dt = [](int y, int mo, int d, int h, int mi, int s) {
        VSDK_DateTime t;
        t.year = uint16_t(y);
        t.month = uint8_t(mo);
        t.day = uint8_t(d);
        t.hour = uint8_t(h);
        t.minute = uint8_t(mi);
        t.second = uint8_t(s);
        return t;
    };
    // Writes each part as start>end; with the end shown by day and time alone. An empty list gives
    // an empty string, which is what the reversed range expects.
    auto text = [](const P &parts) {
        std::string out;
        for (const auto &p : parts)
            out += std::to_string(p.first.year) + "-" + std::to_string(p.first.month) + "-" +
                   std::to_string(p.first.day) + " " + std::to_string(p.first.hour) + ":" +
                   std::to_string(p.first.minute) + ":" + std::to_string(p.first.second) + ">" +
                   std::to_string(p.second.day) + " " + std::to_string(p.second.hour) + ":" +
                   std::to_string(p.second.minute) + ":" + std::to_string(p.second.second) + ";";
        return out;
    };
    // The rule: the first part keeps the start time, the last keeps the end time, and every cut
    // between them falls at 23:59:59 and 0:0:0. Days alone decide the number of parts, so 10:00 to
    // 9:00 on one day is still one part with both times unchanged, while an end on an earlier day
    // gives none.
    struct Case {
        const char *what;
        VSDK_DateTime from, to;
        const char *parts;
    } cases[] = {
        {"three days", dt(2024, 3, 5, 10, 0, 0), dt(2024, 3, 7, 9, 0, 0),
         "2024-3-5 10:0:0>5 23:59:59;2024-3-6 0:0:0>6 23:59:59;2024-3-7 0:0:0>7 9:0:0;"},
        {"one day keeps both times", dt(2024, 3, 5, 10, 0, 0), dt(2024, 3, 5, 9, 0, 0),
         "2024-3-5 10:0:0>5 9:0:0;"},
        {"over a month end", dt(2024, 1, 31, 23, 0, 0), dt(2024, 2, 2, 1, 0, 0),
         "2024-1-31 23:0:0>31 23:59:59;2024-2-1 0:0:0>1 23:59:59;2024-2-2 0:0:0>2 1:0:0;"},
        {"a leap day and a year end", dt(2023, 12, 31, 12, 0, 0), dt(2024, 1, 1, 0, 0, 5),
         "2023-12-31 12:0:0>31 23:59:59;2024-1-1 0:0:0>1 0:0:5;"},
        {"end day before start day", dt(2024, 3, 5, 0, 0, 0), dt(2024, 3, 4, 23, 0, 0), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(ZvsdkInterface::splitExportRangeByDay(c.from, c.to)), c.parts) << c.what;
    // 28 February to 1 March is three days in 2024, with the 29th between them, and two in 2023.
    // An end at midnight sharp still counts its day.
    EXPECT_EQ(ZvsdkInterface::splitExportRangeByDay(dt(2024, 2, 28, 0, 0, 0), dt(2024, 3, 1, 0, 0, 0)).size(),
              3u);
    EXPECT_EQ(ZvsdkInterface::splitExportRangeByDay(dt(2023, 2, 28, 0, 0, 0), dt(2023, 3, 1, 0, 0, 0)).size(),
              2u);
}

TEST_F(ZvExport, ThreeDaysGiveThreeConvertedFiles) {
    const VSDK_LoginId id = start({"--dl-max-seconds", "1"});
    ASSERT_NE(id, 0u);
    // Must exist before the export starts, so that it sees the progress lines from the first one
    // on.
    vsdk_test::LogCapture log;
    VSDK_Result result;
    // Four seconds around one full day: 23:59:58 to 23:59:59 on the 5th, all of the 6th, and 0:0:0
    // to 0:0:1 on the 7th. The device's one-second limit keeps the middle day as short as the
    // others.
    VSDK_ExportInfo info =
        range(work.path.string(), {2024, 3, 5, 0, 23, 59, 58}, {2024, 3, 7, 0, 0, 0, 1}, &result);
    VSDK_Result r;
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code << " " << r.subcode;
    ASSERT_NE(info.exportHandle, 0u);
    ASSERT_TRUE(mediatest::waitUntil([] { return recorder.count(2) > 0; }, 60s));
    // A window for a report after the end: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    // The export's progress lines go to the layer's log, not to standard output.
    EXPECT_TRUE(log.contains("percent = "));
    EXPECT_TRUE(log.contains("code = "));

    const std::vector<Report> got = recorder.list();
    EXPECT_EQ(recorder.count(2), 1u);
    EXPECT_GT(recorder.count(1), 0u) << "the conversion reports stage 1";
    EXPECT_EQ(got.back().stage, 2) << "nothing after the end";
    EXPECT_EQ(result.code, 0);
    // Stage 0 names the running part of three, parts in order.
    long lastPart = 0;
    // A part may report many percentages, so its number may repeat but not fall. Ending at 3 shows
    // that the last day was reached.
    for (const Report &rep : got) {
        if (rep.stage != 0)
            continue;
        EXPECT_EQ(rep.count, 3);
        EXPECT_GE(rep.part, lastPart);
        lastPart = rep.part;
    }
    EXPECT_EQ(lastPart, 3);

    const std::vector<std::string> files = filesIn(work.path.string(), ".mp4");
    // The name holds the part's start date with hour and minute, then the end's hour and minute.
    // Seconds are left out, so the two-second part on the 5th reads 2359_2359 and the one on the
    // 7th 0000_0000.
    ASSERT_EQ(files, (std::vector<std::string>{"1_202403052359_2359.mp4", "1_202403060000_2359.mp4",
                                               "1_202403070000_0000.mp4"}));
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const nlohmann::json probed = mediatest::probe(work / f);
        const nlohmann::json stream = mediatest::streamOf(probed, "video");
        ASSERT_TRUE(stream.is_object());
        EXPECT_EQ(stream.value("codec_name", ""), "h264");
        EXPECT_EQ(stream.value("width", 0), 640);
        // The device sends at most one second per day; half a second either way leaves room for
        // container timing but would catch an empty file or a joined one.
        const double duration = mediatest::number(probed["format"], "duration");
        EXPECT_GT(duration, 0.5);
        EXPECT_LT(duration, 1.5);
    }

    // One download by time per day, on channel 0 with record type 2, main stream.
    const auto links = downloads();
    // Fatal on a mismatch, because the loop below indexes begins and ends by the same count.
    ASSERT_EQ(links.size(), 3u);
    const char *begins[] = {"e8070305173b3a00", "e807030600000000", "e807030700000000"};
    const char *ends[] = {"e8070305173b3b00", "e8070306173b3b00", "e807030700000100"};
    // The item is cut into neighbouring fields of hex text: 16 characters of begin time from
    // position 8, 16 of end time from 24, and 8 of record type from 40. Links and expected values
    // both follow the order of the days.
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].value("channel", -1), 0);
        EXPECT_EQ(links[i].value("stream", -1), 0);
        EXPECT_EQ(links[i].value("reserved", -1), 1) << "by time";
        const std::string item = links[i]["items"][0].get<std::string>();
        EXPECT_EQ(item.substr(8, 16), begins[i]) << i;
        EXPECT_EQ(item.substr(24, 16), ends[i]) << i;
        EXPECT_EQ(item.substr(40, 8), "02000000") << "record type 3 asks for 2";
    }
    // The core's record went with the end of the export.
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    EXPECT_EQ(r.code, 7);
}

TEST_F(ZvExport, ADayWithoutRecordsIsSkippedAndNoneConvertedFails) {
    // Each refusal is a day and the error the device answers with. One refused day of three still
    // ends in success with two files; with all three refused the export fails as a whole, and the
    // third day's different error changes nothing in that.
    struct Case {
        const char *what;
        std::vector<std::string> args;
        size_t files;
        int code, subcode;
    } cases[] = {
        {"the middle day has no recording", {"--dl-refuse-day", "2024-03-06:322"}, 2, 0, 0},
        {"no day has a recording",
         {"--dl-refuse-day", "2024-03-05:322", "--dl-refuse-day", "2024-03-06:322", "--dl-refuse-day",
          "2024-03-07:325"},
         0,
         38,
         307},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test, not per case. Without this the stage 2 report of the previous
        // case would satisfy the wait at once.
        recorder.clear();
        std::vector<std::string> args = {"--dl-max-seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const VSDK_LoginId id = start(args);
        ASSERT_NE(id, 0u);
        TempDir out;
        VSDK_Result result;
        VSDK_ExportInfo info =
            range(out.path.string(), {2024, 3, 5, 0, 23, 59, 58}, {2024, 3, 7, 0, 0, 0, 1}, &result);
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, nullptr));
        ASSERT_TRUE(mediatest::waitUntil([] { return recorder.count(2) > 0; }, 60s));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(recorder.count(2), 1u);
        EXPECT_EQ(filesIn(out.path.string(), ".mp4").size(), c.files);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.subcode, c.subcode);
        // Holds in both cases: a refused day does not stop the export from asking for the next
        // one.
        EXPECT_EQ(downloads().size(), 3u) << "every day was asked for";
        // Logout comes before the device goes away, and the log is removed last, so that the next
        // round's downloads() counts its own requests alone.
        ASSERT_TRUE(VSDK_logout(id, nullptr));
        device.reset();
        std::remove(logPath.c_str());
    }
}

TEST_F(ZvExport, StopAndASecondExportEndTheRunningOneCleanly) {
    // Paced: one part lasts about two seconds.
    const VSDK_LoginId id = start({"--dl-max-seconds", "2", "--dl-fps", "25"});
    ASSERT_NE(id, 0u);
    VSDK_Result first;
    VSDK_ExportInfo a =
        range(work.path.string(), {2024, 3, 5, 0, 23, 59, 50}, {2024, 3, 7, 0, 0, 0, 5}, &first);
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &a, nullptr));
    // Waits for progress of this very export, so the stop hits a part that is being downloaded and
    // not one yet to begin.
    ASSERT_TRUE(mediatest::waitUntil([&] { return recorder.count(0, &first) > 0; }, 20s));
    VSDK_Result r;
    EXPECT_TRUE(VSDK_archiveVideoStopExport(id, a.exportHandle, &r));
    EXPECT_EQ(r.code, 0);
    const size_t afterStop = recorder.list().size();
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(recorder.list().size(), afterStop) << "nothing reported after the stop";
    // The wait above is longer than a two-second part, so a second day, had it been started, would
    // be in the log by now.
    EXPECT_EQ(downloads().size(), 1u) << "no further part started";
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, a.exportHandle, &r)) << "the record went with the stop";

    // A second export while the first runs: the first ends, the second runs to its end.
    VSDK_Result second, third;
    VSDK_ExportInfo b =
        range(work.path.string(), {2024, 3, 5, 0, 23, 59, 50}, {2024, 3, 7, 0, 0, 0, 5}, &second);
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &b, nullptr));
    ASSERT_TRUE(mediatest::waitUntil([&] { return recorder.count(0, &second) > 0; }, 20s));
    TempDir other;
    // One second on one day, in a directory of its own, so the single file found there can come
    // from no other export.
    VSDK_ExportInfo c =
        range(other.path.string(), {2024, 4, 1, 0, 8, 0, 0}, {2024, 4, 1, 0, 8, 0, 1}, &third);
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &c, nullptr));
    // Filtered by address because the recorder still holds the reports of the first two exports.
    ASSERT_TRUE(mediatest::waitUntil([&] { return recorder.count(2, &third) > 0; }, 30s));
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(500ms);
    // An export pushed out by a newer one ends silently: it never gets a stage 2 report, so a
    // caller cannot wait for one.
    EXPECT_EQ(recorder.count(2, &second), 0u);
    EXPECT_EQ(third.code, 0);
    EXPECT_EQ(filesIn(other.path.string(), ".mp4").size(), 1u);
    // The log runs on since the start of the test: 1 for the stopped export, 1 for the displaced
    // one and 1 for the single-day one.
    EXPECT_EQ(downloads().size(), 3u) << "the first, one part of the second and the third";
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, b.exportHandle, &r)) << "the discarded export's record went";
    EXPECT_EQ(r.code, VSDK_ERR_INVALID_HANDLE);

    // Logout in the middle of an export ends its download too.
    VSDK_ExportInfo d =
        range(work.path.string(), {2024, 3, 5, 0, 23, 59, 50}, {2024, 3, 7, 0, 0, 0, 5}, &first);
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &d, nullptr));
    // This export reuses the address of first, whose old reports are still recorded, so counting
    // by address would match at once. The last report so far is the stage 2 of the third export; a
    // stage 0 in last place therefore means the new one is running.
    ASSERT_TRUE(mediatest::waitUntil(
        [] { return recorder.list().size() > 0 && recorder.list().back().stage == 0; }, 20s));
    EXPECT_TRUE(VSDK_logout(id, nullptr));
    const size_t afterLogout = recorder.list().size();
    // A window for a late report: what is checked is that none comes.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.list().size(), afterLogout);
}

// A disk that fills: a day the disk will not take (the download's writer refuses it,
// 294) or one whose conversion does not fit fails the export at once with 38, and the
// days converted before go with it. MP4 work files tell of the full disk only at their
// conversion until their writer checks its writes; the end is the same.
TEST_F(ZvExport, AFullDiskFailsTheExportAndLeavesNothing) {
    struct Case {
        const char *what;
        int format;
        const char *seconds; // of every day
        size_t disk;
        int subcode; // -1: not looked at
        size_t downloads;
    } cases[] = {
        {"AVI, the second day the disk will not take", 2, "3", 150 * 1024, 294, 2},
        {"AVI, the second day's conversion", 2, "1", 200 * 1024, 0, 2},
        {"MP4, the second day the disk will not take", 3, "3", 150 * 1024, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, with its size in bytes (150 * 1024 is 153600). Where no such
        // disk can be made, the skip leaves the test body and so drops the remaining cases too.
        smalldisk::SmallDisk disk(c.disk);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        recorder.clear();
        const VSDK_LoginId id = start({"--dl-max-seconds", c.seconds});
        ASSERT_NE(id, 0u);
        VSDK_Result result;
        VSDK_ExportInfo info =
            range(disk.path(), {2024, 3, 5, 0, 23, 59, 58}, {2024, 3, 7, 0, 0, 0, 1}, &result);
        info.format = c.format;
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, nullptr));
        ASSERT_TRUE(mediatest::waitUntil([] { return recorder.count(2) > 0; }, 60s));
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(recorder.count(2), 1u);
        EXPECT_EQ(recorder.list().back().stage, 2);
        EXPECT_EQ(result.code, 38);
        if (c.subcode >= 0) {
            EXPECT_EQ(result.subcode, c.subcode);
        }
        // Two of the three days: the first was fetched, the second failed, and the third was not
        // asked for. This differs from a day without records, which is skipped.
        EXPECT_EQ(downloads().size(), c.downloads) << "no day after the failed one";
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(disk.names().empty()) << disk.names().front();
        ASSERT_TRUE(VSDK_logout(id, nullptr));
        device.reset();
        std::remove(logPath.c_str());
    }
}

// A stop while a day converts ends ffmpeg at once; a stop after a day was converted
// takes that day's file too. Nothing is reported after the stop.
TEST_F(ZvExport, AStopLeavesNothing) {
    TempDir programs;
    // Written once and used by the first case alone. The clip itself was already made in
    // SetUpTestSuite, before any program is swapped.
    const std::string stuck = mediatest::writeStuckFfmpeg(programs);
    struct Case {
        const char *what;
        bool converting;
    } cases[] = {{"while the first day converts", true}, {"while the second day downloads", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        // Paced: a day lasts about a second.
        const VSDK_LoginId id = start({"--dl-max-seconds", "1", "--dl-fps", "25"});
        ASSERT_NE(id, 0u);
        // Chosen before the export starts and held to the end of the round, so it covers every
        // conversion of this case and none of the next.
        mediatest::ProgramGuard guard(c.converting ? stuck : std::string("ffmpeg"));
        TempDir out;
        VSDK_Result result;
        VSDK_ExportInfo info =
            range(out.path.string(), {2024, 3, 5, 0, 23, 59, 58}, {2024, 3, 7, 0, 0, 0, 1}, &result);
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, nullptr));
        // The two waits pick the moment of the stop. The output file's appearance shows that the
        // first day's conversion has begun; a stage 0 report for part 2 shows that the first day
        // is done and the second is downloading.
        if (c.converting)
            ASSERT_TRUE(mediatest::waitUntil(
                [&] { return std::filesystem::exists(out / "1_202403052359_2359.mp4"); }, 30s));
        else
            ASSERT_TRUE(mediatest::waitUntil(
                [] {
                    // Kept in a local so that begin and end belong to the same copy; two calls to
                    // list() would give iterators into different vectors.
                    const auto l = recorder.list();
                    return std::any_of(l.begin(), l.end(),
                                       [](const Report &r) { return r.stage == 0 && r.part == 2; });
                },
                30s));
        const auto began = std::chrono::steady_clock::now();
        VSDK_Result r;
        EXPECT_TRUE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
        // Bounds the stop call itself: it must not sit waiting for a converter that does not
        // finish.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        const size_t afterStop = recorder.list().size();
        // A window for a late report: what is checked is that none comes.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(recorder.list().size(), afterStop);
        EXPECT_EQ(recorder.count(2), 0u);
        // Looks at everything in the directory, not just .mp4 files, so left-over work files count
        // as well as a finished day.
        EXPECT_TRUE(std::filesystem::is_empty(out.path));
        ASSERT_TRUE(VSDK_logout(id, nullptr));
        device.reset();
        std::remove(logPath.c_str());
    }
}

// The same day twice: the second export writes a file of its own beside the first.
TEST_F(ZvExport, ASecondExportOfTheSameRangeGetsAFreeName) {
    const VSDK_LoginId id = start({"--dl-max-seconds", "1"});
    ASSERT_NE(id, 0u);
    // Outside the loop on purpose: the second round must find the first round's file in place.
    TempDir out;
    std::uintmax_t firstSize = 0;
    for (int round = 0; round < 2; ++round) {
        recorder.clear();
        VSDK_Result result;
        VSDK_ExportInfo info =
            range(out.path.string(), {2024, 3, 5, 0, 8, 0, 0}, {2024, 3, 5, 0, 8, 0, 1}, &result);
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, nullptr));
        ASSERT_TRUE(mediatest::waitUntil([] { return recorder.count(2) > 0; }, 30s));
        EXPECT_EQ(result.code, 0);
        // Taken before the second export starts; the comparison at the end then shows that the
        // first file kept its size and was not written over.
        if (round == 0)
            firstSize = std::filesystem::file_size(out / "1_202403050800_0800.mp4");
    }
    // The plain name sorts first because '.' comes before '_' in ASCII.
    EXPECT_EQ(filesIn(out.path.string(), ".mp4"),
              (std::vector<std::string>{"1_202403050800_0800.mp4", "1_202403050800_0800_1.mp4"}));
    EXPECT_EQ(std::filesystem::file_size(out / "1_202403050800_0800.mp4"), firstSize);
}

TEST_F(ZvExport, RefusedStartFailsWithTheExportCode) {
    const VSDK_LoginId id = start({});
    ASSERT_NE(id, 0u);
    // The end lies on the day before the start, which splits into no parts at all, so there is
    // nothing to export.
    VSDK_ExportInfo empty =
        range(work.path.string(), {2024, 3, 5, 0, 0, 0, 0}, {2024, 3, 4, 0, 0, 0, 0}, nullptr);
    VSDK_Result r;
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &empty, &r));
    EXPECT_EQ(r.code, 38);
    // A work-file path that does not fit in ZVNet's 256 bytes.
    VSDK_ExportInfo longPath = range(work.path.string() + "/" + std::string(260, 'd'),
                                     {2024, 3, 5, 0, 0, 0, 0}, {2024, 3, 5, 0, 0, 0, 1}, nullptr);
    // The range is a valid single day, so the refusal can come only from the directory, whose last
    // component alone has 260 characters.
    EXPECT_FALSE(VSDK_archiveVideoStartExport(id, &longPath, &r));
    EXPECT_EQ(r.code, 38);
    // Both refusals happen before the device is asked for anything.
    EXPECT_TRUE(downloads().empty());
}

} // namespace
