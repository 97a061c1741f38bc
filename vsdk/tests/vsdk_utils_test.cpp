/*
 * Pins down the exact results of the SDK's small helpers: Base64, dates, text splitting, hardware
 * ids, IPv4 parsing, files, the temp folder and default settings. Several tests walk a table of
 * inputs and expected outputs, odd ones included, so a changed edge case shows up as one failing
 * row. Base64 is also compared with two command line tools. The time zone and temp folder tests
 * change environment variables of the whole process, so they save the old value and put it back
 * afterwards.
 */
#include "vsdk/util/vsdk_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

using namespace vsdk;

VSDK_DateTime dt(int y, int mo, int d, int h, int mi, int s) {
    VSDK_DateTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint8_t>(mo);
    t.day = static_cast<uint8_t>(d);
    t.hour = static_cast<uint8_t>(h);
    t.minute = static_cast<uint8_t>(mi);
    t.second = static_cast<uint8_t>(s);
    return t;
}

// ---------------------------------------------------------------- Base64

TEST(Base64, OwnEncoderTails) {
    const struct {
        std::string in, out;
    } cases[] = {{"abc", "YWJj"}, {"a", "YQ=="}, {"ab", "YWI="}, {"", ""}, {"abcd", "YWJjZA=="}};
    for (const auto &c : cases) {
        EXPECT_EQ(base64EncodeBytes(reinterpret_cast<const uint8_t *>(c.in.data()), int(c.in.size())), c.out) << c.in;
        EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
    }
    // A null pointer or a negative count gives empty text instead of a read.
    EXPECT_EQ(base64EncodeBytes(nullptr, 3), "");
    EXPECT_EQ(base64EncodeBytes(reinterpret_cast<const uint8_t *>("abc"), -1), "");
}

// Both encoders against openssl and coreutils on the same random bytes.
TEST(Base64, MatchesOpensslAndCoreutils) {
    std::mt19937 rng(1234);
    const std::string file = ::testing::TempDir() + "vsdk_b64_" + std::to_string(::getpid());
    // The lengths leave all three remainders by 3, and 48 and 57 bytes encode to 64 and 76
    // characters, where the two tools would normally break a line; -A and -w0 turn that off.
    for (size_t len : {1u, 2u, 3u, 4u, 5u, 47u, 48u, 49u, 57u, 64u, 65u, 1000u, 4097u}) {
        std::string bytes(len, '\0');
        for (char &c : bytes)
            c = static_cast<char>(rng() & 0xff);
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the tools open the file.
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        const std::string viaOpenssl = vsdk_test::runCommand("openssl base64 -A -in " + file);
        std::string viaCoreutils = vsdk_test::runCommand("base64 -w0 " + file);
        ASSERT_FALSE(viaOpenssl.empty());
        EXPECT_EQ(base64Encode(bytes), viaOpenssl) << len;
        EXPECT_EQ(base64EncodeBytes(reinterpret_cast<const uint8_t *>(bytes.data()), int(len)), viaCoreutils) << len;
        EXPECT_EQ(base64Decode(viaCoreutils), bytes) << len;
    }
    std::remove(file.c_str());
}

TEST(Base64, DecodeEdges) {
    EXPECT_EQ(base64Decode(""), "");
    EXPECT_EQ(base64Decode("YWJj"), "abc");
    EXPECT_EQ(base64Decode("YQ=="), "a");
    EXPECT_EQ(base64Decode("!!!!"), "");
    // Decoded bytes never exceed the input length.
    EXPECT_LE(base64Decode("QUJDREVGRw==").size(), 12u);
}

// ---------------------------------------------------------------- date and time

TEST(DateTime, FormatAndEmpty) {
    EXPECT_EQ(formatDateTime(dt(2024, 1, 5, 7, 8, 9)), "05.01.2024 07:08:09");
    VSDK_DateTime empty;
    EXPECT_TRUE(isEmptyDateTime(empty));
    empty.reserved4 = 1; // offset 4 does not count
    EXPECT_TRUE(isEmptyDateTime(empty));
    VSDK_DateTime only8;
    only8.reserved8 = 1;
    EXPECT_FALSE(isEmptyDateTime(only8));
    EXPECT_FALSE(isEmptyDateTime(dt(0, 0, 0, 0, 0, 1)));
}

