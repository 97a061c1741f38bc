// The camera worker's queue and command table, live play from the scripted device
// with H.264 and H.265 cut from ffmpeg-made clips (pictures judged against ffmpeg's
// decode), the minute report's 10-second rule on the test's clock, alarms,
// cloud camera ids and the brightness and contrast read-back.
#include "camera_test_support.h"

#include "vsdk/api/cloud_cameras.h"
#include "vsdk/backend/alarm_callbacks.h"
#include "vsdk/rtsp/RtspRunner.h"
#include "vsdk/rtsp/RtspSdkInterface.h"
#include "zvnet/tests/net_fake_device.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

using namespace cameratest;
using videotest::LogCapture;

namespace {

using CameraQueue = CameraTest;

// Commands queued while one runs still run after the stop, in order, each framed,
// and the worker then ends; a live start among them starts nothing once stopping.
TEST_F(CameraQueue, StopRunsWhatIsQueuedThenEnds) {
    LogCapture log;
    backend->script("doLiveVideoPlay", {true, {}, 500});
    camera->addCommand(command(2, {true})); // holds the worker for 500 ms
    ASSERT_TRUE(spinUntil([&] { return backend->callCount("doLiveVideoPlay") == 1; }, 5000));
    camera->addCommand(command(7));
    camera->addCommand(command(2, {false}));
    camera->addCommand(command(4));
    camera->stopThread();
    ASSERT_TRUE(camera->wait(10000));

    QStringList framing;
    for (const QString &line : log.all())
        if (line.startsWith("Run command") || line.startsWith("End command") || line == "queue Thread died!")
            framing << line.simplified();
    EXPECT_EQ(framing,
              QStringList({"Run command = 7", "End command = 7", "Run command = 2", "End command = 2",
                           "Run command = 4", "End command = 4", "queue Thread died!"}));
    EXPECT_EQ(backend->livePlays().size(), 1u) << "the queued live start ran after the stop";
    EXPECT_EQ(signals_->mapList().size(), 1u);
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));
}

TEST_F(CameraQueue, CommandAddedBeforeStartRunsOnceStarted) {
    auto idle = makeCamera(loginId, 1, 5, false);
    SignalLog log(*idle);
    idle->addCommand(command(7));
    idle->startThread();
    ASSERT_TRUE(spinUntil([&] { return log.mapList().size() == 1; }, 5000));
    drain(*idle);
}

// Unknown ids are logged, the screenshot ids do nothing, and a short row is refused
// without reading past its end; the worker goes on with the next command.
TEST_F(CameraQueue, UnknownIdsAndShortRows) {
    LogCapture log;
    for (const Command &c :
         {command(12), command(28), command(-1), command(13, {QDate(2024, 3, 5), 600}), command(14),
          command(15), command(16), command(17, {10, 20}), command(3, {QDate(2024, 3, 5), 0}), command(6, {}),
          command(8, {QDateTime()}), command(13, {})})
        camera->addCommand(c);
    drain(*camera);
    EXPECT_EQ(log.count("Unknown command"), 3);
    EXPECT_EQ(log.count("refused"), 4);
    EXPECT_TRUE(backend->searches().empty());
    EXPECT_TRUE(backend->archivePlays().empty());
    EXPECT_TRUE(backend->exports().empty());
    EXPECT_TRUE(signals_->messageList().empty());
}

// Command 0 pauses live (stop) and resumes it with the last stream choice; a camera
// that never played resumes on the sub-stream.
TEST_F(CameraQueue, PauseLiveKeepsTheStreamChoice) {
    run(*camera, {command(0, {false})});
    run(*camera, {command(2, {true}), command(0, {true}), command(0, {false})});
    const auto plays = backend->livePlays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].stream, 1) << "never played: sub-stream";
    EXPECT_EQ(plays[1].stream, 0);
    EXPECT_EQ(plays[2].stream, 0) << "resumed with the main stream of the last start";
    for (const auto &p : plays) {
        EXPECT_EQ(p.channel, 1);
        EXPECT_EQ(p.userData, camera.get());
        EXPECT_EQ(p.callback, &FFmpegCamera::frameCallback);
    }
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 2);
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1, 3002, 1, 3002, 1}));
}

