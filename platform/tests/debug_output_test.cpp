/*
 * Sends text through the debug and trace outputs and compares what the installed sinks received.
 * The capturing sinks hold references to locals of the test, so each test puts an empty sink back
 * before those locals go away.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(DebugOutput, CaptureSinkReceivesLinesInOrder) {
    std::vector<std::string> lines;
    platform::setDebugSink([&](const std::string &line) { lines.push_back(line); });
    platform::debugOutput("one\n");
    platform::debugOutput("two\n");
    platform::setDebugSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n"}));
}

TEST(DebugOutput, FileSinkAppends) {
    const std::string path = ::testing::TempDir() + "debug_output_test.log";
    // The sink appends, so a log left by an earlier run would spoil the exact comparison below.
    std::remove(path.c_str());
    ASSERT_TRUE(platform::setDebugOutputFile(path));
    platform::debugOutput("a\n");
    platform::debugOutput("b\n");
    platform::setDebugSink({});
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a\nb\n");
    // The parent folder is missing, so the file cannot be opened and the call has to report it.
    EXPECT_FALSE(platform::setDebugOutputFile("/nonexistent-dir/x.log"));
}

} // namespace

namespace {

// Both sinks are installed together, so text sent to the wrong one would show in the other string.
TEST(TraceOutput, CaptureSinkIsSeparateFromDebugOutput) {
    std::string trace, debug;
    platform::setTraceSink([&](const std::string &t) { trace += t; });
    platform::setDebugSink([&](const std::string &t) { debug += t; });
    platform::traceOutput("\nCleanup sdk res 1\n");
    platform::debugOutput("#VSDK# x\n");
    platform::setTraceSink({});
    platform::setDebugSink({});
    EXPECT_EQ(trace, "\nCleanup sdk res 1\n");
    EXPECT_EQ(debug, "#VSDK# x\n");
}

} // namespace
