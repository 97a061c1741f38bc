#pragma once
// A fake device, server or helper program of a test, started as a child process: its
// standard output (and, when asked, its standard input) on pipes, its first lines read
// with a limit, and a certain end (SIGTERM, a grace, SIGKILL, always reaped). A child
// dies with the test, even with one killed by its time-out. Every limit is scaled by
// the build's time factor (see wait_until.h).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// The interpreter the fakes run under: the build's (VELMORAN_PYTHON), else Debian's.
std::string python();

class FakeProcess {
public:
    struct Options {
        bool with_stdin = false;    // a pipe to its standard input (write_in, close_in)
        bool own_group = false;     // a group of its own: a stop reaches what it starts too
        bool search_path = false;   // argv[0] is looked up on PATH
        bool quiet_stdout = false;  // its standard output goes to /dev/null
        int death_signal = SIGKILL; // what it gets when the test process dies
    };

    FakeProcess() = default;
    ~FakeProcess() {
        stop();
        close_out();
    }
    FakeProcess(const FakeProcess &) = delete;
    FakeProcess &operator=(const FakeProcess &) = delete;

    // False when it could not be started (or when one runs already).
    bool start(const std::vector<std::string> &argv, const Options &options);
    bool start(const std::vector<std::string> &argv) { return start(argv, Options{}); }
    // python() with the script and its arguments.
    bool start_python(const std::string &script, const std::vector<std::string> &args,
                      const Options &options);
    bool start_python(const std::string &script, const std::vector<std::string> &args = {}) {
        return start_python(script, args, Options{});
    }

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }
    // The read end of its standard output, for a reader thread of the test's own.
    int out_fd() const { return out_; }
    int in_fd() const { return in_; }

    // The next line of its standard output, without the newline; false when none came
    // within the limit or its output ended first.
    bool read_line(std::string &line, std::chrono::milliseconds limit);
    // Reads lines until one that starts with prefix ("PORT ", "ready"), which goes to
    // *line; false at the limit or at the end of its output.
    bool wait_for_line(const std::string &prefix, std::chrono::milliseconds limit,
                       std::string *line = nullptr);

    // Writes all of bytes to its standard input; false when it is closed or gone.
    bool write_in(const std::string &bytes);
    void close_in();
    void close_out();

    // Waits for it to end by itself; false (and still running) at the limit.
    bool wait_exit(std::chrono::milliseconds limit, int *status = nullptr);
    // Ends it: SIGTERM (to its group when it has one), grace to go, then SIGKILL. What
    // it wrote before stays readable (a reader thread of the test sees the end).
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(1));

private:
    bool read_line_until(std::string &line, std::chrono::steady_clock::time_point end);

    pid_t pid_ = -1;
    bool group_ = false;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_; // read from out_, not yet handed out as a line
};

// A fake that says where it listens with a "PORT <n>" line: started with python() on
// script and args, ended when it goes. port() is 0 when no such line came within limit.
class ListeningFake {
public:
    ListeningFake(const std::string &script, const std::vector<std::string> &args,
                  const FakeProcess::Options &options = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(15));
    uint16_t port() const { return port_; }
    bool ok() const { return port_ != 0; }
    pid_t pid() const { return process_.pid(); }
    FakeProcess &process() { return process_; }

private:
    FakeProcess process_;
    uint16_t port_ = 0;
};

// Runs argv to its end with input on its standard input; its standard output goes to
// *output when given. True when it exited with 0 within the limit (killed otherwise).
bool run_program(const std::vector<std::string> &argv, const std::string &input, std::string *output,
                 std::chrono::milliseconds limit, bool search_path = false);

} // namespace testsupport
