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
using zlvuzevitest::ZlvuzeviDevice;

// MPEG-TS of lossless noise: some 25 KB a frame.
std::string noiseClip(const mediatest::TempDir &dir, int frames) {
    const std::string path = dir / ("noise" + std::to_string(frames) + ".ts");
    mediatest::makeMedia({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=25,geq=lum='random(1)*255':cb=128:cr=128",
                          "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0",
                          "-bf", "0", "-f", "mpegts", path});
    return path;
}

VSDK_ExportInfo exportOf(const std::string &directory) {
    VSDK_ExportInfo info = ExportReports::info(directory);
    info.channel = 1;
    info.start = VSDK_DateTime{2026, 5, 6, 0, 1, 2, 3};
    info.end = VSDK_DateTime{2026, 5, 6, 0, 1, 3, 0};
    return info;
}

std::string targetOf(const VSDK_ExportInfo &info) {
    VSDK_ExportInfoInternal names(nullptr, info);
    return BaseSdkInterface::makeExportFilePath(&names, info.format);
}

bool finished() {
    return ExportReports::count(VSDK_EXPORT_FINISHED) > 0;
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
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 1);
        EXPECT_EQ(ExportReports::all().back().stage, VSDK_EXPORT_FINISHED);
        EXPECT_EQ(ExportReports::all().back().code, 38);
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
    const std::string stuck = mediatest::writeFakeFfmpeg(
        programs, "stuck-ffmpeg", "import time\nopen(sys.argv[-1][5:], 'wb').write(b'half')\ntime.sleep(30)");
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
        mediatest::ProgramGuard guard(c.converting ? stuck : std::string("ffmpeg"));
        VSDK_ExportInfo info = exportOf(folder);
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        if (c.converting)
            ASSERT_TRUE(mediatest::waitUntil([&] { return std::filesystem::exists(targetOf(info)); }, 30s));
        else
            ASSERT_TRUE(mediatest::waitUntil([] { return ExportReports::count(VSDK_EXPORT_DOWNLOADING) > 0; }, 30s));
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(VSDK_archiveVideoStopExport(id, info.exportHandle, &r)) << r.code;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(ExportReports::count(VSDK_EXPORT_FINISHED), 0);
        EXPECT_TRUE(namesIn(folder).empty()) << namesIn(folder).front();
        EXPECT_TRUE(VSDK_logout(id, &r));
        device.reset();
    }
}

// The same range twice: the second export writes a file of its own beside the first.
TEST_F(ZlvuzeviExport, ASecondExportOfTheSameRangeGetsAFreeName) {
    start({"--download-file", tsClip()});
    const VSDK_LoginId id = login();
    const std::string folder = dir / "exports";
    std::filesystem::create_directory(folder);
    VSDK_ExportInfo info = exportOf(folder);
    const std::string first = targetOf(info);
    const std::string second = first.substr(0, first.size() - 4) + "_1.mp4";
    std::uintmax_t firstSize = 0;
    for (int round = 0; round < 2; ++round) {
        ExportReports::clear();
        VSDK_Result r{};
        ASSERT_TRUE(VSDK_archiveVideoStartExport(id, &info, &r)) << r.code;
        ASSERT_TRUE(mediatest::waitUntil(finished, 30s));
        EXPECT_EQ(ExportReports::all().back().code, 0);
        if (round == 0)
            firstSize = std::filesystem::file_size(first);
    }
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{std::filesystem::path(first).filename().string(),
                                                         std::filesystem::path(second).filename().string()}));
    EXPECT_EQ(std::filesystem::file_size(first), firstSize);
    for (const std::string &path : {first, second})
        EXPECT_EQ(mediatest::number(mediatest::streamOf(mediatest::probe(path), "video"), "nb_read_frames"), 25)
            << path;
}

} // namespace
