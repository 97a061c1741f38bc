// Local playback and the record-file queries over record files of an ffmpeg H.264 clip:
// private, MP4 and AVI files written by the record-file writers with recorder times, key
// frames counted beside ffprobe's, the shown pictures in order through the player's render
// callback, seeks and pauses, missing, locked and foreign files.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "playback_watch.h"
#include "wrapper_test_support.h"

#include "../../recordfile/base_record_file.h"
#include "../../zvplay/tests/test_util.h"
#include "../../zvplay/tests/x11_util.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
// All expected times are counted from this value in microseconds, while the exports answer in
// milliseconds, hence the divisions by 1000 further down.
constexpr uint64_t kStartUs = 1700000000000000ull; // 2023-11-14 22:13:20 UTC
// Key frames fall on indexes 0, 10, 20, 30 and 40, so each file has 5. At 40 ms a frame, the last
// one, index 49, lies 1960 ms after the start.
constexpr int kFrames = 50, kGop = 10;

using wrapper_test::wait_until;
using wrapper_test::watcher;

class WrapperLocalPlayback : public ::testing::Test {
protected:
    // Builds the clip, its frames and the record files once; the tests share them and write their
    // own results under other names. A fatal failure here, such as no X server or a failed ffmpeg
    // run, is raised before any test plays a file.
    static void SetUpTestSuite() {
        ASSERT_TRUE(zvtest::xServer()) << "no Xvfb";
        // Comes before the library starts, so the start already goes through the changed call
        // table. TearDownTestSuite puts the ZVPlayInitPlayLib entry back after the shutdown.
        wrapper_test::use_standin_decoders();
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        dir_ = wrapper_test::temp_dir("playback");
        const std::string clip = dir_ + "/clip.h264";
        int status = -1;
        // 4:2:0: the player refuses the 4:4:4 that libx264 makes of testsrc by default.
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                        std::to_string(kFrames) + " -c:v libx264 -preset ultrafast -bf 0 -g " +
                        std::to_string(kGop) + " -pix_fmt yuv420p -f h264 " + clip,
                    &status);
        ASSERT_EQ(status, 0);
        // The clip has no B-frames (-bf 0), so the order of the coded units is also the order of
        // the pictures. Unit k can therefore be given number k + 1 and time k * 40 ms.
        const auto units = zvtest::accessUnits(clip);
        ASSERT_EQ(units.size(), size_t(kFrames));
        for (size_t k = 0; k < units.size(); ++k) {
            // A frame carries two clocks. The recorder time runs in real 40 ms steps and is what
            // queries and seeks use: k = 25 gives number 26 at 22:13:21. The picture clock,
            // overwritten below at offset 24, paces the playback.
            auto f = zvtest::videoFrame(k % kGop == 0 ? 'I' : 'P', 1, units[k], {320, 240, 25, 0},
                                        uint32_t(k + 1), kStartUs + k * 40000);
            // Picture clocks 2 ms apart: the files play quickly.
            zvtest::put64(f, 24, 1000000 + k * 2000);
            frames_.push_back(std::move(f));
        }
        for (const char *name : {"a.zv", "b.mp4", "c.avi"})
            write(dir_ + "/" + name, nullptr);
        // The same frames behind a password, so that only the missing password can make this file
        // fail.
        write(dir_ + "/locked.zv", "secret");
        // A container of another maker's form, as the MP4 reader tells it.
        std::vector<uint8_t> foreign(256, 0);
        // In an MP4 file the type of the first box stands at bytes 4 to 7. The rest of the file
        // stays zero, so these four letters are all the reader has to go by.
        std::memcpy(foreign.data() + 4, "IMKH", 4);
        zvtest::writeFile(dir_ + "/foreign.mp4", foreign);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
    }
    // Writes all shared frames into one record file. The path's extension selects the container,
    // and a non-null password also switches on the flag passed after it. WriteFrame reports an
    // error as a negative number.
    static void write(const std::string &path, const char *password) {
        auto file = recordfile::CreateRecordFile(path.c_str());
        ASSERT_TRUE(file);
        ASSERT_EQ(file->Open(path.c_str(), 0, password, password != nullptr, nullptr, false), 0);
        for (auto &f : frames_) {
            uint32_t size = uint32_t(zvtest::frameSize(f));
            ASSERT_GE(file->WriteFrame(f.data(), size, nullptr), 0);
        }
        file->Close();
    }
    static std::string path(const char *name) { return dir_ + "/" + name; }
    // Starts a playback with its own window. The window is kept in the fixture and so outlives the
    // session, which each test stops before it ends. The watcher belongs to the caller and must
    // likewise live until the stop, as both callbacks write to it.
    void *start(const Json::Value &json, watcher &w) {
        const std::string text = Json::FastWriter().write(json);
        zv_local_playback_start_param b{};
        b.json = text.c_str();
        windows_.push_back(std::make_unique<zvtest::XWindow>(320, 240));
        b.window = windows_.back()->handle();
        b.status_cb = &watcher::on_status;
        b.user = &w;
        // The callbacks travel as untyped pointers, so the slot number alone decides which one
        // this is: the render callback goes into slot 1.
        b.player_callbacks[1] = reinterpret_cast<void *>(&watcher::on_render);
        return zv_start_local_playback(&b);
    }
    std::vector<std::unique_ptr<zvtest::XWindow>> windows_;
    static inline std::string dir_;
    static inline std::vector<std::vector<uint8_t>> frames_;
};

