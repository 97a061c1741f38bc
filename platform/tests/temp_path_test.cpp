/*
 * Checks how the temporary folder is chosen: TMPDIR when it is set, which must then exist,
 * otherwise a folder named after the user id that group and others cannot enter. The fixture saves
 * and restores TMPDIR around each test, since the environment is shared by the whole process.
 */
#include "platform/temp_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TempPath : public ::testing::Test {
protected:
    void SetUp() override {
        const char *old = std::getenv("TMPDIR");
        had = old != nullptr;
        if (old)
            saved = old;
    }
    void TearDown() override {
        if (had)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Keeps an unset variable apart from one set to an empty string, so that each is restored as
    // it was.
    bool had = false;
    std::string saved;
};

TEST_F(TempPath, TmpdirWins) {
    const std::string dir = ::testing::TempDir() + "pt_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    EXPECT_EQ(platform::tempDirectoryPath(), dir + "/");
    ::setenv("TMPDIR", (dir + "/").c_str(), 1);
    EXPECT_EQ(platform::tempDirectoryPath(), dir + "/");
    ::setenv("TMPDIR", (dir + "/missing").c_str(), 1);
    EXPECT_THROW(platform::tempDirectoryPath(), std::filesystem::filesystem_error);
    std::filesystem::remove_all(dir);
}

TEST_F(TempPath, PerUserFolderIsPrivate) {
    ::unsetenv("TMPDIR");
    const std::string path = platform::tempDirectoryPath();
    EXPECT_EQ(path, "/tmp/velmoran-" + std::to_string(::getuid()) + "/");
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path would fail the directory check.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Opened up by someone: refused rather than used.
    ::chmod(path.c_str(), 0777);
    EXPECT_THROW(platform::tempDirectoryPath(), std::filesystem::filesystem_error);
    ::chmod(path.c_str(), 0700);
    // With 0700 back the folder is accepted again, which also leaves it usable for later callers.
    EXPECT_NO_THROW(platform::tempDirectoryPath());
}

} // namespace
