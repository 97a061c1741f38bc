#include "platform/private_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PrivateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vmpfXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // What a file made without care gets here: readable by all.
        ::umask(022);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string file(const char *name = "secret.dat") const { return root + "/" + name; }
    static std::string read(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static unsigned mode(const std::string &path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
    }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(root))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string root;
};

// New, replacing one others could read, or refused over an existing file: whatever is
// there is 0600 and whole, and no temporary is left beside it.
TEST_F(PrivateFile, WrittenPrivateAndWholeOrNotAtAll) {
    std::string error;
    ASSERT_TRUE(platform::writePrivateFile(file(), "first", &error)) << error;
    EXPECT_EQ(read(file()), "first");
    EXPECT_EQ(mode(file()), 0600u);

    ASSERT_EQ(::chmod(file().c_str(), 0644), 0);
    ASSERT_TRUE(platform::writePrivateFile(file(), std::string(100000, 's'), &error)) << error;
    EXPECT_EQ(read(file()), std::string(100000, 's'));
    EXPECT_EQ(mode(file()), 0600u) << "not the mode of the file it replaced";

    errno = 0;
    EXPECT_FALSE(platform::writePrivateFile(file(), "other", &error, false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(file()), std::string(100000, 's'));
    ASSERT_TRUE(platform::writePrivateFile(file("copy.dat"), "copy", &error, false)) << error;
    EXPECT_EQ(mode(file("copy.dat")), 0600u);

    EXPECT_FALSE(platform::writePrivateFile(root + "/no-such-folder/x.dat", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entries(), (std::set<std::string>{"secret.dat", "copy.dat"}));
}

// A writer killed in its write (SIGXFSZ once 4 KiB are written): the previous file stays
// as it was, and nothing of the cut write is left in the folder.
TEST_F(PrivateFile, AWriterKilledInItsWriteLeavesThePreviousFileAlone) {
    ASSERT_TRUE(platform::writePrivateFile(file(), "previous"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit no_core{0, 0}, file_size{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &file_size);
        ::signal(SIGXFSZ, SIG_DFL);
        platform::writePrivateFile(file(), std::string(1 << 20, 'n'));
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(read(file()), "previous");
    EXPECT_EQ(entries(), std::set<std::string>{"secret.dat"});
}

} // namespace
