// The tile decoder and its video thread, judged against ffmpeg's own decode of the
// same ffmpeg-made clips: RGB pictures for the painted view, 4:2:0 planes for the
// OpenGL view, brightness and contrast against ffmpeg's lutyuv, snapshots, codec
// changes and codecs that cannot decode.
#include "fake_ui_channel.h"
#include "test_app.h"
#include "video_test_support.h"
#include "vsdk/api/VSDK_types.h"
#include "wait_until.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>

#include <future>

using namespace videotest;

namespace {

class VideoDecoder : public ::testing::Test {
protected:
    // The video thread tells of saved snapshots through the program's channel: a fake one.
    void SetUp() override {
        testApp();
        ui = std::make_unique<test_ui::FakeUiChannel>();
        UiChannel::installProgram(ui.get());
    }
    std::unique_ptr<test_ui::FakeUiChannel> ui;
    TempDir dir;
};

// The record's bytes are wrapped, not copied; the time stamp keeps its low 32 bits.
TEST(MediaPacketTest, WrapsTheFrameRecord) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    VSDK_FrameInfo frame;
    frame.data = bytes;
    frame.size = sizeof(bytes);
    frame.isAudio = true;
    frame.frameNumber = 0x1234567890ull;
    frame.codecId = 27;
    frame.frameType = 0;
    frame.width = 640;
    frame.height = 360;
    frame.timestampMs = 0x1'0000'2345ull;
    frame.dateTime.hour = 23;
    frame.dateTime.minute = 59;
    frame.dateTime.second = 58;
    const MediaPacket p = MediaPacket::fromFrame(frame);
    EXPECT_EQ(p.data.constData(), reinterpret_cast<const char *>(bytes));
    EXPECT_EQ(p.data.size(), 5);
    EXPECT_EQ(p.isAudio, 1);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.presentationTime, 0x2345);
    EXPECT_EQ(p.frameCounter, 0x1234567890ll);
    EXPECT_EQ(p.codecId, 27);
    EXPECT_EQ(p.frameType, 0);
    EXPECT_EQ(p.hour, 23);
    EXPECT_EQ(p.minute, 59);
    EXPECT_EQ(p.second, 58);
    const MediaPacket copy = p;
    EXPECT_EQ(copy.data.constData(), p.data.constData());
    const MediaPacket none;
    EXPECT_TRUE(none.data.isEmpty());
    EXPECT_EQ(none.frameCounter, 0);
    EXPECT_EQ(none.isAudio, 0);
}

struct ClipCase {
    const char *name;
    const char *codec;
    int width, height, frames;
    int aspect;
    int rgbTolerance; // 0: bit-exact
    int yuvTolerance;
};

void PrintTo(const ClipCase &c, std::ostream *os) {
    *os << c.name;
}

class DecoderPictures : public VideoDecoder, public ::testing::WithParamInterface<ClipCase> {};

