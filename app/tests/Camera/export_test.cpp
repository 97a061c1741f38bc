// Archive export of the camera worker through the scripted device, which converts an
// ffmpeg-made H.264 clip into the export's format (files judged by ffprobe); the
// wait texts of the progress callback; failed, stopped and orphaned exports; and
// snapshots judged against ffmpeg's decode of the same frame.
#include "camera_test_support.h"
#include "fake_ui_channel.h"
#include "platform/tests/small_disk.h"
#include "qt_waits.h"

#include <QFile>
#include <QSignalSpy>

#include <future>

using namespace cameratest;
using videotest::LogCapture;

namespace {

QString tr(const char *id) {
    return qtTrId(id);
}
const QString downloading = tr("gui.elements.playback.download_stages.downloading");
const QString converting = tr("gui.elements.playback.download_stages.converting");

class CameraExport : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        clip = dir / "record.h264";
        mediatest::makeClip(clip, "h264", "160x120", 1.0, 10, 25);
    }
    QString exportFolder() const { return QString::fromStdString(dir.path.string()) + "/exports"; }
    bool ended() { return services.has("closeWait"); }
    void exportRange(int fileType, bool reencode = false) {
        camera->exportArchive(QDateTime(QDate(2024, 3, 5), QTime(10, 15, 42)),
                              QDateTime(QDate(2024, 3, 5), QTime(10, 20, 5)), fileType, reencode);
    }
    std::string clip;
};

const QString finishedLine = QString("dialog:") + FFmpegCamera::finishedDialog + "|0";
const QString ioErrorLine = "message:" + qtTrId("gui.elements.playback.io_error") + "|0";
const QString startLine =
    "showWait:" + qtTrId("gui.elements.playback.download_stages.downloading") + " 0%|4|white|cancel";

// The record asks for whole minutes of the tile's channel; the device's file comes
// out as AVI for file type 0 and MOV for 1, and the wait text runs from "0%" through
// "(37%)" (once for the repeated 37) to the finished dialog.
TEST_F(CameraExport, ExportsIntoTheChosenFormat) {
    struct Row {
        int fileType;
        int format;
        const char *extension;
        const char *formatName;
    } rows[] = {{0, 2, "avi", "avi"}, {1, 4, "mov", "mov,mp4,m4a,3gp,3g2,mj2"}};
    const auto frames = mediatest::readPackets(clip).size();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.extension);
        services.clear();
        backend->setExportRun({clip, {0, 37, 37, 100}, 1, 20, 0});
        exportRange(row.fileType);
        ASSERT_TRUE(spinUntil([&] { return ended(); }));

        const VSDK_ExportInfo asked = backend->exports().back();
        EXPECT_EQ(asked.channel, 1);
        EXPECT_EQ(text(asked.start), text(at(10, 15, 0)));
        EXPECT_EQ(text(asked.end), text(at(10, 20, 59)));
        EXPECT_EQ(asked.recordType, 1);
        EXPECT_EQ(asked.format, row.format);
        EXPECT_EQ(asked.reencode, 0);
        EXPECT_EQ(asked.directory, exportFolder().toStdString());
        EXPECT_NE(asked.resultRecord, nullptr) << "a record of its own, not null";
        EXPECT_EQ(asked.callback, &FFmpegCamera::archiveDownloadCallback);

        const QStringList calls = services.calls();
        ASSERT_GE(calls.size(), 6);
        EXPECT_EQ(calls.first(), startLine);
        const int at37 = calls.indexOf("wait:" + downloading + " (37%)");
        EXPECT_GT(at37, 0);
        EXPECT_GT(calls.indexOf("wait:" + downloading + " (100%)"), at37);
        EXPECT_EQ(calls.count("wait:" + downloading + " (37%)"), 1) << "the repeated 37 changes nothing";
        EXPECT_EQ(calls.mid(calls.size() - 3), QStringList({finishedLine, "resume", "closeWait"}));

        const std::string file = exportFolder().toStdString() + "/2_202403051015_1020." + row.extension;
        const auto info = mediatest::probe(file);
        ASSERT_TRUE(info.is_object()) << file;
        EXPECT_EQ(info["format"].value("format_name", ""), row.formatName);
        const auto video = mediatest::streamOf(info, "video");
        EXPECT_EQ(video.value("codec_name", ""), "h264");
        EXPECT_EQ(mediatest::number(video, "width"), 160);
        EXPECT_EQ(mediatest::number(video, "nb_read_frames"), double(frames));
        EXPECT_TRUE(mediatest::decodesClean(file));
    }
}

