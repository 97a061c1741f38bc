#pragma once
// Starts the Python fake ZV device on loopback for one test and stops it again.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_time.h"

namespace zvtest {

inline std::string TestDir()
{
    const char *d = std::getenv("ZVNET_TEST_DIR");
    if (d && *d)
        return d;
    // This header sits in the tests folder itself.
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/'));
}

inline std::string Python()
{
    const char *p = std::getenv("VELMORAN_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

// Starts python3 with args; its stdout goes to *out_fd, its stdin (when in_fd is
// given) comes from *in_fd. A device process goes with the test, even when the test
// is killed. Returns the pid, or -1.
inline pid_t SpawnPython(const std::vector<std::string> &args, int *in_fd, int *out_fd, bool dies_with_test)
{
    // Close-on-exec: a fake that another thread starts meanwhile keeps none of these open.
    int pin[2] = {-1, -1}, pout[2];
    if (pipe2(pout, O_CLOEXEC) != 0)
        return -1;
    if (in_fd && pipe2(pin, O_CLOEXEC) != 0) {
        close(pout[0]);
        close(pout[1]);
        return -1;
    }
    // Made before the fork: the child of a process with running threads may call only
    // what is safe after a fork (an allocation there can wait for ever on a lock that a
    // thread of the parent held at the fork, and the fake never starts).
    std::vector<std::string> all{Python()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (dies_with_test) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127); // the test is gone already
        }
        if (in_fd)
            dup2(pin[0], 0);
        dup2(pout[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (in_fd)
        close(pin[0]);
    close(pout[1]);
    if (pid < 0) {
        if (in_fd)
            close(pin[1]);
        close(pout[0]);
        return -1;
    }
    if (in_fd)
        *in_fd = pin[1];
    *out_fd = pout[0];
    return pid;
}

// Runs a helper script with stdin data and returns its stdout (bounded by timeout).
inline bool RunPython(const std::vector<std::string> &args, const std::string &in, std::string &out,
                      int timeout_ms = 20000)
{
    int pin[2] = {-1, -1}, pout[2] = {-1, -1};
    const pid_t pid = SpawnPython(args, &pin[1], &pout[0], false);
    if (pid < 0)
        return false;
    fcntl(pin[1], F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    out.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool out_open = true;
    while (out_open && std::chrono::steady_clock::now() < deadline) {
        pollfd p[2] = {{pout[0], POLLIN, 0}, {pin[1], short(sent < in.size() ? POLLOUT : 0), 0}};
        const int nfds = pin[1] >= 0 ? 2 : 1;
        if (poll(p, nfds, 100) < 0 && errno != EINTR)
            break;
        if (nfds == 2 && (p[1].revents & (POLLOUT | POLLERR))) {
            const ssize_t n = write(pin[1], in.data() + sent, in.size() - sent);
            if (n > 0)
                sent += size_t(n);
        }
        if (pin[1] >= 0 && sent >= in.size()) {
            close(pin[1]);
            pin[1] = -1;
        }
        if (p[0].revents & (POLLIN | POLLHUP)) {
            char buf[65536];
            const ssize_t n = read(pout[0], buf, sizeof buf);
            if (n <= 0)
                out_open = false;
            else
                out.append(buf, size_t(n));
        }
    }
    if (pin[1] >= 0)
        close(pin[1]);
    close(pout[0]);
    if (out_open)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return !out_open && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FakeDevice {
public:
    explicit FakeDevice(std::vector<std::string> args, const std::string &script = "fake/zv_fake_device.py")
    {
        std::vector<std::string> all{TestDir() + "/" + script};
        all.insert(all.end(), args.begin(), args.end());
        pid_ = SpawnPython(all, nullptr, &out_, true);
        if (pid_ < 0)
            return;
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + scaled(std::chrono::seconds(15));
        while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c[64];
            const ssize_t n = read(out_, c, sizeof c);
            if (n <= 0)
                break;
            line.append(c, size_t(n));
        }
        if (line.rfind("PORT ", 0) == 0)
            port_ = uint16_t(std::atoi(line.c_str() + 5));
    }
    ~FakeDevice()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 50; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0)
            close(out_);
    }
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    uint16_t port() const { return port_; }
    bool ok() const { return port_ != 0; }
    // For a test that signals the device (a fake that acts on SIGUSR1, say).
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    uint16_t port_ = 0;
};

} // namespace zvtest
