/*
 * Checks the base recorder without a real container: tag and size rules, start-code rewriting in
 * InputFrame, the day-change test, the choice of file kind by name, and the padded frame stream on
 * disk. The InputFrame tests use a subclass that captures what reaches WriteFrame, while the
 * stream test writes with the real WriteFrame, closes the file and reads it back. Sizes are passed
 * by reference: the caller gives the input size or buffer capacity and gets back the size
 * produced.
 */
#include "base_record_file.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

using namespace recordfile;
using rftest::Frame;
using rftest::makeFrame;

namespace {
// Keeps what reaches WriteFrame so the normaliser can be looked at alone.
class CaptureFile : public CBaseRecordFile {
public:
    // Copies the bytes, since the pointer may lead into a buffer the recorder reuses for the next
    // frame.
    int WriteFrame(uint8_t *frame, uint32_t &size, const uint8_t *) override {
        last.assign(frame, frame + size);
        ++calls;
        return 0;
    }
    std::vector<uint8_t> last;
    int calls = 0;
};

// The payload starts after the 40-byte frame head.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t> &frame) {
    return {frame.begin() + 40, frame.end()};
}

// Microseconds since the epoch. timegm reads the fields as UTC, so the result does not depend on
// the machine's time zone.
uint64_t utc(int year, int mon, int day, int h, int m, int s) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return uint64_t(timegm(&t)) * 1000000;
}
} // namespace

TEST(FrameHead, TagRuleAcceptsOnlyTheTwoFrameTags) {
    struct Case {
        const char *tag;
        bool ok;
    } cases[] = {{"ZVFm", true},  {"ZVFe", true},   {"ZVFx", false},
                 {"ZVFM", false}, {"ZVF\0", false}, {"AVFm", false}};
    for (const Case &c : cases)
        EXPECT_EQ(tagAccepted(reinterpret_cast<const uint8_t *>(c.tag)), c.ok) << c.tag;
    EXPECT_EQ(storedFrameSize(13), 56u);
    EXPECT_EQ(storedFrameSize(0), 40u);
    // The sum must be done in 64 bits: in 32 bits this length would wrap to a tiny stored size.
    EXPECT_EQ(storedFrameSize(0xFFFFFFFFu), (uint64_t(0xFFFFFFFFu) + 47) & ~7ull);
}

TEST(InputFrame, NormalisesStartCodesOfStreamFrames) {
    // Two of the three start codes are short and gain one zero each, so 18 payload bytes become
    // 20; the third already has four bytes and must not grow.
    const std::vector<uint8_t> in = {0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9, 9};
    const std::vector<uint8_t> want = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 9, 9};
    CaptureFile f;
    Frame fr = makeFrame('I', 1, 1000, in);
    uint32_t size = uint32_t(fr.bytes.size());
    ASSERT_EQ(f.InputFrame(fr.bytes.data(), size), 0);
    EXPECT_EQ(payloadOf(f.last), want);
    EXPECT_EQ(size, 40 + want.size());
    // The length field at offset 12 of the head has to follow the new payload size.
    EXPECT_EQ(rd32(f.last.data() + 12), want.size());
}

TEST(InputFrame, LeavesOtherFramesUnchanged) {
    // Holds a short start code, so the audio, mjpeg and encrypted cases would come out a byte
    // longer if their kind, codec or tag did not exempt them.
    const std::vector<uint8_t> annex_b = {0, 0, 1, 0x41, 7, 7};
    struct Case {
        const char *name;
        uint8_t kind, codec;
        const char *tag;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"already long start code", 'P', 1, "ZVFm", {0, 0, 0, 1, 0x41, 5}},
        {"audio", 'A', 1, "ZVFm", annex_b},
        {"mjpeg", 'I', 4, "ZVFm", annex_b},
        {"encrypted", 'I', 1, "ZVFe", annex_b},
    };
    for (const Case &c : cases) {
        CaptureFile f;
        Frame fr = makeFrame(c.kind, c.codec, 1000, c.payload);
        std::memcpy(fr.bytes.data(), c.tag, 4);
        // Taken before the call, because InputFrame gets a writable pointer and could alter the
        // frame in place.
        const std::vector<uint8_t> before = fr.bytes;
        uint32_t size = uint32_t(fr.bytes.size());
        ASSERT_EQ(f.InputFrame(fr.bytes.data(), size), 0) << c.name;
        EXPECT_EQ(f.last, before) << c.name;
    }
    // No start code at all: copied through the merge buffer unchanged.
    CaptureFile f;
    Frame fr = makeFrame('P', 9, 1000, {5, 6, 7, 8, 9});
    uint32_t size = uint32_t(fr.bytes.size());
    ASSERT_EQ(f.InputFrame(fr.bytes.data(), size), 0);
    EXPECT_EQ(f.last, fr.bytes);
}

