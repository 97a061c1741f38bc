/*
 * Checks the log writer: which categories reach the file and the debugger output, how a line is
 * laid out, where the length limits lie, and how the text helpers format dates and mask addresses.
 * The fixture replaces the debugger output with a sink that collects lines in debug_, and the
 * tests compare these with the content of a temporary log file. Gates, file and sink are global to
 * the process, so they are reset before and after each test.
 */
#include "base/log.h"

#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Captures the debugger output and owns a temporary log file.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvnet::log_file_close();
        zvnet::log_flags_reset();
        // The sink captures this, so TearDown must replace it before the fixture is destroyed.
        platform::setDebugSink([this](const std::string &line) { debug_.push_back(line); });
        path_ = ::testing::TempDir() + "zvnet_log_" + std::to_string(::getpid()) + ".log";
        // The tests search and count over the whole file, so lines left by an earlier run would
        // upset them.
        std::remove(path_.c_str());
    }
    void TearDown() override {
        zvnet::log_file_close();
        zvnet::log_flags_reset();
        platform::setDebugSink({});
        std::remove(path_.c_str());
    }
    std::vector<std::string> debug_;
    std::string path_;
};

TEST_F(LogTest, CategoriesGateFileAndDebugOutput) {
    ASSERT_TRUE(zvnet::log_file_open(path_));
    struct Case {
        int category;
        std::atomic<bool> *gate; // null: always written
        const char *tag;
    };
    // Some categories share a gate: 4 and 7 both depend on the login flag, 10 and 11 on the HTTP
    // flag. A number outside the known ones is tagged "unknown" and written without a gate.
    const Case cases[] = {
        {1, nullptr, "wrapper "},
        {2, &zvnet::gEnablePreviewStatus, "live    "},
        {3, &zvnet::gEnableRecordPlayStatus, "remote  "},
        {4, &zvnet::gEnableLoginStatus, "local   "},
        {5, &zvnet::gEnableDownloadRecordStatus, "download"},
        {6, &zvnet::gEnableDualtalkStatus, "talk    "},
        {7, &zvnet::gEnableLoginStatus, "play    "},
        {8, &zvnet::gEnableBroadcastStatus, "lan     "},
        {9, nullptr, "cert    "},
        {10, &zvnet::gEnableHttpStatus, "devconn "},
        {11, &zvnet::gEnableHttpStatus, "http cli"},
        {42, nullptr, "unknown "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        debug_.clear();
        if (c.gate) {
            // A closed gate gives -1 and writes nothing, while a written line gives 0.
            EXPECT_EQ(zvnet::LogPrint(zvnet::log_info, c.category, "off %d", c.category), -1);
            EXPECT_TRUE(debug_.empty());
            c.gate->store(true);
        }
        EXPECT_EQ(zvnet::LogPrint(zvnet::log_info, c.category, "on %d", c.category), 0);
        ASSERT_EQ(debug_.size(), 1u);
        // The debugger line ends with a plain newline; the file gets CR LF for the same message.
        EXPECT_NE(
            debug_[0].find(std::string("] [info] [") + c.tag + "] on " + std::to_string(c.category) + "\n"),
            std::string::npos)
            << debug_[0];
        // Closed again because of the shared gates: category 7 expects the login flag to be off
        // after category 4 has opened it.
        if (c.gate)
            c.gate->store(false);
    }
    std::string file = read_file(path_);
    EXPECT_EQ(file.find("off "), std::string::npos);
    EXPECT_NE(file.find("[http cli] on 11\r\n"), std::string::npos);
}

TEST_F(LogTest, LinePrefixLevelsAndNewlines) {
    ASSERT_TRUE(zvnet::log_file_open(path_));
    const std::pair<int, const char *> levels[] = {
        {0, "dbg "}, {1, "info"}, {2, "warn"}, {3, "err "}, {7, "unknown"}};
    // Each message already ends with a newline, so a second one added by the writer would show up
    // as extra lines in the count.
    for (auto &[level, tag] : levels)
        zvnet::LogPrint(level, 1, "level %s\n", "x");
    std::string file = read_file(path_);
    std::istringstream lines(file);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_GE(line.size(), 22u);
        // "[YYYY-MM-DD hh:mm:ss] [" then the level tag; CR LF ends; no doubled newline.
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line[5], '-');
        EXPECT_EQ(line[11], ' ');
        // The opening bracket and the 19 characters of the timestamp fill positions 0 to 19. The
        // closing bracket is at 20 and the level tag starts at 23.
        EXPECT_EQ(line.substr(20, 3), "] [");
        EXPECT_EQ(line.substr(23, std::string(levels[count].second).size()), levels[count].second);
        // getline removes only the LF, so the CR is left as the last character.
        EXPECT_EQ(line.back(), '\r');
        ++count;
    }
    EXPECT_EQ(count, 5);
}