// Every picture of the stream reaches the painted view as ffmpeg's rgb24 and the
// OpenGL view as ffmpeg's yuv420p; the stream's size suggests the aspect mode.
TEST_P(DecoderPictures, MatchFfmpeg) {
    const ClipCase c = GetParam();
    const Clip clip = makeClip(dir, c.codec, c.width, c.height, c.frames);
    ASSERT_EQ(clip.packets.size(), size_t(c.frames));
    const auto rgb = ffmpegFrames(dir, clip, "rgb24");
    const auto yuv = ffmpegFrames(dir, clip, "yuv420p");
    ASSERT_EQ(rgb.size(), size_t(c.frames));
    ASSERT_EQ(yuv.size(), size_t(c.frames));

    VelmoranH264Decoder decoder;
    VideoStreamView painted;
    Collected pictures;
    collectRgb(decoder, pictures);
    decoder.setVideoOutput(&painted);
    decoder.init(c.width, c.height, AVCodecID(clip.codecId), nullptr, 0);
    feed(decoder, clip);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == size_t(c.frames); }));
    EXPECT_TRUE(spinUntil([&] { return painted.image().width() == c.width; }));
    EXPECT_EQ(painted.image().height(), c.height);
    EXPECT_EQ(int(painted.getAspectRatio()), c.aspect);
    decoder.stop();
    auto got = pictures.take();
    for (size_t i = 0; i < rgb.size(); ++i) {
        const Difference d = compare(got[i], rgb[i]);
        EXPECT_LE(d.maxAbs, c.rgbTolerance) << "rgb picture " << i << ": " << ::testing::PrintToString(d);
    }

    // The same stream again, now for the OpenGL view: the binding outlives stop.
    OpenGLVideoStreamView gl;
    Collected planes;
    collectPlanes(decoder, gl, planes);
    decoder.setVideoOutput(&gl);
    decoder.init(c.width, c.height, AVCodecID(clip.codecId), nullptr, 0);
    feed(decoder, clip);
    ASSERT_TRUE(spinUntil([&] { return planes.count() == size_t(c.frames); }));
    EXPECT_EQ(gl.frameSize(), QSize(c.width, c.height));
    EXPECT_TRUE(spinUntil([&] { return int(gl.getAspectRatio()) == c.aspect; }));
    decoder.setVideoOutput(nullptr);
    decoder.stop();
    got = planes.take();
    for (size_t i = 0; i < yuv.size(); ++i) {
        const Difference d = compare(got[i], yuv[i]);
        EXPECT_LE(d.maxAbs, c.yuvTolerance) << "yuv picture " << i << ": " << ::testing::PrintToString(d);
    }
    EXPECT_EQ(pictures.count(), 0u) << "the painted view was unbound";
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderPictures,
                         ::testing::Values(ClipCase{"h264_1920x1080", "h264", 1920, 1080, 4, 1, 0, 0},
                                           ClipCase{"hevc_1080x1920", "hevc", 1080, 1920, 4, 2, 0, 0},
                                           ClipCase{"h264_642x362", "h264", 642, 362, 6, 1, 0, 0},
                                           ClipCase{"mjpeg_642x362", "mjpeg", 642, 362, 4, 1, 0, 0},
                                           ClipCase{"mjpeg_641x361", "mjpeg", 641, 361, 4, 1, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// ffmpeg's lutyuv with the luma mapping of an offset and a factor, as the oracle of
// the adjusted pictures: clip(clip(v * (1 + factor)) + offset), truncated; chroma as
// it is (lutyuv's default would clip it to the limited range).
std::vector<std::string> lumaFilter(int offset, double factor) {
    return {"-vf", "lutyuv=y=trunc(clip(clip(val*" + std::to_string(1 + factor) + "\\,0\\,255)+" +
                       std::to_string(offset) + "\\,0\\,255)):u=val:v=val"};
}

TEST(VideoAdjust, PercentScalesAndTable) {
    EXPECT_EQ(VideoThread::brightnessOffset(0), -127);
    EXPECT_EQ(VideoThread::brightnessOffset(50), 0);
    EXPECT_EQ(VideoThread::brightnessOffset(60), 26);
    EXPECT_EQ(VideoThread::brightnessOffset(100), 128);
    EXPECT_FLOAT_EQ(VideoThread::contrastFactor(0), -1.0f);
    EXPECT_FLOAT_EQ(VideoThread::contrastFactor(50), 0.0f);
    EXPECT_FLOAT_EQ(VideoThread::contrastFactor(75), 0.5f);
    EXPECT_FLOAT_EQ(VideoThread::contrastFactor(100), 1.0f);
    struct Row {
        int brightness;
        float contrast;
        int in, out;
    } rows[] = {
        {0, 0.0f, 0, 0},       {0, 0.0f, 255, 255},   // unchanged
        {0, -1.0f, 200, 0},    {40, -1.0f, 200, 40},  // contrast 0 %: luma 0 before the offset
        {128, 0.0f, 100, 228}, {128, 0.0f, 200, 255}, // brightness 100 %: +128, clipped
        {-127, 0.0f, 100, 0},  {0, 1.0f, 100, 200},   {0, 1.0f, 200, 255}, {26, -0.5f, 101, 76},
    };
    for (const Row &r : rows) {
        uint8_t table[256];
        VideoThread::buildLumaTable(r.brightness, r.contrast, table);
        EXPECT_EQ(table[r.in], r.out) << r.brightness << " " << r.contrast << " " << r.in;
    }
}

// Brightness and contrast change the pictures shown from the next frame on and
// never the decoder's references: predicted frames after a reset match ffmpeg's
// plain decode again, while a concurrent setter keeps changing the values.
TEST_F(VideoDecoder, BrightnessAndContrastLive) {
    const Clip clip = makeClip(dir, "h264", 320, 240, 12, 12); // one key frame, then P frames
    const auto plain = ffmpegFrames(dir, clip, "rgb24");
    const auto adjusted = ffmpegFrames(dir, clip, "rgb24", lumaFilter(26, -0.5));
    ASSERT_EQ(plain.size(), 12u);
    ASSERT_EQ(adjusted.size(), 12u);

    VelmoranH264Decoder decoder;
    VideoStreamView view;
    Collected pictures;
    collectRgb(decoder, pictures);
    decoder.setVideoOutput(&view);
    decoder.init(320, 240, AVCodecID(27), nullptr, 0);
    EXPECT_EQ(decoder.brightness(), 0);
    decoder.setBrightness(60);
    decoder.setContrast(25);
    EXPECT_EQ(decoder.brightness(), 26);
    EXPECT_FLOAT_EQ(decoder.contrast(), -0.5f);
    feed(decoder, clip, 0, 4);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 4; }));
    decoder.setBrightness(50);
    decoder.setContrast(50);
    feed(decoder, clip, 4, 8);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 8; }));
    decoder.setBrightness(60);
    decoder.setContrast(25);
    feed(decoder, clip, 8, 12);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 12; }));
    decoder.stop();
    const auto got = pictures.take();
    for (size_t i = 0; i < got.size(); ++i) {
        const bool adjustedFrame = i < 4 || i >= 8;
        const Difference d = compare(got[i], adjustedFrame ? adjusted[i] : plain[i]);
        EXPECT_EQ(d.maxAbs, 0) << "picture " << i << (adjustedFrame ? " adjusted" : " plain") << ": "
                               << ::testing::PrintToString(d);
    }

    // A new stream starts unadjusted.
    decoder.init(320, 240, AVCodecID(27), nullptr, 0);
    EXPECT_EQ(decoder.brightness(), 0);
    EXPECT_EQ(decoder.contrast(), 0.0f);

    // Setters racing the decode loop (the sanitizer builds watch this).
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); i = (i + 7) % 101) {
            decoder.setBrightness(i);
            decoder.setContrast(100 - i);
            decoder.saveSnapshot(QString::fromStdString(dir / "race.jpg"), false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    feed(decoder, clip);
    EXPECT_TRUE(spinUntil([&] { return pictures.count() == 12; }));
    done = true;
    setter.join();
    decoder.stop();
}

} // namespace

