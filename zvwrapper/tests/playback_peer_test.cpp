// Local playback and the record-file queries over record files of an ffmpeg H.264 clip:
// private, MP4 and AVI files written by the record-file writers with recorder times, key
// frames counted beside ffprobe's, the shown pictures in order through the player's render
// callback, seeks and pauses, missing, locked and foreign files.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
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
constexpr uint64_t kStartUs = 1700000000000000ull; // 2023-11-14 22:13:20 UTC
constexpr int kFrames = 50, kGop = 10;

template <class P> bool wait_until(P pred, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Status texts and the numbers of the pictures shown, in order.
struct watcher {
    std::mutex m;
    std::vector<std::string> texts;
    std::vector<uint32_t> shown;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        auto *w = static_cast<watcher *>(user);
        std::lock_guard<std::mutex> l(w->m);
        w->texts.push_back(v["status"].asString());
    }
    // Answers 0: the picture is taken by the caller and not drawn.
    static int on_render(const void *picture, void *user, void *) {
        auto *w = static_cast<watcher *>(user);
        const uint32_t n = zvtest::get32(static_cast<const uint8_t *>(picture) + 8);
        std::lock_guard<std::mutex> l(w->m);
        if (w->shown.empty() || w->shown.back() != n)
            w->shown.push_back(n);
        return 0;
    }
    bool saw(const std::string &text) {
        std::lock_guard<std::mutex> l(m);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    size_t count() {
        std::lock_guard<std::mutex> l(m);
        return shown.size();
    }
};

class WrapperLocalPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(zvtest::xServer()) << "no Xvfb";
        zvwrapper::calls().ZVPlayInitPlayLib = [](int mode, int reserved, const char *) {
            const char *dir = std::getenv("ZVPLAY_STANDIN_DIR");
            return ::ZVPlayInitPlayLib(mode, reserved, dir && *dir ? dir : nullptr);
        };
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        dir_ = wrapper_test::temp_dir("playback");
        const std::string clip = dir_ + "/clip.h264";
        int status = -1;
        // 4:2:0: the player refuses the 4:4:4 that libx264 makes of testsrc by default.
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                        std::to_string(kFrames) + " -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(kGop) +
                        " -pix_fmt yuv420p -f h264 " + clip,
                    &status);
        ASSERT_EQ(status, 0);
        const auto units = zvtest::accessUnits(clip);
        ASSERT_EQ(units.size(), size_t(kFrames));
        for (size_t k = 0; k < units.size(); ++k) {
            auto f = zvtest::videoFrame(k % kGop == 0 ? 'I' : 'P', 1, units[k], {320, 240, 25, 0}, uint32_t(k + 1),
                                        kStartUs + k * 40000);
            // Picture clocks 2 ms apart: the files play quickly.
            zvtest::put64(f, 24, 1000000 + k * 2000);
            frames_.push_back(std::move(f));
        }
        for (const char *name : {"a.zv", "b.mp4", "c.avi"})
            write(dir_ + "/" + name, nullptr);
        write(dir_ + "/locked.zv", "secret");
        // A container of another maker's form, as the MP4 reader tells it.
        std::vector<uint8_t> foreign(256, 0);
        std::memcpy(foreign.data() + 4, "IMKH", 4);
        zvtest::writeFile(dir_ + "/foreign.mp4", foreign);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
    }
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
    void *start(const Json::Value &json, watcher &w) {
        const std::string text = Json::FastWriter().write(json);
        zv_local_playback_start_param b{};
        b.json = text.c_str();
        windows_.push_back(std::make_unique<zvtest::XWindow>(320, 240));
        b.window = windows_.back()->handle();
        b.status_cb = &watcher::on_status;
        b.user = &w;
        b.player_callbacks[1] = reinterpret_cast<void *>(&watcher::on_render);
        return zv_start_local_playback(&b);
    }
    std::vector<std::unique_ptr<zvtest::XWindow>> windows_;
    static inline std::string dir_;
    static inline std::vector<std::vector<uint8_t>> frames_;
};

