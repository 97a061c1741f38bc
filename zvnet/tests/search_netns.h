#pragma once
// A small LAN in network namespaces for the search tests: the test process joins
// namespace "h", which has two adapters, 198.18.1.1 (to namespace "a", address
// 198.18.1.2) and 198.18.2.1 (to namespace "b", address 198.18.2.2). Fake devices
// run in "a" and "b". Everything is removed afterwards; nothing reaches the host's
// own networks.
#include "test_time.h"
#include "wait_until.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace search_lab {

inline bool run(const std::string &cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

class lan {
public:
    lan() {
        static int instance = 0; // fresh names per lab: a deleted namespace may linger
        tag_ = "zv" + std::to_string(::getpid() % 1000000) + "n" + std::to_string(++instance % 100);
        h_ = tag_ + "h";
        a_ = tag_ + "a";
        b_ = tag_ + "b";
        dir_ = "/tmp/" + tag_ + "_lab";
        run("rm -rf " + dir_);
        run("mkdir -p " + dir_);
        if (::geteuid() != 0) {
            why_ = "not root";
            return;
        }
        for (const std::string &ns : {h_, a_, b_})
            if (!run("ip netns add " + ns) || !run("ip -n " + ns + " link set lo up")) {
                why_ = "ip netns add failed";
                return;
            }
        made_ = true;
        const std::string cmds[] = {
            "ip -n " + h_ + " link add " + tag_ + "ha type veth peer name " + tag_ + "da netns " + a_,
            "ip -n " + h_ + " link add " + tag_ + "hb type veth peer name " + tag_ + "db netns " + b_,
            "ip -n " + h_ + " addr add 198.18.1.1/24 dev " + tag_ + "ha",
            "ip -n " + h_ + " addr add 198.18.2.1/24 dev " + tag_ + "hb",
            "ip -n " + a_ + " addr add 198.18.1.2/24 dev " + tag_ + "da",
            "ip -n " + b_ + " addr add 198.18.2.2/24 dev " + tag_ + "db",
            "ip -n " + h_ + " link set " + tag_ + "ha up",
            "ip -n " + h_ + " link set " + tag_ + "hb up",
            "ip -n " + a_ + " link set " + tag_ + "da up",
            "ip -n " + b_ + " link set " + tag_ + "db up",
            // The host-name fallback binds 0.0.0.0: its broadcast leaves through adapter a.
            "ip -n " + h_ + " route add default dev " + tag_ + "ha",
        };
        for (const std::string &c : cmds)
            if (!run(c)) {
                why_ = "network set-up failed: " + c;
                return;
            }
        // Packets sent before the kernel marks the links operational are dropped:
        // wait for "state UP" on all four ends and a ping across each link.
        const std::string ends[][2] = {
            {h_, tag_ + "ha"}, {h_, tag_ + "hb"}, {a_, tag_ + "da"}, {b_, tag_ + "db"}};
        for (int i = 0; i < 100; ++i) {
            bool all = true;
            for (auto &e : ends)
                all = all && run("ip -n " + e[0] + " -o link show " + e[1] + " | grep -q 'state UP'");
            if (all)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const char *peer : {"198.18.1.2", "198.18.2.2"})
            if (!run("ip netns exec " + h_ + " ping -c 1 -W 2 " + peer)) {
                why_ = std::string("no link to ") + peer;
                return;
            }
        ready_ = true;
    }

    ~lan() {
        leave();
        for (pid_t p : fakes_) {
            ::kill(p, SIGTERM);
            for (int i = 0; i < 50; ++i) {
                if (::waitpid(p, nullptr, WNOHANG) == p)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (i == 49) {
                    ::kill(p, SIGKILL);
                    ::waitpid(p, nullptr, 0);
                }
            }
        }
        if (made_)
            for (const std::string &ns : {h_, a_, b_})
                run("ip netns del " + ns);
        run("rm -rf " + dir_);
    }

    bool ready() const { return ready_; }
    const std::string &why() const { return why_; }

    // Moves the calling thread into namespace "h"; threads it starts later follow it.
    bool enter() {
        saved_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int fd = ::open(("/run/netns/" + h_).c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = saved_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    // Broadcasts from each adapter until the fakes on the given sides have seen one:
    // the first broadcasts on fresh links can be lost. Probes carry main 65535,
    // which fakes never answer and requests() leaves out.
    bool warm_up(const std::string &sides) {
        for (char side : sides) {
            const char *local = side == 'a' ? "198.18.1.1" : "198.18.2.1";
            bool seen = false;
            for (int i = 0; i < 50 && !seen; ++i) {
                int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                int on = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
                sockaddr_in me{}, to{};
                me.sin_family = to.sin_family = AF_INET;
                ::inet_pton(AF_INET, local, &me.sin_addr);
                to.sin_port = htons(9333);
                to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
                unsigned char probe[16] = {0, 0, 0, 0, 0xff, 0xff};
                ::bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me);
                ::sendto(fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
                ::close(fd);
                seen = testsupport::wait_until(
                    [&] {
                        std::ifstream in(log_path(side));
                        std::string line;
                        while (std::getline(in, line))
                            if (line.find("\"main\": 65535") != std::string::npos)
                                return true;
                        return false;
                    },
                    std::chrono::milliseconds(60));
            }
            if (!seen)
                return false;
        }
        return true;
    }

    void leave() {
        if (saved_ >= 0) {
            ::setns(saved_, CLONE_NEWNET);
            ::close(saved_);
            saved_ = -1;
        }
    }

    // Starts a fake device in namespace "a" or "b"; false when it does not report ready in 5 s.
    bool start_fake(char side, const std::string &config_json) {
        const std::string ns = side == 'a' ? a_ : b_;
        const std::string config = dir_ + "/fake_" + side + ".json";
        std::ofstream(config) << config_json;
        const char *py = std::getenv("VELMORAN_PYTHON");
        const char *dir = std::getenv("ZVNET_TEST_DIR");
        std::string script = std::string(dir ? dir : ".") + "/search_fake_device.py";
        if (::access(script.c_str(), R_OK) != 0) { // beside this header otherwise
            std::string here = __FILE__;
            script = here.substr(0, here.rfind('/')) + "/search_fake_device.py";
        }
        const std::string ready = dir_ + "/ready_" + side;
        ::unlink(ready.c_str());
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        std::string log = log_path(side);
        std::vector<std::string> args = {
            "ip",         "netns", "exec",    ns,   py ? py : "/usr/bin/python3", script, config, log,
            "--lifetime", "60",    "--ready", ready};
        std::vector<char *> argv;
        for (auto &s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, "ip", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return false;
        fakes_.push_back(pid);
        const auto end = std::chrono::steady_clock::now() + zvtest::scaled(std::chrono::seconds(5));
        while (std::chrono::steady_clock::now() < end) {
            if (::access(ready.c_str(), F_OK) == 0)
                return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                fakes_.pop_back();
                return false; // the fake ended early
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string log_path(char side) const { return dir_ + "/requests_" + side + ".jsonl"; }

    // The requests a fake device logged, one JSON object each.
    std::vector<Json::Value> requests(char side) const {
        std::vector<Json::Value> out;
        std::ifstream in(log_path(side));
        std::string line;
        Json::CharReaderBuilder b;
        while (std::getline(in, line)) {
            Json::Value v;
            std::string err;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            if (r->parse(line.data(), line.data() + line.size(), &v, &err) && v["main"].asInt() != 65535)
                out.push_back(v);
        }
        return out;
    }

private:
    std::string tag_, h_, a_, b_, dir_, why_;
    bool made_ = false, ready_ = false;
    int saved_ = -1;
    std::vector<pid_t> fakes_;
};

} // namespace search_lab