namespace {

QString qs(const std::string &s) {
    return QString::fromStdString(s);
}

std::vector<uint8_t> loadRgb(const QString &path) {
    QImage image(path);
    return image.isNull() ? std::vector<uint8_t>() : packedRgb(image);
}

// A waiting snapshot lands as a JPEG of the next picture, with the brightness and
// contrast shown, in a folder it creates; the user is told where. A save that fails
// answers false and tells the user nothing.
TEST_F(VideoDecoder, SnapshotSavesTheNextPicture) {
    const Clip clip = makeClip(dir, "h264", 640, 360, 6);
    const auto adjusted = ffmpegFrames(dir, clip, "rgb24", lumaFilter(26, -0.5));
    const auto plain = ffmpegFrames(dir, clip, "rgb24");
    QSignalSpy messages(ui->emitted(), &test_ui::UiSignals::showMessage);

    VelmoranH264Decoder decoder;
    VideoStreamView view;
    decoder.setVideoOutput(&view);
    decoder.init(640, 360, AVCodecID(27), nullptr, 0);
    decoder.setBrightness(60);
    decoder.setContrast(25);
    const QString path = qs(dir / "new/folder/shot.jpg");
    auto saved = std::async(std::launch::async, [&] { return decoder.saveSnapshot(path, true); });
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the save waits for the next picture";
    feed(decoder, clip, 0, 1);
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(saved.get());
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QImageReader(path).format(), "jpeg");
    EXPECT_EQ(QImage(path).size(), QSize(640, 360));
    EXPECT_GT(compare(loadRgb(path), adjusted[0]).psnr, 30.0);
    EXPECT_LT(compare(loadRgb(path), plain[0]).psnr, 25.0) << "the adjustment is in the snapshot";
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), qtTrId("common.messages.photos.make_snapshot.success") + "\n\n" +
                                             QDir::toNativeSeparators(path));
    EXPECT_EQ(messages[0][1].value<Dialog::Context>().getId(), Dialog::ContextId::Undefined);

    // A folder where the file should be: the save fails, and says so.
    LogCapture log;
    const QString blocked = qs(dir / "blocked.jpg");
    ASSERT_TRUE(QDir().mkpath(blocked));
    saved = std::async(std::launch::async, [&] { return decoder.saveSnapshot(blocked, true); });
    ASSERT_TRUE(testsupport::wait_threads_idle()) << "the save waits for the next picture";
    feed(decoder, clip, 1, 2);
    ASSERT_EQ(saved.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(saved.get());
    EXPECT_EQ(log.count("Error saving snapshot"), 1);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[1][0].toString(), qtTrId("common.messages.photos.make_snapshot.failed") + "\n\n" +
                                             QDir::toNativeSeparators(blocked));

    // Without waiting: false at once, the next picture serves it.
    const QString later = qs(dir / "later.jpg");
    EXPECT_FALSE(decoder.saveSnapshot(later, false));
    feed(decoder, clip, 2, 3);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(later).isFile() && messages.count() == 3; }));
    decoder.stop();
}

