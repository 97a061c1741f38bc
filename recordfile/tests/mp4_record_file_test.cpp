/*
 * Writes MP4 record files from test frames and reads them back, with ffprobe and ffmpeg as outside
 * judges. The fixture's write() puts frames through a writer and closes it before anything else
 * looks at the path; probe(), expectDecodes() and boxPayload() then examine the file, and a new
 * reader returns the frames for comparison byte by byte. Other tests read files that ffmpeg made,
 * some of them through the demux libraries, or call the G.726, parameter-set and box helpers
 * directly.
 */
#include "g726.h"
#include "mp4_boxes.h"
#include "mp4_record_file.h"
#include "parameter_sets.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace recordfile;
using rftest::Frame;
using rftest::makeFrame;
using rftest::readAll;

namespace {
constexpr uint64_t kSec = 1000000;
// An absolute start time in microseconds, far beyond 32 bits, so a time cut short on its way
// through the file would not come back equal.
constexpr uint64_t kT0 = 1700000000ull * kSec;

// MP4 boxes store their numbers big-endian, unlike the frame heads, which the rd functions read as
// little-endian.
uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Payload of the first box of this type anywhere in the file (a plain byte search).
std::vector<uint8_t> boxPayload(const std::vector<uint8_t> &file, const char *type) {
    // The size stands in the four bytes ahead of the type, so the search cannot start before
    // offset 4.
    for (size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::memcmp(&file[i], type, 4) != 0)
            continue;
        const uint32_t size = be32(&file[i - 4]);
        // The size counts the 8-byte box header. With a size of 20 at offset 100, i is 104 and the
        // payload runs from 108 to 120. A chance match in media data mostly fails this test, and
        // the search goes on. An empty result means either no such box or one without payload.
        if (size >= 8 && i - 4 + size <= file.size())
            return {file.begin() + long(i + 4), file.begin() + long(i - 4 + size)};
    }
    return {};
}

struct Mp4Fixture : ::testing::Test {
    rftest::TempDir dir;
    std::string path = dir.path("rec.mp4");

    // Takes the frames by value because the writer gets a pointer through which it could change
    // them; the caller's own frames stay as they were for the later comparison. The flag chooses
    // between InputFrame and WriteFrame.
    void write(std::vector<Frame> frames, bool normalise = true) {
        CZVMP4RecordFile w;
        ASSERT_EQ(w.Open(path.c_str(), 0, nullptr, false, nullptr, false), 0);
        for (Frame &f : frames) {
            uint32_t size = uint32_t(f.bytes.size());
            const int rc =
                normalise ? w.InputFrame(f.bytes.data(), size) : w.WriteFrame(f.bytes.data(), size, nullptr);
            // A failed ASSERT leaves only this helper, so the calling test carries on with
            // whatever file is there.
            ASSERT_GE(rc, 0);
        }
        ASSERT_EQ(w.Close(), 0);
    }
    // Gives one line per stream, its fields joined by '|' in ffprobe's own order, which is why the
    // tests can look for runs such as "codec_name=hevc|codec_tag_string=hvc1". Counting frames
    // makes ffprobe decode the file to fill nb_read_frames.
    std::string probe(const std::string &entries) {
        return rftest::run("ffprobe -v error -count_frames -show_entries " + entries + " -of compact=p=0 " +
                           path);
    }
    void expectDecodes() {
        int status = -1;
        // The exit status is not enough: ffmpeg can report damaged data and still exit with 0. Its
        // messages are therefore captured and must be empty.
        const std::string errors = rftest::run("ffmpeg -v error -i " + path + " -f null - 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "");
    }
};

// Puts two 20 ms audio frames behind each picture, as a picture at 25 per second lasts 40 ms and
// 160 bytes at 8000 Hz last 20 ms. The extra second of audio asked for keeps the slices inside the
// buffer.
std::vector<Frame> withAlaw(const rftest::TempDir &dir, std::vector<Frame> video) {
    const auto alaw = rftest::makeG711(dir, video.size() / 25.0 + 1);
    std::vector<Frame> out;
    for (size_t i = 0; i < video.size(); ++i) {
        out.push_back(video[i]);
        for (int k = 0; k < 2; ++k) {
            // Picture 3 with k = 1 takes the bytes from 1120 on, which is 140 ms into the sound,
            // and gets the matching time of 120 + 20 ms.
            const size_t at = (i * 2 + k) * 160;
            std::vector<uint8_t> pcm(alaw.begin() + long(at), alaw.begin() + long(at + 160));
            out.push_back(rftest::makeAudioFrame(1, video[i].head().timeUs + k * 20000, pcm, 160));
        }
    }
    return out;
}
} // namespace

