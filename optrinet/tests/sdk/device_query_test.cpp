// The device searches through the exports against the fake device: files in pages of
// 64, logs in pages of 128, the by-time and record-information searches, the photo
// record with its picture file and the library photo, and their failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "OptrinetAPI.h"
#include "commands/device_config.h"
#include "core/util/settings.h"
#include "exchange/json_reader.h"
#include "exchange/json_value.h"
#include "py_peer.h"

namespace {

using namespace optrinettest;

// The conditions are plain byte arrays, so fields are stored with memcpy and need no alignment.
void PutI32(uint8_t *p, int32_t v) {
    std::memcpy(p, &v, 4);
}
int32_t I32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Writes six consecutive 32-bit integers, 24 bytes in all. That is why a file condition has its
// start time at byte 8 and its end time at byte 32.
void PutPacked(uint8_t *p, int y, int mo, int d, int h, int mi, int s) {
    const int32_t v[6] = {y, mo, d, h, mi, s};
    std::memcpy(p, v, sizeof v);
}
// Fills the time structure used by the log, by-time and photo conditions. Value-initialising it
// zeroes the members not set here, which the photo test relies on when it expects zeros after the
// day and after the second.
void PutTime(uint8_t *p, int y, int mo, int d, int h, int mi, int s) {
    SDK_SYSTEM_TIME t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    std::memcpy(p, &t, sizeof t);
}

Json::Value Parse(const std::string &text) {
    Json::Value root;
    Json::Reader().parse(text, root, true);
    return root;
}

// Gives each test its own scripted device and a logged-in session. Tests steer the device with
// text commands, call the exports through the handle, and then ask the device what request it
// received.
class DeviceQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        OptrinetSettings().Reset();
        ASSERT_TRUE(device.ok());
        // Must follow the settings reset and precede the login: the device is given the key the
        // library now holds and the password the login will use, so both ends agree.
        device.Ok("key " + std::string(OptrinetSettings().ScramblerKey()));
        device.Ok("password " + Hex("pw"));
        ASSERT_EQ(Optrinet_Init(nullptr, nullptr, 0), 1);
        int32_t error = 0;
        handle = Optrinet_Login("127.0.0.1", device.port(), "admin", "pw", nullptr, &error, 0);
        ASSERT_NE(handle, 0) << error;
    }
    // GoogleTest runs this even when SetUp stopped at a fatal check, in which case the handle may
    // still be 0. The session is closed before the library is shut down, and the settings are
    // reset so that nothing carries over to the next test.
    void TearDown() override {
        Optrinet_Logout(handle);
        Optrinet_Cleanup();
        OptrinetSettings().Reset();
    }
    // count, problems, id, sequence, body hex
    std::vector<std::string> Searches() {
        auto s = device.Ok("searches");
        EXPECT_EQ(s.size(), 5u);
        // The size check above does not stop the test, so padding to five entries keeps the
        // callers' indexing valid after a short reply.
        s.resize(5);
        return s;
    }

    PyPeer device{{}, "optrinet_device.py"};
    OptrinetHandle handle = 0;
};

TEST_F(DeviceQueryTest, FileSearchPagesThroughTwoHundredFiles) {
    device.Ok("files 1 200");
    // The channel is at byte 0, the type at 4, the start time at 8 and the end time at 32; the
    // rest stays zero. Type 0 is sent as request 1440 with type "h264".
    uint8_t condition[88] = {};
    PutI32(condition, 1);
    PutI32(condition + 4, 0);
    PutPacked(condition + 8, 2026, 1, 1, 0, 0, 0);
    PutPacked(condition + 32, 2026, 1, 2, 0, 0, 0);
    std::vector<uint8_t> page(64 * 180);
    std::vector<std::string> names;
    // 200 files come back as 64, 64, 64 and 8, so the fourth pass ends the loop; the limit of ten
    // only stops a search that never advances.
    for (int pass = 0; pass < 10; ++pass) {
        // Starting from -1 shows whether the call stored a count, because the range check below
        // rejects a value left untouched.
        int32_t found = -1;
        ASSERT_EQ(Optrinet_FindFile(handle, condition, page.data(), 64, &found, 2000), 1) << pass;
        const auto s = Searches();
        EXPECT_EQ(s[1], "-") << "the request's members and values";
        EXPECT_EQ(s[2], "1440");
        ASSERT_GE(found, 0);
        ASSERT_LE(found, 64);
        for (int i = 0; i < found; ++i) {
            const uint8_t *r = page.data() + 180 * size_t(i);
            EXPECT_EQ(I32(r), 1) << "the channel";
            EXPECT_EQ(I32(r + 4), 1024) << "the size";
            names.emplace_back(reinterpret_cast<const char *>(r + 8));
        }
        // A page that is not full is the last one. Passing this point means found is 64, so the
        // index found - 1 below is valid.
        if (found < 64)
            break;
        // The next page begins where the last file ended.
        SDK_SYSTEM_TIME end;
        // The end time fills the last 32 bytes of the 180-byte record, from byte 148. It becomes
        // the new start time, while the condition's end time stays fixed.
        std::memcpy(&end, page.data() + 180 * size_t(found - 1) + 148, sizeof end);
        PutPacked(condition + 8, end.year, end.month, end.day, end.hour, end.minute, end.second);
    }
    ASSERT_EQ(names.size(), 200u);
    // A set drops repeats, so 200 distinct names together with 200 collected names show that no
    // file was returned twice across a page boundary.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 200u);
    EXPECT_EQ(names.front(), "/idea0/2026-01-01/001/00000.h264");
    EXPECT_EQ(names.back(), "/idea0/2026-01-01/001/00199.h264");
    const Json::Value q = Parse(Unhex(Searches()[4]))["OPFileQuery"];
    EXPECT_EQ(q["Type"].asString(), "h264");
    EXPECT_EQ(q["Event"].asString(), "*");
    EXPECT_EQ(q["Channel"].asInt(), 1);
}

