/*
 * Drives CZVPrivateRecordFile through write and read cycles on files in a temporary folder. A test
 * writes frames with one object, closes it, then inspects the raw bytes on disk or opens a fresh
 * object to read, seek or ask for the time range. The fixture's write returns the frames as given,
 * readAll collects what the reader delivers, and expectSameFrames compares the two. Other tests
 * cut or patch the closed file in between to see how Open and ReadFrame answer. The writer has to
 * be closed first, since a file left open has no index yet.
 */
#include "private_record_file.h"
#include "record_crypto.h"
#include "record_settings.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace recordfile;
using rftest::Frame;
using rftest::makeFrame;

namespace {
// Frame times are in microseconds, so this is one second, and the 40000 steps below make 25 frames
// a second.
constexpr uint64_t kSec = 1000000;

// Bytes rise by 7 modulo 256, so pattern(3, 5) gives 5, 12, 19. As 7 is odd, no value repeats
// within 256 bytes, and a payload shifted by a few bytes cannot compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// gtest builds a new fixture object for each test, so every test has its own folder. path is built
// from dir and must stay declared after it, as members are initialised in order of declaration.
struct PrivateFixture : ::testing::Test {
    rftest::TempDir dir;
    std::string path = dir.path("rec.zv");

    // Writes the frames, returns the copies as given (before any encryption).
    std::vector<Frame> write(std::vector<Frame> frames, const char *password = nullptr, bool protect = false,
                             const uint8_t *back_info = nullptr) {
        // Open takes 0 as its second argument to write and 1 to read.
        CZVPrivateRecordFile w;
        EXPECT_EQ(w.Open(path.c_str(), 0, password, false, back_info, protect), 0);
        std::vector<Frame> given = frames;
        for (Frame &f : frames) {
            // Taken before the resize, so that WriteFrame is told the frame's true size and not
            // the 16 spare bytes.
            uint32_t size = uint32_t(f.bytes.size());
            f.bytes.resize(f.bytes.size() + 16); // room the encrypting writer may use
            // Frames ahead of the first key frame are dropped, yet that is no error: the call must
            // still return 0 or more.
            EXPECT_GE(w.WriteFrame(f.bytes.data(), size, nullptr), 0);
        }
        EXPECT_EQ(w.Close(), 0);
        return given;
    }

    // Stops at the first non-zero return, so the end of the file and a read error look alike here;
    // callers notice lost frames by comparing counts. max bounds the loop should a reader never
    // report an end.
    std::vector<Frame> readAll(CZVPrivateRecordFile &r, int max = 1000) {
        std::vector<Frame> out;
        std::vector<uint8_t> buf(kMaxFrameSize);
        for (int i = 0; i < max; ++i) {
            uint32_t size = uint32_t(buf.size());
            if (r.ReadFrame(buf.data(), size) != 0)
                break;
            Frame f;
            // The frame's extent comes from its own head: 40 bytes plus the payload length stored
            // at offset 12.
            f.bytes.assign(buf.begin(), buf.begin() + 40 + rd32(buf.data() + 12));
            out.push_back(std::move(f));
        }
        return out;
    }

    // Every fifth frame is a key frame: 11 or 12 frames have them at 0, 5 and 10, hence the key
    // frame count of 3 in the tests. Payloads grow by 13 bytes a frame, from 300 to 430 at frame
    // 10, so no two frames of a run have the same length.
    std::vector<Frame> gop(int n, uint64_t start, uint64_t step) {
        std::vector<Frame> v;
        for (int i = 0; i < n; ++i)
            v.push_back(
                makeFrame(i % 5 == 0 ? 'I' : 'P', 1, start + i * step, pattern(300 + i * 13, uint8_t(i)), i));
        return v;
    }
};

// The ASSERT on the counts leaves only this function, not the calling test, and keeps the loop
// from indexing past the shorter list.
void expectSameFrames(const std::vector<Frame> &got, const std::vector<Frame> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        std::vector<uint8_t> g = got[i].bytes, w = want[i].bytes;
        // Cleared on the read side only, so the wanted frames must come with this bit at 0.
        g[7] &= ~1; // reference marks are the reader's
        EXPECT_EQ(g, w) << "frame " << i;
    }
}
} // namespace

