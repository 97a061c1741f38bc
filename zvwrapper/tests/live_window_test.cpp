// A live preview into an X11 window of an Xvfb of the test's own: the fake ZV device sends
// an ffmpeg H.264 clip; the window, captured with xwd, shows ffmpeg's own decode of the
// last frame, and the draw callback's solid rectangle lies over it where it was drawn.
#include "ZVSDKWrapper.h"
#include "api/library_calls.h"
#include "api/text_helpers.h"
#include "wait_until.h"

#include "../../zvnet/tests/net_fake_device.h"
#include "../../zvplay/tests/test_util.h"
#include "../../zvplay/tests/x11_util.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct window_seen {
    std::atomic<int> frames{0};
    std::atomic<int> draws{0};
    std::atomic<int> draw_answers{0};
    std::atomic<void *> session{nullptr};
    static int on_frame(const void *, int, void *user) {
        ++static_cast<window_seen *>(user)->frames;
        return 1;
    }
    // Inside the draw callback the overlay calls act: a red block over the top left.
    static void on_draw(void *, void *user) {
        auto *self = static_cast<window_seen *>(user);
        void *session = self->session.load();
        if (!session)
            return; // a picture before zv_start_preview returned
        ++self->draws;
        const float red[3] = {1.0f, 0.0f, 0.0f};
        const float block[4] = {0.0f, 0.0f, 0.25f, 0.25f};
        if (zv_set_color(session, red) == 0 && zv_draw_solid_rect(session, block, 1, 1.0f) == 0)
            ++self->draw_answers;
    }
    static void on_status(const char *, void *) {}
};

std::atomic<bool> g_logged_in{false};
void on_login(const char *json, void *) {
    Json::Value v;
    if (zvwrapper::parse_json_text(json, v) && v["status"] == "success")
        g_logged_in = true;
}

TEST(WrapperWindow, PreviewShowsFfmpegsPictureWithTheOverlay) {
    ASSERT_TRUE(zvtest::xServer()) << "no Xvfb";
    zvtest::TempDir dir;
    const std::string clip = dir.path("c.h264");
    int status = 0;
    zvtest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 25 -g 10 -pix_fmt yuv420p "
        "-c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -x264-params aud=1 -f h264 '" +
            clip + "'",
        &status);
    ASSERT_EQ(status, 0);
    zvtest::run("ffmpeg -v error -y -f h264 -i '" + clip +
                    "' -vf 'select=eq(n\\,24)' -frames:v 1 -pix_fmt bgr24 "
                    "-f rawvideo '" +
                    dir.path("last.bgr") + "'",
                &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> last = zvtest::readFile(dir.path("last.bgr"));
    ASSERT_EQ(last.size(), 1920u * 1080 * 3);

    zvwrapper::calls().ZVPlayInitPlayLib = [](int mode, int reserved, const char *) {
        const char *d = std::getenv("ZVPLAY_STANDIN_DIR");
        return ::ZVPlayInitPlayLib(mode, reserved, d && *d ? d : nullptr);
    };
    ASSERT_EQ(zv_sdk_wrapper_init(nullptr), 0);
    {
        zvtest::FakeDevice fake({"--clip", clip, "--frames", "25", "--fps", "25"});
        ASSERT_TRUE(fake.ok());
        void *dev = zv_create_device();
        const std::string login = R"({"ip or id": "127.0.0.1", "port": )" + std::to_string(fake.port()) +
                                  R"(, "user": "admin", "password": "secret", "protocol": "media"})";
        ASSERT_EQ(zv_device_login(dev, login.c_str(), &on_login, nullptr, nullptr), 0);
        ASSERT_TRUE(testsupport::wait_until([] { return g_logged_in.load(); }, 20s));

        zvtest::XWindow window(1920, 1080);
        window_seen seen;
        zv_preview_start_param b{};
        b.device = dev;
        b.json = R"({"channel": 0, "disable hardware decode": true})";
        b.window = window.handle();
        b.status_cb = &window_seen::on_status;
        b.draw_cb = &window_seen::on_draw;
        b.frame_filter = &window_seen::on_frame;
        b.user = &seen;
        // The draw callback skips what is drawn before the session is known.
        seen.session = zv_start_preview(&b);
        ASSERT_NE(seen.session.load(), nullptr);
        testsupport::wait_until([&] { return seen.frames >= 25; }, 10s);
        EXPECT_EQ(seen.frames, 25);
        // The paced display reaches the last picture: below the overlay the window shows
        // ffmpeg's decode of it.
        const size_t half = size_t(540) * 1920 * 3;
        const auto lower_half_is_last = [&](const std::vector<uint8_t> &shown) {
            if (shown.size() != last.size())
                return false;
            const std::vector<uint8_t> a(shown.begin() + long(half), shown.end()),
                r(last.begin() + long(half), last.end());
            return zvtest::psnr(a, r) >= 30.0;
        };
        std::vector<uint8_t> shown;
        testsupport::wait_until([&] { return lower_half_is_last(shown = window.xwdBgr()); }, 10s);
        int w = 0, h = 0;
        EXPECT_EQ(zv_get_frame_width_and_height(seen.session.load(), &w, &h), 0);
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        EXPECT_GT(seen.draws, 0);
        EXPECT_EQ(seen.draw_answers, seen.draws.load());
        EXPECT_EQ(zv_stop_preview(seen.session.load()), 0);
        zv_destroy_device(dev);

        ASSERT_EQ(shown.size(), last.size());
        // The overlay: red where it was drawn (B, G, R rows).
        const size_t in = (100 * 1920 + 100) * 3;
        EXPECT_LT(shown[in], 40);
        EXPECT_LT(shown[in + 1], 40);
        EXPECT_GT(shown[in + 2], 215);
        // Below it the picture is ffmpeg's: the lower half of both pictures.
        const std::vector<uint8_t> a(shown.begin() + long(half), shown.end()),
            r(last.begin() + long(half), last.end());
        EXPECT_GE(zvtest::psnr(a, r), 30.0);
    }
    EXPECT_EQ(zv_sdk_wrapper_uninit(), 0);
    zvwrapper::calls().ZVPlayInitPlayLib = ::ZVPlayInitPlayLib;
}

} // namespace
