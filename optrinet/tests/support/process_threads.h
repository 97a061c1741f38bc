#pragma once
// The process's threads, counted and by name, for the tests of what a clean-up leaves.
#include <cstdio>
#include <string>

#include <dirent.h>

namespace optrinettest {

inline size_t ThreadCount() {
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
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