TEST_F(PrivateFixture, WriterClosedBeforeKeyFrameLeavesBareHeader) {
    write({makeFrame('P', 1, kSec, pattern(50, 1)), makeFrame('A', 1, kSec, pattern(20, 2))});
    const auto file = rftest::readFile(path);
    // 56 bytes are the file header alone: neither the P nor the audio frame was stored, as no key
    // frame came first.
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(std::memcmp(file.data(), "ALZVFile", 8), 0);
    EXPECT_EQ(rd32(&file[8]), 16u);
    EXPECT_EQ(std::memcmp(&file[12], "Data", 4), 0);
    EXPECT_TRUE(std::all_of(file.begin() + 16, file.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PrivateFixture, PlainRoundTripWithIndexAndBackInfo) {
    uint8_t back[512];
    for (int i = 0; i < 512; ++i)
        back[i] = uint8_t(i);
    // Key frames fall at 100 s, 100.2 s and 100.4 s; the last frame is a P at 100.44 s.
    auto frames = gop(12, 100 * kSec, 40000);
    frames.insert(frames.begin(), makeFrame('P', 1, 99 * kSec, pattern(10, 3))); // dropped
    auto given = write(frames, nullptr, false, back);
    given.erase(given.begin());

    const auto file = rftest::readFile(path);
    EXPECT_EQ(std::memcmp(&file[12], "Full", 4), 0);
    EXPECT_EQ(rd64(&file[40]), 100 * kSec);
    // The range ends at the last key frame, 100400000, not at the last frame, 100440000.
    EXPECT_EQ(rd64(&file[48]), 100 * kSec + 10 * 40000);
    EXPECT_EQ(file[56 + 4], 'I');

    CZVPrivateRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, true, nullptr, false), 0);
    EXPECT_EQ(r.GetKeyFrameCount(), 3);
    uint64_t b = 0, e = 0;
    EXPECT_EQ(r.GetTimeRange(b, e), 0);
    EXPECT_EQ(b, 100 * kSec);
    EXPECT_EQ(e, 100 * kSec + 10 * 40000);
    ASSERT_TRUE(r.backInfoPresent());
    // The stored block is not a plain copy of back: its first 8 bytes become a tag and offset 112
    // takes the start time, while byte 200 keeps the caller's value.
    EXPECT_EQ(std::memcmp(r.backInfo(), "BackInfo", 8), 0);
    EXPECT_EQ(rd64(r.backInfo() + 112), 100 * kSec);
    EXPECT_EQ(r.backInfo()[200], 200);
    expectSameFrames(readAll(r), given);
}

TEST_F(PrivateFixture, EncryptedRoundTripAndPasswordErrors) {
    std::vector<Frame> frames = gop(7, 50 * kSec, 40000);
    // Placed 300 ms in, after the last video frame at 240 ms, so the times keep rising.
    frames.push_back(rftest::makeAudioFrame(1, 50 * kSec + 300000, pattern(320, 9), 160));
    auto given = write(frames, "s3cret");
    const auto file = rftest::readFile(path);
    EXPECT_TRUE(std::any_of(file.begin() + 24, file.begin() + 40, [](uint8_t b) { return b != 0; }))
        << "salt";
    // Encrypted records carry another tag than the ZVFm that makeFrame sets.
    EXPECT_EQ(std::memcmp(&file[56], "ZVFe", 4), 0);

    {
        CZVPrivateRecordFile r;
        ASSERT_EQ(r.Open(path.c_str(), 1, "s3cret", true, nullptr, false), 0);
        auto got = readAll(r);
        // The reader returns decrypted audio with the whole payload as its block size. Here 320
        // bytes in blocks of 160 become two blocks of 164, so 164 was given and 328 is expected
        // back.
        for (Frame &f : given)
            if (f.head().kind == 'A')
                f.head().blockSize = uint16_t(f.head().length);
        expectSameFrames(got, given);
    }
    // A wrong password and a missing one must give different codes, so that a caller knows whether
    // to ask for one.
    CZVPrivateRecordFile wrong, none;
    EXPECT_EQ(wrong.Open(path.c_str(), 1, "other", true, nullptr, false), kFirstFrameUnverified);
    EXPECT_EQ(none.Open(path.c_str(), 1, nullptr, true, nullptr, false), kPasswordNeeded);
}

