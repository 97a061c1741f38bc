#pragma once
// Time bounds of the tests grow with the build's slowdown (VELMORAN_TEST_TIME_FACTOR:
// 5 under ThreadSanitizer, 2 under AddressSanitizer, 1 otherwise).
#include <cstdlib>

namespace optrinettest {

inline int TimeFactor() {
    const char *f = std::getenv("VELMORAN_TEST_TIME_FACTOR");
    const int n = f ? std::atoi(f) : 1;
    return n > 0 ? n : 1;
}

// A wait or a slack of ms milliseconds in this build.
inline int Scaled(int ms) {
    return ms * TimeFactor();
}

} // namespace optrinettest
