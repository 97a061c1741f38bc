// Archive playback of the camera worker against the scripted device's records:
// where a day starts, seeks of current and other cameras, play control, the day's
// map, the calendar's day checks and their cache, restarts and minute reports, and
// recorded H.264 frames through the layer's pacer onto the view.
#include "camera_test_support.h"

#include "Utils/Utils.h"

#include <thread>

using namespace cameratest;
using videotest::LogCapture;

namespace {

class CameraArchive : public CameraTest {
protected:
    const QDate day{2024, 3, 5};
    void records(std::vector<VSDK_ArchiveRecord> list) {
        backend->setArchiveRecords(2024, 3, 5, std::move(list));
    }
    VSDK_ArchivePlayInfo lastPlay() {
        const auto plays = backend->archivePlays();
        return plays.empty() ? VSDK_ArchivePlayInfo() : plays.back();
    }
};

struct StartCase {
    const char *name;
    std::vector<VSDK_ArchiveRecord> records;
    bool searchFails;
    int given;
    int expectedStart;
    int expectedMessage;
};

void PrintTo(const StartCase &c, std::ostream *os) {
    *os << c.name;
}

class ArchiveStart : public CameraArchive, public ::testing::WithParamInterface<StartCase> {};

// Without the grid's minute a day starts five minutes before its last record ends;
// a day without records (or whose search fails) starts at the given minute, and its
// empty range shows NO_PLAYBACK while the play still runs and the minute is reported.
TEST_P(ArchiveStart, StartsFiveMinutesBeforeTheLastRecord) {
    const StartCase c = GetParam();
    records(c.records);
    if (c.searchFails)
        backend->script("archiveSearch", {false, VSDK_Result{33, 1, 0}, 0});
    camera->updatePlaybackPosition(400, 0);
    camera->initPlayback(day, 0, c.given, false);

    const VSDK_ArchivePlayInfo play = lastPlay();
    EXPECT_EQ(text(play.start), text(at(c.expectedStart / 60, c.expectedStart % 60, 0)));
    EXPECT_EQ(text(play.end), text(at(23, 59, 59)));
    EXPECT_EQ(play.channel, 1);
    EXPECT_EQ(play.recordType, 0) << "the start clears the whole record";
    EXPECT_EQ(play.userData, camera.get());
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, c.expectedMessage}));
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{c.expectedStart, 0}}));
    camera->stopPlayback();
}

INSTANTIATE_TEST_SUITE_P(
    Days, ArchiveStart,
    ::testing::Values(StartCase{"last_record_ends_at_600", {{100, 200, 0}, {300, 600, 0}}, false, 0, 595, 1},
                      StartCase{"last_record_ends_at_4", {{0, 4, 0}}, false, 0, 0, 1},
                      StartCase{"no_records", {}, false, 720, 720, 3001},
                      StartCase{"search_fails", {{300, 600, 0}}, true, 720, 720, 3001}),
    [](const auto &info) { return std::string(info.param.name); });

// With the grid's minute the day starts where the grid stands and the day's last
// record is not asked for; a refused start shows NO_PLAYBACK and reports no minute.
TEST_F(CameraArchive, CurrentMinutesAndRefusedStart) {
    records({{300, 600, 0}});
    camera->initPlayback(day, 0, 500, true);
    EXPECT_EQ(text(lastPlay().start), text(at(8, 20, 0)));
    ASSERT_EQ(backend->searches().size(), 1u) << "only the play's own range";
    EXPECT_EQ(text(backend->searches()[0].start), text(at(8, 20, 0)));
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));

    signals_->clear();
    LogCapture log;
    backend->script("doArchiveVideoPlay", {false, VSDK_Result{35, 2, 0}, 0});
    camera->initPlayback(day, 0, 500, true);
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 3001}));
    EXPECT_TRUE(signals_->minuteList().empty());
    EXPECT_EQ(log.count("VSDK_archiveVideoPlay() error:"), 1);
    camera->fastUp(); // nothing plays: nothing is sent
    EXPECT_EQ(backend->callCount("archiveVideoSpeedUp"), 0);
}

