// G.711, packed G.726 and the start-code restore that the player uses, against ffmpeg.
#include "base_record_file.h"
#include "g711.h"
#include "g726.h"
#include "parameter_sets.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace recordfile;

namespace {

// Reads the bytes as little-endian 16-bit values; the cast to int16_t brings the sign back. An odd
// last byte falls away in the division.
std::vector<int16_t> samplesOf(const std::vector<uint8_t> &bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(rd16(&bytes[i * 2]));
    return s;
}

// Every 16-bit value once, as s16le.
std::vector<uint8_t> allSamples() {
    std::vector<uint8_t> out;
    // The counter is wider than 16 bits on purpose: an int16_t could never pass 32767 and end the
    // loop.
    for (int v = -32768; v <= 32767; ++v) {
        out.push_back(uint8_t(v));
        // Going through uint16_t gives a clean high byte for negative values: -2 becomes 0xFE,
        // 0xFF, and -32768 becomes 0x00, 0x80.
        out.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return out;
}

} // namespace

TEST(G711, DecodesEveryCodeAsFfmpegDoes) {
    rftest::TempDir dir;
    // Each code sits at its own index, so out[i] and ref[i] are both the decoded value of code i.
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[size_t(i)] = uint8_t(i);
    rftest::writeFile(dir.path("all.raw"), codes);
    for (int law : {kG711ALaw, kG711MuLaw}) {
        const char *fmt = law == kG711ALaw ? "alaw" : "mulaw";
        rftest::run(std::string("ffmpeg -v error -y -f ") + fmt + " -ar 8000 -ac 1 -i " +
                    dir.path("all.raw") + " -f s16le " + dir.path("ref.s16"));
        const auto ref = samplesOf(rftest::readFile(dir.path("ref.s16")));
        ASSERT_EQ(ref.size(), 256u) << fmt;
        std::vector<int16_t> out(256);
        ASSERT_EQ(G711Decode(law, codes.data(), codes.size(), out.data()), 256);
        EXPECT_EQ(out, ref) << fmt;
    }
    // A law the decoder does not know must return 0 and leave the output alone, which the 7 set
    // beforehand shows.
    int16_t sample = 7;
    EXPECT_EQ(G711Decode(2, codes.data(), 1, &sample), 0);
    EXPECT_EQ(sample, 7);
}

TEST(G711, EncodesEverySampleAsPythonAudioopDoes) {
    // audioop's lin2alaw and lin2ulaw are the reference G.711 routines.
    rftest::TempDir dir;
    const auto pcm = allSamples();
    rftest::writeFile(dir.path("all.s16"), pcm);
    const auto samples = samplesOf(pcm);
    for (int law : {kG711ALaw, kG711MuLaw}) {
        const std::string fn = law == kG711ALaw ? "lin2alaw" : "lin2ulaw";
        int status = -1;
        // The environment can name the interpreter, with python3 as the fallback; it has to be one
        // that still ships audioop. The warnings are silenced because the module is deprecated.
        rftest::run("\"${VELMORAN_PYTHON:-python3}\" -W ignore -c \"import audioop,sys; d=open('" +
                        dir.path("all.s16") + "','rb').read(); open('" + dir.path("ref.g711") +
                        "','wb').write(audioop." + fn + "(d,2))\"",
                    &status);
        ASSERT_EQ(status, 0) << fn;
        const auto ref = rftest::readFile(dir.path("ref.g711"));
        ASSERT_EQ(ref.size(), samples.size());
        std::vector<uint8_t> out(samples.size());
        // The input length counts bytes and the result counts codes: 131072 bytes in, 65536 codes
        // out.
        ASSERT_EQ(G711Encode(law, samples.data(), samples.size() * 2, out.data()), int(samples.size()));
        // A count keeps a failure readable, where comparing the vectors would print thousands of
        // values.
        size_t mismatches = 0;
        for (size_t i = 0; i < out.size(); ++i)
            mismatches += out[i] != ref[i];
        EXPECT_EQ(mismatches, 0u) << fn;
    }
}

// 16 to 32 kbit/s: ffmpeg's 40 kbit/s coder leaks the zero predictor by 2^-8 where G.726
// (and its reference code) prescribe 2^-9, so its 40 kbit/s streams are no oracle.
TEST(G726, PackedDecodeMatchesFfmpegAcrossSplitInput) {
    rftest::TempDir dir;
    for (int bits = 2; bits <= 4; ++bits) {
        const std::string codes = dir.path("c.g726"), pcm = dir.path("c.s16");
        rftest::run(
            "ffmpeg -v error -y -f lavfi -i sine=frequency=620:sample_rate=8000 -t 1 -c:a g726 -b:a " +
            std::to_string(bits * 8) + "k -f g726 " + codes);
        rftest::run("ffmpeg -v error -y -f g726 -code_size " + std::to_string(bits) +
                    " -sample_rate 8000 -i " + codes + " -f s16le " + pcm);
        const auto c = rftest::readFile(codes);
        const auto ref = samplesOf(rftest::readFile(pcm));
        ASSERT_GT(ref.size(), 1000u);
        G726State s;
        // The rate index is the code width less 2, so 2, 3 and 4 bits give 0, 1 and 2.
        InitState(s, bits - 2);
        // A byte holds at most four codes, at 2 bits each, so this is enough room for every width
        // tested.
        std::vector<int16_t> out(c.size() * 4 + 8);
        // Odd pieces: codes that straddle two calls must come out whole.
        size_t have = 0;
        // Seven bytes are 56 bits, which is 18 codes of 3 bits with 2 bits left over. The state
        // has to carry those 2 bits into the next call. Codes of 2 or 4 bits never straddle here.
        for (size_t pos = 0; pos < c.size();) {
            const size_t n = std::min<size_t>(7, c.size() - pos);
            have += size_t(G726Decode(s, c.data() + pos, n, out.data() + have, out.size() - have));
            pos += n;
        }
        ASSERT_GE(have, ref.size()) << bits;
        // Samples decoded beyond the end of ffmpeg's output have nothing to be compared with and
        // are cut off.
        out.resize(ref.size());
        EXPECT_EQ(out, ref) << bits << " bits";
    }
}

// Four bytes hold eight 4-bit codes but there is room for only three samples, so the capacity has
// to end the decoding. A state that never went through InitState must yield no samples at all.
TEST(G726, PackedDecodeStopsAtTheCapacity) {
    G726State s;
    InitState(s, 2);
    const uint8_t codes[4] = {0x12, 0x34, 0x56, 0x78};
    int16_t out[3] = {1, 1, 1};
    EXPECT_EQ(G726Decode(s, codes, sizeof codes, out, 3), 3);
    G726State none;
    EXPECT_EQ(G726Decode(none, codes, sizeof codes, out, 3), 0);
}

TEST(RestoreStartCodes, LengthPrefixedUnitsGetStartCodesAndOthersStayAsTheyAre) {
    struct Case {
        std::vector<uint8_t> in, out;
        bool rewritten;
    };
    // In the first row the length 2 covers 67 42 and the length 1 covers 68; a length of 1 already
    // looks like a start code, so those bytes stay equal. The second row shows that a unit of
    // length 0 is rewritten too. Where the lengths do not add up to the exact end of the data,
    // nothing may change, not even the units that did fit.
    const Case cases[] = {
        {{0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 1, 0x68}, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}, true},
        {{0, 0, 0, 0, 0, 0, 0, 1, 0x65}, {0, 0, 0, 1, 0, 0, 0, 1, 0x65}, true},
        // already Annex B
        {{0, 0, 0, 1, 0x67, 0x42}, {0, 0, 0, 1, 0x67, 0x42}, false},
        // 3-byte start codes read as a length would run past the end
        {{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68}, {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68}, false},
        // a tail shorter than a length
        {{0, 0, 0, 1, 0x65, 0, 0}, {0, 0, 0, 1, 0x65, 0, 0}, false},
        {{0, 0, 0, 2, 0x65, 0x88, 0xFF}, {0, 0, 0, 2, 0x65, 0x88, 0xFF}, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> p = c.in;
        EXPECT_EQ(RestoreStartCodes(p.data(), p.size()), c.rewritten);
        EXPECT_EQ(p, c.out);
    }
    EXPECT_FALSE(RestoreStartCodes(nullptr, 8));
}

TEST(RecordFileWorkBuffer, IsMadeOnceAndHoldsAFullFrame) {
    auto file = CreateRecordFile("x.zv");
    ASSERT_TRUE(file);
    uint8_t *buffer = file->workBuffer();
    ASSERT_NE(buffer, nullptr);
    // Filling the whole size makes a buffer that is too short show up under a memory checker. The
    // size checked below is 2 MiB plus 40, the offset at which a frame's payload begins.
    std::memset(buffer, 0xA5, kMaxFrameSize);
    EXPECT_EQ(file->workBuffer(), buffer);
    EXPECT_EQ(kMaxFrameSize, 2097192u);
}
