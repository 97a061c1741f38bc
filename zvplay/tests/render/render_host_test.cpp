// The render host and its renderers in X11 windows of an Xvfb of the test's own: the
// choice of renderer, replacement on failing surfaces (failure injection of the surface
// layer), aspect modes and their black bars, the overlay pass and its primitives, the
// picture callback's BMP, fisheye pictures and the monitor watcher.
#include "core/instance_registry.h"
#include "core/library.h"
#include "core/settings.h"
#include "instance/group_talk.h"
#include "instance/instance_factory.h"
#include "instance/stream_play.h"
#include "render/render_host.h"
#include "render/renderers.h"

#include "frame_head.h"

#include "platform/display_monitors.h"
#include "platform/fisheye/fisheye_standin.h"
#include "platform/render/surface_faults.h"
#include "platform/render/x11_window.h"

#include "test_util.h"
#include "wait_until.h"
#include "x11_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libyuv.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace zvplay;
using namespace zvtest;
using namespace std::chrono_literals;
using testsupport::wait_until;

namespace {

// Owns one frame in the layout the host takes: a header, then the planes that pictureOf() finds.
// ref must stay declared before p, because p is initialised from ref.get() and members are
// initialised in declaration order. p is valid for as long as this object lives.
struct Picture {
    PictureRef ref;
    uint8_t *p;
    // The default luma of 180 with neutral chroma is a light grey that passes lit(). Tests pass 16
    // for a black ground on which overlays stand out, 235 to tell a second picture from the first,
    // and kFisheyeFlag in flags for a fisheye picture.
    explicit Picture(int w, int h, uint8_t y = 180, uint16_t flags = 0)
        : ref(PictureRef::allocate(w, h)), p(ref.get()) {
        std::memcpy(p, "ZVFm", 4);
        p[4] = 'I';
        p[5] = 1;
        p[6] = 7;
        recordfile::wr16(p + 32, uint16_t(w));
        recordfile::wr16(p + 34, uint16_t(h));
        // The picture callback test reads this same value back from offset 16 of the record it is
        // handed.
        recordfile::wr64(p + 16, 123456789);
        recordfile::wr16(p + 38, flags);
        DecodedPicture &d = pictureOf(p);
        // The luma fill takes the stride to be the width. The chroma planes go by their own
        // stride, with the row count rounded up so that an odd height is covered too: 5 rows of
        // luma have 3 of chroma.
        std::memset(d.y, y, size_t(w) * h);
        std::memset(d.u, 128, size_t(d.uvStride) * ((h + 1) / 2));
        std::memset(d.v, 128, size_t(d.uvStride) * ((h + 1) / 2));
    }
};

// Draws on the calling thread with no captures asked for, so a draw or picture callback has run by
// the time it returns. 0 also covers a frame that was dropped; the tests see -2 when neither
// renderer can be set up.
int render(RenderHost &host, Picture &pic) {
    CaptureList none;
    return host.RenderPicture(pic.p, none);
}

// True when red, green and blue all exceed 100, which the grey test pictures meet and a black bar
// does not. A single strong colour fails it as well, so coloured overlays need tests of their own.
bool lit(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) > 100 && ((rgb >> 8) & 0xFF) > 100 && (rgb & 0xFF) > 100;
}

class RenderHostTest : public ::testing::Test {
protected:
    // The library is initialised once per process, hence the static flag, while the injected
    // faults are cleared before each test so that none left by one test fires in the next. The
    // Direct2D factory has to exist because many cases bind or fall back to that renderer.
    void SetUp() override {
        ASSERT_TRUE(xServer()) << "Xvfb could not be started";
        static bool initialised = false;
        if (!initialised) {
            InitPlayLib(0, standInDir().c_str());
            initialised = true;
        }
        platform::surfaceFaults().clear();
        ASSERT_EQ(platform::d2d::createFactory(), 0);
    }
    // WindowBindingChoosesTheRenderer ends its loop with DirectDraw disabled, and the setting
    // outlives the test. Without this reset the later tests that expect kDDraw would get Direct2D.
    void TearDown() override {
        platform::surfaceFaults().clear();
        setDirectDrawDisabled(false);
    }
};

ZVPlayWndParam param(int renderer) {
    ZVPlayWndParam p{};
    p.renderer = renderer;
    return p;
}

} // namespace

// Pure arithmetic, so it needs neither the fixture nor an X server. The bar tests below take their
// row numbers from the results checked here.
TEST(DestinationRects, AspectModesAndViewArea) {
    struct Case {
        int w, h, aw, ah, aspect;
        bool view;
        Rect margins;
        Rect source, dest;
    };
    // 1280x720 in 1000x1000 at its own shape is 562 rows high, so each bar is (1000 - 562) / 2 =
    // 219 and the far edge 1000 - 219 = 781. Mode 2 forces 4:3: 750 rows, hence 125 to 875, or in
    // 1920x1080 1440 columns, hence 240 to 1680. Modes 0 and 7 fill the area. The portrait case is
    // 281.25 columns wide; equal bars of 359 leave 359 to 641.
    const Case cases[] = {
        {1280, 720, 1000, 1000, 3, false, {}, {0, 0, 1280, 720}, {0, 219, 1000, 781}},
        {1280, 720, 1000, 1000, 1, false, {}, {0, 0, 1280, 720}, {0, 219, 1000, 781}},
        {1280, 720, 1000, 1000, 2, false, {}, {0, 0, 1280, 720}, {0, 125, 1000, 875}},
        {1280, 720, 1000, 1000, 0, false, {}, {0, 0, 1280, 720}, {0, 0, 1000, 1000}},
        {720, 1280, 1000, 500, 1, false, {}, {0, 0, 720, 1280}, {359, 0, 641, 500}},
        {1280, 720, 1920, 1080, 2, false, {}, {0, 0, 1280, 720}, {240, 0, 1680, 1080}},
        {1280, 720, 1920, 1080, 7, false, {}, {0, 0, 1280, 720}, {0, 0, 1920, 1080}},
        // Margins cut while smaller than what is left; a margin as wide as the rest stays.
        {1280, 720, 640, 360, 0, true, {100, 20, 180, 30}, {100, 20, 1100, 690}, {0, 0, 640, 360}},
        {1280, 720, 640, 360, 0, true, {1280, 0, 0, 720}, {0, 0, 1280, 720}, {0, 0, 640, 360}},
    };
    for (const Case &c : cases) {
        Rect s, d;
        DestinationRects(c.w, c.h, {0, 0, c.aw, c.ah}, c.view, c.margins, c.aspect, s, d);
        EXPECT_EQ(s, c.source) << c.w << "x" << c.h << " mode " << c.aspect;
        EXPECT_EQ(d, c.dest) << c.w << "x" << c.h << " in " << c.aw << "x" << c.ah << " mode " << c.aspect;
    }
}

