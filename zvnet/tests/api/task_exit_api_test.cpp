// A host that ends while tasks it never stopped still wait for a login: the process
// ends within a bound, when it exits and when it cleans the library up first. Each
// case runs this program again as a child with a time limit.
#include "ZVNet.h"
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
#include <string>
#include <thread>

extern char **environ;

namespace {

constexpr const char kModeVariable[] = "ZVNET_EXIT_CHILD";

int keep_frame(const uint8_t *, int, void *) {
    return 1;
}

// The child: tasks of every worker kind on a connection that never logs in, then the
// end its mode names ("exit", or "release" for the library's clean-up before it).
TEST(TaskExitChild, LeavesWithItsTasksRunning) {
    const char *mode = std::getenv(kModeVariable);
    if (!mode)
        GTEST_SKIP() << "the child of TaskExit";
    ASSERT_EQ(ZVNetInit(), 1);
    static int marker;
    ZVNetConnection *conn = ZVNetStartSavePasword(&marker);
    ASSERT_NE(conn, nullptr);
    ZVNetPreviewParam pv{};
    pv.frame_cb = keep_frame;
    ASSERT_NE(ZVNetStartPreview(conn, &pv), nullptr);
    ZVNetRecordPlayParam rp{};
    ASSERT_NE(ZVNetStartRecordPlay(conn, &rp), nullptr);
    ZVNetDualtalkParam dt{};
    ASSERT_NE(ZVNetStartDualtalk(conn, &dt), nullptr);
    static uint8_t items[28] = {28};
    static char names[512] = "/tmp/zvnet-exit-never-written.mp4";
    ZVNetDownloadByFileParam df{};
    df.item_kind = 1;
    df.items = items;
    df.names = names;
    df.count = 1;
    ASSERT_NE(ZVNetStartDownloadByFile(conn, &df), nullptr);
    ASSERT_TRUE(testsupport::wait_threads_idle()); // the workers wait by now
    if (std::strcmp(mode, "release") == 0)
        ZVNetRelease();
    std::fflush(stdout);
    std::exit(0);
}

TEST(TaskExit, AHostThatNeverStopsItsTasksEndsWithinABound) {
    for (const char *mode : {"exit", "release"}) {
        SCOPED_TRACE(mode);
        const std::string filter = "--gtest_filter=TaskExitChild.LeavesWithItsTasksRunning";
        char *argv[] = {const_cast<char *>("/proc/self/exe"), const_cast<char *>(filter.c_str()), nullptr};
        ASSERT_EQ(setenv(kModeVariable, mode, 1), 0);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
        unsetenv(kModeVariable);
        ASSERT_EQ(rc, 0);
        int status = 0;
        bool ended = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the process did not end within 10 s";
        if (ended) {
            EXPECT_TRUE(WIFEXITED(status))
                << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        }
    }
}

} // namespace
