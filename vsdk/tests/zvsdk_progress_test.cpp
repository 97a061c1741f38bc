// The ZV backend's progress callbacks driven directly: the export part chain over a
// stand-in ZVNet download start (each ZVNet code of the table, the parts' ranges and
// record types, stops that never run on a part's own callback), the disk-format
// result and the upgrade codes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "family_services.h"
#include "media_test_support.h"
#include "test_support.h"
#include "vsdk/backend/play_records.h"
#include "vsdk/zvsdk/ZvsdkInterface.h"
#include "vsdk/zvsdk/zvnet_exports.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using mediatest::TempDir;

// What the stand-in download start saw.
struct Started {
    ZVNetDownloadByTimeParam param;
    // Points into taskSlots. A test compares these addresses with the entries of stops to tell
    // which part was stopped and in what order.
    ZVNetDownloadTask *task;
};
std::vector<Started> starts;
std::vector<ZVNetDownloadTask *> stops;
int refuseFrom = 1000; // the start with this index and later ones are refused
// Only the addresses count: start n gets slot n as its task, and the last slot serves as the
// backend's connection handle. A test may therefore record at most 63 starts between clears, or a
// task would share the connection's address.
char taskSlots[64];

// One call of the export callback. Stage 0 is download progress, 1 conversion and 2 the end of the
// export; part counts from 1, so the part in starts[0] is reported as part 1.
struct Report {
    int stage, percent;
    long part, count;
};
std::mutex reportLock;
std::vector<Report> reports;
// The result argument is ignored here because exportOf hands the export the fixture's own result
// record, which the tests read instead.
void onExport(VSDK_ArchiveExportStage stage, uint8_t percent, VSDK_Result *, long part, long count) {
    std::lock_guard<std::mutex> l(reportLock);
    reports.push_back({int(stage), int(percent), part, count});
}
// Returns a copy, so a test can walk the reports without holding the lock that onExport needs.
std::vector<Report> reportList() {
    std::lock_guard<std::mutex> l(reportLock);
    return reports;
}

// A backend with a connection handle that only the stand-in exports see.
class Backend : public ZvsdkInterface {
public:
    Backend() : ZvsdkInterface(vsdk_test::familyServices(vsdk::SdkFamily::Zv), false) {
        connectionHandle.store(reinterpret_cast<ZVNetConnection *>(&taskSlots[63]));
    }
    // Returns done first, then succeeded, both read under one lock so that the pair belongs to a
    // single moment.
    std::pair<bool, bool> formatFlags() {
        std::lock_guard<std::mutex> l(formatMutex);
        return {formatDone, formatSucceeded};
    }
    void clearFormat() {
        std::lock_guard<std::mutex> l(formatMutex);
        formatDone = formatSucceeded = false;
    }
    bool waitFormat(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> l(formatMutex);
        return testsupport::wait_until(
            formatCondition, l, [this] { return formatDone; }, limit);
    }
};

