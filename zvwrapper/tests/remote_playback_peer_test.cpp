// Remote and synchronised playback against the Python fake ZV device, into X11 windows of an
// Xvfb of the test's own: a recording of an ffmpeg H.264 clip stamped with recorder times,
// shown in order while the player paces the device (holds and data requests in the device's
// log); seeks, stream switches and play modes as the device receives them; a group of two
// remote playbacks and one local record file showing the same picture numbers, one member
// removed while it runs.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "playback_watch.h"
#include "sessions/base_instance.h"
#include "wrapper_test_support.h"

#include "../../recordfile/base_record_file.h"
#include "../../zvnet/tests/net_fake_device.h"
#include "../../zvplay/tests/test_util.h"
#include "../../zvplay/tests/x11_util.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr uint64_t kBeginUs = 1714550400000000ull; // 2024-05-01 08:00:00 on the recorder's clock
constexpr int kWidth = 320, kHeight = 240;

using wrapper_test::wait_until;
using wrapper_test::watcher;

struct login_status {
    std::mutex m;
    std::string last;
    static void on_status(const char *json, void *user) {
        Json::Value v;
        Json::Reader().parse(json, v);
        auto *s = static_cast<login_status *>(user);
        std::lock_guard<std::mutex> l(s->m);
        s->last += v["status"].asString() + ";";
    }
    static void on_alarm(const char *, const char *, void *) {}
    bool success() {
        return wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return last.find("success;") != std::string::npos;
        });
    }
};

std::vector<Json::Value> playback_log(const std::string &path) {
    std::ifstream f(path);
    std::vector<Json::Value> out;
    std::string line;
    while (std::getline(f, line)) {
        Json::Value v;
        if (zvwrapper::parse_json_text(line.c_str(), v) && v["task"].asString() == "playback")
            out.push_back(v);
    }
    return out;
}
std::vector<Json::Value> opens(const std::string &path) {
    std::vector<Json::Value> out;
    for (auto &v : playback_log(path))
        if (v.isMember("open"))
            out.push_back(v["open"]);
    return out;
}
int messages_of(const std::string &path, int main, int sub) {
    int n = 0;
    for (auto &v : playback_log(path))
        n += v["main"].asInt() == main && v["sub"].asInt() == sub;
    return n;
}

class WrapperRemotePlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(zvtest::xServer()) << "no Xvfb";
        wrapper_test::use_standin_decoders();
        ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
        dir_ = wrapper_test::temp_dir("remote");
        clip_ = dir_ + "/clip.h264";
        int status = -1;
        // Access unit delimiters for the fake device to cut at; 4:2:0 for the player.
        zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 100 -c:v libx264 "
                    "-preset ultrafast -bf 0 -g 10 -pix_fmt yuv420p -x264-params aud=1 -f h264 " +
                        clip_,
                    &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
        zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
    }
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        log_ = dir_ + "/" + name + ".jsonl";
        std::ofstream(log_).close();
        dev_ = zv_create_device();
    }
    void TearDown() override { zv_destroy_device(dev_); }

    std::unique_ptr<zvtest::FakeDevice> device(std::vector<std::string> extra) {
        std::vector<std::string> args{"--log",       log_,         "--clip",     clip_,
                                      "--clip-size", "320x240",    "--clip-all", "--dev-type",
                                      "6",           "--channels", "4"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto fake = std::make_unique<zvtest::FakeDevice>(args);
        EXPECT_TRUE(fake->ok());
        if (!fake->ok())
            return nullptr;
        const std::string json = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake->port()) +
                                 R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        // The device's messages, the channel status reply among them, need an alarm callback.
        EXPECT_EQ(
            zv_device_login(dev_, json.c_str(), &login_status::on_status, &login_status::on_alarm, &login_),
            0);
        EXPECT_TRUE(login_.success()) << login_.last;
        return fake;
    }
    void *remote(const std::string &json, watcher &w) {
        zv_remote_playback_start_param b{};
        b.device = dev_;
        b.json = json.c_str();
        windows_.push_back(std::make_unique<zvtest::XWindow>(kWidth, kHeight));
        b.window = windows_.back()->handle();
        b.status_cb = &watcher::on_status;
        b.user = &w;
        b.player_callbacks[1] = reinterpret_cast<void *>(&watcher::on_render);
        return zv_start_remote_playback(&b);
    }
    static std::string range(int channel, const char *extra = "") {
        return R"({"channel": )" + std::to_string(channel) +
               R"(, "begin time": "2024-05-01 08:00:00", "end time": "2024-05-01 09:00:00", "record type": 1)" +
               extra + "}";
    }

    static inline std::string dir_, clip_;
    std::string log_;
    void *dev_ = nullptr;
    login_status login_;
    std::vector<std::unique_ptr<zvtest::XWindow>> windows_;
};

