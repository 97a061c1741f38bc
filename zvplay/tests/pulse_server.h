#pragma once
// A PulseAudio server in a folder of its own with a null sink "zvsink" (8000 Hz, mono) as
// the default sink and its monitor as the default source, for tests of the sound
// devices; reason_ says why it is not there. Background runs a helper program (paplay,
// parec) with a time limit of its own, ended by its pid.
#include "test_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Qt, its PulseAudio plugin and libpulse run threads of their own and are not instrumented
// in this build: what they do among themselves is no finding of ours. (One translation unit
// of a test program includes this header.)
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libqtmedia_pulse.so\n"
           "called_from_lib:libQt5Multimedia.so.5\n"
           "called_from_lib:libQt5Core.so.5\n"
           "called_from_lib:libpulse.so.0\n"
           "called_from_lib:libpulsecommon-16.1.so\n"
           "race:libqtmedia_pulse.so\n"
           "race:libpulse.so.0\n"
           "race:libpulsecommon-16.1.so\n";
}

namespace zvtest {

class PulseServer : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<zvtest::TempDir>();
        const std::string d = dir_->path();
        zvtest::writeFile(d + "/client.conf",
                          {'a', 'u', 't', 'o', 's', 'p', 'a', 'w', 'n', '=', 'n', 'o', '\n'});
        // The server dies with the test program, one that aborted or was killed by its time-out
        // too (util-linux's setpriv sets the parent-death signal, then runs it): a server
        // left behind would hold the test runner's output open.
        std::vector<std::string> args = {"setpriv",
                                         "--pdeathsig",
                                         "TERM",
                                         "--",
                                         "pulseaudio",
                                         "-n",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--disable-shm=yes",
                                         "--use-pid-file=no",
                                         "--system=no",
                                         "-F",
                                         "/dev/null",
                                         "--load=module-native-protocol-unix socket=" + d +
                                             "/native auth-anonymous=1",
                                         "--load=module-null-sink sink_name=zvsink rate=8000 channels=1",
                                         "--log-target=stderr",
                                         "--log-level=error"};
        std::vector<std::string> env = {"HOME=" + d, "XDG_RUNTIME_DIR=" + d, "PULSE_RUNTIME_PATH=" + d,
                                        "PATH=/usr/bin:/bin"};
        std::vector<char *> argv, envp;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "setpriv", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
            reason_ = "pulseaudio cannot be started";
            return;
        }
        setenv("PULSE_SERVER", ("unix:" + d + "/native").c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", (d + "/client.conf").c_str(), 1);
        bool up = false;
        testsupport::wait_until(
            [&] {
                int status = -1;
                zvtest::run("pactl info >/dev/null 2>&1", &status);
                up = status == 0;
                int exited = 0;
                if (!up && waitpid(pid_, &exited, WNOHANG) == pid_)
                    pid_ = 0;
                return up || pid_ == 0;
            },
            std::chrono::seconds(10));
        if (up) {
            zvtest::run("pactl set-default-sink zvsink; pactl set-default-source zvsink.monitor");
            return;
        }
        reason_ = "pulseaudio did not come up";
    }
    void TearDown() override {
        stop();
        dir_.reset();
    }
    // Ends the server (its clients see it go away) and waits for it.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
    }
    static std::string reason_;

private:
    std::unique_ptr<zvtest::TempDir> dir_;
    pid_t pid_ = 0;
};
inline std::string PulseServer::reason_;

#define NEED_PULSE()                                                                                         \
    if (!zvtest::PulseServer::reason_.empty())                                                               \
    GTEST_SKIP() << zvtest::PulseServer::reason_

// True once a client program (paplay, parec) has its stream on the server: kind is
// "sink-inputs" or "source-outputs".
inline bool hasStream(const std::string &kind, const std::string &program) {
    int status = -1;
    zvtest::run("pactl list " + kind + " | grep -q 'application.name = \"" + program + "\"'", &status);
    return status == 0;
}

class Background {
public:
    Background(const zvtest::TempDir &dir, const std::string &cmd) : pidFile_(dir.path("bg.pid")) {
        // Its output must not hold the pipe of run() open: the command redirects standard output.
        zvtest::run("timeout 20 " + cmd + " 2>/dev/null </dev/null & echo $! > " + pidFile_);
        const auto text = zvtest::readFile(pidFile_);
        pid_ = std::atoi(std::string(text.begin(), text.end()).c_str());
    }
    ~Background() { stop(); }
    // Ends it and waits until it is gone: timeout passes the signal on and ends after the
    // program, so what the program wrote is complete by then.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const pid_t pid = pid_;
            testsupport::wait_until([pid] { return gone(pid); }, std::chrono::seconds(5));
        }
        pid_ = 0;
    }

private:
    // Not ours to reap (the shell that started it has gone): gone once it is a zombie.
    static bool gone(pid_t pid) {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        FILE *f = std::fopen(path.c_str(), "re");
        if (!f)
            return true;
        char buf[512];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        const char *close = std::strrchr(buf, ')');
        return !close || close[1] != ' ' || close[2] == 'Z';
    }

    std::string pidFile_;
    int pid_ = 0;
};

} // namespace zvtest
