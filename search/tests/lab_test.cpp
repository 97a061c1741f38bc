// The fake devices end with the test that started them, even one killed before its
// clean-up: each row runs this program again as a child, kills it and looks for the
// fake it left.
#include "lab.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

extern char **environ;

using searchtest::FakeDevice;
using searchtest::NetnsLab;

namespace {

using namespace std::chrono_literals;

constexpr const char kPidFileVariable[] = "SEARCH_LAB_CHILD_PID_FILE";
constexpr const char kNamespaceVariable[] = "SEARCH_LAB_CHILD_NETNS";

// Alive and not a zombie waiting for a reaper.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
}

// The child: a fake (in a namespace when asked), its pid written out, then it waits to be killed.
TEST(FakeDeviceChild, StartsAFakeAndWaits) {
    const char *pid_file = std::getenv(kPidFileVariable);
    if (!pid_file)
        GTEST_SKIP() << "the child of FakeDeviceLifetime";
    std::unique_ptr<NetnsLab> lab;
    std::string why;
    std::string netns;
    if (std::getenv(kNamespaceVariable)) {
        lab = NetnsLab::create(1, &why);
        ASSERT_NE(lab, nullptr) << why;
        netns = lab->deviceNs();
    }
    FakeDevice fake;
    ASSERT_TRUE(fake.start(
        netns, "[]",
        {"--bind", "127.0.0.1", "--port", std::to_string(searchtest::freeUdpPort()), "--lifetime", "120"},
        &why))
        << why;
    {
        std::ofstream out(pid_file);
        out << fake.pid() << "\n";
    }
    std::this_thread::sleep_for(
        60s); // waits to be killed, which is the case; bounded, the parent kills it long before
}

TEST(FakeDeviceLifetime, AFakeEndsWithTheTestThatWasKilled) {
    for (const bool in_namespace : {false, true}) {
        SCOPED_TRACE(in_namespace ? "in a namespace" : "on loopback");
        if (in_namespace) {
            std::string why;
            if (!NetnsLab::create(1, &why)) {
                std::printf("no namespace row: %s\n", why.c_str());
                continue;
            }
        }
        char tmpl[] = "/tmp/vsearch-lab-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string pid_file = std::string(tmpl) + "/fake.pid";
        const std::string filter = "--gtest_filter=FakeDeviceChild.StartsAFakeAndWaits";
        char *argv[] = {const_cast<char *>("/proc/self/exe"), const_cast<char *>(filter.c_str()), nullptr};
        ASSERT_EQ(setenv(kPidFileVariable, pid_file.c_str(), 1), 0);
        if (in_namespace) {
            ASSERT_EQ(setenv(kNamespaceVariable, "1", 1), 0);
        }
        pid_t child = -1;
        const int rc = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
        unsetenv(kPidFileVariable);
        unsetenv(kNamespaceVariable);
        ASSERT_EQ(rc, 0);
        pid_t fake = -1;
        testsupport::wait_until(
            [&] {
                std::ifstream in(pid_file);
                if (!(in >> fake))
                    fake = -1;
                int status = 0;
                if (fake <= 0 && waitpid(child, &status, WNOHANG) == child) {
                    child = -1;
                    return true;
                }
                return fake > 0;
            },
            20s);
        const pid_t spawned = child;
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::remove(pid_file.c_str());
        rmdir(tmpl);
        ASSERT_GT(fake, 0) << "the child started no fake";
        const bool left = !testsupport::wait_until([&] { return !running(fake); }, 5s);
        if (left)
            kill(-fake, SIGKILL);
        EXPECT_FALSE(left) << "the fake outlived the test that started it";
        if (in_namespace) // what the killed child could not remove
            for (const char *side : {"c", "d"})
                searchtest::runQuiet({"ip", "netns", "del", "vsrch" + std::to_string(spawned) + side});
    }
}

} // namespace