TEST(DateTime, Time64IsLocalMktime) {
    const char *old = std::getenv("TZ");
    // Copied now because setenv() may invalidate the pointer from getenv(); afterwards old is only
    // tested for null.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // With TZ at UTC local time equals UTC: 1704412800 is midnight of 5 January 2024, and 7 h 8
    // min 9 s add 25689.
    EXPECT_EQ(dateTimeToTime64(dt(2024, 1, 5, 7, 8, 9)), 1704438489);
    EXPECT_EQ(dateTimeToTime64(dt(1970, 1, 1, 0, 0, 0)), 0);
    // An unset TZ must be unset again, not left empty, because the C library treats the two
    // differently.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(DateTime, EarlierAndTimeOfDay) {
    // The rows make a larger field win over the smaller ones: 10:00:00 is not earlier than
    // 09:59:59 although its minutes and seconds are lower, and 1 February is not earlier than 31
    // January. Equal times are not earlier either.
    const struct {
        const char *a, *b;
        bool earlier;
    } cases[] = {
        {"2024-01-05T10:00:00", "2024-01-05T09:59:59", false},
        {"2024-01-05T09:59:59", "2024-01-05T10:00:00", true},
        {"2024-01-05T10:00:00", "2024-01-05T10:00:00", false},
        {"2023-12-31T23:59:59", "2024-01-01T00:00:00", true},
        {"2024-02-01T00:00:00", "2024-01-31T23:00:00", false},
        {"2024-01-04T23:00:00", "2024-01-05T01:00:00", true},
        {"garbage", "2024-01-05T01:00:00", true}, // unread fields count as 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(isEarlierDateTime(c.a, c.b), c.earlier) << c.a << " vs " << c.b;
    // 1 * 3600 + 2 * 60 + 3 = 3723; the date part plays no role, and empty text counts as
    // midnight.
    EXPECT_EQ(timeOfDaySeconds("2024-01-05T01:02:03"), 3723);
    EXPECT_EQ(timeOfDaySeconds(""), 0);
}

TEST(DateTime, ZeroPad2) {
    // A zero is put before values under 10 without a look at the sign, so -3 becomes "0-3"; longer
    // numbers such as 123 are not cut.
    const struct {
        int v;
        const char *text;
    } cases[] = {{7, "07"}, {0, "00"}, {12, "12"}, {-3, "0-3"}, {9, "09"}, {10, "10"}, {123, "123"}};
    for (const auto &c : cases)
        EXPECT_EQ(zeroPad2(c.v), c.text);
}

// ---------------------------------------------------------------- texts

TEST(Texts, CaseAndWhitespace) {
    EXPECT_EQ(toLower("AbC-\xC4"), "abc-\xC4");
    EXPECT_EQ(toUpper("aBc1"), "ABC1");
    for (const char *s : {"a b", "a\tb", "a\nb", "a\vb", "a\fb", "a\rb"})
        EXPECT_TRUE(containsWhitespace(s)) << s;
    EXPECT_FALSE(containsWhitespace("ab:cd"));
}

TEST(Texts, SplitString) {
    using V = std::vector<std::string>;
    // Empty pieces are kept, also at both ends, but empty text gives no pieces at all, and an
    // empty delimiter returns the text whole.
    const struct {
        const char *text, *delim;
        V parts;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a", ""}},
        {",a", ",", {"", "a"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"a--b--c", "--", {"a", "b", "c"}},
        {"aaa", "aa", {"", "a"}}, // no overlap
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitString(c.text, c.delim), c.parts) << c.text;
}

TEST(Texts, SplitByChar) {
    using V = std::vector<std::string>;
    // Unlike splitString(), a delimiter at the end opens no further empty piece: "AA:BB:" gives
    // two parts, and ":" gives one empty part rather than two.
    EXPECT_EQ(splitByChar("AA:BB:", ':'), (V{"AA", "BB"}));
    EXPECT_EQ(splitByChar("", ':'), V{});
    EXPECT_EQ(splitByChar(":A", ':'), (V{"", "A"}));
    EXPECT_EQ(splitByChar("A::B", ':'), (V{"A", "", "B"}));
    EXPECT_EQ(splitByChar(":", ':'), (V{""}));
}

TEST(Texts, PathHexAndExtension) {
    // The slash stays in the result, and text without a forward slash gives an empty result, so a
    // backslash is no separator.
    EXPECT_EQ(lastPathComponent("/a/b/c.mp4"), "/c.mp4");
    EXPECT_EQ(lastPathComponent("c.mp4"), "");
    EXPECT_EQ(lastPathComponent("a\\b\\c.mp4"), "");
    EXPECT_EQ(toHexString(0x1A2B), "0x0000000000001A2B");
    EXPECT_EQ(toHexString(~0ULL), "0xFFFFFFFFFFFFFFFF");
    const char *ext[] = {"", "h264", "avi", "mp4", "mov", ""};
    for (int f = 0; f <= 5; ++f)
        EXPECT_EQ(exportFileExtension(f), ext[f]) << f;
    EXPECT_EQ(exportFileExtension(-1), "");
}

// ---------------------------------------------------------------- hardware ids

TEST(HardwareId, Recognition) {
    // Six groups are not required, as "AB:CD" passes, but separators may not be mixed and a group
    // of three digits fails. Text without separators passes with 12 digits, while the 11 of
    // "1a2b3c4d5e6" are refused. A plus sign gets through where a minus sign does not.
    const struct {
        const char *text;
        bool isId;
    } cases[] = {
        {"00:1a:2b:3c:4d:5e", true},  {"00:1A:2B:3C:4D:5E", true},   {"00-1A-2B-3C-4D-5E", true},
        {"001A2B3C4D5E", true},       {"AB:CD", true},               {"00:1A:2B:3C:4D:5EF", false},
        {"AA::BB", false},            {"00 1A 2B 3C 4D 5E", false},  {"1a2b3c4d5e6", false},
        {"GG:HH", false},             {"", false},                   {"192.168.1.10", false},
        {"192.168.1.1:80", false},    {"+F:0A", true},               {"-1:0A", false},
        {"00:1A-2B", false},          {"0x:00", false},              {"camera.local", false},
        {"1A2B3C4D5E.F", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isHardwareId(c.text), c.isId) << c.text;
    using V = std::vector<std::string>;
    EXPECT_EQ(splitMacText("001A2B3C4D5E"), (V{"00", "1A", "2B", "3C", "4D", "5E"}));
    EXPECT_EQ(splitMacText("a b"), V{});
    EXPECT_EQ(splitMacText("1.2.3.4.5.6."), V{});
}

TEST(HardwareId, ToNumber) {
    // The separators are dropped and the rest is read as one hexadecimal number, here
    // 0x001A2B3C4D5E.
    EXPECT_EQ(hwidToNumber("00:1A:2B:3C:4D:5E"), 112394521950LL);
    EXPECT_EQ(hwidToNumber("00-11-22-33-44-55"), 73588229205LL);
    EXPECT_EQ(hwidToNumber("0x10"), 16);
    EXPECT_EQ(hwidToNumber("  ff"), 255);
    EXPECT_EQ(hwidToNumber("12zz"), 0x12);
    EXPECT_THROW(hwidToNumber("zz"), std::invalid_argument);
    EXPECT_THROW(hwidToNumber(""), std::invalid_argument);
    try {
        hwidToNumber("FF:FF:FF:FF:FF:FF:FF:FF:FF");
        FAIL() << "no exception";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "stoll argument out of range");
    }
}

// ---------------------------------------------------------------- IPv4

TEST(Ipv4, ParseBytes) {
    const struct {
        const char *text;
        uint8_t expect[4];
    } cases[] = {
        {"192.168.1.300", {192, 168, 1, 0xEE}}, // fourth byte kept
        {"10..1.2", {10, 1, 2, 0xEE}},
        {"1.2.3.4", {1, 2, 3, 4}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"a.2", {0, 2, 0xEE, 0xEE}},
        {"-1.2.3.4", {0xEE, 0xEE, 0xEE, 0xEE}},
        {"111.222.111.2229", {111, 222, 111, 222}}, // only 15 characters are read
        {"", {0xEE, 0xEE, 0xEE, 0xEE}},
        {"99999999999999999999", {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto &c : cases) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        parseIpv4Bytes(out, c.text);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.expect[i]) << c.text << " byte " << i;
    }
    uint8_t out[4] = {7, 7, 7, 7};
    parseIpv4Bytes(out, nullptr);
    EXPECT_EQ(out[0], 7);
}

// ---------------------------------------------------------------- files and temp folder

TEST(Files, ExistsAndSize) {
    const std::string file = ::testing::TempDir() + "vsdk_size_" + std::to_string(::getpid());
    std::ofstream(file) << "12345";
    EXPECT_TRUE(fileExists(file));
    EXPECT_TRUE(fileExists(::testing::TempDir()));
    EXPECT_EQ(fileSize(file), 5);
    std::remove(file.c_str());
    EXPECT_FALSE(fileExists(file));
    EXPECT_EQ(fileSize(file), -1);
}

// Points TMPDIR at a folder of its own for each test, so that the removal test does not touch the
// real temp folder; the process id keeps parallel runs apart. SetUp and TearDown must stay a pair,
// because the variable belongs to the whole process.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("TMPDIR");
        hadTmp = old != nullptr;
        if (old)
            savedTmp = old;
        root = ::testing::TempDir() + "vsdk_tmp_" + std::to_string(::getpid());
        std::filesystem::create_directories(root);
        ::setenv("TMPDIR", root.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmp)
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(root);
    }
    std::string root, savedTmp;
    bool hadTmp = false;
};

