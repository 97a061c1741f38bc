// The render step's callbacks (the wrapper's draw callback, the draw function, the picture
// callback, the render callback and the fisheye message) against exports on other threads:
// while a callback waits for another thread, that thread's exports on the same instance
// answer at once, and a stop waits for the callback and is followed by no other call.
// Through the C API, into a window of an Xvfb of the test's own; a hang ends the program
// with the case's name.
#include "ZVPlay.h"

#include "test_util.h"
#include "x11_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zvtest;
using Clock = std::chrono::steady_clock;

namespace {

enum class Kind { WrapperDraw, DrawFunction, Picture, Render, FisheyeMessage };

const char *name(Kind k) {
    static const char *const names[] = {"the wrapper's draw callback", "the draw function",
                                        "the picture callback", "the render callback", "the fisheye message"};
    return names[int(k)];
}

// Frames of a 320x240 clip; with fisheye, those up to the eleventh carry the fisheye bit, so
// that the message goes out at the first picture and again at the twelfth.
std::vector<std::vector<uint8_t>> h264Frames(const TempDir &dir, int count, bool fisheye) {
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v " + std::to_string(count) +
        " -c:v libx264 -preset veryfast -bf 0 -g 5 -pix_fmt yuv420p -f h264 " + dir.path("clip.h264"));
    std::vector<std::vector<uint8_t>> frames;
    const auto units = accessUnits(dir.path("clip.h264"));
    for (size_t k = 0; k < units.size(); ++k) {
        frames.push_back(videoFrame(k % 5 == 0 ? 'I' : 'P', 1, units[k], {320, 240, 25, 0}, uint32_t(k),
                                    1700000000000000ull + k * 40000));
        if (fisheye && k <= 10)
            put16(frames.back(), 38, 0x2000); // the video flags' fisheye bit
    }
    return frames;
}

// One instance whose callback of one kind, on its first call, has another thread run a
// list of exports on the instance and waits for their answers; on a later call, when told
// to, it waits until the test lets it go.
struct Case {
    Kind kind = Kind::WrapperDraw;
    ZVPlayHandle h = nullptr;
    XWindow *window = nullptr;
    ZVPlayManyCallbacks many{};
    ZVPlayPictureCallbackParam picture{};

    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    // First call: the other thread's exports.
    bool go = false, exportsDone = false, answeredInTime = false, firstReturned = false;
    std::string slowest;
    long slowestMs = 0;
    std::vector<std::string> wrong;
    // Later: a call held until released.
    bool holdNext = false, held = false, release = false;

    void onCall() {
        std::unique_lock<std::mutex> lock(m);
        const int call = ++calls;
        if (call == 1) {
            go = true;
            cv.notify_all();
            answeredInTime =
                cv.wait_for(lock, std::chrono::seconds(5 * timeFactor()), [this] { return exportsDone; });
            firstReturned = true;
            cv.notify_all();
        } else if (holdNext) {
            holdNext = false;
            held = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [this] { return release; });
        }
    }
};
Case *current = nullptr;

void onWrapperDraw(void *, void *user) {
    static_cast<Case *>(user)->onCall();
}
void onDrawFunction(void *, int, int, void *user, int, int) {
    static_cast<Case *>(user)->onCall();
}
void onPicture(const void *, void *user) {
    static_cast<Case *>(user)->onCall();
}
int onRender(const void *, void *user, void *) {
    static_cast<Case *>(user)->onCall();
    return 1; // drawn here as well
}
void onMessage(int code, void *user) {
    if (code == ZVPLAY_MSG_FISHEYE_PICTURE || code == ZVPLAY_MSG_NORMAL_PICTURE)
        static_cast<Case *>(user)->onCall();
}

void registerCallback(Case &c) {
    switch (c.kind) {
    case Kind::WrapperDraw:
        ZVPlayRegisterSdkwrapperDrawCallback(c.h, onWrapperDraw, &c);
        break;
    case Kind::DrawFunction:
        // The draw function's real shape has the picture's rectangle too.
        ZVPlayRegisterDrawFun(c.h, reinterpret_cast<ZVPlayDrawCallback>(reinterpret_cast<void *>(&onDrawFunction)),
                              &c);
        break;
    case Kind::Picture:
        c.picture.callback = reinterpret_cast<void *>(&onPicture);
        c.picture.user = &c;
        ZVPlayRegisterPictureCallback(c.h, &c.picture);
        break;
    case Kind::Render:
        c.many.user = &c;
        c.many.render = reinterpret_cast<void *>(&onRender);
        ZVPlayRegisterManyCallbacks(c.h, &c.many);
        break;
    case Kind::FisheyeMessage:
        ZVPlaySetCallbackMessageEx(c.h, onMessage, &c);
        break;
    }
}

