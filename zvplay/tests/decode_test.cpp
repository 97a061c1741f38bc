// The decoders against ffmpeg's own decode of clips made by ffmpeg, through the vendor
// library stand-ins; their creation blocks, failures and process-wide rules.
#include "core/runtime_table.h"
#include "core/settings.h"
#include "decode/ffmpeg_api.h"
#include "decode/ffmpeg_decoder.h"
#include "decode/hisi_decoders.h"
#include "test_util.h"

#include "parameter_sets.h"

#include "platform/debug_output.h"
#include "platform/graphics_adapters.h"
#include "platform/hisilicon/hi_video_decoders.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

using namespace zvplay;
using zvtest::TempDir;

namespace {

// The stand-in libraries' fault switches (the same library objects the player loads).
struct StandIn {
    explicit StandIn(const char *name) {
        handle = dlopen((zvtest::standInDir() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            control = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "HiStandInControl"));
            lastCreate = reinterpret_cast<int (*)(void *, uint32_t)>(dlsym(handle, "HiStandInLastCreate"));
            control(HI_STANDIN_RESET, 0);
        }
    }
    // Runs at the end of the test body, before TearDown unloads the player's own handle. The
    // library can therefore outlive this dlclose, and a switch left on would still be in force;
    // the reset comes first.
    ~StandIn() {
        if (handle) {
            control(HI_STANDIN_RESET, 0);
            dlclose(handle);
        }
    }
    void *handle = nullptr;
    int (*control)(int, int) = nullptr;
    int (*lastCreate)(void *, uint32_t) = nullptr;
};

// Diagnostic lines written while it lives.
class DiagCapture {
public:
    // The sink holds a pointer to this object, so the capture must stay where it was built. The
    // lock lets a line arrive on one thread while the test reads the text on another.
    DiagCapture() {
        platform::setDebugSink([this](const std::string &line) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += line;
        });
    }
    // The sink goes before the mutex and the text do, as members are destroyed after this body has
    // run.
    ~DiagCapture() { platform::setDebugSink({}); }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Works on a copy, so the lock is not held during the search. Each search starts one character
    // after the last hit, which counts overlapping matches too: "aa" is found twice in "aaa".
    size_t count(const std::string &needle) {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// Standard error written while it lives.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, so output that C libraries write to stderr is caught as well.
    // The flush sends earlier buffered text to the old target, and the dup must come before dup2,
    // which would otherwise close the last way back.
    explicit StderrCapture(const std::string &file) : file_(file) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 2);
        close(fd);
    }
    // Flushes while descriptor 2 still points at the file, then restores it and reads the file
    // back. Setting saved_ to -1 makes a second call skip the restore, so the destructor can
    // follow an explicit finish.
    std::string finish() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        const auto bytes = zvtest::readFile(file_);
        return std::string(bytes.begin(), bytes.end());
    }
    // Puts standard error back even when a failed ASSERT leaves the test early.
    ~StderrCapture() { finish(); }

private:
    std::string file_;
    int saved_ = -1;
};

// One encoded clip with its reference pictures. Unit k is the input for one Decode call; picture k
// starts in raw at k * width * height * 3 / 2, which is 38016 bytes per picture at 176x144.
struct Clip {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> raw; // ffmpeg's own decode, I420
    int width = 0, height = 0;
};

// Encodes a test pattern, then lets ffmpeg decode that same file for the reference. If encoding
// fails the units stay empty, so callers assert the unit count before they use the clip. Both
// results are read into memory, which lets a later call reuse the file names in the same
// directory.
Clip makeClip(const TempDir &dir, const std::string &encoder, const std::string &format,
              const std::string &refPixFmt, int width, int height, int frames) {
    Clip c;
    c.width = width;
    c.height = height;
    const std::string clip = dir.path("clip." + format), raw = dir.path("clip.yuv");
    int status = -1;
    zvtest::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                    std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) + " " + encoder +
                    " -f " + format + " " + clip,
                &status);
    if (status != 0)
        return c;
    zvtest::run("ffmpeg -v error -y -i " + clip + " -f rawvideo -pix_fmt " + refPixFmt + " " + raw, &status);
    c.raw = zvtest::readFile(raw);
    c.units = zvtest::accessUnits(clip);
    return c;
}