// A null parameter and renderer 0 both mean DirectDraw, and renderer 1 means Direct2D. Once
// DirectDraw is disabled, the first two get Direct2D as well.
TEST_F(RenderHostTest, WindowBindingChoosesTheRenderer) {
    XWindow window(320, 240);
    struct Case {
        const ZVPlayWndParam *p;
        bool g5400;
        int kind;
    };
    // Named variables, since the cases keep pointers to them for the whole loop.
    const ZVPlayWndParam zero = param(0), one = param(1);
    const Case cases[] = {{nullptr, false, CBaseRender::kDDraw},
                          {&zero, false, CBaseRender::kDDraw},
                          {&one, false, CBaseRender::kD2D1},
                          {&zero, true, CBaseRender::kD2D1},
                          {nullptr, true, CBaseRender::kD2D1}};
    for (const Case &c : cases) {
        // Set before the binding, because BindWindow() makes the choice and the kind is checked
        // with no picture drawn.
        setDirectDrawDisabled(c.g5400);
        RenderHost host(nullptr, nullptr);
        host.BindWindow(window.handle(), c.p);
        EXPECT_EQ(host.rendererKind(), c.kind) << (c.p ? c.p->renderer : -1) << " " << c.g5400;
    }
}

TEST_F(RenderHostTest, BothRenderersLeaveBlackBarsAtTheAspectRows) {
    struct Case {
        int renderer, aspect, firstRow;
    };
    // The first row of the picture in a 1000x1000 window, as DestinationRects gives it for
    // 1280x720: 219 at 16:9, 125 at 4:3 and 0 when the picture fills the window.
    const Case cases[] = {{0, 3, 219}, {1, 3, 219}, {0, 2, 125}, {1, 1, 219}, {0, 0, 0}, {1, 0, 0}};
    for (const Case &c : cases) {
        XWindow window(1000, 1000);
        // White beforehand, so that a bar reads black just when the renderer has painted it; bars
        // left alone would show white and fail.
        window.fill(0xFFFFFF);
        RenderHost host(nullptr, nullptr);
        const ZVPlayWndParam p = param(c.renderer);
        host.BindWindow(window.handle(), &p);
        // The comma supplies the int that withRenderer() hands back. The trailing -1 is what it
        // returns when the host has no renderer.
        host.withRenderer([&](CBaseRender &r) { return r.SetAspect(c.aspect), 0; }, -1);
        Picture pic(1280, 720);
        ASSERT_EQ(render(host, pic), 0);
        const auto px = window.pixels();
        ASSERT_EQ(px.size(), 1000000u);
        const auto at = [&](int x, int y) { return px[size_t(y) * 1000 + x]; };
        // With firstRow 0 there are no bars, and firstRow - 1 would index a row above the window.
        if (c.firstRow > 0) {
            EXPECT_EQ(at(500, c.firstRow - 1), 0u) << c.renderer << "/" << c.aspect;
            // Bottom edges are exclusive: for firstRow 219 the lower bar starts at row 781, and
            // the last picture row, checked below, is 999 - 219 = 780.
            EXPECT_EQ(at(500, 1000 - c.firstRow), 0u) << c.renderer << "/" << c.aspect;
            EXPECT_EQ(at(10, 0), 0u);
        }
        EXPECT_TRUE(lit(at(500, c.firstRow)))
            << c.renderer << "/" << c.aspect << std::hex << at(500, c.firstRow);
        EXPECT_TRUE(lit(at(500, 999 - c.firstRow))) << c.renderer << "/" << c.aspect;
        EXPECT_TRUE(lit(at(0, 500)) && lit(at(999, 500)));
    }
}

// At binding the picture size is not known, so the host starts with DirectDraw. The switch comes
// while the first picture is rendered, without any injected fault, and that same picture must
// already reach the window.
TEST_F(RenderHostTest, SmallPictureInALargeWindowGoesFromDirectDrawToDirect2D) {
    XWindow window(1920, 1080);
    RenderHost host(nullptr, nullptr);
    host.BindWindow(window.handle(), nullptr);
    ASSERT_EQ(host.rendererKind(), CBaseRender::kDDraw);
    Picture pic(704, 576);
    EXPECT_EQ(render(host, pic), 0);
    EXPECT_EQ(host.rendererKind(), CBaseRender::kD2D1);
    EXPECT_TRUE(lit(window.pixels()[540 * 1920 + 960]));
}

