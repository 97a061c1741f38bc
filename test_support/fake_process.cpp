#include "fake_process.h"

#include "wait_until.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: a wait of the rest never ends before the limit.
int ms_left(Clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

void close_fd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the test
// program: blocked on this thread for the write, and a pending one taken back.
ssize_t write_no_signal(int fd, const char *data, size_t size) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EPIPE) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return n;
}

} // namespace

std::string python() {
    const char *p = std::getenv("VELMORAN_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

bool FakeProcess::start(const std::vector<std::string> &argv, const Options &options) {
    if (pid_ > 0 || argv.empty())
        return false;
    close_out(); // of one that ran before
    int pin[2] = {-1, -1}, pout[2] = {-1, -1};
    if (options.with_stdin && ::pipe2(pin, O_CLOEXEC) != 0)
        return false;
    if (!options.quiet_stdout && ::pipe2(pout, O_CLOEXEC) != 0) {
        close_fd(pin[0]);
        close_fd(pin[1]);
        return false;
    }
    // Made before the fork: the child of a process with running threads may call only
    // what is safe after a fork (an allocation there can wait for ever on a lock that a
    // thread of the parent held at the fork, and the child never starts).
    std::vector<std::string> copy = argv;
    std::vector<char *> args;
    for (auto &a : copy)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, options.death_signal);
        if (::getppid() != parent)
            ::_exit(127); // the test is gone already
        if (options.own_group)
            ::setpgid(0, 0);
        if (options.with_stdin)
            ::dup2(pin[0], 0);
        if (options.quiet_stdout) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, 1);
        } else {
            ::dup2(pout[1], 1);
        }
        if (options.search_path)
            ::execvp(args[0], args.data());
        else
            ::execv(args[0], args.data());
        ::_exit(127);
    }
    close_fd(pin[0]);
    close_fd(pout[1]);
    if (pid < 0) {
        close_fd(pin[1]);
        close_fd(pout[0]);
        return false;
    }
    if (options.own_group)
        ::setpgid(pid, pid); // as the child does: a stop right away reaches its group too
    pid_ = pid;
    group_ = options.own_group;
    in_ = pin[1];
    out_ = pout[0];
    buffered_.clear();
    return true;
}

bool FakeProcess::start_python(const std::string &script, const std::vector<std::string> &args,
                               const Options &options) {
    std::vector<std::string> argv{python(), script};
    argv.insert(argv.end(), args.begin(), args.end());
    return start(argv, options);
}

bool FakeProcess::read_line(std::string &line, std::chrono::milliseconds limit) {
    return read_line_until(line, Clock::now() + scaled(limit));
}

bool FakeProcess::read_line_until(std::string &line, std::chrono::steady_clock::time_point end) {
    for (;;) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return true;
        }
        if (out_ < 0)
            return false;
        const int left = ms_left(end);
        if (left == 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        const int n = ::poll(&p, 1, left);
        if (n <= 0)
            continue; // EINTR, or the limit, which is checked above
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // its output ended
        buffered_.append(chunk, size_t(got));
    }
}

bool FakeProcess::wait_for_line(const std::string &prefix, std::chrono::milliseconds limit,
                                std::string *line) {
    const auto end = Clock::now() + scaled(limit);
    std::string got;
    while (read_line_until(got, end)) {
        if (got.rfind(prefix, 0) == 0) {
            if (line)
                *line = got;
            return true;
        }
    }
    return false;
}

bool FakeProcess::write_in(const std::string &bytes) {
    size_t sent = 0;
    while (in_ >= 0 && sent < bytes.size()) {
        const ssize_t n = write_no_signal(in_, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return in_ >= 0;
}

void FakeProcess::close_in() {
    close_fd(in_);
}

void FakeProcess::close_out() {
    close_fd(out_);
    buffered_.clear();
}

bool FakeProcess::wait_exit(std::chrono::milliseconds limit, int *status) {
    if (pid_ <= 0)
        return true;
    int st = 0;
    const bool ended = wait_until(
        [&] {
            const pid_t r = ::waitpid(pid_, &st, WNOHANG);
            return r == pid_ || (r < 0 && errno != EINTR);
        },
        limit);
    if (!ended)
        return false;
    pid_ = -1;
    if (status)
        *status = st;
    return true;
}

void FakeProcess::stop(std::chrono::milliseconds grace) {
    close_in();
    if (pid_ > 0) {
        if (group_)
            ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        const pid_t pid = pid_;
        if (!wait_exit(grace)) {
            if (group_)
                ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        } else if (group_) {
            ::kill(-pid, SIGKILL); // what it started and left behind
        }
    }
}

ListeningFake::ListeningFake(const std::string &script, const std::vector<std::string> &args,
                             const FakeProcess::Options &options, std::chrono::milliseconds limit) {
    std::string line;
    if (process_.start_python(script, args, options) && process_.wait_for_line("PORT ", limit, &line))
        port_ = uint16_t(std::atoi(line.c_str() + 5));
}

bool run_program(const std::vector<std::string> &argv, const std::string &input, std::string *output,
                 std::chrono::milliseconds limit, bool search_path) {
    FakeProcess::Options options;
    options.with_stdin = true;
    options.search_path = search_path;
    FakeProcess child;
    if (!child.start(argv, options))
        return false;
    ::fcntl(child.in_fd(), F_SETFL, O_NONBLOCK);
    if (output)
        output->clear();
    size_t sent = 0;
    bool out_open = true;
    const auto end = Clock::now() + scaled(limit);
    // Input and output side by side: a program that answers as it reads fills its
    // output pipe and stops reading while input is still to go.
    std::vector<char> buf(65536);
    while (out_open && Clock::now() < end) {
        if (child.in_fd() >= 0 && sent >= input.size())
            child.close_in();
        pollfd p[2] = {{child.out_fd(), POLLIN, 0}, {child.in_fd(), POLLOUT, 0}};
        const int n = ::poll(p, child.in_fd() >= 0 ? 2 : 1, std::min(ms_left(end), 100));
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        if (child.in_fd() >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write_no_signal(child.in_fd(), input.data() + sent, input.size() - sent);
            if (w > 0)
                sent += size_t(w);
            else if (errno != EAGAIN && errno != EINTR)
                child.close_in(); // it reads no more input
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(child.out_fd(), buf.data(), buf.size());
            if (got == 0 || (got < 0 && errno != EINTR))
                out_open = false;
            else if (got > 0 && output)
                output->append(buf.data(), size_t(got));
        }
    }
    child.close_in();
    int status = 0;
    // Its output ends a moment before the process does.
    const auto rest =
        std::max(std::chrono::milliseconds(ms_left(end) / time_factor()), std::chrono::milliseconds(10000));
    if (out_open || !child.wait_exit(rest, &status)) {
        child.stop(std::chrono::milliseconds(0));
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