// A camera whose thread never started keeps the stream choice and says nothing.
TEST_F(CameraQueue, PlayStreamBeforeStartDoesNothing) {
    auto idle = makeCamera(loginId, 1, 4, false);
    SignalLog log(*idle);
    idle->playStream(true);
    EXPECT_TRUE(log.messageList().empty());
    EXPECT_TRUE(backend->livePlays().empty());
    idle->startThread();
    run(*idle, {command(0, {false})});
    ASSERT_EQ(backend->livePlays().size(), 1u);
    EXPECT_EQ(backend->livePlays()[0].stream, 0);
    drain(*idle);
}

// The cloud commands are not built yet: a cloud start ends in NO_PLAYBACK (never
// CONNECTING for good), the map comes empty, the rest only log.
TEST_F(CameraQueue, CloudCommandsAreStubs) {
    LogCapture log;
    run(*camera, {command(18, {QDate(2024, 3, 5), 0, 605, 0})});
    camera->usesHLS = true;
    run(*camera, {command(18, {QDate(2024, 3, 5), 0, 605, 1}), command(21), command(19, {130, false, 45}),
                  command(20), command(22), command(23), command(24), command(25), command(27)});
    EXPECT_EQ(log.count("initCloudPlaybackURL"), 1);
    EXPECT_EQ(log.count("initCloudPlaybackExt"), 1);
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 3001, 3002, 3001}));
    ASSERT_EQ(signals_->mapList().size(), 3u) << "command 21 and the two runs' own map requests";
    for (const auto &map : signals_->mapList())
        EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(log.count("Unknown command"), 0);
}

using CameraLive = CameraTest;

// Every frame a key frame carrying its parameter sets, as a camera sends them.
Clip keyFramesOnlyHevc(const videotest::TempDir &dir, int width, int height, int frames) {
    Clip clip;
    clip.width = width;
    clip.height = height;
    clip.codecId = 173;
    clip.path = dir / "keyframes.hevc";
    mediatest::makeMedia(
        {"-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25", "-frames:v",
         std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx265", "-preset", "veryfast",
         "-x265-params", "bframes=0:log-level=error:keyint=1:repeat-headers=1", "-f", "hevc", clip.path});
    clip.packets = mediatest::readPackets(clip.path);
    return clip;
}

// Live H.264 from the scripted device reaches the bound view as ffmpeg's own
// pictures; the stop stops the decoder and the device's stream.
TEST_F(CameraLive, PlaysTheDevicesStream) {
    const Clip clip = videotest::makeClip(dir, "h264", 320, 240, 8, 4);
    const auto oracle = videotest::ffmpegFrames(dir, clip, "rgb24");
    ASSERT_EQ(oracle.size(), 8u);
    VideoStreamView view;
    camera->setVideoOutput(&view);
    videotest::Collected pictures;
    videotest::collectRgb(camera->videoDecoder(), pictures);

    camera->playStream(true);
    EXPECT_EQ(signals_->messageList(), (std::vector<std::pair<int, int>>{{2, 3002}, {2, 1}}));
    for (size_t i = 0; i < clip.packets.size(); ++i)
        backend->deliverLiveFrame(frameOf(clip, i, i));
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 8; }));
    const auto got = pictures.take();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(videotest::compare(got[i], oracle[i]).maxAbs, 0) << "picture " << i;
    EXPECT_TRUE(spinUntil([&] { return view.image().width() == 320; }));

    camera->stopStream();
    EXPECT_FALSE(camera->videoDecoder().isInitialised());
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 1);
    camera->stopStream(); // nothing left to stop
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 1);
    camera->setVideoOutput(nullptr);
}