// An export the device fails ends with the I/O error, not the finished dialog: the
// scripted failure code, and a real one (no file format, so ffmpeg cannot write it).
TEST_F(CameraExport, FailedExportsEndWithTheIoError) {
    backend->setExportRun({clip, {0, 50}, 1, 0, 0});
    exportRange(5);
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(backend->exports().back().format, 0);
    EXPECT_EQ(services.calls().mid(services.calls().size() - 3),
              QStringList({ioErrorLine, "resume", "closeWait"}));
    EXPECT_FALSE(services.has(finishedLine));

    services.clear();
    backend->setExportRun({"", {0, 50}, 1, 0, 311});
    exportRange(0);
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(services.calls().mid(services.calls().size() - 3),
              QStringList({ioErrorLine, "resume", "closeWait"}));
}

// A disk that cannot take the export: the user sees the I/O error, and no file that
// looks like an export is left in the folder.
TEST_F(CameraExport, AFullDiskEndsWithTheIoErrorAndLeavesNoFile) {
    smalldisk::SmallDisk disk(220 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    // Lossless noise: some 150 KB, which the disk takes once but not twice.
    const std::string noise = dir / "noise.h264";
    mediatest::makeMedia({"-f", "lavfi", "-i", "nullsrc=s=160x120:r=25,geq=lum='random(1)*255':cb=128:cr=128",
                          "-frames:v", "6", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0", "-bf", "0",
                          "-f", "h264", noise});
    camera->setSavedPath(QString::fromStdString(disk.path()));
    backend->setExportRun({noise, {0, 50}, 1, 0, 0});
    exportRange(0);
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(services.calls().mid(services.calls().size() - 3),
              QStringList({ioErrorLine, "resume", "closeWait"}));
    EXPECT_FALSE(services.has(finishedLine));
    EXPECT_TRUE(disk.names().empty()) << disk.names().front();
}

// A refused start says so and opens no overlay; there is nothing to stop then.
TEST_F(CameraExport, RefusedStartShowsTheDownloadError) {
    LogCapture log;
    backend->script("doArchiveVideoStartExport", {false, VSDK_Result{38, 3, 0}, 0});
    exportRange(0);
    EXPECT_EQ(services.calls(),
              QStringList({"message:" + tr("gui.elements.playback.download_error") + "|0"}));
    EXPECT_EQ(log.count("VSDK_archiveVideoStartExport() error:"), 1);
    camera->stopExport();
    EXPECT_EQ(backend->callCount("doArchiveVideoStopExport"), 0);
}

// A stop ends a running export without its end report; a second stop does nothing.
TEST_F(CameraExport, StopEndsTheExport) {
    backend->setExportRun({"", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}, 1, 200, 0});
    exportRange(0);
    ASSERT_TRUE(spinUntil([&] { return services.has("wait:" + downloading); }));
    camera->stopExport();
    EXPECT_EQ(backend->callCount("doArchiveVideoStopExport"), 1);
    camera->stopExport();
    EXPECT_EQ(backend->callCount("doArchiveVideoStopExport"), 1);
    // The device's export thread ended with the stop: what it posted before is delivered.
    qtwaits::deliverPosted();
    EXPECT_FALSE(services.has("closeWait"));
}

// An export outlives its camera and still ends with the overlay closed; one that ends
// before its overlay is open is closed after it, never left open. The instant ends
// race the start on the device's thread: many rounds, as an end that came between the
// ticket's mark and the overlay's opening once left the overlay open after its end.
TEST_F(CameraExport, OrphanedAndInstantExports) {
    backend->setExportRun({"", {0, 40}, 2, 50, 0});
    exportRange(0);
    signals_.reset();
    camera.reset();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    QStringList calls = services.calls();
    EXPECT_TRUE(calls.contains("wait:1/2 " + downloading + " (40%)"));
    EXPECT_TRUE(calls.contains("wait:2/2 " + downloading + " (40%)"));
    EXPECT_EQ(calls.mid(calls.size() - 3), QStringList({finishedLine, "resume", "closeWait"}));

    camera = makeCamera(loginId, 1, 2);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        services.clear();
        backend->setExportRun({"", {}, 1, 0, i % 2 ? 4 : 0});
        exportRange(0);
        ASSERT_TRUE(spinUntil([&] { return ended(); }));
        calls = services.calls();
        EXPECT_EQ(calls.first(), startLine);
        EXPECT_EQ(calls.last(), "closeWait");
        EXPECT_EQ(calls.count("closeWait"), 1);
        EXPECT_TRUE(calls.contains(i % 2 ? ioErrorLine : finishedLine));
    }
}

