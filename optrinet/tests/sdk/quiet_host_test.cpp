// A host program of the exports alone (host/quiet_host.cpp) against the fake device:
// the library's diagnostics of a start, a login, configuration replies that are bad in
// every way the device can make them, a logout and a clean-up reach its own log, in
// UTF-8, and nothing reaches the host's standard output or error.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/util/settings.h"
#include "core/util/text_convert.h"
#include "py_peer.h"
#include "test_time.h"
#include "wait_until.h"

extern char **environ;

namespace {

using namespace optrinettest;

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsUtf8(const std::string &text) {
    std::string again;
    for (const char *p = text.data(), *end = p + text.size(); p < end;)
        p += AppendUtf8Character(p, end, again);
    return again == text;
}

// The exit status of the program, or -1 when it did not end in time (then killed).
int RunHost(const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &out,
            const std::string &err, int waitMs) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    for (char **e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_STATE_HOME=", 0) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0)
        return -2;
    int status = 0;
    if (!testsupport::wait_until([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                                 std::chrono::milliseconds(waitMs))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Replies of every kind that troubled the host: one that makes the JSON layer complain,
// texts that are not UTF-8, and replies that do not read whole. What each read answers
// is the host's, through its results file; the library's diagnostics meanwhile go to
// its own log.
TEST(QuietHostTest, TheLibraryWritesItsDiagnosticsToItsOwnLogAndNothingToTheHost) {
    PyPeer device{{}, "optrinet_device.py"};
    ASSERT_TRUE(device.ok());
    device.Ok("key " + std::string(kOptrinetScramblerKey));
    device.Ok("password " + Hex("Quiet-Pass-7"));
    const auto head = [](const std::string &name) {
        return R"({"Name":")" + name + R"(","Ret":100,"SessionID":"0x0000001A",")" + name + R"(":)";
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char *what;
        int32_t command, size;
        std::string name, text; // text empty: a body of no bytes
        int32_t answer;
    } reads[] = {
        // Without "SessionID": the JSON layer's complaint of a text it does not find.
        {"a complaint", 63, 8, "NetWork.NetDNS",
         R"({"Name":"NetWork.NetDNS","Ret":100,"NetWork.NetDNS":{"Address":"0x00000011"}})", 1},
        {"no UTF-8", 61, 224, "NetWork.NetNTP",
         head("NetWork.NetNTP") + "{\"Server\":{\"Name\":\"n\xFF\xC3(\",\"UserName\":\"\xED\xA0\x80\"}}}", 1},
        {"cut short", 57, 132, "NetWork.NetDHCP", head("NetWork.NetDHCP") + R"({"Enable":tr)", -10010},
        {"nested 100,000 deep", 52, 12, "General.AutoMaintain",
         head("General.AutoMaintain") + R"({"Deep":)" + deep + "}}", -10010},
        {"of no bytes", 85, 16, "NetWork.Upnp", "", -10010},
        {"the name twice, the second an array", 64, 472, "NetWork.NetFTP",
         head("NetWork.NetFTP") + R"({},"Name":["NetWork.NetFTP"]})", -10010},
    };
    std::vector<std::string> args = {OPTRINET_QUIET_HOST, std::to_string(device.port()), "Quiet-Pass-7"};
    std::string expected;
    for (const auto &r : reads) {
        device.Ok("text " + r.name + " " + (r.text.empty() ? "empty" : Hex(r.text)));
        args.push_back(std::to_string(r.command) + ":" + std::to_string(r.size));
        expected += std::to_string(r.command) + " " + std::to_string(r.answer) + "\n";
    }

    char pattern[] = "/tmp/optrinet_host_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string out = folder + "/stdout", err = folder + "/stderr", results = folder + "/results";
    args.insert(args.begin() + 3, results);
    const int status = RunHost(args, {"XDG_STATE_HOME=" + folder + "/state"}, out, err, 30000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read(out), "") << "the host's standard output";
    EXPECT_EQ(Read(err), "") << "the host's standard error";
    EXPECT_EQ(Read(results), expected) << "what the reads answered";

    const std::string log = Read(folder + "/state/OptrinetAPI/OptrinetAPI.log");
    EXPECT_TRUE(IsUtf8(log)) << log;
    for (const char *line : {"Value::asCString:null\n failed!\n", "delete tcp socket!\n", "退出处理线程\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    EXPECT_EQ(log.find("Quiet-Pass-7"), std::string::npos) << "no password";
    std::system(("rm -rf '" + folder + "'").c_str());
}

} // namespace
