#pragma once
// Upper time bounds grow with the slow-down of a sanitizer build (the shared waits'
// time factor); lower bounds stay as they are.
#include "wait_until.h"

namespace vsdk_test {

inline int timeFactor() {
    return testsupport::time_factor();
}

template <class Duration> Duration scaled(Duration d) {
    return d * timeFactor();
}

} // namespace vsdk_test
