#pragma once
// Waits and upper time bounds of the tests grow with the slow-down of a sanitizer
// build: VELMORAN_TEST_TIME_FACTOR (1 when unset); lower bounds stay as they are.
#include <chrono>
#include <cstdlib>

namespace zvtest {

inline int time_factor() {
    const char *f = std::getenv("VELMORAN_TEST_TIME_FACTOR");
    const int n = f ? std::atoi(f) : 1;
    return n > 1 ? n : 1;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> d) {
    return d * time_factor();
}

} // namespace zvtest