// The current camera ignores unforced seeks; another camera plays only the minute it
// was moved to, from the given second; a forced seek plays on to 23:59:00.
TEST_F(CameraArchive, SeeksOfCurrentAndOtherCameras) {
    records({{600, 800, 0}});
    camera->initPlayback(day, 0, 600, true);
    signals_->clear();

    camera->setCurrent(true);
    const size_t before = backend->archivePlays().size();
    camera->setPositionPlayback(700, false, 30);
    EXPECT_EQ(backend->archivePlays().size(), before);
    EXPECT_TRUE(signals_->messageList().empty());

    camera->setPositionPlayback(700, true, 30);
    EXPECT_EQ(text(lastPlay().start), text(at(11, 40, 0)));
    EXPECT_EQ(text(lastPlay().end), text(at(23, 59, 0)));
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));

    camera->setCurrent(false);
    signals_->clear();
    camera->setPositionPlayback(700, false, 30);
    EXPECT_EQ(text(lastPlay().start), text(at(11, 40, 30)));
    EXPECT_EQ(text(lastPlay().end), text(at(11, 41, 30)));
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));

    signals_->clear();
    camera->setPositionPlayback(900, false, 10); // no record there
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 3001}));
    // The day's last minute ends with the day.
    camera->setPositionPlayback(1439, false, 30);
    EXPECT_EQ(text(lastPlay().start), text(at(23, 59, 30)));
    EXPECT_EQ(text(lastPlay().end), text(at(23, 59, 59)));
    EXPECT_TRUE(signals_->minuteList().empty()) << "seeks report no minute";

    // Each seek stopped the play before it; a stop and a seek play the same day again.
    camera->stopPlayback();
    camera->stopPlayback();
    const int stops = backend->callCount("doArchiveVideoStop");
    EXPECT_EQ(stops, int(backend->archivePlays().size()));
    camera->setPositionPlayback(650, false, 0);
    EXPECT_EQ(lastPlay().start.day, 5);
    EXPECT_EQ(lastPlay().callback, &FFmpegCamera::frameCallback);
    camera->stopPlayback();
}

// Pause and continue are sent only when they change something; speed goes to the
// layer whenever a play runs.
TEST_F(CameraArchive, PlayControl) {
    records({{600, 800, 0}});
    camera->pausePlayback();
    camera->continuePlayback();
    camera->slowDown();
    EXPECT_EQ(backend->callCount("archiveVideoPause") + backend->callCount("archiveVideoSlowDown"), 0);

    camera->initPlayback(day, 0, 600, true);
    camera->continuePlayback(); // not paused
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 0);
    camera->pausePlayback();
    camera->pausePlayback();
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 1);
    camera->continuePlayback();
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 1);
    camera->pausePlayback();
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 2);
    camera->continuePlayback();

    camera->fastUp();
    camera->slowDown();
    camera->slowDown();
    EXPECT_EQ(backend->callCount("archiveVideoSpeedUp"), 1);
    EXPECT_EQ(backend->callCount("archiveVideoSlowDown"), 2);

    // A refused pause leaves the play unpaused, so the next pause is sent again.
    LogCapture log;
    backend->script("archiveVideoPause", {false, VSDK_Result{36, 0, 0}, 0});
    camera->pausePlayback();
    EXPECT_EQ(log.count("VSDK_archiveVideoPlayControl() error:"), 1);
    backend->script("archiveVideoPause", {});
    camera->pausePlayback();
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 4);
    camera->stopPlayback();
    camera->pausePlayback(); // the stop cleared the pause and the play
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 4);
}