// Audio and predicted frames before the first key frame are dropped; an H.265 key
// frame on a running H.264 decoder stops it, the next one starts it with H.265.
TEST_F(CameraLive, KeyFramesStartTheDecoderAndACodecChangeRestartsIt) {
    const Clip avc = videotest::makeClip(dir, "h264", 320, 240, 4, 4);
    const Clip hevc = keyFramesOnlyHevc(dir, 176, 144, 3);
    const auto hevcOracle = videotest::ffmpegFrames(dir, hevc, "rgb24");
    VideoStreamView view;
    camera->setVideoOutput(&view);
    videotest::Collected pictures;
    videotest::collectRgb(camera->videoDecoder(), pictures);
    VelmoranH264Decoder &decoder = camera->videoDecoder();

    camera->playStream(false);
    static const uint8_t alaw[40] = {};
    VSDK_FrameInfo audio;
    audio.data = alaw;
    audio.size = sizeof alaw;
    audio.isAudio = true;
    audio.frameType = 1; // an audio frame never starts the decoder, whatever its type says
    backend->deliverLiveFrame(audio);
    backend->deliverLiveFrame(frameOf(avc, 1, 1)); // predicted, before any key frame
    EXPECT_FALSE(decoder.isInitialised());

    for (size_t i = 0; i < avc.packets.size(); ++i)
        backend->deliverLiveFrame(frameOf(avc, i, i));
    EXPECT_TRUE(decoder.isInitialised());
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 4; }));
    pictures.take();

    backend->deliverLiveFrame(frameOf(hevc, 0, 10));
    EXPECT_FALSE(decoder.isInitialised()) << "the codec change stops the decoder";
    backend->deliverLiveFrame(frameOf(hevc, 1, 11));
    backend->deliverLiveFrame(frameOf(hevc, 2, 12));
    EXPECT_TRUE(decoder.isInitialised());
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 2; }));
    const auto got = pictures.take();
    EXPECT_EQ(videotest::compare(got[0], hevcOracle[1]).maxAbs, 0);
    EXPECT_EQ(videotest::compare(got[1], hevcOracle[2]).maxAbs, 0);
    camera->stopStream();
    camera->setVideoOutput(nullptr);
}

// A live stream that stops delivering is reported lost once, after the wait and not
// before; its next video frame reports it back; audio alone keeps it lost; a stopped
// play is never reported. Both a direct caller's play and the
// worker's own (command 2) are watched.
TEST_F(CameraLive, AStreamThatStopsDeliveringIsReportedLostAndBackOnItsNextPicture) {
    services.lostWaitMs = 300;
    VSDK_FrameInfo video;
    video.frameType = 0; // dropped by the decoder, seen by the watch
    VSDK_FrameInfo audio;
    audio.isAudio = true;
    const auto idsNow = [&] { return signals_->ids(); };
    const auto lost = [&] {
        const std::vector<int> ids = idsNow();
        return std::count(ids.begin(), ids.end(), 3003);
    };

    camera->playStream(true);
    // Delivering for a second, a picture every 50 ms: never lost.
    for (int i = 0; i < 20; ++i) {
        backend->deliverLiveFrame(video);
        QThread::msleep(50); // the stream's own pace
    }
    EXPECT_EQ(idsNow(), (std::vector<int>{3002, 1}));
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(spinUntil([&] { return lost() == 1; }, 5000 * testTimeFactor()));
    EXPECT_GE(quiet.elapsed(), 300) << "reported before the wait";
    backend->deliverLiveFrame(audio);
    QThread::msleep(700); // two of the watch's waits, in which no second report may come
    EXPECT_EQ(idsNow(), (std::vector<int>{3002, 1, 3003})) << "reported once; audio is no picture";
    backend->deliverLiveFrame(video);
    EXPECT_EQ(idsNow(), (std::vector<int>{3002, 1, 3003, 1})) << "back with its next picture";
    ASSERT_TRUE(spinUntil([&] { return lost() == 2; }, 5000 * testTimeFactor())) << "lost again";
    camera->stopStream();
    const std::vector<int> stopped = idsNow();
    QThread::msleep(800); // longer than two of the watch's waits: nothing may come
    EXPECT_EQ(idsNow(), stopped) << "nothing after the stop";
    backend->deliverLiveFrame(video);
    EXPECT_EQ(idsNow(), stopped);

    // The worker's own play: watched the same way.
    run(*camera, {command(2, {false})});
    ASSERT_TRUE(spinUntil([&] { return lost() == 3; }, 5000 * testTimeFactor()));
    run(*camera, {command(1)});
    const std::vector<int> ended = idsNow();
    QThread::msleep(800); // longer than two of the watch's waits: nothing may come
    EXPECT_EQ(idsNow(), ended);
}

// A refused start shows NO_CONNECTION after CONNECTING and leaves nothing to stop;
// a session the layer does not know is refused the same way.
TEST_F(CameraLive, FailedStartsShowNoConnection) {
    LogCapture log;
    backend->script("doLiveVideoPlay", {false, VSDK_Result{26, 7, 0}, 0});
    camera->playStream(true);
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 0}));
    EXPECT_EQ(log.count("VSDK_liveStreamPlay() error:"), 1);
    camera->stopStream();
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 0);

    auto stranger = makeCamera(0xdead, 1, 3);
    SignalLog strangerLog(*stranger);
    stranger->playStream(true);
    EXPECT_EQ(strangerLog.ids(), (std::vector<int>{3002, 0}));
    drain(*stranger);
}

