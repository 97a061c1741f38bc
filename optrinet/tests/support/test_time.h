#pragma once
// Time bounds of the tests grow with the build's slowdown (the shared waits' time
// factor: 10 under ThreadSanitizer, 8 under AddressSanitizer, 1 otherwise).
#include "wait_until.h"

namespace optrinettest {

inline int TimeFactor() {
    return testsupport::time_factor();
}

// A wait or a slack of ms milliseconds in this build.
inline int Scaled(int ms) {
    return ms * TimeFactor();
}

} // namespace optrinettest
