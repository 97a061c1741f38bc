#pragma once
// The process's resident kilobytes, as /proc/self/status tells them (-1 when it cannot).
#include <cstdio>

namespace optrinettest {

inline long ResidentKb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    long kb = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb;
}

} // namespace optrinettest
