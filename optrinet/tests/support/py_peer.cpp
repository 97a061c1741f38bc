#include "py_peer.h"

#include <gtest/gtest.h>

#include "test_time.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace optrinettest {

namespace {

std::string Script(const std::string &name) {
    const char *dir = std::getenv("OPTRINET_TEST_DIR");
    return std::string(dir && *dir ? dir : OPTRINET_TEST_DIR_DEFAULT) + "/fake/" + name;
}

std::string Python() {
    const char *p = std::getenv("VELMORAN_PYTHON");
    return p && *p ? p : "/usr/bin/python3";
}

} // namespace

PyPeer::PyPeer(const std::vector<std::string> &args, const std::string &script) {
    int pin[2], pout[2];
    if (pipe2(pin, O_CLOEXEC) != 0)
        return;
    if (pipe2(pout, O_CLOEXEC) != 0) {
        close(pin[0]);
        close(pin[1]);
        return;
    }
    std::vector<std::string> all{Python(), "-u", Script(script)};
    all.insert(all.end(), args.begin(), args.end());
    // Made before the fork: after it the child calls only what is safe there (an
    // allocation can wait for ever on a lock a thread of the parent held).
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(pin[0], 0);
        dup2(pout[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pin[0]);
    close(pout[1]);
    in_ = pin[1];
    out_ = pout[0];
    if (pid_ < 0)
        return;
    const std::string first = ReadLine(Scaled(15000));
    if (first.rfind("PORT ", 0) == 0) {
        port_ = uint16_t(std::atoi(first.c_str() + 5));
        started_ = true;
    }
}

PyPeer::~PyPeer() {
    if (in_ >= 0) {
        const char quit[] = "quit\n";
        if (write(in_, quit, sizeof quit - 1) < 0) {
        }
        close(in_);
    }
    if (pid_ > 0) {
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (out_ >= 0)
        close(out_);
}

std::string PyPeer::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return {};
        pollfd p{out_, POLLIN, 0};
        const int n = poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue;
        char chunk[65536];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0)
            return {};
        buffered_.append(chunk, size_t(got));
    }
}

std::string PyPeer::Cmd(const std::string &line, int timeoutMs) {
    if (in_ < 0)
        return {};
    const std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(in_, text.data() + sent, text.size() - sent);
        if (n <= 0)
            return {};
        sent += size_t(n);
    }
    return ReadLine(Scaled(timeoutMs));
}

std::vector<std::string> PyPeer::Ok(const std::string &line, int timeoutMs) {
    const std::string answer = Cmd(line, timeoutMs);
    std::vector<std::string> words = Words(answer);
    if (words.empty() || words[0] != "OK") {
        ADD_FAILURE() << "peer: " << line.substr(0, 120) << " -> " << answer;
        return {};
    }
    words.erase(words.begin());
    return words;
}

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

std::string Unhex(const std::string &hex) {
    if (hex == "-")
        return {};
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> Words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

} // namespace optrinettest
