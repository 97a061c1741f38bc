// zlvuzevi exports end to end against the fake recorder: a full disk while the
// download or the conversion writes, a stop while either runs, and a second export of
// one range. None leaves a file that looks like an export.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "export_reports.h"
#include "media_test_support.h"
#include "platform/tests/small_disk.h"
#include "vsdk/backend/vsdk_internal_types.h"
#include "zlvuzevi_fixture.h"

namespace {

using namespace std::chrono_literals;
using exporttest::ExportReports;
using exporttest::namesIn;
constexpr auto finished = &ExportReports::finished;
using zlvuzevitest::ZlvuzeviDevice;

// MPEG-TS of lossless noise: some 25 KB a frame.
std::string noiseClip(const mediatest::TempDir &dir, int frames) {
    const std::string path = dir / ("noise" + std::to_string(frames) + ".ts");
    mediatest::makeMedia({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=25,geq=lum='random(1)*255':cb=128:cr=128",
                          "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                          "-qp", "0", "-bf", "0", "-f", "mpegts", path});
    return path;
}

VSDK_ExportInfo exportOf(const std::string &directory) {
    return ExportReports::range(directory, 1, {2026, 5, 6, 0, 1, 2, 3}, {2026, 5, 6, 0, 1, 3, 0});
}

class ZlvuzeviExport : public ZlvuzeviDevice {
protected:
    void SetUp() override {
        ZlvuzeviDevice::SetUp();
        ExportReports::clear();
    }
};

// The disk fills while the library writes the download, or while ffmpeg writes the
// conversion: stage 2 with code 38, and nothing on the disk.
TEST_F(ZlvuzeviExport, AFullDiskFailsTheExportWith38AndLeavesNothing) {
    mediatest::TempDir clips;
    struct Case {
        const char *name;
        int frames;
    } cases[] = {{"the download fills it", 20}, {"the conversion fills it", 6}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        smalldisk::SmallDisk disk(200 * 1024);
        if (!disk.ok())
            GTEST_SKIP() << disk.why();
        ExportReports::clear();
        start({"--download-file", noiseClip(clips, c.frames)});
        const VSDK_LoginId id = login();
        VSDK_ExportInfo info = exportOf(disk.path());
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        ASSERT_TRUE(mediatest::waitUntil(finished, 30s));
        // A window for a second end: what is checked is that none comes.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 1);
        EXPECT_EQ(ExportReports::all().back().stage, VSDK_EXPORT_FINISHED);
        EXPECT_EQ(ExportReports::all().back().code, 38);
        EXPECT_EQ(ExportReports::record().code, 38) << "the export's own end overwrote the failure";
        EXPECT_TRUE(disk.names().empty()) << disk.names().front();
        EXPECT_FALSE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r)); // it ended itself
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

// A stop while the download runs, and one while ffmpeg converts: the stop returns at
// once, reports no end, and the folder is as empty as before.
TEST_F(ZlvuzeviExport, AStopLeavesNothingAndReportsNoEnd) {
    mediatest::TempDir programs;
    const std::string stuck = mediatest::writeStuckFfmpeg(programs);
    const std::string folder = dir / "exports";
    std::filesystem::create_directory(folder);
    struct Case {
        const char *name;
        std::vector<std::string> device;
        bool converting;
    } cases[] = {
        {"while downloading", {"--download-file", tsClip(), "--download-stall"}, false},
        {"while converting", {"--download-file", tsClip()}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExportReports::clear();
        start(c.device);
        const VSDK_LoginId id = login();
        exporttest::expectAStopLeavesNothing(id, exportOf(folder), c.converting,
                                             c.converting ? stuck : "ffmpeg");
        VSDK_Result r{};
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

// The same range twice: the second export writes a file of its own beside the first.
TEST_F(ZlvuzeviExport, ASecondExportOfTheSameRangeGetsAFreeName) {
    start({"--download-file", tsClip()});
    const std::string folder = dir / "exports";
    std::filesystem::create_directory(folder);
    exporttest::expectASecondExportGetsAFreeName(login(), exportOf(folder), 25, 30s);
}

} // namespace