// The exports the other thread runs while the callback waits, each with what it answers.
void runExports(Case &c, const std::vector<uint8_t> &nextFrame) {
    uint8_t osd[180] = {};
    std::memcpy(osd + 132, "OSD", 3);
    const float line[4] = {0, 0, 1, 1};
    const uint8_t bytes[1] = {9};
    int w = 0, h = 0;
    ZVPlayWndParam param{};
    param.renderer = 1;
    const std::vector<std::pair<const char *, std::function<bool()>>> exports = {
        {"ZVPlaySetOsdString", [&] { return ZVPlaySetOsdString(c.h, 0, osd) == 0; }},
        {"ZVPlayRemoveOsdstring", [&] { return ZVPlayRemoveOsdstring(c.h, 0) == 0; }},
        {"ZVPlayAdjustViewArea", [&] { return ZVPlayAdjustViewArea(c.h, 0, 320, 0, 240) == 0; }},
        {"ZVPlayRenderActualProportion", [&] { return ZVPlayRenderActualProportion(c.h, 0), true; }},
        {"ZVPlayGetPlayPicSize", [&] { return ZVPlayGetPlayPicSize(c.h, &w, &h) == 0; }},
        {"ZVPlayUploadPictureFromMemory", [&] { return ZVPlayUploadPictureFromMemory(c.h, bytes, 1) == 1; }},
        {"ZVPlayDeletePicture", [&] { return ZVPlayDeletePicture(c.h, 1) == 0; }},
        // Outside the callback's own thread the primitives draw nothing.
        {"ZVPlayDrawLine", [&] { return ZVPlayDrawLine(c.h, line, 1) == -1; }},
        {"ZVPlaySetPlayWndEx", [&] { return ZVPlaySetPlayWndEx(c.h, c.window->handle(), &param) == 0; }},
        {"ZVPlayFishControl", [&] {
             const int v[3] = {0, 0, 0};
             return ZVPlayFishControl(c.h, v) == 0;
         }},
        {"the callback registered again", [&] { return registerCallback(c), true; }},
        {"ZVPlayGetPlayMode", [&] { return ZVPlayGetPlayMode(c.h) == 1; }},
        {"ZVPlayInputNetFrame", [&] { return ZVPlayInputNetFrame(c.h, nextFrame.data(), frameSize(nextFrame)) == 0; }},
    };
    for (const auto &e : exports) {
        const auto start = Clock::now();
        const bool right = e.second();
        const long ms =
            long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        std::lock_guard<std::mutex> lock(c.m);
        if (!right)
            c.wrong.push_back(e.first);
        if (ms > c.slowestMs) {
            c.slowestMs = ms;
            c.slowest = e.first;
        }
    }
}

class RenderCallbacks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(xServer());
        ZVPlayInitPlayLib(0, 0, standInDir().c_str());
    }
};

} // namespace

TEST_F(RenderCallbacks, ExportsOnAnotherThreadAnswerWhileACallbackWaitsAndAStopWaitsForIt) {
    TempDir dir;
    for (Kind kind : {Kind::WrapperDraw, Kind::DrawFunction, Kind::Picture, Kind::Render, Kind::FisheyeMessage}) {
        SCOPED_TRACE(name(kind));
        Watchdog watchdog(name(kind));
        const auto frames = h264Frames(dir, 20, kind == Kind::FisheyeMessage);
        ASSERT_EQ(frames.size(), 20u);
        XWindow window(320, 240);
        Case c;
        c.kind = kind;
        c.window = &window;
        current = &c;
        c.h = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
        ASSERT_NE(c.h, nullptr);
        ASSERT_EQ(ZVPlaySetPlayWnd(c.h, window.handle()), 0);
        registerCallback(c);
        ASSERT_EQ(ZVPlayStartPlay(c.h), 0);

        // The other thread waits for the callback's first call, then runs its exports.
        std::thread other([&] {
            {
                std::unique_lock<std::mutex> lock(c.m);
                if (!c.cv.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [&] { return c.go; }))
                    return;
            }
            runExports(c, frames[10]);
            std::lock_guard<std::mutex> lock(c.m);
            c.exportsDone = true;
            c.cv.notify_all();
        });
        for (size_t i = 0; i < 10; ++i)
            ZVPlayInputNetFrame(c.h, frames[i].data(), frameSize(frames[i]));
        {
            std::unique_lock<std::mutex> lock(c.m);
            ASSERT_TRUE(c.cv.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [&] { return c.go; }))
                << "the callback never ran";
        }
        other.join();
        {
            std::unique_lock<std::mutex> lock(c.m);
            c.cv.wait(lock, [&] { return c.firstReturned; });
            EXPECT_TRUE(c.answeredInTime) << "the callback waited in vain for the other thread's exports";
            EXPECT_LT(c.slowestMs, 1000) << c.slowest << " waited for the callback";
            EXPECT_TRUE(c.wrong.empty()) << c.wrong.front() << " answered wrong";
        }

        // A stop on another thread waits for a callback under way; none follows it.
        {
            std::lock_guard<std::mutex> lock(c.m);
            c.holdNext = true;
        }
        for (size_t i = 11; i < frames.size(); ++i)
            ZVPlayInputNetFrame(c.h, frames[i].data(), frameSize(frames[i]));
        bool held;
        {
            std::unique_lock<std::mutex> lock(c.m);
            held = c.cv.wait_for(lock, std::chrono::seconds(20 * timeFactor()), [&] { return c.held; });
        }
        if (held) {
            std::atomic<bool> stopped{false};
            std::thread stopper([&] {
                ZVPlayStopPlay(c.h);
                stopped = true;
                c.cv.notify_all();
            });
            {
                std::unique_lock<std::mutex> lock(c.m);
                EXPECT_FALSE(c.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopped.load(); }))
                    << "the stop returned while the callback still ran";
                c.release = true;
                c.cv.notify_all();
            }
            stopper.join();
            int atStop;
            {
                std::lock_guard<std::mutex> lock(c.m);
                atStop = c.calls;
            }
            EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
            std::lock_guard<std::mutex> lock(c.m);
            EXPECT_EQ(c.calls, atStop) << "a callback after the stop returned";
        } else {
            ADD_FAILURE() << "no later call of the callback";
            {
                std::lock_guard<std::mutex> lock(c.m);
                c.release = true;
                c.cv.notify_all();
            }
            EXPECT_EQ(ZVPlayStopPlay(c.h), 0);
            EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
        }
        current = nullptr;
    }
}
