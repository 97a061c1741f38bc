// Where the video items put a picture (display boxes, zoom, pan), the painted view
// drawn offscreen against ffmpeg's decode, and the OpenGL view's plane copy.
#include "test_app.h"
#include "video_test_support.h"

#include <QDir>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <random>

using namespace videotest;
namespace geo = VideoGeometry;

namespace {

struct BoxCase {
    int aspect;
    float w, h, W, H;
    geo::Box expected;
};

TEST(VideoGeometryTest, DisplayBoxOfEachMode) {
    const BoxCase cases[] = {
        {1, 1920, 1080, 1000, 1000, {0, 218.75f, 1000, 562.5f}},
        {2, 1080, 1920, 1000, 1000, {218.75f, 0, 562.5f, 1000}},
        {1, 1080, 1920, 1000, 1000, {0, 218.75f, 1000, 562.5f}}, // squeezed into 16:9
        {0, 1080, 1920, 1000, 700, {0, 0, 1000, 700}},
        {0, 1, 1, 321, 123, {0, 0, 321, 123}},
        {3, 640, 480, 1000, 1000, {0, 125, 1000, 750}},
        {7, 480, 640, 1000, 1000, {125, 0, 750, 1000}},
        {1, 0, 0, 1000, 1000, {500, 500, 0, 0}}, // no picture yet
    };
    for (const BoxCase &c : cases) {
        const geo::Box b = geo::displayBox(c.aspect, c.w, c.h, c.W, c.H);
        EXPECT_NEAR(b.x, c.expected.x, 1e-3) << c.aspect << " " << c.w << "x" << c.h;
        EXPECT_NEAR(b.y, c.expected.y, 1e-3) << c.aspect << " " << c.w << "x" << c.h;
        EXPECT_NEAR(b.width, c.expected.width, 1e-3) << c.aspect << " " << c.w << "x" << c.h;
        EXPECT_NEAR(b.height, c.expected.height, 1e-3) << c.aspect << " " << c.w << "x" << c.h;
    }
    const geo::Quad q = geo::clipQuad(1, 1920, 1080, 1000, 1000, 1, {});
    EXPECT_FLOAT_EQ(q.ex, 1.0f);
    EXPECT_FLOAT_EQ(q.ey, 0.5625f);
    EXPECT_FLOAT_EQ(q.dx, 0.0f);
    const geo::Quad zoomed = geo::clipQuad(0, 640, 480, 800, 400, 2, {100, -50});
    EXPECT_FLOAT_EQ(zoomed.ex, 2.0f);
    EXPECT_FLOAT_EQ(zoomed.ey, 2.0f);
    EXPECT_FLOAT_EQ(zoomed.dx, 0.25f);
    EXPECT_FLOAT_EQ(zoomed.dy, -0.25f);
}

// One wheel step adds 0.075, keeps the point under the cursor where it was, and the
// zoom stays within 1..4.
TEST(VideoGeometryTest, WheelZoomKeepsThePointUnderTheCursor) {
    const geo::Box box{0, 0, 1000, 1000};
    geo::Pan pan;
    auto step = geo::wheelZoom(1.0f, 120, 250, 700, 1000, 1000, pan);
    EXPECT_FLOAT_EQ(step.zoom, 1.075f);
    geo::Pan corrected = step.pan;
    const geo::Box target = geo::targetRect(box, 1000, 1000, step.zoom, corrected);
    EXPECT_NEAR((250 - target.x) / step.zoom, 250.0f, 1e-3);
    EXPECT_NEAR((700 - target.y) / step.zoom, 700.0f, 1e-3);
    EXPECT_FLOAT_EQ(geo::wheelZoom(3.9f, 1200, 0, 0, 100, 100, {}).zoom, 4.0f);
    EXPECT_FLOAT_EQ(geo::wheelZoom(1.2f, -1200, 0, 0, 100, 100, {}).zoom, 1.0f);
}

// Whatever the drag, a zoomed picture larger than the item along an axis covers the
// item along it; a picture that fits stays centred.
TEST(VideoGeometryTest, PanNeverShowsTheBackground) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pans(-3000, 3000), zooms(1, 4);
    for (int i = 0; i < 2000; ++i) {
        const int aspect = i % 4;
        const geo::Box box = geo::displayBox(aspect, 1920, 1080, 800, 600);
        const float z = zooms(random);
        geo::Pan pan{pans(random), pans(random)};
        const geo::Box t = geo::targetRect(box, 800, 600, z, pan);
        if (box.width * z > 800) {
            EXPECT_LE(t.x, 0.01f);
            EXPECT_GE(t.x + t.width, 799.99f);
        } else {
            EXPECT_FLOAT_EQ(pan.x, 0);
        }
        if (box.height * z > 600) {
            EXPECT_LE(t.y, 0.01f);
            EXPECT_GE(t.y + t.height, 599.99f);
        } else {
            EXPECT_FLOAT_EQ(pan.y, 0);
        }
    }
    geo::Pan pan{40, 40};
    geo::targetRect({0, 0, 100, 100}, 100, 100, 1.0f, pan);
    EXPECT_FLOAT_EQ(pan.x, 0);
    EXPECT_FLOAT_EQ(pan.y, 0);
}