TEST_F(Mp4Fixture, H264WithAlawPassesFfprobeAndRoundTrips) {
    auto frames = withAlaw(dir, rftest::makeClip(dir, false, 50, 25, kT0));
    write(frames);
    const std::string streams = probe("stream=codec_name,width,height,sample_rate,nb_read_frames,duration");
    EXPECT_NE(streams.find("codec_name=h264|width=160|height=120"), std::string::npos) << streams;
    EXPECT_NE(streams.find("nb_read_frames=50"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_name=pcm_alaw|sample_rate=8000"), std::string::npos) << streams;
    EXPECT_NE(streams.find("duration=2.000000"), std::string::npos) << streams;
    expectDecodes();

    // The avcC record is the one ffmpeg writes for the same stream.
    const std::string copy = dir.path("copy.mp4");
    rftest::run("ffmpeg -v error -y -i " + dir.path("clip.h264") + " -c copy " + copy);
    const auto ours = boxPayload(rftest::readFile(path), "avcC");
    ASSERT_FALSE(ours.empty());
    const auto theirs = boxPayload(rftest::readFile(copy), "avcC");
    // ffmpeg adds the four High-profile extension bytes behind the PPS; the rest is equal.
    ASSERT_EQ(theirs.size(), ours.size() + 4);
    EXPECT_EQ(ours, std::vector<uint8_t>(theirs.begin(), theirs.begin() + long(ours.size())));
    // These say 4:2:0 chroma, 8 bits for luma and for chroma, and no SPS extensions.
    EXPECT_EQ(std::vector<uint8_t>(theirs.end() - 4, theirs.end()),
              (std::vector<uint8_t>{0xFD, 0xF8, 0xF8, 0x00}));
    const auto file = rftest::readFile(path);
    EXPECT_EQ(be32(&file[0]), 32u) << "ftyp with the avc1 brand";

    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    // A file from our own writer has to be read without the demux libraries.
    EXPECT_FALSE(r.onDemuxRoad());
    auto got = readAll(r);
    ASSERT_EQ(got.size(), frames.size());
    // The whole frame is compared, head included, so times, kinds and sizes have to survive as
    // well as the payload.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, frames[i].bytes) << i;
    EXPECT_EQ(r.GetKeyFrameCount(), 5);
    uint64_t b, e;
    ASSERT_EQ(r.GetTimeRange(b, e), 0);
    EXPECT_EQ(b, kT0);
    // The range ends at the start of the last picture, not at its end. The last A-law frame begins
    // 20 ms later and does not extend it.
    EXPECT_EQ(e, kT0 + 49 * 40000);
    // Seek to the third key frame (frame 20) and read on from there.
    ASSERT_EQ(r.SeekByKeyFrameIndex(2), 0);
    std::vector<uint8_t> buf(kMaxFrameSize);
    uint32_t size = uint32_t(buf.size());
    ASSERT_EQ(r.ReadFrame(buf.data(), size), 0);
    // In the raw frame, the time stands at offset 16 and the kind at offset 4.
    EXPECT_EQ(rd64(buf.data() + 16), kT0 + 20 * 40000);
    EXPECT_EQ(buf[4], 'I');
    // After the last key frame: that one, as at any time at or after it.
    ASSERT_EQ(r.SeekByTime(kT0 + 60 * kSec), 0);
    // The previous read replaced size with that frame's length; without this the next frame might
    // not fit.
    size = uint32_t(buf.size());
    ASSERT_EQ(r.ReadFrame(buf.data(), size), 0);
    EXPECT_EQ(rd64(buf.data() + 16), kT0 + 40 * 40000);
}

TEST_F(Mp4Fixture, H265GetsTheHvcCFfmpegWrites) {
    auto frames = rftest::makeClip(dir, true, 30, 25, kT0);
    ASSERT_FALSE(frames.empty());
    write(frames);
    const std::string streams = probe("stream=codec_name,codec_tag_string,nb_read_frames");
    EXPECT_NE(streams.find("codec_name=hevc|codec_tag_string=hvc1|nb_read_frames=30"), std::string::npos)
        << streams;
    expectDecodes();
    const std::string copy = dir.path("copy.mp4");
    // The tag is given because ffmpeg would otherwise label the track hev1.
    rftest::run("ffmpeg -v error -y -i " + dir.path("clip.h265") + " -c copy -tag:v hvc1 " + copy);
    const auto ours = boxPayload(rftest::readFile(path), "hvcC");
    ASSERT_FALSE(ours.empty());
    // Unlike the avcC record, this one has to be equal to its last byte.
    EXPECT_EQ(ours, boxPayload(rftest::readFile(copy), "hvcC"));
    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    auto got = readAll(r);
    ASSERT_EQ(got.size(), frames.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, frames[i].bytes) << i;
}

TEST_F(Mp4Fixture, AacKeepsItsAdtsHeaderOnTheWayBack) {
    const std::string adts = dir.path("tone.aac");
    rftest::run("ffmpeg -v error -y -f lavfi -i sine=sample_rate=16000 -t 2 -c:a aac -ac 1 -f adts " + adts);
    const auto bytes = rftest::readFile(adts);
    auto frames = rftest::makeClip(dir, false, 25, 25, kT0);
    std::vector<Frame> all;
    size_t pos = 0, k = 0;
    for (Frame &v : frames) {
        all.push_back(v);
        // Takes up to two ADTS frames per picture while a full 7-byte header is left.
        for (int j = 0; j < 2 && pos + 7 <= bytes.size(); ++j, ++k) {
            // The frame length is 13 bits spread over three bytes and includes the header. The
            // bytes 80 1F FC give 0, 248 and 7, so 255.
            const uint32_t len =
                ((bytes[pos + 3] & 3u) << 11) | (uint32_t(bytes[pos + 4]) << 3) | (bytes[pos + 5] >> 5);
            // An AAC frame holds 1024 samples, which is 64 ms at 16000 Hz. The audio times
            // therefore run ahead of the pictures they are stored behind.
            Frame a =
                makeFrame('A', 10, kT0 + k * 64000,
                          std::vector<uint8_t>(bytes.begin() + long(pos), bytes.begin() + long(pos + len)));
            // These have to be the values the reader fills in, because the comparison at the end
            // covers the head.
            a.head().u.sampleRate = 16000;
            a.head().frameRate = 1;
            a.head().bitsPerSample = 16;
            all.push_back(a);
            pos += len;
        }
    }
    write(all);
    const std::string streams = probe("stream=codec_name,sample_rate,channels");
    EXPECT_NE(streams.find("codec_name=aac|sample_rate=16000|channels=1"), std::string::npos) << streams;
    expectDecodes();
    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    auto got = readAll(r);
    ASSERT_EQ(got.size(), all.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, all[i].bytes) << i;
}

TEST_F(Mp4Fixture, G726IsStoredAsAlaw) {
    // Codes from ffmpeg's encoder, decoded here and by ffmpeg; the file holds A-law.
    const std::string codes = dir.path("tone.g726"), pcm = dir.path("tone.s16");
    rftest::run("ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=8000 -t 1 -c:a g726 -b:a 32k "
                "-f g726 " +
                codes);
    rftest::run("ffmpeg -v error -y -f g726 -code_size 4 -sample_rate 8000 -i " + codes + " -f s16le " + pcm);
    const auto g726 = rftest::readFile(codes), ref = rftest::readFile(pcm);
    auto video = rftest::makeClip(dir, false, 25, 25, kT0);
    std::vector<Frame> frames;
    size_t at = 0;
    for (Frame &v : video) {
        frames.push_back(v);
        // 160 bytes of 4-bit codes are 320 samples or 40 ms, so one audio frame matches one
        // picture.
        if (at + 160 <= g726.size()) {
            std::vector<uint8_t> data(g726.begin() + long(at), g726.begin() + long(at + 160));
            Frame a = rftest::makeAudioFrame(6, v.head().timeUs, data, 80);
            frames.push_back(a);
            at += 160;
        }
    }
    write(frames);
    EXPECT_NE(probe("stream=codec_name").find("pcm_alaw"), std::string::npos);
    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    // Counts on across the frames, because the decoder's state has to be kept from one frame to
    // the next. A restart at each frame would drift away from ffmpeg's single run.
    size_t sample = 0;
    for (const Frame &f : readAll(r)) {
        if (f.head().kind != 'A')
            continue;
        EXPECT_EQ(f.head().codec, 1);
        // Every 4-bit code has become one A-law byte, which turns 160 bytes into 320.
        EXPECT_EQ(f.head().length, 320u);
        for (uint32_t i = 0; i < f.head().length; ++i, ++sample)
            ASSERT_EQ(f.bytes[40 + i], linearToAlaw(int16_t(rd16(&ref[sample * 2])))) << sample;
    }
    EXPECT_EQ(sample, 25u * 320);
}

TEST(G726, DecoderMatchesFfmpeg) {
    rftest::TempDir dir;
    for (int bits : {2, 3, 4}) {
        const std::string codes = dir.path("c.g726"), pcm = dir.path("c.s16");
        rftest::run(
            "ffmpeg -v error -y -f lavfi -i sine=frequency=700:sample_rate=8000 -t 1 -c:a g726 -b:a " +
            std::to_string(bits * 8) + "k -f g726 " + codes);
        rftest::run("ffmpeg -v error -y -f g726 -code_size " + std::to_string(bits) +
                    " -sample_rate 8000 -i " + codes + " -f s16le " + pcm);
        const auto c = rftest::readFile(codes), ref = rftest::readFile(pcm);
        ASSERT_GT(ref.size(), 1000u);
        G726State s;
        InitState(s, bits - 2);
        EXPECT_EQ(s.codeBits, bits);
        // Holds the bits not yet used, the first code in the highest place. At most 2 bits remain
        // from one byte to the next, so 32 bits are ample.
        uint32_t acc = 0;
        int have = 0;
        size_t k = 0, mismatches = 0;
        for (uint8_t byte : c) {
            acc = (acc << 8) | byte;
            have += 8;
            while (have >= bits) {
                // With 3-bit codes the byte B5 (10110101) gives 5, then 5 again, and leaves 01 to
                // lead the next code.
                const int code = int(acc >> (have - bits)) & ((1 << bits) - 1);
                have -= bits;
                const int16_t out = decode(s, code);
                // Codes beyond the end of ffmpeg's output are still decoded for the range checks
                // below, but not compared.
                if (k * 2 + 1 < ref.size() && out != int16_t(rd16(&ref[k * 2])))
                    ++mismatches;
                ++k;
                // The limits G.726 sets for the scale factor and the second pole coefficient have
                // to hold after each code, not just at the end. 12288 is 0.75 with 14 fraction
                // bits.
                ASSERT_GE(s.yu, 544);
                ASSERT_LE(s.yu, 5120);
                ASSERT_LE(std::abs(s.a[1]), 12288);
            }
        }
        EXPECT_EQ(mismatches, 0u) << bits << " bits";
    }
}

// Needs no outside reference, so it can also cover 40 kbit/s, rate index 3.
TEST(G726, EncoderAndDecoderTrackTheSignalAtEveryRate) {
    for (int rate = 0; rate < 4; ++rate) {
        G726State enc, dec;
        InitState(enc, rate);
        InitState(dec, rate);
        double signal = 0, noise = 0;
        for (int i = 0; i < 8000; ++i) {
            const int x = int(3000 * std::sin(i * 2 * 3.141592653589793 * 440 / 8000));
            // decode() returns samples at four times the scale on which encode() takes them, hence
            // the division.
            const int y = decode(dec, encode(enc, x)) / 4;
            // The first 50 ms are left out, while predictor and step size are still adapting.
            if (i > 400) {
                signal += double(x) * x;
                noise += double(x - y) * (x - y);
            }
        }
        // Asks for 6, 10, 14 and 18 dB: each further bit per code has to bring the error down.
        EXPECT_GT(10 * std::log10(signal / noise), 6.0 + 4 * rate) << "rate index " << rate;
    }
    G726State s;
    InitState(s, 2);
    // Decoding one code first gives the refused call below an already used state to leave alone.
    decode(s, 7);
    const int32_t yu = s.yu;
    InitState(s, 4); // no such rate: unchanged
    EXPECT_EQ(s.yu, yu);
    EXPECT_EQ(s.codeBits, 4);
}

TEST(ParameterSets, AvcRecordFromTheLastSets) {
    const std::vector<uint8_t> run = {0,    0,    0,    1,    0x67, 0x42, 0,    0x1E, 0xAA, 0,    0,
                                      0,    1,    0x67, 0x64, 0,    0x28, 0xAC, 0,    0,    0,    1,
                                      0x68, 0xEE, 0x3C, 0x80, 0,    0,    0,    1,    0x65, 0x88, 0x84};
    // The three bytes behind the version come from the second SPS. FF stands for 4-byte lengths
    // and E1 for one SPS, which follows behind its length 5; then comes one PPS behind its length
    // 4. The first SPS and the slice leave no trace.
    const std::vector<uint8_t> want = {1, 0x64, 0,    0x28, 0xFF, 0xE1, 0,    5,    0x67, 0x64,
                                       0, 0x28, 0xAC, 1,    0,    4,    0x68, 0xEE, 0x3C, 0x80};
    EXPECT_EQ(BuildAvcConfigurationRecord(run.data(), run.size()), want);
    const std::vector<uint8_t> no_start = {0x67, 0x64, 0, 0x28, 0x68, 0xEE};
    EXPECT_TRUE(BuildAvcConfigurationRecord(no_start.data(), no_start.size()).empty());
    EXPECT_TRUE(BuildHevcConfigurationRecord(no_start.data(), no_start.size()).empty());
    // A large set is kept whole, its length in front of all of its bytes.
    std::vector<uint8_t> big = {0, 0, 0, 1, 0x67, 0x64, 0, 0x28};
    // With its four leading bytes the SPS is 1104 bytes long, so both bytes of its length field
    // are needed.
    big.insert(big.end(), 1100, 0x55);
    big.insert(big.end(), {0, 0, 0, 1, 0x68, 0xEE});
    const auto record = BuildAvcConfigurationRecord(big.data(), big.size());
    // Eight bytes stand ahead of the SPS, its length included, and three between SPS and PPS: the
    // PPS count and its length.
    ASSERT_EQ(record.size(), 11u + 1104 + 2);
    EXPECT_EQ((record[6] << 8) | record[7], 1104);
    EXPECT_EQ((record[8 + 1104 + 1] << 8) | record[8 + 1104 + 2], 2);
}

TEST(ParameterSets, HevcArraysAndMissingPps) {
    rftest::TempDir dir;
    auto frames = rftest::makeClip(dir, true, 1, 25, kT0);
    ASSERT_FALSE(frames.empty());
    const auto &b = frames[0].bytes;
    std::vector<uint8_t> out = BuildHevcConfigurationRecord(b.data() + 40, b.size() - 40);
    // The fixed part of the record is 23 bytes long, and its last byte counts the arrays.
    ASSERT_GT(out.size(), 23u);
    EXPECT_EQ(out[22], 3) << "VPS, SPS, PPS arrays";
    size_t pos = 23;
    // Each array is a type byte with the top bit set for completeness, a 16-bit count, and then a
    // 16-bit length ahead of each unit. With one unit per array, the next array starts 5 bytes
    // plus that length further on.
    for (uint8_t type : {32, 33, 34}) {
        EXPECT_EQ(out[pos], 0x80 | type);
        EXPECT_EQ((out[pos + 1] << 8) | out[pos + 2], 1);
        pos += 3 + 2 + size_t((out[pos + 3] << 8) | out[pos + 4]);
    }
    // Without its PPS there is no record.
    std::vector<uint8_t> no_pps;
    // Copies up to the start code of the PPS, type 34 in bits 1 to 6 of the unit's first byte. The
    // VPS and SPS ahead of it stay in, so the PPS is the only set missing.
    for (size_t i = 40; i + 4 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1 && ((b[i + 4] >> 1) & 0x3F) == 34)
            break;
        no_pps.push_back(b[i]);
    }
    EXPECT_TRUE(BuildHevcConfigurationRecord(no_pps.data(), no_pps.size()).empty());
}

TEST_F(Mp4Fixture, BoxLayoutRules) {
    // Only key frames: no stss; one track: next track ID 2.
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i)
        frames.push_back(makeFrame('I', 1, kT0 + i * 40000, {0, 0, 0, 1, 0x65, uint8_t(i)}));
    write(frames);
    auto file = rftest::readFile(path);
    // Without an stss box every sample counts as a key frame, so the writer leaves it out here.
    EXPECT_TRUE(boxPayload(file, "stss").empty());
    const auto mvhd = boxPayload(file, "mvhd");
    ASSERT_EQ(mvhd.size(), 100u);
    // The next track ID is the last field of the box.
    EXPECT_EQ(be32(&mvhd[96]), 2u);
    EXPECT_EQ(be32(&file[0]), 32u) << "no usable SPS: still H.264, ftyp with avc1";
    const auto stsz = boxPayload(file, "stsz");
    ASSERT_EQ(stsz.size(), 12u) << "uniform sizes, no table";
    // The common sample size stands in the box itself: a 4-byte start code or length and 2 bytes
    // of unit. The count of 5 follows it.
    EXPECT_EQ(be32(&stsz[4]), 6u);
    EXPECT_EQ(be32(&stsz[8]), 5u);
    EXPECT_TRUE(boxPayload(file, "avcC").empty()) << "no parameter sets, no avcC";

    // mdat headers on either side of the 32-bit limit.
    uint8_t prefix[16];
    // Both forms fill 16 bytes, so the choice never moves the samples behind them. Above the
    // limit, the size field is 1 and a 64-bit size follows that includes the 16 bytes. Otherwise a
    // "free" box of 8 bytes fills the space and a plain header follows, whose size of payload plus
    // 8 may reach 0xFFFFFFFF.
    atom_mdat::PrefixFor(5000000000ull - 16, prefix);
    EXPECT_EQ(be32(prefix), 1u);
    EXPECT_EQ(std::memcmp(prefix + 4, "mdat", 4), 0);
    EXPECT_EQ((uint64_t(be32(prefix + 8)) << 32) | be32(prefix + 12), 5000000000ull);
    atom_mdat::PrefixFor(0xFFFFFFFFull - 8, prefix);
    EXPECT_EQ(std::memcmp(prefix + 4, "free", 4), 0);
    EXPECT_EQ(be32(prefix + 8), 0xFFFFFFFFu);

    // Rescaling: up for durations, nearest for fragment times, a bad divisor.
    EXPECT_EQ(RescaleTime(90001, 1000, 90000, Rounding::Up), 1001);
    EXPECT_EQ(RescaleTime(-90001, 1000, 90000, Rounding::Up), -1000);
    EXPECT_EQ(RescaleTime(3, 1000000, 2000000, Rounding::Nearest), 2);
    EXPECT_EQ(RescaleTime(1, 1, 0, Rounding::Up), INT64_MIN);
}

