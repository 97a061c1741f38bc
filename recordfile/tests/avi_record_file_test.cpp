/*
 * Checks the AVI record file by writing frames through it, then looking at raw bytes, at what
 * ffprobe and ffmpeg make of the file, and at what its own reader gives back. Tests share a
 * fixture whose write() leaves a closed file at path; some replace that file with a cut or foreign
 * one. The ffmpeg tools must be installed. Byte offsets rest on the first chunk starting at 2048
 * and a 40-byte frame header behind each video payload.
 */
#include "avi_record_file.h"
#include "demux.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace recordfile;
using rftest::Frame;
using rftest::makeFrame;
using rftest::readAll;

namespace {
constexpr uint64_t kSec = 1000000;

struct AviFixture : ::testing::Test {
    rftest::TempDir dir;
    std::string path = dir.path("rec.avi");

    // Frames come in by value because WriteFrame takes a writable pointer; the caller's originals
    // stay untouched for comparing. A failed ASSERT here leaves only write(), not the calling
    // test.
    void write(std::vector<Frame> frames) {
        CZVAVIRecordFile w;
        ASSERT_EQ(w.Open(path.c_str(), 0, nullptr, false, nullptr, false), 0);
        for (Frame &f : frames) {
            uint32_t size = uint32_t(f.bytes.size());
            ASSERT_GE(w.WriteFrame(f.bytes.data(), size, nullptr), 0);
        }
        ASSERT_EQ(w.Close(), 0);
    }
};

// Frames of a clip interleaved with A-law blocks, as a device sends them.
std::vector<Frame> clipWithAudio(const rftest::TempDir &dir, int video_frames) {
    auto video = rftest::makeClip(dir, false, video_frames, 25, 1700000000ull * kSec);
    // A video frame at 25 fps lasts 40 ms, which is 320 A-law bytes at 8000 per second; the extra
    // second of sound keeps the blocks from running out early.
    const auto alaw = rftest::makeG711(dir, video_frames / 25.0 + 1);
    std::vector<Frame> out;
    size_t audio_pos = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        out.push_back(video[i]);
        if (audio_pos + 320 <= alaw.size()) {
            std::vector<uint8_t> pcm(alaw.begin() + long(audio_pos), alaw.begin() + long(audio_pos + 320));
            out.push_back(rftest::makeAudioFrame(1, video[i].head().timeUs, pcm, 320));
            audio_pos += 320;
        }
    }
    return out;
}
} // namespace

TEST_F(AviFixture, OneKeyFrameLayout) {
    write({makeFrame('I', 1, 5 * kSec, std::vector<uint8_t>(1001, 0x5A))});
    const auto f = rftest::readFile(path);
    ASSERT_GT(f.size(), 2048u + 8 + 1001 + 41);
    EXPECT_EQ(std::memcmp(&f[2048], "00db", 4), 0);
    EXPECT_EQ(rd32(&f[2052]), 1001u);
    EXPECT_EQ(f[2056 + 1001], 'Z') << "frame header behind the data";
    // 1001 data bytes and 40 header bytes make 1041, so one byte is added to keep the next chunk
    // on an even offset; the chunk size above still says 1001.
    EXPECT_EQ(f[2056 + 1041], 0) << "pad byte";
    EXPECT_EQ(rd32(&f[32]), 40000u);
    EXPECT_EQ(rd32(&f[44]), 0x10030u);
    EXPECT_EQ(std::memcmp(&f[108], "vidsH264", 8), 0);
    const size_t idx = 2056 + 1042;
    EXPECT_EQ(std::memcmp(&f[idx], "idx1", 4), 0);
    EXPECT_EQ(rd32(&f[idx + 8 + 4]), 0x10u);
    EXPECT_EQ(rd32(&f[idx + 8 + 8]), 2048u);
    EXPECT_EQ(std::memcmp(&f[idx + 24], "JUNK", 4), 0);
    EXPECT_EQ(rd32(&f[idx + 28]), 8u);
    // The JUNK chunk behind the index keeps the frame's full 64-bit time in microseconds, which
    // idx1 has no field for.
    EXPECT_EQ(rd64(&f[idx + 32]), 5 * kSec);
    EXPECT_EQ(f.size(), idx + 40);
    EXPECT_EQ(rd32(&f[4]), f.size() - 8);
}