// Rows of the decoded planes against picture k of the reference.
::testing::AssertionResult samePicture(const DecodedPicture &p, const Clip &c, size_t k) {
    // I420 holds a full Y plane and two quarter-size chroma planes: 352x288 gives 101376 + 2 *
    // 25344 = 152064 bytes. Width and height must be even for these offsets to hold.
    const size_t w = size_t(c.width), h = size_t(c.height), frameBytes = w * h * 3 / 2;
    if ((k + 1) * frameBytes > c.raw.size())
        return ::testing::AssertionFailure() << "no reference picture " << k;
    if (p.width != c.width || p.height != c.height || !p.y || !p.u || !p.v)
        return ::testing::AssertionFailure() << "picture " << k << " is " << p.width << "x" << p.height;
    const uint8_t *ref = c.raw.data() + k * frameBytes;
    // Compared row by row because the decoder's stride may be wider than the picture; bytes beyond
    // the width are not looked at.
    for (size_t row = 0; row < h; ++row)
        if (std::memcmp(p.y + row * size_t(p.yStride), ref + row * w, w) != 0)
            return ::testing::AssertionFailure() << "picture " << k << " Y row " << row;
    for (size_t row = 0; row < h / 2; ++row) {
        if (std::memcmp(p.u + row * size_t(p.uvStride), ref + w * h + row * w / 2, w / 2) != 0)
            return ::testing::AssertionFailure() << "picture " << k << " U row " << row;
        // V follows Y and U, a whole plane plus a quarter: at 176x144, U starts at 25344 and V at
        // 31680.
        if (std::memcmp(p.v + row * size_t(p.uvStride), ref + w * h * 5 / 4 + row * w / 2, w / 2) != 0)
            return ::testing::AssertionFailure() << "picture " << k << " V row " << row;
    }
    return ::testing::AssertionSuccess();
}

class Decoders : public ::testing::Test {
protected:
    // The mode is set before the libraries load, so each test starts from mode 4 whatever the one
    // before it left. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_FALSE(zvtest::standInDir().empty());
        setLibraryMode(4);
        LoadDeviceLibraries(zvtest::standInDir().c_str());
    }
    // The limit, the adapter list, the decode device and the loaded libraries are shared by the
    // whole process. Restoring them here, after a failed test too, keeps one test's settings out
    // of the next.
    void TearDown() override {
        FreeDeviceLibraries();
        setHardwareDecodeLimit(INT32_MAX);
        platform::setGraphicsAdapters({});
        platform::setHardwareDecodeDevice({});
        FreeFFmpegLibraries();
    }
    TempDir dir;
};

// A frame with a valid header and a token payload, one start code and one byte, for tests that end
// at creation or refusal and need no real picture. The last header value is channel 3, which the
// diagnostic lines repeat as ch:3.
std::vector<uint8_t> headerOnly(uint8_t codec, uint16_t w, uint16_t h, uint8_t fps) {
    return zvtest::videoFrame('I', codec, {0, 0, 0, 1, 0x65}, {w, h, fps, 3});
}

} // namespace