// The painted view in a window of the software scene graph.
class PaintedView : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        window = std::make_unique<QQuickWindow>();
        window->setColor(QColor(255, 0, 255));
        view = new VideoStreamView(window->contentItem());
    }
    void show(int w, int h) {
        window->resize(w, h);
        view->setSize(QSizeF(w, h));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // What the window shows once it has drawn its latest state (the offscreen
    // screen keeps each window's backing store).
    QImage grab() {
        QSignalSpy drawn(window.get(), &QQuickWindow::frameSwapped);
        window->update();
        drawn.wait(2000);
        return window->screen()->grabWindow(window->winId()).toImage();
    }
    void keep(const QImage &image, const QString &name) {
        QDir().mkpath(VELMORAN_VIDEO_SHOTS);
        image.save(QString(VELMORAN_VIDEO_SHOTS) + "/" + name);
    }
    TempDir dir;
    std::unique_ptr<QQuickWindow> window;
    VideoStreamView *view = nullptr; // owned by the window's content item
};

// Packets of an ffmpeg-made clip through the decoder: the window shows ffmpeg's last
// picture exactly (the item is the picture's size, the box the source's own).
TEST_F(PaintedView, ShowsTheDecodedPicture) {
    const Clip clip = makeClip(dir, "h264", 642, 362, 5);
    const auto expected = ffmpegFrames(dir, clip, "rgb24");
    ASSERT_EQ(expected.size(), 5u);
    show(642, 362);
    EXPECT_EQ(view->getType(), 1);
    EXPECT_NE(view->qt_metacast("IVideoStreamView"), nullptr);
    VelmoranH264Decoder decoder;
    decoder.setVideoOutput(view);
    decoder.init(642, 362, AVCodecID(27), nullptr, 0);
    ASSERT_TRUE(spinUntil([&] { return view->getAspectRatio() == IVideoStreamView::WIDE_16_9; }));
    view->setAspectRatio(IVideoStreamView::SOURCE);
    feed(decoder, clip);
    ASSERT_TRUE(spinUntil([&] {
        return decoder.videoThread().queuedPackets() == 0 && packedRgb(view->image()) == expected.back();
    }));
    decoder.stop();
    const QImage shot = grab();
    keep(shot, "painted-h264-642x362.png");
    EXPECT_EQ(compare(packedRgb(shot), expected.back()).maxAbs, 0);

    // clean(): black in the display box of its 1 x 1 picture.
    view->setAspectRatio(IVideoStreamView::FILL);
    view->clean();
    const QImage black = grab();
    EXPECT_EQ(black.pixelColor(10, 10), QColor(Qt::black));
    EXPECT_EQ(black.pixelColor(630, 350), QColor(Qt::black));
}

// A 16:9 picture in a square item: drawn 1000 x 562.5 at y 218.75, background above.
TEST_F(PaintedView, LetterboxesInMode1) {
    show(400, 400);
    QImage picture(1920, 1080, QImage::Format_RGB888);
    picture.fill(QColor(0, 200, 0));
    view->imageReady(picture);
    const QImage shot = grab();
    keep(shot, "painted-letterbox.png");
    EXPECT_EQ(shot.pixelColor(200, 80), QColor(255, 0, 255)); // above the box (y < 87.5)
    EXPECT_EQ(shot.pixelColor(200, 200), QColor(0, 200, 0));
    EXPECT_EQ(shot.pixelColor(200, 320), QColor(255, 0, 255)); // below (y > 312.5)
    const QRectF target = view->targetRect();
    EXPECT_FLOAT_EQ(float(target.y()), 87.5f);
    EXPECT_FLOAT_EQ(float(target.height()), 225.0f);
}

