// Cloud archive playback through the VSDK exports: fragments made by ffmpeg and
// served by python3's http.server, an HLS recording served by the fake cloud, and
// what the frame callback receives judged against ffprobe.
#include "cloud_vsdk_fixture.h"

#include <filesystem>
#include <fstream>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace cloudtest;
namespace fs = std::filesystem;

class CloudPlay : public CloudVsdkTest {
protected:
    // Two recordings of four seconds, 10:00:00 and 10:00:04 of one day.
    void twoFragments() {
        makeRecording(media / "frag1.mp4", 4);
        makeRecording(media / "frag2.mp4", 4);
        const std::string origin = serveMedia();
        control({{"fragments",
                  {{{"id", 1},
                    {"duration", 4000},
                    {"is_motion", 0},
                    {"video_date", "2023-05-01T10:00:00"},
                    {"video_url", origin + "/frag1.mp4"}},
                   {{"id", 2},
                    {"duration", 4000},
                    {"is_motion", 1},
                    {"video_date", "2023-05-01T10:00:04"},
                    {"video_url", origin + "/frag2.mp4"}}}}});
    }
    int playPlain(const std::string &from) {
        VSDK_CLOUD_getVideoPlaybackURLRequest request;
        request.cameraId = 101;
        request.dateFrom = from;
        request.dateTo = "2023-05-01T23:59:59";
        int handle = 0;
        EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(&request, playInfo(), &handle), SUCCESS);
        EXPECT_EQ(request.dateFrom, "2023-05-01T00:00:00");
        return handle;
    }
    int playHls(const std::string &from) {
        VSDK_CLOUD_getVideoPlaybackExtRequest request;
        request.cameraId = 42;
        request.date = from;
        int handle = 0;
        EXPECT_EQ(VSDK_CLOUD_archiveVideoPlay(&request, playInfo(), &handle), SUCCESS);
        return handle;
    }
    VSDK_CLOUD_PlayInfo playInfo() {
        VSDK_CLOUD_PlayInfo info;
        info.callback = FrameLog::callback;
        info.cacheDir = cache.path.string();
        info.userData = &log;
        return info;
    }
    std::vector<std::string> cacheFiles() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(cache.path))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static size_t keys(const std::vector<Frame> &video) {
        size_t n = 0;
        for (const auto &f : video)
            n += f.type == 1 ? 1 : 0;
        return n;
    }

    FrameLog log;
};

TEST_F(CloudPlay, FragmentsPlayFromTheStartTime) {
    login();
    twoFragments();
    const int handle = playPlain("2023-05-01T10:00:02");
    ASSERT_GT(handle, 0);
    ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 8), SUCCESS);

    // From 2 s into the first file (its key frame there), then all of the second.
    const auto probed1 = probeVideoPackets(media / "frag1.mp4");
    const auto probed2 = probeVideoPackets(media / "frag2.mp4");
    size_t expected = probed2.size(), expectedKeys = 0;
    for (const auto &p : probed1) {
        expected += p.time >= 2.0 - 1e-6 ? 1 : 0;
        expectedKeys += p.time >= 2.0 - 1e-6 && p.key ? 1 : 0;
    }
    for (const auto &p : probed2)
        expectedKeys += p.key ? 1 : 0;
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= expected; }))
        << log.videoCount() << " of " << expected;
    pause(200); // a window in which no packet beyond the two files' may come
    const auto video = log.video();
    ASSERT_EQ(video.size(), expected);
    EXPECT_EQ(keys(video), expectedKeys);
    EXPECT_EQ(clock(video.front().date), "2023-05-01T10:00:02");
    EXPECT_EQ(video.front().type, 1);
    const size_t second = expected - probed2.size();
    EXPECT_EQ(video[second].number, 0u); // each file counts its own packets
    EXPECT_EQ(clock(video[second].date), "2023-05-01T10:00:04");
    EXPECT_EQ(clock(video.back().date), "2023-05-01T10:00:07");
    for (const auto &f : video) {
        EXPECT_EQ(f.handle, 0u);
        EXPECT_EQ(f.codec, 27);
        EXPECT_GT(f.extraSize, 0u);
    }
    size_t audio = 0;
    for (const auto &f : log.all()) {
        if (f.audio) {
            ++audio;
            EXPECT_TRUE(f.headerZero);
        }
    }
    EXPECT_GT(audio, 50u);
    // The day was asked for from midnight; the fragments stay in the cache folder.
    EXPECT_EQ(last("/rest/Video/getVideoPlaybackURL")["query"]["date_from"][0], "2023-05-01T00:00:00");
    EXPECT_EQ(cacheFiles(), (std::vector<std::string>{"frag1.mp4", "frag2.mp4"}));
    EXPECT_EQ(mediatest::readFile(cache / "frag2.mp4"), mediatest::readFile(media / "frag2.mp4"));

    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), OLDAPI_UNKNOWN_ERROR);
}

