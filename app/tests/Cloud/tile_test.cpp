// A cloud camera's tile: commands 18 to 27 of the camera worker through the VSDK
// cloud exports against fake_cloud.py. The real players are wrapped by a recorder, so
// the steps, seeks and pauses the tile sends are seen as well as the pictures that
// reach its decoder (judged against ffmpeg's own decode).
#include "Utils/Utils.h"
#include "Video/FFmpegCamera.h"
#include "Video/VideoStreamView.h"
#include "camera_test_support.h"
#include "cloud_vsdk_fixture.h"
#include "fake_ui_channel.h"

#include <QSignalSpy>

#include <filesystem>

using nlohmann::json;

namespace {

using cameratest::command;
using cameratest::FakeServices;
using cameratest::SignalLog;
namespace fs = std::filesystem;

// What the tile asked of its player, in order.
struct PlayerLog {
    // Players are driven from the camera's worker while the test thread reads the list, so add()
    // and take() both hold this lock.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    // Moves the list out, which leaves the member empty: the next take() returns just the calls
    // made since this one, so each expectation covers its own stretch of the test.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(calls);
    }
};

// Passes each call on to the real player and writes it down first, so the log keeps the order in
// which the tile asked, even while an inner call is still busy. onOwnThread() asks rather than
// steers and goes through unlogged. The log is held by reference and must outlive the player.
class RecordingPlayer : public CloudPlayer {
public:
    RecordingPlayer(std::shared_ptr<CloudPlayer> inner, PlayerLog &log) : inner(std::move(inner)), log(log) {}
    void start(const std::string &dateTime) override {
        log.add("start " + dateTime);
        inner->start(dateTime);
    }
    void pause() override {
        log.add("pause");
        inner->pause();
    }
    void resume() override {
        log.add("resume");
        inner->resume();
    }
    void seek(int h, int m, int s) override {
        // The numbers are written without padding, so 2 hours, 10 minutes and 0 seconds reads
        // "seek 2:10:0".
        log.add("seek " + std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s));
        inner->seek(h, m, s);
    }
    void setSpeed(unsigned step) override {
        log.add("speed " + std::to_string(step));
        inner->setSpeed(step);
    }
    void stopAll() override {
        log.add("stop");
        inner->stopAll();
    }
    bool onOwnThread() const override { return inner->onOwnThread(); }

private:
    std::shared_ptr<CloudPlayer> inner;
    PlayerLog &log;
};

// Puts one camera on the fake cloud with its players wrapped. The order in SetUp matters: the
// wrapped factory is in place before the camera exists, and the signal log is attached before the
// worker starts, so neither misses the first step.
class CloudTile : public CloudVsdkTest {
protected:
    void SetUp() override {
        testApp();
        CloudVsdkTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here; otherwise the login and the camera would go on without their cloud.
        if (HasFatalFailure())
            return;
        // The lambdas hold their own copy of the original factory. Looking it up again at call
        // time would find the wrapped one and call itself without end. Starting from a copy also
        // keeps the members that are not replaced.
        CloudMediaFactory real = cloudMediaFactory();
        CloudMediaFactory wrapped = real;
        wrapped.fragmentPlayer = [this, real](const std::vector<CloudVideoFragment> &f,
                                              const VSDK_CLOUD_PlayInfo &i) {
            return std::make_shared<RecordingPlayer>(real.fragmentPlayer(f, i), players);
        };
        wrapped.hlsPlayer = [this, real](const std::string &start, uint64_t id, const VSDK_CLOUD_PlayInfo &i,
                                         PlaylistProvider p) {
            return std::make_shared<RecordingPlayer>(real.hlsPlayer(start, id, i, std::move(p)), players);
        };
        setCloudMediaFactory(wrapped);
        login();
        camera = std::make_unique<FFmpegCamera>(&services);
        camera->setPosition(3);
        camera->setSavedPath(QString::fromStdString((media / "exports")));
        camera->cloudCameraId = 42;
        signals_ = std::make_unique<SignalLog>(*camera);
        camera->startThread();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp gave up early, when there is no camera yet.
        // Otherwise the worker is stopped and waited for, up to 20 seconds, before the signal log
        // and the camera it uses are freed.
        if (camera) {
            camera->stopThread();
            camera->wait(20000);
        }
        signals_.reset();
        camera.reset();
        CloudVsdkTest::TearDown();
    }
    // Runs the commands and waits until the worker is past them (a map request goes last).
    void run(std::vector<Command> commands) {
        // Maps are counted from here because earlier runs have already left some. With two in the
        // log, run({}) waits for the third.
        const size_t before = signals_->mapList().size();
        for (auto &c : commands)
            camera->addCommand(c);
        camera->addCommand(command(21));
        size_t expected = before + 1;
        // A map request among the caller's own commands brings a map too; the comparison adds 1
        // for each, so the wait does not end on one of those instead of the trailing one.
        for (auto &c : commands)
            expected += c.commandId == 21;
        ASSERT_TRUE(videotest::spinUntil([&] { return signals_->mapList().size() >= expected; }));
    }
    // The speed and seek calls only (the trailing map request sends none).
    std::vector<std::string> steering() {
        // Empties the player log and keeps all but the starts, so pause, resume and stop come back
        // as well. rfind with position 0 matches only at the beginning of the call.
        std::vector<std::string> out;
        for (auto &c : players.take())
            if (c.rfind("start", 0) != 0)
                out.push_back(c);
        return out;
    }
    // Used for the failure message of the seek check: the playlist paths asked for so far, one a
    // line, in journal order.
    std::string playlists() {
        std::string out;
        for (const auto &e : journal())
            if (e["path"].get<std::string>().find("/extPlayList/") == 0)
                out += e["path"].get<std::string>() + "\n";
        return out;
    }
    // The third argument is the minute of the day: 605 is 10 * 60 + 5, so the player is started at
    // 10:05:00.
    static Command start(QDate date, int minutes) { return command(18, {date, 0, minutes, 0}); }