TEST_F(PrivateFixture, EncryptionRegionsByKindAndLength) {
    struct Case {
        uint8_t kind;
        uint32_t length, from, to; // encrypted bytes [from, to)
    } cases[] = {
        {'I', 1000, 0, 256}, {'I', 100, 4, 100}, {'A', 321, 1, 321}, {'V', 256, 0, 256}, {'P', 500, 0, 0}};
    for (const Case &c : cases) {
        uint32_t off, size;
        encryptionRegion(c.kind, c.length, off, size);
        // An empty region is reported with offset 0.
        EXPECT_EQ(off, c.to > c.from ? c.from : 0u) << c.kind << c.length;
        EXPECT_EQ(size, c.to - c.from) << c.kind << c.length;
    }
}

// The frame key and cipher against OpenSSL's own command-line tools.
TEST_F(PrivateFixture, CryptoMatchesOpensslTools) {
    const std::vector<uint8_t> plain = pattern(1000, 5);
    write({makeFrame('I', 1, 77 * kSec, plain), makeFrame('I', 1, 78 * kSec, plain)}, "pass word");
    const auto file = rftest::readFile(path);
    std::string salt_hex;
    char b[3];
    for (int i = 24; i < 40; ++i) {
        std::snprintf(b, sizeof b, "%02X", file[i]);
        salt_hex += b;
    }
    // 40 bytes are derived: 32 for the AES-256 key, then 8 for the first half of the IV.
    std::string kdf = rftest::run(
        "openssl kdf -keylen 40 -kdfopt digest:SHA256 -kdfopt 'pass:pass word' -kdfopt hexsalt:" + salt_hex +
        " -kdfopt iter:10015 PBKDF2");
    // The tool prints hex pairs with colons between them; without these and the newline, 40 bytes
    // leave 80 digits.
    kdf.erase(std::remove_if(kdf.begin(), kdf.end(), [](char c) { return c == ':' || c == '\n'; }),
              kdf.end());
    ASSERT_EQ(kdf.size(), 80u) << kdf;
    uint8_t ours[40];
    ASSERT_TRUE(deriveKeyMaterial("pass word", 9, &file[24], ours));
    std::string ours_hex;
    for (uint8_t x : ours) {
        std::snprintf(b, sizeof b, "%02X", x);
        ours_hex += b;
    }
    EXPECT_EQ(ours_hex, kdf);

    // First frame: region bytes 0..255 of the payload at 56 + 40.
    rftest::writeFile(dir.path("region.bin"),
                      std::vector<uint8_t>(file.begin() + 96, file.begin() + 96 + 256));
    // Digits 64 to 79 are derived bytes 32 to 39. The other half of the IV is the frame time,
    // lowest byte first: 77000000 is 0x0496ED40 and adds 40ED960400000000. Frames with different
    // times thus get different IVs under one key.
    std::string iv = kdf.substr(64, 16);
    const uint64_t t = 77 * kSec;
    for (int i = 0; i < 8; ++i) {
        std::snprintf(b, sizeof b, "%02X", uint8_t(t >> (8 * i)));
        iv += b;
    }
    int status = -1;
    // The region is 16 full blocks with no padding, so -nopad is needed; otherwise openssl would
    // take the last bytes for padding and reject or shorten the output.
    rftest::run("openssl enc -d -aes-256-cbc -nopad -K " + kdf.substr(0, 64) + " -iv " + iv + " -in " +
                    dir.path("region.bin") + " -out " + dir.path("plain.bin"),
                &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rftest::readFile(dir.path("plain.bin")),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 256));
    EXPECT_TRUE(std::equal(plain.begin() + 256, plain.end(), file.begin() + 96 + 256)) << "rest stays clear";
}

TEST_F(PrivateFixture, EncryptionFailuresAreReported) {
    CZVPrivateRecordFile w;
    ASSERT_EQ(w.Open(path.c_str(), 0, "pw", false, nullptr, false), 0);
    Frame tiny = rftest::makeAudioFrame(1, kSec, pattern(6, 1), 6); // 10 bytes: nothing to encrypt
    uint32_t size = uint32_t(tiny.bytes.size());
    // Without a password an audio frame ahead of the first key frame is dropped quietly; with one,
    // this frame has to fail.
    EXPECT_EQ(w.WriteFrame(tiny.bytes.data(), size, nullptr), kCipherFailed);
    // Long enough to encrypt, with a 40-byte head and 300 of payload, but its time is 0, which the
    // encrypting writer refuses.
    Frame zero_time = makeFrame('I', 1, 0, pattern(300, 1));
    zero_time.bytes.resize(zero_time.bytes.size() + 11);
    size = 340;
    EXPECT_EQ(w.WriteFrame(zero_time.bytes.data(), size, nullptr), kCipherFailed);
}