class ZvProgress : public ::testing::Test {
protected:
    // Encodes one clip for the whole suite: 25 frames at 25 per second, so one second of video.
    // workFile copies it wherever a part needs a real file to convert.
    static void SetUpTestSuite() {
        media = new TempDir;
        mediatest::makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "25",
                              "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                              (*media) / "day.mp4"});
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }
    // The lists and refuseFrom are globals that outlive a fixture, so each test resets them. The
    // backend already exists by now, since it is built with the fixture's members.
    void SetUp() override {
        starts.clear();
        stops.clear();
        reports.clear();
        refuseFrom = 1000;
        auto &e = vsdk::zv::zvnetExports();
        e.startDownloadByTime = [](ZVNetConnection *,
                                   const ZVNetDownloadByTimeParam *p) -> ZVNetDownloadTask * {
            const int n = int(starts.size());
            // A refused start is not recorded, so the size stays where it is and later attempts
            // are refused too. With refuseFrom at 1 the first part starts and the second gets
            // null.
            if (n >= refuseFrom)
                return nullptr;
            auto *task = reinterpret_cast<ZVNetDownloadTask *>(&taskSlots[n]);
            starts.push_back({*p, task});
            return task;
        };
        // Takes the address of the caller's handle and nulls it. A null handle is not recorded, so
        // stops holds only real tasks, in the order they were stopped.
        e.stopDownloadFile = [](ZVNetDownloadTask **task) {
            if (task && *task)
                stops.push_back(*task);
            if (task)
                *task = nullptr;
        };
        // A fixed error number, which the tests expect to find again as the subcode when a start
        // is refused.
        e.getLastError = [] { return 1234u; };
        e.connectionStop = [](ZVNetConnection **h) { *h = nullptr; };
        e.stopAlarmRequestInfo = [](ZVNetAlarmRequestTask **h) { *h = nullptr; };
    }
    void TearDown() override {
        backend.reset();
        vsdk::zv::resetZvNetExports();
    }
    // The hour is the fifth number of a VSDK_DateTime here, not the fourth: {2024, 1, 31, 0, 23,
    // 0, 0} is 31 January, 23:00. The record keeps pointers to the fixture's result, so that must
    // outlive the export.
    VSDK_ExportInfo exportOf(VSDK_DateTime from, VSDK_DateTime to, int recordType = 3) {
        VSDK_ExportInfo info;
        info.channel = 2;
        info.start = from;
        info.end = to;
        info.recordType = recordType;
        info.resultRecord = &result;
        info.callback = &onExport;
        info.directory = out.path.string();
        info.format = 3;
        return info;
    }
    // A ZVNet report for part n (0-based); no stop may happen inside it.
    void report(size_t n, int code, int percent = 0) {
        ASSERT_LT(n, starts.size());
        // Counted before the call because the callback may start the next part, and a start is
        // where ended tasks are stopped in other tests. A failed assertion above leaves only this
        // helper, not the calling test.
        const size_t before = stops.size();
        ZvsdkInterface::downLoadPosCallback(code, percent, 0, starts[n].param.user_data);
        EXPECT_EQ(stops.size(), before) << "a stop inside the part's own callback";
    }
    // Puts a playable clip where the part was told to download, standing in for the data ZVNet
    // would have written.
    void workFile(size_t n) {
        std::filesystem::copy_file((*media) / "day.mp4", starts[n].param.file_name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static TempDir *media;
    TempDir out;
    VSDK_Result result;
    std::unique_ptr<Backend> backend = std::make_unique<Backend>();
};
TempDir *ZvProgress::media = nullptr;

TEST_F(ZvProgress, PartsCarryTheirDayRecordTypeAndWorkFile) {
    struct Case {
        // Types 2, 3 and 4 have a ZVNet counterpart; 1, 0 and the unknown 7 all become -1.
        int vsdkType, zvType;
    } cases[] = {{1, -1}, {2, 1}, {3, 2}, {4, 4}, {0, -1}, {7, -1}};
    for (const Case &c : cases) {
        // Only starts is cleared, so every case finds its part at index 0 while stops keeps adding
        // up for the count after the loop.
        starts.clear();
        // The range touches three days and crosses a month end. The first part must run from 23:00
        // to 23:59:59 on 31 January, and the other days must wait for it to end.
        VSDK_ExportInfo info = exportOf({2024, 1, 31, 0, 23, 0, 0}, {2024, 2, 2, 0, 1, 0, 0}, c.vsdkType);
        VSDK_Result r;
        ASSERT_TRUE(backend->addArchiveVideoExportInfo(&info, &r)) << r.code;
        ASSERT_EQ(starts.size(), 1u) << "one part at a time";
        const ZVNetDownloadByTimeParam &p = starts[0].param;
        EXPECT_EQ(p.record_type, c.zvType) << c.vsdkType;
        EXPECT_EQ(p.channel, 2);
        EXPECT_EQ(p.stream_type, 0);
        EXPECT_EQ(p.value1, 1u);
        EXPECT_EQ(p.max_file_mib, 0);
        EXPECT_EQ(p.progress_cb, &ZvsdkInterface::downLoadPosCallback);
        EXPECT_EQ(std::vector<int>({p.begin.year, p.begin.month, p.begin.day, p.begin.hour, p.begin.minute,
                                    p.begin.second, p.begin.reserved}),
                  std::vector<int>({2024, 1, 31, 23, 0, 0, 0}));
        EXPECT_EQ(std::vector<int>({p.end.day, p.end.hour, p.end.minute, p.end.second}),
                  std::vector<int>({31, 23, 59, 59}));
        // rfind with position 0 can match only at the beginning, so this checks that the path
        // starts with the export directory.
        EXPECT_EQ(std::string(p.file_name).rfind(out.path.string() + "/", 0), 0u);
        EXPECT_EQ(std::filesystem::path(p.file_name).extension(), ".mp4");
    }
    // Each new export ended the running part of the one before.
    EXPECT_EQ(stops.size(), std::size(cases) - 1);
}

TEST_F(ZvProgress, CodesOfThePartTable) {
    // From 10:00 on 5 March to 09:00 on 7 March makes three parts: the rest of the 5th, the whole
    // 6th and the morning of the 7th.
    VSDK_ExportInfo info = exportOf({2024, 3, 5, 0, 10, 0, 0}, {2024, 3, 7, 0, 9, 0, 0});
    ASSERT_TRUE(backend->addArchiveVideoExportInfo(&info, nullptr));
    report(0, 295, 40);
    report(0, 292); // no file: no conversion, part 2 starts
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].param.begin.day, 6);
    EXPECT_EQ(starts[1].param.begin.hour, 0);
    EXPECT_EQ(starts[1].param.end.hour, 23);
    report(0, 295, 90); // the ended part is heard no more
    report(1, 295, 40);
    workFile(1);
    report(1, 291);
    report(1, 290); // once ended, a part ends no more
    ASSERT_EQ(starts.size(), 3u);
    // The last part ends without a file. The reports are read straight afterwards with no wait, so
    // the final one has to arrive before this call returns.
    report(2, 306);
    const std::vector<Report> got = reportList();
    std::vector<Report> stage0, stage2;
    size_t stage1 = 0;
    for (const Report &r : got) {
        if (r.stage == 0)
            stage0.push_back(r);
        else if (r.stage == 1)
            ++stage1;
        else
            stage2.push_back(r);
    }
    ASSERT_EQ(stage0.size(), 4u);
    // Percent, part, count. Part 1 reports 40; its end brings part 2 at 0, then 40; the end of
    // part 2 brings part 3 at 0. The late 90 for part 1 is missing, and part 1's own start gives
    // no 0 report.
    const long wanted[][3] = {{40, 1, 3}, {0, 2, 3}, {40, 2, 3}, {0, 3, 3}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stage0[size_t(i)].percent, wanted[i][0]);
        EXPECT_EQ(stage0[size_t(i)].part, wanted[i][1]);
        EXPECT_EQ(stage0[size_t(i)].count, wanted[i][2]);
    }
    // The number of conversion reports is left open; only their presence is required.
    EXPECT_GT(stage1, 0u);
    ASSERT_EQ(stage2.size(), 1u);
    // The end report counts the export as one of one, not as part 3 of 3.
    EXPECT_EQ(stage2[0].part, 1);
    EXPECT_EQ(stage2[0].count, 1);
    EXPECT_EQ(result.code, 0) << "one day was converted";
    // Comparing the whole listing also proves that no work file is left beside the converted 6
    // March.
    EXPECT_EQ(std::vector<std::string>({"3_202403060000_2359.mp4"}), [&] {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(out.path))
            names.push_back(e.path().filename().string());
        return names;
    }());
    // The ended parts' tasks go at the next start, from the caller's thread.
    EXPECT_TRUE(stops.empty());
    // A one-second export serves only to trigger a new start, which must stop the three ended
    // tasks in part order.
    VSDK_ExportInfo next = exportOf({2024, 4, 1, 0, 0, 0, 0}, {2024, 4, 1, 0, 0, 0, 1});
    ASSERT_TRUE(backend->addArchiveVideoExportInfo(&next, nullptr));
    EXPECT_EQ(stops, (std::vector<ZVNetDownloadTask *>{starts[0].task, starts[1].task, starts[2].task}));
}