    // The camera holds a pointer to the services and the wrapped players a reference to the log,
    // so both are declared before the camera and outlive it.
    FakeServices services;
    PlayerLog players;
    std::unique_ptr<FFmpegCamera> camera;
    std::unique_ptr<SignalLog> signals_;
};

TEST_F(CloudTile, HlsDayPlaysSeeksChangesSpeedPausesAndStops) {
    cloudtest::makeHls(media.path.string(), 2);
    control({{"hls_dir", media.path.string()}});
    // The packet count is the number of pictures to wait for. It has to agree with ffmpeg's own
    // count below, or reaching it would not mean that the whole clip was decoded.
    const auto probed = cloudtest::probeVideoPackets(media / "playlist.m3u8");
    ASSERT_FALSE(probed.empty());
    videotest::Clip recording;
    recording.path = media / "playlist.m3u8";
    recording.width = 320;
    recording.height = 240;
    const auto oracle = videotest::ffmpegFrames(media, recording, "rgb24");
    ASSERT_EQ(oracle.size(), probed.size());

    VideoStreamView view;
    camera->setVideoOutput(&view);
    videotest::Collected pictures;
    // Attached before the start, since the first collected picture is compared with the first one
    // of the oracle.
    videotest::collectRgb(camera->videoDecoder(), pictures);
    camera->usesHLS = true;
    run({start(QDate(2024, 3, 5), 605)});
    // The second id tells the outcome: 1 for a day that plays, where the refused day of the
    // fragment test gives 3001.
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));
    EXPECT_EQ(players.take(), std::vector<std::string>{"start 2024-03-05T10:05:00"});
    // run() only shows that the start command was handled. The pictures come later from the
    // player, hence a wait of its own with a longer limit.
    ASSERT_TRUE(videotest::spinUntil([&] { return pictures.count() >= probed.size(); }, 30000))
        << pictures.count() << " of " << probed.size();
    EXPECT_EQ(count("/extPlayList/" + tokens.shortToken + "/42/2024-03-05T10:05:00/ALL/playlist.m3u8"), 1u);
    const auto got = pictures.take();
    EXPECT_EQ(got.size(), probed.size());
    // A largest difference of 0 means that the first picture matches ffmpeg's exactly.
    EXPECT_EQ(videotest::compare(got.front(), oracle.front()).maxAbs, 0);
    // The timeline of the started day.
    EXPECT_EQ(last("/rest/Video/getTimeline")["query"]["date"][0].get<std::string>().substr(0, 10),
              "2024-03-05");
    EXPECT_EQ(last("/rest/Video/getTimeline")["query"]["camera_id"][0], "42");

    // Five up from 4, nine down, continue after two up.
    std::vector<Command> speeds(5, command(22));
    speeds.insert(speeds.end(), 9, command(23));
    speeds.insert(speeds.end(), {command(22), command(22), command(25), command(24)});
    run(speeds);
    // The step stays within 0 and 8, and a press at either end sends the same step again: five up
    // from 4 give 5, 6, 7, 8, 8, and nine down give 7 to 0 and one more 0. After 1 and 2, command
    // 25 sends the normal step 4 before its resume, and command 24 sends the pause.
    EXPECT_EQ(steering(), (std::vector<std::string>{"speed 5", "speed 6", "speed 7", "speed 8", "speed 8",
                                                    "speed 7", "speed 6", "speed 5", "speed 4", "speed 3",
                                                    "speed 2", "speed 1", "speed 0", "speed 0", "speed 1",
                                                    "speed 2", "speed 4", "resume", "pause"}));
    // Seeks: seconds kept unless forced; the current camera is not exempt.
    camera->setCurrent(true);
    // Minute 130 is 2:10. With the flag false the 45 seconds are kept, with true they become 0.
    run({command(19, {130, false, 45}), command(19, {130, true, 45})});
    EXPECT_EQ(steering(), (std::vector<std::string>{"seek 2:10:45", "seek 2:10:0"}));
    // The player keeps the newest seek of the two: the forced one asks for its playlist.
    EXPECT_TRUE(eventually([&] {
        // Asked for repeatedly, because the log shows only that the seek reached the player; the
        // playlist request follows in the player's own time.
        return count("/extPlayList/" + tokens.shortToken + "/42/2024-03-05T02:10:00/ALL/playlist.m3u8") == 1u;
    })) << playlists();

    // A stop puts the speed back to normal: the next start's first step up is 5.
    run({command(22), command(20), command(20)});
    EXPECT_EQ(steering(), (std::vector<std::string>{"speed 5", "stop"}));
    signals_->clear();
    // Had the step survived the stop, this first press would send 6. The start itself does not
    // show up, as steering() drops it.
    run({start(QDate(2024, 3, 5), 0), command(22), command(20)});
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));
    EXPECT_EQ(steering(), (std::vector<std::string>{"speed 5", "stop"}));
}

