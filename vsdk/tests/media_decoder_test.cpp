// The lent packet decoder through its C exports, judged against ffmpeg's framemd5.
#include "vsdk/media/VSDK_decoder.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "media_test_support.h"

using namespace mediatest;

namespace {

// Collects what the decoder's callbacks deliver, passed to them as the user pointer, so it must
// outlive its decoder. The callbacks write on the decoder's thread while the test polls the
// counts, hence the mutex.
struct Pictures {
    std::mutex mutex;
    std::vector<std::string> rgbMd5;
    std::vector<std::string> yuvMd5;
    std::vector<int64_t> sizes;
    std::vector<std::pair<int, int>> dims;
    std::thread::id thread;

    // Keeps a hash in place of the pixels. The hash is taken before the lock, so a test polling
    // the count does not wait for it.
    static void onRgb(const uint8_t *rgb, int64_t size, int32_t w, int32_t h, void *user) {
        auto *self = static_cast<Pictures *>(user);
        std::string sum = md5(rgb, size_t(size));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->rgbMd5.push_back(sum);
        self->sizes.push_back(size);
        self->dims.emplace_back(w, h);
        self->thread = std::this_thread::get_id();
    }
    // The planes packed tightly, as ffmpeg's framemd5 hashes them.
    static void onYuv(const uint8_t *y, const uint8_t *u, const uint8_t *v, int64_t yLine, int32_t w,
                      int32_t h, void *user) {
        auto *self = static_cast<Pictures *>(user);
        std::vector<uint8_t> packed;
        // A 4:2:0 picture takes one and a half bytes a pixel: 640 x 480 gives 460,800.
        packed.reserve(size_t(w) * h * 3 / 2);
        // A line in memory may be longer than the picture is wide, so w bytes are taken from each
        // and the padding is left out of the hash.
        for (int r = 0; r < h; ++r)
            packed.insert(packed.end(), y + r * yLine, y + r * yLine + w);
        // 4:2:0 chroma lines of the test streams are the luma line halved.
        const int64_t cLine = yLine / 2;
        // U goes before V, each as h / 2 lines of w / 2 bytes; another order would change the
        // hash.
        for (const uint8_t *plane : {u, v})
            for (int r = 0; r < h / 2; ++r)
                packed.insert(packed.end(), plane + r * cLine, plane + r * cLine + w / 2);
        std::string sum = md5(packed.data(), packed.size());
        std::lock_guard<std::mutex> lock(self->mutex);
        self->yuvMd5.push_back(sum);
    }
    // Takes the lock because it is polled while the decoder's thread appends.
    size_t rgbCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return rgbMd5.size();
    }
    size_t yuvCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return yuvMd5.size();
    }
};

// A null callback means that kind of picture is not asked for. Returns the new id, or 0 if none
// was made.
int newDecoder(Pictures &pictures, bool rgb = true, bool yuv = false) {
    VSDK_DecoderInfo info;
    info.frameCallback = rgb ? &Pictures::onRgb : nullptr;
    info.yuvCallback = yuv ? &Pictures::onYuv : nullptr;
    info.userData = &pictures;
    return VSDK_createDecoder(&info, nullptr);
}

// Wraps a packet as a frame without copying its bytes. The answer is 1 for a known id and 0 for an
// unknown one; it does not tell whether a picture will come.
int send(int id, const Packet &p, bool audio = false) {
    VSDK_FrameInfo f;
    f.data = p.data.data();
    f.size = uint32_t(p.data.size());
    f.isAudio = audio;
    f.frameType = p.key ? 1 : 3;
    return VSDK_sendPacketDecoder(id, &f);
}

struct DecodeCase {
    const char *codec;
    int codecId;
};

void PrintTo(const DecodeCase &c, std::ostream *os) {
    *os << c.codec;
}

class DecoderAgainstFfmpeg : public ::testing::TestWithParam<DecodeCase> {};

} // namespace

