#pragma once
// One mpv process playing a file in a window of its own on the current X display, the
// player a user would pick beside the client: software decode (--hwdec=no), its OpenGL
// output on Mesa through EGL (Debian's mpv has no GLX context; --gpu-sw: it refuses a
// software renderer otherwise), no sound, and its IPC socket for the counters it keeps.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/common/process_stats.h"

namespace benchtools {

class MpvPlayer {
public:
    MpvPlayer(const std::string &file, const std::string &socketPath, int width, int height, int x, int y)
        : socketPath_(socketPath) {
        ::unlink(socketPath.c_str());
        std::vector<std::string> args{"mpv",
                                      "--no-config",
                                      "--hwdec=no",
                                      "--vo=gpu",
                                      "--gpu-api=opengl",
                                      "--gpu-context=x11egl",
                                      "--gpu-sw=yes",
                                      "--no-audio",
                                      "--no-border",
                                      "--no-terminal",
                                      "--keep-open=yes",
                                      "--geometry=" + std::to_string(width) + "x" + std::to_string(height) +
                                          "+" + std::to_string(x) + "+" + std::to_string(y),
                                      "--input-ipc-server=" + socketPath,
                                      file};
        // mpv wants a runtime folder; a private one when the session has none.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            const std::string dir = socketPath.substr(0, socketPath.find_last_of('/')) + "/xdg";
            ::mkdir(dir.c_str(), 0700);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        }
        pid_ = spawnQuiet(args);
    }
    ~MpvPlayer() {
        if (fd_ >= 0)
            ::close(fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unlink(socketPath_.c_str());
    }
    MpvPlayer(const MpvPlayer &) = delete;
    MpvPlayer &operator=(const MpvPlayer &) = delete;

    pid_t pid() const { return pid_; }

    // A numeric property; -1 when mpv does not answer (yet) or has no value.
    double property(const std::string &name) {
        if (fd_ < 0 && !connect())
            return -1;
        const std::string request = "{\"command\":[\"get_property\",\"" + name + "\"]}\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return -1;
        // mpv may put events on the same socket; the reply is the line with "error".
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                const std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.find("\"error\"") == std::string::npos)
                    continue;
                const size_t data = line.find("\"data\":");
                return data == std::string::npos ? -1 : std::atof(line.c_str() + data + 7);
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char chunk[1024];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0)
                return -1;
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    bool connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        fd_ = fd;
        return true;
    }

    std::string socketPath_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
};

} // namespace benchtools