TEST_F(WrapperLocalPlayback, FileTimesAndKeyFrameCountsOfEachForm) {
    // The AVI's index marks its key frames.
    const struct {
        const char *name;
        int key_frames;
    } files[] = {{"a.zv", kFrames / kGop}, {"b.mp4", kFrames / kGop}, {"c.avi", kFrames / kGop}};
    for (const auto &file : files) {
        const char *name = file.name;
        SCOPED_TRACE(name);
        char buf[512];
        ASSERT_EQ(zv_get_file_time(path(name).c_str(), buf, sizeof buf), 0);
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(buf, v));
        EXPECT_EQ(v["begin time"].asString(), "2023-11-14 22:13:20");
        EXPECT_EQ(v["begin time millisecond"].asUInt64(), kStartUs / 1000);
        // The end time depends on what the reader indexes, so a span is accepted: from key frame
        // 40 at 1600 ms to frame 49 at 1960 ms after the start.
        const uint64_t end = v["end time millisecond"].asUInt64();
        // The last frame the reader indexes: a key frame or the last frame.
        EXPECT_GE(end, (kStartUs + (kFrames - kGop) * 40000) / 1000);
        EXPECT_LE(end, (kStartUs + (kFrames - 1) * 40000) / 1000);
        // The buffer set here is replaced by buf1 below. The second query thus cannot overwrite
        // the first answer, and the two are compared as text.
        zv_file_time_param p{nullptr, buf, 512, {}};
        const std::string request = "{\"filename\": \"" + path(name) + "\"}";
        p.json = request.c_str();
        char buf1[512];
        p.buffer = buf1;
        ASSERT_EQ(zv_get_file_time_v1(&p), 0);
        EXPECT_STREQ(buf1, buf);
        EXPECT_EQ(zv_get_file_key_frame_count(path(name).c_str()), file.key_frames);
    }
    // ffprobe's key frames of the MP4, and of the AVI, whose frames are marked all the same.
    for (const char *name : {"b.mp4", "c.avi"}) {
        // ffprobe prints one line of flags for each packet, with a K for a key frame, so counting
        // the letter K counts the key frames independently of the wrapper.
        const std::string out = zvtest::run(
            "ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + path(name));
        EXPECT_EQ(std::count(out.begin(), out.end(), 'K'), kFrames / kGop) << name;
    }
}

