// The shared library as a program loads it: ZVWrapper.txt found through the ZVNet.ini
// beside this program (which has a folder of its own), the log callback, devices made
// and destroyed, and initialisation again after an uninitialisation.
#include "ZVSDKWrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

// readlink writes no terminator, so the length comes from its result. "/a/b/test" gives "/a/b"; a
// failed read gives an empty string.
std::string program_folder() {
    char path[PATH_MAX + 1] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
    std::string p(path, n > 0 ? size_t(n) : 0);
    return p.substr(0, p.rfind('/'));
}

// Guards g_lines, which the log callback appends to and the cases read.
std::mutex g_mutex;
std::string g_lines;
void on_log(const char *line, void *) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines += line;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LibraryBesideExe : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = program_folder();
        // The cases share the program's folder and its ZVNet.ini: one at a time.
        lock_ = ::open((folder_ + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(lock_, 0);
        // Waits until any other process running a case has let go of the lock. The lock file lies
        // outside the logs folder, so clearing that folder leaves it in place.
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        logs_ = folder_ + "/logs";
        std::system(("rm -rf '" + logs_ + "' && mkdir -p '" + logs_ + "'").c_str());
        ::unlink((folder_ + "/ZVNet.ini").c_str());
        zv_init_log_param p{};
        p.json = nullptr;
        p.callback = on_log;
        zv_init_log_ex(&p);
        // Cleared after the callback is installed, so lines of an earlier case or of the log
        // set-up do not count.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.clear();
    }
    void TearDown() override {
        ::unlink((folder_ + "/ZVNet.ini").c_str());
        std::system(("rm -rf '" + logs_ + "'").c_str());
        // Closing the descriptor drops the lock, so it comes last, when the folder has been
        // cleaned for the next case. It is still -1 if SetUp could not open the file.
        if (lock_ >= 0)
            ::close(lock_);
    }
    std::string folder_, logs_;
    int lock_ = -1;
};

TEST_F(LibraryBesideExe, WrapperLogFileLandsInTheFolderOfZVNetsLogPath) {
    // log_path names ZVNet's own file; the wrapper's ZVWrapper.txt is expected beside it, in the
    // same folder.
    std::ofstream(folder_ + "/ZVNet.ini") << "[ZVNet]\nlog_path = " << logs_ << "/ZVNet.txt\n";
    ASSERT_EQ(zv_sdk_wrapper_init(nullptr), ZV_OK);
    void *dev = zv_create_device();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(zv_device_login(dev, "{", nullptr, nullptr, nullptr), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_device_logout(dev), 0);
    EXPECT_EQ(zv_destroy_device(dev), 0);
    EXPECT_EQ(zv_modify_device("{"), ZV_PARSE_JSON_ERROR);
    ASSERT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
    const std::string file = read_file(logs_ + "/ZVWrapper.txt");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EXPECT_EQ(file, g_lines) << "the file gets the callback's bytes";
    }
    // Only the end of the line is matched, so whatever stands before the first closing bracket may
    // vary.
    EXPECT_NE(file.find("] [] call <connection login> error:zv_parse_json_error\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("] [:] call <modify_device> error:zv_parse_json_error\n"), std::string::npos) << file;

    // Again after the uninitialisation: the file is appended to.
    ASSERT_EQ(zv_sdk_wrapper_init("{\"max hardware decode num\": 2}"), ZV_OK);
    EXPECT_EQ(zv_modify_device("{"), ZV_PARSE_JSON_ERROR);
    ASSERT_EQ(zv_sdk_wrapper_uninit(), ZV_OK);
    EXPECT_EQ(zv_modify_device("{"), ZV_PARSE_JSON_ERROR);
    const std::string after = read_file(logs_ + "/ZVWrapper.txt");
    // The earlier content must be an unchanged prefix, which shows that the second start did not
    // truncate the file.
    EXPECT_EQ(after.substr(0, file.size()), file);
    // Three modify_device calls were made: one in the first run, one in the second and one after
    // it. Only the first two may be in the file.
    size_t count = 0;
    for (size_t at = after.find("modify_device"); at != std::string::npos;
         at = after.find("modify_device", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "the line after the uninitialisation reaches only the callback";
}

TEST_F(LibraryBesideExe, WithoutAnIniOnlyTheCallbackHearsTheLog) {
    // The bad JSON is reported, yet the libraries are up, so the matching uninitialisation is
    // still due and succeeds.
    ASSERT_EQ(zv_sdk_wrapper_init("{"), ZV_PARSE_JSON_ERROR);
    EXPECT_EQ(zv_modify_device("{"), ZV_PARSE_JSON_ERROR);
    ASSERT_EQ(zv_sdk_wrapper_uninit(), ZV_OK) << "a refused JSON still started both libraries";
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_NE(g_lines.find("[:] call <modify_device> error:zv_parse_json_error\n"), std::string::npos);
    EXPECT_EQ(::access((logs_ + "/ZVWrapper.txt").c_str(), F_OK), -1);
}

} // namespace
