// The OpenGL video view in a real X server (an Xvfb of each test process) with Mesa's
// llvmpipe: the window's pixels, read back from GL, against ffmpeg's own decode of
// the same clip. Screenshots stay in the build's video-shots/.
#include "video_test_support.h"
#include "wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace videotest;

namespace {

// Xvfb on a free display it picks itself (-displayfd), local connections only.
class Xvfb {
public:
    bool start(std::string &why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            why = "pipe";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                         "1920x1200x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            // Dies with the test, whatever ends it; prints nowhere (a crashed test must
            // not leave a server holding ctest's output pipe).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            why = "Xvfb cannot be started";
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            char c[16];
            const ssize_t n = ::read(fds[0], c, sizeof(c));
            if (n <= 0)
                break;
            number.append(c, size_t(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            why = "Xvfb gave no display";
            return false;
        }
        display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    ~Xvfb() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    std::string display;

private:
    pid_t pid = -1;
};

// One X server and one application per process (ctest runs each case in its own).
QGuiApplication *glApp(bool coreProfile = false) {
    static Xvfb server;
    static QGuiApplication *app = nullptr;
    if (app)
        return app;
    std::string why;
    if (!server.start(why)) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    qputenv("DISPLAY", server.display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (coreProfile) {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        QSurfaceFormat::setDefaultFormat(format);
    }
    static int argc = 1;
    static char name[] = "video_gl_tests";
    static char *argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    return app;
}

class OpenGLView : public ::testing::Test {
protected:
    void open(int w, int h, bool coreProfile = false) {
        ASSERT_NE(glApp(coreProfile), nullptr);
        window = std::make_unique<QQuickWindow>();
        window->setColor(QColor(255, 0, 255));
        window->resize(w, h);
        view = new OpenGLVideoStreamView(window->contentItem());
        view->setSize(QSizeF(w, h));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }
    // The frame-ready signals still queued reach the items first (they mark them dirty,
    // now or at the window's next refresh); a picture still waiting behind the one drawn
    // is drawn in a frame of its own. The pacer holds an item back to the next refresh,
    // and a grab in between draws nothing new: on two busy processors that took more
    // than ten rounds, so the wait is for the pictures, within a time.
    QImage grab() {
        QCoreApplication::processEvents();
        QImage shot = window->grabWindow();
        QElapsedTimer clock;
        clock.start();
        const qint64 limitMs = 3000 * testsupport::time_factor();
        while (waiting() && clock.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            shot = window->grabWindow();
        }
        return shot;
    }
    bool waiting() const {
        for (auto *tile : window->contentItem()->findChildren<OpenGLVideoStreamView *>())
            if (tile->waitingPictures() > 0)
                return true;
        return false;
    }
    void keep(const QImage &image, const QString &name) {
        QDir().mkpath(VELMORAN_VIDEO_SHOTS);
        image.save(QString(VELMORAN_VIDEO_SHOTS) + "/" + name);
    }
    // Streams the clip into the view through the decoder and waits for its last picture.
    void play(const Clip &clip, int brightnessPercent = 50) {
        VelmoranH264Decoder decoder;
        Collected planes;
        collectPlanes(decoder, *view, planes);
        decoder.setVideoOutput(view);
        decoder.init(clip.width, clip.height, AVCodecID(clip.codecId), nullptr, 0);
        decoder.setBrightness(brightnessPercent);
        ASSERT_TRUE(spinUntil([&] { return view->getAspectRatio() == IVideoStreamView::WIDE_16_9; }));
        view->setAspectRatio(IVideoStreamView::SOURCE);
        feed(decoder, clip);
        ASSERT_TRUE(spinUntil([&] { return planes.count() == clip.packets.size(); }));
        decoder.setVideoOutput(nullptr);
        decoder.stop();
    }
    TempDir dir;
    std::unique_ptr<QQuickWindow> window;
    OpenGLVideoStreamView *view = nullptr; // owned by the window's content item
};

struct GlCase {
    const char *name;
    const char *codec;
    int width, height;
    bool coreProfile;
};

void PrintTo(const GlCase &c, std::ostream *os) {
    *os << c.name;
}

class OpenGLPictures : public OpenGLView, public ::testing::WithParamInterface<GlCase> {};

// The shader's BT.601 conversion and GL's bilinear chroma stand beside swscale, which
// repeats each chroma sample: the window differs from ffmpeg's rgb24 by rounding and
// along colour edges only (measured: PSNR 30-33 dB, 2-4 % of values off by more than
// 8 levels, all on edges); a skewed, shifted or flipped plane falls far below.
TEST_P(OpenGLPictures, WindowShowsFfmpegsPicture) {
    const GlCase c = GetParam();
    open(c.width, c.height, c.coreProfile);
    const Clip clip = makeClip(dir, c.codec, c.width, c.height, 3);
    const auto expected = ffmpegFrames(dir, clip, "rgb24");
    ASSERT_EQ(expected.size(), 3u);
    play(clip);
    const QImage shot = grab();
    keep(shot, QString("opengl-%1.png").arg(c.name));
    ASSERT_NE(window->openglContext(), nullptr);
    if (c.coreProfile) { // GL_LUMINANCE does not exist there: the shader reads GL_RED textures
        EXPECT_EQ(window->openglContext()->format().profile(), QSurfaceFormat::CoreProfile);
    }
    ASSERT_EQ(shot.size(), QSize(c.width, c.height));
    const Difference d = compare(packedRgb(shot), expected.back());
    EXPECT_GE(d.psnr, 29.0) << ::testing::PrintToString(d);
    EXPECT_LT(d.meanAbs, 3.0) << ::testing::PrintToString(d);
    EXPECT_LT(d.over8, 0.06) << ::testing::PrintToString(d);
    // The first picture differs: what is shown is the stream's last.
    EXPECT_LT(compare(packedRgb(shot), expected.front()).psnr, d.psnr);
}

INSTANTIATE_TEST_SUITE_P(Streams, OpenGLPictures,
                         ::testing::Values(GlCase{"h264_1920x1080", "h264", 1920, 1080, false},
                                           GlCase{"h264_642x362", "h264", 642, 362, false},
                                           GlCase{"mjpeg_641x361", "mjpeg", 641, 361, false},
                                           GlCase{"hevc_642x362_core", "hevc", 642, 362, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Brightness changes what the window shows: ffmpeg's lutyuv oracle, within the same
// shader tolerance, and far from the unadjusted picture.
TEST_F(OpenGLView, BrightnessShowsInTheWindow) {
    open(642, 362);
    const Clip clip = makeClip(dir, "h264", 642, 362, 3);
    const auto plain = ffmpegFrames(dir, clip, "rgb24");
    const auto brighter = ffmpegFrames(
        dir, clip, "rgb24", {"-vf", "lutyuv=y=trunc(clip(clip(val\\,0\\,255)+102\\,0\\,255)):u=val:v=val"});
    play(clip, 90); // offset 90 * 255 / 100 - 127 = 102
    const QImage shot = grab();
    keep(shot, "opengl-brightness-90.png");
    EXPECT_GE(compare(packedRgb(shot), brighter.back()).psnr, 29.0);
    EXPECT_LT(compare(packedRgb(shot), plain.back()).psnr, 20.0);
}

// Four flat quadrants in YUV: where each lands tells orientation, zoom and pan.
void quadrants(OpenGLVideoStreamView &view, int w, int h) {
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
    struct Colour {
        uint8_t y, u, v;
    } tl{81, 90, 240}, tr{145, 54, 34}, bl{41, 240, 110}, br{235, 128, 128}; // red, green, blue, white
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const Colour &c = row < h / 2 ? (x < w / 2 ? tl : tr) : (x < w / 2 ? bl : br);
            y[size_t(row) * w + x] = c.y;
            if (row % 2 == 0 && x % 2 == 0) {
                u[size_t(row / 2) * (w / 2) + x / 2] = c.u;
                v[size_t(row / 2) * (w / 2) + x / 2] = c.v;
            }
        }
    ASSERT_TRUE(view.setFrame(y.data(), u.data(), v.data(), w, w / 2, w / 2, w, h));
    view.YUV420PFrameReady();
}

QString quadrantAt(const QImage &shot, int x, int y) {
    const QColor c = shot.pixelColor(x, y);
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return "white";
    if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
        return "red";
    if (c.green() > 200 && c.red() < 60 && c.blue() < 60)
        return "green";
    if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
        return "blue";
    if (c.red() < 10 && c.green() < 10 && c.blue() < 10)
        return "black";
    return QString("other(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Black before the first picture; the picture upright; zoom about the cursor and a drag
// that moves the picture with the pointer but never uncovers the item; after clean()
// the last picture stays.
TEST_F(OpenGLView, OrientationZoomPanAndClean) {
    open(400, 300);
    view->setAspectRatio(IVideoStreamView::FILL);
    QImage shot = grab();
    EXPECT_EQ(quadrantAt(shot, 10, 10), "black");
    EXPECT_EQ(quadrantAt(shot, 390, 290), "black");

    quadrants(*view, 400, 300);
    shot = grab();
    keep(shot, "opengl-quadrants.png");
    EXPECT_EQ(quadrantAt(shot, 100, 75), "red");
    EXPECT_EQ(quadrantAt(shot, 300, 75), "green");
    EXPECT_EQ(quadrantAt(shot, 100, 225), "blue");
    EXPECT_EQ(quadrantAt(shot, 300, 225), "white");

    QSignalSpy zoomChanges(view, &OpenGLVideoStreamView::zoomModeChanged);
    // Zoom 2 about the top-left quadrant's centre: it stays under the cursor.
    for (int i = 0; i < 14; ++i)
        wheel(window.get(), QPointF(100, 75), 120);
    wheel(window.get(), QPointF(100, 75), 40); // 1 + 14 * 0.075 + 0.025
    EXPECT_FLOAT_EQ(view->zoom(), 2.075f);
    EXPECT_TRUE(view->getZoomMode());
    EXPECT_EQ(zoomChanges.count(), 1);
    shot = grab();
    keep(shot, "opengl-zoomed.png");
    EXPECT_EQ(quadrantAt(shot, 100, 75), "red");
    EXPECT_EQ(quadrantAt(shot, 10, 10), "red");
    EXPECT_EQ(quadrantAt(shot, 390, 290), "white"); // the centre of the picture moved down right

    // Drag left and up by far more than the picture allows: the bottom-right corner of
    // the picture meets the item's.
    drag(window.get(), QPoint(350, 250), QPoint(20, 20));
    shot = grab();
    keep(shot, "opengl-dragged.png");
    EXPECT_EQ(quadrantAt(shot, 395, 295), "white");
    EXPECT_EQ(quadrantAt(shot, 200, 150), "white");
    EXPECT_EQ(quadrantAt(shot, 2, 2), "white"); // about half the picture shows: its bottom-right quarter
    EXPECT_LT(view->pan().x, 0.0f);
    EXPECT_LT(view->pan().y, 0.0f);

    QSignalSpy doubleClicks(view, &OpenGLVideoStreamView::doubleClickEvent);
    doubleClick(window.get(), QPoint(200, 150));
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_FLOAT_EQ(view->zoom(), 1.0f);
    EXPECT_FLOAT_EQ(view->pan().x, 0.0f);

    view->clean();
    shot = grab();
    EXPECT_EQ(quadrantAt(shot, 100, 75), "red") << "the textures keep the last picture";
    EXPECT_EQ(quadrantAt(shot, 300, 225), "white");
}

// Taken out of its window the item unbinds its renderer; back in a window it gets a
// new one and draws again.
TEST_F(OpenGLView, RemovedFromTheWindowStopsRendering) {
    open(320, 180);
    quadrants(*view, 320, 180);
    view->setAspectRatio(IVideoStreamView::FILL);
    EXPECT_EQ(quadrantAt(grab(), 80, 45), "red");
    QSignalSpy stops(view, &OpenGLVideoStreamView::stopRendering);
    view->setParentItem(nullptr);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(quadrantAt(grab(), 80, 45), "other(255,0,255)");
    view->setParentItem(window->contentItem());
    EXPECT_EQ(quadrantAt(grab(), 80, 45), "red");
}

// Tiles whose pictures come faster than the screen refreshes: the window draws no more
// frames than the screen shows (a software rasteriser swaps without waiting for it, so
// every picture of every tile drew a whole frame), and each tile ends on its newest.
TEST_F(OpenGLView, FramesComeNoFasterThanTheScreenRefreshes) {
    open(400, 300);
    std::vector<OpenGLVideoStreamView *> tiles{view};
    view->setSize(QSizeF(200, 150));
    for (int i = 1; i < 4; ++i) {
        auto *tile = new OpenGLVideoStreamView(window->contentItem());
        tile->setSize(QSizeF(200, 150));
        tile->setPosition(QPointF(200 * (i % 2), 150 * (i / 2)));
        tiles.push_back(tile);
    }
    for (auto *tile : tiles)
        quadrants(*tile, 200, 150);
    ASSERT_EQ(quadrantAt(grab(), 250, 40), "red");
    std::atomic<int> swaps{0};
    QObject::connect(
        window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++swaps; }, Qt::DirectConnection);
    qreal hz = window->screen()->refreshRate();
    if (hz < 24 || hz > 480)
        hz = 60;

    // Every 2 ms a new picture for each tile, for a second.
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        for (auto *tile : tiles)
            quadrants(*tile, 200, 150);
    });
    QElapsedTimer clock;
    const int before = swaps.load();
    clock.start();
    feed.start(2);
    spinUntil([&] { return clock.elapsed() >= 1000; });
    feed.stop();
    const double seconds = double(clock.elapsed()) / 1000.0;
    const double rate = double(swaps.load() - before) / seconds;
    EXPECT_LE(rate, hz * 1.15 + 2) << "frames a second with pictures every 2 ms, screen at " << hz << " Hz";
    EXPECT_GE(swaps.load() - before, 5) << "the tiles were drawn meanwhile";
    const QImage shot = grab();
    for (auto *tile : tiles)
        EXPECT_EQ(tile->waitingPictures(), 0);
    EXPECT_EQ(quadrantAt(shot, 250, 40), "red");
    EXPECT_EQ(quadrantAt(shot, 350, 260), "white");
}

// Views of one window share the context's video program: a new grid of tiles links it
// once, not once per tile (each link is a compile on a software rasteriser, made while
// the GUI thread waits for the scene graph).
TEST_F(OpenGLView, ViewsOfOneWindowLinkTheVideoShaderOnce) {
    LogCapture log;
    open(320, 180);
    quadrants(*view, 320, 180);
    EXPECT_EQ(quadrantAt(grab(), 80, 45), "red");
    std::vector<OpenGLVideoStreamView *> more;
    for (int i = 0; i < 3; ++i) {
        auto *tile = new OpenGLVideoStreamView(window->contentItem());
        tile->setSize(QSizeF(160, 90));
        tile->setPosition(QPointF(160 * (i % 2), 90 * (i / 2)));
        quadrants(*tile, 160, 90);
        more.push_back(tile);
    }
    const QImage shot = grab();
    EXPECT_EQ(quadrantAt(shot, 40, 22), "red") << "the new tiles draw with the shared program";
    EXPECT_EQ(log.count("Video shader linked"), 1);
}

} // namespace
