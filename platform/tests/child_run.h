#pragma once
// Tests of what a process does at its exit run their own program again as a child with
// one case and wait for it within a bound; a child that outlives it is killed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "wait_until.h"

namespace platformtest {

struct ChildEnd {
    bool ended = false; // by itself, within the bound
    int status = 0;     // waitpid's
    bool spawned = false;
};

// Runs /proc/self/exe with --gtest_filter=filter and the environment envp; the limit
// grows with the build's time factor.
inline ChildEnd runSelf(const std::string &test, char *const envp[], std::chrono::milliseconds limit) {
    ChildEnd end;
    const std::string filter = "--gtest_filter=" + test;
    char *argv[] = {const_cast<char *>("/proc/self/exe"), const_cast<char *>(filter.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp) != 0)
        return end;
    end.spawned = true;
    if (testsupport::wait_until([&] { return waitpid(pid, &end.status, WNOHANG) == pid; }, limit)) {
        end.ended = true;
        return end;
    }
    kill(pid, SIGKILL);
    waitpid(pid, &end.status, 0);
    return end;
}

// The exit status, or -1 when a signal ended it.
inline int exitCode(const ChildEnd &end) {
    return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
}
inline int endingSignal(const ChildEnd &end) {
    return WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0;
}

} // namespace platformtest