TEST_F(WrapperLocalPlayback, FileTimesAndKeyFrameCountsOfEachForm) {
    // The AVI reader keeps no key-frame index: it counts none.
    const struct {
        const char *name;
        int key_frames;
    } files[] = {{"a.zv", kFrames / kGop}, {"b.mp4", kFrames / kGop}, {"c.avi", 0}};
    for (const auto &file : files) {
        const char *name = file.name;
        SCOPED_TRACE(name);
        char buf[512];
        ASSERT_EQ(zv_get_file_time(path(name).c_str(), buf, sizeof buf), 0);
        Json::Value v;
        ASSERT_TRUE(Json::Reader().parse(buf, v));
        EXPECT_EQ(v["begin time"].asString(), "2023-11-14 22:13:20");
        EXPECT_EQ(v["begin time millisecond"].asUInt64(), kStartUs / 1000);
        const uint64_t end = v["end time millisecond"].asUInt64();
        // The last frame the reader indexes: a key frame or the last frame.
        EXPECT_GE(end, (kStartUs + (kFrames - kGop) * 40000) / 1000);
        EXPECT_LE(end, (kStartUs + (kFrames - 1) * 40000) / 1000);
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
        const std::string out = zvtest::run("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                                            path(name));
        EXPECT_EQ(std::count(out.begin(), out.end(), 'K'), kFrames / kGop) << name;
    }
}

TEST_F(WrapperLocalPlayback, MissingLockedAndForeignFilesAnswerTheirCodes) {
    const struct {
        const char *name;
        int code;
    } table[] = {{"locked.zv", ZV_NEED_PASSWORD}, {"foreign.mp4", ZV_FOREIGN_MP4_FILE},
                 // The record-file readers answer a missing file as a plain failure (-1), not
                 // as "not found": the queries can only call it an unknown error.
                 {"missing.mp4", ZV_UNKNOWN_ERROR}, {"missing.zv", ZV_UNKNOWN_ERROR}};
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
    EXPECT_EQ(zv_stop_playback(s), 0);
}

TEST_F(WrapperLocalPlayback, AListPlaysEveryOpenedFileInOrderAndEnds) {
    watcher w;
    Json::Value j;
    j["file list"][0]["path"] = path("missing.zv");
    j["file list"][1]["path"] = path("a.zv");
    j["file list"][2]["path"] = path("b.mp4");
    j["file list"][3]["path"] = path("c.avi");
    void *s = start(j, w);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_until([&] { return w.saw("file play end"); }, 30s)) << w.count();
    wait_until([&] { return w.count() >= 3 * kFrames; }, 2s);
    EXPECT_EQ(zv_stop_playback(s), 0);
    // Each file's pictures 1..50 in order, three times.
    std::vector<uint32_t> want;
    for (int f = 0; f < 3; ++f)
        for (int k = 1; k <= kFrames; ++k)
            want.push_back(uint32_t(k));
    std::lock_guard<std::mutex> l(w.m);
    EXPECT_EQ(w.shown, want);
}

TEST_F(WrapperLocalPlayback, PausedPlaybackSeeksByTimeAndKeyFrameIndex) {
    watcher w;
    Json::Value j;
    j["file name"] = path("b.mp4");
    j["sync play"] = false;
    void *s = start(j, w);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_until([&] { return w.count() > 0; }));
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "pause"})"), 0);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "1 times reverse"})"), -1);
    // 22:13:21 is frame 26 (index 25), between the key frames at +800 and +1200 ms.
    // A paused player shows the sought picture on the next single step.
    ASSERT_EQ(zv_seek_by_time(s, "2023-11-14 22:13:21"), 0);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "single frame"})"), 0);
    EXPECT_TRUE(wait_until([&] {
        const int64_t ms = zv_get_current_time_millisecond(s);
        return ms >= int64_t(kStartUs / 1000 + 800) && ms <= int64_t(kStartUs / 1000 + 1200);
    }, 5s)) << zv_get_current_time_millisecond(s);
    ASSERT_EQ(zv_seek_by_key_frame_index(s, 4), 0);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "single frame"})"), 0);
    EXPECT_TRUE(wait_until([&] {
        return zv_get_current_time_millisecond(s) == int64_t((kStartUs + 4 * kGop * 40000) / 1000);
    }, 5s)) << zv_get_current_time_millisecond(s);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "4 times faster"})"), 0);
    EXPECT_TRUE(wait_until([&] { return w.saw("file play end"); }));
    EXPECT_EQ(zv_stop_playback(s), 0);
}

} // namespace
