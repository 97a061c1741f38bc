// The stream instance's decoder holder: the external decode callback's picture, the
// frames it refuses, the wait for a key frame after a gap, and the fall-backs from the
// render decoder and from FFmpeg to the vendor decoder, on clips made by ffmpeg.
#include "core/runtime_table.h"
#include "core/settings.h"
#include "decode/ffmpeg_api.h"
#include "input/decoder_holder.h"
#include "render/display_picture.h"

#include "platform/debug_output.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

using namespace zvplay;
using namespace zvtest;

namespace {

class Holder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(standInDir().empty());
        setLibraryMode(4);
        LoadDeviceLibraries(standInDir().c_str());
    }
    void TearDown() override {
        FreeDeviceLibraries();
        FreeFFmpegLibraries();
    }
    // Access units of a short H.264 clip (an I frame every 4).
    std::vector<std::vector<uint8_t>> clip(int w, int h, int frames) {
        const std::string path = dir.path("clip" + std::to_string(w) + ".h264");
        int status = -1;
        run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                ":rate=25 -frames:v " + std::to_string(frames) +
                " -c:v libx264 -preset ultrafast -bf 0 -g 4 -pix_fmt yuv420p -f h264 " + path,
            &status);
        return status == 0 ? accessUnits(path) : std::vector<std::vector<uint8_t>>{};
    }
    std::vector<uint8_t> frameOf(const std::vector<std::vector<uint8_t>> &units, size_t k, int w, int h,
                                 uint32_t number) {
        return videoFrame(k % 4 == 0 ? 'I' : 'P', 1, units[k], VideoFormat{uint16_t(w), uint16_t(h), 25, 9},
                          number);
    }
    TempDir dir;
};

struct External {
    int answer = 0;
    int calls = 0;
    const uint8_t *picture = nullptr;
    static int decode(const void *, void *picture, void *user) {
        auto *e = static_cast<External *>(user);
        ++e->calls;
        e->picture = static_cast<const uint8_t *>(picture);
        return e->answer;
    }
};

} // namespace

TEST_F(Holder, ExternalDecodeCallbackGetsAPictureLaidOutInOneBuffer) {
    DecoderHolder holder;
    External ext;
    ZVPlayManyCallbacks block{};
    block.user = &ext;
    block.videoDecode = reinterpret_cast<void *>(&External::decode);
    holder.setCallbacks(block);
    // Any bytes: the callback decides, not the holder's checks.
    std::vector<uint8_t> f = videoFrame('P', 3, {1, 2, 3}, VideoFormat{64, 48, 25, 7}, 9);
    DecodedPicture out;
    ASSERT_EQ(holder.DecodeFrame(f.data(), out, true), 0);
    ASSERT_EQ(ext.calls, 1);
    const uint8_t *b = ext.picture;
    EXPECT_EQ(std::memcmp(b, f.data(), 40), 0);
    const DecodedPicture &p = pictureOf(b);
    EXPECT_EQ(p.y, b + 96);
    EXPECT_EQ(p.u, b + 96 + 64 * 48);
    EXPECT_EQ(p.v, b + 96 + 64 * 48 + 64 * 48 / 4);
    EXPECT_EQ(p.yStride, 64);
    EXPECT_EQ(p.uvStride, 32);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 48);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&p.trailing)[2], 7);
    EXPECT_EQ(out.y, p.y);
    ext.answer = 5;
    EXPECT_EQ(holder.DecodeFrame(f.data(), out, true), -1);
}

TEST_F(Holder, RefusedFramesAndTheKeyFrameWaitAfterAGap) {
    const auto units = clip(64, 48, 8);
    ASSERT_EQ(units.size(), 8u);
    DecoderHolder holder;
    DecodedPicture out;
    // Not "ZVFm", no 4-byte start code, no video codec: refused.
    std::vector<uint8_t> f = frameOf(units, 0, 64, 48, 0);
    std::memcpy(f.data(), "ZVFx", 4);
    EXPECT_EQ(holder.DecodeFrame(f.data(), out, true), -1);
    std::vector<uint8_t> three = videoFrame('I', 1, {0, 0, 1, 0x65, 1}, VideoFormat{64, 48, 25, 9}, 0);
    EXPECT_EQ(holder.DecodeFrame(three.data(), out, true), -1);
    std::vector<uint8_t> none = videoFrame('I', 3, {0, 0, 0, 1, 0x65}, VideoFormat{64, 48, 25, 9}, 0);
    EXPECT_EQ(holder.DecodeFrame(none.data(), out, true), -1);
    EXPECT_TRUE(holder.waitingForKey());

    const auto decode = [&](size_t k, uint32_t number) {
        std::vector<uint8_t> g = frameOf(units, k, 64, 48, number);
        return holder.DecodeFrame(g.data(), out, true);
    };
    EXPECT_EQ(decode(1, 1), -1); // a P frame while waiting
    ASSERT_EQ(decode(0, 10), 0);
    EXPECT_FALSE(holder.waitingForKey());
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(decode(1, 11), 0);
    EXPECT_EQ(decode(3, 13), -1); // 12 went missing
    EXPECT_TRUE(holder.waitingForKey());
    EXPECT_EQ(decode(2, 14), -1); // in sequence again, still waiting
    EXPECT_EQ(decode(4, 15), 0);  // the next I frame ends the wait
    EXPECT_EQ(decode(5, 16), 0);
}

