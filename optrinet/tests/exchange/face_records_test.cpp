// The face records: the compare result read from its message (texts cut to their
// fields, numbers read without the client's locale, pictures decoded into the
// socket's work buffers), the Base64 decoder against python3's base64, and the two
// list records.
#include "mappings/face_records.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/conn/socket_interface.h"
#include "made_locale.h"
#include "tests/commands/recording_connection.h"

namespace {

// A connection that only lends its four work buffers.
class BufferSocket : public optrinettest::RecordingConnection {
public:
    // Without buffers the four pointers stay null, which stands for a connection that cannot lend
    // memory for pictures.
    explicit BufferSocket(bool withBuffers) {
        if (withBuffers)
            for (auto &b : buffers_)
                b.reset(new char[kFacePictureWorkBuffer]);
    }
    char *GetBuffer(int index) override { return index >= 0 && index < 4 ? buffers_[index].get() : nullptr; }

private:
    std::unique_ptr<char[]> buffers_[4];
};

// Wraps the given members, raw JSON text, into a compare message and parses it into a fresh
// record. The record starts zeroed, so a field the parser leaves alone reads as 0, null or empty.
std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> Read(const std::string &members, ISocketInterface *source) {
    std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> r(new FA_FACECOMPARE_RESULT_ALARM_S());
    // Must be set before the parse, which asks this object for the picture buffers.
    r->PicBufferSource = source;
    const std::string text = R"({"Name":"PictureCompareData","PictureCompareData":{)" + members + "}}";
    ParseFaceCompareRecord(text.data(), text.size(), reinterpret_cast<char *>(r.get()));
    return r;
}

// The program is put between single quotes for the shell, so it must not contain one itself. If
// python3 cannot be run the result is empty, and the caller has to notice that.
std::string Python(const std::string &program) {
    const std::string cmd = "python3 -c '" + program + "'";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

std::string Decode(const std::string &text, int *length) {
    // Three bytes per full group of four characters, plus four spare: 8 characters give 10 bytes.
    // The 'Q' filling makes a byte that was counted but not written show up in the comparison.
    std::vector<char> out(text.size() / 4 * 3 + 4, 'Q');
    Base64Decode(text.data(), int(text.size()), out.data(), length);
    return std::string(out.data(), size_t(*length));
}

TEST(FaceRecords, Base64DecodesAsPythonEncodesAndSkipsForeignCharacters) {
    // Random bytes of every length 0..40, encoded by python3's base64, one per line.
    const std::string lines = Python("import base64, random\n"
                                     "r = random.Random(7)\n"
                                     "for n in range(41):\n"
                                     "    b = bytes(r.randrange(256) for _ in range(n))\n"
                                     "    print(b.hex(), base64.b64encode(b).decode())");
    size_t at = 0;
    int checked = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        at = end == std::string::npos ? lines.size() : end + 1;
        // For length 0 the line is a lone space, so the space is found at 0 and the empty case is
        // still decoded and counted.
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        // Turns each pair of hex digits back into one byte.
        std::string bytes;
        for (size_t i = 0; i + 1 < space; i += 2)
            bytes.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
        const std::string text = line.substr(space + 1);
        int length = -1;
        EXPECT_TRUE(Decode(text, &length) == bytes) << text;
        ++checked;
    }
    // Without this the test would pass with nothing compared if python3 were missing.
    EXPECT_EQ(checked, 41);

    struct Case {
        const char *text;
        int length;
        const char *bytes;
    } cases[] = {
        {"QUJDREU=", 5, "ABCDE"},       // eight characters ending in one '='
        {"QUJDRE", 3, "ABC"},           // six: only the first group
        {"QU\nJD\r RE U=", 5, "ABCDE"}, // line breaks and blanks are skipped
        {"QU*J", 0, ""},                // a foreign character does not count towards a group
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that the decoder has to write the length even when it decodes nothing.
        int length = -1;
        EXPECT_EQ(Decode(c.text, &length), c.bytes) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
}

TEST(FaceRecords, CompareResultReadsTextsNumbersAndPictures) {
    BufferSocket socket(true);
    const std::string capture = "capture picture bytes \x01\x02", library = "library picture";
    // A plain encoder for the test data. Three bytes form a 24-bit number that is cut into four
    // 6-bit indexes: "ABC" is 0x414243, giving 16, 20, 9, 3 and so "QUJD". Missing bytes at the
    // end become '='.
    auto b64 = [](const std::string &s) {
        static const char *a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < s.size(); i += 3) {
            uint32_t v = uint32_t(uint8_t(s[i])) << 16;
            if (i + 1 < s.size())
                v |= uint32_t(uint8_t(s[i + 1])) << 8;
            if (i + 2 < s.size())
                v |= uint8_t(s[i + 2]);
            out += a[v >> 18 & 63];
            out += a[v >> 12 & 63];
            out += i + 1 < s.size() ? a[v >> 6 & 63] : '=';
            out += i + 2 < s.size() ? a[v & 63] : '=';
        }
        return out;
    };
    // Makes "0.5,1.5,2.5," and so on, so the value at index i is i + 0.5 and a shifted or skipped
    // entry is easy to see.
    std::string feature;
    for (int i = 0; i < 600; ++i)
        feature += std::to_string(i) + ".5,";
    auto r = Read(R"("DeviceId":3,"ChannelId":2,"PicName":"lib","CurPicName":")" + std::string(100, 'c') +
                      R"(","SnapTime":"2026-01-02 03:04:05","CompareResult":"87.5","Threshold":80,)"
                      R"("FaceFeature":")" +
                      feature + R"(","Age":41,"FaceAlarm":1,"CaptureImg":")" + b64(capture) +
                      R"(","LibPicImg":")" + b64(library) + "\"",
                  &socket);
    EXPECT_EQ(r->DeviceId, 3);
    EXPECT_EQ(r->ChannelId, 2);
    EXPECT_STREQ(r->PicName, "lib");
    // 67 of the 100 characters remain, followed by the terminating zero.
    EXPECT_EQ(std::string(r->CurPicName), std::string(67, 'c')) << "cut to its field";
    EXPECT_STREQ(r->SnapTime, "2026-01-02 03:04:05");
    EXPECT_FLOAT_EQ(r->CompareResult, 87.5f);
    EXPECT_FLOAT_EQ(r->Threshold, 0.0f) << "a number instead of a text reads as 0";
    EXPECT_FLOAT_EQ(r->FaceFeature[0], 0.5f);
    EXPECT_FLOAT_EQ(r->FaceFeature[511], 511.5f) << "the first 512 of 600 values";
    EXPECT_EQ(r->Age, 41);
    EXPECT_EQ(r->FaceAlarm, 1);
    // The record points into the socket's buffers instead of owning the pictures, so they last no
    // longer than those buffers and the next parse with the same socket can overwrite them.
    ASSERT_EQ(r->CurPicData, socket.GetBuffer(2));
    ASSERT_EQ(r->LibPicData, socket.GetBuffer(3));
    EXPECT_EQ(std::string(r->CurPicData, size_t(r->CurPicLen)), capture);
    EXPECT_EQ(std::string(r->LibPicData, size_t(r->LibPicLen)), library);

    // No library name: the library picture stays unset; no buffers: no pictures.
    r = Read(R"("CurPicName":"x","FaceFeature":"0.5,,1.25,)" + std::string(32, '7') +
                 R"(,3","CaptureImg":"")",
             &socket);
    EXPECT_EQ(r->LibPicData, nullptr);
    EXPECT_EQ(r->LibPicLen, 0);
    // An empty picture text still sets the pointer, so the length is what tells whether there is a
    // picture.
    EXPECT_EQ(r->CurPicData, socket.GetBuffer(2));
    EXPECT_EQ(r->CurPicLen, 0);
    // The empty piece between the two commas is skipped and takes no slot, so 1.25 lands at index
    // 1.
    EXPECT_FLOAT_EQ(r->FaceFeature[0], 0.5f);
    EXPECT_FLOAT_EQ(r->FaceFeature[1], 1.25f);
    EXPECT_FLOAT_EQ(r->FaceFeature[2], 0.0f) << "a piece of 32 characters ends the vector";
    BufferSocket none(false);
    r = Read(R"("PicName":"lib","CaptureImg":"QUJD")", &none);
    EXPECT_EQ(r->CurPicData, nullptr);
    // The raw string keeps the backslashes, so it is the JSON parser that turns the escapes into
    // letters. There is no buffer source here, which must be harmless when no picture is sent.
    r = Read(R"("PicName":"\u00e9t\u00e9","CurPicName":"ok")", nullptr);
    EXPECT_STREQ(r->PicName, "") << "not representable in the C locale's ASCII";
}