TEST_F(RenderHostTest, FailingSurfacesReplaceTheRendererOrDropTheFrame) {
    auto &faults = platform::surfaceFaults();
    // Two luma levels, so that a pixel tells which of the two pictures the window shows.
    Picture grey(320, 240), bright(320, 240, 235);
    {
        // A DirectDraw device that cannot be made gives way to Direct2D.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        host.BindWindow(window.handle(), nullptr);
        // Set after the binding, since the device is made when the first picture is rendered. The
        // value counts failures and is used up: 1 makes one creation fail and the next succeed.
        faults.failDeviceCreate = 1;
        EXPECT_EQ(render(host, grey), 0);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kD2D1);
        EXPECT_TRUE(lit(window.pixels()[120 * 320 + 160]));
    }
    {
        // A Direct2D target that cannot be made gives way to DirectDraw.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        const ZVPlayWndParam p = param(1);
        host.BindWindow(window.handle(), &p);
        faults.failTargetCreate = 1;
        EXPECT_EQ(render(host, grey), 0);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kDDraw);
        // Both failing: resources shortage.
        RenderHost second(nullptr, nullptr);
        // A host of its own, because the first one has already moved to DirectDraw and would not
        // try a Direct2D target first.
        second.BindWindow(window.handle(), &p);
        faults.failTargetCreate = 1;
        faults.failDeviceCreate = 1;
        EXPECT_EQ(render(second, grey), -2);
    }
    {
        // Without a Direct2D factory the failing DirectDraw renderer stays, and draws once
        // it can.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        host.BindWindow(window.handle(), nullptr);
        // With no factory there is nothing to fall back to, so the render reports 0 and keeps its
        // renderer. The single device failure is spent by then, and the second render draws. The
        // factory is put back at the end of the block for the cases that follow.
        faults.d2dFactory = false;
        faults.failDeviceCreate = 1;
        EXPECT_EQ(render(host, grey), 0);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kDDraw);
        EXPECT_EQ(render(host, grey), 0);
        EXPECT_TRUE(lit(window.pixels()[120 * 320 + 160]));
        faults.d2dFactory = true;
    }
    {
        // Lost surfaces are restored and that frame is dropped; the next is shown.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        host.BindWindow(window.handle(), nullptr);
        // This first render creates the surfaces that are lost below and leaves a grey pixel to
        // compare with.
        ASSERT_EQ(render(host, grey), 0);
        const uint32_t before = window.pixels()[0];
        const int restored = faults.surfacesRestored;
        faults.loseSurfaces();
        EXPECT_EQ(render(host, bright), 0);
        EXPECT_GT(faults.surfacesRestored.load(), restored);
        // The render returned 0 yet the window still shows the grey picture: success does not mean
        // that the frame was shown.
        EXPECT_EQ(window.pixels()[0], before);
        EXPECT_EQ(render(host, bright), 0);
        EXPECT_GT(window.pixels()[0] & 0xFF, before & 0xFF);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kDDraw);
    }
    {
        // A failed end of drawing drops the Direct2D target; the next picture builds it again.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        const ZVPlayWndParam p = param(1);
        host.BindWindow(window.handle(), &p);
        ASSERT_EQ(render(host, grey), 0);
        // Read after a first render, so the target already exists and the later count shows the
        // rebuild alone.
        const int made = faults.targetsMade;
        faults.failEndDraw = 1;
        EXPECT_EQ(render(host, bright), 0);
        EXPECT_EQ(render(host, bright), 0);
        // Exactly one more: the failed picture makes no new target itself, and the one after it
        // makes a single one.
        EXPECT_EQ(faults.targetsMade.load(), made + 1);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kD2D1);
    }
    {
        // A hidden window draws nothing and keeps its renderer.
        XWindow window(320, 240);
        RenderHost host(nullptr, nullptr);
        host.BindWindow(window.handle(), nullptr);
        window.unmap();
        EXPECT_EQ(render(host, grey), 0);
        EXPECT_EQ(host.rendererKind(), CBaseRender::kDDraw);
    }
}

// The state is set on a DirectDraw renderer, an injected device failure then forces Direct2D, and
// the state is read back from the new renderer.
TEST_F(RenderHostTest, ASwitchKeepsOsdTextsAndPicturesButNotTheViewArea) {
    XWindow window(320, 240);
    RenderHost host(nullptr, nullptr);
    host.BindWindow(window.handle(), nullptr);
    uint8_t osd[180] = {};
    std::memcpy(osd + 132, "kept", 4);
    // These bytes are no real PNG. The upload takes a slot for them all the same, and the slot
    // number is what this test follows.
    const uint8_t png[] = {1, 2, 3};
    host.withRenderer(
        [&](CBaseRender &r) {
            r.SetOsd(4, osd);
            r.SetAspect(2);
            r.SetViewArea(true, {10, 10, 10, 10});
            return r.UploadPicture(png, 3);
        },
        -1);
    platform::surfaceFaults().failDeviceCreate = 1;
    Picture pic(320, 240);
    ASSERT_EQ(render(host, pic), 0);
    ASSERT_EQ(host.rendererKind(), CBaseRender::kD2D1);
    // GetAllOsd() fills 36 records of 180 bytes and one used flag for each. Slot 4 starts at 4 *
    // 180 = 720, so its text is at 720 + 132 = 852.
    uint8_t records[36 * 180], used[36];
    host.withRenderer([&](CBaseRender &r) { return r.GetAllOsd(records, used), 0; }, -1);
    EXPECT_EQ(used[4], 1);
    EXPECT_EQ(std::memcmp(records + 4 * 180 + 132, "kept", 4), 0);
    EXPECT_EQ(host.withRenderer([](CBaseRender &r) { return r.aspect(); }, -1), 2);
    // The fallback is -1, so an expected 0 cannot come from a host that has lost its renderer.
    EXPECT_EQ(host.withRenderer([](CBaseRender &r) { return int(r.viewActive()); }, -1), 0);
    // Slot 1 moved with the picture: the next upload takes slot 2.
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.UploadPicture(png, 3); }, -1), 2);
}