TEST_F(Holder, RenderDecoderAndFfmpegGiveWayToTheVendorDecoder) {
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    ASSERT_TRUE(ffmpegApi());
    const auto big = clip(1920, 1080, 2);
    ASSERT_EQ(big.size(), 2u);
    {
        // The render decoder never decodes: it is given up for good, with the hardware.
        DecoderHolder holder;
        holder.setRenderDecoderWanted(true);
        DecodedPicture out;
        std::vector<uint8_t> f = frameOf(big, 0, 1920, 1080, 0);
        EXPECT_EQ(holder.DecodeFrame(f.data(), out, true), 0);
        EXPECT_FALSE(holder.renderDecoderWanted());
        EXPECT_FALSE(holder.hardwareAllowed());
        ASSERT_NE(holder.decoder(), nullptr);
        EXPECT_EQ(holder.decoder()->kind(), CBaseDecoder::kHisi264);
        EXPECT_EQ(out.width, 1920);
    }
    {
        // 1920x1080 goes to FFmpeg, which has no device here: the vendor decoder takes
        // over and decodes the I frame at once.
        DecoderHolder holder;
        DecodedPicture out;
        std::vector<uint8_t> f = frameOf(big, 0, 1920, 1080, 0);
        EXPECT_EQ(holder.DecodeFrame(f.data(), out, true), 0);
        ASSERT_NE(holder.decoder(), nullptr);
        EXPECT_EQ(holder.decoder()->kind(), CBaseDecoder::kHisi264);
        EXPECT_EQ(out.height, 1080);
        std::vector<uint8_t> g = frameOf(big, 1, 1920, 1080, 1);
        EXPECT_EQ(holder.DecodeFrame(g.data(), out, true), 0);
    }
    {
        // A P frame meeting the failing FFmpeg decoder waits for the next key frame.
        DecoderHolder holder;
        DecodedPicture out;
        std::vector<uint8_t> g = frameOf(big, 1, 1920, 1080, 1);
        EXPECT_EQ(holder.DecodeFrame(g.data(), out, true), -1);
        EXPECT_TRUE(holder.waitingForKey());
        ASSERT_NE(holder.decoder(), nullptr);
        EXPECT_EQ(holder.decoder()->kind(), CBaseDecoder::kHisi264);
    }
}

// A 4:4:4 stream, which no decoder makes 4:2:0 pictures of: its key frames answer -1 and
// a line says why nothing shows, once per stream; 4:2:0 streams decode without that line.
// The refusal comes before any decoder is built, so a wanted render decoder is not spent
// on it (both used to be made for the refused stream, and the render decoder given up).
TEST_F(Holder, FourFourFourStreamsAreRefusedWithALine) {
    std::mutex mutex;
    std::vector<std::string> lines;
    platform::setDebugSink([&](const std::string &l) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(l);
    });
    const struct {
        const char *encoder, *pixels, *format;
        uint8_t codec;
        const char *line;
    } cases[] = {
        {"libx264", "yuv444p", "h264", 1,
         "===zv unsupported chroma format 4:4:4, codec:1, w:64, h:48, ch:9\n"},
        {"libx265", "yuv444p", "hevc", 7,
         "===zv unsupported chroma format 4:4:4, codec:7, w:64, h:48, ch:9\n"},
        {"libx264", "yuv420p", "h264", 1, nullptr},
        {"libx265", "yuv420p", "hevc", 7, nullptr},
    };
    // One ffmpeg run writes every clip.
    std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25";
    for (const auto &c : cases)
        command += std::string(" -frames:v 2 -c:v ") + c.encoder +
                   (c.codec == 7 ? " -x265-params log-level=none:keyint=1" : " -g 1") + " -pix_fmt " +
                   c.pixels + " -f " + c.format + " " + dir.path(std::string(c.pixels) + "." + c.format);
    int status = -1;
    run(command, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(LoadFFmpegLibraries(nullptr), 0);
    // Each clip into a holder without and with a wanted render decoder.
    for (size_t k = 0; k < 2 * std::size(cases); ++k) {
        const auto &c = cases[k / 2];
        const bool render = k % 2 == 1;
        SCOPED_TRACE(std::string(c.encoder) + " " + c.pixels + (render ? " render decoder" : ""));
        const auto units = accessUnits(dir.path(std::string(c.pixels) + "." + c.format));
        ASSERT_EQ(units.size(), 2u);
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.clear();
        }
        DecoderHolder holder;
        holder.setRenderDecoderWanted(render);
        DecodedPicture out;
        std::vector<uint8_t> f = videoFrame('I', c.codec, units[0], VideoFormat{64, 48, 25, 9}, 0);
        for (int again = 0; again < 2; ++again) {
            const int r = holder.DecodeFrame(f.data(), out, true);
            if (c.line) {
                EXPECT_EQ(r, -1);
            } else {
                EXPECT_TRUE(r == 0 || r == -3) << r;
            }
        }
        EXPECT_EQ(holder.decoder() == nullptr, c.line != nullptr) << "no decoder for a refused stream";
        EXPECT_EQ(holder.renderDecoderWanted(), render && c.line != nullptr)
            << "the stand-in render decoder gives way on a stream it is given";
        std::lock_guard<std::mutex> lock(mutex);
        int said = 0;
        for (const auto &l : lines)
            said += l.find("===zv unsupported chroma format") != std::string::npos;
        EXPECT_EQ(said, c.line ? 1 : 0) << "once per stream";
        if (c.line) {
            bool found = false;
            for (const auto &l : lines)
                found = found || l.find(c.line) != std::string::npos;
            EXPECT_TRUE(found);
        }
    }
    platform::setDebugSink({});
}