TEST_F(WrapperRemotePlayback, PlaysInOrderWhileThePlayerPacesTheDevice) {
    // The device sends faster than the player shows, more frames than the player queues:
    // it is held and asked again.
    auto fake = device({"--frames", "400", "--fps", "200"});
    ASSERT_TRUE(fake);
    watcher w;
    void *s = remote(range(0, R"(, "stream type": "sub stream")"), w);
    ASSERT_NE(s, nullptr);
    // Faster in the player alone: a device without fast-playback kind needs no restart.
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "2 times faster"})"), 0);
    EXPECT_TRUE(wait_until([&] { return w.last() >= 390; }, 30s)) << w.count() << " shown, last " << w.last();
    const auto shown = w.all();
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.size(), 300u) << "pictures are shown, not only queued";
    EXPECT_TRUE(w.saw("open stream success"));
    const auto o = opens(log_);
    ASSERT_EQ(o.size(), 1u) << "the player's speed stays in the player";
    EXPECT_EQ(o[0]["channel"].asInt(), 0);
    EXPECT_EQ(o[0]["record_type"].asInt(), 1);
    EXPECT_EQ(o[0]["begin"].asString(), "2024-05-01 08:00:00");
    EXPECT_EQ(o[0]["end"].asString(), "2024-05-01 09:00:00");
    EXPECT_EQ(o[0]["stream"].asInt(), 1);
    EXPECT_GE(messages_of(log_, 122, 122), 1) << "held while the player's queue was full";
    EXPECT_GE(messages_of(log_, 122, 121), 2) << "asked again when the player wanted more";
    // The player's position is the recorder's time of the picture shown.
    const int64_t ms = zv_get_current_time_millisecond(s);
    EXPECT_GE(ms, int64_t(kBeginUs / 1000 + 389 * 40));
    EXPECT_LE(ms, int64_t(kBeginUs / 1000 + 400 * 40));
    EXPECT_EQ(zv_stop_playback(s), 0);
}