TEST_F(CloudPlay, PauseSpeedAndSeekReachTheFragmentPlayer) {
    login();
    twoFragments();
    const int handle = playPlain("2023-05-01T10:00:00");
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= 5; }));

    ASSERT_EQ(VSDK_CLOUD_archivePause(handle, true), SUCCESS);
    pause(150); // the entry on its way when the pause came
    const size_t paused = log.videoCount();
    pause(400); // paused: a window in which nothing may come
    EXPECT_EQ(log.videoCount(), paused);
    ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 4), SUCCESS);
    ASSERT_EQ(VSDK_CLOUD_archivePause(handle, false), SUCCESS);
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= paused + 3; }));

    // 1/16: a 40 ms packet waits 640 ms.
    ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 0), SUCCESS);
    pause(100); // the packet on its way at the old speed
    const size_t slow = log.videoCount();
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= slow + 2; }, std::chrono::seconds(10)));
    const auto v = log.video();
    EXPECT_GE(v[slow + 1].at - v[slow].at, std::chrono::milliseconds(600));
    ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 8), SUCCESS);
    ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 9), SUCCESS); // ignored: still 16 times

    // 10:00:05 lies one second into the second file.
    // Held still first, so nothing of the old position arrives after the clear.
    ASSERT_EQ(VSDK_CLOUD_archivePause(handle, true), SUCCESS);
    pause(150); // the entry on its way when the pause came
    log.clear();
    ASSERT_EQ(VSDK_CLOUD_archiveVideoSeek(handle, 10, 0, 5), SUCCESS); // and unpaused
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= 75; }));
    const auto after = log.video();
    EXPECT_EQ(clock(after.front().date), "2023-05-01T10:00:05");
    EXPECT_EQ(after.front().number, 0u);
    EXPECT_EQ(after.front().type, 1);
    pause(200); // a window in which no packet beyond the file's may come
    EXPECT_EQ(log.videoCount(), 75u);
    // Fragments in the cache are not fetched again after the seek.
    EXPECT_EQ(served("/frag1.mp4"), 1);
    EXPECT_EQ(served("/frag2.mp4"), 1);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
}

TEST_F(CloudPlay, SeekStartsAtTheTimeOfThePlaysDay) {
    const struct {
        std::vector<std::string> dates;
        const char *start;
    } cases[] = {
        // The first fragment may begin the day before: the second one's day counts.
        {{"2023-04-30T23:58:00", "2023-05-01T00:03:00", "2023-05-01T09:00:00"},
         "start_time = 2023-05-01T9:5:0 "},
        // A day of a single fragment plays on after a seek instead of stopping.
        {{"2023-05-01T09:00:00"}, "start_time = 2023-05-01T9:5:0 "},
    };
    login();
    for (const auto &c : cases) {
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = 0; i < c.dates.size(); ++i)
            list.push_back({{"id", i + 1},
                            {"duration", 300000},
                            {"is_motion", 0},
                            {"video_date", c.dates[i]},
                            {"video_url", "http://127.0.0.1:9/f" + std::to_string(i) + ".mp4"}});
        control({{"fragments", list}});
        const int handle = playPlain("2023-05-01T10:00:00");
        ASSERT_GT(handle, 0);
        clearOutput();
        ASSERT_EQ(VSDK_CLOUD_archiveVideoSeek(handle, 9, 5, 0), SUCCESS);
        EXPECT_NE(output().find(c.start), std::string::npos) << output();
        EXPECT_NE(output().find("m_start_time = 300"), std::string::npos) << output();
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
    }
}