// The progress callback on its own (as cloud exports call it, with their own result):
// its texts reach the program's wait overlay.
TEST(CameraExportProgress, WaitTextsOfTheCallback) {
    testApp();
    test_ui::FakeUiChannel fake;
    UiChannel::installProgram(&fake);
    test_ui::UiSignals *ui = fake.emitted();
    QSignalSpy texts(ui, &test_ui::UiSignals::setWaitMessage);
    QSignalSpy messages(ui, &test_ui::UiSignals::showMessage);
    QSignalSpy dialogs(ui, &test_ui::UiSignals::showDialog);
    QSignalSpy resumes(ui, &test_ui::UiSignals::resumeArchivePlayback);
    QSignalSpy closes(ui, &test_ui::UiSignals::closeWait);
    const auto call = [](int stage, int percent, VSDK_Result *result = nullptr, long part = 1,
                         long parts = 1) {
        FFmpegCamera::archiveDownloadCallback(VSDK_ArchiveExportStage(stage), uchar(percent), result, part,
                                              parts);
    };
    call(0, 0);
    call(0, 37);
    call(0, 37);
    call(1, 0);
    call(1, 50, nullptr, 2, 3);
    QStringList got;
    for (const auto &args : texts)
        got << args[0].toString();
    EXPECT_EQ(got,
              QStringList({downloading, downloading + " (37%)", converting, "2/3 " + converting + " (50%)"}));
    EXPECT_EQ(closes.size(), 0);

    call(2, 100);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0][0].toString(), FFmpegCamera::finishedDialog);
    VSDK_Result refused{4, 0, 0};
    call(2, 100, &refused);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), tr("gui.elements.playback.io_error"));
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(resumes.size(), 2);
    EXPECT_EQ(closes.size(), 2);
}

class CameraSnapshot : public CameraTest {
protected:
    // A snapshot into `path`, which waits for the next picture, while the clip's
    // frames from `from` on go in until it answers.
    bool snapshotWhilePlaying(const Clip &clip, size_t from, const QString &path) {
        auto waiting = std::async(std::launch::async, [&] { return camera->getSnapshot(path, true); });
        for (size_t i = from; i < clip.packets.size() &&
                              waiting.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
             ++i)
            backend->deliverLiveFrame(frameOf(clip, i, i));
        return waiting.get();
    }
};

// A snapshot without a file name is named by the clock in the given folder and is
// the next picture, as ffmpeg decodes it; with a file name the call waits for it.
TEST_F(CameraSnapshot, SavesTheNextPicture) {
    const Clip clip = videotest::makeClip(dir, "h264", 320, 240, 6, 3);
    const auto oracle = videotest::ffmpegFrames(dir, clip, "rgb24");
    VideoStreamView view;
    camera->setVideoOutput(&view);
    services.setClock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    const QString folder = QString::fromStdString(dir.path.string()) + "/shots";
    camera->playStream(true);
    EXPECT_FALSE(camera->getSnapshot(folder, false));
    backend->deliverLiveFrame(frameOf(clip, 0, 0));
    const QString named = folder + "/2024.03.05_07-08-09.jpg";
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(named) && QFile(named).size() > 0; }));
    // ffmpeg reads our JPEG back; it matches ffmpeg's own first picture closely.
    const std::string raw = dir / "shot.rgb";
    const auto r = mediatest::run({"ffmpeg", "-v", "error", "-y", "-i", "file:" + named.toStdString(),
                                   "-pix_fmt", "rgb24", "-f", "rawvideo", "file:" + raw});
    ASSERT_TRUE(r.succeeded()) << r.errorTail;
    const auto shot = mediatest::readFile(raw);
    const videotest::Difference d = videotest::compare(shot, oracle[0]);
    EXPECT_GT(d.psnr, 30) << ::testing::PrintToString(d);

    const QString full = folder + "/tile.jpg";
    EXPECT_TRUE(snapshotWhilePlaying(clip, 1, full));
    EXPECT_TRUE(mediatest::decodesClean(full.toStdString()));
    camera->stopStream();
    camera->setVideoOutput(nullptr);
}

// A snapshot the disk cannot take: a message says so, and no half picture is left
// under the name.
TEST_F(CameraSnapshot, AFullDiskSaysSoAndLeavesNoPicture) {
    smalldisk::SmallDisk disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why();
    test_ui::FakeUiChannel ui;
    const Clip clip = videotest::makeClip(dir, "h264", 320, 240, 6, 3);
    VideoStreamView view;
    camera->setVideoOutput(&view);
    camera->playStream(true);
    disk.fill();
    const QString full = QString::fromStdString(disk / "tile.jpg");
    EXPECT_FALSE(snapshotWhilePlaying(clip, 0, full));
    EXPECT_TRUE(disk.names().empty()) << disk.names().front();
    EXPECT_TRUE(ui.programCalls().contains("msg:" + qtTrId("common.messages.photos.make_snapshot.disk_full") +
                                           "\n\n" + full))
        << ui.programCalls().join(" ").toStdString();
    camera->stopStream();
    camera->setVideoOutput(nullptr);
}

} // namespace