TEST(InputFrame, RefusesFramesThatDoNotFit) {
    CaptureFile f;
    uint32_t size = 0;
    EXPECT_EQ(f.InputFrame(nullptr, size), -1);
    // Header promising more payload than given.
    Frame short_frame = makeFrame('P', 1, 1000, {0, 0, 1, 0x41});
    short_frame.head().length = 400;
    size = uint32_t(short_frame.bytes.size());
    EXPECT_EQ(f.InputFrame(short_frame.bytes.data(), size), -1);
    // 3-byte start codes that grow past the merge buffer.
    std::vector<uint8_t> many;
    // The input stays below kMaxFrameSize, head included, but each 4-byte unit grows to 5, so only
    // the rewritten frame is too large.
    while (many.size() + 4 < kMaxFrameSize - 40) {
        many.insert(many.end(), {0, 0, 1, 0x41});
    }
    Frame big = makeFrame('P', 1, 1000, many);
    size = uint32_t(big.bytes.size());
    EXPECT_EQ(f.InputFrame(big.bytes.data(), size), -1);
    // Larger than the buffer outright.
    Frame huge = makeFrame('P', 1, 1000, std::vector<uint8_t>(kMaxFrameSize, 0x41));
    size = uint32_t(huge.bytes.size());
    EXPECT_EQ(f.InputFrame(huge.bytes.data(), size), -1);
    // Every refusal above came before anything was handed to WriteFrame.
    EXPECT_EQ(f.calls, 0);
}

TEST(IsSplitTime, LooksEveryFifthCallAndSplitsAtMidnight) {
    CaptureFile f;
    const uint64_t late = utc(2024, 3, 9, 23, 59, 59), early = utc(2024, 3, 10, 0, 0, 2);
    // These four calls are not looked at: had the later day been recorded here, the fifth call
    // would see a change of day.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(f.IsSplitTime(early)) << i;
    EXPECT_FALSE(f.IsSplitTime(late)); // first look only records
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(f.IsSplitTime(early));
    // The tenth call is the second look and finds 10 March against the recorded 9 March.
    EXPECT_TRUE(f.IsSplitTime(early));
    for (int i = 0; i < 4; ++i)
        f.IsSplitTime(early);
    // The fifteenth call looks again; the split has made 10 March the recorded day, so it is not
    // reported twice.
    EXPECT_FALSE(f.IsSplitTime(early + 1000000));
}

TEST(RecordFileKind, ChosenByExactExtension) {
    // Matching is case-sensitive and looks past dots in folder names. Text after "avi" still gives
    // Avi, another extension falls back to Private, and a name without one gives None, for which
    // no file object is created.
    struct Case {
        const char *name;
        RecordFileKind kind;
    } cases[] = {{"a/clip.avi", RecordFileKind::Avi},  {"clip.AVI", RecordFileKind::Private},
                 {"clip.avix", RecordFileKind::Avi},   {"x.y/clip.mp4", RecordFileKind::Mp4},
                 {"clip.zv", RecordFileKind::Private}, {"clip", RecordFileKind::None}};
    for (const Case &c : cases)
        EXPECT_EQ(recordFileKindFor(c.name), c.kind) << c.name;
    EXPECT_EQ(CreateRecordFile("clip"), nullptr);
    EXPECT_NE(CreateRecordFile("clip.AVI"), nullptr);
}

TEST(BaseFrameStream, PadsToEightAndReadsBack) {
    rftest::TempDir dir;
    const std::string path = dir.path("stream.bin");
    {
        CBaseRecordFile w;
        ASSERT_EQ(w.Open(path.c_str(), 0, nullptr, false, nullptr, false), 0);
        EXPECT_TRUE(std::memcmp(w.backInfo(), "BackInfo", 8) == 0);
        Frame fr = makeFrame('I', 1, 5, std::vector<uint8_t>(13, 0xAB));
        uint32_t size = uint32_t(fr.bytes.size());
        ASSERT_EQ(w.WriteFrame(fr.bytes.data(), size, nullptr), 0);
        // 40 + 13 = 53 bytes, padded to 56.
        EXPECT_EQ(size, 56u);
        // The trailer block replaces the frame's last bytes.
        Frame t = makeFrame('P', 1, 6, std::vector<uint8_t>(20, 0x11));
        uint8_t trailer[8] = {'T', 'T', 'T', 'T', 8, 0, 0, 0};
        size = uint32_t(t.bytes.size());
        ASSERT_EQ(w.WriteFrame(t.bytes.data(), size, trailer), 0);
        EXPECT_EQ(size, 64u);
        w.Close();
    }
    const auto file = rftest::readFile(path);
    ASSERT_EQ(file.size(), 120u);
    EXPECT_EQ(file[40 + 13], 0);
    // The second frame starts at 56 and has 60 bytes before padding, so its 8-byte trailer sits at
    // 52 to 59, ahead of the 4 padding bytes.
    EXPECT_EQ(std::memcmp(&file[56 + 52], "TTTT", 4), 0);

    CBaseRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    std::vector<uint8_t> buf(100);
    uint32_t size = 100;
    ASSERT_EQ(r.ReadFrame(buf.data(), size), 0);
    EXPECT_EQ(size, 56u);
    EXPECT_EQ(buf[4], 'I');
    // The next stored frame needs 64 bytes.
    size = 10; // too small: refused
    EXPECT_EQ(r.ReadFrame(buf.data(), size), -1);
}
