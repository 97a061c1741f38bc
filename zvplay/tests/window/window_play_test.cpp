// A live stream through the C API into an X11 window: a 720p clip made by ffmpeg, framed
// by the test, fed through ZVPlayInputNetFrame; what the window shows (captured with
// xwd, converted by ffmpeg) matches ffmpeg's own decode of the same frame.
#include "ZVPlay.h"

#include "test_util.h"
#include "wait_until.h"
#include "x11_util.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace zvtest;
using namespace std::chrono_literals;
using testsupport::wait_until;

namespace {

struct Clip {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> lastBgr; // ffmpeg's picture of the last frame
};

const Clip &clip720() {
    static Clip clip = [] {
        Clip c;
        static TempDir dir;
        int status = 0;
        run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 8 -pix_fmt yuv420p -c:v "
            "libx264 "
            "-preset veryfast -bf 0 -g 25 -f h264 " +
                dir.path("c.h264"),
            &status);
        if (status != 0)
            return c;
        c.units = accessUnits(dir.path("c.h264"));
        run("ffmpeg -v error -y -i " + dir.path("c.h264") +
                " -vf 'select=eq(n\\,7)' -frames:v 1 -pix_fmt bgr24 -f rawvideo " + dir.path("last.bgr"),
            &status);
        if (status == 0)
            c.lastBgr = readFile(dir.path("last.bgr"));
        return c;
    }();
    return clip;
}

class WindowPlay : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(xServer());
        ZVPlayInitPlayLib(0, 0, standInDir().c_str());
    }
};

} // namespace

TEST_P(WindowPlay, LiveStreamShowsFfmpegsPicture) {
    const Clip &c = clip720();
    ASSERT_EQ(c.units.size(), 8u);
    ASSERT_EQ(c.lastBgr.size(), 1280u * 720 * 3);
    XWindow window(1280, 720);
    ZVPlayHandle h = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
    ASSERT_NE(h, nullptr);
    ZVPlayWndParam param{};
    param.renderer = GetParam(); // 0 DirectDraw, 1 Direct2D
    ASSERT_EQ(ZVPlaySetPlayWndEx(h, window.handle(), &param), 0);
    ASSERT_EQ(ZVPlayStartPlay(h), 0);
    const uint64_t base = 1700000000000000ull;
    for (size_t i = 0; i < c.units.size(); ++i) {
        std::vector<uint8_t> f = videoFrame(i == 0 ? 'I' : 'P', 1, c.units[i], VideoFormat{1280, 720, 25, 2},
                                            uint32_t(i + 1), base + 40000 * i);
        put64(f, 24, 40000 * (i + 1));
        EXPECT_EQ(ZVPlayInputNetFrame(h, f.data(), frameSize(f)), 0);
    }
    const int64_t last = int64_t(base + 40000 * 7);
    wait_until([&] { return ZVPlayGetCurPlayedTime(h) == last; }, 3s);
    ASSERT_EQ(ZVPlayGetCurPlayedTime(h), last);
    // The last picture is drawn a moment after it became the played one: until the window
    // shows ffmpeg's decode of it.
    std::vector<uint8_t> shown;
    wait_until(
        [&] {
            shown = window.xwdBgr();
            return shown.size() == c.lastBgr.size() && psnr(shown, c.lastBgr) >= 35.0;
        },
        5s);
    int w = 0, hgt = 0;
    EXPECT_EQ(ZVPlayGetPlayPicSize(h, &w, &hgt), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(hgt, 720);
    ASSERT_EQ(shown.size(), c.lastBgr.size());
    const double db = psnr(shown, c.lastBgr);
    RecordProperty("psnr_db", std::to_string(db));
    EXPECT_GE(db, 35.0);
    // Short and over-long frames are dropped with answer 0.
    std::vector<uint8_t> f =
        videoFrame('I', 1, c.units[0], VideoFormat{1280, 720, 25, 2}, 9, base + 40000 * 8);
    EXPECT_EQ(ZVPlayInputNetFrame(h, f.data(), 39), 0);
    EXPECT_EQ(ZVPlayInputNetFrame(h, f.data(), frameSize(f) - 1), 0);
    EXPECT_EQ(ZVPlayStopPlay(h), 0);
    EXPECT_EQ(ZVPlayDestroyPlayInstance(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPlay, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? "Direct2D" : "DirectDraw";
                         });