TEST_F(DeviceQueryTest, FileSearchFailures) {
    device.Ok("files 0 3");
    uint8_t condition[88] = {};
    PutI32(condition + 4, 21); // a picture type: 1454
    PutPacked(condition + 8, 2026, 1, 1, 0, 0, 0);
    PutPacked(condition + 32, 2026, 1, 2, 0, 0, 0);
    std::vector<uint8_t> files(2 * 180);
    int32_t found = -1;
    // Room for two records against three matching files must fail as a whole instead of returning
    // the first two.
    EXPECT_EQ(Optrinet_FindFile(handle, condition, files.data(), 2, &found, 2000), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11000) << "three files do not fit two records";
    EXPECT_EQ(Searches()[2], "1454");
    EXPECT_EQ(files[8], 0) << "nothing copied";

    // From here the device does not reply, so the short wait of 200 runs out and the call reports
    // -10005.
    device.Ok("answer silent");
    EXPECT_EQ(Optrinet_FindFile(handle, condition, files.data(), 2, &found, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10005);
    std::vector<uint8_t> pictures(632);
    uint8_t picture[146] = {};
    EXPECT_EQ(Optrinet_FindPicture(handle, picture, pictures.data(), 1, &found, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10005) << "a device that never answers a picture search";
    // A capacity of zero is an argument error, and it is reported as -10002 instead of the timeout
    // the silent device would cause.
    EXPECT_EQ(Optrinet_FindPicture(handle, picture, pictures.data(), 0, &found, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);

    // Missing arguments of the file search leave the last error as it was.
    EXPECT_EQ(Optrinet_FindFile(handle, nullptr, files.data(), 2, &found, 200), 0);
    EXPECT_EQ(Optrinet_FindFile(handle, condition, files.data(), 0, &found, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

TEST_F(DeviceQueryTest, LogPagesAndByTimeSearches) {
    device.Ok("logs 300");
    // The two 32-byte times sit at bytes 8 and 40 and end the 72-byte condition. The first eight
    // bytes stay zero, so the search starts at the beginning of the log.
    uint8_t condition[72] = {};
    PutTime(condition + 8, 2026, 1, 1, 0, 0, 0);
    PutTime(condition + 40, 2026, 1, 2, 0, 0, 0);
    std::vector<uint8_t> result(20484);
    ASSERT_EQ(Optrinet_FindDVRLog(handle, condition, result.data(), int32_t(result.size())), 1);
    EXPECT_EQ(I32(result.data()), 128) << "one full page";
    // Skips the 4-byte count and then 156 bytes into the first 160-byte record, to its last
    // integer.
    EXPECT_EQ(I32(result.data() + 4 + 156), 1) << "the first record's position";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(result.data() + 4 + 56)), "entry 1");
    EXPECT_EQ(Searches()[1], "-");

    // The device now answers with an error code of its own. The test asks only for a negative last
    // error and does not fix which one.
    device.Ok("answer ret 103");
    EXPECT_EQ(Optrinet_FindDVRLog(handle, condition, result.data(), int32_t(result.size())), 0);
    EXPECT_LT(Optrinet_GetLastError(), 0) << "a refused page";
    // Normal answers have to be restored, or the searches below would be refused too.
    device.Ok("answer normal");

    uint8_t byTime[80] = {};
    // The channels are a 64-bit mask split in two, high half first. Bit 0 of the high half is
    // channel 32, and bit 31 of the low half is channel 31.
    PutI32(byTime, 0x1);
    PutI32(byTime + 4, int32_t(0x80000000u));
    // Type 12 has to arrive as two separate fields of the query, the file type "jpg" and the event
    // "M".
    PutI32(byTime + 8, 12);
    PutTime(byTime + 12, 2026, 1, 1, 0, 0, 0);
    PutTime(byTime + 44, 2026, 1, 1, 23, 59, 59);
    PutI32(byTime + 76, 1);
    std::vector<uint8_t> out(23172, 0xAA);
    ASSERT_EQ(Optrinet_FindFileByTime(handle, byTime, out.data(), 2000), 1);
    auto s = Searches();
    EXPECT_EQ(s[1], "-");
    EXPECT_EQ(s[2], "1444");
    Json::Value q = Parse(Unhex(s[4]))["OPFileQuery"];
    EXPECT_EQ(q["HighChannel"].asInt(), 1) << "channel 32";
    // With bit 31 set the value is negative as a signed integer, so it is cast back to compare the
    // bit pattern.
    EXPECT_EQ(uint32_t(q["LowChannel"].asInt()), 0x80000000u) << "channel 31";
    EXPECT_EQ(q["Type"].asString(), "jpg");
    EXPECT_EQ(q["Event"].asString(), "M");
    EXPECT_EQ(q["Sync"].asInt(), 1);

    // Reuses the by-time condition. The 0xAA filler makes the zero expected in the first byte
    // evidence that the call wrote there.
    std::vector<uint8_t> info(140, 0xAA);
    ASSERT_EQ(Optrinet_RecordInfo(handle, byTime, info.data(), 2000), 1);
    s = Searches();
    EXPECT_EQ(s[2], "1640");
    EXPECT_EQ(Parse(Unhex(s[4]))["Name"].asString(), "OPNetSerach");
    EXPECT_EQ(info[0], 0) << "cleared first";
}

// Adds temporary picture files to the device session; the photo condition carries a path, and the
// library reads the file itself.
class PhotoQueryTest : public DeviceQueryTest {
protected:
    // Creates a file of the given size and returns its contents; its path is the last entry of
    // paths. The array must be writable, as mkstemp replaces the X characters in place.
    std::string WriteFile(size_t size) {
        char name[] = "/tmp/optrinet_photoXXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        std::string bytes(size, '\0');
        // The values step by 7 modulo 256, giving 1, 8, 15 and so on, so nearby bytes differ and a
        // shifted or truncated copy shows up in the comparison.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + 1);
        FILE *f = fdopen(fd, "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Flushes the data and closes the descriptor too, so the whole file is on hand before the
        // library opens it.
        std::fclose(f);
        paths.push_back(name);
        return bytes;
    }
    // Overriding replaces the base version, so that one has to be called explicitly to log out and
    // clean up.
    void TearDown() override {
        for (const std::string &p : paths)
            std::remove(p.c_str());
        DeviceQueryTest::TearDown();
    }
    std::vector<std::string> paths;
};

TEST_F(PhotoQueryTest, PhotoRecordSendsThePictureFile) {
    const std::string picture = WriteFile(5000);
    device.Ok("libanswer " + Hex("photo-answer"));
    uint8_t condition[88] = {};
    PutI32(condition, 2);
    PutI32(condition + 4, 77);
    PutI32(condition + 8, 23);
    const float similarity = 0.75f;
    std::memcpy(condition + 12, &similarity, 4);
    PutTime(condition + 16, 2026, 3, 4, 5, 6, 7);
    PutTime(condition + 48, 2026, 3, 5, 0, 0, 0);
    // The condition stores this pointer, not the text, so the string inside paths must stay in
    // place until the query returns.
    const char *path = paths.back().c_str();
    std::memcpy(condition + 80, &path, sizeof path);
    std::vector<uint8_t> result(kPhotoRecordResultSize);
    ASSERT_EQ(Optrinet_Query_Photo_Record(handle, condition, result.data(), 10, 2000), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(result.data()), 12), "photo-answer");
    const auto s = Searches();
    EXPECT_EQ(s[1], "-");
    EXPECT_EQ(s[2], "1456");
    const std::string body = Unhex(s[4]);
    // The request is an 88-byte header directly followed by the raw bytes of the picture, 5088
    // bytes here.
    ASSERT_EQ(body.size(), 88 + picture.size());
    const auto *b = reinterpret_cast<const uint8_t *>(body.data());
    // The header read as 22 integers: five leading fields, two times of eight integers each, and
    // the picture's length. The 10 is the count passed to the call. Index 3 holds the similarity,
    // a float, so the loop skips it and it is compared separately.
    const int32_t expected[] = {2, 1, 10, 0, 77, 2026, 3, 4, 0, 5, 6, 7, 0, 2026, 3, 5, 0, 0, 0, 0, 0, 5000};
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (i != 3) {
            EXPECT_EQ(I32(b + 4 * i), expected[i]) << "body offset " << 4 * i;
        }
    }
    float f;
    std::memcpy(&f, b + 12, 4);
    EXPECT_EQ(f, similarity);
    EXPECT_EQ(body.substr(88), picture);

    const char *missing = "/nonexistent/optrinet-photo.jpg";
    std::memcpy(condition + 80, &missing, sizeof missing);
    // A file that cannot be opened gives -10008, an error distinct from the one for a picture that
    // is too large.
    EXPECT_EQ(Optrinet_Query_Photo_Record(handle, condition, result.data(), 10, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10008);
    // 2 * 1024 * 1024 + 1 bytes, the smallest size over the limit.
    WriteFile(2097153);
    // Adding the second file may have moved the strings in paths, so the pointer is fetched again
    // and stored in the condition anew.
    path = paths.back().c_str();
    std::memcpy(condition + 80, &path, sizeof path);
    EXPECT_EQ(Optrinet_Query_Photo_Record(handle, condition, result.data(), 10, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10006) << "more than 2 MiB";
    // The one search counted is the successful query at the top of the test.
    EXPECT_EQ(Searches()[0], "1") << "nothing sent for either";
    EXPECT_EQ(Optrinet_Query_Photo_Record(handle, condition, result.data(), 0, 200), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

TEST_F(PhotoQueryTest, LibPhotoCopiesABoundedAnswer) {
    // A 12-byte header followed by the payload, whose length, 3, is stored at byte 8. The library
    // must take exactly that many bytes, since the payload has no terminator.
    std::vector<uint8_t> condition(12 + 3);
    PutI32(condition.data(), 5);
    PutI32(condition.data() + 8, 3);
    std::memcpy(condition.data() + 12, "abc", 3);
    std::string answer(200, 'x');
    const std::string text = "name";
    // Places "name" and its terminator at byte 104, with the letter x still filling everything
    // after it.
    std::memcpy(&answer[104], text.c_str(), text.size() + 1);
    device.Ok("libanswer " + Hex(answer));
    std::vector<uint8_t> result(kPhotoRecordResultSize, 0);
    ASSERT_EQ(Optrinet_Query_Lib_Photo(handle, condition.data(), result.data(), 2000), 1);
    EXPECT_EQ(result[0], 'x');
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(result.data() + 104)), "name");
    // Byte 167 was an x in the answer, so a zero here means the whole 64-byte text field was
    // rewritten and not just the name. Byte 199, outside that field, must arrive unchanged.
    EXPECT_EQ(result[104 + 63], 0) << "the converted text is padded with zeros";
    EXPECT_EQ(result[199], 'x');
    auto s = Searches();
    EXPECT_EQ(s[1], "-");
    EXPECT_EQ(s[2], "1464");
    EXPECT_EQ(Unhex(s[4]).substr(12), "abc");

    // A short answer is copied without touching byte 104 onwards.
    std::fill(result.begin(), result.end(), 0xEE);
    device.Ok("libanswer " + Hex(std::string(100, 'y')));
    // An answer of 100 bytes ends before the text field at 104, so the text conversion must be
    // skipped; the 0xEE filler there would reveal a write.
    ASSERT_EQ(Optrinet_Query_Lib_Photo(handle, condition.data(), result.data(), 2000), 1);
    EXPECT_EQ(result[99], 'y');
    EXPECT_EQ(result[104], 0xEE);

    // An empty answer carries nothing.
    device.Ok("libanswer -");
    // An empty answer counts as a failed query, with -11000, unlike the short answer above, which
    // succeeds.
    EXPECT_EQ(Optrinet_Query_Lib_Photo(handle, condition.data(), result.data(), 2000), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -11000);
    EXPECT_EQ(Optrinet_Query_Lib_Photo(handle, nullptr, result.data(), 2000), 0);
    EXPECT_EQ(Optrinet_GetLastError(), -10002);
}

} // namespace