// 640 x 480 pictures: RGB and YUV bit-exact with ffmpeg, on the decoder's thread.
TEST_P(DecoderAgainstFfmpeg, PicturesMatchFramemd5) {
    const DecodeCase c = GetParam();
    TempDir dir;
    const std::string clip = dir / "clip.es";
    makeClip(clip, c.codec, "640x480", 0.5);
    const auto packets = readPackets(clip);
    // Half a second gives 15 packets, and the check on the expected hashes below makes sure that
    // each packet stands for one picture.
    ASSERT_EQ(packets.size(), 15u);
    const auto rgbExpected = framemd5(clip, "rgb24");
    const auto yuvExpected = framemd5(clip, "yuv420p");
    ASSERT_EQ(rgbExpected.size(), packets.size());

    Pictures pictures;
    const int id = newDecoder(pictures, true, true);
    ASSERT_GT(id, 0);
    ASSERT_EQ(VSDK_initDecoder(id, 640, 480, c.codecId, nullptr, 0), 1);
    for (const auto &p : packets)
        ASSERT_EQ(send(id, p), 1);
    // Decoding runs behind the sends, so the test waits for the last picture before it closes the
    // decoder.
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() == packets.size(); }));
    // From here on the lists are read without the lock, which relies on no callback coming after
    // the close.
    ASSERT_TRUE(VSDK_closeDecoder(id));

    EXPECT_EQ(pictures.rgbMd5, rgbExpected);
    EXPECT_EQ(pictures.yuvMd5, yuvExpected);
    // 640 x 480 x 3 bytes of RGB are 921,600, with no padding between lines.
    for (auto size : pictures.sizes)
        EXPECT_EQ(size, 921600);
    EXPECT_EQ(pictures.dims.front(), std::make_pair(640, 480));
    EXPECT_NE(pictures.thread, std::this_thread::get_id());
}

// The numbers are the codec ids given to the set-up: 27 for H.264 and 173 for HEVC.
INSTANTIATE_TEST_SUITE_P(Codecs, DecoderAgainstFfmpeg,
                         ::testing::Values(DecodeCase{"h264", 27}, DecodeCase{"hevc", 173}),
                         [](const auto &info) { return std::string(info.param.codec); });

// Ids count up and are never handed out again; a closed id is unknown everywhere.
TEST(MediaDecoder, IdsAndLifecycle) {
    Pictures pictures;
    const int a = newDecoder(pictures);
    const int b = newDecoder(pictures);
    EXPECT_GE(a, 1);
    // Holds only while nothing else creates a decoder between the two calls.
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(VSDK_closeDecoder(a)); // never initialised: closes cleanly
    // Created after a was closed: the id must follow b, not take a's place.
    const int c = newDecoder(pictures);
    EXPECT_EQ(c, b + 1);

    Packet junk{{0, 0, 0, 1, 0x65, 1, 2, 3}, true};
    EXPECT_FALSE(VSDK_closeDecoder(a));
    EXPECT_EQ(send(a, junk), 0);
    EXPECT_EQ(VSDK_initDecoder(a, 64, 64, 27, nullptr, 0), 0);
    // The id alone decides the answer: a null frame gets 1 from an open decoder and 0 from a
    // closed one.
    EXPECT_EQ(VSDK_sendPacketDecoder(b, nullptr), 1);
    EXPECT_EQ(VSDK_sendPacketDecoder(a, nullptr), 0);
    // Without an info block no decoder is made; 0 is free to say so, since ids start at 1.
    EXPECT_EQ(VSDK_createDecoder(nullptr, nullptr), 0);
    EXPECT_FALSE(VSDK_closeDecoder(0));
    EXPECT_FALSE(VSDK_closeDecoder(-5));
    EXPECT_TRUE(VSDK_closeDecoder(b));
    EXPECT_TRUE(VSDK_closeDecoder(c));
}

