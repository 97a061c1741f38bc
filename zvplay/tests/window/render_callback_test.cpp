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

#include <cstring>
#include <string>
#include <vector>

using namespace zvtest;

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

// One instance whose callback of one kind reports to the probe.
struct Case {
    Kind kind = Kind::WrapperDraw;
    ZVPlayHandle h = nullptr;
    XWindow *window = nullptr;
    ZVPlayManyCallbacks many{};
    ZVPlayPictureCallbackParam picture{};
    CallbackProbe probe;
};

void onWrapperDraw(void *, void *user) {
    static_cast<Case *>(user)->probe.onCall();
}
void onDrawFunction(void *, int, int, void *user, int, int) {
    static_cast<Case *>(user)->probe.onCall();
}
void onPicture(const void *, void *user) {
    static_cast<Case *>(user)->probe.onCall();
}
int onRender(const void *, void *user, void *) {
    static_cast<Case *>(user)->probe.onCall();
    return 1; // drawn here as well
}
void onMessage(int code, void *user) {
    if (code == ZVPLAY_MSG_FISHEYE_PICTURE || code == ZVPLAY_MSG_NORMAL_PICTURE)
        static_cast<Case *>(user)->probe.onCall();
}

void registerCallback(Case &c) {
    switch (c.kind) {
    case Kind::WrapperDraw:
        ZVPlayRegisterSdkwrapperDrawCallback(c.h, onWrapperDraw, &c);
        break;
    case Kind::DrawFunction:
        // The draw function's real shape has the picture's rectangle too.
        ZVPlayRegisterDrawFun(
            c.h, reinterpret_cast<ZVPlayDrawCallback>(reinterpret_cast<void *>(&onDrawFunction)), &c);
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
std::vector<CallbackProbe::Export> exportsOf(Case &c, const std::vector<uint8_t> &nextFrame) {
    static const uint8_t osd[180] = {};
    static const float line[4] = {0, 0, 1, 1};
    static const uint8_t bytes[1] = {9};
    static const int control[3] = {0, 0, 0};
    ZVPlayHandle h = c.h;
    void *window = c.window->handle();
    return {
        {"ZVPlaySetOsdString", [h] { return ZVPlaySetOsdString(h, 0, osd) == 0; }},
        {"ZVPlayRemoveOsdstring", [h] { return ZVPlayRemoveOsdstring(h, 0) == 0; }},
        {"ZVPlayAdjustViewArea", [h] { return ZVPlayAdjustViewArea(h, 0, 320, 0, 240) == 0; }},
        {"ZVPlayRenderActualProportion", [h] { return ZVPlayRenderActualProportion(h, 0), true; }},
        {"ZVPlayGetPlayPicSize",
         [h] {
             int w = 0, hh = 0;
             return ZVPlayGetPlayPicSize(h, &w, &hh) == 0;
         }},
        {"ZVPlayUploadPictureFromMemory", [h] { return ZVPlayUploadPictureFromMemory(h, bytes, 1) == 1; }},
        {"ZVPlayDeletePicture", [h] { return ZVPlayDeletePicture(h, 1) == 0; }},
        // Outside the callback's own thread the primitives draw nothing.
        {"ZVPlayDrawLine", [h] { return ZVPlayDrawLine(h, line, 1) == -1; }},
        {"ZVPlaySetPlayWndEx",
         [h, window] {
             ZVPlayWndParam param{};
             param.renderer = 1;
             return ZVPlaySetPlayWndEx(h, window, &param) == 0;
         }},
        {"ZVPlayFishControl", [h] { return ZVPlayFishControl(h, control) == 0; }},
        {"the callback registered again", [&c] { return registerCallback(c), true; }},
        {"ZVPlayGetPlayMode", [h] { return ZVPlayGetPlayMode(h) == 1; }},
        {"ZVPlayInputNetFrame",
         [h, &nextFrame] { return ZVPlayInputNetFrame(h, nextFrame.data(), frameSize(nextFrame)) == 0; }},
    };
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
    for (Kind kind :
         {Kind::WrapperDraw, Kind::DrawFunction, Kind::Picture, Kind::Render, Kind::FisheyeMessage}) {
        SCOPED_TRACE(name(kind));
        Watchdog watchdog(name(kind));
        const auto frames = h264Frames(dir, 20, kind == Kind::FisheyeMessage);
        ASSERT_EQ(frames.size(), 20u);
        XWindow window(320, 240);
        Case c;
        c.kind = kind;
        c.window = &window;
        c.h = ZVPlayCreatePlayInstance(ZVPLAY_NET_STREAM);
        ASSERT_NE(c.h, nullptr);
        ASSERT_EQ(ZVPlaySetPlayWnd(c.h, window.handle()), 0);
        registerCallback(c);
        ASSERT_EQ(ZVPlayStartPlay(c.h), 0);

        c.probe.setExports(exportsOf(c, frames[10]));
        for (size_t i = 0; i < 10; ++i)
            ZVPlayInputNetFrame(c.h, frames[i].data(), frameSize(frames[i]));
        const std::string faults = c.probe.firstFaults();
        EXPECT_EQ(faults, "");
        const bool ran = c.probe.calls() > 0;

        // A stop on another thread waits for a callback under way; none follows it.
        c.probe.holdNext();
        for (size_t i = 11; ran && i < frames.size(); ++i)
            ZVPlayInputNetFrame(c.h, frames[i].data(), frameSize(frames[i]));
        const bool held = ran && c.probe.held();
        EXPECT_TRUE(held) << "no later call of the callback";
        int atStop = 0;
        if (held) {
            EXPECT_TRUE(c.probe.stopWaitsForTheHeldCall([&] { ZVPlayStopPlay(c.h); }, atStop))
                << "the stop returned while the callback still ran";
        } else {
            ZVPlayStopPlay(c.h);
            atStop = c.probe.calls();
        }
        EXPECT_EQ(ZVPlayDestroyPlayInstance(c.h), 0);
        EXPECT_EQ(c.probe.calls(), atStop) << "a callback after the stop returned";
    }
}