TEST_F(CloudPlay, FailedDownloadsAreSkippedAndNeverReused) {
    login();
    makeRecording(media / "frag1.mp4", 1);
    const std::string origin = serveMedia();
    control({{"fragments",
              {{{"id", 1},
                {"duration", 30000},
                {"is_motion", 0},
                {"video_date", "2023-05-01T09:59:00"},
                {"video_url", origin + "/missing.mp4"}},
               {{"id", 2},
                {"duration", 30000},
                {"is_motion", 0},
                {"video_date", "2023-05-01T09:59:30"},
                {"video_url", origin + "/"}},
               {{"id", 3},
                {"duration", 1000},
                {"is_motion", 0},
                {"video_date", "2023-05-01T10:00:00"},
                {"video_url", origin + "/frag1.mp4"}}}}});
    for (int round = 1; round <= 2; ++round) {
        log.clear();
        const int handle = playPlain("2023-05-01T09:59:00");
        ASSERT_EQ(VSDK_CLOUD_archiveSetSpeed(handle, 8), SUCCESS);
        ASSERT_TRUE(eventually([&] { return log.videoCount() >= 25; }));
        pause(100); // a window in which no packet beyond the file's may come
        EXPECT_EQ(log.videoCount(), 25u);
        EXPECT_EQ(clock(log.video().front().date), "2023-05-01T10:00:00");
        EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
        // Nothing of the failed download is kept, so the next play asks again.
        EXPECT_EQ(cacheFiles(), (std::vector<std::string>{"frag1.mp4"}));
        EXPECT_EQ(served("/missing.mp4"), round);
        EXPECT_EQ(served("/frag1.mp4"), 1);
    }
}

TEST_F(CloudPlay, HlsPlaysPacedAndDatedAtItsStartWithoutLoggingTheToken) {
    login();
    makeHls(media.path.string(), 2);
    control({{"hls_dir", media.path.string()}});
    // FFmpeg's own messages go to standard error through the client's filter.
    av_log_set_level(AV_LOG_INFO);
    testing::internal::CaptureStderr();

    const int handle = playHls("2023-05-01T10:00:00");
    ASSERT_GT(handle, 0);
    const auto probed = probeVideoPackets(media / "playlist.m3u8");
    ASSERT_FALSE(probed.empty());
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= probed.size(); }))
        << log.videoCount() << " of " << probed.size() << "\n"
        << output();
    pause(300); // the list has ended: nothing more comes
    const auto video = log.video();
    EXPECT_EQ(video.size(), probed.size());
    size_t expectedKeys = 0;
    for (const auto &p : probed)
        expectedKeys += p.key ? 1 : 0;
    EXPECT_EQ(keys(video), expectedKeys);
    // The pass hands on a packet per 40 ms at most.
    EXPECT_GE(video.back().at - video.front().at,
              std::chrono::milliseconds(40 * (video.size() - 1) * 9 / 10));
    std::set<std::string> dates;
    size_t audio = 0;
    for (const auto &f : log.all()) {
        dates.insert(clock(f.date));
        if (f.audio) {
            ++audio;
            EXPECT_TRUE(f.headerZero);
        }
    }
    EXPECT_GT(audio, 10u);
    EXPECT_EQ(dates, (std::set<std::string>{"2023-05-01T10:00:00"}));

    // A seek asks for a new playlist at that time of the day.
    log.clear();
    ASSERT_EQ(VSDK_CLOUD_archiveVideoSeek(handle, 9, 5, 0), SUCCESS);
    ASSERT_TRUE(eventually([&] { return log.videoCount() >= 5; }));
    EXPECT_EQ(clock(log.video().front().date), "2023-05-01T09:05:00");
    const std::string seekPath =
        "/extPlayList/" + tokens.shortToken + "/42/2023-05-01T09:05:00/ALL/playlist.m3u8";
    EXPECT_EQ(count(seekPath), 1u);
    EXPECT_EQ(VSDK_CLOUD_archivePause(handle, true), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), OLDAPI_UNKNOWN_ERROR);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_NE(output().find("Task added: , date: 2023-05-01T09:05:00"), std::string::npos);
    EXPECT_EQ(output().find(tokens.shortToken), std::string::npos) << output();
    EXPECT_EQ(errors.find(tokens.shortToken), std::string::npos) << errors;
}