TEST_F(RenderHostTest, PrimitivesOnlyInsideTheWrapperDrawCallbackAndPictureSlots) {
    XWindow window(320, 240);
    RenderHost host(nullptr, nullptr);
    host.BindWindow(window.handle(), nullptr);
    const float line[4] = {0, 0, 1, 1}, rgb[3] = {1, 0, 0};
    // A window is bound, so the host has a renderer and the -1 is that renderer refusing to draw
    // outside the callback, not the fallback of withRenderer().
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.DrawLine(line, 1); }, -1), -1);
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.SetColor(rgb); }, -1), -1);
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.DrawHollowCircle(line, 1); }, -1), -1);
    const uint8_t bytes[] = {9};
    // Slots are numbered from 1 and there are 23 of them; the upload after the last one is refused
    // with -1.
    for (int n = 1; n <= 23; ++n)
        EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.UploadPicture(bytes, 1); }, -1), n);
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.UploadPicture(bytes, 1); }, -1), -1);
    // Deleting a number outside 1 to 23 is answered with 0 but frees nothing, as the refused
    // upload two steps on shows. Deleting slot 7 does free it, and the next upload gets 7 back.
    EXPECT_EQ(host.withRenderer([](CBaseRender &r) { return r.DeletePicture(0); }, -1), 0);
    EXPECT_EQ(host.withRenderer([](CBaseRender &r) { return r.DeletePicture(24); }, -1), 0);
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.UploadPicture(bytes, 1); }, -1), -1);
    EXPECT_EQ(host.withRenderer([](CBaseRender &r) { return r.DeletePicture(7); }, -1), 0);
    EXPECT_EQ(host.withRenderer([&](CBaseRender &r) { return r.UploadPicture(bytes, 1); }, -1), 7);
    // Without a renderer: -1.
    RenderHost empty(nullptr, nullptr);
    EXPECT_EQ(empty.withRenderer([&](CBaseRender &r) { return r.DrawLine(line, 1); }, -1), -1);
}

namespace {
// Stands in for a caller's draw callback. draw must be set before the first render, since calling
// an empty std::function throws, and the object has to outlive the renders because the renderer
// holds its address.
struct Drawing {
    RenderHost *host;
    std::function<void(CBaseRender &)> draw;
    int calls = 0;
    int record[4] = {};
    static void callback(void *context, void *user) {
        auto *d = static_cast<Drawing *>(user);
        ++d->calls;
        // Four ints from offset 8 of the context; the first two are the picture's width and
        // height. The withRenderer() call that follows is nested in the host's own render on the
        // same thread, so the host must let that thread in again.
        std::memcpy(d->record, static_cast<uint8_t *>(context) + 8, 16);
        // The primitives reach the renderer through the host, as the exports do.
        d->host->withRenderer([&](CBaseRender &r) { return d->draw(r), 0; }, -1);
    }
};

// Makes a 16x16 picture of one colour with ffmpeg. The bytes are read before the folder goes away
// with dir; callers check that they are not empty.
std::vector<uint8_t> pngOf(const std::string &colour) {
    TempDir dir;
    int status = 0;
    run("ffmpeg -v error -y -f lavfi -i color=c=" + colour + ":s=16x16 -frames:v 1 " + dir.path("p.png"),
        &status);
    return readFile(dir.path("p.png"));
}
} // namespace