TEST(FaceRecords, InvalidUtf8NamesBecomeEmpty) {
    std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> r(new FA_FACECOMPARE_RESULT_ALARM_S());
    Json::Value v;
    // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte. The whole text is dropped,
    // not just the bad part, and the other name is unaffected.
    v["CurPicName"] = Json::Value(std::string("\xC3\x28 broken"));
    v["PicName"] = Json::Value(std::string("fine"));
    // A last argument of 1 reads the JSON into the record; 0, used further down, writes the record
    // out.
    TExchangeAL<FA_FACECOMPARE_RESULT_ALARM_S>::exchange(v, r.get(), 1);
    EXPECT_STREQ(r->CurPicName, "");
    EXPECT_STREQ(r->PicName, "fine");
}

// A decimal-comma locale made for the test from the system's locale sources.
TEST(FaceRecords, NumbersAreReadWithoutTheClientsLocale) {
    std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> r;
    {
        const optrinettest::MadeLocale comma("de_DE", "UTF-8");
        if (!comma.ok())
            GTEST_SKIP() << "no de_DE locale could be made";
        // Proves that the locale is in force: strtod stops at the point and returns 87. Without
        // this check the test could pass under a locale that changes nothing.
        EXPECT_EQ(std::strtod("87.5", nullptr), 87.0) << "the locale reads a decimal comma";
        // The parse has to happen while the locale object is alive; the values are checked after
        // the block.
        r = Read(R"("CompareResult":"87.5","Threshold":"0.75","FaceFeature":"0.5,1.25")", nullptr);
    }
    EXPECT_FLOAT_EQ(r->CompareResult, 87.5f);
    EXPECT_FLOAT_EQ(r->Threshold, 0.75f);
    EXPECT_FLOAT_EQ(r->FaceFeature[1], 1.25f);
}