TEST_F(WrapperLocalPlayback, MissingLockedAndForeignFilesAnswerTheirCodes) {
    // Each row must fail in three ways: the time query answers the code, the key frame count is 0
    // and the playback gives no session. The count carries no reason, so the code has to come from
    // the time query.
    const struct {
        const char *name;
        int code;
    } table[] = {{"locked.zv", ZV_NEED_PASSWORD},          {"foreign.mp4", ZV_FOREIGN_MP4_FILE},
                 {"missing.mp4", ZV_FILE_NOT_FOUND},       {"missing.zv", ZV_FILE_NOT_FOUND},
                 {"nodir/missing.avi", ZV_FILE_NOT_FOUND}, {"unreadable.mp4", ZV_FILE_ACCESS_ERROR},
                 {"unreadable.zv", ZV_FILE_ACCESS_ERROR}};
    // The tests run as root, whom no file mode keeps out: a folder of the name cannot be read.
    for (const char *name : {"unreadable.mp4", "unreadable.zv"})
        zvtest::run("mkdir -p " + path(name));
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        char buf[512];
        EXPECT_EQ(zv_get_file_time(path(row.name).c_str(), buf, sizeof buf), row.code);
        EXPECT_EQ(zv_get_file_key_frame_count(path(row.name).c_str()), 0);
        wrapper_test::take_log();
        zvwrapper::set_log_callback(wrapper_test::on_log);
        watcher w;
        Json::Value j;
        j["file name"] = path(row.name);
        EXPECT_EQ(start(j, w), nullptr);
        zvwrapper::set_log_callback(nullptr);
    }
    // The password opens the locked file, for the query and the playback.
    const std::string request = "{\"filename\": \"" + path("locked.zv") + "\", \"password\": \"secret\"}";
    char buf[512];
    zv_file_time_param p{request.c_str(), buf, 512, {}};
    EXPECT_EQ(zv_get_file_time_v1(&p), 0);
    watcher w;
    Json::Value j;
    j["file name"] = path("locked.zv");
    j["password"] = "secret";
    void *s = start(j, w);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(wait_until([&] { return w.saw("file play end"); })) << w.count();
    // Reaching the end does not close the session: the handle stays valid and still has to be
    // stopped.
    EXPECT_EQ(zv_stop_playback(s), 0);
}

TEST_F(WrapperLocalPlayback, AListPlaysEveryOpenedFileInOrderAndEnds) {
    watcher w;
    Json::Value j;
    // The first entry does not exist. It must neither refuse the session nor end the list, and it
    // adds no pictures to the expected ones.
    j["file list"][0]["path"] = path("missing.zv");
    j["file list"][1]["path"] = path("a.zv");
    j["file list"][2]["path"] = path("b.mp4");
    j["file list"][3]["path"] = path("c.avi");
    void *s = start(j, w);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_until([&] { return w.saw("file play end"); }, 30s)) << w.count();
    // The end status may come before the last pictures have been rendered, so up to 2 seconds are
    // allowed for all 150. The result is not checked here, since the comparison below shows what
    // is missing.
    wait_until([&] { return w.count() >= 3 * kFrames; }, 2s);
    EXPECT_EQ(zv_stop_playback(s), 0);
    // Each file's pictures 1..50 in order, three times.
    std::vector<uint32_t> want;
    for (int f = 0; f < 3; ++f)
        for (int k = 1; k <= kFrames; ++k)
            want.push_back(uint32_t(k));
    std::lock_guard<std::mutex> l(w.m);
    // Comparing the full sequence finds a dropped, repeated or swapped picture as well as a wrong
    // file order, which a count would miss.
    EXPECT_EQ(w.shown, want);
}

TEST_F(WrapperLocalPlayback, PausedPlaybackSeeksByTimeAndKeyFrameIndex) {
    watcher w;
    Json::Value j;
    j["file name"] = path("b.mp4");
    j["sync play"] = false;
    void *s = start(j, w);
    ASSERT_NE(s, nullptr);
    // Waits for a picture, so that the pause meets a player that is really running.
    ASSERT_TRUE(wait_until([&] { return w.count() > 0; }));
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "pause"})"), 0);
    // Reverse play is refused for this session with -1. The pause has to survive that, as the
    // seeks below rely on it.
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "1 times reverse"})"), -1);
    // 22:13:21 is frame 26 (index 25), between the key frames at +800 and +1200 ms.
    // A paused player shows the sought picture on the next single step.
    ASSERT_EQ(zv_seek_by_time(s, "2023-11-14 22:13:21"), 0);
    // The step makes the player show a picture from the new position, which moves the current time
    // checked next. The check takes the whole span from +800 to +1200 ms, so landing on either
    // neighbouring key frame passes.
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "single frame"})"), 0);
    EXPECT_TRUE(wait_until(
        [&] {
            const int64_t ms = zv_get_current_time_millisecond(s);
            return ms >= int64_t(kStartUs / 1000 + 800) && ms <= int64_t(kStartUs / 1000 + 1200);
        },
        5s))
        << zv_get_current_time_millisecond(s);
    // Key frames are counted from 0, so index 4 is frame 40, 1600 ms after the start. The seek
    // names a key frame exactly, so unlike the seek by time it must hit that millisecond.
    ASSERT_EQ(zv_seek_by_key_frame_index(s, 4), 0);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "single frame"})"), 0);
    EXPECT_TRUE(wait_until(
        [&] { return zv_get_current_time_millisecond(s) == int64_t((kStartUs + 4 * kGop * 40000) / 1000); },
        5s))
        << zv_get_current_time_millisecond(s);
    // Setting a speed also ends the pause: without that the end status awaited below would not
    // come.
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "4 times faster"})"), 0);
    EXPECT_TRUE(wait_until([&] { return w.saw("file play end"); }));
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// Encoded pictures by the order they came in.
struct thumbnails {
    std::mutex m;
    std::vector<std::string> pictures;
    static int on_picture(const void *picture, int size, int, void *user) {
        auto *t = static_cast<thumbnails *>(user);
        std::lock_guard<std::mutex> l(t->m);
        // Copies the encoded bytes, so the picture can be examined after the callback has returned
        // and its buffer may be gone.
        t->pictures.emplace_back(static_cast<const char *>(picture), size_t(size));
        return 0;
    }
    size_t count() {
        std::lock_guard<std::mutex> l(m);
        return pictures.size();
    }
};