TEST_F(Decoders, ThreeCodecsDecodeToFfmpegsOwnPictures) {
    struct Case {
        const char *name;
        uint8_t codec;
        std::string encoder, format, refPixFmt;
        std::unique_ptr<CBaseDecoder> (*make)();
    };
    // The clips have no B-frames, so pictures come out in the order the units go in, and the n-th
    // picture shown can be held against the n-th reference.
    const Case cases[] = {
        {"H.264", 1, "-c:v libx264 -preset veryfast -bf 0 -g 5 -pix_fmt yuv420p", "h264", "yuv420p",
         [] { return std::unique_ptr<CBaseDecoder>(new CHisi264Decoder); }},
        {"H.265", 7,
         "-c:v libx265 -preset veryfast -x265-params bframes=0:keyint=5:log-level=error -pix_fmt yuv420p",
         "hevc", "yuv420p", [] { return std::unique_ptr<CBaseDecoder>(new CHisi265Decoder); }},
        // The JPEG planes are full range; ffmpeg's own planes of them are yuvj420p.
        {"MJPEG", 4, "-c:v mjpeg -pix_fmt yuvj420p", "mjpeg", "yuvj420p",
         [] { return std::unique_ptr<CBaseDecoder>(new CHisiMJPEGDecoder); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = makeClip(dir, c.encoder, c.format, c.refPixFmt, 352, 288, 8);
        ASSERT_EQ(clip.units.size(), 8u);
        auto decoder = c.make();
        // Counted apart from k, so a decoder that answers "no picture" for a unit is still
        // compared with the next reference in line. The final count then demands that all eight
        // pictures came out.
        size_t shown = 0;
        for (size_t k = 0; k < clip.units.size(); ++k) {
            auto frame = zvtest::videoFrame(k == 0 ? 'I' : 'P', c.codec, clip.units[k], {352, 288, 25, 5},
                                            uint32_t(k));
            DecodedPicture picture;
            const int r = decoder->Decode(frame.data(), picture);
            if (r == kDecodeNoPicture)
                continue;
            ASSERT_EQ(r, 0) << "frame " << k;
            EXPECT_TRUE(samePicture(picture, clip, shown));
            ++shown;
        }
        EXPECT_EQ(shown, clip.units.size());
        EXPECT_EQ(decoder->channel(), 5);
    }
}

// Alternates Decode and DecodeSoftware on one object. With a key interval of 4 and no B-frames,
// pictures 1 to 3 build on the ones before them, so they match only if both calls feed the same
// decoder state. Codec 8 must be accepted by the H.265 decoder just like 7.
TEST_F(Decoders, H265StreamModeAndSoftwareDecodeGiveTheSamePictures) {
    const Clip clip =
        makeClip(dir, "-c:v libx265 -preset veryfast -x265-params bframes=0:keyint=4:log-level=error", "hevc",
                 "yuv420p", 176, 144, 4);
    ASSERT_EQ(clip.units.size(), 4u);
    CHisi265Decoder decoder;
    for (size_t k = 0; k < clip.units.size(); ++k) {
        auto frame = zvtest::videoFrame('P', 8, clip.units[k], {176, 144, 25, 0});
        DecodedPicture picture;
        ASSERT_EQ(
            k % 2 ? decoder.DecodeSoftware(frame.data(), picture) : decoder.Decode(frame.data(), picture), 0);
        EXPECT_TRUE(samePicture(picture, clip, k));
    }
}

TEST_F(Decoders, CreationBlocksCarryTheSizeAndTheModeWord) {
    StandIn h264(HI_H264_LIBRARY), h265(HI_H265_LIBRARY), mjpeg(HI_MJPEG_LIBRARY);
    ASSERT_TRUE(h264.handle && h265.handle && mjpeg.handle);
    struct Case {
        int libraryMode;
        uint16_t w, h;
        uint8_t fps;
        bool multiThreaded;
    };
    // The rows sit on the edges of the multi-threading rule: library mode 4, at least 20 frames a
    // second, and either a width of 1920 or a height of 1080. 1920x720 and 1280x1080 qualify,
    // while 1919x1079, 19 frames a second and mode 1 each turn it off.
    const Case cases[] = {{4, 1920, 1080, 25, true},  {4, 1920, 720, 20, true},   {4, 1280, 1080, 30, true},
                          {4, 1919, 1079, 30, false}, {4, 1920, 1080, 19, false}, {1, 1920, 1080, 25, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.fps) +
                     " mode " + std::to_string(c.libraryMode));
        setLibraryMode(c.libraryMode);
        CHisi264Decoder d264;
        ASSERT_EQ(d264.Open(headerOnly(1, c.w, c.h, c.fps).data()), 0);
        HiH264CreateAttr a{};
        // The answer must equal the size of the struct, so a creation block of another length
        // fails here before its fields are read.
        ASSERT_EQ(h264.lastCreate(&a, sizeof a), int(sizeof a));
        EXPECT_EQ(a.reserved0 | a.reserved1 | a.reserved2, 0u);
        // H.264 sizes are passed in macroblocks of 16 pixels, rounded up: a height of 1080 gives
        // 1095 / 16 = 68, and a width of 1919 gives 1934 / 16 = 120.
        EXPECT_EQ(a.widthMbs, (c.w + 15u) / 16);
        EXPECT_EQ(a.heightMbs, (c.h + 15u) / 16);
        EXPECT_EQ(a.refFrames, 2u);
        EXPECT_EQ(a.mode, c.multiThreaded ? 32u : 0u);
        EXPECT_EQ(a.userData, nullptr);

        CHisi265Decoder d265;
        ASSERT_EQ(d265.Open(headerOnly(7, c.w, c.h, c.fps).data()), 0);
        IHW265DCreateParams p{};
        ASSERT_EQ(h265.lastCreate(&p, sizeof p), int(sizeof p));
        // Unlike H.264, width and height go in as plain pixels, not rounded. Word 9 carries the
        // threading choice as 0 or 1; the other words are the same for every row.
        const uint32_t expected[14] = {0, c.w, c.h, 4, 16, 16, 64, 8, 0, c.multiThreaded ? 1u : 0u,
                                       0, 0,   0,   0};
        EXPECT_EQ(std::memcmp(p.words, expected, sizeof expected), 0);
        EXPECT_TRUE(p.alloc && p.free && p.log);

        CHisiMJPEGDecoder dj;
        // One less than the table's size, so the rounding has work to do. The block takes pixels
        // rounded up to a multiple of 16: a header of 1919x1079 must give 1920x1088, which the
        // expressions below reach as (1920 + 14) and (1080 + 14) with the low four bits cleared.
        ASSERT_EQ(dj.Open(headerOnly(4, uint16_t(c.w - 1), uint16_t(c.h - 1), c.fps).data()), 0);
        HiMJPEGCreateAttr m{};
        ASSERT_EQ(mjpeg.lastCreate(&m, sizeof m), int(sizeof m));
        EXPECT_EQ(m.width, (c.w + 14u) & ~15u);
        EXPECT_EQ(m.height, (c.h + 14u) & ~15u);
    }
}

TEST_F(Decoders, RefusedCreationIsAResourcesShortage) {
    StandIn h264(HI_H264_LIBRARY), h265(HI_H265_LIBRARY), mjpeg(HI_MJPEG_LIBRARY);
    DiagCapture diag;
    // Each library keeps its own switch, so the refusal has to be armed in all three.
    for (StandIn *s : {&h264, &h265, &mjpeg})
        s->control(HI_STANDIN_REFUSE_CREATE, 1);
    DecodedPicture p;
    CHisi264Decoder a;
    EXPECT_EQ(a.Decode(headerOnly(1, 640, 480, 25).data(), p), kDecodeNoResources);
    CHisi265Decoder b;
    EXPECT_EQ(b.Decode(headerOnly(7, 640, 480, 25).data(), p), kDecodeNoResources);
    CHisiMJPEGDecoder c;
    EXPECT_EQ(c.Decode(headerOnly(4, 640, 480, 25).data(), p), kDecodeNoResources);
    EXPECT_EQ(diag.count("===zv [resources shortage] h264, w:640, h:480, ch:3"), 1u) << diag.text();
    EXPECT_EQ(diag.count("===zv [resources shortage] h265 ret:80000001, w:640, h:480, ch:3"), 1u)
        << diag.text();
    EXPECT_EQ(diag.count("===zv [resources shortage] mjpeg, w:640, h:480, ch:3"), 1u) << diag.text();
    // The refusal was for one creation: the next Open succeeds.
    EXPECT_EQ(a.Open(headerOnly(1, 640, 480, 25).data()), 0);
}

TEST_F(Decoders, MissingLibraryOrSizeCannotOpen) {
    DecodedPicture p;
    CHisi264Decoder zero;
    EXPECT_EQ(zero.Decode(headerOnly(1, 0, 480, 25).data(), p), kDecodeFailed);
    CHisiMJPEGDecoder zeroHeight;
    EXPECT_EQ(zeroHeight.Decode(headerOnly(4, 640, 0, 25).data(), p), kDecodeFailed);
    // Built without an API table, as when the library is not there; the frame itself is in order,
    // so the missing table alone must cause the failure.
    CHisi265Decoder none(nullptr);
    EXPECT_EQ(none.Decode(headerOnly(7, 640, 480, 25).data(), p), kDecodeFailed);
    // The size is valid this time, so the refusal is DecodeToList's own. The list goes in with
    // three entries and must come back empty, leaving a caller no stale pictures to walk through.
    std::vector<DecodedPicture> list(3);
    EXPECT_EQ(zero.DecodeToList(headerOnly(1, 64, 64, 25).data(), list), kDecodeFailed);
    EXPECT_TRUE(list.empty());
    // Each way into this class fails, even with a well-formed frame, yet it still reports the
    // FFmpeg kind. A caller has to be ready to replace it with another decoder.
    CFFmpegDecoderAndRender render;
    EXPECT_EQ(render.Open(headerOnly(1, 64, 64, 25).data()), kDecodeFailed);
    EXPECT_EQ(render.Decode(headerOnly(1, 64, 64, 25).data(), p), kDecodeFailed);
    EXPECT_EQ(render.DecodeSoftware(headerOnly(1, 64, 64, 25).data(), p), kDecodeFailed);
    EXPECT_EQ(render.kind(), CBaseDecoder::kFFmpeg);
}

TEST_F(Decoders, H265VersionBelow1900LeavesTheDecoderMissing) {
    StandIn h265(HI_H265_LIBRARY);
    DiagCapture diag;
    h265.control(HI_STANDIN_VERSION, 1899);
    LoadDeviceLibraries(zvtest::standInDir().c_str());
    EXPECT_FALSE(runtimeTable().h265);
    EXPECT_TRUE(runtimeTable().h264);
    EXPECT_EQ(diag.count("[null ch:0 this:"), 1u);
    EXPECT_EQ(diag.count("===zv h265 decoder version too low\n"), 1u) << diag.text();
    CHisi265Decoder d;
    DecodedPicture p;
    EXPECT_EQ(d.Decode(headerOnly(7, 640, 480, 25).data(), p), kDecodeFailed);
    // The limit is inclusive: 1899 is refused and 1900 accepted, and a later load recovers from
    // the earlier refusal.
    h265.control(HI_STANDIN_VERSION, 1900);
    LoadDeviceLibraries(zvtest::standInDir().c_str());
    EXPECT_TRUE(runtimeTable().h265);
}

TEST_F(Decoders, StatusOneIsNoPictureYetAndTheDecoderGoesOn) {
    StandIn h265(HI_H265_LIBRARY);
    const Clip clip =
        makeClip(dir, "-c:v libx265 -preset veryfast -x265-params bframes=0:keyint=3:log-level=error", "hevc",
                 "yuv420p", 176, 144, 3);
    ASSERT_EQ(clip.units.size(), 3u);
    CHisi265Decoder d;
    DecodedPicture p;
    h265.control(HI_STANDIN_NEED_MORE, 1);
    auto first = zvtest::videoFrame('I', 7, clip.units[0], {176, 144, 25, 0});
    EXPECT_EQ(d.Decode(first.data(), p), kDecodeNoPicture);
    EXPECT_EQ(p.y, nullptr);
    auto second = zvtest::videoFrame('P', 7, clip.units[1], {176, 144, 25, 0});
    ASSERT_EQ(d.Decode(second.data(), p), 0);
    // Compared with picture 1, not 0: the picture held back is not delivered later. Picture 1
    // builds on picture 0, so a match also shows that the first unit was taken in.
    EXPECT_TRUE(samePicture(p, clip, 1));
    // One creation in total: an answer of "no picture yet" must not make the decoder build a new
    // library instance.
    EXPECT_EQ(h265.control(HI_STANDIN_CREATED, -2), 1);
    // A library error answers -1.
    h265.control(HI_STANDIN_FAIL_DECODE, 1);
    auto third = zvtest::videoFrame('P', 7, clip.units[2], {176, 144, 25, 0});
    EXPECT_EQ(d.Decode(third.data(), p), kDecodeFailed);
}

namespace {
// A library that asks to be called again forever.
int again(void *, const IHW265DInput *, IHW265DOutput *out) {
    out->status = IHW265D_CONTINUE;
    out->consumed = 0;
    return 0;
}
int againTakingAll(void *, const IHW265DInput *in, IHW265DOutput *out) {
    out->status = IHW265D_CONTINUE;
    out->consumed = in->length;
    return 0;
}
int created(void **h, const IHW265DCreateParams *) {
    // Creation has to hand back a handle that is not null; the address of a static serves, and
    // there is nothing for the matching destroy to release.
    static int dummy;
    *h = &dummy;
    return 0;
}
int deleted(void *) {
    return 0;
}
} // namespace

// A library that says "continue" without consuming input would keep the loop turning for good, so
// no progress must end as a failure. When the whole input is consumed and no picture has come, the
// same status is an ordinary "no picture".
TEST_F(Decoders, H265LoopEndsWhenNothingIsTakenOrAllIsUsed) {
    auto stuck = std::make_shared<Hi265Api>();
    stuck->create = created;
    stuck->destroy = deleted;
    stuck->decodeFrame = again;
    CHisi265Decoder a(stuck);
    DecodedPicture p;
    EXPECT_EQ(a.Decode(headerOnly(7, 64, 64, 25).data(), p), kDecodeFailed);
    auto greedy = std::make_shared<Hi265Api>(*stuck);
    greedy->decodeFrame = againTakingAll;
    CHisi265Decoder b(greedy);
    EXPECT_EQ(b.Decode(headerOnly(7, 64, 64, 25).data(), p), kDecodeNoPicture);
}

TEST_F(Decoders, H265AllocatorRefusesZeroAndReportsFailure) {
    DiagCapture diag;
    EXPECT_EQ(CHisi265Decoder::Allocate(2, 0), nullptr);
    void *block = CHisi265Decoder::Allocate(2, 4096);
    ASSERT_NE(block, nullptr);
    CHisi265Decoder::Free(2, block);
    CHisi265Decoder::Free(2, nullptr);
    // Neither the refused zero-size request nor freeing null may write a diagnostic line.
    EXPECT_EQ(diag.text(), "");
}

TEST_F(Decoders, FirstPictureOfEachDecoderWritesOneLine) {
    const Clip clip = makeClip(dir, "-c:v libx264 -preset veryfast -bf 0", "h264", "yuv420p", 176, 144, 3);
    ASSERT_EQ(clip.units.size(), 3u);
    DiagCapture diag;
    // Two decoders take three pictures each. Two lines in the end mean one per object; a line per
    // picture would give six, and a flag shared by the process would give one.
    for (int object = 0; object < 2; ++object) {
        CHisi264Decoder d;
        for (const auto &unit : clip.units) {
            auto frame = zvtest::videoFrame('P', 2, unit, {176, 144, 25, 9});
            DecodedPicture p;
            ASSERT_EQ(d.Decode(frame.data(), p), 0);
        }
    }
    EXPECT_EQ(diag.count("===zv h264 decoder channel:9, flag:0, w:176, h:144, y:"), 2u) << diag.text();
    EXPECT_EQ(diag.count("[null ch:9 this:"), 2u);
}

// ---- CFFmpegDecoder ----

TEST_F(Decoders, FFmpegDecoderNeedsTheLibrariesAndAKnownCodec) {
    DecodedPicture p;
    // A null API table stands for libraries that were never loaded, and Decode must refuse before
    // it touches them.
    CFFmpegDecoder unloaded(true, nullptr);
    EXPECT_EQ(unloaded.Decode(headerOnly(1, 1920, 1080, 25).data(), p), kDecodeFailed);
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    for (uint8_t codec : {3, 6, 0, 11}) {
        CFFmpegDecoder d(true);
        EXPECT_EQ(d.Open(headerOnly(codec, 1920, 1080, 25).data()), kDecodeFailed) << int(codec);
    }
    // MJPEG never goes to the hardware, and this class decodes nothing without it.
    CFFmpegDecoder mjpeg(true);
    EXPECT_EQ(mjpeg.Open(headerOnly(4, 1920, 1080, 25).data()), kDecodeFailed);
    EXPECT_FALSE(mjpeg.hardwareInUse());
    // Same codec and size as a stream meant for hardware, so the false flag is what refuses it.
    // The count of hardware decoders must still be zero after all these failed opens.
    CFFmpegDecoder software(false);
    EXPECT_EQ(software.Open(headerOnly(1, 1920, 1080, 25).data()), kDecodeFailed);
    EXPECT_EQ(CFFmpegDecoder::hardwareCount(), 0);
}

TEST_F(Decoders, FFmpegLoadingNeedsBothLibraries) {
    EXPECT_EQ(LoadFFmpegLibraries(dir.path().c_str()), -1);
    EXPECT_FALSE(ffmpegApi());
    // The links are added one at a time to an empty directory, so each step shows which library is
    // missing. A half-complete set must fail like an empty one and leave no API table behind.
    const std::string lib = "/usr/lib/x86_64-linux-gnu/";
    zvtest::run("ln -s " + lib + avutilLibraryName() + " " + dir.path());
    EXPECT_EQ(LoadFFmpegLibraries(dir.path().c_str()), -1); // avcodec still missing
    zvtest::run("ln -s " + lib + avcodecLibraryName() + " " + dir.path());
    ASSERT_EQ(LoadFFmpegLibraries(dir.path().c_str()), 0);
    ASSERT_TRUE(ffmpegApi());
    EXPECT_TRUE(ffmpegApi()->usable);
    EXPECT_FALSE(ffmpegApi()->denyListHit);
    FreeFFmpegLibraries();
    EXPECT_FALSE(ffmpegApi());
}

TEST_F(Decoders, DenyListedAdapterKeepsEveryDecoderOffTheHardware) {
    struct Case {
        platform::GraphicsAdapterList adapters;
        bool hit;
    };
    // One listed name is enough for a hit, wherever it stands among the adapters: the first row
    // has an unlisted one ahead of it.
    const Case cases[] = {
        {{true, {"Intel(R) UHD Graphics 630", "NVIDIA GeForce GT 730"}}, true},
        {{true, {"ATI Radeon HD 4600 Series"}}, true},
        {{true, {"NVIDIA GeForce GT 7300"}}, false}, // exact names only
        {{true, {"ati radeon hd 4600 series"}}, false},
        {{false, {"NVIDIA GeForce GT 730"}}, false}, // the list cannot be read: no hit
        {{true, {}}, false},
    };
    for (const Case &c : cases) {
        // The adapter list must be in place before loading, because the loaded API table carries
        // the result of the check; that is why each row loads again.
        platform::setGraphicsAdapters(c.adapters);
        EXPECT_EQ(CheckDecodeAdapters(), !c.hit);
        ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
        CFFmpegDecoder d(true);
        EXPECT_EQ(d.hardwareInUse(), !c.hit);
        if (c.hit) {
            DecodedPicture p;
            EXPECT_EQ(d.Decode(headerOnly(1, 1920, 1080, 25).data(), p), kDecodeFailed);
            // Close answers with what the constructor was asked for, 1, though the deny list keeps
            // the hardware off before and after it.
            EXPECT_EQ(d.Close(), 1); // the requested flag
            EXPECT_FALSE(d.hardwareInUse());
        }
    }
}

TEST_F(Decoders, WithoutAHardwareDeviceOpenFailsAndTheCountStays) {
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    const Clip clip = makeClip(dir, "-c:v libx264 -preset veryfast -bf 0", "h264", "yuv420p", 1920, 1080, 1);
    ASSERT_EQ(clip.units.size(), 1u);
    auto frame = zvtest::videoFrame('I', 1, clip.units[0], {1920, 1080, 25, 0});
    // Kept to prove that a failed Decode hands the frame back byte for byte. The same buffer goes
    // through all twelve rounds, and the caller may want to pass it to another decoder.
    const auto original = frame;
    struct Case {
        const char *device, *surface;
        bool reachesDevice;
    };
    // This machine has no device of any kind; a type without a surface format fails before.
    const Case cases[] = {{"dxva2", "dxva2_vld", true},
                          {"vaapi", "vaapi", true},
                          {"nosuch", "dxva2_vld", false},
                          {"dxva2", "nosuch", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        platform::setHardwareDecodeDevice({c.device, c.surface});
        // Repeated because a failed open that forgot to give back its place in the hardware count
        // would add up from round to round.
        for (int round = 0; round < 3; ++round) {
            CFFmpegDecoder d(true);
            StderrCapture err(dir.path("stderr.txt"));
            DecodedPicture p;
            EXPECT_EQ(d.Decode(frame.data(), p), kDecodeFailed);
            const std::string said = err.finish();
            // Checked in both directions: the message must appear when a device was tried, and
            // must be absent when the type or surface name was refused earlier.
            EXPECT_EQ(said.find("Failed to create specified HW device.\n") != std::string::npos,
                      c.reachesDevice)
                << said;
            EXPECT_FALSE(d.hardwareInUse());
            EXPECT_EQ(CFFmpegDecoder::hardwareCount(), 0);
            EXPECT_EQ(d.Close(), 1);
            EXPECT_TRUE(d.hardwareInUse()); // back to the requested flag
        }
    }
    EXPECT_EQ(frame, original);
}

TEST_F(Decoders, HardwareLimitZeroRefusesEveryOpen) {
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    // A negative limit is stored as zero, and the call answers with the value in force.
    EXPECT_EQ(setHardwareDecodeLimit(-5), 0);
    const Clip clip = makeClip(dir, "-c:v libx264 -preset veryfast -bf 0", "h264", "yuv420p", 320, 240, 1);
    ASSERT_EQ(clip.units.size(), 1u);
    // The header claims 1920x1080 over a 320x240 clip; the open is refused before the payload's
    // real size can matter.
    auto frame = zvtest::videoFrame('I', 1, clip.units[0], {1920, 1080, 25, 0});
    StderrCapture err(dir.path("stderr.txt"));
    CFFmpegDecoder d(true);
    EXPECT_EQ(d.Open(frame.data()), kDecodeFailed);
    // Refused before any device was asked for.
    EXPECT_EQ(err.finish(), "");
    EXPECT_EQ(CFFmpegDecoder::hardwareCount(), 0);
}

TEST_F(Decoders, ParameterSetsThatDoNotFitTheRecordFailTheOpen) {
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    std::vector<uint8_t> payload = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1E};
    // The filler holds no zero bytes and so cannot form a start code: the SPS stays one unit of 4
    // + 1100 = 1104 bytes. The PPS and slice after it are ordinary, which leaves the length as the
    // reason to refuse.
    payload.resize(payload.size() + 1100, 0x55); // an SPS longer than the record can hold
    const std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 0, 1, 0x65, 0x88};
    payload.insert(payload.end(), pps.begin(), pps.end());
    auto frame = zvtest::videoFrame('I', 1, payload, {1920, 1080, 25, 0});
    StderrCapture err(dir.path("stderr.txt"));
    CFFmpegDecoder d(true);
    EXPECT_EQ(d.Open(frame.data()), kDecodeFailed);
    EXPECT_EQ(err.finish(), ""); // no device was asked for
}