// No picture within the wait: false; the request stays and the next picture serves it.
TEST_F(VideoDecoder, SnapshotWaitTimesOut) {
    const Clip clip = makeClip(dir, "h264", 160, 120, 2);
    VelmoranH264Decoder decoder;
    decoder.init(160, 120, AVCodecID(27), nullptr, 0);
    const QString path = qs(dir / "late.jpg");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(decoder.saveSnapshot(path, true));
    EXPECT_GE(timer.elapsed(), VideoThread::snapshotWaitMs - 50);
    EXPECT_FALSE(QFileInfo::exists(path));
    feed(decoder, clip);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(path).isFile(); }));
    decoder.stop();
}

// A key frame of another codec: the caller stops the decoder and starts it again with
// the new codec; the view binding and the aspect suggestion follow the new stream.
TEST_F(VideoDecoder, CodecChangeRestartsTheStream) {
    const Clip h264 = makeClip(dir, "h264", 320, 240, 3);
    const Clip hevc = makeClip(dir, "hevc", 1080, 1920, 3);
    const auto expected = ffmpegFrames(dir, hevc, "rgb24");
    VelmoranH264Decoder decoder;
    VideoStreamView view;
    Collected pictures;
    collectRgb(decoder, pictures);
    decoder.setVideoOutput(&view);
    decoder.init(320, 240, AVCodecID(27), nullptr, 0);
    feed(decoder, h264);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 3; }));
    EXPECT_TRUE(spinUntil([&] { return view.getAspectRatio() == IVideoStreamView::WIDE_16_9; }));
    pictures.take();
    decoder.stop();
    EXPECT_FALSE(decoder.isInitialised());
    decoder.addPacket(mediaPacket(hevc, 0)); // dropped: not initialised
    decoder.init(1080, 1920, AVCodecID(173), nullptr, 0);
    feed(decoder, hevc);
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 3; }));
    EXPECT_TRUE(spinUntil([&] { return view.getAspectRatio() == IVideoStreamView::TALL_9_16; }));
    decoder.stop();
    const auto got = pictures.take();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(compare(got[i], expected[i]).maxAbs, 0) << "picture " << i;
}

// A codec id without a decoder, and one whose decoder cannot open: log lines, no
// picture, no crash; the thread keeps taking packets until stopped.
TEST_F(VideoDecoder, CodecsThatCannotDecode) {
    const Clip clip = makeClip(dir, "h264", 160, 120, 3);
    struct Case {
        int codecId;
        int errLines; // "err " lines: one per packet when the decoder exists but is not open
    } cases[] = {{0, 0}, {0x7fffff, 0}, {AV_CODEC_ID_PCM_ALAW, 3}};
    for (const Case &c : cases) {
        LogCapture log;
        VelmoranH264Decoder decoder;
        VideoStreamView view;
        Collected pictures;
        collectRgb(decoder, pictures);
        decoder.setVideoOutput(&view);
        decoder.init(160, 120, AVCodecID(c.codecId), nullptr, 0);
        EXPECT_EQ(log.count("Codec error!"), 1) << c.codecId;
        feed(decoder, clip);
        EXPECT_TRUE(spinUntil([&] { return decoder.videoThread().queuedPackets() == 0; }));
        EXPECT_TRUE(spinUntil([&] { return log.count("err ") == c.errLines; }, 3000)) << c.codecId;
        decoder.stop();
        EXPECT_EQ(pictures.count(), 0u) << c.codecId;
        EXPECT_EQ(log.count("err "), c.errLines) << c.codecId << "\n" << log.all().join("\n").toStdString();
        EXPECT_EQ(log.count("END"), 1);
    }
}