TEST_F(WrapperLocalPlayback, ThumbnailsAtChosenTimesAreFfmpegsPicturesOfThoseFrames) {
    for (const char *name : {"a.zv", "b.mp4"}) {
        SCOPED_TRACE(name);
        thumbnails got;
        const std::string json = "{\"picture type\": \"png\", \"file name\": \"" + path(name) + "\"}";
        void *s = zv_start_local_playback_thumbnails(json.c_str(), &thumbnails::on_picture, &got);
        ASSERT_NE(s, nullptr);
        // Key frames 10 and 30 (numbers 11 and 31).
        ASSERT_EQ(zv_input_local_playback_time(s, int64_t((kStartUs + 10 * 40000) / 1000)), 0);
        // The second time is given only after the first picture has arrived. That ties pictures[0]
        // to frame 10 and pictures[1] to frame 30, which the comparison below relies on.
        ASSERT_TRUE(wait_until([&] { return got.count() >= 1; }, 10s));
        ASSERT_EQ(zv_input_local_playback_time(s, int64_t((kStartUs + 30 * 40000) / 1000)), 0);
        ASSERT_TRUE(wait_until([&] { return got.count() >= 2; }, 10s));
        EXPECT_EQ(zv_stop_local_playback_thumbnails(s), 0);
        const size_t seen = got.count();
        std::this_thread::sleep_for(100ms); // nothing after the stop: the window is the check
        EXPECT_EQ(got.count(), seen);
        for (int k : {0, 1}) {
            const std::string png = dir_ + "/thumb" + std::to_string(k) + ".png";
            std::vector<uint8_t> bytes(got.pictures[k].begin(), got.pictures[k].end());
            zvtest::writeFile(png, bytes);
            const std::string probe = zvtest::run(
                "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + png);
            EXPECT_EQ(probe, "png,320,240\n");
            // Pixels beside ffmpeg's decode of the same frame of the clip.
            const int frame = k == 0 ? 10 : 30;
            // Both pictures are turned into raw RGB with 3 bytes a pixel, so 320 x 240 gives
            // 230400 bytes, and they can be compared byte by byte.
            const auto ours = zvtest::run("ffmpeg -v error -i " + png + " -f rawvideo -pix_fmt rgb24 -");
            // The select filter counts frames from 0, as this test does. The comma needs the
            // backslash because a bare one would separate two filters.
            const auto ref =
                zvtest::run("ffmpeg -v error -i " + dir_ + "/clip.h264 -vf 'select=eq(n\\," +
                            std::to_string(frame) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
            ASSERT_EQ(ours.size(), size_t(320 * 240 * 3));
            // Equal sizes are a precondition of the loop below, which indexes both buffers with
            // the same i.
            ASSERT_EQ(ref.size(), ours.size());
            double sum = 0;
            // char may be signed, in which case a byte of 255 would read as -1. Going through
            // uint8_t keeps the difference between 0 and 255.
            for (size_t i = 0; i < ours.size(); ++i)
                sum += std::abs(int(uint8_t(ours[i])) - int(uint8_t(ref[i])));
            // The mean difference may be just under 3 of 255 levels, a total below 691200 over the
            // 230400 bytes. This leaves room for different colour conversions, where exact
            // equality would not.
            EXPECT_LT(sum / double(ours.size()), 3.0) << k;
        }
    }
    // Any other type gives the player's other form, a JPEG of the frame.
    thumbnails jpeg;
    // The type is compared with its case: "PNG" is not "png" and so falls under the other types,
    // which give a JPEG.
    const std::string json = "{\"picture type\": \"PNG\", \"file name\": \"" + path("a.zv") + "\"}";
    void *s = zv_start_local_playback_thumbnails(json.c_str(), &thumbnails::on_picture, &jpeg);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(zv_input_local_playback_time(s, int64_t(kStartUs / 1000)), 0);
    ASSERT_TRUE(wait_until([&] { return jpeg.count() >= 1; }, 10s));
    EXPECT_EQ(zv_stop_local_playback_thumbnails(s), 0);
    const std::string jpg = dir_ + "/thumb.jpg";
    zvtest::writeFile(jpg, std::vector<uint8_t>(jpeg.pictures[0].begin(), jpeg.pictures[0].end()));
    // ffprobe reports a JPEG picture under the codec name mjpeg.
    EXPECT_EQ(zvtest::run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + jpg),
              "mjpeg,320,240\n");
    // Locked without its password, and foreign files, open no session.
    for (const char *name : {"locked.zv", "foreign.mp4"}) {
        const std::string j = "{\"file name\": \"" + path(name) + "\"}";
        EXPECT_EQ(zv_start_local_playback_thumbnails(j.c_str(), &thumbnails::on_picture, &jpeg), nullptr)
            << name;
    }
}

struct progress {
    std::mutex m;
    std::vector<int> values;
    // Keeps each reported percentage in order of arrival, so that a test can compare the whole
    // course and not just the end.
    static void on(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        auto *p = static_cast<progress *>(user);
        std::lock_guard<std::mutex> l(p->m);
        p->values.push_back(v["progress"].asInt());
    }
    // Looks at the last value only. The check for an empty list comes first because back() on an
    // empty vector is undefined.
    bool done() {
        std::lock_guard<std::mutex> l(m);
        return !values.empty() && values.back() == 100;
    }
};

TEST_F(WrapperLocalPlayback, ConvertedFilesAreReadByFfprobeWithEveryFrame) {
    for (const char *target : {"conv.mp4", "conv.avi", "conv.zv"}) {
        SCOPED_TRACE(target);
        progress p;
        const std::string json =
            "{\"source file\": \"" + path("a.zv") + "\", \"target file\": \"" + path(target) + "\"}";
        void *s = zv_start_convert_file(json.c_str(), &progress::on, &p);
        ASSERT_NE(s, nullptr);
        // Waits for 100 before stopping, since a stop cancels a conversion that is still running,
        // as the next test shows.
        ASSERT_TRUE(wait_until([&] { return p.done(); }));
        EXPECT_EQ(zv_stop_convert_file(s), 0);
        {
            std::lock_guard<std::mutex> l(p.m);
            // Every step of ten must be reported exactly once and in order. With 50 frames, one
            // step stands for 5 frames.
            EXPECT_EQ(p.values, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        }
        // ffprobe checks only the two public containers; the private one is checked through the
        // wrapper's own time query below.
        if (std::string(target) != "conv.zv") {
            // -count_packets makes ffprobe read the file through and count, so the 50 comes from
            // the packets really present and not from a number in a header.
            const std::string out =
                zvtest::run("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,nb_read_packets -of csv=p=0 " +
                            path(target));
            EXPECT_EQ(out, "h264,320,240," + std::to_string(kFrames) + "\n");
        }
        // The converted file plays back through the queries like its source.
        char a[512], b[512];
        ASSERT_EQ(zv_get_file_time(path("a.zv").c_str(), a, sizeof a), 0);
        ASSERT_EQ(zv_get_file_time(path(target).c_str(), b, sizeof b), 0);
        Json::Value va, vb;
        Json::Reader().parse(a, va);
        Json::Reader().parse(b, vb);
        // Only the begin times are compared: the recorder's start time has to pass from the source
        // file into each target form.
        EXPECT_EQ(va["begin time millisecond"], vb["begin time millisecond"]);
    }
    progress p;
    const std::string missing =
        "{\"source file\": \"" + path("none.zv") + "\", \"target file\": \"" + path("x.mp4") + "\"}";
    EXPECT_EQ(zv_start_convert_file(missing.c_str(), &progress::on, &p), nullptr);
    // Without an extension nothing says which container to write, so the start is refused although
    // the source is fine.
    const std::string no_extension =
        "{\"source file\": \"" + path("a.zv") + "\", \"target file\": \"" + path("noext") + "\"}";
    EXPECT_EQ(zv_start_convert_file(no_extension.c_str(), &progress::on, &p), nullptr);
}

TEST_F(WrapperLocalPlayback, StoppingAConversionCancelsItAndNoProgressFollows) {
    progress p;
    const std::string json =
        "{\"source file\": \"" + path("b.mp4") + "\", \"target file\": \"" + path("cancel.mp4") + "\"}";
    void *s = zv_start_convert_file(json.c_str(), &progress::on, &p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zv_stop_convert_file(s), 0); // waits for the worker
    // How far the conversion got before the stop is open, so the number itself is not checked. It
    // must only stay the same afterwards.
    size_t after;
    {
        std::lock_guard<std::mutex> l(p.m);
        after = p.values.size();
    }
    std::this_thread::sleep_for(200ms); // no progress after the stop: the window is the check
    std::lock_guard<std::mutex> l(p.m);
    EXPECT_EQ(p.values.size(), after);
}

} // namespace

namespace {
// One case of the table: the first callback of the session calls the export.
struct inside_call {
    // The test makes these values from its loop index, so their order must match the kinds array
    // there: 0 is the end status, 1 the thumbnail, 2 the progress.
    enum kind { status_end, thumbnail, progress } kind_ = status_end;
    // Tied in the same way to the calls array of the test. The first two must remain the stops,
    // because the test expects a refusal for indexes 0 and 1.
    enum call { stop, stop_playback, capture, capture_to_buf, stop_record } call_ = stop;
    std::mutex m;
    std::condition_variable cv;
    void *session = nullptr;
    std::string capture_json;
    int state = 0; // 0 waiting, 1 inside the export, 2 answered
    int answer = 0;
    std::chrono::milliseconds took{0};

    // Drops the captured picture: these cases measure whether the export returns, not what it
    // delivers.
    static void sink(const void *, size_t, int, void *) {}
    // Runs on the thread that delivers the callback. The first callback to find the session calls
    // the export; later ones see state other than 0 and return. The mutex is not held during the
    // export, so the test can read state meanwhile and tell a hung export from a callback that
    // never came.
    void run() {
        void *s;
        {
            // The session is known once its start returned; no lock of the player is held here.
            std::unique_lock<std::mutex> l(m);
            // A callback can come before the start export has returned, when the test does not
            // have the handle yet. It waits here, for at most 10 seconds, until the test has
            // stored it.
            if (!testsupport::wait_until(
                    cv, l, [&] { return session != nullptr; }, std::chrono::seconds(10)) ||
                state != 0)
                return;
            state = 1;
            s = session;
        }
        const auto t0 = std::chrono::steady_clock::now();
        int r = 0;
        zv_capture_buffer_param buf{};
        buf.format = 2;
        buf.callback = &sink;
        switch (call_) {
        case stop:
            // Picks the stop that belongs to the kind of session, whereas the next case uses
            // zv_stop_playback on all three kinds. For a playback session the two cases are
            // therefore the same call.
            r = kind_ == thumbnail  ? zv_stop_local_playback_thumbnails(s)
                : kind_ == progress ? zv_stop_convert_file(s)
                                    : zv_stop_playback(s);
            break;
        case stop_playback:
            r = zv_stop_playback(s);
            break;
        case capture:
            r = zv_capture_picture(s, capture_json.c_str());
            break;
        case capture_to_buf:
            r = zv_capture_picture_to_buf(s, &buf);
            break;
        case stop_record:
            r = zv_stop_record(s);
            break;
        }
        // Answer, duration and state change under one lock, so a test that sees state 2 also sees
        // the other two values.
        std::lock_guard<std::mutex> l(m);
        answer = r;
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        state = 2;
        cv.notify_all();
    }
    static void on_status(const char *json, void *user) {
        // Other statuses of the playback pass by; the export is called from the end status only.
        if (std::string(json).find("file play end") != std::string::npos)
            static_cast<inside_call *>(user)->run();
    }
    static int on_picture(const void *, int, int, void *user) {
        static_cast<inside_call *>(user)->run();
        return 0;
    }
    static void on_progress(const char *, void *user) { static_cast<inside_call *>(user)->run(); }
};
} // namespace

// The stop, capture and record exports called from inside each callback kind of the
// local sessions answer within a bound; a stop there is refused, the session goes on and
// is stopped afterwards from outside.
TEST_F(WrapperLocalPlayback, ExportsCalledFromInsideTheSessionsCallbacksAnswerInTime) {
    const char *kinds[] = {"file play end", "thumbnail picture", "conversion progress"};
    const char *calls[] = {"its stop", "zv_stop_playback", "zv_capture_picture", "zv_capture_picture_to_buf",
                           "zv_stop_record"};
    // Three callback kinds times five exports make 15 cases, each with a new session and a new
    // inside_call, so a state left by one case cannot reach the next.
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(std::string(calls[c]) + " from the " + kinds[k] + " callback");
            inside_call ic;
            ic.kind_ = inside_call::kind(k);
            ic.call_ = inside_call::call(c);
            ic.capture_json = "{\"picture name\": \"" + path("inside.jpg") + "\"}";
            // Declared outside the branch that fills it, because the window must exist until the
            // session is stopped at the end of the round.
            std::unique_ptr<zvtest::XWindow> window;
            void *session = nullptr;
            {
                if (k == 0) {
                    Json::Value j;
                    j["file name"] = path("a.zv");
                    const std::string text = Json::FastWriter().write(j);
                    zv_local_playback_start_param b{};
                    b.json = text.c_str();
                    window = std::make_unique<zvtest::XWindow>(320, 240);
                    b.window = window->handle();
                    b.status_cb = &inside_call::on_status;
                    b.user = &ic;
                    session = zv_start_local_playback(&b);
                } else if (k == 1) {
                    const std::string json =
                        "{\"picture type\": \"jpg\", \"file name\": \"" + path("a.zv") + "\"}";
                    session = zv_start_local_playback_thumbnails(json.c_str(), &inside_call::on_picture, &ic);
                    // A thumbnail session delivers a picture for a time it is given, so without
                    // this call its callback would not run. The other two kinds run by themselves.
                    if (session)
                        zv_input_local_playback_time(session, int64_t(kStartUs / 1000));
                } else {
                    const std::string json = "{\"source file\": \"" + path("a.zv") +
                                             "\", \"target file\": \"" + path("inside.mp4") + "\"}";
                    session = zv_start_convert_file(json.c_str(), &inside_call::on_progress, &ic);
                }
            }
            ASSERT_NE(session, nullptr);
            {
                // Storing the handle releases a callback already waiting in run(), which may have
                // started before the start export returned.
                std::lock_guard<std::mutex> l(ic.m);
                ic.session = session;
            }
            ic.cv.notify_all();
            {
                std::unique_lock<std::mutex> l(ic.m);
                // The 15 seconds exceed the 10 that run() may wait for the handle, so this limit
                // does not cut off a callback that is still waiting properly.
                if (!testsupport::wait_until(
                        ic.cv, l, [&] { return ic.state == 2; }, 15s)) {
                    std::fprintf(stderr, "%s from the %s callback: %s\n", calls[c], kinds[k],
                                 ic.state == 1 ? "hung inside the export" : "the callback never ran");
                    std::fflush(stderr);
                    // Ends the process at once, without destructors. A normal failure would go on
                    // to destroy ic and the window while the session could still be using them,
                    // and the message printed above could be lost in a hang.
                    std::_Exit(1);
                }
            }
            EXPECT_LT(ic.took.count(), 2000);
            // Only the two stops have a fixed answer. For the captures and the record stop the
            // answer is left open, and just the 2 second bound applies.
            if (c <= 1) {
                EXPECT_EQ(ic.answer, ZV_FAIL) << "a stop inside its own callback is refused";
            }
            // Called from the test's own thread, with the export that fits the session. It must
            // succeed even after a refused stop, which shows that the refusal left the session
            // intact.
            const int stopped = k == 1   ? zv_stop_local_playback_thumbnails(ic.session)
                                : k == 2 ? zv_stop_convert_file(ic.session)
                                         : zv_stop_playback(ic.session);
            EXPECT_EQ(stopped, ZV_OK);
        }
    }
}
