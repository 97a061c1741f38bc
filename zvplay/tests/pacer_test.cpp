// The pacer on its own, against a clock of the test's: when each picture of a series is
// shown, asked again after each redraw as the display item does.
#include "display/pacer.h"
#include "input/frame_queue.h"
#include "render/display_picture.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace zvplay;

namespace {

struct Picture {
    uint64_t clockMs;
    char kind;
};

// Picture clocks start here: a clock of 0 reads as none.
constexpr uint64_t kClockOriginMs = 10000;

// The times (ms from the first) at which the pictures are shown; each is asked for at
// the time the previous one was shown, or the late time given for it.
std::vector<uint64_t> showTimes(const std::vector<Picture> &pictures, Pacer::Input base,
                                const std::vector<uint64_t> &askedAt = {}) {
    Pacer pacer;
    std::vector<uint64_t> shown;
    uint64_t now = 1000000;
    const uint64_t start = now;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i < askedAt.size() && start + askedAt[i] > now)
            now = start + askedAt[i];
        Pacer::Input in = base;
        in.waiting = true;
        in.clock = (kClockOriginMs + pictures[i].clockMs) * 1000;
        in.kind = pictures[i].kind;
        in.current = i > 0;
        for (int round = 0;; ++round) {
            if (round > 10000)
                return {};
            in.nowMs = now;
            const Pacer::Pace pace = pacer.next(in);
            if (pace.step == Pacer::Step::RedrawAt) {
                now = pace.atMs;
                continue;
            }
            if (pace.step == Pacer::Step::ShowAt)
                now = pace.atMs;
            if (pace.step == Pacer::Step::Idle)
                return {};
            break;
        }
        shown.push_back(now - start);
    }
    return shown;
}

std::vector<uint8_t> frameAt(uint64_t clockMs) {
    std::vector<uint8_t> f = zvtest::videoFrame('P', 1, {0, 0, 0, 1, 0x41}, {64, 64, 25, 0}, 1, 0);
    zvtest::put64(f, 24, (kClockOriginMs + clockMs) * 1000);
    return f;
}

} // namespace

TEST(Pacer, PicturesAreShownByTheirClocks) {
    Pacer::Input paced;
    paced.paced = true;
    Pacer::Input fast = paced;
    fast.mode = 16;
    Pacer::Input reverse = paced;
    reverse.reverse = true;
    const struct {
        const char *what;
        Pacer::Input in;
        std::vector<Picture> pictures;
        std::vector<uint64_t> askedAt, shown;
    } cases[] = {
        {"25 a second", paced, {{0, 'I'}, {40, 'P'}, {80, 'P'}}, {}, {0, 40, 80}},
        {"equal clocks are 40 ms apart", paced, {{0, 'I'}, {0, 'P'}, {0, 'P'}}, {}, {0, 40, 80}},
        {"a jump of 2 s in normal play is 40 ms", paced, {{0, 'I'}, {2000, 'P'}}, {}, {0, 40}},
        // The first picture in the new mode starts the schedule again.
        {"mode 16: 2 s between key frames", fast, {{0, 'I'}, {40, 'I'}, {2040, 'I'}}, {}, {0, 0, 1000}},
        {"mode 16 halves", fast, {{0, 'I'}, {40, 'P'}, {120, 'P'}, {200, 'P'}}, {}, {0, 0, 40, 80}},
        {"10 ms late: a new start", paced, {{0, 'I'}, {40, 'P'}, {80, 'P'}}, {0, 50}, {0, 50, 90}},
        {"3 ms late is on time", paced, {{0, 'I'}, {40, 'P'}, {80, 'P'}}, {0, 42}, {0, 42, 80}},
        {"reverse play counts back", reverse, {{80, 'I'}, {40, 'P'}, {0, 'P'}}, {}, {0, 40, 80}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(showTimes(c.pictures, c.in, c.askedAt), c.shown) << c.what;
}

// A live stream whose queue holds more than its cushion beyond the shown picture catches
// up by at most a quarter per picture.
TEST(Pacer, ADeepCushionShortensTheIntervals) {
    const struct {
        uint64_t aheadMs;
        uint64_t second;
    } cases[] = {{100, 40}, {200, 38}, {350, 34}, {500, 30}};
    for (const auto &c : cases) {
        FrameQueue queue(250);
        const auto f = frameAt(c.aheadMs);
        FrameBuffer copy = FrameBuffer::allocate(f.size());
        std::memcpy(copy.get(), f.data(), f.size());
        queue.push(std::move(copy), nullptr, 0);
        Pacer::Input live;
        live.paced = true;
        live.live = &queue;
        live.cushionMs = 200;
        EXPECT_EQ(showTimes({{0, 'I'}, {40, 'P'}}, live), (std::vector<uint64_t>{0, c.second})) << c.aheadMs;
    }
}

TEST(Pacer, WithoutPacingAPictureIsShownAtOnceAndThePictureOnScreenRedrawn) {
    Pacer pacer;
    Pacer::Input in;
    in.nowMs = 5000;
    in.waiting = true;
    EXPECT_EQ(pacer.next(in).step, Pacer::Step::ShowNow);
    in.waiting = false;
    EXPECT_EQ(pacer.next(in).step, Pacer::Step::Idle);
    in.current = true;
    const Pacer::Pace redraw = pacer.next(in);
    EXPECT_EQ(redraw.step, Pacer::Step::RedrawAt);
    EXPECT_EQ(redraw.atMs, 5040u);
    // Paused with a picture on screen: the waiting one is not taken.
    in.waiting = true;
    in.mode = 3;
    EXPECT_EQ(pacer.next(in).step, Pacer::Step::RedrawAt);
}
