// The OpenGL view keeps the decoder's pictures by reference: no bytes copied, a
// picture dropped only when a newer one replaces it before the scene graph took it, and
// those drops counted; the hand-off between a video thread and the render thread.
#include "test_app.h"

#include "Video/OpenGLVideoStreamView.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

AVFrame *picture(int width, int height, uint8_t value, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    AVFrame *f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    for (int p = 0; p < 3 && f->data[p]; ++p) {
        const int rows = p ? (height + 1) / 2 : height;
        std::memset(f->data[p], value + p, size_t(f->linesize[p]) * size_t(rows));
    }
    return f;
}

TEST(OpenGLViewHandOff, KeepsTheDecodersPictureAndCountsOnlyUndrawnReplacements) {
    testApp();
    QQuickWindow window; // never shown: the test takes the pictures as the scene graph would
    OpenGLVideoStreamView view(window.contentItem());
    AVFrame *a = picture(64, 36, 10);
    ASSERT_NE(a, nullptr);
    AVFrame *kept = av_frame_alloc();
    ASSERT_EQ(av_frame_ref(kept, a), 0);
    ASSERT_TRUE(view.setFrame(a));
    EXPECT_EQ(a->buf[0], nullptr) << "the references are taken over";
    EXPECT_EQ(av_buffer_get_ref_count(kept->buf[0]), 2) << "the view holds the decoder's buffer, no copy";
    EXPECT_EQ(view.frameSize(), QSize(64, 36));
    EXPECT_EQ(view.plane(0), QByteArray(64 * 36, char(10)));
    EXPECT_EQ(view.plane(2), QByteArray(32 * 18, char(12)));

    // Two wait for a frame; a third before either was drawn drops the oldest, counted
    // and let go of.
    AVFrame *b = picture(64, 36, 20);
    ASSERT_TRUE(view.setFrame(b));
    EXPECT_EQ(view.replacedPictures(), 0u);
    EXPECT_EQ(view.plane(0), QByteArray(64 * 36, char(20))) << "the newest";
    AVFrame *b2 = picture(64, 36, 25);
    ASSERT_TRUE(view.setFrame(b2));
    EXPECT_EQ(view.replacedPictures(), 1u);
    EXPECT_EQ(av_buffer_get_ref_count(kept->buf[0]), 1);

    // The older first, and a frame asked for the one behind it.
    quint64 serial = 0;
    bool more = false;
    AVFrame *up = av_frame_alloc();
    ASSERT_TRUE(view.takePicture(0, serial, up, &more));
    EXPECT_EQ(up->data[0][0], 20);
    EXPECT_TRUE(more);
    ASSERT_TRUE(view.takePicture(serial, serial, up, &more));
    EXPECT_EQ(up->data[0][0], 25);
    EXPECT_FALSE(more);
    quint64 again = 0;
    EXPECT_FALSE(view.takePicture(serial, again, up)) << "nothing new since the upload";
    // A new node (nothing uploaded yet) is given the last picture again, which draws
    // no new picture.
    ASSERT_TRUE(view.takePicture(0, again, up));
    EXPECT_EQ(again, serial);
    EXPECT_EQ(view.drawnPictures(), 2u);
    // The drawn picture stays the newest until another comes.
    EXPECT_EQ(view.plane(0), QByteArray(64 * 36, char(25)));

    // A picture that follows a drawn one replaces nothing undrawn.
    AVFrame *c = picture(64, 36, 30);
    ASSERT_TRUE(view.setFrame(c));
    EXPECT_EQ(view.replacedPictures(), 1u);
    ASSERT_TRUE(view.takePicture(serial, serial, up));
    EXPECT_EQ(up->data[0][0], 30);
    EXPECT_EQ(view.drawnPictures(), 3u);

    // Another layout is refused and left with the caller.
    AVFrame *d = picture(64, 36, 40, AV_PIX_FMT_NV12);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(view.setFrame(d));
    EXPECT_NE(d->buf[0], nullptr);
    EXPECT_EQ(view.plane(0), QByteArray(64 * 36, char(30)));

    // The copying road joins the same accounting.
    std::vector<uint8_t> y(16 * 8, 1), u(8 * 4, 2), v(8 * 4, 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(view.setFrame(y.data(), u.data(), v.data(), 16, 8, 8, 16, 8));
    EXPECT_EQ(view.replacedPictures(), 2u);
    EXPECT_EQ(view.plane(1), QByteArray(8 * 4, char(2)));

    // Out of a window nothing draws: a new picture replaces what waits (here two).
    view.setParentItem(nullptr);
    ASSERT_TRUE(view.setFrame(y.data(), u.data(), v.data(), 16, 8, 8, 16, 8));
    EXPECT_EQ(view.replacedPictures(), 4u);
    EXPECT_EQ(view.waitingPictures(), 1);

    view.clean();
    EXPECT_EQ(view.frameSize(), QSize(0, 0));
    EXPECT_TRUE(view.plane(0).isEmpty());
    EXPECT_FALSE(view.takePicture(0, serial, up));
    EXPECT_NE(up->buf[0], nullptr) << "a node keeps its own reference to what it drew";
    av_frame_free(&up);
    av_frame_free(&a);
    av_frame_free(&b);
    av_frame_free(&b2);
    av_frame_free(&c);
    av_frame_free(&d);
    av_frame_free(&kept);
}

// A video thread sets pictures while a render thread takes and reads them: each
// picture is either drawn or counted as replaced, and a taken one stays whole.
TEST(OpenGLViewHandOff, VideoAndRenderThreadsMeetOnlyOverReferences) {
    testApp();
    QQuickWindow window;
    OpenGLVideoStreamView view(window.contentItem());
    constexpr int kPictures = 400;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    quint64 drawn = 0;
    std::thread render([&] {
        quint64 serial = 0;
        AVFrame *p = av_frame_alloc();
        for (;;) {
            const bool last = done.load();
            quint64 next = 0;
            bool more = false;
            if (view.takePicture(serial, next, p, &more)) {
                const uint8_t first = p->data[0][0];
                for (int row = 0; row < p->height; ++row)
                    for (int x = 0; x < p->width; ++x)
                        if (p->data[0][row * p->linesize[0] + x] != first)
                            ++torn;
                serial = next;
                ++drawn;
            }
            if (last && !more)
                break;
            std::this_thread::yield();
        }
        av_frame_free(&p);
    });
    std::thread video([&] {
        for (int i = 0; i < kPictures; ++i) {
            AVFrame *f = picture(48, 32, uint8_t(i));
            if (f && !view.setFrame(f))
                ++torn;
            av_frame_free(&f);
        }
        done = true;
    });
    video.join();
    render.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GE(drawn, 1u);
    EXPECT_EQ(drawn + view.replacedPictures(), quint64(kPictures));
    EXPECT_EQ(view.drawnPictures(), drawn);
}

} // namespace