TEST_F(ZvProgress, AnExportThatCannotGoOnEndsWithAFailure) {
    struct Case {
        const char *what;
        int refuseFrom;
        int endCode; // of part 1
        // Code 38 is common to all three; the subcode tells them apart. It is the library's last
        // error for a refused start, the last part's 307 when no day was converted, and 294 for
        // the disk.
        int code, subcode;
    } cases[] = {
        {"the next part is refused", 1, 290, 38, 1234},
        {"no day converted", 1000, 292, 38, 307},
        {"the disk would not take the day", 1000, 294, 38, 294},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        starts.clear();
        reports.clear();
        refuseFrom = c.refuseFrom;
        // Without a fresh record, the 38 left by the case before could pass for this one's result.
        result = VSDK_Result{};
        // The count is shared beyond this backend, so the test compares with a starting value
        // rather than with zero.
        const size_t names = BaseSdkInterface::exportFileNamesInUse();
        VSDK_ExportInfo info = exportOf({2024, 3, 5, 0, 10, 0, 0}, {2024, 3, 6, 0, 9, 0, 0});
        ASSERT_TRUE(backend->addArchiveVideoExportInfo(&info, nullptr));
        EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), names + 1) << "the running day's work file";
        // The file is placed even for code 292, so the empty-directory check below also covers a
        // work file whose part reported having none.
        workFile(0);
        report(0, c.endCode);
        // In the refused case there is no second part to report on, and indexing it would fail the
        // check in report.
        if (starts.size() > 1)
            report(1, 307);
        const std::vector<Report> got = reportList();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().stage, 2);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.subcode, c.subcode);
        // A failed export leaves neither work file nor converted day.
        EXPECT_TRUE(std::filesystem::is_empty(out.path));
        // The core's record went with the end.
        VSDK_Result r;
        EXPECT_FALSE(BaseSdkInterface::archiveVideoStopExport(info.exportHandle, &r));
        EXPECT_EQ(r.code, 7);
        EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), names) << "the parts' names went with the end";
    }
    // Refused at once: the start itself fails.
    refuseFrom = 0;
    starts.clear();
    VSDK_ExportInfo info = exportOf({2024, 3, 5, 0, 10, 0, 0}, {2024, 3, 6, 0, 9, 0, 0});
    VSDK_Result r;
    EXPECT_FALSE(backend->addArchiveVideoExportInfo(&info, &r));
    EXPECT_EQ(r.code, 38);
    EXPECT_EQ(r.subcode, 1234);
}