// Frames before init and audio frames are dropped: only the video sent afterwards
// comes out, in full.
TEST(MediaDecoder, DropsFramesBeforeInitAndAudio) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    const auto expected = framemd5(clip, "rgb24");

    Pictures pictures;
    const int id = newDecoder(pictures);
    // Answered with 1 although it is dropped, because the id is known.
    EXPECT_EQ(send(id, packets[0]), 1); // before init: dropped
    ASSERT_EQ(VSDK_initDecoder(id, 160, 120, 27, nullptr, 0), 1);
    for (const auto &p : packets) {
        // If the audio flag were ignored, the decoder would get each packet twice and the hashes
        // would no longer match.
        EXPECT_EQ(send(id, p, true), 1); // the same bytes flagged as audio
        EXPECT_EQ(send(id, p), 1);
    }
    // At least, not exactly: a surplus picture then shows in the comparison of hashes below
    // instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() >= packets.size(); }));
    EXPECT_TRUE(VSDK_closeDecoder(id));
    EXPECT_EQ(pictures.rgbMd5, expected);
}

// A stream larger than the decoder was set up for is scaled onto the set-up size;
// the buffer is never overrun and the YUV callback sees no picture of a foreign size.
TEST(MediaDecoder, OtherPictureSizeIsScaledNotOverrun) {
    TempDir dir;
    const std::string clip = dir / "big.h264";
    makeClip(clip, "h264", "640x480", 0.2);
    const auto packets = readPackets(clip);
    // The match is bit for bit, so ffmpeg has to scale with the same bicubic filter as the
    // decoder.
    const auto expected = framemd5(clip, "rgb24", {"-vf", "scale=320:240:flags=bicubic"});

    Pictures pictures;
    const int id = newDecoder(pictures, true, true);
    ASSERT_EQ(VSDK_initDecoder(id, 320, 240, 27, nullptr, 0), 1);
    for (const auto &p : packets)
        send(id, p);
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() == packets.size(); }));
    EXPECT_TRUE(VSDK_closeDecoder(id));
    // Each RGB picture has the set-up size, 230,400 bytes, not the 921,600 of the stream.
    for (auto size : pictures.sizes)
        EXPECT_EQ(size, 320 * 240 * 3);
    EXPECT_EQ(pictures.dims.back(), std::make_pair(320, 240));
    EXPECT_EQ(pictures.yuvCount(), 0u);
    EXPECT_EQ(pictures.rgbMd5, expected);
}

// Broken input and impossible set-ups leave the decoder answering, never crashing.
TEST(MediaDecoder, BadInputIsSurvived) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.2);
    const auto packets = readPackets(clip);

    Pictures pictures;
    const int id = newDecoder(pictures);
    struct Setup {
        int w, h, codec;
    };
    // In turn: no width, negative sizes, a picture whose RGB would take 30,000,000,000 bytes,
    // codec 0 and an unknown codec id.
    for (const Setup s : {Setup{0, 120, 27}, Setup{-1, -1, 27}, Setup{100000, 100000, 27}, Setup{160, 120, 0},
                          Setup{160, 120, 999999}}) {
        // The answer is 1 even for a set-up that cannot work, and the packets sent after it are
        // accepted too.
        EXPECT_EQ(VSDK_initDecoder(id, s.w, s.h, s.codec, nullptr, 0), 1);
        for (const auto &p : packets)
            EXPECT_EQ(send(id, p), 1);
    }
    // Garbage, then a real stream after a re-init: the real pictures still come out.
    EXPECT_EQ(VSDK_initDecoder(id, 160, 120, 27, packets[0].data.data(), -7), 1);
    // A fixed pattern, the same on each run; 131 is odd, so it passes through all 256 byte values.
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 131 + 7);
    EXPECT_EQ(send(id, Packet{garbage, true}), 1);
    for (const auto &p : packets)
        send(id, p);
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() >= packets.size(); }));
    EXPECT_TRUE(VSDK_closeDecoder(id));
    // Covers the pictures of the whole test, so none may come out in a size from the impossible
    // set-ups: 160 x 120 x 3 is 57,600.
    for (auto size : pictures.sizes)
        EXPECT_EQ(size, 160 * 120 * 3);
}