TEST_F(RenderHostTest, WrapperDrawCallbackDrawsWithFractionsOfThePicture) {
    for (int renderer : {0, 1}) {
        XWindow window(400, 300);
        RenderHost host(nullptr, nullptr);
        const ZVPlayWndParam p = param(renderer);
        host.BindWindow(window.handle(), &p);
        Drawing drawing{&host, {}};
        host.withRenderer([&](CBaseRender &r) { return r.SetWrapperDraw(&Drawing::callback, &drawing), 0; },
                          -1);
        // The picture has the size of the window, so fractions of the picture and window pixels
        // match one to one and no bars shift them.
        Picture black(400, 300, 16);
        // Counts the pixels that pass the test inside and outside a rectangle whose right and
        // bottom edges are exclusive. The outside count catches drawing that is misplaced or not
        // clipped.
        const auto only = [&](int x0, int y0, int x1, int y1, bool (*test)(uint32_t)) {
            const auto px = window.pixels();
            int inside = 0, outside = 0;
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    if (test(px[size_t(y) * 400 + x]))
                        (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
            return std::make_pair(inside, outside);
        };
        // Red above 200 while green and blue, compared as one 16-bit number, stay below 0x3030, so
        // green can be at most 0x30. The shift is unmasked and relies on the top byte of a pixel
        // being 0.
        const auto red = [](uint32_t c) { return (c >> 16) > 200 && (c & 0xFFFF) < 0x3030; };
        const auto bright = [](uint32_t c) { return (c & 0xFF) > 80; };

        drawing.draw = [](CBaseRender &r) {
            const float rgb[3] = {1, 0, 0}, rect[4] = {0, 0, 0.5f, 0.5f};
            EXPECT_EQ(r.SetColor(rgb), 0);
            EXPECT_EQ(r.DrawSolidRect(rect, 1, 1.0f), 0);
        };
        ASSERT_EQ(render(host, black), 0);
        EXPECT_EQ(drawing.record[0], 400);
        EXPECT_EQ(drawing.record[1], 300);
        auto counts = only(0, 0, 200, 150, red);
        // Half of each side is 200x150 = 30000 pixels. At least nine tenths, more than 27000, must
        // be red, which leaves room for softened edges, but none may lie outside.
        EXPECT_GT(counts.first, 200 * 150 * 9 / 10) << renderer;
        EXPECT_EQ(counts.second, 0) << renderer;

        // Text covers few pixels and its edges are blended, so a low count above a modest
        // brightness is enough. The strict part is that nothing leaves the lower right quarter.
        drawing.draw = [](CBaseRender &r) {
            const float rgb[3] = {1, 1, 1}, rect[4] = {0.5f, 0.5f, 1, 1};
            r.SetColor(rgb);
            EXPECT_EQ(r.DrawText("WWW", rect), 0);
        };
        ASSERT_EQ(render(host, black), 0);
        counts = only(200, 150, 400, 300, bright);
        EXPECT_GT(counts.first, 20) << renderer;
        EXPECT_EQ(counts.second, 0) << renderer;

        // The same call with coordinates above 1: these are taken as pixels, 100,20 to 300,60, and
        // not as fractions.
        drawing.draw = [](CBaseRender &r) {
            const float rgb[3] = {1, 1, 1}, rect[4] = {100, 20, 300, 60};
            r.SetColor(rgb);
            EXPECT_EQ(r.DrawText("Hi", rect), 0);
        };
        ASSERT_EQ(render(host, black), 0);
        counts = only(100, 20, 300, 60, bright);
        EXPECT_GT(counts.first, 10) << renderer;
        EXPECT_EQ(counts.second, 0) << renderer;

        const std::vector<uint8_t> png = pngOf("blue");
        ASSERT_FALSE(png.empty());
        const int slot = host.withRenderer(
            [&](CBaseRender &r) { return r.UploadPicture(png.data(), int(png.size())); }, -1);
        drawing.draw = [slot](CBaseRender &r) {
            const float rect[4] = {0, 0, 1, 1};
            EXPECT_EQ(r.DrawPicture(slot, rect, 1.0f), 0);
            // Nothing was uploaded to the next slot, so drawing it is refused with -1 and leaves
            // the picture already drawn as it is.
            EXPECT_EQ(r.DrawPicture(slot + 1, rect, 1.0f), -1);
        };
        ASSERT_EQ(render(host, black), 0);
        const uint32_t c = window.pixels()[150 * 400 + 200];
        EXPECT_GT(c & 0xFF, 200u) << std::hex << c;
        EXPECT_LT(c >> 16, 40u) << std::hex << c;
    }
}

TEST_F(RenderHostTest, OsdTextsAndTheDrawFunctionFollowThePicture) {
    XWindow window(400, 300);
    RenderHost host(nullptr, nullptr);
    host.BindWindow(window.handle(), nullptr);
    // Fields of the record used here: the font at 24, the colour near 32, the face at 80, the
    // rectangle at 116 and the text at 132, which leaves 36 bytes for the face and 48 for the
    // text.
    uint8_t osd[180] = {};
    const int32_t font[2] = {0, 40};
    std::memcpy(osd + 24, font, 8);
    osd[33] = 255; // green
    std::memcpy(osd + 80, "DejaVu Sans", 11);
    const int32_t rect[4] = {10, 10, 300, 100};
    std::memcpy(osd + 116, rect, 16);
    std::memcpy(osd + 132, "OSD", 3);
    // A record filled to the brim, with no NUL in the face or the text.
    uint8_t full[180];
    // Its colour bytes become 65 too, below the 150 that the green count asks for, and its
    // rectangle starts at row 200, so this text cannot disturb that count.
    std::memset(full, 'A', sizeof full);
    const int32_t smallFont[2] = {0, 12}, far[4] = {0, 200, 400, 300};
    std::memcpy(full + 24, smallFont, 8);
    std::memcpy(full + 116, far, 16);
    struct Call {
        int w = 0, h = 0, left = -1, top = -1, calls = 0;
    } call;
    // The right-hand side is evaluated before the assignment, so calls + 1 still reads the old
    // count.
    const DrawFunction fn = [](void *, int w, int h, void *user, int left, int top) {
        auto *c = static_cast<Call *>(user);
        *c = {w, h, left, top, c->calls + 1};
    };
    host.withRenderer(
        [&](CBaseRender &r) {
            r.SetOsd(0, osd);
            // 35 is the last of the 36 slots and 36 the first number past them.
            r.SetOsd(35, full);
            r.SetOsd(36, osd); // ignored
            r.SetAspect(1);
            r.SetDrawFunction(fn, &call);
            return 0;
        },
        -1);
    Picture black(400, 200, 16);
    ASSERT_EQ(render(host, black), 0);
    const auto px = window.pixels();
    int greenInside = 0, greenOutside = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint32_t c = px[size_t(y) * 400 + x];
            if (((c >> 8) & 0xFF) > 150 && (c >> 16) < 80)
                (x >= 10 && x < 300 && y >= 10 && y < 100 ? greenInside : greenOutside)++;
        }
    EXPECT_GT(greenInside, 50);
    EXPECT_EQ(greenOutside, 0);
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.w, 400);
    EXPECT_EQ(call.h, 200);
    EXPECT_EQ(call.left, 0);
    // 400x200 at its own shape in a 400x300 window leaves (300 - 200) / 2 = 50 rows above it. The
    // draw function is told where the picture lies, with the picture's own width and height.
    EXPECT_EQ(call.top, 50);
}

namespace {
// The wrapper draw callback of an instance, which calls one of the instance's slots the
// first time it runs, as a caller's callback would through the exports.
struct CallingBack {
    // Run on the first callback alone. The count goes up before the call, so a callback nested
    // inside it would find 1 and not call again.
    std::function<void()> call;
    int calls = 0;
    static void callback(void *, void *user) {
        auto *c = static_cast<CallingBack *>(user);
        if (c->calls++ == 0 && c->call)
            c->call();
    }
};
} // namespace

