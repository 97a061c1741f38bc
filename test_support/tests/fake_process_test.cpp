// The launcher of the tests' fakes: the ready line found among others within a limit,
// a certain end for a child that ignores SIGTERM or leaves children of its own, no
// child left behind by a test that dies, and helpers run to their end with an input.
#include "fake_process.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::FakeProcess;

// Gone: no such process, or one only its parent has still to reap.
bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
}

std::string temp_path(const char *tag) {
    return "/tmp/test_support_" + std::to_string(::getpid()) + "_" + tag;
}

pid_t read_pid(const std::string &path) {
    pid_t pid = 0;
    testsupport::wait_until(
        [&] {
            std::ifstream in(path);
            return bool(in >> pid);
        },
        10s);
    return pid;
}

TEST(FakeProcessTest, FindsThePortLineAmongOthersAndEndsTheFake) {
    FakeProcess fake;
    ASSERT_TRUE(fake.start_python(
        "-c", {"import sys, time\nprint('starting')\nprint('PORT 4321', flush=True)\ntime.sleep(60)"}));
    std::string line;
    ASSERT_TRUE(fake.wait_for_line("PORT ", 15s, &line));
    EXPECT_EQ(line, "PORT 4321");
    const pid_t pid = fake.pid();
    fake.stop();
    EXPECT_FALSE(fake.running());
    EXPECT_TRUE(gone(pid));
}

TEST(FakeProcessTest, AFakeThatNeverGetsReadyEndsTheWaitAtTheLimit) {
    FakeProcess silent;
    ASSERT_TRUE(silent.start_python("-c", {"import time\ntime.sleep(60)"}));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(silent.wait_for_line("ready", 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
    // One that ends before its line: the wait ends with its output, long before the limit.
    FakeProcess early;
    ASSERT_TRUE(early.start_python("-c", {"print('other')"}));
    EXPECT_FALSE(early.wait_for_line("ready", 60s));
    int status = -1;
    EXPECT_TRUE(early.wait_exit(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FakeProcessTest, AFakeThatIgnoresSigtermIsKilledAfterTheGrace) {
    FakeProcess stubborn;
    ASSERT_TRUE(stubborn.start_python(
        "-c",
        {"import signal, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\nprint('ready', flush=True)\n"
         "time.sleep(60)"}));
    ASSERT_TRUE(stubborn.wait_for_line("ready", 15s));
    const pid_t pid = stubborn.pid();
    stubborn.stop(100ms);
    EXPECT_TRUE(gone(pid));
}

TEST(FakeProcessTest, AStopReachesWhatAFakeOfItsOwnGroupStarted) {
    const std::string file = temp_path("grandchild");
    ::unlink(file.c_str());
    FakeProcess::Options options;
    options.own_group = true;
    FakeProcess fake;
    // The shell starts a sleeper in the background and says where it is.
    ASSERT_TRUE(
        fake.start({"/bin/sh", "-c", "sleep 60 & echo $! > " + file + "; echo ready; wait"}, options));
    ASSERT_TRUE(fake.wait_for_line("ready", 15s));
    const pid_t grandchild = read_pid(file);
    ASSERT_GT(grandchild, 0);
    fake.stop();
    EXPECT_TRUE(testsupport::wait_until([&] { return gone(grandchild); }, 10s));
    ::unlink(file.c_str());
}

TEST(FakeProcessTest, AFakeDiesWithTheTestThatStartedIt) {
    const std::string file = temp_path("orphan");
    ::unlink(file.c_str());
    // A test process of its own, which starts a fake and dies without a stop.
    const pid_t test = ::fork();
    if (test == 0) {
        auto *fake = new FakeProcess; // never ended: the process goes first
        fake->start_python("-c", {"import os, time\nopen('" + file +
                                  "', 'w').write(str(os.getpid()))\n"
                                  "time.sleep(60)"});
        testsupport::wait_until([&] { return std::ifstream(file).good(); }, 10s);
        ::_exit(0);
    }
    ASSERT_GT(test, 0);
    ::waitpid(test, nullptr, 0);
    const pid_t fake = read_pid(file);
    ASSERT_GT(fake, 0);
    EXPECT_TRUE(testsupport::wait_until([&] { return gone(fake); }, 10s));
    ::unlink(file.c_str());
}

TEST(FakeProcessTest, WritesGoToItsInputAndAWriteToOneGoneFailsQuietly) {
    FakeProcess::Options options;
    options.with_stdin = true;
    FakeProcess echo;
    ASSERT_TRUE(
        echo.start_python("-c",
                          {"import sys\nfor l in sys.stdin:\n    print('got ' + l.strip(), flush=True)\n"
                           "    if l.strip() == 'quit':\n        break"},
                          options));
    ASSERT_TRUE(echo.write_in("one\n"));
    std::string line;
    ASSERT_TRUE(echo.read_line(line, 15s));
    EXPECT_EQ(line, "got one");
    ASSERT_TRUE(echo.write_in("quit\n"));
    ASSERT_TRUE(echo.wait_exit(15s));
    // Its reading end is closed now: no SIGPIPE ends the test program.
    EXPECT_FALSE(echo.write_in(std::string(1 << 20, 'x')));
}

TEST(FakeProcessTest, RunProgramFeedsAndReadsSideBySide) {
    // More than a pipe holds each way: written and read one after the other, both
    // sides would wait for ever.
    const std::string input(4 << 20, 'v');
    std::string output;
    EXPECT_TRUE(testsupport::run_program(
        {testsupport::python(), "-c", "import sys\nsys.stdout.write(sys.stdin.read())"}, input, &output,
        60s));
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
    // Its exit code counts; one that runs past the limit is killed.
    EXPECT_FALSE(testsupport::run_program({"false"}, "", nullptr, 10s, true));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(testsupport::run_program({"/bin/sleep", "60"}, "", nullptr, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - began, testsupport::scaled(20s));
}

} // namespace