TEST_F(AviFixture, AudioStreamHeader) {
    Frame a = rftest::makeAudioFrame(1, 5 * kSec, std::vector<uint8_t>(320, 0xD5), 160);
    write({makeFrame('I', 1, 5 * kSec, std::vector<uint8_t>(64, 1)), a});
    const auto f = rftest::readFile(path);
    EXPECT_EQ(rd32(&f[16]), 300u);
    EXPECT_EQ(rd32(&f[56]), 2u);
    EXPECT_EQ(std::memcmp(&f[232], "auds", 4), 0);
    EXPECT_EQ(rd32(&f[256]), 8000u) << "rate = bit rate / 8";
    EXPECT_EQ(rd16(&f[304]), 6) << "A-law";
    EXPECT_EQ(rd32(&f[312]), 8000u);
    EXPECT_EQ(rd16(&f[318]), 8) << "bits per sample";
    EXPECT_EQ(std::memcmp(&f[320], "JUNK", 4), 0);
    // Two "01wb" chunks of 160 bytes behind the video chunk.
    const size_t a1 = 2048 + 8 + 64 + 40;
    EXPECT_EQ(std::memcmp(&f[a1], "01wb", 4), 0);
    EXPECT_EQ(rd32(&f[a1 + 4]), 160u);
    // 8 bytes of chunk head, 160 of data, then 48 more before the second block, where video has
    // 40.
    EXPECT_EQ(std::memcmp(&f[a1 + 8 + 160 + 48], "01wb", 4), 0);
}