// The day's map lists the records in the device's order; a failed search gives an
// empty map, never none.
TEST_F(CameraArchive, PlaybackMap) {
    records({{60, 120, 1}, {300, 600, 4}, {700, 701, 2}});
    camera->initPlayback(day, 0, 0, false);
    camera->getPlaybackMap();
    backend->script("archiveSearch", {false, VSDK_Result{33, 0, 0}, 0});
    camera->getPlaybackMap();
    const auto maps = signals_->mapList();
    ASSERT_EQ(maps.size(), 2u);
    ASSERT_EQ(maps[0].size(), 3);
    const int expected[][3] = {{60, 120, 1}, {300, 600, 4}, {700, 701, 2}};
    for (int i = 0; i < 3; ++i) {
        const ArchiveItem item = maps[0][i].value<ArchiveItem>();
        EXPECT_EQ(item.beginMinute, expected[i][0]);
        EXPECT_EQ(item.endMinute, expected[i][1]);
        EXPECT_EQ(item.recordType, expected[i][2]);
    }
    EXPECT_TRUE(maps[1].isEmpty());
    const auto searches = backend->searches();
    EXPECT_EQ(text(searches.back().start), text(at(0, 0, 0)));
    EXPECT_EQ(text(searches.back().end), text(at(23, 59, 59)));
    camera->stopPlayback();
}

// A day found by a successful search is answered from the cache, with or without
// records; a failed search is asked again.
TEST_F(CameraArchive, DayChecksAreCachedOnlyWhenTheSearchSucceeds) {
    records({{300, 600, 0}});
    const auto searchCount = [&] { return backend->callCount("archiveSearch"); };
    EXPECT_TRUE(camera->checkArchiveDate(day));
    EXPECT_TRUE(camera->checkArchiveDate(day));
    EXPECT_EQ(searchCount(), 1);
    EXPECT_FALSE(camera->checkArchiveDate(day.addDays(1)));
    EXPECT_FALSE(camera->checkArchiveDate(day.addDays(1)));
    EXPECT_EQ(searchCount(), 2);
    ASSERT_EQ(backend->searches()[0].recordType, 1) << "the record type of a camera that never played";
    EXPECT_EQ(backend->searches()[0].channel, 1);

    backend->script("archiveSearch", {false, VSDK_Result{33, 0, 0}, 0});
    EXPECT_FALSE(camera->checkArchiveDate(day.addDays(2)));
    EXPECT_FALSE(camera->checkArchiveDate(day.addDays(2)));
    EXPECT_EQ(searchCount(), 4);
    EXPECT_TRUE(camera->checkArchiveDate(day)) << "still cached";
}

// Day checks on pool threads while the worker starts and restarts plays: the
// channel and record type are read under the record's lock (the thread sanitizer
// run sees the difference).
TEST_F(CameraArchive, DayChecksBesideTheWorker) {
    records({{300, 600, 0}});
    std::atomic<bool> done{false};
    std::vector<std::thread> checkers;
    for (int t = 0; t < 3; ++t)
        checkers.emplace_back([&, t] {
            for (int i = 0; i < 40 && !done; ++i)
                camera->checkArchiveDate(day.addDays(t * 100 + i));
        });
    for (int i = 0; i < 20; ++i)
        camera->addCommand(command(3, {day, 0, 600, true}));
    drain(*camera);
    done = true;
    for (auto &t : checkers)
        t.join();
    camera->startThread();
    camera->addCommand(command(4));
    drain(*camera);
}

// A restart plays on from the grid's minute and second; only a failure is reported.
TEST_F(CameraArchive, RestartFromTheGridsPosition) {
    records({{600, 800, 0}});
    camera->initPlayback(day, 0, 600, true);
    camera->updatePlaybackPosition(610, 20);
    signals_->clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(camera.get(), "restartPlayback", Qt::DirectConnection));
    EXPECT_EQ(text(lastPlay().start), text(at(10, 10, 20)));
    EXPECT_EQ(text(lastPlay().end), text(at(23, 59, 0)));
    EXPECT_TRUE(signals_->messageList().empty());

    backend->script("doArchiveVideoPlay", {false, VSDK_Result{35, 0, 0}, 0});
    ASSERT_TRUE(QMetaObject::invokeMethod(camera.get(), "restartPlayback", Qt::DirectConnection));
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3001}));
}

// The player's time report reaches the grid from the current camera at once, never
// below the grid's minute.
TEST_F(CameraArchive, PlaybackTimeReports) {
    camera->updatePlaybackPosition(600, 0);
    camera->playbackTimeChanged(10, 5, 1); // not current
    camera->setCurrent(true);
    camera->playbackTimeChanged(9, 59, 59);
    camera->playbackTimeChanged(10, 0, 2);
    camera->playbackTimeChanged(10, 0, 3); // no 10-second limit here
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{600, 2}, {600, 3}}));
}