TEST_F(CloudTile, FragmentDayAndARefusedListThatNeverPlays) {
    cloudtest::makeRecording(media / "frag1.mp4", 2);
    // The fragment's address points at this server, so the player fetches the file from there
    // after the cloud has named it.
    const std::string origin = serveMedia();
    control({{"fragments",
              {{{"id", 1},
                {"duration", 2000},
                {"is_motion", 0},
                {"video_date", "2024-03-05T10:05:00"},
                {"video_url", origin + "/frag1.mp4"}}}}});
    const auto probed = cloudtest::probeVideoPackets(media / "frag1.mp4");
    VideoStreamView view;
    camera->setVideoOutput(&view);
    videotest::Collected pictures;
    videotest::collectRgb(camera->videoDecoder(), pictures);
    // usesHLS is not set here, so the day is asked for as a list of fragments instead of a
    // playlist.
    run({start(QDate(2024, 3, 5), 605)});
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 1}));
    EXPECT_EQ(players.take(), std::vector<std::string>{"start 2024-03-05T10:05:00"});
    const json list = last("/rest/Video/getVideoPlaybackURL");
    // The list is asked for up to the last second of the started day, although playback begins at
    // 10:05.
    EXPECT_EQ(list["query"]["date_to"][0], "2024-03-05T23:59:59");
    EXPECT_EQ(list["query"]["camera_id"][0], "42");
    ASSERT_TRUE(videotest::spinUntil([&] { return pictures.count() >= probed.size(); }, 30000))
        << pictures.count() << " of " << probed.size();
    // The map follows the URL request's day.
    EXPECT_EQ(last("/rest/Video/getTimeline")["query"]["date"][0].get<std::string>().substr(0, 10),
              "2024-03-05");

    // The cloud refuses the day's list: the tile is told there is no playback, and
    // the player kept under the handle is still stopped.
    control({{"replies", {{"/rest/Video/getVideoPlaybackURL", {{"body", R"({"error_code":2000})"}}}}}});
    signals_->clear();
    run({start(QDate(2024, 3, 6), 0)});
    EXPECT_EQ(signals_->ids(), (std::vector<int>{3002, 3001}));
    run({command(20)});
    // The second start first stops the player of the day before. The new player is started before
    // the list is refused, so it exists and the explicit stop still reaches it.
    EXPECT_EQ(players.take(), (std::vector<std::string>{"stop", "start 2024-03-06T00:00:00", "stop"}));
}