TEST_F(WrapperRemotePlayback, SeeksSwitchesAndModesReachTheDevice) {
    auto fake = device({"--frames", "60", "--fast-kind", "2", "--control-bit2", "2"});
    ASSERT_TRUE(fake);
    watcher w;
    void *s = remote(range(0), w);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_until([&] { return w.count() >= 5; }));

    // A seek: from the time given to the end of its day, pictures of that time.
    ASSERT_EQ(zv_seek_by_time(s, "2024-05-01 08:30:00"), 0);
    ASSERT_TRUE(wait_until([&] { return opens(log_).size() == 2; }));
    EXPECT_EQ(opens(log_)[1]["begin"].asString(), "2024-05-01 08:30:00");
    EXPECT_EQ(opens(log_)[1]["end"].asString(), "2024-05-01 23:59:59");
    EXPECT_TRUE(wait_until([&] {
        return zv_get_current_time_millisecond(s) >= int64_t(kBeginUs / 1000 + 1800000);
    })) << zv_get_current_time_millisecond(s);

    // Graded key frames on a device of kind 2: a restart asking for frame mode 4.
    ASSERT_EQ(zv_set_play_mode(s, R"({"operation type": "8 times faster"})"), 0);
    ASSERT_TRUE(wait_until([&] { return opens(log_).size() == 3; }));
    std::vector<int> modes;
    auto frame_modes = [&] {
        modes.clear();
        for (auto &v : playback_log(log_))
            if (v.isMember("frame_mode"))
                modes.push_back(v["frame_mode"].asInt());
        return modes;
    };
    EXPECT_TRUE(wait_until([&] { return frame_modes() == std::vector<int>{4}; })) << modes.size();

    // Reverse key frames with the range, from the played position.
    ASSERT_EQ(zv_set_play_mode(s, R"({"operation type": "1 times reverse"})"), 0);
    EXPECT_TRUE(wait_until([&] { return frame_modes() == std::vector<int>{4, 20}; })) << modes.size();
    Json::Value last_mode;
    for (auto &v : playback_log(log_))
        if (v.isMember("frame_mode"))
            last_mode = v;
    EXPECT_EQ(last_mode["range"][1].asString(), "2024-05-01 23:59:59");
    EXPECT_EQ(last_mode["range"][0].asString().substr(0, 13), "2024-05-01 08");

    // Back to the main stream of the recording: another open, stream 0; a sub stream first.
    ASSERT_EQ(zv_switch_stream_type(s, R"({"stream type": "sub stream"})"), 0);
    ASSERT_TRUE(wait_until([&] { return opens(log_).size() == 5; }));
    EXPECT_EQ(opens(log_)[4]["stream"].asInt(), 1);
    ASSERT_EQ(zv_switch_stream_type(s, R"({"stream type": "main stream"})"), 0);
    ASSERT_TRUE(wait_until([&] { return opens(log_).size() == 6; }));
    EXPECT_EQ(opens(log_)[5]["stream"].asInt(), 0);
    EXPECT_EQ(zv_stop_playback(s), 0);
}

// What a remote playback shows can be recorded: an MP4 file that ffprobe reads.
TEST_F(WrapperRemotePlayback, ARecordOfThePlaybackIsReadByFfprobe) {
    auto fake = device({"--frames", "100", "--fps", "50"});
    ASSERT_TRUE(fake);
    watcher w;
    void *s = remote(range(0), w);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_until([&] { return w.count() >= 5; }));
    const std::string file = dir_ + "/remote.mp4";
    ASSERT_EQ(zv_start_record(s, (R"({"file name": ")" + file + "\"}").c_str()), 0);
    const size_t at = w.count();
    EXPECT_TRUE(wait_until([&] { return w.count() >= at + 30; }));
    zv_record_times times{};
    ASSERT_EQ(zv_stop_record_ex(s, &times), 0);
    EXPECT_GT(times.end, times.begin);
    EXPECT_GE(times.begin, kBeginUs);
    int status = -1;
    const std::string out = zvtest::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                                            file,
                                        &status);
    EXPECT_EQ(status, 0);
    char codec[16] = {};
    int width = 0, height = 0, frames = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%15[^,],%d,%d,%d", codec, &width, &height, &frames), 4) << out;
    EXPECT_STREQ(codec, "h264");
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_GE(frames, 25);
    EXPECT_EQ(zv_stop_playback(s), 0);
}

