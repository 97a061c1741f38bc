/*
 * Reads files made by ffmpeg through the demuxing readers and checks each frame against the
 * packets ffprobe lists for the same file. The fixture loads the demux libraries and supplies a
 * scratch folder; readAll() then drains a reader into Got records, whose head() views the frame
 * head at the front of the bytes. Frames and packets are paired by index, so both lists need the
 * same order and length. The payload starts 40 bytes into a frame. A last test makes sure that
 * junk is refused.
 */
#include "avi_record_file.h"
#include "demux.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace recordfile;

namespace {
struct DemuxFixture : ::testing::Test {
    rftest::TempDir dir;
    // A fatal failure in SetUp keeps the test body from running, so no test starts without the
    // libraries.
    void SetUp() override { ASSERT_TRUE(LoadDemuxLibraries()); }
};

struct Got {
    std::vector<uint8_t> bytes;
    // A view into bytes, not a copy: it needs a whole head in there and ends with the vector's
    // storage.
    const ZVFrameHead &head() const { return *reinterpret_cast<const ZVFrameHead *>(bytes.data()); }
};

// Works for the record file and the bare demux reader alike, since both have the same ReadFrame.
// The loop limit ends the test even if a reader never reports the end.
template <class Reader> std::vector<Got> readAll(Reader &r) {
    std::vector<Got> out;
    std::vector<uint8_t> buf(kMaxFrameSize);
    for (int i = 0; i < 100000; ++i) {
        // The size goes in as the capacity and comes back as the frame's length, so it has to be
        // set again for each read.
        uint32_t size = uint32_t(buf.size());
        if (r.ReadFrame(buf.data(), size) != 0)
            break;
        out.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + size)});
    }
    return out;
}
} // namespace

TEST_F(DemuxFixture, ForeignAviPacketsMatchFfprobe) {
    const std::string path = dir.path("foreign.avi");
    // Without B-frames the packets are stored in display order, and a key frame every 12 pictures
    // gives several of them to check.
    rftest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=8000 "
        "-t 2 -c:v libx264 -bf 0 -g 12 -c:a pcm_mulaw -ac 1 " +
        path);
    auto packets = rftest::probePackets(path);
    ASSERT_GT(packets.size(), 50u);
    // Reading is expected to begin at the first video key frame, so packets ahead of it are
    // dropped from the reference.
    while (!packets.empty() && !(packets.front().stream == 0 && packets.front().key))
        packets.erase(packets.begin());

    CZVAVIRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    ASSERT_TRUE(r.onDemuxRoad());
    auto frames = readAll(r);
    ASSERT_EQ(frames.size(), packets.size());
    EXPECT_EQ(frames[0].head().kind, 'I');
    EXPECT_EQ(frames[0].head().timeUs, 0u) << "the packet's own time";
    for (size_t i = 0; i < frames.size(); ++i) {
        const ZVFrameHead &h = frames[i].head();
        const rftest::Packet &p = packets[i];
        EXPECT_TRUE(std::memcmp(h.tag, "ZVFm", 4) == 0);
        if (p.stream == 0) {
            EXPECT_EQ(h.kind, p.key ? 'I' : 'P') << i;
            EXPECT_EQ(h.codec, 1);
            EXPECT_EQ(h.u.video.width, 160);
            EXPECT_EQ(h.length, p.size) << i;
            EXPECT_EQ(rftest::md5(frames[i].bytes.data() + 40, h.length), p.hash) << i;
        } else {
            EXPECT_EQ(h.kind, 'A');
            EXPECT_EQ(h.codec, 2);
            // Four bytes stand in front of the samples: 0, 1 and half the packet size as a 16-bit
            // value. A packet of 320 bytes gives a length of 324 and a stored 160.
            EXPECT_EQ(h.length, p.size + 4);
            EXPECT_EQ(h.blockSize, p.size + 4);
            const uint8_t *pl = frames[i].bytes.data() + 40;
            EXPECT_EQ(pl[0], 0);
            EXPECT_EQ(pl[1], 1);
            EXPECT_EQ(rd16(pl + 2), p.size / 2);
            EXPECT_EQ(rftest::md5(pl + 4, p.size), p.hash) << i;
        }
    }
    // The start values are wrong on purpose, so a call that leaves them alone fails the checks.
    uint64_t b = 1, e = 0;
    ASSERT_EQ(r.GetTimeRange(b, e), 0);
    EXPECT_EQ(b, 0u);
    EXPECT_NEAR(double(e), 2e6, 1e5);
    // The reader stood at its end after readAll, so this also shows that a seek makes it readable
    // again.
    EXPECT_EQ(r.SeekByTime(1000000), 0);
    std::vector<uint8_t> buf(65536);
    uint32_t size = uint32_t(buf.size());
    EXPECT_EQ(r.ReadFrame(buf.data(), size), 0);
}

