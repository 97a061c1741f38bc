// The library's own log: where its file lies and who may read it, UTF-8 whatever the
// writer hands in, the bounds of an entry and of the file, and a place it cannot
// write to.
#include "core/util/library_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A state folder of its own; the environment and the log as they were afterwards.
class LibraryLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/optrinet_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        if (const char *was = std::getenv("XDG_STATE_HOME"))
            saved_ = was;
        OptrinetLog::Close();
        setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        OptrinetLog::Close();
        if (saved_.empty())
            unsetenv("XDG_STATE_HOME");
        else
            setenv("XDG_STATE_HOME", saved_.c_str(), 1);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    std::string LogFile() const { return folder_ + "/OptrinetAPI/OptrinetAPI.log"; }

    std::string folder_, saved_;
};

TEST_F(LibraryLogTest, LinesGoToAFileOnlyForTheUser) {
    EXPECT_EQ(OptrinetLog::FilePath(), LogFile());
    OptrinetLog::Write("Value::asCString:null\n failed!\n");
    OptrinetLog::Write("退出处理线程\n");
    EXPECT_EQ(Read(LogFile()), "Value::asCString:null\n failed!\n退出处理线程\n");
    struct stat st;
    ASSERT_EQ(stat(LogFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder_ + "/OptrinetAPI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a state folder, under the home's.
    unsetenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') {
        const std::string under = std::string(home) + "/.local/state/OptrinetAPI/OptrinetAPI.log";
        EXPECT_EQ(OptrinetLog::FilePath(), under);
        setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
        EXPECT_EQ(OptrinetLog::FilePath(), under);
    }
}

TEST_F(LibraryLogTest, EntriesAreUtf8AndBounded) {
    std::string captured;
    OptrinetLog::SetCapture([&](const std::string &entry) { captured = entry; });
    const struct {
        std::string given, written; // written empty: only the bound is checked
    } cases[] = {
        {"plain\n", "plain\n"},
        {"\xB3\xF6\xB4\xA6\n", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"}, // GBK is no UTF-8
        {"caf\xC3\xA9 \xE2\x82\n", "caf\xC3\xA9 \xEF\xBF\xBD\n"},
        {std::string(OptrinetLog::kLogEntryBytes, 'x'), std::string(OptrinetLog::kLogEntryBytes, 'x')},
        {std::string(OptrinetLog::kLogEntryBytes + 1, 'x'),
         std::string(OptrinetLog::kLogEntryBytes - 7, 'x') + " [cut]\n"},
        {std::string(OptrinetLog::kLogEntryBytes - 8, 'x') + "\xE2\x82\xAC\xE2\x82\xAC",
         std::string(OptrinetLog::kLogEntryBytes - 8, 'x') + "\xE2\x82\xAC\xE2\x82\xAC"},
        {std::string(OptrinetLog::kLogEntryBytes - 8, 'x') + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
         std::string(OptrinetLog::kLogEntryBytes - 8, 'x') + " [cut]\n"}, // never half a character
        {std::string(1 << 20, '\xFF'), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given.substr(0, 40));
        OptrinetLog::Write(c.given);
        if (!c.written.empty()) {
            EXPECT_EQ(captured, c.written);
        } else {
            ASSERT_GT(captured.size(), 7u);
            EXPECT_EQ(captured.substr(captured.size() - 7), " [cut]\n");
            for (size_t i = 0; i + 7 < captured.size(); i += 3)
                ASSERT_EQ(captured.substr(i, 3), "\xEF\xBF\xBD");
        }
        EXPECT_LE(captured.size(), OptrinetLog::kLogEntryBytes);
    }
    OptrinetLog::SetCapture({});
    EXPECT_NE(access(LogFile().c_str(), F_OK), 0) << "a capture keeps the file away";
}

TEST_F(LibraryLogTest, AFullFileStartsAgainKeepingTheOldOne) {
    const std::string entry(1000, 'e');
    const size_t perFile = OptrinetLog::kLogFileBytes / (entry.size() + 1);
    for (size_t i = 0; i < perFile + 10; ++i)
        OptrinetLog::Write(entry + "\n");
    const std::string old = Read(LogFile() + ".1");
    const std::string now = Read(LogFile());
    EXPECT_EQ(old.size(), perFile * (entry.size() + 1));
    EXPECT_LE(old.size(), OptrinetLog::kLogFileBytes);
    EXPECT_EQ(now.size(), 10 * (entry.size() + 1));

    // A file left full by an earlier process starts again too.
    OptrinetLog::Close();
    for (size_t i = 0; i < perFile - 10; ++i)
        OptrinetLog::Write(entry + "\n");
    OptrinetLog::Close();
    OptrinetLog::Write(entry + "\n");
    EXPECT_EQ(Read(LogFile()), entry + "\n");
    EXPECT_EQ(Read(LogFile() + ".1").size(), perFile * (entry.size() + 1));
}

TEST_F(LibraryLogTest, APlaceItCannotWriteLosesTheLinesOnly) {
    // The state folder is a file: nothing can be made under it.
    const std::string blocker = folder_ + "/blocker";
    std::ofstream(blocker) << "x";
    setenv("XDG_STATE_HOME", blocker.c_str(), 1);
    OptrinetLog::Write("lost\n");
    OptrinetLog::Write("lost too\n");
    EXPECT_EQ(Read(blocker), "x");
    // A link in the file's place is not followed.
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    ASSERT_EQ(mkdir((folder_ + "/OptrinetAPI").c_str(), 0700), 0);
    ASSERT_EQ(symlink(blocker.c_str(), LogFile().c_str()), 0);
    OptrinetLog::Write("not through the link\n");
    EXPECT_EQ(Read(blocker), "x");
}

} // namespace