TEST_F(Mp4Fixture, ChunkOffsetsPastFourGiB) {
    // Positions as they would be far into a large file: co64 and 8-byte offsets.
    CZVMP4RecordFile w;
    ASSERT_EQ(w.Open(path.c_str(), 0, nullptr, false, nullptr, false), 0);
    // Shifts the positions the writer records without writing 4 GiB. It has to come before the
    // first frame, whose chunk offset is the one checked.
    w.writer().channel().simulateOffset(int64_t(1) << 32);
    for (int i = 0; i < 3; ++i) {
        Frame f = makeFrame(i ? 'P' : 'I', 1, kT0 + i * 40000, {0, 0, 0, 1, 0x41, uint8_t(i), 7});
        uint32_t size = uint32_t(f.bytes.size());
        ASSERT_EQ(w.WriteFrame(f.bytes.data(), size, nullptr), 0);
    }
    w.Close();
    const auto file = rftest::readFile(path);
    EXPECT_TRUE(boxPayload(file, "stco").empty());
    const auto co64 = boxPayload(file, "co64");
    // Four bytes of version and flags, four for the count and eight for the one offset.
    ASSERT_EQ(co64.size(), 16u) << "one chunk, 8-byte offset";
    EXPECT_EQ(be32(&co64[4]), 1u);
    // The ftyp box takes 32 bytes and the mdat prefix 16.
    EXPECT_EQ((uint64_t(be32(&co64[8])) << 32) | be32(&co64[12]), (1ull << 32) + 48)
        << "behind ftyp and the mdat prefix";
    EXPECT_LT(file.size(), 4096u) << "only the positions were moved";
}