// A running decoder set up again switches codec and size.
TEST(MediaDecoder, ReinitSwitchesStream) {
    TempDir dir;
    const std::string first = dir / "a.h264";
    const std::string second = dir / "b.hevc";
    makeClip(first, "h264", "160x120", 0.2);
    makeClip(second, "hevc", "320x240", 0.2);
    const auto a = readPackets(first);
    const auto b = readPackets(second);

    Pictures pictures;
    const int id = newDecoder(pictures);
    ASSERT_EQ(VSDK_initDecoder(id, 160, 120, 27, nullptr, 0), 1);
    for (const auto &p : a)
        send(id, p);
    // The second set-up must wait until the first stream is out in full; a picture lost in the
    // switch would also shift the place where the second stream's hashes begin.
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() == a.size(); }));
    ASSERT_EQ(VSDK_initDecoder(id, 320, 240, 173, nullptr, 0), 1);
    for (const auto &p : b)
        send(id, p);
    ASSERT_TRUE(waitUntil([&] { return pictures.rgbCount() == a.size() + b.size(); }));
    EXPECT_TRUE(VSDK_closeDecoder(id));
    EXPECT_EQ(pictures.dims.back(), std::make_pair(320, 240));
    const auto expected = framemd5(second, "rgb24");
    // Skips the a.size() hashes of the first stream and compares only those made after the switch.
    EXPECT_EQ(std::vector<std::string>(pictures.rgbMd5.begin() + long(a.size()), pictures.rgbMd5.end()),
              expected);
}

// Several decoders fed from several threads while others close.
TEST(MediaDecoder, ParallelStreams) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.5);
    const auto packets = readPackets(clip);
    const auto expected = framemd5(clip, "rgb24");

    // Each stream has its own id and its own Pictures, so a picture delivered to the wrong decoder
    // shows up as a wrong count or hash.
    constexpr int streams = 4;
    Pictures pictures[streams];
    int ids[streams];
    for (int i = 0; i < streams; ++i) {
        ids[i] = newDecoder(pictures[i]);
        ASSERT_EQ(VSDK_initDecoder(ids[i], 160, 120, 27, nullptr, 0), 1);
    }
    std::vector<std::thread> feeders;
    // i is captured by value because the loop changes it while the threads already run; the rest
    // is shared by reference and outlives the join.
    for (int i = 0; i < streams; ++i)
        feeders.emplace_back([&, i] {
            for (const auto &p : packets)
                send(ids[i], p);
        });
    for (auto &t : feeders)
        t.join();
    // The decoders are closed one by one while later ones may still be working through their
    // packets.
    for (int i = 0; i < streams; ++i) {
        ASSERT_TRUE(waitUntil([&] { return pictures[i].rgbCount() == packets.size(); }));
        EXPECT_TRUE(VSDK_closeDecoder(ids[i]));
        EXPECT_EQ(pictures[i].rgbMd5, expected);
    }
}

// A callback that tries to close its own decoder is refused instead of waiting for
// its own thread; the decoder goes on.
TEST(MediaDecoder, CallbackCannotCloseItsOwnDecoder) {
    TempDir dir;
    const std::string clip = dir / "clip.h264";
    makeClip(clip, "h264", "160x120", 0.2);
    const auto packets = readPackets(clip);

    // Shared between the decoder's thread and the test, hence the atomics.
    struct Self {
        std::atomic<int> id{0};
        std::atomic<int> refused{0};
        std::atomic<int> seen{0};
    } self;
    VSDK_DecoderInfo info;
    info.frameCallback = [](const uint8_t *, int64_t, int32_t, int32_t, void *user) {
        auto *s = static_cast<Self *>(user);
        // The refusal is counted before the picture, so once seen reaches the packet count,
        // refused is complete as well.
        if (!VSDK_closeDecoder(s->id.load()))
            s->refused.fetch_add(1);
        s->seen.fetch_add(1);
    };
    info.userData = &self;
    // The id is stored before the set-up and the first packet, so the callback never reads the
    // initial 0.
    self.id = VSDK_createDecoder(&info, nullptr);
    ASSERT_EQ(VSDK_initDecoder(self.id, 160, 120, 27, nullptr, 0), 1);
    for (const auto &p : packets)
        send(self.id, p);
    ASSERT_TRUE(waitUntil([&] { return size_t(self.seen.load()) == packets.size(); }));
    EXPECT_EQ(self.refused.load(), int(packets.size()));
    // The same call from the test's thread succeeds, so the refusals left the decoder open and
    // closable.
    EXPECT_TRUE(VSDK_closeDecoder(self.id));
}