TEST_F(PrivateFixture, SeeksByTimeAndByEveryKeyIndex) {
    std::vector<Frame> frames;
    for (int s : {10, 20, 30}) {
        frames.push_back(makeFrame('I', 1, s * kSec, pattern(64, uint8_t(s))));
        frames.push_back(makeFrame('P', 1, s * kSec + 40000, pattern(32, uint8_t(s + 1))));
    }
    write(frames);
    CZVPrivateRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    std::vector<uint8_t> buf(4096);
    // size is set anew for each read because ReadFrame takes it by reference; the frame's time is
    // at offset 16.
    auto next_time = [&] {
        uint32_t size = uint32_t(buf.size());
        EXPECT_EQ(r.ReadFrame(buf.data(), size), 0);
        return rd64(buf.data() + 16);
    };
    // A seek lands on the last key frame at or before the time, so 25 s gives 20 s. Times before
    // the first key frame go to the first, times past the end to the last.
    struct Case {
        uint64_t seek, expect;
    } cases[] = {
        {25 * kSec, 20 * kSec}, {5 * kSec, 10 * kSec}, {30 * kSec, 30 * kSec}, {99 * kSec, 30 * kSec}};
    for (const Case &c : cases) {
        ASSERT_EQ(r.SeekByTime(c.seek), 0);
        EXPECT_EQ(next_time(), c.expect) << c.seek;
    }
    // The last key point too can be chosen by index.
    ASSERT_EQ(r.SeekByKeyFrameIndex(2), 0);
    EXPECT_EQ(next_time(), 30 * kSec);
    EXPECT_EQ(r.SeekByKeyFrameIndex(3), -1);
    EXPECT_EQ(r.SeekByKeyFrameIndex(-1), -1);
}

TEST_F(PrivateFixture, SeekToKeyPointGivesReferenceFrameFirst) {
    // Once V frames follow the opening I, they are the key points, so the range starts at 2 s and
    // not at 1 s.
    write({makeFrame('I', 1, 1 * kSec, pattern(80, 1)), makeFrame('V', 1, 2 * kSec, pattern(80, 2)),
           makeFrame('P', 1, 3 * kSec, pattern(80, 3)), makeFrame('V', 1, 4 * kSec, pattern(80, 4)),
           makeFrame('P', 1, 5 * kSec, pattern(80, 5))});
    CZVPrivateRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    uint64_t b, e;
    r.GetTimeRange(b, e);
    EXPECT_EQ(b, 2 * kSec) << "file begins with I then V";
    std::vector<uint8_t> buf(4096);
    auto next = [&] {
        uint32_t size = uint32_t(buf.size());
        EXPECT_EQ(r.ReadFrame(buf.data(), size), 0);
        return std::make_pair(char(buf[4]), int(buf[7] & 1));
    };
    EXPECT_EQ(next(), std::make_pair('I', 1));
    EXPECT_EQ(next(), std::make_pair('V', 0));
    ASSERT_EQ(r.SeekByTime(4 * kSec + 10), 0);
    EXPECT_EQ(next(), std::make_pair('I', 1));
    EXPECT_EQ(next(), std::make_pair('V', 0));
    EXPECT_EQ(rd64(buf.data() + 16), 4 * kSec);
    EXPECT_EQ(next(), std::make_pair('P', 0));
}