// A window binding or a fisheye switch asked from the draw callback replaces the renderer
// once it has drawn, not under its own drawing; a render asked meanwhile draws nothing.
TEST_F(RenderHostTest, CallsFromTheDrawCallbackLeaveTheDrawingRendererInPlace) {
    enum class Call { Bind, Fisheye, Black };
    const struct {
        const char *what;
        int renderer;
        Call call;
    } cases[] = {
        {"another window (DirectDraw)", 0, Call::Bind},
        {"another window (Direct2D)", 1, Call::Bind},
        {"a fisheye mode for a fisheye picture", 1, Call::Fisheye},
        {"the black picture of a member leaving its group (DirectDraw)", 0, Call::Black},
        {"the black picture of a member leaving its group (Direct2D)", 1, Call::Black},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The second window starts at x = 400, clear of the first, which is 320 wide, so neither
        // covers the other's pixels.
        XWindow first(320, 240), second(320, 240, 400, 0);
        CSyncPlay group;
        auto play = std::make_unique<CNetStreamPlay>();
        const ZVPlayWndParam p = param(c.renderer);
        ASSERT_EQ(play->SetPlayWndEx(first.handle(), &p), 0);
        CallingBack back;
        ASSERT_EQ(play->RegisterSdkwrapperDrawCallback(&CallingBack::callback, &back), 0);
        switch (c.call) {
        case Call::Bind:
            // The binding is accepted with 0 at once although the renderer is replaced later; the
            // next render is the one that reaches the second window.
            back.call = [&] { EXPECT_EQ(play->SetPlayWndEx(second.handle(), &p), 0); };
            break;
        case Call::Fisheye:
            back.call = [&] { EXPECT_EQ(play->FishSetMode(5), 0); };
            break;
        case Call::Black:
            ASSERT_EQ(group.AddSyncPlayInstance(play.get()), 0);
            // Leaving the group asks for a black picture while this one is being drawn. That
            // request has to draw nothing, or the lit() check on the first window below would find
            // black.
            back.call = [&] { EXPECT_EQ(group.DelSyncPlayInstance(play.get()), 0); };
            break;
        }
        // The flag goes with the fisheye case alone, as a normal picture would take the host out
        // of the mode just set.
        Picture pic(320, 240, 200, c.call == Call::Fisheye ? kFisheyeFlag : 0);
        ASSERT_EQ(render(play->renderHost(), pic), 0);
        EXPECT_EQ(back.calls, 1);
        EXPECT_TRUE(lit(first.pixels()[120 * 320 + 160])) << "the picture, drawn whole";
        switch (c.call) {
        case Call::Bind:
            ASSERT_EQ(render(play->renderHost(), pic), 0);
            EXPECT_TRUE(lit(second.pixels()[120 * 320 + 160]));
            EXPECT_EQ(back.calls, 2) << "the callback went with the settings";
            break;
        case Call::Fisheye:
            EXPECT_EQ(play->renderHost().rendererKind(), CBaseRender::kFishEye);
            EXPECT_EQ(play->renderHost().currentMode(), 5u);
            break;
        case Call::Black:
            EXPECT_EQ(play->syncSide().group, nullptr);
            break;
        }
    }
}

namespace {
// Copies the record and the picture bytes during the callback, so the checks do not depend on how
// long the host keeps its buffers. The record begins with an 8-byte pointer to the data, followed
// by a 4-byte size.
struct Bmp {
    std::vector<uint8_t> record, bytes;
    int calls = 0;
    static void callback(const void *record, void *user) {
        auto *b = static_cast<Bmp *>(user);
        ++b->calls;
        const auto *r = static_cast<const uint8_t *>(record);
        b->record.assign(r, r + 144);
        const uint8_t *data;
        int32_t size;
        std::memcpy(&data, r, 8);
        std::memcpy(&size, r + 8, 4);
        b->bytes.assign(data, data + size);
    }
};
} // namespace

// ffmpeg makes a test picture in yuv420p and converts the same bytes to bgr24 as the reference.
// The host converts them on its own, and the two results are compared.
TEST_F(RenderHostTest, PictureCallbackGetsATopDownBmpAsFfmpegConvertsIt) {
    TempDir dir;
    int status = 0;
    run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240 -frames:v 1 -pix_fmt yuv420p -f rawvideo " +
            dir.path("p.yuv"),
        &status);
    ASSERT_EQ(status, 0);
    run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 320x240 -i " + dir.path("p.yuv") +
            " -pix_fmt bgr24 -f rawvideo " + dir.path("p.bgr"),
        &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> yuv = readFile(dir.path("p.yuv")), bgr = readFile(dir.path("p.bgr"));
    ASSERT_EQ(yuv.size(), 320u * 240 * 3 / 2);
    Picture pic(320, 240);
    // One copy from the luma pointer fills all three planes, which requires them to lie back to
    // back with no padding in their rows, as in the raw file: 76800 + 19200 + 19200 = 115200
    // bytes.
    std::memcpy(pictureOf(pic.p).y, yuv.data(), yuv.size());

    // No window is bound: the picture callback is served without a renderer.
    RenderHost host(nullptr, nullptr);
    Bmp bmp;
    host.SetPictureCallback(&Bmp::callback, &bmp);
    ASSERT_EQ(render(host, pic), 0);
    ASSERT_EQ(bmp.calls, 1);
    // 320 * 240 * 3 = 230400 bytes of pixels after a 54-byte header. A row of 960 bytes is already
    // a multiple of 4, so the format adds no padding.
    ASSERT_EQ(bmp.bytes.size(), 320u * 240 * 3 + 54);
    const uint8_t *b = bmp.bytes.data();
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(get32(b + 2), 320u * 240 * 3 + 54);
    EXPECT_EQ(get32(b + 10), 54u);
    EXPECT_EQ(get32(b + 14), 40u);
    EXPECT_EQ(int32_t(get32(b + 18)), 320);
    // A negative height marks a BMP stored from the top row down, the same order as ffmpeg's raw
    // output, so the pixels can be compared without flipping.
    EXPECT_EQ(int32_t(get32(b + 22)), -240);
    EXPECT_EQ(get16(b + 26), 1);
    EXPECT_EQ(get16(b + 28), 24);
    EXPECT_EQ(get32(b + 30), 0u);
    EXPECT_EQ(get32(b + 34), 320u * 240 * 3);
    uint64_t time;
    std::memcpy(&time, bmp.record.data() + 16, 8);
    EXPECT_EQ(time, 123456789u);
    const std::vector<uint8_t> pixels(bmp.bytes.begin() + 54, bmp.bytes.end());
    // A PSNR bound and not equality, since two converters may round differently.
    EXPECT_GE(psnr(pixels, bgr), 35.0);
}