// Recorded H.264 frames come through the layer's pacer, the decoder and onto the
// view as ffmpeg's pictures; the current camera reports their minute.
TEST_F(CameraArchive, RecordedFramesReachTheView) {
    records({{600, 800, 0}});
    const Clip clip = videotest::makeClip(dir, "h264", 320, 240, 10, 5);
    const auto oracle = videotest::ffmpegFrames(dir, clip, "rgb24");
    VideoStreamView view;
    camera->setVideoOutput(&view);
    videotest::Collected pictures;
    videotest::collectRgb(camera->videoDecoder(), pictures);
    camera->setCurrent(true);
    camera->initPlayback(day, 0, 0, false);
    EXPECT_EQ(text(lastPlay().start), text(at(13, 15, 0)));
    signals_->clear();
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        VSDK_FrameInfo f = frameOf(clip, i, i, 13, 15, int(i));
        f.frameRate = 250; // 4 ms apart: the whole clip in a few of the pacer's ticks
        backend->deliverArchiveFrame(f);
    }
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 10; }));
    const auto got = pictures.take();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(videotest::compare(got[i], oracle[i]).maxAbs, 0) << "picture " << i;
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{795, 0}}));
    camera->stopPlayback();
    EXPECT_FALSE(camera->videoDecoder().isInitialised());
    camera->setVideoOutput(nullptr);
}

// A decoder slower than the archive's pace holds the play back instead of losing
// pictures: its queue stays within the bound while the pacer is far ahead, and every
// recorded picture is shown, in order, as ffmpeg decodes it.
TEST_F(CameraArchive, ASlowDecoderHoldsThePlayBackAndLosesNothing) {
    records({{600, 800, 0}});
    const Clip clip = videotest::makeClip(dir, "h264", 160, 120, 120, 10);
    const auto oracle = videotest::ffmpegFrames(dir, clip, "rgb24");
    ASSERT_EQ(oracle.size(), 120u);
    VideoStreamView view;
    camera->setVideoOutput(&view);
    const VideoThread &thread = camera->videoDecoder().videoThread();
    videotest::SlowDecoder slow(camera->videoDecoder(), 5);
    camera->initPlayback(day, 0, 0, false);
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        VSDK_FrameInfo f = frameOf(clip, i, i, 13, 15, 0);
        f.frameRate = 1000; // a millisecond apart: far faster than the slowed decoder
        backend->deliverArchiveFrame(f);
    }
    ASSERT_TRUE(slow.held());
    ASSERT_TRUE(spinUntil([&] { return thread.queuedPackets() >= VideoThread::maxQueuedPackets; }))
        << "the pacer runs ahead of the held decoder";
    slow.release();
    ASSERT_TRUE(spinUntil([&] { return slow.count() == oracle.size(); }, 60000));
    EXPECT_LE(slow.maxQueued(), VideoThread::maxQueuedPackets);
    const auto got = slow.pictures();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(videotest::indexIn(oracle, got[i]), int(i)) << "picture " << i;
    EXPECT_EQ(thread.droppedPackets(), 0u);
    camera->stopPlayback();
    camera->setVideoOutput(nullptr);
}

// Through the queue: a day, a pause, a seek and the minute, as the grid drives it.
TEST_F(CameraArchive, ThroughTheQueue) {
    records({{300, 600, 0}});
    run(*camera, {command(3, {day, 0, 0, false}), command(5), command(6, {500, true, 0}), command(7),
                  command(9), command(10), command(11), command(4)});
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1, 3002, 1}));
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{595, 0}}));
    EXPECT_EQ(backend->callCount("archiveVideoPause"), 1);
    EXPECT_EQ(backend->callCount("archiveVideoResume"), 0) << "the seek ended the pause";
    EXPECT_EQ(text(lastPlay().start), text(at(8, 20, 0)));
    EXPECT_EQ(signals_->mapList().size(), 2u) << "command 7 and the run's own";
}

} // namespace