TEST(FaceRecords, WritingAResultLeavesTheRecordAndEmptiesItsTexts) {
    std::unique_ptr<FA_FACECOMPARE_RESULT_ALARM_S> r(new FA_FACECOMPARE_RESULT_ALARM_S());
    r->CompareResult = 87.5f;
    std::strcpy(r->PicName, "lib");
    r->Age = 9;
    // A copy of the bytes before writing, compared at the end to show that writing does not alter
    // the record.
    const std::vector<char> before(reinterpret_cast<char *>(r.get()),
                                   reinterpret_cast<char *>(r.get()) + 2456);
    Json::Value v;
    TExchangeAL<FA_FACECOMPARE_RESULT_ALARM_S>::exchange(v, r.get(), 0);
    // The score goes out as an empty text although the record holds 87.5, while the name and the
    // age go out with their values.
    EXPECT_EQ(v["CompareResult"].asString(), "");
    EXPECT_EQ(v["CaptureImg"].asString(), "");
    EXPECT_EQ(v["PicName"].asString(), "lib");
    EXPECT_EQ(v["Age"].asInt(), 9);
    EXPECT_TRUE(std::memcmp(before.data(), r.get(), 2456) == 0);
}

TEST(FaceRecords, ListRecords) {
    FA_BLACKANDWHITELIST_CONFIG_S c{};
    c.WbOutMode = 2;
    c.WbListMode = 1;
    c.WbLibIndex = 4;
    std::strcpy(c.WbFileName, "face.jpg");
    std::string text;
    TExchangeAL<FA_BLACKANDWHITELIST_CONFIG_S>::toJson(&c, &text);
    // The members come out in alphabetical order, not in the order they were set, those left at
    // zero are written too, and the text ends in a newline.
    EXPECT_EQ(text,
              "{ \"WbAllNums\" : 0, \"WbFileIndex\" : 0, \"WbFileName\" : \"face.jpg\", \"WbLibIndex\" : 4, "
              "\"WbListMode\" : 1, \"WbOutMode\" : 2 }\n");

    std::vector<char> record;
    const std::string answer = R"({"Name":"OPFaceWbList","Ret":175,"SessionID":"0x0000ABCD","FileName":")" +
                               std::string(80, 'f') + "\"}";
    ParseImportAnswerRecord(answer.data(), answer.size(), &record);
    // Checked first, because the copy below reads this many bytes from the vector.
    ASSERT_EQ(record.size(), sizeof(FA_ImprotFaceImageInfoCallback_s));
    FA_ImprotFaceImageInfoCallback_s a;
    std::memcpy(&a, record.data(), sizeof a);
    // The session id arrives as hexadecimal text and is stored as a number.
    EXPECT_EQ(a.SessionID, 0xABCDu);
    EXPECT_EQ(a.Ret, 175);
    EXPECT_STREQ(a.Name, "OPFaceWbList");
    // 63 of the 80 characters remain, again with room for the terminating zero.
    EXPECT_EQ(std::string(a.FileName), std::string(63, 'f'));
    // The same vector is used again, so the long file name from the first answer must not survive
    // in it. 11 is the length of the text without its terminator.
    ParseImportAnswerRecord("{\"Ret\":100}", 11, &record);
    std::memcpy(&a, record.data(), sizeof a);
    EXPECT_STREQ(a.FileName, "") << "no FileName";
}

} // namespace