TEST_F(CloudTile, TimelineBecomesTheMapAndAFailedSearchAnEmptyOne) {
    // Before any start: the URL request's defaults.
    run({});
    EXPECT_EQ(last("/rest/Video/getTimeline")["query"]["camera_id"][0], "0");
    // The same search made directly through the export gives the expected slices, with camera 0 to
    // match the request the tile has just sent.
    VSDK_CLOUD_ArchiveSearchInfo direct;
    direct.cameraId = 0;
    ASSERT_EQ(VSDK_CLOUD_archiveSearch(&direct), SUCCESS);
    const QVariantList map = signals_->mapList().back();
    // Has to end the test on a mismatch, since the loop below indexes the map by the number of
    // slices.
    ASSERT_EQ(size_t(map.size()), direct.slices.size());
    for (size_t i = 0; i < direct.slices.size(); ++i) {
        const ArchiveItem item = map[int(i)].value<ArchiveItem>();
        EXPECT_EQ(item.beginMinute, direct.slices[i].startMinute);
        EXPECT_EQ(item.endMinute, direct.slices[i].endMinute);
        EXPECT_EQ(item.recordType, direct.slices[i].kind);
    }
    control({{"replies", {{"/rest/Video/getTimeline", {{"body", R"({"error_code":2000})"}}}}}});
    run({});
    // A failed search must still send a map, or run() would time out; that map is empty and not a
    // repeat of the last good one.
    EXPECT_TRUE(signals_->mapList().back().isEmpty());
}

TEST_F(CloudTile, ExportsToAviAndMovAndARefusalShowsTheIoError) {
    std::mutex m;
    QStringList ui;
    test_ui::FakeUiChannel fake;
    UiChannel::installProgram(&fake);
    test_ui::UiSignals *main = fake.emitted();
    // The connections below are direct, so this runs on whichever thread emits the signal and
    // needs the lock against seen().
    auto note = [&](const QString &line) {
        std::lock_guard<std::mutex> lock(m);
        ui << line;
    };
    // Export ends are reported to the program's main window, from the downloader's thread.
    struct Watches {
        std::vector<QMetaObject::Connection> list;
        // The slots refer to locals of this test. Disconnecting in a destructor also covers an
        // ASSERT that leaves early, and as watches is declared after those locals it goes before
        // them.
        ~Watches() {
            for (const auto &w : list)
                QObject::disconnect(w);
        }
    } watches{{
        QObject::connect(
            main, &test_ui::UiSignals::showMessage, main,
            [&](QString t, Dialog::Context) { note("message:" + t); }, Qt::DirectConnection),
        QObject::connect(
            main, &test_ui::UiSignals::showDialog, main,
            [&](QString s, Dialog::Context) { note("dialog:" + s); }, Qt::DirectConnection),
        QObject::connect(
            main, &test_ui::UiSignals::closeWait, main, [&] { note("closeWait"); }, Qt::DirectConnection),
    }};
    auto seen = [&](const QString &line) {
        std::lock_guard<std::mutex> lock(m);
        return ui.contains(line);
    };
    // Odd seconds, 17 and 41, show that both ends reach the cloud to the second and are not
    // rounded to minutes.
    const QDateTime from(QDate(2024, 3, 5), QTime(10, 5, 17));
    const QDateTime to(QDate(2024, 3, 5), QTime(10, 7, 41));
    const fs::path target = media / "exports";

    // The third argument chooses the format, 0 for avi and 1 for mov; the fourth becomes
    // full_encoding.
    camera->addCommand(command(26, {from, to, 0, false}));
    ASSERT_TRUE(
        videotest::spinUntil([&] { return seen(QString("dialog:") + FFmpegCamera::finishedDialog); }));
    json q = last("/rest/Video/downloadVideoArchive")["query"];
    EXPECT_EQ(q["video_format"][0], "avi");
    EXPECT_EQ(q["date_from"][0], "2024-03-05T10:05:17");
    EXPECT_EQ(q["date_to"][0], "2024-03-05T10:07:41");
    EXPECT_EQ(q["full_encoding"][0], "0");
    // The saved file ends in .mp4 although avi was asked for.
    EXPECT_TRUE(fs::exists(target / "archive_42.mp4"));
    EXPECT_TRUE(services.has("showWait:" + qtTrId("gui.elements.playback.download_stages.converting") +
                             "|4|white|cancel"));

    camera->addCommand(command(26, {from, to, 1, true}));
    // The dialog line of the first export is still in the list and would end a wait at once, so
    // the second export is recognised by its request.
    ASSERT_TRUE(videotest::spinUntil([&] { return count("/rest/Video/downloadVideoArchive") == 2; }));
    q = last("/rest/Video/downloadVideoArchive")["query"];
    EXPECT_EQ(q["video_format"][0], "mov");
    EXPECT_EQ(q["full_encoding"][0], "1");

    control({{"archive", {{"codes", {4003}}}}});
    camera->addCommand(command(26, {from, to, 1, false}));
    ASSERT_TRUE(
        videotest::spinUntil([&] { return seen("message:" + qtTrId("gui.elements.playback.io_error")); }));
    // Stop without an export running, twice: nothing happens.
    run({command(27), command(27)});
}

} // namespace