// A tile's live play into a view of its own, with its messages and decoded pictures;
// stopped when it goes.
struct LiveTile {
    explicit LiveTile(FFmpegCamera &tile) : camera(tile), messages(tile) {
        camera.setVideoOutput(&view);
        videotest::collectRgb(camera.videoDecoder(), pictures);
        camera.playStream(true);
    }
    ~LiveTile() {
        camera.stopStream();
        camera.setVideoOutput(nullptr);
    }
    FFmpegCamera &camera;
    SignalLog messages;
    VideoStreamView view;
    videotest::Collected pictures;
};

// A live stream that ends by itself (its RTSP server gone) turns the tile to
// NO_CONNECTION, whether it was delivering or already reported lost: no OK before it,
// and no "reconnecting" after it, for nothing reconnects it. The pictures before it
// stay decoded, the end record feeds nothing.
TEST_F(CameraLive, AStreamThatEndsShowsNoConnection) {
    const Clip clip = videotest::makeClip(dir, "h264", 320, 240, 4, 4);
    services.lostWaitMs = 300;
    struct Case {
        const char *name;
        bool lostFirst; // the stream went quiet for longer than the wait before its end
        std::vector<int> ids;
    } cases[] = {{"while delivering", false, {3002, 1, 0}},
                 {"after it was reported lost", true, {3002, 1, 3003, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto tile = makeCamera(loginId, 1, 2);
        {
            LiveTile live(*tile);
            for (size_t i = 0; i < clip.packets.size(); ++i)
                backend->deliverLiveFrame(frameOf(clip, i, i));
            if (c.lostFirst) {
                ASSERT_TRUE(
                    spinUntil([&] { return live.messages.ids().size() == 3; }, 5000 * testTimeFactor()));
            }
            VSDK_FrameInfo end;
            end.frameType = VSDK_FRAME_STREAM_END;
            backend->deliverLiveFrame(end);
            ASSERT_TRUE(spinUntil([&] { return live.pictures.count() == 4; }));
            EXPECT_TRUE(spinUntil([&] { return live.messages.ids().size() >= c.ids.size(); }));
            // Two of the watch's waits and its look: long enough for a "reconnecting", which may not come.
            QThread::msleep(700);
            EXPECT_EQ(live.messages.ids(), c.ids);
            EXPECT_EQ(live.messages.messageList().back(), (std::pair<int, int>{2, 0}));
            EXPECT_EQ(live.pictures.count(), 4u);
        }
        drain(*tile);
    }
    EXPECT_EQ(backend->callCount("doLiveVideoStop"), 2);
}

// The same end from the real RTSP backend: a cloud camera's tile plays from GStreamer's
// RTSP server, the server goes away, and the tile says NO_CONNECTION well before the
// read's stall limit, and nothing after it.
TEST_F(CameraLive, AnRtspServerThatGoesAwayTurnsTheTileToNoConnection) {
    RtspSdkInterface::install(); // in place of the scripted backend on 8
    cloudOn();
    const std::string clip = dir / "long.h264";
    mediatest::makeClip(clip, "h264", "160x120", 20, 10, 25);
    auto server = std::make_unique<zvtest::FakeDevice>(std::vector<std::string>{"long=" + clip + ":h264"},
                                                       "../../vsdk/tests/rtsp_clip_server.py");
    ASSERT_TRUE(server->ok() && server->port()) << "the RTSP server did not start";
    {
        auto &script = vsdk_test::FakeCloud::script();
        std::lock_guard<std::mutex> lock(script.lock);
        script.streamUrl = "rtsp://127.0.0.1:" + std::to_string(server->port()) + "/long";
    }
    services.lostWaitMs = 1000;
    auto tile = makeCamera(loginAs(8, "cloud-camera"), 0, 6);
    tile->cloudCameraId = 77;
    {
        LiveTile live(*tile);
        ASSERT_TRUE(spinUntil([&] { return live.pictures.count() >= 10; }, 10000 * testTimeFactor()));
        QElapsedTimer gone;
        gone.start();
        server.reset();
        ASSERT_TRUE(spinUntil(
            [&] {
                const std::vector<int> ids = live.messages.ids();
                return std::count(ids.begin(), ids.end(), 0) > 0;
            },
            4000 * testTimeFactor()));
        EXPECT_LT(gone.elapsed(), RtspRunner::kDefaultStallLimitMs);
        QThread::msleep(1500); // longer than the watch's wait: no second end, no "live" may come
        const std::vector<int> ids = live.messages.ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 1) << ::testing::PrintToString(ids);
        EXPECT_EQ(ids.back(), 0) << "the tile was said to be live or reconnecting after its end";
    }
    drain(*tile);
}

// The current camera reports its frames' minute at most every 10 seconds of the
// clock, on every tenth frame only, and never below the grid's minute.
TEST_F(CameraLive, MinuteReportFollowsTheTenSecondRule) {
    const Clip clip = videotest::makeClip(dir, "h264", 160, 120, 1, 1);
    services.setClock(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0)));
    camera->playStream(true);
    const auto frame = [&](uint64_t number, int hour, int minute, int second) {
        backend->deliverLiveFrame(frameOf(clip, 0, number, hour, minute, second));
    };

    frame(10, 10, 0, 5); // not current: no report
    EXPECT_TRUE(signals_->minuteList().empty());

    camera->setCurrent(true);
    frame(10, 10, 1, 5);
    services.advance(1);
    frame(15, 10, 1, 6);
    services.advance(1);
    frame(20, 10, 1, 7);
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{601, 5}}));
    services.advance(9);  // 11 s after the report
    frame(25, 10, 1, 30); // not a tenth frame
    frame(30, 10, 1, 31);
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{601, 5}, {601, 31}}));

    // The grid's minute: a report below it is swallowed (the 10 s still pass).
    signals_->clear();
    camera->updatePlaybackPosition(600, 0);
    services.advance(11);
    frame(40, 9, 59, 0);
    EXPECT_TRUE(signals_->minuteList().empty());
    services.advance(11);
    frame(50, 10, 0, 12);
    EXPECT_EQ(signals_->minuteList(), (std::vector<std::pair<int, int>>{{600, 12}}));
    camera->stopStream();
}

