/*
 * Builds the surroundings a network test runs in: a pair of namespaces joined by veth links, and a
 * Python process that plays the devices. Every system change here goes through the ip tool, run by
 * runQuiet, which reduces each command to success or failure. A lab is created first, its
 * namespace name can then be handed to FakeDevice::start, and the test thread enters the client
 * side itself. The device process and the test share a temporary directory, with the device list
 * going in and received datagrams coming back as lines of hex.
 */
#include "lab.h"

#include "fake_process.h"
#include "wait_until.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <thread>

extern char **environ;

namespace searchtest {

namespace {

// The pointers borrow from args, so args must outlive the result and stay unchanged. The closing
// null is how the spawn call finds the end of the list.
std::vector<char *> argvOf(const std::vector<std::string> &args) {
    std::vector<char *> out;
    for (const auto &a : args)
        out.push_back(const_cast<char *>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Waits for a child at most timeout_ms; false when it is still running.
bool waitChild(pid_t pid, int timeout_ms, int *status) {
    return testsupport::wait_until(
        [&] {
            const pid_t r = waitpid(pid, status, WNOHANG);
            return r == pid || r < 0;
        },
        std::chrono::milliseconds(timeout_ms));
}

// Namespaces left by a test process that died before its clean-up (a sanitizer
// abort, a kill): removed when no process of that id lives any more.
void removeStaleNamespaces() {
    DIR *dir = opendir("/run/netns");
    if (!dir)
        return;
    // Names are gathered first and deleted after closedir, so the directory does not change while
    // it is being read.
    std::vector<std::string> stale;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 7 || name.compare(0, 5, "vsrch") != 0 || (name.back() != 'c' && name.back() != 'd'))
            continue;
        // Drops the five-letter prefix and the final letter: "vsrch4321c" has 10 characters, so 4
        // are taken from position 5, giving "4321".
        const std::string digits = name.substr(5, name.size() - 6);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t owner = static_cast<pid_t>(std::stol(digits));
        // Signal 0 only probes. Just ESRCH proves the owner is gone; EPERM would mean it lives
        // under another user.
        if (kill(owner, 0) != 0 && errno == ESRCH)
            stale.push_back(name);
    }
    closedir(dir);
    for (const auto &name : stale)
        runQuiet({"ip", "netns", "del", name});
}

} // namespace

bool runQuiet(const std::vector<std::string> &argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto args = argvOf(argv);
    // posix_spawnp returns its error number directly, so rc is tested and not errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    if (!waitChild(pid, 20000, &status)) {
        kill(pid, SIGKILL);
        // The blocking wait after SIGKILL reaps the child, so no zombie stays behind.
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<NetnsLab> NetnsLab::create(int links, std::string *why) {
    removeStaleNamespaces();
    // Owned from the start, so each early return below runs the destructor, which deletes the
    // namespaces whose names are still set.
    std::unique_ptr<NetnsLab> lab(new NetnsLab);
    const std::string tag = std::to_string(getpid());
    lab->client_ = "vsrch" + tag + "c";
    lab->device_ = "vsrch" + tag + "d";
    if (!runQuiet({"ip", "netns", "add", lab->client_})) {
        *why = "cannot create a network namespace (ip netns add failed; needs root and iproute2)";
        // An empty name tells the destructor to leave that namespace alone, since this call did
        // not create it.
        lab->client_.clear();
        lab->device_.clear();
        return nullptr;
    }
    if (!runQuiet({"ip", "netns", "add", lab->device_})) {
        *why = "cannot create a second network namespace";
        lab->device_.clear();
        return nullptr;
    }
    bool ok = runQuiet({"ip", "-n", lab->client_, "link", "set", "lo", "up"}) &&
              runQuiet({"ip", "-n", lab->device_, "link", "set", "lo", "up"});
    for (int i = 1; ok && i <= links; ++i) {
        // Process 4321 gets vs4321c1 and vs4321d1 for link 1. Linux allows interface names of at
        // most 15 characters, which keeps this prefix short.
        const std::string c = "vs" + tag + "c" + std::to_string(i);
        const std::string d = "vs" + tag + "d" + std::to_string(i);
        // Both ends are created directly inside their namespaces, so neither appears in the test's
        // own. The first failing command skips the rest and ends the loop.
        ok = runQuiet({"ip", "link", "add", c, "netns", lab->client_, "type", "veth", "peer", "name", d,
                       "netns", lab->device_}) &&
             runQuiet({"ip", "-n", lab->client_, "addr", "add", clientAddress(i) + "/24", "dev", c}) &&
             runQuiet({"ip", "-n", lab->device_, "addr", "add", deviceAddress(i) + "/24", "dev", d}) &&
             runQuiet({"ip", "-n", lab->client_, "link", "set", c, "up"}) &&
             runQuiet({"ip", "-n", lab->device_, "link", "set", d, "up"});
    }
    if (!ok) {
        *why = "cannot set up the veth links between the test namespaces";
        return nullptr;
    }
    return lab;
}

NetnsLab::~NetnsLab() {
    // setns acts on the calling thread alone, so a lab must be left or destroyed on the thread
    // that entered it.
    leave();
    if (!client_.empty())
        runQuiet({"ip", "netns", "del", client_});
    if (!device_.empty())
        runQuiet({"ip", "netns", "del", device_});
}

bool NetnsLab::enterClient() {
    // A second call must not reopen home_: it would then refer to the client namespace, and the
    // way back would be lost.
    if (home_ >= 0)
        return true;
    // thread-self and not self, which would give the main thread's namespace even when another
    // thread calls.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = open(("/run/netns/" + client_).c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = home_ >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        // Closes home_ and resets it to -1, so a later call tries again instead of reporting that
        // it is already inside.
        leave();
        return false;
    }
    return true;
}

void NetnsLab::leave() {
    if (home_ < 0)
        return;
    setns(home_, CLONE_NEWNET);
    close(home_);
    home_ = -1;
}

FakeDevice::~FakeDevice() {
    stop();
    if (!dir_.empty())
        runQuiet({"rm", "-rf", dir_});
}

bool FakeDevice::start(const std::string &netns, const std::string &devices_json,
                       const std::vector<std::string> &args, std::string *why) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vsearch-fake-XXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "mkdtemp failed";
        return false;
    }
    dir_ = tmpl;
    {
        // The inner scope closes the stream, so the list is flushed to disk before the process
        // that reads it starts.
        std::ofstream f(dir_ + "/devices.json");
        f << devices_json;
    }
    std::vector<std::string> argv;
    if (!netns.empty())
        argv = {"ip", "netns", "exec", netns};
    argv.push_back(testsupport::python());
    argv.push_back(SEARCH_FAKE_DEVICE);
    argv.push_back("--devices");
    argv.push_back(dir_ + "/devices.json");
    argv.push_back("--record");
    argv.push_back(dir_ + "/received.hex");
    argv.insert(argv.end(), args.begin(), args.end());

    // A group of its own, so a stop reaches the interpreter under "ip netns exec"; the
    // death signal stays through both execs.
    testsupport::FakeProcess::Options options;
    options.own_group = true;
    options.search_path = true;
    if (!process_.start(argv, options)) {
        *why = "cannot start the fake device";
        return false;
    }
    // Its "ready" line: the sockets are bound then.
    if (!process_.wait_for_line("ready", std::chrono::seconds(15))) {
        *why = "the fake device did not come up";
        stop();
        return false;
    }
    // Nothing reads its output from here on, and an open pipe left unread could fill up and block
    // the device.
    process_.close_out();
    return true;
}

void FakeDevice::stop() {
    process_.stop(std::chrono::seconds(3));
}

std::vector<std::vector<uint8_t>> FakeDevice::received() const {
    std::vector<std::vector<uint8_t>> out;
    std::ifstream f(dir_ + "/received.hex");
    std::string line;
    while (std::getline(f, line)) {
        std::vector<uint8_t> bytes;
        // Two digits make one byte: "0aff" becomes 0x0a, 0xff. An odd last digit is ignored, and
        // an empty line yields an empty datagram.
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(bytes));
    }
    return out;
}

uint16_t freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    // sin_port is still zero, which lets the kernel choose a port; getsockname then reads it back.
    // The result is 0 if any step fails, and the port is no longer held once the socket closes.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

std::string bytesText(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace searchtest
