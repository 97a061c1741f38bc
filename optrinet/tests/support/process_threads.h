#pragma once
// The process's threads, counted and by name, for the tests of what a clean-up leaves.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <dirent.h>

namespace optrinettest {

// A joined thread stays in the task list a moment after its join returned: the kernel
// wakes the joiner as the thread lets go of the process's memory and takes the task
// out only later. Such a task (its memory size 0) is not counted.
inline bool TaskEnding(const char *task) {
    long size = -1;
    if (FILE *f = std::fopen((std::string("/proc/self/task/") + task + "/statm").c_str(), "r")) {
        if (std::fscanf(f, "%ld", &size) != 1)
            size = -1;
        std::fclose(f);
    }
    return size == 0;
}

inline size_t ThreadCount() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.' && !TaskEnding(e->d_name))
                ++n;
        closedir(d);
    }
    return n;
}

// The count once it is n, waiting up to ms for a thread joined in the very moment
// before, whose task may not have let go of the memory yet.
inline size_t ThreadCountSettled(size_t n, int ms) {
    size_t now = ThreadCount();
    for (int i = 0; i < ms && now != n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = ThreadCount();
    }
    return now;
}

// One a line: the thread's number and name.
inline std::string ThreadNames() {
    std::string out;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char name[64] = {};
            if (FILE *f = std::fopen((std::string("/proc/self/task/") + e->d_name + "/comm").c_str(), "r")) {
                if (!std::fgets(name, sizeof name, f))
                    name[0] = '\0';
                std::fclose(f);
            }
            out += std::string(e->d_name) + " " + name;
        }
        closedir(d);
    }
    return out;
}

} // namespace optrinettest