TEST_F(ZvProgress, StopEndsTheRunningPartAndStartsNoOther) {
    const size_t namesInUse = BaseSdkInterface::exportFileNamesInUse();
    VSDK_ExportInfo info = exportOf({2024, 3, 5, 0, 10, 0, 0}, {2024, 3, 7, 0, 9, 0, 0});
    ASSERT_TRUE(backend->addArchiveVideoExportInfo(&info, nullptr));
    workFile(0);
    report(0, 291);
    ASSERT_EQ(starts.size(), 2u);
    workFile(1); // half downloaded when the user stops
    VSDK_Result r;
    EXPECT_TRUE(BaseSdkInterface::archiveVideoStopExport(info.exportHandle, &r));
    EXPECT_EQ(r.code, 0);
    // The running part is stopped first, then the ended one, whose task had been kept because it
    // could not be stopped inside its own callback.
    EXPECT_EQ(stops, (std::vector<ZVNetDownloadTask *>{starts[1].task, starts[0].task}));
    EXPECT_EQ(BaseSdkInterface::exportFileNamesInUse(), namesInUse);
    // A stopped export is no export: the finished day went with the running day's
    // work file.
    EXPECT_TRUE(std::filesystem::is_empty(out.path));
    const size_t heard = reportList().size();
    // This still passes the stopped part's user_data, so the callback must cope with that value
    // after the stop and neither start a part nor report.
    report(1, 290); // a report already on its way
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(reportList().size(), heard);
}