// Every camera sees every alarm and keeps those of its own session and channel.
TEST_F(CameraLive, AlarmsReachTheCamerasOfTheirChannel) {
    const VSDK_LoginId other = loginAs(7, "10.0.0.2:34567");
    auto channel2 = makeCamera(loginId, 2, 3);
    auto otherDevice = makeCamera(other, 2, 4);
    SignalLog log2(*channel2), logOther(*otherDevice);

    std::string event = "{\"data\":{},\"source\":\"CAM_HUMAN_EVENT\"}";
    event.push_back('\0');
    event += "tail";
    EXPECT_TRUE(vsdk::deliverAlarm(loginId, 2, 3, event));
    ASSERT_EQ(log2.alarmList().size(), 1u);
    EXPECT_EQ(log2.alarmList()[0].camera, channel2.get());
    EXPECT_EQ(log2.alarmList()[0].type, 3);
    EXPECT_EQ(log2.alarmList()[0].text, "{\"data\":{},\"source\":\"CAM_HUMAN_EVENT\"}");
    EXPECT_TRUE(signals_->alarmList().empty()) << "channel 1";
    EXPECT_TRUE(logOther.alarmList().empty()) << "another session";

    // A deleted camera is no longer on the list.
    channel2.reset();
    EXPECT_TRUE(vsdk::deliverAlarm(loginId, 2, 5, "{}"));
    drain(*otherDevice);
}

// A cloud camera's id is known to the VSDK layer while its live play runs, and the
// layer asks the cloud for that camera's stream.
TEST_F(CameraLive, CloudCameraIdIsRegisteredForTheLivePlay) {
    cloudOn();
    const VSDK_LoginId rtsp = loginAs(8, "cloud-camera");
    auto cloudTile = makeCamera(rtsp, 0, 6);
    cloudTile->cloudCameraId = 77;
    cloudTile->playStream(true);
    int64_t id = 0;
    EXPECT_TRUE(vsdk::findCloudCamera(cloudTile.get(), id));
    EXPECT_EQ(id, 77);
    {
        auto &script = vsdk_test::FakeCloud::script();
        std::lock_guard<std::mutex> lock(script.lock);
        EXPECT_EQ(script.streamCameras, std::vector<int32_t>{77});
    }
    EXPECT_EQ(vsdk_test::TestDevices::backendOf(rtsp)->lastUrl(), "rtsp://cloud.example/stream");
    cloudTile->stopStream();
    EXPECT_FALSE(vsdk::findCloudCamera(cloudTile.get(), id));

    // A device camera registers nothing.
    camera->playStream(true);
    EXPECT_FALSE(vsdk::findCloudCamera(camera.get(), id));
    camera->stopStream();
    drain(*cloudTile);
}