namespace {
struct Messages {
    std::vector<int> codes;
    static void callback(int code, void *user) { static_cast<Messages *>(user)->codes.push_back(code); }
};
using ReportFn = void (*)(FishEyeStandinReport *, int);
// RTLD_NOLOAD yields a handle just when the library is already in the process, so a null result
// means that the initialisation did not load it. The handle is not closed, which keeps the
// returned function valid.
ReportFn fishEyeReport() {
    void *lib = dlopen((standInDir() + "/fishEye.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    return lib ? reinterpret_cast<ReportFn>(dlsym(lib, "fishEyeStandinReport")) : nullptr;
}
} // namespace

TEST_F(RenderHostTest, FisheyePicturesSendMessagesAndSwitchTheRenderer) {
    XWindow window(300, 300);
    RenderHost host(nullptr, nullptr);
    Messages messages;
    host.SetMessageCallback(&Messages::callback, &messages);
    host.BindWindow(window.handle(), nullptr);
    ReportFn report = fishEyeReport();
    ASSERT_NE(report, nullptr) << "the fisheye stand-in is loaded by the initialisation";
    report(nullptr, 1);

    // Before any picture, a fisheye mode brings the fisheye renderer.
    ASSERT_EQ(host.SetFishMode(5), 0);
    EXPECT_EQ(host.rendererKind(), CBaseRender::kFishEye);
    EXPECT_EQ(host.currentMode(), 5u);
    // The picture carries the fisheye flag, so the host stays in mode 5 and its renderer corrects
    // it. The report then has to name this window and a single corrected picture.
    Picture fish(640, 480, 200, kFisheyeFlag);
    ASSERT_EQ(render(host, fish), 0);
    FishEyeStandinReport r{};
    report(&r, 0);
    EXPECT_EQ(r.initialised, 1);
    EXPECT_EQ(r.window, window.id());
    EXPECT_EQ(r.corrected, 1);
    EXPECT_EQ(r.mode, 5);
    EXPECT_TRUE(lit(window.pixels()[150 * 300 + 150]));
    EXPECT_EQ(host.FishControl(1, 2, 3), 0);
    report(&r, 0);
    EXPECT_EQ(r.controls, 1);
    EXPECT_EQ(r.lastControl[2], 3);

    // A normal picture: message 35 and a normal renderer again.
    Picture normal(640, 480, 60);
    ASSERT_EQ(render(host, normal), 0);
    EXPECT_EQ(host.rendererKind(), CBaseRender::kDDraw);
    EXPECT_EQ(host.currentMode(), kNormalMode);
    report(&r, 0);
    EXPECT_EQ(r.released, 1);
    // One message for each change of picture kind, in order. Setting the mode before any picture
    // arrived sent none.
    EXPECT_EQ(messages.codes, (std::vector<int>{ZVPLAY_MSG_FISHEYE_PICTURE, ZVPLAY_MSG_NORMAL_PICTURE}));
}

// A draw callback that makes and destroys another instance, which takes the registry lock,
// while the monitor watcher, under the registry lock, tells every instance of a new layout
// in every round: the two never wait for each other in turn. Many rounds of both at once;
// a hang ends the program.
TEST_F(RenderHostTest, ADrawCallbackDestroyingAnInstanceAndTheMonitorWatcherNeverWaitInTurn) {
    // Shared with the layout source, which the watcher runs on its own thread, so the counter
    // lives for as long as that function does.
    auto asked = std::make_shared<std::atomic<int>>(0);
    platform::setMonitorLayoutSource([asked] {
        // Another identifier each time: every round of the watcher is a change.
        const uint64_t id = uint64_t(++*asked % 2 ? 21 : 22);
        return platform::MonitorLayout{1920, 1080, {{id, 0, 0, 960, 1080}, {23, 960, 0, 1920, 1080}}};
    });
    // Set before restart() so that the restarted watcher runs at this pace from its first round.
    // At 1 ms its rounds overlap the 400 renders below many times.
    timings().monitorWatchMs = 1;
    PlayInstanceRegistry::instance().restart();

    XWindow window(320, 240);
    auto play = std::make_unique<CNetStreamPlay>();
    PlayInstanceRegistry::instance().add(play.get());
    const ZVPlayWndParam p = param(1); // Direct2D: a new layout rebuilds nothing of it
    ASSERT_EQ(play->SetPlayWndEx(window.handle(), &p), 0);
    struct Destroying {
        std::atomic<int> calls{0};
        static void callback(void *, void *user) {
            ++static_cast<Destroying *>(user)->calls;
            // As ZVPlayCreatePlayInstance and ZVPlayDestroyPlayInstance do.
            std::unique_ptr<CPlayInstance> other = MakePlayInstance(ZVPLAY_NET_STREAM);
            // The instance is removed from the registry before it is destroyed at the end of the
            // callback, so the watcher cannot reach a dead one. Both calls need the registry lock
            // while this thread is inside a render.
            PlayInstanceRegistry::instance().add(other.get());
            PlayInstanceRegistry::instance().remove(other.get());
        }
    } destroying;
    ASSERT_EQ(play->RegisterSdkwrapperDrawCallback(&Destroying::callback, &destroying), 0);

    Watchdog watchdog("a draw callback destroying an instance against the monitor watcher");
    Picture pic(320, 240);
    // Rounds before this point do not count: the 20 asked for below have to fall at or after the
    // start of the rendering.
    const int roundsBefore = *asked;
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(render(play->renderHost(), pic), 0);
    // Bounded: the watcher's rounds went on meanwhile.
    wait_until([&] { return *asked >= roundsBefore + 20; }, 5s);
    EXPECT_EQ(destroying.calls, 400);
    EXPECT_GE(*asked - roundsBefore, 20) << "the watcher's rounds";

    // Before play is destroyed, as the registry holds a plain pointer to it.
    PlayInstanceRegistry::instance().remove(play.get());
    // The watcher back at its pace, one round seen, before the server's layout returns:
    // none of its rounds asks the server while the program ends.
    timings().monitorWatchMs = 2000;
    const int last = *asked;
    wait_until([&] { return *asked != last; }, 5s);
    platform::setMonitorLayoutSource(platform::x11::monitorLayout);
}

TEST_F(RenderHostTest, MonitorsFromTheServerAndAnUnpluggedMonitorRebuildsDevices) {
    const platform::MonitorLayout server = platform::x11::monitorLayout();
    EXPECT_EQ(server.screenWidth, 1920);
    EXPECT_EQ(server.screenHeight, 1080);
    ASSERT_EQ(server.devices.size(), 1u);
    EXPECT_NE(server.devices[0].id, 0u);

    // Two monitors side by side, then the right one unplugged.
    struct Layout {
        std::mutex mutex;
        platform::MonitorLayout layout;
        int reads = 0; // one a round of the watcher
    };
    // Shared ownership again, as the watcher's thread calls the source. The mutex guards both the
    // layout, which is replaced midway, and the count of reads.
    auto layout = std::make_shared<Layout>();
    layout->layout = {1920, 1080, {{11, 0, 0, 960, 1080}, {12, 960, 0, 1920, 1080}}};
    platform::setMonitorLayoutSource([layout] {
        std::lock_guard<std::mutex> lock(layout->mutex);
        ++layout->reads;
        return layout->layout;
    });
    const auto reads = [&] {
        std::lock_guard<std::mutex> lock(layout->mutex);
        return layout->reads;
    };
    timings().monitorWatchMs = 50;
    PlayInstanceRegistry::instance().restart();

    // The window covers x 560 to 1360 and so straddles the border at 960, with 400 columns on each
    // monitor. That is why two devices are expected.
    XWindow window(800, 200, 560, 100);
    auto play = std::make_unique<CNetStreamPlay>();
    PlayInstanceRegistry::instance().add(play.get());
    play->SetPlayWnd(window.handle());
    RenderHost &host = play->renderHost();
    const auto devices = [&] {
        return host.withRenderer(
            [](CBaseRender &r) {
                // -1 stands for a missing renderer or one of another kind, so neither can pass for
                // a device count.
                auto *dd = dynamic_cast<CDDrawRender *>(&r);
                return dd ? dd->devicesInUse() : -1;
            },
            -1);
    };
    Picture pic(800, 200);
    ASSERT_EQ(render(host, pic), 0);
    EXPECT_EQ(devices(), 2);
    const auto px = window.pixels();
    // Column 100 is at 660 on the screen, on the left monitor, and column 700 at 1260, on the
    // right one.
    EXPECT_TRUE(lit(px[100 * 800 + 100]) && lit(px[100 * 800 + 700])) << "both parts drawn";
    // The watcher notes the layout: a round begun with the instance in the registry has
    // ended once the next one has read the layout.
    const int readsBefore = reads();
    EXPECT_TRUE(wait_until([&] { return reads() >= readsBefore + 2; }, 10s));
    // Taken once the first layout has been noted, so a rebuild on its account cannot be counted as
    // the effect of the unplugging.
    const int made = platform::surfaceFaults().devicesMade;
    {
        std::lock_guard<std::mutex> lock(layout->mutex);
        layout->layout = {1920, 1080, {{11, 0, 0, 1920, 1080}}};
    }
    // Pictures drawn until the renderer has rebuilt its devices for the new layout.
    int failed = 0;
    // The watcher notices the change on its own thread while the devices are rebuilt during a
    // render, so pictures have to keep coming until the count drops to 1. None of them may fail on
    // the way.
    EXPECT_TRUE(wait_until(
        [&] {
            failed += render(host, pic) != 0;
            return devices() == 1;
        },
        2s));
    EXPECT_EQ(failed, 0);
    // One remaining monitor needs one new device, so a second rebuild would show up here as well.
    EXPECT_EQ(platform::surfaceFaults().devicesMade.load(), made + 1);
    // Column 700 lay on the unplugged monitor and must now be drawn by the device of the remaining
    // one.
    EXPECT_TRUE(lit(window.pixels()[100 * 800 + 700]));
    // The instance leaves the registry before it is destroyed. The real layout source and the slow
    // pace then return, so later tests do not see the invented monitors.
    PlayInstanceRegistry::instance().remove(play.get());
    platform::setMonitorLayoutSource(platform::x11::monitorLayout);
    timings().monitorWatchMs = 2000;
}
