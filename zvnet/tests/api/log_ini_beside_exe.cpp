// ZVNetInit finds ZVNet.ini beside the running program. This program has a folder
// of its own and one test case, so nothing else reads the file it writes there.
#include "ZVNet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string exe_folder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string();
    return exe.substr(0, exe.rfind('/'));
}

std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ZVNetIni, ReadFromBesideTheProgram) {
    const std::string ini = exe_folder() + "/ZVNet.ini";
    const std::string log = exe_folder() + "/zvnet_ini_test.log";
    std::remove(log.c_str());
    {
        std::ofstream out(ini);
        out << "; log settings\n[ZVNetLogConig]\nlog_path = " << log << "\ngEnableNetErr = true\n";
    }
    ASSERT_EQ(ZVNetInit(), 1);
    // A log file is open: ZVNetInitLog now changes nothing.
    ZVNetLogConfig cfg{};
    std::snprintf(cfg.log_path, sizeof cfg.log_path, "%s", (log + ".other").c_str());
    ZVNetInitLog(&cfg);
    EXPECT_EQ(ZVNetRelease(), 0);
    std::remove(ini.c_str());
    EXPECT_EQ(::access(log.c_str(), F_OK), 0) << "log file not opened";
    EXPECT_NE(::access((log + ".other").c_str(), F_OK), 0);

    // Without the INI: no log file; ZVNetInitLog may open one.
    ASSERT_EQ(ZVNetInit(), 1);
    ZVNetInitLog(&cfg);
    EXPECT_EQ(ZVNetRelease(), 0);
    EXPECT_EQ(::access((log + ".other").c_str(), F_OK), 0);
    EXPECT_TRUE(slurp(log + ".other").empty());
    std::remove(log.c_str());
    std::remove((log + ".other").c_str());
}

} // namespace