TEST_F(ZvProgress, DiskFormatResult) {
    struct Case {
        const char *what;
        int type;
        // Status 1 means still running, 0 finished well and 2 failed. The 305 case repeats the
        // bytes of a good finish, so only the type can keep the flags unset.
        std::vector<uint8_t> data; // disk, progress, status
        bool nullData;
        std::pair<bool, bool> flags;
    } cases[] = {
        {"still running", 309, {0, 40, 1}, false, {false, false}},
        {"finished well", 309, {0, 100, 0}, false, {true, true}},
        {"failed", 309, {1, 100, 2}, false, {true, false}},
        {"no data", 309, {}, true, {true, false}},
        {"another test", 305, {0, 100, 0}, false, {false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        backend->clearFormat();
        vsdk_test::LogCapture log;
        ::testing::internal::CaptureStdout();
        ZvsdkInterface::storageCallback(c.type, c.nullData ? nullptr : c.data.data(), int(c.data.size()),
                                        backend.get());
        // Each report is a line of the layer's log, never standard output.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(log.contains("type: " + std::to_string(c.type) + " data: ")) << log.all();
        EXPECT_EQ(backend->formatFlags(), c.flags);
    }
    // A waiter wakes once the end comes from another thread.
    backend->clearFormat();
    const uint8_t done[] = {0, 100, 0};
    std::thread device([&] {
        // The delay gives the main thread time to be waiting before the result arrives.
        std::this_thread::sleep_for(50ms);
        ZvsdkInterface::storageCallback(309, done, 3, backend.get());
    });
    // An EXPECT, not an ASSERT: leaving the test here would destroy a thread not yet joined, which
    // terminates the program.
    EXPECT_TRUE(backend->waitFormat(5s));
    device.join();
    EXPECT_EQ(backend->formatFlags(), std::make_pair(true, true));
}

TEST_F(ZvProgress, UpgradeCodes) {
    ZvsdkInterface::UpgradeTimings t;
    // Long enough to tell codes that wait from those that do not: the former must take at least
    // 140 ms, the latter under 100 ms.
    t.finishWaitMs = 150;
    ZvsdkInterface::setUpgradeTimings(t);
    struct Seen {
        std::vector<std::pair<int, int>> steps;
        // Static so that it fits a plain function pointer; the record's userData brings back the
        // Seen of the current case.
        static int callback(VSDK_FirmwareStates s, uint8_t p, VSDK_Result *, void *user) {
            static_cast<Seen *>(user)->steps.emplace_back(int(s), int(p));
            return 0;
        }
    };
    struct Case {
        unsigned short code;
        uintptr_t param;
        std::vector<std::pair<int, int>> steps;
        bool waits;
    } cases[] = {
        {394, 57, {{2, 57}}, false}, {394, 0x1FF, {{2, 255}}, false},
        {396, 20, {{3, 20}}, false}, {391, 0, {{99, 100}}, true},
        {397, 0, {{99, 100}}, true}, {390, 0, {{4, 100}}, false},
        {392, 0, {{4, 100}}, false}, {393, 0, {{4, 100}}, false},
        {395, 0, {{4, 100}}, false}, {398, 0, {}, false},
        {402, 7, {}, false},         {17, 0, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Seen seen;
        VSDK_FirmwareUpgradeInfoInternal record;
        record.callback = &Seen::callback;
        record.userData = &seen;
        record.backend = backend.get();
        // No expected state has this value, so a code that should be ignored can be seen to leave
        // the record alone.
        record.state = 77;
        const auto began = std::chrono::steady_clock::now();
        ZvsdkInterface::firmwareUpgradeCallback(c.code, c.param, &record);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(seen.steps, c.steps);
        EXPECT_EQ(record.state.load(), c.steps.empty() ? 77u : uint32_t(c.steps[0].first));
        if (c.waits)
            EXPECT_GE(took, 140ms);
        else
            EXPECT_LT(took, 100ms);
    }
    ZvsdkInterface::firmwareUpgradeCallback(394, 1, nullptr); // no record: nothing
    // The timings are static and would otherwise carry over into later tests.
    ZvsdkInterface::setUpgradeTimings(ZvsdkInterface::UpgradeTimings());
}

} // namespace