// Empty packets and audio (sound off) never reach the video decoder; packets before
// init are dropped uncopied.
TEST_F(VideoDecoder, DropsWhatItCannotUse) {
    const Clip clip = makeClip(dir, "h264", 160, 120, 4);
    const auto expected = ffmpegFrames(dir, clip, "rgb24");
    VelmoranH264Decoder decoder;
    VideoStreamView view;
    Collected pictures;
    collectRgb(decoder, pictures);
    decoder.setVideoOutput(&view);
    feed(decoder, clip, 0, 2); // before init
    decoder.init(160, 120, AVCodecID(27), nullptr, 0);
    for (size_t i = 0; i < clip.packets.size(); ++i) {
        MediaPacket empty = mediaPacket(clip, i);
        empty.data.clear();
        decoder.addPacket(empty); // an empty packet would drain the decoder
        MediaPacket sound = mediaPacket(clip, i);
        sound.isAudio = 1;
        decoder.addPacket(sound);
        decoder.addPacket(mediaPacket(clip, i));
    }
    ASSERT_TRUE(spinUntil([&] { return pictures.count() == 4; }));
    EXPECT_EQ(decoder.audioThread().queuedPackets(), 0);
    decoder.stop();
    const auto got = pictures.take();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(compare(got[i], expected[i]).maxAbs, 0) << "picture " << i;
}

// Binding another view replaces the binding; no view leaves the thread decoding
// without output.
TEST_F(VideoDecoder, OutputBinding) {
    const Clip clip = makeClip(dir, "h264", 160, 120, 6);
    VelmoranH264Decoder decoder;
    VideoStreamView painted;
    OpenGLVideoStreamView gl;
    Collected pictures, planes;
    collectRgb(decoder, pictures);
    collectPlanes(decoder, gl, planes);
    const VideoThread &thread = decoder.videoThread();
    decoder.init(160, 120, AVCodecID(27), nullptr, 0);
    EXPECT_EQ(thread.outputType(), -1);
    feed(decoder, clip, 0, 2); // nothing bound yet
    ASSERT_TRUE(spinUntil([&] { return thread.decodedPictures() == 2; }));
    decoder.setVideoOutput(&painted);
    EXPECT_EQ(thread.outputType(), 1);
    EXPECT_EQ(decoder.videoOutput(), &painted);
    feed(decoder, clip, 2, 3);
    ASSERT_TRUE(spinUntil([&] { return thread.decodedPictures() == 3; }));
    decoder.setVideoOutput(&gl);
    EXPECT_EQ(thread.outputType(), 0);
    feed(decoder, clip, 3, 4);
    ASSERT_TRUE(spinUntil([&] { return thread.decodedPictures() == 4; }));
    decoder.setVideoOutput(nullptr);
    feed(decoder, clip, 4, 6);
    ASSERT_TRUE(spinUntil([&] { return thread.decodedPictures() == 6; }));
    decoder.stop();
    EXPECT_EQ(pictures.count(), 1u);
    EXPECT_EQ(planes.count(), 1u);
    EXPECT_TRUE(spinUntil([&] { return painted.image().size() == QSize(160, 120); }));
    EXPECT_EQ(gl.frameSize(), QSize(160, 120));
}

// Stopping with packets queued releases each and logs it.
TEST_F(VideoDecoder, StopReleasesQueuedPackets) {
    const Clip clip = makeClip(dir, "h264", 160, 120, 5);
    VelmoranH264Decoder decoder;
    VideoStreamView view;
    decoder.setVideoOutput(&view);
    std::promise<void> entered, release;
    auto releaseFuture = release.get_future().share();
    std::atomic<int> seen{0};
    QObject::connect(
        &decoder.videoThread(), &VideoThread::imageReady, &decoder.videoThread(),
        [&](QImage) {
            if (seen++ == 0) {
                entered.set_value();
                releaseFuture.wait(); // holds the thread on its first picture
            }
        },
        Qt::DirectConnection);
    decoder.init(160, 120, AVCodecID(27), nullptr, 0);
    feed(decoder, clip);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(decoder.videoThread().queuedPackets(), 4);
    LogCapture log;
    std::thread stopper([&] { decoder.stop(); });
    EXPECT_TRUE(testsupport::wait_threads_idle()) << "the stop waits for the held thread";
    release.set_value();
    stopper.join();
    QStringList counts;
    for (const QString &line : log.all())
        if (line.startsWith("pkts count "))
            counts << line;
    EXPECT_EQ(counts, QStringList({"pkts count 4", "pkts count 3", "pkts count 2", "pkts count 1"}));
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(decoder.videoThread().queuedPackets(), 0);
}

} // namespace