TEST_F(Mp4Fixture, FragmentedFileReadsLikeFfprobe) {
    // With these flags the moov box lists no samples and a new fragment starts at each key frame,
    // so the reader has to collect the samples from the fragments.
    rftest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=16000 -t 2 "
        "-c:v libx264 -bf 0 -g 10 -c:a aac -ac 1 -movflags frag_keyframe+empty_moov " +
        path);
    const auto packets = rftest::probePackets(path);
    ASSERT_GT(packets.size(), 60u);
    CZVMP4RecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    EXPECT_FALSE(r.onDemuxRoad());
    const auto frames = readAll(r);
    std::vector<rftest::Packet> video, audio;
    for (const auto &p : packets)
        (p.stream == 0 ? video : audio).push_back(p);
    // These point into frames, which has to stay unchanged while they are in use.
    std::vector<const Frame *> got_video, got_audio;
    for (const Frame &f : frames)
        (f.head().kind == 'A' ? got_audio : got_video).push_back(&f);
    ASSERT_EQ(got_video.size(), video.size());
    ASSERT_EQ(got_audio.size(), audio.size());
    // Key frames come behind the SPS and PPS of the avcC record.
    const uint32_t sets = got_video[0]->head().length - video[0].size;
    EXPECT_GT(sets, 8u);
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(got_video[i]->head().length, video[i].size + (video[i].key ? sets : 0)) << i;
        if (video[i].key) {
            // Offset 44 is the first unit's type byte, behind the 40-byte head and a 4-byte start
            // code; 7 is an SPS.
            EXPECT_EQ(got_video[i]->bytes[44] & 0x1F, 7) << i;
        }
        EXPECT_EQ(got_video[i]->head().kind, video[i].key ? 'I' : 'P') << i;
        EXPECT_EQ(rd32(got_video[i]->bytes.data() + 40), 0x01000000u);
        EXPECT_EQ(got_video[i]->head().u.video.width, 160);
        EXPECT_EQ(got_video[i]->head().codec, 2);
    }
    // Decode times of the runs, in microseconds, and the frame rate they give.
    for (size_t i = 0; i < video.size(); ++i)
        EXPECT_EQ(int64_t(got_video[i]->head().timeUs),
                  RescaleTime(video[i].dts, 1000000, 12800, Rounding::Nearest))
            << i;
    // The video track counts 12800 ticks a second, so a picture is 512 ticks or 40000
    // microseconds. The rate is the number of pictures over the time of the last one: 50 in 1.96 s
    // is 25.5, cut to 25.
    const int64_t last = RescaleTime(video.back().dts, 1000000, 12800, Rounding::Nearest);
    EXPECT_EQ(got_video[0]->head().frameRate, int64_t(video.size()) * 1000000 / last);
    for (size_t i = 0; i < audio.size(); ++i) {
        const ZVFrameHead &h = got_audio[i]->head();
        // Seven bytes of ADTS header are put in front of each packet, so the packet itself starts
        // at 40 + 7.
        ASSERT_EQ(h.length, audio[i].size + 7) << i;
        EXPECT_EQ(got_audio[i]->bytes[40], 0xFF);
        EXPECT_EQ(rftest::md5(got_audio[i]->bytes.data() + 47, audio[i].size), audio[i].hash) << i;
        EXPECT_EQ(h.u.sampleRate, 16000u);
    }
    // The ADTS frames we build decode as AAC.
    std::vector<uint8_t> adts;
    // Leaving out the 40-byte heads turns the payloads into one continuous ADTS stream.
    for (const Frame *f : got_audio)
        adts.insert(adts.end(), f->bytes.begin() + 40, f->bytes.end());
    rftest::writeFile(dir.path("rebuilt.aac"), adts);
    int status = -1;
    EXPECT_EQ(
        rftest::run("ffmpeg -v error -f aac -i " + dir.path("rebuilt.aac") + " -f null - 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r.GetKeyFrameCount(), 5);
    ASSERT_EQ(r.SeekByKeyFrameIndex(2), 0);
    std::vector<uint8_t> buf(kMaxFrameSize);
    uint32_t size = uint32_t(buf.size());
    ASSERT_EQ(r.ReadFrame(buf.data(), size), 0);
    // The seek may stop at an audio frame just ahead of the key frame, so one such frame is let
    // through.
    if (buf[4] == 'A') {
        size = uint32_t(buf.size());
        ASSERT_EQ(r.ReadFrame(buf.data(), size), 0);
    }
    EXPECT_EQ(buf[4], 'I');
    EXPECT_EQ(int64_t(rd64(buf.data() + 16)), RescaleTime(video[20].dts, 1000000, 12800, Rounding::Nearest));
}

TEST_F(Mp4Fixture, ForeignAndBrokenFiles) {
    // Takes the demux functions away for the whole process, so a foreign file has no other way in.
    // They have to be loaded again before the second half of the test.
    BindDemuxFunctions(nullptr);
    rftest::run("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 " + path);
    {
        CZVMP4RecordFile r;
        EXPECT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), -1) << "no trailer, no demux road";
    }
    ASSERT_TRUE(LoadDemuxLibraries());
    {
        CZVMP4RecordFile r;
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        EXPECT_TRUE(r.onDemuxRoad());
        EXPECT_EQ(readAll(r).size(), 25u);
    }
    CZVMP4RecordFile missing;
    EXPECT_EQ(missing.Open(dir.path("none.mp4").c_str(), 1, nullptr, false, nullptr, false), -1);
    std::vector<uint8_t> imkh(100, 0);
    // This mark inside the file gets an error code of its own, although the demux libraries are
    // loaded by now.
    std::memcpy(&imkh[20], "IMKH", 4);
    rftest::writeFile(path, imkh);
    CZVMP4RecordFile other;
    EXPECT_EQ(other.Open(path.c_str(), 1, nullptr, false, nullptr, false), -5);

    // Our own file cut short at several points: no crash, a clean result.
    write(withAlaw(dir, rftest::makeClip(dir, false, 10, 25, kT0)));
    const auto file = rftest::readFile(path);
    // The cuts fall inside the first box header, inside the mdat prefix behind the 32-byte ftyp,
    // in the middle of the file, and twice close to its end.
    for (size_t cut : {size_t(7), size_t(40), file.size() / 2, file.size() - 30, file.size() - 1}) {
        rftest::writeFile(path, std::vector<uint8_t>(file.begin(), file.begin() + long(cut)));
        CZVMP4RecordFile r;
        const int rc = r.Open(path.c_str(), 1, nullptr, false, nullptr, false);
        // Either result of Open is accepted; where it succeeds, reading has to come to an end as
        // well.
        if (rc == 0)
            readAll(r);
    }
}