TEST_F(CloudPlay, FfmpegNamesNoAddressOfAFailingPlaylist) {
    login();
    // A playlist whose only segment is missing: FFmpeg's demuxer reports the
    // segment's whole address, which carries the short token.
    {
        std::ofstream list(media / "playlist.m3u8");
        list << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                "#EXTINF:1.0,\nmissing0.ts\n#EXT-X-ENDLIST\n";
    }
    control({{"hls_dir", media.path.string()}});
    av_log_set_level(AV_LOG_INFO);
    testing::internal::CaptureStderr();
    const int handle = playHls("2023-05-01T10:00:00");
    const bool failed = eventually([&] {
        return output().find("CloudPlaybackHLSThread ffmpeg: Unable to open input file") != std::string::npos;
    });
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed) << output();
    EXPECT_EQ(count("/extPlayList/" + tokens.shortToken + "/42/2023-05-01T10:00:00/ALL/playlist.m3u8"), 1u);
    EXPECT_NE(errors.find("segment '<address>'"), std::string::npos) << errors;
    EXPECT_EQ(errors.find(tokens.shortToken), std::string::npos) << errors;
    EXPECT_EQ(errors.find("extPlayList"), std::string::npos) << errors;
    EXPECT_TRUE(log.all().empty());

    // Other users of FFmpeg keep their messages as they are.
    testing::internal::CaptureStderr();
    av_log(nullptr, AV_LOG_ERROR, "open https://example.test/a.ts failed\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("https://example.test/a.ts"), std::string::npos);
}

TEST_F(CloudPlay, HlsRefusesAServerItCannotVerify) {
    login();
    makeHls(media.path.string(), 1);
    control({{"hls_dir", media.path.string()}});
    // Signed by a CA nobody trusts now.
    setenv("SSL_CERT_FILE", (dir.path().toStdString() + "/other-ca.pem").c_str(), 1);
    const int handle = playHls("2023-05-01T10:00:00");
    ASSERT_TRUE(eventually([&] {
        return output().find("CloudPlaybackHLSThread ffmpeg: Unable to open input file") != std::string::npos;
    }));
    EXPECT_EQ(log.all().size(), 0u);
    EXPECT_EQ(count("/extPlayList/" + tokens.shortToken + "/42/2023-05-01T10:00:00/ALL/playlist.m3u8"), 0u);
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
}

TEST_F(CloudPlay, HlsWithoutALoginStaysStoppedAfterASeek) {
    // No login: the provider leaves the address and the date empty.
    const int handle = playHls("2023-05-01T10:00:00");
    ASSERT_GT(handle, 0);
    ASSERT_TRUE(eventually([&] {
        return output().find("CloudPlaybackHLSThread ffmpeg: Unable to open input file") != std::string::npos;
    }));
    clearOutput();
    EXPECT_EQ(VSDK_CLOUD_archiveVideoSeek(handle, 9, 5, 0), SUCCESS);
    pause(200); // a window in which the seek may start nothing
    EXPECT_EQ(output().find("Task added"), std::string::npos) << output();
    EXPECT_TRUE(log.all().empty());
    EXPECT_EQ(VSDK_CLOUD_archiveVideoStop(handle), SUCCESS);
}

} // namespace
