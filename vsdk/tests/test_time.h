#pragma once
// Upper time bounds grow with the slow-down of a sanitizer build:
// VELMORAN_TEST_TIME_FACTOR (1 when unset); lower bounds stay as they are.
#include <cstdlib>

namespace vsdk_test {

inline int timeFactor() {
    const char *f = std::getenv("VELMORAN_TEST_TIME_FACTOR");
    const int n = f ? std::atoi(f) : 1;
    return n > 1 ? n : 1;
}

template <class Duration> Duration scaled(Duration d) {
    return d * timeFactor();
}

} // namespace vsdk_test
