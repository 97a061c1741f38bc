// The frame parser stand-in and FrameParser's record: frames cut across blocks at
// any byte, garbage between frames, lengths no frame has, a stream that ends inside
// a frame, and the frame kinds as callers read them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/optrivision_parser.h"
#include "streams/real_play.h"

namespace {

// One frame as the stream carries it (the layout the stand-in's header documents).
std::string Frame(const std::string &payload, uint8_t media = 1, uint8_t subtype = 0, uint32_t stamp = 0,
                  uint32_t length = UINT32_MAX) {
    // UINT32_MAX means "use the payload's real size"; another value writes a header whose length
    // does not match the payload.
    if (length == UINT32_MAX)
        length = uint32_t(payload.size());
    // The header is 28 bytes: 4 of mark, 16 fixed, then 4 each for stamp and length.
    std::string h = "OVF1";
    // Two-byte values are stored low byte first: EA 07 is 0x07EA, the year 2026; 80 07 is 1920 and
    // 38 04 is 1080. RecordsCarryKindTimeAndSize expects exactly these values, so change both
    // together.
    const uint8_t fixed[] = {media, subtype, 2,  0,  0xEA, 0x07, 12,   31,
                             23,    59,      58, 30, 0x80, 0x07, 0x38, 0x04};
    h.append(reinterpret_cast<const char *>(fixed), sizeof fixed);
    // Also low byte first: a length of 3000 (0x0BB8) goes out as B8 0B 00 00.
    for (uint32_t v : {stamp, length})
        for (int i = 0; i < 4; ++i)
            h.push_back(char(v >> (8 * i)));
    return h + payload;
}

// Takes frames until Next reports no whole one left. Payloads are copied into the returned
// strings, while records in infos keep only the parser's data pointer, so the tests read just
// their other fields.
std::vector<std::string> Drain(FrameParser &p, std::vector<OptrinetFrameInfo> *infos = nullptr,
                               bool live = true) {
    std::vector<std::string> out;
    OptrinetFrameInfo info;
    while (p.Next(&info, live)) {
        out.emplace_back(reinterpret_cast<const char *>(info.data), info.length);
        if (infos)
            infos->push_back(info);
    }
    return out;
}

TEST(FrameParser, FramesCutAtAnyByteAreWhole) {
    // The third payload contains the frame mark and zero bytes, so the parser must go by the
    // length and not search for the next mark. The explicit 7 is needed because the string would
    // otherwise end at its first zero. The empty second frame must still come out.
    const std::string a(3000, 'a'), b = "", c = std::string("\0OVF1\0c", 7);
    const std::string stream = Frame(a) + Frame(b, 1, 1) + Frame(c, 2);
    // One byte cuts at every position, 7 cuts inside headers, 29 is one byte more than a header,
    // and the last size feeds everything at once.
    for (size_t block : {size_t(1), size_t(7), size_t(29), stream.size()}) {
        SCOPED_TRACE(block);
        FrameParser p;
        ASSERT_TRUE(p.Valid());
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += block) {
            p.Feed(stream.data() + at, int32_t(std::min(block, stream.size() - at)));
            for (std::string &f : Drain(p))
                got.push_back(std::move(f));
        }
        EXPECT_EQ(got, (std::vector<std::string>{a, b, c}));
    }
}

TEST(FrameParser, GarbageAndImpossibleLengthsAreSkipped) {
    FrameParser p;
    // The junk ends in "OVF" right before a real "OVF1", so a failed match must not swallow the
    // true mark. The frame with "x" claims one byte more than 8 MiB and must be dropped without
    // hiding "two" behind it.
    const std::string stream =
        "junk OVF" + Frame("one") + "\x01\x02OV" + Frame("x", 1, 0, 0, 8u * 1024 * 1024 + 1) + Frame("two");
    p.Feed(stream.data(), int32_t(stream.size()));
    EXPECT_EQ(Drain(p), (std::vector<std::string>{"one", "two"}));
}

TEST(FrameParser, AStreamEndingInsideAFrameGivesNothingMore) {
    FrameParser p;
    // 60 bytes hold the 28-byte header and only 32 of the 100 payload bytes.
    const std::string whole = Frame("done"), cut = Frame(std::string(100, 'z')).substr(0, 60);
    p.Feed(whole.data(), int32_t(whole.size()));
    p.Feed(cut.data(), int32_t(cut.size()));
    EXPECT_EQ(Drain(p).size(), 1u);
    // A null block of zero or negative length must neither complete the cut frame nor repeat the
    // finished one.
    p.Feed(nullptr, 0);
    EXPECT_TRUE(Drain(p).empty());
    p.Feed(nullptr, -1);
    EXPECT_TRUE(Drain(p).empty());
}

