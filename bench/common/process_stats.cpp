/*
 * Takes CPU and memory figures from the kernel's own accounting: clock and rusage calls for this
 * process and its ended children, and text under /proc for the resident set, the live children and
 * another process's ticks. The /proc readers go through two small helpers, which answer -1 or an
 * empty string when there is nothing to read. Programs are started by spawnQuiet;
 * programCpuSeconds waits for one and takes its usage, and ffmpegSecondsPerFrame compares two such
 * runs.
 */
#include "bench/common/process_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace benchtools {
namespace {

// The key carries its colon, so it matches one whole field name; atol then skips the padding and
// stops at the unit. -1 when no line starts with the key.
long statusKb(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n);
    return -1;
}

// A file that cannot be opened gives an empty string, which callers see as a process that has
// gone.
std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Children that programCpuSeconds waited for count here too, so measure a span as the difference
// of two readings.
double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double pidCpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold spaces: the fields are counted after its closing bracket.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping the bracket and the space makes the first word field 3, the state, hence i starts
    // at 3; utime is field 14 and stime field 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // At 100 ticks a second, 250 user and 50 system ticks give 3.0 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long rssKb() {
    return statusKb("VmRSS:");
}

long rssPeakKb() {
    return statusKb("VmHWM:");
}

// Writing 5 sets the kernel's peak (VmHWM) back to the present resident set, not to zero.
void resetRssPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<pid_t> childrenNamed(const std::string &comm) {
    std::vector<pid_t> out;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return out;
    while (dirent *t = readdir(tasks)) {
        if (t->d_name[0] == '.')
            continue;
        // The kernel lists children under the thread that forked them, so every thread's list has
        // to be read.
        std::istringstream children(readFile(std::string("/proc/self/task/") + t->d_name + "/children"));
        pid_t pid;
        while (children >> pid) {
            std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            if (name == comm)
                out.push_back(pid);
        }
    }
    closedir(tasks);
    return out;
}

pid_t spawnQuiet(const std::vector<std::string> &argv) {
    // Made before the fork: the child of a threaded process may only exec.
    std::vector<std::string> copy = argv;
    // These pointers lead into copy's strings, so copy must stay unchanged until the exec.
    std::vector<char *> args;
    for (auto &a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

double programCpuSeconds(const std::vector<std::string> &argv) {
    const pid_t pid = spawnQuiet(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 reports this one child's usage, apart from other children. An exec that failed arrives
    // here as exit status 127 and so as -1.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ffmpegSecondsPerFrame(const std::vector<std::string> &before, const std::string &input,
                             const std::vector<std::string> &after, int frames_per_loop) {
    // -stream_loop counts repeats after the first reading, so 1 loop passes 0 and 10 pass 9.
    const auto run = [&](int loops) {
        std::vector<std::string> argv{"ffmpeg",   "-v",           "error",
                                      "-nostdin", "-stream_loop", std::to_string(loops - 1)};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.push_back("-i");
        argv.push_back(input);
        argv.insert(argv.end(), after.begin(), after.end());
        return programCpuSeconds(argv);
    };
    const double once = run(1);
    const double ten = run(10);
    if (once < 0 || ten < 0 || frames_per_loop <= 0)
        return -1;
    // Ten readings less one leave nine. With 0.5 s once, 2.3 s for ten and 100 frames a loop, it
    // is 1.8 / 900 = 0.002 s a frame.
    return (ten - once) / (9.0 * frames_per_loop);
}

} // namespace benchtools