TEST_F(PrivateFixture, UnclosedAndBareFilesAreScanned) {
    auto given = write(gop(11, 10 * kSec, 40000));
    auto file = rftest::readFile(path);
    // As a writer that never closed leaves it.
    const uint64_t index_at = rd64(&file[16]);
    std::vector<uint8_t> unclosed(file.begin(), file.begin() + long(index_at));
    std::memcpy(&unclosed[12], "Data", 4);
    std::fill(unclosed.begin() + 16, unclosed.begin() + 24, 0);
    std::fill(unclosed.begin() + 40, unclosed.begin() + 56, 0);
    rftest::writeFile(path, unclosed);
    {
        CZVPrivateRecordFile r;
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        EXPECT_EQ(r.GetKeyFrameCount(), 3);
        uint64_t b, e;
        r.GetTimeRange(b, e);
        EXPECT_EQ(b, 10 * kSec);
        // With 11 frames the last one, frame 10, is itself a key frame, so the range ends there.
        EXPECT_EQ(e, 10 * kSec + 10 * 40000);
        expectSameFrames(readAll(r), given);
    }
    // Both info times set while "Data" (the index write stopped half-way): scanned too,
    // the range from the frames.
    wr64(&unclosed[40], 1);
    wr64(&unclosed[48], 2);
    rftest::writeFile(path, unclosed);
    {
        CZVPrivateRecordFile r;
        ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
        EXPECT_EQ(r.GetKeyFrameCount(), 3);
        uint64_t b, e;
        r.GetTimeRange(b, e);
        EXPECT_EQ(b, 10 * kSec);
        expectSameFrames(readAll(r), given);
    }
    // Only frame records, no file header.
    rftest::writeFile(path, std::vector<uint8_t>(unclosed.begin() + 56, unclosed.end()));
    CZVPrivateRecordFile r;
    ASSERT_EQ(r.Open(path.c_str(), 1, nullptr, false, nullptr, false), 0);
    // Without a header the reader has to recognise the frame records themselves and still return
    // all 11.
    expectSameFrames(readAll(r), given);
}

TEST_F(PrivateFixture, ProtectedFileChecksPassword) {
    auto given = write(gop(6, kSec, 40000), "short", true);
    const auto file = rftest::readFile(path);
    EXPECT_EQ(std::memcmp(file.data(), "PRZVFile", 8), 0);
    // With the check on, wrong, empty and null passwords all give -4. With it off, a wrong one
    // gets past that point and Open fails with -7 instead.
    struct Case {
        const char *password;
        bool check;
        int rc;
    } cases[] = {
        {"short", true, 0}, {"wrong", true, -4}, {"", true, -4}, {nullptr, true, -4}, {"wrong", false, -7}};
    for (const Case &c : cases) {
        CZVPrivateRecordFile r;
        EXPECT_EQ(r.Open(path.c_str(), 1, c.password, c.check, nullptr, false), c.rc)
            << (c.password ? c.password : "null");
    }
    // The check value holds 16 characters: a longer password never matches.
    write(gop(6, kSec, 40000), "a-password-of-twenty", true);
    CZVPrivateRecordFile r;
    EXPECT_EQ(r.Open(path.c_str(), 1, "a-password-of-twenty", true, nullptr, false), -4);
}

TEST_F(PrivateFixture, DamagedFilesFailCleanly) {
    write(gop(11, 10 * kSec, 40000), "pw");
    const auto file = rftest::readFile(path);
    // The cuts fall before the header, twice inside its 56 bytes, 4 bytes into the first payload,
    // half-way, and just short of the end.
    for (size_t cut : {size_t(0), size_t(20), size_t(50), size_t(100), file.size() / 2, file.size() - 5}) {
        rftest::writeFile(path, std::vector<uint8_t>(file.begin(), file.begin() + long(cut)));
        CZVPrivateRecordFile r;
        const int rc = r.Open(path.c_str(), 1, "pw", true, nullptr, false);
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == -7) << cut << " " << rc;
        // What is read does not matter here, only that reading a cut file comes to an end.
        if (rc == 0)
            readAll(r);
    }
    // A flipped byte inside an encrypted region of a later frame.
    auto bad = file;
    // The second record starts behind the file header and the first record. storedFrameSize turns
    // the payload length at offset 12 into the space taken on disk.
    const uint64_t second = 56 + storedFrameSize(rd32(&file[56 + 12]));
    bad[second + 40 + 3] ^= 0x55;
    rftest::writeFile(path, bad);
    CZVPrivateRecordFile r;
    // Open must still succeed, as the first frame is intact; the damage shows only when the second
    // one is read.
    ASSERT_EQ(r.Open(path.c_str(), 1, "pw", true, nullptr, false), 0);
    std::vector<uint8_t> buf(8192);
    uint32_t size = uint32_t(buf.size());
    EXPECT_EQ(r.ReadFrame(buf.data(), size), 0);
    size = uint32_t(buf.size());
    EXPECT_EQ(r.ReadFrame(buf.data(), size), kLaterFrameUnverified);
}