// Both calls work in place, which is possible because a 4-byte start code and a 4-byte big-endian
// length take the same room. The first call returns the offset of the first 4-byte code, or the
// buffer size if there is none, and the second needs that offset to find its way back.
TEST(AnnexBRewrite, LengthPrefixedAndBackIsByteForByte) {
    struct Case {
        std::vector<uint8_t> in;
        size_t from;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9, 9, 9}, 0},
        {{0, 0, 0, 1, 0x65, 0, 0, 1, 0x41, 7}, 0},  // a 3-byte code stays inside the unit
        {{9, 9, 0, 0, 0, 1, 0x65, 1}, 2},           // bytes before the first code stay
        {{0, 0, 1, 0x65, 1, 2, 0, 0, 1, 0x41}, 10}, // only 3-byte codes: nothing converted
        // A one-byte first unit: its length, 00 00 00 01, looks like a start code.
        {{0, 0, 0, 1, 0x0A, 0, 0, 0, 1, 0x65, 5, 6, 7}, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> p = c.in;
        EXPECT_EQ(AnnexBToLengthPrefixed(p.data(), p.size()), c.from);
        if (c.from < p.size()) {
            // Reads the first length as big-endian. In the third row the code at offset 2 becomes
            // 00 00 00 02, and 2 + 4 + 2 = 8 is exactly the end of the buffer.
            const size_t unit = (size_t(p[c.from]) << 24) | (size_t(p[c.from + 1]) << 16) |
                                (size_t(p[c.from + 2]) << 8) | p[c.from + 3];
            EXPECT_LE(c.from + 4 + unit, p.size());
            // In the last row the first length equals the start code it replaced, so the change
            // shows only in the second unit, whose code becomes 00 00 00 04.
            EXPECT_NE(p, c.in);
        }
        // Also called when nothing was converted: the offset then equals the size, and the buffer
        // must stay as it is.
        UndoLengthPrefixed(p.data(), p.size(), c.from);
        EXPECT_EQ(p, c.in);
    }
}
