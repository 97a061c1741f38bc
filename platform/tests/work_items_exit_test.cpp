// The process-wide work-item pool at exit: a finished item's thread is joined and a
// running one is let go, so the process ends at once and leaves no unjoined thread
// (a thread sanitizer reports one as a leak and fails the exit). Each row runs this
// program again as a child with a time limit.
#include "platform/sync.h"
#include "platform/tests/child_run.h"
#include "platform/work_items.h"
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

using namespace std::chrono_literals;

constexpr const char kModeVariable[] = "PLATFORM_WORK_ITEMS_EXIT_CHILD";

// The child: items that finished without anyone waiting for them, and one that never
// ends unless its mode says otherwise, then the end its mode names.
TEST(WorkItemsExitChild, Leaves) {
    const char *mode = std::getenv(kModeVariable);
    if (!mode)
        GTEST_SKIP() << "the child of WorkItemsExit";
    const bool keep_one = std::strstr(mode, "running") != nullptr;
    static platform::ManualResetEvent &never = *new platform::ManualResetEvent; // outlives the exit
    if (keep_one) {
        ASSERT_TRUE(platform::QueueLongWorkItem([] { never.wait(platform::kInfinite); }));
    }
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(platform::QueueLongWorkItem([] {}));
    // Finished, not reaped: nothing queues or waits after them.
    testsupport::wait_until([&] { return platform::longWorkItems().running() <= (keep_one ? 1u : 0u); }, 5s);
    ASSERT_EQ(platform::longWorkItems().running(), keep_one ? 1u : 0u);
    std::fflush(stdout);
    if (std::strstr(mode, "quick"))
        std::quick_exit(0);
    std::exit(0);
}

TEST(WorkItemsExit, FinishedThreadsAreJoinedAndRunningOnesDoNotHoldTheExit) {
    for (const char *mode : {"finished exit", "finished quick", "running exit", "running quick"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(setenv(kModeVariable, mode, 1), 0);
        const auto end = platformtest::runSelf("WorkItemsExitChild.Leaves", environ, 10s);
        unsetenv(kModeVariable);
        ASSERT_TRUE(end.spawned);
        ASSERT_TRUE(end.ended) << "the child did not end in time";
        EXPECT_EQ(platformtest::endingSignal(end), 0);
        EXPECT_EQ(platformtest::exitCode(end), 0);
    }
}

} // namespace
