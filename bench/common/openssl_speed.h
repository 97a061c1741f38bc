#pragma once
// openssl speed's AES-256-GCM throughput on 16 KiB blocks, the real tool the sealed
// receive benchmarks are timed against.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace benchtools {

// In MB/s; 0 when openssl is not there or printed nothing readable.
inline double OpensslGcmMbps() {
    FILE *p = popen("openssl speed -evp aes-256-gcm -bytes 16384 -seconds 2 2>/dev/null", "r");
    if (!p)
        return 0;
    char line[512];
    std::string last;
    while (std::fgets(line, sizeof line, p))
        if (std::strstr(line, "AES-256-GCM") || std::strstr(line, "aes-256-gcm"))
            last = line;
    pclose(p);
    const size_t k = last.rfind('k');
    const size_t sp = last.find_last_of(" \t", k);
    if (k == std::string::npos || sp == std::string::npos)
        return 0;
    return std::atof(last.substr(sp + 1, k - sp - 1).c_str()) * 1000.0 / 1e6; // 1000s of bytes per second
}

// A reading as the benchmarks' context line shows it.
inline std::string MbpsText(double mbps) {
    if (mbps <= 0)
        return "unavailable";
    char out[64];
    std::snprintf(out, sizeof out, "%.0f MB/s", mbps);
    return out;
}

inline std::string OpensslGcmSpeed() {
    return MbpsText(OpensslGcmMbps());
}

} // namespace benchtools
