// Morvik exports end to end against the fake recorder: the merged file keeps the
// device's time, a full disk or a stop leaves nothing behind, and a second export of
// one range gets a file of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "export_reports.h"
#include "media_test_support.h"
#include "morvik_fixture.h"
#include "platform/tests/small_disk.h"
#include "vsdk/backend/CallbackContextRegistry.h"
#include "vsdk/backend/vsdk_internal_types.h"

namespace {

using namespace std::chrono_literals;
using exporttest::ExportReports;
using exporttest::namesIn;
using exporttest::targetOf;
constexpr auto finished = &ExportReports::finished;
using morviktest::MorvikDevice;

VSDK_ExportInfo exportOf(const std::string &directory) {
    return ExportReports::range(directory, 0, {2024, 5, 6, 0, 1, 0, 0}, {2024, 5, 6, 0, 2, 0, 0});
}

class MorvikExport : public MorvikDevice {
protected:
    void SetUp() override {
        MorvikDevice::SetUp();
        ExportReports::clear();
        folder = dir / "exports";
        std::filesystem::create_directory(folder);
    }
    std::string folder;
};

// Ten seconds at 25 fps with audio along: video and audio of the result both last
// ten seconds, and the merge's progress climbs to 100.
TEST_F(MorvikExport, KeepsTheDevicesTimeAndReportsTheMergesProgress) {
    start({"--clip", clip(), "--frames", "250", "--rate", "25", "--audio-every-frame"});
    const VSDK_LoginId id = login();
    VSDK_ExportInfo info = exportOf(folder);
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil(finished, 60s));
    const std::vector<int> converting = ExportReports::percents(VSDK_EXPORT_CONVERTING);
    ASSERT_FALSE(converting.empty());
    EXPECT_TRUE(std::is_sorted(converting.begin(), converting.end()));
    EXPECT_EQ(converting.back(), 100);
    EXPECT_EQ(ExportReports::all().back().code, 0);

    const std::string path = targetOf(info);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{std::filesystem::path(path).filename().string()});
    const nlohmann::json probe = mediatest::probe(path);
    const nlohmann::json video = mediatest::streamOf(probe, "video");
    const nlohmann::json audio = mediatest::streamOf(probe, "audio");
    ASSERT_FALSE(video.is_null()) << path;
    ASSERT_FALSE(audio.is_null()) << path;
    EXPECT_EQ(mediatest::number(video, "nb_read_frames"), 250);
    // Within one frame of the recording, and of each other.
    EXPECT_NEAR(mediatest::number(video, "duration"), 10.0, 1.0 / 25);
    EXPECT_NEAR(mediatest::number(audio, "duration"), 10.0, 1.0 / 25);
}

// A disk that fills while the export downloads: the export ends there with stage 2
// and code 38, stops the download, and leaves no file on the disk.
TEST_F(MorvikExport, AFullDiskEndsTheExportWith38AndLeavesNothing) {
    smalldisk::SmallDisk disk(200 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    start({"--clip", clip(), "--frames", "500", "--rate", "25", "--audio-every-frame"});
    const VSDK_LoginId id = login();
    const size_t ids = CallbackContextRegistry::instance().size();
    VSDK_ExportInfo info = exportOf(disk.path());
    VSDK_Result r{};
    ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
    ASSERT_TRUE(mediatest::waitUntil(finished, 60s));
    // A window for a second end: what is checked is that none comes.
    std::this_thread::sleep_for(200ms);
    const auto reports = ExportReports::all();
    EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 1);
    EXPECT_EQ(reports.back().stage, VSDK_EXPORT_FINISHED);
    EXPECT_EQ(reports.back().code, 38);
    EXPECT_EQ(ExportReports::record().code, 38) << "the export's own end overwrote the failure";
    EXPECT_EQ(ExportReports::count(VSDK_EXPORT_CONVERTING), 0); // nothing to merge
    EXPECT_TRUE(disk.names().empty()) << disk.names().front();
    // It ended itself: the download was stopped, the handle and the id are gone.
    EXPECT_NE(journalText().find("stopdownload"), std::string::npos);
    EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r));
    EXPECT_EQ(r.code, 7);
    EXPECT_EQ(CallbackContextRegistry::instance().size(), ids);
}

// A stop while the device sends, and a stop while ffmpeg merges: the stop returns at
// once, no end is reported after it, and the folder is as empty as before.
TEST_F(MorvikExport, AStopLeavesNothingAndReportsNoEnd) {
    mediatest::TempDir programs;
    const std::string stuck = mediatest::writeStuckFfmpeg(programs);
    struct Case {
        const char *name;
        std::vector<std::string> device;
        bool merging;
    } cases[] = {
        {"while downloading", {"--frames", "400", "--download-wait", "0.05"}, false},
        {"while merging", {"--frames", "25"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportReports::clear();
        std::vector<std::string> args = {"--clip", clip(), "--rate", "25", "--audio-every-frame"};
        args.insert(args.end(), c.device.begin(), c.device.end());
        start(args);
        const VSDK_LoginId id = login();
        exporttest::expectAStopLeavesNothing(id, exportOf(folder), c.merging, c.merging ? stuck : "ffmpeg");
        VSDK_Result r{};
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

// The same range twice: the second export writes a file of its own beside the first.
TEST_F(MorvikExport, ASecondExportOfTheSameRangeGetsAFreeName) {
    start({"--clip", clip(), "--rate", "25"});
    exporttest::expectASecondExportGetsAFreeName(login(), exportOf(folder), 25, 60s);
}

} // namespace