// A device that sends faster than the tile decodes (its decoder held, as a slow one
// would be): the queue never passes its bound; what fell behind is dropped, counted,
// up to a key frame, from which the picture goes on exactly as ffmpeg decodes it, to
// the stream's newest picture.
TEST_F(CameraLive, ADecoderThatFallsBehindDropsToTheNextKeyFrame) {
    const int gop = 10;
    const Clip clip = videotest::makeClip(dir, "h264", 160, 120, 200, gop);
    const auto oracle = videotest::ffmpegFrames(dir, clip, "rgb24");
    ASSERT_EQ(oracle.size(), 200u);
    VideoStreamView view;
    camera->setVideoOutput(&view);
    const VideoThread &thread = camera->videoDecoder().videoThread();
    videotest::SlowDecoder slow(camera->videoDecoder(), 0);

    camera->playStream(true);
    backend->deliverLiveFrame(frameOf(clip, 0, 0));
    ASSERT_TRUE(slow.held());
    int mostQueued = 0;
    qint64 mostBytes = 0;
    for (size_t i = 1; i < clip.packets.size(); ++i) {
        backend->deliverLiveFrame(frameOf(clip, i, i));
        mostQueued = std::max(mostQueued, thread.queuedPackets());
        mostBytes = std::max(mostBytes, thread.queuedBytes());
    }
    slow.release();
    ASSERT_TRUE(spinUntil([&] {
        return thread.queuedPackets() == 0 && slow.count() > 1 && slow.pictures().back() == oracle.back();
    })) << "the newest picture is shown";
    EXPECT_LE(mostQueued, VideoThread::maxQueuedPackets);
    EXPECT_LE(mostBytes, VideoThread::maxQueuedBytes);

    const auto got = slow.pictures();
    std::vector<int> shown;
    for (const auto &picture : got)
        shown.push_back(videotest::indexIn(oracle, picture));
    ASSERT_EQ(shown.front(), 0);
    int gaps = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        ASSERT_GT(shown[i], shown[i - 1])
            << "picture " << i << " is no picture of the stream, or out of order";
        if (shown[i] != shown[i - 1] + 1) {
            ++gaps;
            EXPECT_EQ(shown[i] % gop, 0)
                << "after a drop the picture goes on at a key frame, not at " << shown[i];
        }
    }
    EXPECT_GE(gaps, 1);
    EXPECT_EQ(thread.droppedPackets(), 200u - got.size()) << "every packet not shown was counted";
    camera->stopStream();
    camera->setVideoOutput(nullptr);
}

// The read-back of the decoder's offset and factor as percent.
TEST_F(CameraLive, BrightnessAndContrastReadBack) {
    EXPECT_EQ(camera->brightness(), 50);
    EXPECT_EQ(camera->contrast(), 50);
    camera->setBrightness(0);
    camera->setContrast(0);
    EXPECT_EQ(camera->brightness(), 0);
    EXPECT_EQ(camera->contrast(), 0);
    camera->setBrightness(100);
    camera->setContrast(100);
    EXPECT_EQ(camera->brightness(), 100);
    EXPECT_EQ(camera->contrast(), 100);
    camera->setBrightness(60);
    camera->setContrast(75);
    EXPECT_NEAR(camera->brightness(), 60, 1);
    EXPECT_EQ(camera->contrast(), 75);

    const Clip clip = videotest::makeClip(dir, "h264", 160, 120, 1, 1);
    camera->playStream(true);
    backend->deliverLiveFrame(frameOf(clip, 0, 0));
    EXPECT_EQ(camera->brightness(), 50) << "a decoder start resets both";
    EXPECT_EQ(camera->contrast(), 50);
    camera->stopStream();
}

// Deleting the camera at position 2 removes 2.jpg of its folder, nothing else.
TEST_F(CameraLive, DeletionRemovesTheTilesPictureOnly) {
    const QString folder = QString::fromStdString(dir.path.string()) + "/exports";
    QDir().mkpath(folder);
    for (const char *name : {"2.jpg", "3.jpg", "12.jpg", "notes.txt"}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    signals_.reset();
    camera.reset();
    EXPECT_FALSE(QFile::exists(folder + "/2.jpg"));
    for (const char *name : {"3.jpg", "12.jpg", "notes.txt"})
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name;
}

} // namespace