TEST_F(WrapperRemotePlayback, RefusalsOfTheDeviceAndOfTheCaller) {
    auto fake = device({"--frames", "20"});
    ASSERT_TRUE(fake);
    watcher w;
    void *s = remote(range(0), w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(zv_set_play_mode(s, R"({"operation type": "2 times reverse"})"), ZV_NO_REVERSE_PLAY);
    EXPECT_TRUE(wait_until([&] { return opens(log_).size() == 1; }));
    std::this_thread::sleep_for(200ms); // the window is the check
    EXPECT_EQ(opens(log_).size(), 1u) << "nothing restarted";
    EXPECT_EQ(zv_stop_playback(s), 0);

    // A channel the device refuses for lack of rights: started, then told.
    watcher refused;
    s = remote(range(1050), refused);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(wait_until([&] { return refused.saw("no authority"); }));
    EXPECT_EQ(zv_stop_playback(s), 0);

    zv_device_logout(dev_);
    EXPECT_EQ(remote(range(0), w), nullptr) << "no login, no playback";
}

TEST_F(WrapperRemotePlayback, AGroupOfTwoRemoteAndOneLocalPlaysInStep) {
    // The local record file: the same clip with the device's times and numbers.
    const auto units = zvtest::accessUnits(clip_);
    ASSERT_EQ(units.size(), 100u);
    const std::string file = dir_ + "/local.zv";
    {
        auto rec = recordfile::CreateRecordFile(file.c_str());
        ASSERT_TRUE(rec);
        ASSERT_EQ(rec->Open(file.c_str(), 0, nullptr, false, nullptr, false), 0);
        for (size_t k = 0; k < units.size(); ++k) {
            auto f = zvtest::videoFrame(k % 10 == 0 ? 'I' : 'P', 1, units[k], {kWidth, kHeight, 25, 0},
                                        uint32_t(k + 1), kBeginUs + k * 40000);
            zvtest::put64(f, 24, kBeginUs + k * 40000);
            uint32_t size = uint32_t(zvtest::frameSize(f));
            ASSERT_GE(rec->WriteFrame(f.data(), size, nullptr), 0);
        }
        rec->Close();
    }
    auto fake = device({"--frames", "100"});
    ASSERT_TRUE(fake);
    watcher w1, w2, w3;
    void *r1 = remote(range(0, R"(, "sync play": true)"), w1);
    void *r2 = remote(range(1, R"(, "sync play": true)"), w2);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    zv_local_playback_start_param lb{};
    const std::string lj = R"({"sync play": true, "file name": ")" + file + "\"}";
    lb.json = lj.c_str();
    windows_.push_back(std::make_unique<zvtest::XWindow>(kWidth, kHeight));
    lb.window = windows_.back()->handle();
    lb.status_cb = &watcher::on_status;
    lb.user = &w3;
    lb.player_callbacks[1] = reinterpret_cast<void *>(&watcher::on_render);
    void *local = zv_start_local_playback(&lb);
    ASSERT_NE(local, nullptr);
    std::this_thread::sleep_for(200ms); // the window is the check
    EXPECT_EQ(w1.count() + w2.count() + w3.count(), 0u) << "prepared members wait for their group";
    EXPECT_TRUE(opens(log_).empty());

    void *members[3] = {r1, local, r2};
    zv_sync_playback_start_param gb{};
    gb.sessions = members;
    gb.count = 3;
    void *grp = zv_start_sync_playback(&gb);
    ASSERT_NE(grp, nullptr);
    EXPECT_TRUE(wait_until([&] { return opens(log_).size() == 2; }));
    ASSERT_TRUE(wait_until([&] { return w1.last() >= 20 && w2.last() >= 20 && w3.last() >= 20; }))
        << w1.last() << " " << w2.last() << " " << w3.last();
    // In step: at any moment the three windows show pictures of nearly the same number
    // (samples over half a second: the spacing is the check).
    for (int k = 0; k < 5; ++k) {
        const uint32_t a = w1.last(), b = w2.last(), c = w3.last();
        const uint32_t lo = std::min({a, b, c}), hi = std::max({a, b, c});
        EXPECT_LE(hi - lo, 3u) << a << " " << b << " " << c;
        std::this_thread::sleep_for(100ms);
    }

    // One of three leaves: its network side and player end once the group has let it go.
    auto *gone = static_cast<zvwrapper::base_instance *>(r2);
    EXPECT_EQ(zv_sync_playback_del_session(grp, r2), 0);
    EXPECT_TRUE(wait_until([&] { return gone->play_handle() == nullptr; }));
    const uint32_t at = w1.last();
    EXPECT_TRUE(wait_until([&] { return w1.last() >= at + 10 && w3.last() >= at + 10; }))
        << w1.last() << " " << w3.last();
    EXPECT_LE(std::max(w1.last(), w3.last()) - std::min(w1.last(), w3.last()), 3u);
    EXPECT_EQ(zv_stop_playback(local), ZV_NULL_SESSION) << "the group owns its local member";
    EXPECT_EQ(zv_stop_playback(grp), 0);
}

} // namespace
