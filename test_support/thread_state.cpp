#include "wait_until.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The state letter of /proc/self/task/<tid>/stat: after the name, which is in
// parentheses and may hold any character, so the last ')' ends it.
char thread_state(const char *tid) {
    const std::string path = std::string("/proc/self/task/") + tid + "/stat";
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f)
        return 'X'; // ended meanwhile
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char *close = std::strrchr(buf, ')');
    return close && close[1] == ' ' && close[2] ? close[2] : 'X';
}

} // namespace

bool other_threads_idle() {
    const std::string self = std::to_string(long(::syscall(SYS_gettid)));
    DIR *dir = ::opendir("/proc/self/task");
    if (!dir)
        return false;
    bool idle = true;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        if (thread_state(entry->d_name) == 'R') {
            idle = false;
            break;
        }
    }
    ::closedir(dir);
    return idle;
}

} // namespace testsupport