TEST_F(LogTest, OverlongLineIsDroppedNotCut) {
    ASSERT_TRUE(zvnet::log_file_open(path_));
    // Prefix: 22 + 7 + 11 = 40 bytes with a four-letter level; 470 more fit in 510.
    std::string fits(470, 'a'), too_long(471, 'b');
    EXPECT_EQ(zvnet::LogPrint(1, 1, "%s", fits.c_str()), 0);
    // One byte more makes 511 in all, and the line is dropped with -1 instead of being shortened.
    EXPECT_EQ(zvnet::LogPrint(1, 1, "%s", too_long.c_str()), -1);
    std::string file = read_file(path_);
    EXPECT_NE(file.find(fits + "\r\n"), std::string::npos);
    // No part of the prefix contains a b, so any b in the file would come from the dropped line.
    EXPECT_EQ(file.find('b'), std::string::npos);
}

TEST_F(LogTest, TimestampedWritesOnlyTheFile) {
    // Without an open file this is no error: the call returns 0 and writes nothing, not even to
    // the debugger output.
    EXPECT_EQ(zvnet::LogPrintTimestamped("no file %d", 1), 0);
    EXPECT_EQ(zvnet::LogPrint(1, 1, "still debug"), 0);
    EXPECT_EQ(debug_.size(), 1u);
    ASSERT_TRUE(zvnet::log_file_open(path_));
    debug_.clear();
    int len = zvnet::LogPrintTimestamped("hello %s", "world");
    // 22 bytes of timestamp prefix, 11 of text and the newline give 34. The CR added in the file
    // is not counted.
    EXPECT_EQ(len, 22 + 11 + 1);
    EXPECT_TRUE(debug_.empty());
    // A cut message ends with a newline at byte 1022.
    std::string huge(2000, 'z');
    EXPECT_EQ(zvnet::LogPrintTimestamped("%s", huge.c_str()), 1023);
    std::string file = read_file(path_);
    EXPECT_NE(file.find("] hello world\r\n"), std::string::npos);
    // The closing bracket is at position 20 of its line, so going back 20 finds the start of the
    // line.
    auto start = file.find("] zzz") - 20;
    EXPECT_EQ(file.substr(start).size(), 1023u + 1u); // one more byte: CR before the LF
}

TEST_F(LogTest, DebugPrintLimit) {
    zvnet::DebugPrint("%s", std::string(258, 'x').c_str());
    zvnet::DebugPrint("%s", std::string(259, 'y').c_str());
    zvnet::DebugPrint("no newline");
    // 258 characters pass and 259 are dropped whole, which leaves two of the three calls. The last
    // one shows that no newline is added.
    ASSERT_EQ(debug_.size(), 2u);
    EXPECT_EQ(debug_[0].size(), 258u);
    EXPECT_EQ(debug_[1], "no newline");
}

TEST(LogText, DateTimeAndMask) {
    std::string s;
    // Microseconds are rounded to the nearest second: 1.5 s becomes 2, and 1.499999 s becomes 1.
    zvnet::FormatDateTimeUs(1500000, s);
    EXPECT_EQ(s, "1970-01-01 00:00:02");
    zvnet::FormatDateTimeUs(1499999, s);
    EXPECT_EQ(s, "1970-01-01 00:00:01");
    zvnet::FormatDateTimeUs(1700000000ull * 1000000ull, s);
    // The result is in UTC, so it does not depend on the time zone of the machine.
    EXPECT_EQ(s, "2023-11-14 22:13:20");

    // Only the first and last part of the address and the port are kept. A name with no dot or a
    // single one gives "null" in place of the address.
    EXPECT_EQ(zvnet::MaskAddressLabel("192.168.1.10", 9000), "192***10_9000");
    EXPECT_EQ(zvnet::MaskAddressLabel("10.1.2.3", 80), "10***3_80");
    EXPECT_EQ(zvnet::MaskAddressLabel("localhost", 80), "null_80");
    EXPECT_EQ(zvnet::MaskAddressLabel("a.b", 1), "null_1");
    // User information in front of the host never reaches a label, whatever it holds.
    EXPECT_EQ(zvnet::MaskAddressLabel("admin:Pa/ss?w#o@rd@192.168.1.10", 9000), "192***10_9000");
    EXPECT_EQ(zvnet::MaskAddressLabel("a.b.c@10.1.2.3", 80), "10***3_80");
    EXPECT_EQ(zvnet::HideUserInfo("admin:Pa/ss?w#o@rd@10.0.0.41"), "***@10.0.0.41");
    EXPECT_EQ(zvnet::HideUserInfo("10.0.0.41"), "10.0.0.41");

    zvnet::date_time dt;
    ASSERT_EQ(zvnet::ParseDateTime("2023-07-05 08:09:10", &dt), 0);
    EXPECT_EQ(dt.year, 2023);
    EXPECT_EQ(dt.month, 7);
    EXPECT_EQ(dt.day, 5);
    EXPECT_EQ(dt.hour, 8);
    EXPECT_EQ(dt.minute, 9);
    EXPECT_EQ(dt.second, 10);
    // The date and all three time parts are required; a missing part or a null text gives -1.
    EXPECT_EQ(zvnet::ParseDateTime("2023-07-05", &dt), -1);
    EXPECT_EQ(zvnet::ParseDateTime("2023-07-05 08:09", &dt), -1);
    EXPECT_EQ(zvnet::ParseDateTime(nullptr, &dt), -1);
}

} // namespace