TEST_F(TempFolder, PathAndRemove) {
    EXPECT_EQ(vsdkTempPath(), root + "/VSDK/");
    EXPECT_EQ(removeVsdkTempDirectory(), 0u); // missing folder is no error
    std::filesystem::create_directories(root + "/VSDK/sub");
    std::ofstream(root + "/VSDK/sub/f.bin") << "x";
    // The count covers each removed entry: VSDK, sub and f.bin.
    EXPECT_EQ(removeVsdkTempDirectory(), 3u);
    EXPECT_FALSE(fileExists(root + "/VSDK"));
}

TEST_F(TempFolder, MissingTempFolderThrows) {
    ::setenv("TMPDIR", (root + "/absent").c_str(), 1);
    try {
        vsdkTempPath();
        FAIL() << "no exception";
    } catch (const std::filesystem::filesystem_error &e) {
        EXPECT_NE(std::string(e.what()).find("temp_directory_path"), std::string::npos);
    }
}

TEST_F(TempFolder, PerUserFolderWithoutTmpdir) {
    ::unsetenv("TMPDIR");
    const std::string path = vsdkTempPath();
    const std::string folder = "/tmp/velmoran-" + std::to_string(::getuid());
    EXPECT_EQ(path, folder + "/VSDK/");
    // lstat() does not follow a symbolic link, so the checks look at the entry itself, and the
    // mask 077 covers the rights of group and others: 0700 passes, 0755 does not.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u); // open to nobody else
}

// ---------------------------------------------------------------- defaults

TEST(Defaults, ConfigValue) {
    EXPECT_EQ(defaultConfigValue("firmwareVendor"), "");
    EXPECT_EQ(defaultConfigValue("apiServer").rfind("https://", 0), 0u);
    EXPECT_NE(defaultConfigValue("updateFirmWaresUrl").find(":8080/api/firmwares/public/info/latest"),
              std::string::npos);
    EXPECT_FALSE(defaultConfigValue("oldApiHost").empty());
    // Asked twice so that a first miss cannot change what the second lookup returns.
    EXPECT_EQ(defaultConfigValue("missing"), "");
    EXPECT_EQ(defaultConfigValue("missing"), "");
    EXPECT_EQ(defaultConfigValue("ApiServer"), ""); // keys are case-sensitive
}

} // namespace