TEST_F(AviFixture, ClipPassesFfprobeAndDecodes) {
    auto frames = clipWithAudio(dir, 50);
    write(frames);
    const std::string probe = rftest::run("ffprobe -v error -count_frames -show_entries "
                                          "stream=codec_name,nb_read_frames,width,height,sample_rate "
                                          "-of compact=p=0:nk=1 " +
                                          path);
    EXPECT_NE(probe.find("h264|160|120|50"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pcm_alaw|8000|"), std::string::npos) << probe;
    const std::string dur = rftest::run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path);
    EXPECT_NEAR(std::atof(dur.c_str()), 2.0, 0.1) << dur;
    int status = -1;
    // stderr is folded into the output, so an empty string means no errors were reported.
    const std::string errors = rftest::run("ffmpeg -v error -i " + path + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");

    // Our own reader gives back frame for frame what went in.
    CZVAVIRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    EXPECT_FALSE(r.onDemuxRoad());
    auto got = readAll(r);
    ASSERT_EQ(got.size(), frames.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, frames[i].bytes) << i;
    uint64_t b, e;
    ASSERT_EQ(r.GetTimeRange(b, e), 0);
    EXPECT_EQ(b, frames.front().head().timeUs);
    // The end is the start time of the last video frame: 49 steps of 40 ms after the first, not
    // 50.
    EXPECT_EQ(e, frames.front().head().timeUs + 49 * 40000);
}

TEST_F(AviFixture, KeyPointsAndSeeking) {
    std::vector<Frame> frames;
    const char kinds[] = "IVPPIPVP";
    for (int i = 0; kinds[i]; ++i)
        frames.push_back(
            makeFrame(uint8_t(kinds[i]), 1, (10 + i) * kSec, std::vector<uint8_t>(33 + i, uint8_t(i))));
    write(frames);
    const auto f = rftest::readFile(path);
    EXPECT_EQ(std::memcmp(&f[2048 + 8 + 33 + 40 + 1], "00dc", 4), 0) << "V frames are 00dc";
    CZVAVIRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    // The index marks the two 'I' frames; 'V' frames go unflagged.
    EXPECT_EQ(r.GetKeyFrameCount(), 2);
    std::vector<uint8_t> buf(4096);
    // Reduces a frame to its time in seconds, from byte 16, and flag bit 0 of byte 7, which the
    // reader sets on the first frame after opening or a seek.
    auto next = [&] {
        uint32_t size = uint32_t(buf.size());
        EXPECT_EQ(r.ReadFrame(buf.data(), size), 0);
        return std::make_pair(int(rd64(buf.data() + 16) / kSec), int(buf[7] & 1));
    };
    EXPECT_EQ(next(), std::make_pair(10, 1)) << "begins with I then V";
    EXPECT_EQ(next(), std::make_pair(11, 0));
    struct Case {
        uint64_t seek;
        std::vector<std::pair<int, int>> then;
    } cases[] = {
        {17 * kSec, {{14, 1}, {16, 0}, {17, 0}}}, // V at 16: its I first, marked
        {16 * kSec, {{14, 1}, {16, 0}, {17, 0}}}, // at the V itself: the same
        {11 * kSec, {{10, 1}, {11, 0}}},          // before the second frame: the first
    };
    for (const Case &c : cases) {
        ASSERT_EQ(r.SeekByTime(c.seek), 0);
        for (auto want : c.then)
            EXPECT_EQ(next(), want) << c.seek;
    }
}

TEST_F(AviFixture, OddAudioChunksAndEmptyBlocks) {
    // 322 bytes in blocks of 161 give two blocks; with a 4-byte head each comes back with length
    // 165.
    Frame odd = rftest::makeAudioFrame(1, 5 * kSec, std::vector<uint8_t>(2 * 161, 3), 161);
    // Blocks of 4 bytes (a head without data) and a block size of 0: nothing to store.
    Frame empty = rftest::makeFrame('A', 1, 5 * kSec, {0, 1, 0, 0, 0, 1, 0, 0});
    empty.head().blockSize = 4;
    Frame zero = rftest::makeFrame('A', 1, 5 * kSec, std::vector<uint8_t>(8, 0));
    zero.head().blockSize = 0;
    std::vector<Frame> frames = {makeFrame('I', 1, 5 * kSec, std::vector<uint8_t>(10, 1)), empty, zero, odd,
                                 makeFrame('P', 1, 6 * kSec, std::vector<uint8_t>(11, 2))};
    write(frames);
    CZVAVIRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    auto got = readAll(r);
    ASSERT_EQ(got.size(), 4u) << "two video frames and the two odd blocks";
    EXPECT_EQ(got[1].head().length, 165u);
    EXPECT_EQ(got[2].head().kind, 'A');
    // The empty and zero frames left nothing behind, so the P, fifth in, comes back fourth.
    EXPECT_EQ(got[3].bytes, frames[4].bytes);
}

TEST_F(AviFixture, RefusesFramesLongerThanGiven) {
    CZVAVIRecordFile w;
    ASSERT_EQ(w.Open(path.c_str(), 0, nullptr, false, nullptr, false), 0);
    Frame f = makeFrame('I', 1, kSec, std::vector<uint8_t>(10, 1));
    // The header now claims 5000 payload bytes while size still covers a frame built with 10.
    f.head().length = 5000;
    uint32_t size = uint32_t(f.bytes.size());
    EXPECT_EQ(w.WriteFrame(f.bytes.data(), size, nullptr), -1);
}

TEST_F(AviFixture, DamagedFilesFailCleanly) {
    write(clipWithAudio(dir, 20));
    const auto file = rftest::readFile(path);
    // With the demux functions unbound, a cut file that no longer looks like the module's own
    // can't be passed on to another reader.
    BindDemuxFunctions(nullptr);
    // The cuts leave an empty file, part of the 12-byte RIFF head, part of the header lists, one
    // byte less than the 2048 before the first chunk, some of the frames, and a damaged tail.
    for (size_t cut : {size_t(0), size_t(11), size_t(300), size_t(2047), size_t(3000), file.size() - 300,
                       file.size() - 3}) {
        rftest::writeFile(path, std::vector<uint8_t>(file.begin(), file.begin() + long(cut)));
        CZVAVIRecordFile r;
        const int rc = r.Open(path.c_str(), 1, nullptr, false, nullptr, false);
        // Opening may succeed or fail; whatever opens must then be readable to the end without a
        // crash.
        EXPECT_TRUE(rc == 0 || rc == -1) << cut;
        if (rc == 0)
            readAll(r);
    }
}

// A foreign AVI on a library that never bound the demux road: opens, reads nothing.
TEST_F(AviFixture, ForeignFileWithoutDemuxRoad) {
    // Unbinds here as well, so the result doesn't depend on which tests ran before.
    BindDemuxFunctions(nullptr);
    rftest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 10 -c:v libx264 " +
                path);
    CZVAVIRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    EXPECT_TRUE(r.onDemuxRoad());
    std::vector<uint8_t> buf(65536);
    uint32_t size = uint32_t(buf.size());
    EXPECT_EQ(r.ReadFrame(buf.data(), size), -1);
    uint64_t b, e;
    EXPECT_EQ(r.GetTimeRange(b, e), -1);
}
