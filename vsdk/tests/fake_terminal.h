/*
 * Runs fake_terminal.py as a child process, learns its port from the line it prints, and reads its
 * request log back from disk. A test calls start, connects to port, and then looks at requests;
 * the destructor ends the child.
 */
#pragma once
// The fake face terminal (fake_terminal.py) for one test: started on a free loopback
// port, every request it got readable back; the process goes with the object.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace vsdk_test {

class FakeTerminal {
public:
    // Starts the fake; raw: the exact reply bytes for every request, or empty.
    bool start(const std::string &dir, const std::string &raw = {}) {
        log = dir + "/requests.log";
        std::vector<std::string> args{python(), testDir() + "/fake_terminal.py", log, "--lifetime", "30"};
        if (!raw.empty()) {
            std::ofstream(dir + "/raw.bin", std::ios::binary) << raw;
            args.push_back("--raw");
            args.push_back(dir + "/raw.bin");
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which carries the port line to
        // this process.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        // The list must end in null, and its pointers lead into args, which must stay unchanged
        // until the spawn.
        argv.push_back(nullptr);
        // posix_spawn does not search PATH, so the interpreter has to be given as a path.
        const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        // The parent then closes its own write end; while that stayed open, a child that died
        // early would not show as end of input.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (r != 0) {
            ::close(fds[0]);
            // Keeps the destructor from signalling a process that was never started.
            pid = -1;
            return false;
        }
        std::string line;
        char c;
        pollfd p{fds[0], POLLIN, 0};
        // Reads up to the newline, end of input or a wait of 5000 ms; that limit applies to each
        // byte, not to the line.
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0 && ::read(fds[0], &c, 1) == 1)
            line += c;
        ::close(fds[0]);
        return std::sscanf(line.c_str(), "PORT %d", &port) == 1;
    }
    ~FakeTerminal() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            // Waiting collects the exit status, so no zombie process remains.
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    // A missing log gives an empty list, while a line that isn't JSON throws.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }
    int port = 0;

private:
    static std::string python() {
        const char *p = std::getenv("VELMORAN_PYTHON");
        return p ? p : "/usr/bin/python3";
    }
    static std::string testDir() {
        const char *d = std::getenv("VSDK_TEST_DIR");
        return d ? d : ".";
    }
    pid_t pid = -1;
    std::string log;
};

} // namespace vsdk_test