TEST(FrameParser, RecordsCarryKindTimeAndSize) {
    struct Case {
        uint8_t media, subtype;
        int32_t frameType;
    };
    // For media 1 the subtypes 0, 1 and 2 map to types 1, 3 and 2, so the number is not simply
    // passed on. The unknown subtype 5 and media 3 both give 0.
    const Case cases[] = {{1, 0, 1}, {1, 1, 3}, {1, 2, 2}, {1, 5, 0}, {2, 0, 10}, {3, 0, 0}};
    std::string stream;
    // Stamps run 0, 40, up to 200, so a frame out of order would show.
    for (uint32_t i = 0; i < 6; ++i)
        stream += Frame("f", cases[i].media, cases[i].subtype, 40 * i);
    for (bool live : {true, false}) {
        FrameParser p;
        p.Feed(stream.data(), int32_t(stream.size()));
        std::vector<OptrinetFrameInfo> infos;
        ASSERT_EQ(Drain(p, &infos, live).size(), 6u);
        for (size_t i = 0; i < infos.size(); ++i) {
            const OptrinetFrameInfo &f = infos[i];
            EXPECT_EQ(f.frameType, cases[i].frameType) << i;
            EXPECT_EQ(f.timeStamp, 40 * i);
            EXPECT_EQ(f.encodeType, live ? 2 : 0) << "playback passes no encode type";
            EXPECT_EQ(f.year, 2026);
            EXPECT_EQ(f.month, 12);
            EXPECT_EQ(f.day, 31);
            EXPECT_EQ(f.hour, 23);
            EXPECT_EQ(f.minute, 59);
            EXPECT_EQ(f.second, 58);
            EXPECT_EQ(f.frameRate, 30);
            EXPECT_EQ(f.width, 1920);
            EXPECT_EQ(f.height, 1080);
            EXPECT_EQ(f.reserved1, 0);
            // Drain hands over a record it has not cleared, so Next itself must zero the reserved
            // bytes.
            const uint8_t zeros[20] = {};
            EXPECT_EQ(std::memcmp(f.reserved2, zeros, sizeof zeros), 0);
        }
    }
}

// The library's control file for the parsers made while it lives, and its journal.
class ParserControl {
public:
    // The temporary stream closes at the end of its statement, so the control file is complete
    // before the variable points to it. Create this object before the parser it is meant to steer.
    explicit ParserControl(const std::string &lines) {
        std::ofstream(control_) << lines << "journal " << journal_ << "\n";
        setenv("VELMORAN_OPTRIVISION_CONTROL", control_.c_str(), 1);
    }
    ~ParserControl() {
        unsetenv("VELMORAN_OPTRIVISION_CONTROL");
        std::remove(control_.c_str());
        std::remove(journal_.c_str());
    }
    std::string Journal() const {
        std::ifstream in(journal_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Must stay declared before control_ and journal_: members are initialised in declaration
    // order and both are built from it.
    const std::string base_ = "/tmp/optrivision_" + std::to_string(getpid());
    const std::string control_ = base_ + ".control", journal_ = base_ + ".journal";
};

TEST(FrameParser, TheLibraryIsMadeWithMode2AndDestroyedOnceOrCannotBeMade) {
    {
        // The outer scope ends before the second ParserControl is made, since both use the same
        // paths within one process. The inner one destroys the parser before the journal is read,
        // so that "destroy" is in it.
        ParserControl control("");
        {
            FrameParser p;
            EXPECT_TRUE(p.Valid());
        }
        EXPECT_EQ(control.Journal(), "create 2\ndestroy\n");
    }
    ParserControl control("fail.1 1\n");
    FrameParser p;
    EXPECT_FALSE(p.Valid());
    const std::string f = Frame("lost");
    // Feeding and draining a parser that could not be made must be harmless and give nothing.
    p.Feed(f.data(), int32_t(f.size()));
    EXPECT_TRUE(Drain(p).empty());
    EXPECT_EQ(control.Journal(), "create failed\n");
}

TEST(FrameParser, ARefusedBlockLosesItsFrameOnly) {
    ParserControl control("fail.2 2\n");
    FrameParser p;
    const std::string a = Frame("first"), b = Frame(std::string(50, 'b')), c = Frame("third");
    // Blocks: a and the head of b, a middle part of b (refused), b's tail and c.
    const std::string blocks[] = {a + b.substr(0, 40), b.substr(40, 20), b.substr(60) + c};
    std::vector<std::string> got;
    for (const std::string &block : blocks) {
        p.Feed(block.data(), int32_t(block.size()));
        for (std::string &frame : Drain(p))
            got.push_back(std::move(frame));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"first", "third"}));
}

} // namespace