// Wheel zoom turns the zoom mode on, a drag never uncovers the item, turning back to
// 1 turns it off and re-centres; a double click resets and is reported only while
// the mouse is enabled.
TEST_F(PaintedView, ZoomDragAndDoubleClick) {
    show(400, 300);
    QImage picture(400, 300, QImage::Format_RGB888);
    picture.fill(QColor(0, 0, 200));
    view->setAspectRatio(IVideoStreamView::FILL);
    view->imageReady(picture);
    QSignalSpy zoomChanges(view, &VideoStreamView::zoomModeChanged);
    QSignalSpy doubleClicks(view, &VideoStreamView::doubleClickEvent);
    for (int i = 0; i < 8; ++i)
        wheel(window.get(), QPointF(100, 100), 120);
    EXPECT_FLOAT_EQ(view->zoom(), 1.6f);
    EXPECT_TRUE(view->getZoomMode());
    EXPECT_EQ(zoomChanges.count(), 1);
    drag(window.get(), QPoint(200, 150), QPoint(390, 290));
    const QImage dragged = grab();
    keep(dragged, "painted-zoomed-dragged.png");
    for (QPoint corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299)})
        EXPECT_EQ(dragged.pixelColor(corner), QColor(0, 0, 200)) << corner.x() << "," << corner.y();
    EXPECT_GT(view->pan().x, 0.0f);

    for (int i = 0; i < 20; ++i)
        wheel(window.get(), QPointF(100, 100), -120);
    EXPECT_FLOAT_EQ(view->zoom(), 1.0f);
    EXPECT_FALSE(view->getZoomMode());
    EXPECT_EQ(zoomChanges.count(), 2);
    EXPECT_EQ(view->targetRect(), QRectF(0, 0, 400, 300));

    view->setMouseEnabled(false);
    doubleClick(window.get(), QPoint(200, 150));
    EXPECT_EQ(doubleClicks.count(), 0);
    view->setMouseEnabled(true);
    wheel(window.get(), QPointF(200, 150), 240);
    doubleClick(window.get(), QPoint(200, 150));
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_FLOAT_EQ(view->zoom(), 1.0f);
    EXPECT_FALSE(view->getZoomMode());
}

// Each plane is copied with its own line size and packed: chroma of (w + 1) / 2 x
// (h + 1) / 2 for odd sizes; lines shorter than the plane are refused.
TEST(OpenGLViewFrame, SetFrameCopiesEachPlanePacked) {
    testApp();
    OpenGLVideoStreamView view;
    EXPECT_EQ(view.getType(), 0);
    EXPECT_NE(view.qt_metacast("IVideoStreamView"), nullptr);
    EXPECT_EQ(view.getAspectRatio(), IVideoStreamView::WIDE_16_9);
    const int w = 641, h = 361, cw = 321, ch = 181;
    const int lines[3] = {704, 352, 336};
    std::vector<uint8_t> planes[3];
    std::vector<uint8_t> packed[3];
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? cw : w, ph = p ? ch : h;
        planes[p].assign(size_t(lines[p]) * ph, 0xEE); // padding a reader must not see
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const uint8_t v = uint8_t((x * 7 + y * 13 + p * 50) & 0xFF);
                planes[p][size_t(y) * lines[p] + x] = v;
                packed[p].push_back(v);
            }
    }
    ASSERT_TRUE(view.setFrame(planes[0].data(), planes[1].data(), planes[2].data(), lines[0], lines[1],
                              lines[2], w, h));
    EXPECT_EQ(view.frameSize(), QSize(w, h));
    for (int p = 0; p < 3; ++p) {
        const QByteArray got = view.plane(p);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), packed[p]) << "plane " << p;
    }
    // Packed input is taken as it is.
    ASSERT_TRUE(view.setFrame(packed[0].data(), packed[1].data(), packed[2].data(), w, cw, cw, w, h));
    EXPECT_EQ(view.plane(2),
              QByteArray(reinterpret_cast<const char *>(packed[2].data()), int(packed[2].size())));
    // A chroma line shorter than (w + 1) / 2 would read past the plane.
    EXPECT_FALSE(view.setFrame(packed[0].data(), packed[1].data(), packed[2].data(), w, w / 2, cw, w, h));
    EXPECT_FALSE(view.setFrame(nullptr, packed[1].data(), packed[2].data(), w, cw, cw, w, h));
    view.clean();
    EXPECT_EQ(view.frameSize(), QSize(0, 0));
    EXPECT_TRUE(view.plane(0).isEmpty());
}

} // namespace