TEST_F(DemuxFixture, ForeignMp4GetsStartCodes) {
    const std::string path = dir.path("foreign.mp4");
    rftest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=8000 "
        "-t 2 -c:v libx264 -bf 0 -g 12 -c:a aac -ac 1 " +
        path);
    const auto packets = rftest::probePackets(path);
    ASSERT_GT(packets.size(), 50u);
    // The parameter sets live only in the avcC record: ffmpeg's own Annex B form of the
    // stream puts them into the first picture, ahead of its slices.
    const std::string annex_b = dir.path("annexb.h264");
    rftest::run("ffmpeg -v error -y -i " + path + " -map 0:v -c:v copy -bsf:v h264_mp4toannexb -f h264 " +
                annex_b);
    const auto stream = rftest::readFile(annex_b);
    std::vector<uint8_t> sets;
    // Units behind 3- or 4-byte start codes, up to the first slice.
    auto start_at = [&](size_t i) { return stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1; };
    for (size_t at = 0; at + 4 < stream.size();) {
        // No match at this position means that it is the extra zero of a 4-byte code.
        const size_t code = start_at(at) ? 3 : 4;
        // The low five bits are the H.264 unit type; 1 and 5 are slices, behind which no more sets
        // are wanted.
        const int type = stream[at + code] & 0x1F;
        if (type == 1 || type == 5)
            break;
        // The search starts behind the unit's own start code, or it would find that one again.
        size_t next = at + code;
        while (next + 3 <= stream.size() && !start_at(next))
            ++next;
        // The last unit runs to the end of the stream. Otherwise a zero just ahead of the match
        // belongs to the next 4-byte start code and not to this unit.
        if (next + 3 > stream.size())
            next = stream.size();
        else if (stream[next - 1] == 0)
            --next;
        // Only SPS (7) and PPS (8) are kept, each behind a 4-byte start code; other units such as
        // SEI are skipped.
        if (type == 7 || type == 8) {
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), stream.begin() + long(at + code), stream.begin() + long(next));
        }
        at = next;
    }
    // Two start codes alone would be 8 bytes, so more than that means real content.
    ASSERT_GT(sets.size(), 8u);
    DemuxReader r(DemuxContainer::Mp4);
    ASSERT_TRUE(r.Open(path.c_str()));
    const auto frames = readAll(r);
    ASSERT_EQ(frames.size(), packets.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const ZVFrameHead &h = frames[i].head();
        const uint8_t *pl = frames[i].bytes.data() + 40;
        if (packets[i].stream == 0) {
            EXPECT_EQ(h.kind, packets[i].key ? 'I' : 'P') << i;
            // 4-byte lengths become 4-byte start codes; key frames get the sets in front.
            const size_t extra = packets[i].key ? sets.size() : 0;
            EXPECT_EQ(h.length, packets[i].size + extra) << i;
            if (packets[i].key) {
                EXPECT_TRUE(std::equal(sets.begin(), sets.end(), pl)) << i;
            }
            // rd32 is little-endian, so the bytes 00 00 00 01 read as this value.
            EXPECT_EQ(rd32(pl), 0x01000000u) << i;
        } else {
            EXPECT_EQ(h.kind, 'A');
            EXPECT_EQ(h.codec, 10);
            // The AAC payload is the bare packet, with nothing put in front.
            EXPECT_EQ(rftest::md5(pl, h.length), packets[i].hash) << i;
        }
    }
    std::vector<uint64_t> video_times;
    for (const Got &g : frames)
        if (g.head().kind != 'A')
            video_times.push_back(g.head().timeUs);
    ASSERT_GE(video_times.size(), 2u);
    EXPECT_EQ(video_times[1], 40000u);
    uint64_t b, e;
    EXPECT_EQ(r.GetTimeRange(b, e), 0);
    // The range covers the whole of the last picture: it starts at 1960000 and lasts 40000.
    EXPECT_EQ(e, 2000000u);
    EXPECT_FALSE(r.Open(path.c_str())) << "a reader takes one file";
}

TEST_F(DemuxFixture, UnreadableFileFailsOpen) {
    const std::string path = dir.path("junk.avi");
    // With the libraries loaded, the failure has to come from the content and not from a missing
    // demuxer.
    rftest::writeFile(path, std::vector<uint8_t>(5000, 0x33));
    CZVAVIRecordFile r;
    EXPECT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), -1);
}
